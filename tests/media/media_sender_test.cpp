// A pupil's picture and voice answer sent through the session's MediaSender, on
// a fake chat link and a real file store in this process: what the store keeps,
// what the room is told, the rows the lists show on the way, and the refusals
// that come before anything is uploaded.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMediaDevices>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "ChatSession.h"
#include "FakeChatLink.h"
#include "FileStore.h"
#include "MediaSender.h"
#include "PayloadReader.h"
#include "RowStore.h"
#include "ServerLog.h"
#include "SoundServer.h"
#include "VoiceFile.h"
#include "VoiceRecorder.h"
#include "support/TempFolder.h"

using namespace dodori;
using test::FakeChatLink;

namespace {

const std::string kUploadKey = "media-sender-upload-key-0123456789";
constexpr uint32_t kRoom = 1001;
constexpr uint32_t kPupil = 7;

class MediaSenderTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    servers::FileStoreSettings s;
    s.dir = folder_.path() + "/files";
    s.upload_key = kUploadKey;
    s.upload_limit = upload_limit_;
    store_ = std::make_unique<servers::FileStore>(s, log_);
    std::string error;
    ASSERT_TRUE(store_->Start("127.0.0.1", 0, &error)) << error;
    settings_.data_dir = folder_.path() + "/data";
    settings_.store_url = "http://127.0.0.1:" + std::to_string(store_->port());
    settings_.store_upload_key = kUploadKey;
    MakeSession();
  }
  // A pupil's session in the room, started.
  void MakeSession() {
    session_ = nullptr;
    session_ =
        std::make_unique<ChatSession>(settings_, QApplication::font(), nullptr, std::make_unique<FakeChatLink>(room_));
    session_->SetSvrInfo(QStringLiteral("127.0.0.1"), 1, kRoom, 100);
    session_->SetUserInfo(kPupil, 0, 0, QStringLiteral("小明"));
    ASSERT_EQ(session_->Connect(), 0);
    session_->OnStartTimer();
    room_->Enter();
  }

  MediaSender& Media() { return session_->Media(); }
  RowStore& Rows() { return *session_->State().AllRows(); }
  const RowStore::Row& LastRow() { return Rows().At(Rows().Count() - 1); }
  // Waits for the outcome of a send that was started.
  std::pair<bool, QString> Outcome(QSignalSpy& sent) {
    if (sent.isEmpty()) {
      EXPECT_TRUE(sent.wait(20000));
    }
    if (sent.isEmpty()) return {false, QStringLiteral("no outcome")};
    return {sent.last().at(0).toBool(), sent.last().at(1).toString()};
  }
  std::vector<std::string> StoreFiles() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder_.path() + "/files"))
      names.push_back(e.path().filename().string());
    return names;
  }
  std::string Stored(const std::string& name) const {
    std::ifstream in(folder_.path() + "/files/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  QString WritePicture(const char* name, int w, int h, const char* format) const {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    const QString path = QString::fromStdString(folder_.path() + "/" + name);
    EXPECT_TRUE(image.save(path, format));
    return path;
  }

  test::TempFolder folder_{"media-sender"};
  int64_t upload_limit_ = 16 * 1024 * 1024;
  servers::ServerLog log_{[](const std::string&) {}};
  std::unique_ptr<servers::FileStore> store_;
  Settings settings_;
  std::shared_ptr<FakeChatLink::State> room_ = std::make_shared<FakeChatLink::State>();
  std::unique_ptr<ChatSession> session_;
};

TEST_F(MediaSenderTest, APictureIsUploadedThenAnnouncedAndOnlyThenShownAsTheUsersOwn) {
  const QString path = WritePicture("homework.png", 640, 480, "PNG");
  QSignalSpy sent(&Media(), &MediaSender::Sent);
  const int before = Rows().Count();
  ASSERT_TRUE(Media().SendPictureFile(path));
  // On its way: one progress row, nothing announced yet.
  ASSERT_EQ(Rows().Count(), before + 1);
  EXPECT_EQ(LastRow().item->kind, ItemUpload);
  EXPECT_EQ(LastRow().text, QStringLiteral("[小明]:正在发送图片"));
  EXPECT_TRUE(room_->texts.empty());
  EXPECT_TRUE(Media().Busy());

  const auto [ok, why] = Outcome(sent);
  ASSERT_TRUE(ok) << why.toStdString();
  EXPECT_FALSE(Media().Busy());
  ASSERT_EQ(room_->texts.size(), 1u);
  const std::optional<Payload> payload = ReadPayloadText(room_->texts[0]);
  ASSERT_TRUE(payload && payload->type == PayloadType::kImage) << room_->texts[0];
  ASSERT_TRUE(payload->name);
  EXPECT_EQ(payload->width, 640);
  EXPECT_EQ(payload->height, 480);
  // The store has the file byte for byte, under the announced name.
  std::ifstream original(path.toStdString(), std::ios::binary);
  EXPECT_EQ(Stored(*payload->name), std::string(std::istreambuf_iterator<char>(original), {}));

  // The progress row gave way to the user's own picture row, its file already local.
  ASSERT_EQ(Rows().Count(), before + 1);
  const MsgItemPtr& own = LastRow().item;
  EXPECT_EQ(own->kind, ItemPicture);
  EXPECT_EQ(own->sender_id, kPupil);
  EXPECT_EQ(own->sender_name, "小明");
  EXPECT_EQ(own->width, 640);
  EXPECT_TRUE(QFileInfo(own->path).isFile());
  EXPECT_EQ(session_->State().Pictures().back(), own);
}

TEST_F(MediaSenderTest, ALargePhotoGoesAsAScaledJpegWithItsRealSize) {
  const QString path = WritePicture("photo.png", 3000, 2000, "PNG");
  QSignalSpy sent(&Media(), &MediaSender::Sent);
  ASSERT_TRUE(Media().SendPictureFile(path));
  ASSERT_TRUE(Outcome(sent).first);
  const std::optional<Payload> payload = ReadPayloadText(room_->texts.at(0));
  ASSERT_TRUE(payload && payload->name);
  EXPECT_EQ(payload->width, 1920);
  EXPECT_EQ(payload->height, 1280);
  EXPECT_TRUE(payload->name->ends_with(".jpg")) << *payload->name;
  const QImage stored = QImage::fromData(QByteArray::fromStdString(Stored(*payload->name)));
  EXPECT_EQ(stored.size(), QSize(1920, 1280));
}

TEST_F(MediaSenderTest, RefusalsComeBeforeTheUploadInOneLineAndLeaveNothingBehind) {
  const QString png = WritePicture("a.png", 64, 64, "PNG");
  // Qt reads GIFs but does not write them: a 1 x 1 one by hand.
  const QString gif = QString::fromStdString(folder_.path() + "/a.gif");
  {
    static const unsigned char kGif[] = {'G',  'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0,    0, 0, 0xff, 0xff,
                                         0xff, ',', 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x44, 1, 0, ';'};
    std::ofstream(gif.toStdString(), std::ios::binary).write(reinterpret_cast<const char*>(kGif), sizeof kGif);
  }
  struct Case {
    const char* what;
    std::function<void()> arrange;
    QString path;
    QString line;
  };
  const Case cases[] = {
      {"the room bans pictures", [this] { session_->State().SetSwitch(RoomSwitch::kForbidPicture, true); }, png,
       QStringLiteral("主播禁止了本聊天室发图片...")},
      {"not yet in the room", [this] { room_->in_room = false; }, png,
       QStringLiteral("还没有进入聊天室，稍后再发消息...")},
      {"a GIF", [] {}, gif, QStringLiteral("无法显示的图片格式！")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    QSignalSpy sent(&Media(), &MediaSender::Sent);
    const int before = Rows().Count();
    EXPECT_FALSE(Media().SendPictureFile(c.path));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_FALSE(sent[0][0].toBool());
    EXPECT_EQ(sent[0][1].toString(), c.line);
    // One notice, no progress row, nothing uploaded or announced.
    ASSERT_EQ(Rows().Count(), before + 1);
    EXPECT_EQ(LastRow().text, c.line);
    EXPECT_EQ(LastRow().item->sender_id, 0u);
    EXPECT_TRUE(StoreFiles().empty());
    EXPECT_TRUE(room_->texts.empty());
    session_->State().SetSwitch(RoomSwitch::kForbidPicture, false);
    room_->Enter();
  }
  // The room's staff are exempt from its bans, as the chat client has it.
  session_->SetUserInfo(kPupil, 0, 1, QStringLiteral("王老师"));
  session_->State().SetSwitch(RoomSwitch::kForbidPicture, true);
  QSignalSpy sent(&Media(), &MediaSender::Sent);
  ASSERT_TRUE(Media().SendPictureFile(png));
  EXPECT_TRUE(Outcome(sent).first);
}

TEST_F(MediaSenderTest, AFailedUploadSaysWhyInOneLineAndShowsNothingAsSent) {
  const QString png = WritePicture("b.png", 64, 64, "PNG");
  settings_.store_upload_key = "not-the-upload-key-of-this-store";
  MakeSession();
  QSignalSpy sent(&Media(), &MediaSender::Sent);
  const int before = Rows().Count();
  ASSERT_TRUE(Media().SendPictureFile(png));
  const auto [ok, why] = Outcome(sent);
  EXPECT_FALSE(ok);
  EXPECT_EQ(why, QStringLiteral("没有上传的权限，请重新进入教室"));
  // The progress row gave way to the reason alone.
  ASSERT_EQ(Rows().Count(), before + 1);
  EXPECT_EQ(LastRow().text, why);
  EXPECT_TRUE(room_->texts.empty());
  EXPECT_TRUE(session_->State().Pictures().empty());
}

TEST_F(MediaSenderTest, AnAnnounceTheClientRefusesLeavesNoOwnRow) {
  const QString png = WritePicture("c.png", 64, 64, "PNG");
  room_->send_result = 1;  // the client refuses (and queues its reason for the drain)
  QSignalSpy sent(&Media(), &MediaSender::Sent);
  const int before = Rows().Count();
  ASSERT_TRUE(Media().SendPictureFile(png));
  EXPECT_FALSE(Outcome(sent).first);
  EXPECT_EQ(room_->texts.size(), 1u);
  EXPECT_EQ(Rows().Count(), before);
  EXPECT_TRUE(session_->State().Pictures().empty());
}

TEST_F(MediaSenderTest, VoiceIsRefusedBeforeRecordingWhenTheRoomBansAudioOrThereIsNoMicrophone) {
  session_->State().SetSwitch(RoomSwitch::kForbidAudio, true);
  int tries = 0;
  Media().SetMicrophone([&tries](VoiceRecorder&) { return ++tries > 0; });
  QSignalSpy sent(&Media(), &MediaSender::Sent);
  EXPECT_FALSE(Media().StartVoice());
  EXPECT_EQ(tries, 0);
  EXPECT_EQ(sent.at(0).at(1).toString(), QStringLiteral("主播禁止了本聊天室发音频..."));
  EXPECT_EQ(LastRow().text, QStringLiteral("主播禁止了本聊天室发音频..."));

  session_->State().SetSwitch(RoomSwitch::kForbidAudio, false);
  Media().SetMicrophone([](VoiceRecorder& recorder) { return recorder.StartFrom(QAudioDevice()); });
  EXPECT_FALSE(Media().StartVoice());
  EXPECT_EQ(sent.at(1).at(1).toString(), QStringLiteral("没有找到麦克风，无法录音"));
  EXPECT_FALSE(Media().Recording());
  EXPECT_TRUE(room_->texts.empty());
}

// The 250 Hz step among 250..3750 Hz where a clip's power is.
double StrongestFrequency(const std::vector<int16_t>& samples) {
  double best = 0, best_power = -1;
  for (double hz = 250; hz < 4000; hz += 250) {
    const double w = 2 * std::numbers::pi * hz / 8000, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (int16_t x : samples) {
      const double s0 = x + c * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    if (power > best_power) {
      best_power = power;
      best = hz;
    }
  }
  return best;
}

// A private sound server whose default source plays a 1 kHz sine: the microphone.
class SenderMicrophoneTest : public MediaSenderTest {
protected:
  static void SetUpTestSuite() {
    server_ = new test::SoundServer;
    if (!server_->Start(&why_)) return;
    qputenv("PULSE_SERVER", server_->Address().toUtf8());
    server_->AddSineMicrophone(&why_);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!why_.empty()) GTEST_SKIP() << "no sound server, so nothing is recorded for real: " << why_;
    for (int i = 0; i < 50 && QMediaDevices::defaultAudioInput().id() != "sine"; ++i) QTest::qWait(100);
    // Qt Multimedia keeps to the first sound server it met in a process; CTest runs each case alone.
    if (QMediaDevices::defaultAudioInput().id() != "sine" &&
        ::testing::UnitTest::GetInstance()->test_to_run_count() > 1)
      GTEST_SKIP() << "Qt Multimedia is on another sound server in this run; run this case alone";
    ASSERT_EQ(QMediaDevices::defaultAudioInput().id().toStdString(), "sine");
    MediaSenderTest::SetUp();
  }

  static inline test::SoundServer* server_ = nullptr;
  static inline std::string why_;
};

TEST_F(SenderMicrophoneTest, ARecordedAnswerReachesTheStoreAndTheRoomWithItsDuration) {
  QSignalSpy sent(&Media(), &MediaSender::Sent);
  QSignalSpy elapsed(&Media(), &MediaSender::VoiceElapsed);
  ASSERT_TRUE(Media().StartVoice());
  EXPECT_TRUE(Media().Recording());
  QTest::qWait(1500);
  Media().StopVoice();
  const auto [ok, why] = Outcome(sent);
  ASSERT_TRUE(ok) << why.toStdString();
  EXPECT_FALSE(elapsed.isEmpty());

  ASSERT_EQ(room_->texts.size(), 1u);
  const std::optional<Payload> payload = ReadPayloadText(room_->texts[0]);
  ASSERT_TRUE(payload && payload->type == PayloadType::kVoice && payload->name && payload->duration_ms);
  EXPECT_TRUE(payload->name->ends_with(".amr"));
  const MsgItemPtr& own = LastRow().item;
  EXPECT_EQ(own->kind, ItemVoice);
  EXPECT_EQ(own->sender_id, kPupil);
  EXPECT_EQ(*payload->duration_ms, own->width * 100);  // milliseconds, the row's tenths
  EXPECT_GE(own->width, 8);
  EXPECT_LE(own->width, 25);

  // The stored clip, decoded, is the microphone's tone, as long as announced.
  const std::string stored = Stored(*payload->name);
  const std::optional<VoiceSamples> samples =
      DecodeAmrFile(std::span(reinterpret_cast<const uint8_t*>(stored.data()), stored.size()));
  ASSERT_TRUE(samples);
  EXPECT_NEAR(double(samples->size()) / 8, *payload->duration_ms, 100);
  EXPECT_EQ(StrongestFrequency(std::vector<int16_t>(samples->begin() + 1600, samples->end())), 1000);
}

// (A clip under half a second is the recorder's to refuse, and its unit tests
// show it: the sine source hands over whole blocks, so no release here is that quick.)
TEST_F(SenderMicrophoneTest, ACancelledAnswerIsNotSent) {
  QSignalSpy sent(&Media(), &MediaSender::Sent);
  ASSERT_TRUE(Media().StartVoice());
  QTest::qWait(800);
  Media().CancelVoice();
  QTest::qWait(200);
  EXPECT_FALSE(Media().Recording());
  EXPECT_TRUE(sent.isEmpty());
  EXPECT_TRUE(room_->texts.empty());
  EXPECT_TRUE(StoreFiles().empty());
}

}  // namespace
