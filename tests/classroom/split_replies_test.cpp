// Replies of the statistics service cut anywhere, as a network may: a roll call
// and the question types, piece by piece into the windows, and over HTTP from
// a service that sends one byte at a time.
#include <QTextEdit>

#include "ClassroomFixture.h"
#include "StatReplies.h"
#include "StatService.h"

using namespace dodori;

namespace classroom_test {
namespace {

namespace srv = dodori::servers;

// Stands in the windows before each delivery, so that a text shown too early or not at all can be
// told apart from the right one.
const QString kLoading = QStringLiteral("正在读取点名信息...");

// Line breaks and quotes are escapes in the JSON text; a cut may fall inside any of them.
const std::string kRollCallReply =
    R"({"result":0,"data":"直播 1001 点名（09:30:00）\r\n在线 1 人：\r\n    小\"明\\（300），\u00e9\ud83d\ude00\r\n"})";
const QString kRollCallText =
    QStringLiteral("直播 1001 点名（09:30:00）\r\n在线 1 人：\r\n    小\"明\\（300），é😀\r\n");

const std::string kTypesReply =
    R"({"result":0,"data":[{"type_id":1,"type_name":"判断\"题\"","sub_type":[{"type_id":11,"main_id":1,"type_name":"对\\错","choice_num":2}]},)"
    R"({"type_id":2,"type_name":"单选\u9898","sub_type":[{"type_id":21,"main_id":2,"type_name":"A\r\nB","choice_num":2}]}]})";

TEST_F(ClassroomTest, ARollCallCutAnywhereIsShownInBothWindowsOnceWhole) {
  auto anchor = Window();
  anchor->ToggleFloat();
  CChatDlg* copy = anchor->Other();
  ASSERT_NE(copy, nullptr);
  // Tries each byte position that leaves both pieces non-empty, which also cuts inside the
  // multi-byte UTF-8 characters.
  for (size_t at = 1; at < kRollCallReply.size(); ++at) {
    // Without this reset the full text from the round before would still be there and the check
    // after the second piece would pass by itself.
    for (CChatDlg* w : {anchor.get(), copy}) w->SetRollCallText(kLoading);
    Deliver(*anchor, kReplyRollCall, kRollCallReply.substr(0, at));
    for (CChatDlg* w : {anchor.get(), copy}) ASSERT_EQ(w->RollCallText(), kLoading) << "cut at " << at;
    Deliver(*anchor, kReplyRollCall, kRollCallReply.substr(at));
    for (CChatDlg* w : {anchor.get(), copy}) {
      ASSERT_EQ(w->RollCallText(), kRollCallText) << "cut at " << at;
      // A leftover here would be put in front of the next roll call and make it unreadable.
      EXPECT_TRUE(Tools(*anchor).StateOf(*w).rollCallPending.empty()) << "cut at " << at;
    }
  }
}

TEST_F(ClassroomTest, QuestionTypesCutAnywhereLoadOnceAndOpenTheWaitingCard) {
  auto anchor = Window();
  ClassroomTools& tools = Tools(*anchor);
  for (size_t at = 1; at < kTypesReply.size(); ++at) {
    anchor->SetQuestionDialog(nullptr);
    // Clears the types loaded in the last round. This must come before the pending flag is set,
    // since it replaces the whole state, flag included.
    tools.StateOf(*anchor) = ClassroomWindowState();
    tools.StateOf(*anchor).openCardPending = true;
    Deliver(*anchor, kReplyQstTypes, kTypesReply.substr(0, at));
    // With only part of the types read, the waiting card must stay shut; the second piece opens
    // it.
    ASSERT_EQ(tools.Dialog(), nullptr) << "cut at " << at;
    Deliver(*anchor, kReplyQstTypes, kTypesReply.substr(at));
    ASSERT_NE(tools.Dialog(), nullptr) << "cut at " << at;
    const ClassroomWindowState& state = tools.StateOf(*anchor);
    ASSERT_EQ(state.mainTypes.size(), 2u) << "cut at " << at;
    EXPECT_EQ(state.mainTypes[0].type_name, QStringLiteral("判断\"题\""));
    EXPECT_EQ(state.mainTypes[1].type_name, QStringLiteral("单选题"));
    ASSERT_EQ(state.subTypes.size(), 2u) << "cut at " << at;
    EXPECT_EQ(state.subTypes[1].type_name, QStringLiteral("A\r\nB"));
    EXPECT_TRUE(state.qstTypesPending.empty()) << "cut at " << at;
  }
  // Checked after all cuts: no half reply may have raised a message to the user.
  EXPECT_TRUE(prompt_.shown.empty());
}

// Counts the reply chunks that reach an object.
class ChunkCounter : public QObject {
public:
  int chunks = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == StatReplyEvent::EventType()) ++chunks;
    // Returning false lets the event go on to the watched object; true would swallow the reply
    // being counted.
    return false;
  }
};

// A statistics service of its own that sends every body one byte at a time.
class BytewiseServiceTest : public ClassroomTest {
protected:
  void SetUp() override {
    ClassroomTest::SetUp();
    srv::StatServiceSettings settings;
    settings.types = {{1, "判断\"题\"", 2, {{11, "对\\错", 2, {}}}}, {2, "单选\x01", 4, {{21, "A\r\nB", 2, {}}}}};
    settings.room_of_live = [](uint32_t liveId) { return std::optional<uint32_t>(liveId); };
    // A fixed time makes the roll call's text predictable; the test below passes the same
    // 1700000000 to build its expected text.
    settings.clock = [] { return int64_t{1700000000}; };
    settings.reply_chunks = 1000;
    settings.chunk_pause_ms = 1;
    service_ = std::make_unique<srv::StatService>(settings, log_);
    std::string error;
    // Port 0 lets the system pick a free port, which is read back for the URL, so parallel runs do
    // not collide.
    ASSERT_TRUE(service_->Start("127.0.0.1", 0, &error)) << error;
    stat_url_ = "http://127.0.0.1:" + std::to_string(service_->port());
  }
  void TearDown() override { service_.reset(); }

  srv::ServerLog log_{[](const std::string&) {}};
  std::unique_ptr<srv::StatService> service_;
};

TEST_F(BytewiseServiceTest, ARollCallInBytesIsShownWhole) {
  auto anchor = Window();
  ChunkCounter counter;
  Tools(*anchor).installEventFilter(&counter);
  anchor->SetRollCallText(kLoading);
  Tools(*anchor).Client().RequestLiveRollCall(&Tools(*anchor), 1001);
  ASSERT_TRUE(Settle(*anchor));
  // Proves that the reply really came in pieces. Had it come whole, the text check would say
  // nothing about joining.
  EXPECT_GT(counter.chunks, 1);
  // The empty list matches a room with nobody in it, and the service's own function builds the
  // text, so the wording is not repeated here.
  EXPECT_EQ(anchor->RollCallText(), QString::fromStdString(srv::RollCallText(1001, {}, 1700000000)))
      << counter.chunks << " chunks";
}

TEST_F(BytewiseServiceTest, QuestionTypesInBytesLoad) {
  auto anchor = Window();
  ChunkCounter counter;
  Tools(*anchor).installEventFilter(&counter);
  anchor->RequestQstTypeList();
  ASSERT_TRUE(Settle(*anchor));
  EXPECT_GT(counter.chunks, 1);
  const ClassroomWindowState& state = Tools(*anchor).StateOf(*anchor);
  ASSERT_EQ(state.mainTypes.size(), 2u) << counter.chunks << " chunks";
  EXPECT_EQ(state.mainTypes[0].type_name, QStringLiteral("判断\"题\""));
  // The control character must be escaped in the JSON and come back unchanged after the pieces are
  // joined.
  EXPECT_EQ(state.mainTypes[1].type_name, QStringLiteral("单选\x01"));
  ASSERT_EQ(state.subTypes.size(), 2u);
  EXPECT_EQ(state.subTypes[0].type_name, QStringLiteral("对\\错"));
  EXPECT_EQ(state.subTypes[1].type_name, QStringLiteral("A\r\nB"));
}

}  // namespace
}  // namespace classroom_test
