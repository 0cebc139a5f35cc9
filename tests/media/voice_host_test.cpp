// Voice clips in the host: "show voice" names the clip a window plays (never
// one that cannot play), and the local class's demo clips are real AMR-NB
// clips of the length they announce.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

#include "AudioOutputRecording.h"
#include "CChatDlg.h"
#include "CListBoxEx.h"
#include "DemoVoices.h"
#include "DlgPicList.h"
#include "DodoriControl.h"
#include "DodoriModule.h"
#include "ExtPayload.h"
#include "LocalClass.h"
#include "ScriptChannel.h"
#include "SimulatedViewer.h"
#include "VoiceFile.h"
#include "VoicePlayAMR.h"
#include "support/ControlTest.h"
#include "support/LocalClassTest.h"
#include "voice_fixtures.h"

using namespace dodori;

namespace {

using Lines = std::vector<std::string>;

// Each test gets its own temporary clip folder, and PlayableClip has to run before the first click
// on a voice row that should play.
class VoiceHostTest : public ControlTest {
protected:
  // Port 1 on the loopback address normally has no listener, so fetches fail and a clip plays only
  // if the test itself put its file in the download folder.
  void Environment() override { qputenv("DODORI_STORE_URL", "http://127.0.0.1:1"); }
  static void Click(CChatDlg& w, int row) {
    w.ListAll()->SetSelectedRow(row);
    w.OnRowClicked(false, row);
  }
  // Players on outputs of their own (the test machine need not have a sound
  // device), and a real clip of `seconds` in the local store under `name`.
  void PlayableClip(const QString& name, double seconds) {
    // A factory is handed over, not finished players: each call builds a fresh pair, so no two
    // callers share an output.
    control_->ChatWindow()->SetVoicePlayers([] {
      return VoicePlayers{std::make_unique<CVoicePlayAMR>(std::make_unique<RecordingAudioOutput>()),
                          std::make_unique<MediaCommandPlayer>()};
    });
    const QString download = control_->ChatWindow()->Session().DataDir() + QStringLiteral("/download");
    // A failed ASSERT here leaves only this helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(QDir().mkpath(download));
    // QFile::copy never overwrites, so a second call with a name already in the download folder
    // fails.
    ASSERT_TRUE(QFile::copy(clips_.Amr(QStringLiteral("clip.amr"), seconds), download + QLatin1Char('/') + name));
  }
  voice_test::Clips clips_;
};

TEST_F(VoiceHostTest, ShowVoiceNamesThePlayingClipOfEitherWindowAndNeverOneThatCannotPlay) {
  CChatDlg* chat = control_->ChatWindow();
  ASSERT_NO_FATAL_FAILURE(PlayableClip(QStringLiteral("答案.amr"), 3));
  EXPECT_EQ(Run("show voice"), Lines{"voice idle"});
  // The order of the two payloads fixes the rows clicked below: row 0 is the playable clip, row 1
  // the one without a file.
  chat->Session().HandleExtPayload(
      2, "小明", ExtPayloadWriter("voice").AddString("Name", "答案.amr").AddInt("Duration", 3000).Text());
  // Never fetched (the store is unreachable): no clip to play.
  chat->Session().HandleExtPayload(
      2, "小明", ExtPayloadWriter("voice").AddString("Name", "丢了.amr").AddInt("Duration", 3000).Text());
  Click(*chat, 0);
  EXPECT_EQ(Run("show voice"), Lines{"voice 答案.amr"});
  // A second click on the row that is playing stops it.
  Click(*chat, 0);
  EXPECT_EQ(Run("show voice"), Lines{"voice idle"});
  // A refused clip leaves no trace of playing: the state stays idle, the selection is cleared and
  // a notice is added as the newest row.
  Click(*chat, 1);
  EXPECT_EQ(Run("show voice"), Lines{"voice idle"});
  EXPECT_EQ(chat->ListAll()->SelectedRow(), -1);
  EXPECT_EQ(Run("rows 1"), (Lines{"row 语音无法播放", "rows -> 1"}));

  // The second window shows the same rows, so its row 0 is again the playable clip.
  chat->ToggleFloat();
  ASSERT_NE(chat->Other(), nullptr);
  Click(*chat->Other(), 0);
  EXPECT_EQ(Run("show voice"), Lines{"voice 答案.amr"});
  // Calling the timer handler directly ends the clip without waiting out its three seconds.
  chat->Other()->Voice().OnEndTimer();
  EXPECT_EQ(Run("show voice"), Lines{"voice idle"});
}

TEST_F(VoiceHostTest, PictureClickStopsTheClipOnceTheViewerHasClosed) {
  CChatDlg* chat = control_->ChatWindow();
  ASSERT_NO_FATAL_FAILURE(PlayableClip(QStringLiteral("a.amr"), 3));
  const QString download = chat->Session().DataDir() + QStringLiteral("/download");
  ASSERT_TRUE(QDir().mkpath(download));
  ASSERT_TRUE(QImage(40, 30, QImage::Format_RGB32).save(download + QStringLiteral("/p.png")));
  chat->Session().HandleExtPayload(
      2, "小明", ExtPayloadWriter("voice").AddString("Name", "a.amr").AddInt("Duration", 9000).Text());
  chat->Session().HandleExtPayload(
      2, "小明", ExtPayloadWriter("image").AddString("Name", "p.png").AddInt("Width", 40).AddInt("Height", 30).Text());
  Click(*chat, 0);
  ASSERT_EQ(Run("show voice"), Lines{"voice a.amr"});
  Lines whileOpen;
  // Queued before the click because that click blocks until the viewer closes. The timer fires
  // inside the viewer's own event loop, notes the state there and sends Escape, without which the
  // click would not return.
  QTimer::singleShot(0, [&] {
    whileOpen = Run("show voice");
    QTest::keyClick(DlgPicList::Visible(), Qt::Key_Escape);
  });
  Click(*chat, 1);  // returns once the viewer has closed
  EXPECT_EQ(whileOpen, Lines{"voice a.amr"});
  EXPECT_EQ(Run("show voice"), Lines{"voice idle"});
  EXPECT_FALSE(chat->TimerActive(ChatTimer::kVoiceEnd));
}

using test::WaitFor;

class LocalClassVoices : public test::LocalClassTest {};

TEST_F(LocalClassVoices, AViewerAnswersWithAClipOnceTheAnchorAllowsAudio) {
  ASSERT_NO_FATAL_FAILURE(StartClass());
  ASSERT_EQ(static_cast<int>(local_->Voices().size()), DemoVoiceCount());
  local_->StartViewers(1);
  SimulatedViewer& viewer = *local_->Viewers()[0];
  viewer.SetChatInterval(60000, 60000);  // no remarks in the way

  CChatDlg& window = *control_->ChatWindow();
  auto* forbid = static_cast<QCheckBox*>(window.Control(ChatId::kForbidAudio));
  // click() toggles the box, so it must already be checked; clicking too early would forbid audio
  // instead of allowing it.
  ASSERT_TRUE(WaitFor([&] { return viewer.InRoom() && forbid->isChecked(); }, 15000));
  forbid->click();
  ASSERT_TRUE(WaitFor([&] { return FirstRowOf(ItemVoice) >= 0; }, 10000))
      << control_->LastRowTexts(20).join('\n').toStdString();
  const MsgItemPtr item = window.ListAll()->RowItem(FirstRowOf(ItemVoice));
  EXPECT_EQ(item->sender_name, ViewerNickname(0));
  // The row can appear before its file has been fetched, so the file gets a wait of its own.
  ASSERT_TRUE(WaitFor([&] { return QFile::exists(item->path); }, 10000)) << item->path.toStdString();
  // The fetched clip plays for the time its row announces.
  const std::optional<VoiceSamples> clip = LoadVoiceFile(item->path.toStdString());
  ASSERT_TRUE(clip);
  // The row width counts tenths of a second: 800 samples at 8000 Hz are 100 ms, so a 3 s clip of
  // 24000 samples gives 30. The division drops any remainder.
  EXPECT_EQ(static_cast<int>(clip->size() / 800), item->width);
}

TEST(DemoVoices, ClipsDecodeToTheirAnnouncedLengthAndAreHeard) {
  QTemporaryDir dir;
  // Without this check an empty set of clips would skip the loop and pass.
  ASSERT_GE(DemoVoiceCount(), 1);
  for (int i = 0; i < DemoVoiceCount(); ++i) {
    const std::vector<int16_t> samples = SynthesizeDemoVoice(i);
    const QString path = dir.filePath(QStringLiteral("clip%1.amr").arg(i));
    voice_test::WriteBytes(path, EncodeDemoVoice(i));
    const std::optional<VoiceSamples> decoded = LoadVoiceFile(path.toStdString());
    ASSERT_TRUE(decoded) << i;
    // A few seconds, whole frames of 20 ms.
    EXPECT_NEAR(double(decoded->size()), double(samples.size()), 160) << i;
    // Strictly between 2 and 8 seconds, that is 16000 to 64000 samples.
    EXPECT_GT(samples.size(), 2u * 8000) << i;
    EXPECT_LT(samples.size(), 8u * 8000) << i;
    // What the encoder kept is the melody (AMR delays it by a few samples).
    EXPECT_GT(voice_test::BestCorrelation(samples, *decoded, 80), 0.8) << i;
  }
}

TEST(DemoVoices, PayloadReadsAsAVoiceRowOfTheClip) {
  const DemoVoice voice{"voice-melody.amr", 4570};
  const ExtPayloadOutcome out = ReadExtPayload(1002, "李华", DemoVoicePayload(voice));
  // Fatal on purpose, as the next checks dereference out.item.
  ASSERT_EQ(out.kind, ExtPayloadOutcome::Kind::Row);
  EXPECT_EQ(out.item->kind, ItemVoice);
  // 4570 ms is cut to 45 tenths of a second, not rounded up to 46.
  EXPECT_EQ(out.item->width, 45);
  EXPECT_EQ(out.fetch_name, QStringLiteral("voice-melody.amr"));
}

}  // namespace
