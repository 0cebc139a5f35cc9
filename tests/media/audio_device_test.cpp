// Voice clips played for real: a sound server of the test's own with a null
// sink, clips clicked in a chat window with its default players, and the sink's
// monitor recorded by parec. What was recorded must be the clip, and a second
// click must silence it.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "CChatDlg.h"
#include "CListBoxEx.h"
#include "QProcessDiesWithTest.h"
#include "SoundServer.h"
#include "VoiceFile.h"
#include "voice_fixtures.h"

using namespace dodori;

namespace {

using test::SoundServer;
using voice_test::Clips;

constexpr int kRate = 8000;

// parec on the null sink's monitor, 16-bit mono at 8000 Hz, into a file.
class MonitorRecording {
public:
  MonitorRecording(const QString& server, const QString& file) : file_(file) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), server);
    parec_.setProcessEnvironment(env);
    parec_.setStandardOutputFile(file);
    parec_.start(QStringLiteral("parec"),
                 {"-d", "test.monitor", "--format=s16le", "--rate=8000", "--channels=1", "--latency-msec=20"});
  }
  ~MonitorRecording() { Finish(); }

  bool Started() { return parec_.waitForStarted(5000); }
  // Waits until the recording has begun to grow, so that nothing played is missed.
  bool Recording() {
    for (int i = 0; i < 100; ++i) {
      if (QFileInfo(file_).size() > 0) return true;
      QTest::qWait(50);
    }
    return false;
  }
  std::vector<int16_t> Finish() {
    if (parec_.state() != QProcess::NotRunning) {
      parec_.terminate();
      if (!parec_.waitForFinished(5000)) parec_.kill();
    }
    return voice_test::ReadSamples(file_);
  }

private:
  QString file_;
  QProcess parec_;
};

// 100-ms windows of the recording whose loudest sample is above `threshold`.
int LoudWindows(const std::vector<int16_t>& s, int threshold) {
  int loud = 0;
  for (size_t at = 0; at + 800 <= s.size(); at += 800) {
    int peak = 0;
    for (size_t i = at; i < at + 800; ++i) peak = std::max(peak, std::abs(int(s[i])));
    loud += peak > threshold;
  }
  return loud;
}

// Where the clip's sound begins in the recording: the first loud sample.
long Onset(const std::vector<int16_t>& s) {
  for (size_t i = 0; i < s.size(); ++i)
    if (std::abs(int(s[i])) > 2000) return static_cast<long>(i);
  return -1;
}

// The recording's best match of `clip` near its onset.
double MatchNearOnset(const std::vector<int16_t>& clip, const std::vector<int16_t>& recording, long clipOnset) {
  const long onset = Onset(recording);
  if (onset < 0 || clipOnset < 0) return 0;
  // Align the onsets, then search a tenth of a second either way.
  const long shift = onset - clipOnset;
  std::vector<int16_t> aligned;
  for (long i = 0; i < static_cast<long>(clip.size()); ++i) {
    const long j = i + shift;
    aligned.push_back(j >= 0 && j < static_cast<long>(recording.size()) ? recording[size_t(j)] : 0);
  }
  return voice_test::BestCorrelation(clip, aligned, kRate / 10);
}

class AudioDeviceTest : public testing::Test {
protected:
  // One server for the suite: Qt Multimedia connects to a sound server once per process.
  static void SetUpTestSuite() {
    server_ = new SoundServer;
    if (!server_->Start(&why_)) return;
    // Before anything of Qt Multimedia looks for devices.
    qputenv("PULSE_SERVER", server_->Address().toUtf8());
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    if (!why_.empty()) GTEST_SKIP() << "no sound server, so nothing is played for real: " << why_;
    ASSERT_TRUE(data_.isValid());
    settings_.data_dir = (data_.path() + "/data").toStdString();
    settings_.store_url = "http://127.0.0.1:1";
  }

  // A chat window with its default players and one voice row of `path`.
  std::unique_ptr<CChatDlg> WindowWithClip(const QString& path, int tenths) {
    auto w = std::make_unique<CChatDlg>(settings_, nullptr);
    auto item = std::make_shared<MsgItem>();
    item->kind = ItemVoice;
    item->width = tenths;
    item->path = path;
    const int row = w->ListAll()->AddRow(QStringLiteral("ext"), item);
    w->ListAll()->SetItemHeight(row);
    return w;
  }

  static void Click(CChatDlg& w) {
    w.ListAll()->SetSelectedRow(0);
    w.OnRowClicked(false, 0);
  }

  // A rising sweep, so that the recording matches the clip at one place only.
  QString SweepAmr(Clips& clips, double seconds) {
    const QString out = clips.Path(QStringLiteral("sweep.amr"));
    EXPECT_TRUE(voice_test::Run(QStringLiteral("ffmpeg"),
                                {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                 QStringLiteral("aevalsrc=0.6*sin(2*PI*(300+150*t)*t):s=8000:d=%1").arg(seconds), "-ac",
                                 "1", "-c:a", "libopencore_amrnb", "-b:a", "12.2k", out}));
    return out;
  }

  static inline SoundServer* server_ = nullptr;
  static inline std::string why_;
  QTemporaryDir data_;
  Settings settings_;
};

TEST_F(AudioDeviceTest, AmrClipIsHeardThroughTheAudioSink) {
  Clips clips;
  const QString amr = SweepAmr(clips, 2.0);
  const std::optional<VoiceSamples> clip = LoadVoiceFile(amr.toStdString());
  ASSERT_TRUE(clip);
  auto w = WindowWithClip(amr, 20);
  MonitorRecording rec(server_->Address(), clips.Path(QStringLiteral("rec.raw")));
  ASSERT_TRUE(rec.Started());
  ASSERT_TRUE(rec.Recording());
  Click(*w);
  QTest::qWait(2800);
  const std::vector<int16_t> recording = rec.Finish();
  ASSERT_GT(recording.size(), size_t(2 * kRate));
  const double match = MatchNearOnset(*clip, recording, Onset(*clip));
  EXPECT_GT(match, 0.8) << "recorded " << recording.size() << " samples";
  // The clip, and only once: about two seconds of sound.
  EXPECT_NEAR(LoudWindows(recording, 2000), 20, 3);
}

TEST_F(AudioDeviceTest, ClickOnThePlayingAmrRowSilencesIt) {
  Clips clips;
  const QString amr = SweepAmr(clips, 6.0);
  auto w = WindowWithClip(amr, 60);
  MonitorRecording rec(server_->Address(), clips.Path(QStringLiteral("rec.raw")));
  ASSERT_TRUE(rec.Started());
  ASSERT_TRUE(rec.Recording());
  Click(*w);
  QTest::qWait(1200);
  Click(*w);
  EXPECT_FALSE(w->Voice().Playing());
  QTest::qWait(1500);
  const std::vector<int16_t> recording = rec.Finish();
  ASSERT_GT(recording.size(), size_t(2 * kRate));
  const int loud = LoudWindows(recording, 2000);
  EXPECT_GE(loud, 8);   // it did play
  EXPECT_LE(loud, 16);  // and stopped within a few tenths, not after 6 s
  // The last second is silence.
  const std::vector<int16_t> tail(recording.end() - kRate, recording.end());
  EXPECT_EQ(LoudWindows(tail, 300), 0);
}

TEST_F(AudioDeviceTest, Mp3ClipIsHeardThroughTheMediaPlayerAndStopped) {
  Clips clips;
  const QString mp3 = clips.Path(QStringLiteral("sweep.mp3"));
  ASSERT_TRUE(voice_test::Run(
      QStringLiteral("ffmpeg"),
      {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
       QStringLiteral("aevalsrc=0.6*sin(2*PI*(300+150*t)*t):s=44100:d=4"), "-ac", "1", "-c:a", "libmp3lame", mp3}));
  const std::vector<int16_t> clip = clips.FfmpegDecode(mp3);
  ASSERT_GT(clip.size(), size_t(3 * kRate));
  auto w = WindowWithClip(mp3, 40);
  MonitorRecording rec(server_->Address(), clips.Path(QStringLiteral("rec.raw")));
  ASSERT_TRUE(rec.Started());
  ASSERT_TRUE(rec.Recording());
  Click(*w);
  QTest::qWait(2500);
  Click(*w);
  QTest::qWait(1200);
  const std::vector<int16_t> recording = rec.Finish();
  // The first two seconds of the clip against what was heard.
  const std::vector<int16_t> start(clip.begin(), clip.begin() + 2 * kRate);
  EXPECT_GT(MatchNearOnset(start, recording, Onset(start)), 0.8) << "recorded " << recording.size() << " samples";
  const int loud = LoudWindows(recording, 2000);
  EXPECT_GE(loud, 15);
  EXPECT_LE(loud, 32);  // stopped: the clip is 4 s long
  const std::vector<int16_t> tail(recording.end() - kRate / 2, recording.end());
  EXPECT_EQ(LoudWindows(tail, 300), 0);
}

// With a device, the media player takes the clip and only finds out while
// decoding that it is none: the row must not stay selected until its duration.
TEST_F(AudioDeviceTest, AnMp3ThatDoesNotDecodeLeavesItsRowAsSoonAsThePlayerFindsOut) {
  Clips clips;
  const QString bad = clips.Path(QStringLiteral("bad.mp3"));
  voice_test::WriteBytes(bad, std::vector<uint8_t>(4000, 'x'));
  auto w = WindowWithClip(bad, 300);  // 30 s announced
  Click(*w);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !w->Voice().Playing(); }, 10000));
  EXPECT_EQ(w->ListAll()->SelectedRow(), -1);
  EXPECT_FALSE(w->TimerActive(ChatTimer::kVoiceEnd));
  ASSERT_EQ(w->ListAll()->Count(), 2);
  EXPECT_EQ(w->ListAll()->RowText(1), QStringLiteral("语音无法播放"));
}

}  // namespace
