// Clicks on voice rows in the chat window: which clip starts and stops, which
// row shows as playing, and timer 1005 ending a clip (called, never waited for).
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "AudioOutputRecording.h"
#include "CChatDlg.h"
#include "CListBoxEx.h"
#include "ExtPayload.h"
#include "VoicePlayAMR.h"
#include "voice_fixtures.h"

using namespace dodori;

namespace {

// What every player of the test's windows was asked, in order; each entry
// names the window by the number of its players (0 for the first window made).
using Log = std::vector<std::string>;

// Records calls instead of making sound. It holds the log by reference, so the log must outlive
// every player.
class FakeAmrPlayer : public CVoicePlayBase {
public:
  FakeAmrPlayer(Log& log, int tag) : log_(log), tag_(std::to_string(tag) + " ") {}
  // Always succeeds, so the tests on this fake never reach the refusal path; the real-player
  // fixture further down covers that. The second argument is not recorded.
  bool Play(const char* path, int) override {
    log_.push_back(tag_ + "Play " + path);
    return true;
  }
  // Always false, even after Play. When a test expects Voice().Playing() to be true, the answer
  // must therefore come from the window's own state.
  bool IsPlaying(const char*) override { return false; }
  bool Stop() override {
    log_.push_back(tag_ + "Stop");
    return true;
  }

private:
  Log& log_;
  std::string tag_;
};

// Stands in for the player driven by text commands and logs each one word for word, for example "0
// open /d/a.mp3". The tests see .mp3 clips arrive here and .amr clips at the other fake.
class FakeCommands : public MediaCommands {
public:
  FakeCommands(Log& log, int tag) : log_(log), tag_(std::to_string(tag) + " ") {}
  bool Send(const QString& command) override {
    log_.push_back(tag_ + command.toStdString());
    return true;
  }

private:
  Log& log_;
  std::string tag_;
};

class VoiceClicksTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    settings_.data_dir = (dir_.path() + "/data").toStdString();
    settings_.store_url = "http://127.0.0.1:1";  // nothing is fetched
    window_ = std::make_unique<CChatDlg>(settings_, nullptr);
    window_->SetVoicePlayers([this] {
      // Each call of the factory takes the next number: the first window's players are 0, and
      // those of a floating copy made later are 1.
      const int tag = made_++;
      // Both players of a window share one tag and one log, so the order of calls across the two
      // kinds of clip can be checked as well.
      return VoicePlayers{std::make_unique<FakeAmrPlayer>(log_, tag), std::make_unique<FakeCommands>(log_, tag)};
    });
    // Drops whatever was logged while the players were installed, so each test starts from an
    // empty log.
    log_.clear();
  }

  // A voice row of `tenths` in the all-messages list (and the featured list too).
  int AddVoice(const QString& path, int tenths = 50, bool featured = false) {
    auto item = std::make_shared<MsgItem>();
    item->kind = ItemVoice;
    // For a voice item the width field carries the length in tenths of a second: the default 50
    // stands for 5000 ms.
    item->width = tenths;
    item->path = path;
    CListBoxEx* list = featured ? window_->ListFeatured() : window_->ListAll();
    const int row = list->AddRow(QStringLiteral("ext"), item);
    list->SetItemHeight(row);
    return row;
  }

  // Leaves the item at its default kind and without a path, which is what makes the row a plain
  // text one.
  int AddText(const QString& text) {
    auto item = std::make_shared<MsgItem>();
    return window_->ListAll()->AddRow(text, item);
  }

  // A click as the list reports it: the row becomes selected, then the window hears of it.
  static void Click(CChatDlg& w, bool featured, int row) {
    CListBoxEx* list = featured ? w.ListFeatured() : w.ListAll();
    // The selection must come first, because OnRowClicked may clear it again, as it does when a
    // clip is stopped by a second click.
    list->SetSelectedRow(row);
    w.OnRowClicked(featured, row);
  }
  void Click(int row, bool featured = false) { Click(*window_, featured, row); }

  QTemporaryDir dir_;
  Settings settings_;
  Log log_;
  int made_ = 0;
  // Declared last and so destroyed first: its players refer to log_, which must still exist while
  // they go.
  std::unique_ptr<CChatDlg> window_;
};

// The length is cut to whole tenths on arrival: 4570 ms becomes 45, and the timer then runs 45 *
// 100 = 4500 ms, so the last 70 ms are not waited for.
TEST_F(VoiceClicksTest, Duration4570PlaysUntilTimer1005At4500Ms) {
  // Goes through the session's handling of an incoming payload instead of AddVoice, since the
  // conversion from milliseconds is part of what is tested.
  window_->Session().HandleExtPayload(
      0, nullptr, ExtPayloadWriter("voice").AddString("Name", "answer.amr").AddInt("Duration", 4570).Text());
  ASSERT_EQ(window_->ListAll()->Count(), 1);
  const MsgItemPtr item = window_->ListAll()->RowItem(0);
  EXPECT_EQ(item->width, 45);
  Click(0);
  EXPECT_EQ(log_, Log{"0 Play " + item->path.toStdString()});
  EXPECT_TRUE(window_->Voice().Playing());
  EXPECT_TRUE(window_->TimerActive(ChatTimer::kVoiceEnd));
  EXPECT_EQ(window_->TimerInterval(ChatTimer::kVoiceEnd), 4500);
  EXPECT_EQ(window_->ListAll()->SelectedRow(), 0);
  EXPECT_EQ(window_->PlayingVoiceName(), QStringLiteral("answer.amr"));

  // Calls the timer's handler directly, so the test does not take 4.5 seconds. The handler has to
  // stop the player, the timer and the selection together.
  window_->Voice().OnEndTimer();
  EXPECT_EQ(log_, (Log{"0 Play " + item->path.toStdString(), "0 Stop"}));
  EXPECT_FALSE(window_->Voice().Playing());
  EXPECT_FALSE(window_->TimerActive(ChatTimer::kVoiceEnd));
  EXPECT_EQ(window_->ListAll()->SelectedRow(), -1);
  EXPECT_EQ(window_->PlayingVoiceName(), QString());
}

TEST_F(VoiceClicksTest, ClickingThePlayingRowStopsItAndClearsTheSelection) {
  AddText(QStringLiteral("你好"));
  // The text above puts this clip at row 1, so a mix-up with row 0 would show.
  const int row = AddVoice(QStringLiteral("/d/a.amr"));
  Click(row);
  Click(row);
  EXPECT_EQ(log_, (Log{"0 Play /d/a.amr", "0 Stop"}));
  EXPECT_FALSE(window_->Voice().Playing());
  EXPECT_EQ(window_->Voice().Index(), -1);
  EXPECT_EQ(window_->ListAll()->SelectedRow(), -1);
  EXPECT_FALSE(window_->TimerActive(ChatTimer::kVoiceEnd));
  // And the third click plays it again.
  Click(row);
  EXPECT_EQ(log_.back(), "0 Play /d/a.amr");
}

TEST_F(VoiceClicksTest, AnotherVoiceRowStopsTheFirstAndPlaysItself) {
  const int a = AddVoice(QStringLiteral("/d/a.mp3"), 30);
  const int b = AddVoice(QStringLiteral("/d/b.amr"), 70);
  Click(a);
  Click(b);
  // The running clip is stopped and closed before the next one starts, even though the two belong
  // to different players.
  EXPECT_EQ(log_,
            (Log{"0 open /d/a.mp3", "0 play /d/a.mp3", "0 stop /d/a.mp3", "0 close /d/a.mp3", "0 Play /d/b.amr"}));
  EXPECT_EQ(window_->Voice().Index(), b);
  EXPECT_EQ(window_->ListAll()->SelectedRow(), b);
  // The timer now follows the second clip, 70 tenths, and not the 3000 ms of the first.
  EXPECT_EQ(window_->TimerInterval(ChatTimer::kVoiceEnd), 7000);
}

TEST_F(VoiceClicksTest, TextRowClickEndsTheClip) {
  const int voice = AddVoice(QStringLiteral("/d/a.mp3"));
  const int text = AddText(QStringLiteral("老师好"));
  Click(voice);
  Click(text);
  EXPECT_EQ(log_, (Log{"0 open /d/a.mp3", "0 play /d/a.mp3", "0 stop /d/a.mp3", "0 close /d/a.mp3"}));
  EXPECT_FALSE(window_->Voice().Playing());
  // Unlike a second click on the voice row, this keeps the selection: it belongs to the text row
  // that was just clicked.
  EXPECT_EQ(window_->ListAll()->SelectedRow(), text);
  // With nothing playing, another text click does nothing.
  Click(text);
  EXPECT_EQ(log_.size(), 4u);
}

// Both clips sit at index 0 of their own lists, so an index without its list would be ambiguous.
// The window must remember which list the playing clip came from.
TEST_F(VoiceClicksTest, ClipFromTheFeaturedListIsStoppedFromTheOtherListAndByTimer1005) {
  const int all = AddVoice(QStringLiteral("/d/all.mp3"));
  const int featured = AddVoice(QStringLiteral("/d/featured.mp3"), 20, true);
  Click(featured, true);
  EXPECT_TRUE(window_->Voice().InFeatured());
  // The other list's click names the featured clip, not the row at the same index there.
  Click(all);
  EXPECT_EQ(log_, (Log{"0 open /d/featured.mp3", "0 play /d/featured.mp3", "0 stop /d/featured.mp3",
                       "0 close /d/featured.mp3", "0 open /d/all.mp3", "0 play /d/all.mp3"}));
  EXPECT_EQ(window_->ListFeatured()->SelectedRow(), -1);
  EXPECT_EQ(window_->ListAll()->SelectedRow(), all);

  Click(featured, true);
  // The click before this has already stopped all.mp3 and started the featured clip; clearing
  // leaves only what the timer does.
  log_.clear();
  window_->Voice().OnEndTimer();
  EXPECT_EQ(log_, (Log{"0 stop /d/featured.mp3", "0 close /d/featured.mp3"}));
  EXPECT_FALSE(window_->Voice().Playing());
  EXPECT_EQ(window_->ListFeatured()->SelectedRow(), -1);
}

TEST_F(VoiceClicksTest, PictureClickStopsTheClipAfterTheViewerCloses) {
  const int voice = AddVoice(QStringLiteral("/d/a.amr"));
  auto picture = std::make_shared<MsgItem>();
  picture->kind = ItemPicture;
  picture->width = picture->height = 10;
  const int row = window_->ListAll()->AddRow(QStringLiteral("ext"), picture);
  // The stub returns at once, as if the viewer had been closed, and notes whether the clip was
  // still playing when it was called. The log thus shows that the stop comes after the viewer.
  window_->SetPictureViewer([this](CChatDlg& w, const MsgItemPtr&, const std::vector<MsgItemPtr>&) {
    log_.push_back(w.Voice().Playing() ? "viewer while playing" : "viewer while idle");
  });
  Click(voice);
  Click(row);
  EXPECT_EQ(log_, (Log{"0 Play /d/a.amr", "viewer while playing", "0 Stop"}));
  EXPECT_FALSE(window_->Voice().Playing());
}

TEST_F(VoiceClicksTest, RealClickOnTheListPlaysThroughTheSameRules) {
  // Gives the list a real size, so that the row is laid out and the click below can land on it.
  window_->resize(440, 494);
  const int row = AddVoice(QStringLiteral("/d/a.amr"));
  CListBoxEx* list = window_->ListAll();
  // Halfway down the row, in the viewport's coordinates, which is where the mouse events are sent.
  const QPoint inRow(20, static_cast<int>(list->RowTop(row)) + list->RowHeight(row) / 2);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, inRow);
  EXPECT_EQ(log_, Log{"0 Play /d/a.amr"});
  // The same spot hits the playing row again, so the list's own selection on a click must not hide
  // that the row was already playing.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, inRow);
  EXPECT_EQ(log_, (Log{"0 Play /d/a.amr", "0 Stop"}));
  EXPECT_EQ(list->SelectedRow(), -1);
}

TEST_F(VoiceClicksTest, FloatingCopyPlaysOnItsOwnPlayer) {
  const int row = AddVoice(QStringLiteral("/d/a.amr"));
  window_->ToggleFloat();
  CChatDlg* copy = window_->Other();
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->ListAll()->Count(), 1);
  // The same row number as in the original window, but the players are the copy's, as the tag 1
  // shows.
  Click(*copy, false, row);
  EXPECT_EQ(log_, Log{"1 Play /d/a.amr"});
  EXPECT_TRUE(copy->Voice().Playing());
  EXPECT_FALSE(window_->Voice().Playing());
  // Starting the clip in the original window leaves the copy's playing: one clip at a time holds
  // per window, not across both.
  Click(row);
  EXPECT_EQ(log_.back(), "0 Play /d/a.amr");
  EXPECT_TRUE(copy->Voice().Playing());
}

// Real players on a recording output (one that refuses to open stands for a
// machine without a sound device).
class VoiceClicksRealPlayer : public testing::Test {
protected:
  // Installs no players. Each test calls UsePlayers first, which decides whether the device opens.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    settings_.data_dir = (dir_.path() + "/data").toStdString();
    settings_.store_url = "http://127.0.0.1:1";
    window_ = std::make_unique<CChatDlg>(settings_, nullptr);
  }
  void UsePlayers(bool deviceOpens) {
    window_->SetVoicePlayers([this, deviceOpens] {
      auto recording = std::make_unique<RecordingAudioOutput>(deviceOpens);
      // Kept before the output is moved into the player, which owns it from then on. The pointer
      // is good only as long as that player lives, and a later call of the factory replaces it.
      output_ = recording.get();
      return VoicePlayers{std::make_unique<CVoicePlayAMR>(std::move(recording)),
                          std::make_unique<MediaCommandPlayer>()};
    });
  }
  int AddVoice(const QString& path) {
    auto item = std::make_shared<MsgItem>();
    item->kind = ItemVoice;
    item->width = 30;
    item->path = path;
    return window_->ListAll()->AddRow(QStringLiteral("ext"), item);
  }
  void Click(int row) {
    window_->ListAll()->SetSelectedRow(row);
    window_->OnRowClicked(false, row);
  }
  // Nothing shows as playing, nothing waits to end it, and a notice says why.
  void ExpectRefused(int rowsBefore) {
    EXPECT_EQ(window_->ListAll()->SelectedRow(), -1);
    EXPECT_FALSE(window_->Voice().Playing());
    EXPECT_EQ(window_->Voice().Index(), -1);
    EXPECT_EQ(window_->PlayingVoiceName(), QString());
    EXPECT_FALSE(window_->TimerActive(ChatTimer::kVoiceEnd));
    // Stops here if the notice is absent, because the next line reads the row it should occupy:
    // with rowsBefore rows, the new one has index rowsBefore.
    ASSERT_EQ(window_->ListAll()->Count(), rowsBefore + 1);
    EXPECT_EQ(window_->ListAll()->RowText(rowsBefore), QStringLiteral("语音无法播放"));
  }

  QTemporaryDir dir_;
  Settings settings_;
  std::unique_ptr<CChatDlg> window_;
  RecordingAudioOutput* output_ = nullptr;
};

TEST_F(VoiceClicksRealPlayer, AClipThatCannotPlayShowsNoRowSelectedAndSaysSoAtOnce) {
  UsePlayers(true);
  voice_test::WriteBytes(dir_.filePath(QStringLiteral("empty.amr")), {});
  voice_test::WriteBytes(dir_.filePath(QStringLiteral("words.amr")), {'n', 'o', ' ', 'c', 'l', 'i', 'p'});
  // Four ways to fail: no file, an empty file, a file without a clip in it, and a missing file for
  // the command player. All must look the same to the user.
  for (const char* name : {"missing.amr", "empty.amr", "words.amr", "missing.mp3"}) {
    SCOPED_TRACE(name);
    const int row = AddVoice(dir_.filePath(QString::fromUtf8(name)));
    // Counted anew in each pass, after the clip's row is added, since every pass leaves two more
    // rows: the clip and its notice.
    const int rows = window_->ListAll()->Count();
    Click(row);
    ExpectRefused(rows);
    // A refused clip must not leave the device open.
    EXPECT_FALSE(output_->IsOpen());
  }
  EXPECT_TRUE(output_->Samples().empty());
}

TEST_F(VoiceClicksRealPlayer, AClipThatCannotPlayStopsTheOneThatPlayed) {
  UsePlayers(true);
  voice_test::Clips clips;
  const int good = AddVoice(clips.Amr(QStringLiteral("good.amr"), 3));
  const int bad = AddVoice(dir_.filePath(QStringLiteral("missing.amr")));
  Click(good);
  ASSERT_TRUE(window_->Voice().Playing());
  // Waits until sound data has really reached the output, so that the bad clip interrupts a
  // running one and not one that is still starting.
  ASSERT_TRUE(output_->WaitForBytes(2048, std::chrono::milliseconds(5000)));
  const int rows = window_->ListAll()->Count();
  Click(bad);
  // The same state as when nothing had played: the good clip's row, timer and name must be gone
  // too, not only the bad one's.
  ExpectRefused(rows);
  // The good clip again plays as ever.
  Click(good);
  EXPECT_TRUE(window_->Voice().Playing());
  EXPECT_EQ(window_->ListAll()->SelectedRow(), good);
}

TEST_F(VoiceClicksRealPlayer, WithoutASoundDeviceEvenAGoodClipSaysItCannotPlay) {
  // The clip itself is sound, as the test above plays one made the same way; the output that does
  // not open is what makes this one fail.
  UsePlayers(false);
  voice_test::Clips clips;
  const int row = AddVoice(clips.Amr(QStringLiteral("good.amr"), 1));
  const int rows = window_->ListAll()->Count();
  Click(row);
  ExpectRefused(rows);
}

}  // namespace
