// Standard input as the control's scripting channel: answers of each call,
// lines that arrive in pieces, refusals, and the end of input.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "CChatDlg.h"
#include "DodoriControl.h"
#include "DodoriModule.h"
#include "MsgItem.h"
#include "RowDescription.h"
#include "ScriptChannel.h"
#include "support/ControlTest.h"

using namespace dodori;

namespace {

using ScriptTest = ControlTest;

using Lines = std::vector<std::string>;

// The calls share one control, so their order matters: the first connect lacks both ids and
// answers 1, the second comes after both set calls and answers 0. That 0 needs no server, and
// send_msg still answers 0 because the room was not entered.
TEST_F(ScriptTest, EachCallIsAnsweredWithItsResult) {
  EXPECT_EQ(Run("connect"), Lines{"connect -> 1"});
  EXPECT_EQ(Run("set_svr_info 127.0.0.1 9 1001 500"), Lines{"set_svr_info -> ok"});
  EXPECT_EQ(Run("set_userinfo 1 0 1 老师"), Lines{"set_userinfo -> ok"});
  EXPECT_EQ(Run("set_schedule 0 0 0 0 0 0"), Lines{"set_schedule -> ok"});
  EXPECT_EQ(Run("send_msg 你好"), Lines{"send_msg -> 0"});  // not in a room
  EXPECT_EQ(Run("connect"), Lines{"connect -> 0"});
  EXPECT_EQ(Run("close"), Lines{"close -> ok"});
}

TEST_F(ScriptTest, RowsPrintsTheLastRowsOneLineEach) {
  EXPECT_EQ(Run("rows"), Lines{"rows -> 0"});
  control_->set_svr_info("127.0.0.1", 9, 1001, 500);
  control_->set_userinfo(1, 0, 1, QStringLiteral("老师"));
  control_->connect();
  const Lines two = Run("rows 2");
  // N rows give N + 1 lines, as the count follows the rows: two rows and "rows -> 2".
  ASSERT_EQ(two.size(), 3u);
  EXPECT_EQ(two[0], "row 欢迎进入Zorvik直播现场...");
  EXPECT_EQ(two[1], "row 正在连接到聊天室......");
  EXPECT_EQ(two[2], "rows -> 2");
  // The five-line help text stays on one output line.
  const Lines all = Run("rows 100");
  // Asking for more rows than there are gives those there are: help text, welcome and connecting,
  // then the count line, so 4.
  ASSERT_EQ(all.size(), 4u);
  // A search from the end that may start only at 0 is a prefix test. The doubled backslashes
  // expect the line break spelled out as the four characters \r\n.
  EXPECT_EQ(all[0].rfind("row 温馨提示：\\r\\n    1、F10键", 0), 0u) << all[0];
  EXPECT_EQ(all[0].find('\n'), std::string::npos);
}

// A picture, clip or gift row prints as what it shows, not as its placeholder "ext".
TEST_F(ScriptTest, RowsPrintsAMediaRowAsWhatItShows) {
  control_->ChatWindow()->Session().HandleExtPayload(100, "小明", R"(<zt_chat_ext>{"Type":"gift","Name":"鲜花"})");
  // A "doc" payload has no description of its own, so its row keeps the plain text "ext".
  control_->ChatWindow()->Session().HandleExtPayload(100, "小明", R"(<zt_chat_ext>{"Type":"doc","Name":"a.pdf"})");
  EXPECT_EQ(Run("rows 2"), (Lines{"row [小明]: gift 鲜花", "row ext", "rows -> 2"}));
}

TEST(DescribeRowTest, SaysWhatEachKindOfRowShows) {
  struct Case {
    MsgItem item;
    const char* text;
    const char* line;
    PictureProblem problem = PictureProblem::kNone;  // what the list found of the picture
  };
  // Zero sizes are left out, an empty sender drops the "[name]: " prefix, and only the last part
  // of a path is printed. A clip's length counts tenths of a second: 45 prints as 4.5 s. A problem
  // replaces the size.
  const Case cases[] = {
      {{0, "小明", ItemPicture, 200, 150, "/data/wblive/x.png"}, "ext", "[小明]: picture x.png 200x150"},
      {{0, "小明", ItemPicture, 200, 150, "/d/notes.png"},
       "ext",
       "[小明]: picture notes.png: not a picture",
       PictureProblem::kNotAPicture},
      {{0, "小明", ItemPicture, 8000, 6000, "/d/p.jpg"},
       "ext",
       "[小明]: picture p.jpg: too large",
       PictureProblem::kTooLarge},
      {{0, "", ItemPicture, 200, 150, "/d/gone.png"}, "ext", "picture gone.png: missing", PictureProblem::kMissing},
      {{0, "小明", ItemPicture, 0, 0, "/data/wblive/x.png"}, "ext", "[小明]: picture x.png"},
      {{0, "", ItemPicture, 200, 150, ""}, "ext", "picture 200x150"},  // a name the store refused: no file
      {{0, "小明", ItemVoice, 45, 0, "/data/wblive/a.amr"}, "ext", "[小明]: voice a.amr 4.5 s"},
      {{0, "小明", ItemGift, 0, 0, "鲜花"}, "ext", "[小明]: gift 鲜花"},
      {{7, "小明", ItemText, 0, 0, ""}, "[小明]:大家好", "[小明]:大家好"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DescribeRow(QString::fromUtf8(c.text), &c.item, c.problem).toStdString(), c.line) << c.line;
  // A row without an item has only its text to show.
  EXPECT_EQ(DescribeRow(QStringLiteral("公告"), nullptr), QStringLiteral("公告"));
}

// A connect that answers 1 says which call is missing.
TEST_F(ScriptTest, ARefusedConnectNamesTheMissingCall) {
  // The refusal names what is still missing, so it shrinks with each call and is empty once
  // connect could go ahead.
  EXPECT_EQ(ConnectRefusal(*control_), "no userid and no room id yet (set_userinfo, set_svr_info)");
  control_->set_userinfo(1, 0, 1, QStringLiteral("老师"));
  EXPECT_EQ(ConnectRefusal(*control_), "no room id yet (set_svr_info)");
  control_->set_svr_info("127.0.0.1", 9, 1001, 500);
  EXPECT_EQ(ConnectRefusal(*control_), "");
}

// Feeds the channel through a real pipe, as a script on standard input would.
class ChannelTest : public ScriptTest {
protected:
  void SetUp() override {
    // The base class goes first, because the channel is built on the control it provides.
    ScriptTest::SetUp();
    ASSERT_EQ(pipe(fds_), 0);
    channel_ = std::make_unique<ScriptChannel>(*control_, fds_[0], [this](const std::string& l) { out_.push_back(l); });
  }
  void TearDown() override {
    // The channel goes before the descriptor it reads from is closed and before the base class
    // takes down the control it refers to.
    channel_.reset();
    if (fds_[1] >= 0) ::close(fds_[1]);
    ::close(fds_[0]);
    ScriptTest::TearDown();
  }
  void Write(const std::string& bytes) {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), (ssize_t)bytes.size());
  }
  // Gives up after about 2 s (200 waits of 10 ms) without failing. The comparison that follows in
  // the test reports missing lines.
  void WaitForLines(size_t n) {
    for (int i = 0; i < 200 && out_.size() < n; ++i) QTest::qWait(10);
  }

  int fds_[2] = {-1, -1};
  std::unique_ptr<ScriptChannel> channel_;
  Lines out_;
};

TEST_F(ChannelTest, AnswersLinesThatArriveInPieces) {
  // The second line stops in the middle of the name. It must wait unanswered for its line end, so
  // only one answer is due.
  Write("set_svr_info 127.0.0.1 9 1001 500\nset_userinfo 1 0 1 老");
  WaitForLines(1);
  EXPECT_EQ(out_, Lines{"set_svr_info -> ok"});
  // The rest of the name completes the held line and the carriage return is not part of it. The
  // blank line and the # line get no answer, which leaves three in all.
  Write("师\r\n\n# note\nconnect\n");
  WaitForLines(3);
  EXPECT_EQ(out_, (Lines{"set_svr_info -> ok", "set_userinfo -> ok", "connect -> 0"}));
  EXPECT_EQ(control_->ChatWindow()->Session().Nickname(), QStringLiteral("老师"));
}

TEST_F(ChannelTest, RefusesBadLinesAndGoesOn) {
  // The third line is 10 bytes over the limit. The last one answers 1 and not 0, since the refused
  // set_svr_info left no room id behind.
  Write("bogus\nset_svr_info 127.0.0.1 99999 1 1\n" + std::string(kMaxLineBytes + 10, 'x') + "\nconnect\n");
  WaitForLines(4);
  ASSERT_EQ(out_.size(), 4u);
  EXPECT_EQ(out_[0], "error: unknown call 'bogus'");
  EXPECT_EQ(out_[1], "error: set_svr_info: port must be a whole number from 0 to 65535");
  EXPECT_EQ(out_[2], "error: line too long (at most 4096 bytes)");
  EXPECT_EQ(out_[3], "connect -> 1");
}

TEST_F(ChannelTest, EndOfInputRunsTheLastLineAndIsReported) {
  // The spy is in place before the pipe is closed, so the signal cannot come unseen.
  QSignalSpy closed(channel_.get(), &ScriptChannel::InputClosed);
  Write("connect");
  ::close(fds_[1]);
  // Tells TearDown that this end is already closed. Closing the number again could hit another
  // descriptor that has since been given it.
  fds_[1] = -1;
  ASSERT_TRUE(closed.wait(2000));
  EXPECT_EQ(out_, Lines{"connect -> 1"});
}

}  // namespace
