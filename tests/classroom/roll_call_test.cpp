// The roll call: "点名" in either window against the reference statistics
// service, which composes the text from the room's attendance.
#include <QPushButton>
#include <QTextEdit>

#include "ClassroomFixture.h"
#include "StatReplies.h"

using namespace dodori;

namespace classroom_test {
namespace {

// Follows a roll call from the click, which puts the loading text in the box, to the reply that
// replaces it. Tests of the normal path join the room and let the service answer, waiting with
// Settle or WaitFor; tests of odd replies hand the text to the window with Deliver. A floating
// copy shows the same text as its main window, and both are checked where they could differ. The
// tests at the end have the service cut its replies into pieces, which must be put together before
// anything is shown.
const QString kLoading = QStringLiteral("正在读取点名信息...");

QTextEdit* RollCallBox(const CChatDlg& w) { return static_cast<QTextEdit*>(w.Control(ChatId::kRollCallText)); }
void ClickRollCall(CChatDlg& w) { static_cast<QPushButton*>(w.Control(ChatId::kTabRollCall))->click(); }

TEST_F(ClassroomTest, RollCallOutsideTheRoomIsRefused) {
  auto w = Window();
  Tools(*w).OnRollCallClicked(*w);  // the button is hidden before connecting
  ASSERT_EQ(prompt_.shown.size(), 1u);
  EXPECT_EQ(prompt_.shown[0].text, QStringLiteral("请在聊天室连接成功后再进行其它操作！"));
  EXPECT_EQ(prompt_.shown[0].caption, QStringLiteral("提示"));
  EXPECT_EQ(w->Tab(), 1);
  // The refusal comes before any request is made, so nothing is left pending.
  EXPECT_EQ(Tools(*w).Client().Pending(), 0);
}

TEST_F(ClassroomTest, RollCallListsWhoIsInTheRoom) {
  auto anchor = Window();
  auto viewer = Window();
  Join(*anchor, kAnchorId, 1, QStringLiteral("王老师"));
  Join(*viewer, 300, 0, QStringLiteral("小明"));
  ClickRollCall(*anchor);
  EXPECT_EQ(anchor->Tab(), 3);
  EXPECT_TRUE(RollCallBox(*anchor)->isVisibleTo(anchor.get()));
  EXPECT_EQ(anchor->RollCallText(), kLoading);
  // The loading text is set by the click itself, so a text that differs from it means the reply
  // has been shown.
  ASSERT_TRUE(WaitFor({anchor.get(), viewer.get()}, [&] { return anchor->RollCallText() != kLoading; }));
  const QString text = RollCallBox(*anchor)->toPlainText();
  // The anchor who asks is counted too: 王老师 and 小明 make 2.
  EXPECT_TRUE(text.contains(QStringLiteral("在线 2 人"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("小明（300）"))) << text.toStdString();
  EXPECT_TRUE(prompt_.shown.empty());
}

TEST_F(ClassroomTest, ALeaverIsListedWithTheTimeStayed) {
  auto anchor = Window();
  Join(*anchor, kAnchorId, 1, QStringLiteral("王老师"));
  {
    // The viewer lives only in this block, so both the room and the window are gone before the
    // anchor asks.
    auto viewer = Window();
    Join(*viewer, 301, 0, QStringLiteral("小红"));
    viewer->Close();
  }
  QString text;
  // The room learns of the leave a moment later; ask until it has.
  ASSERT_TRUE(WaitFor({anchor.get()}, [&] {
    // Asks again only once the previous reply is in. Each click sets the loading text, so clicking
    // on every pass would keep wiping the answer being looked for.
    if (Tools(*anchor).Client().Pending() == 0) {
      text = anchor->RollCallText();
      if (text.contains(QStringLiteral("已离开 1 人"))) return true;
      ClickRollCall(*anchor);
    }
    return false;
  })) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("小红（301）"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("共在线"))) << text.toStdString();
}

TEST_F(ClassroomTest, ReplyTextsShowAsPlainTextInBothWindowsWithoutChangingThePage) {
  auto anchor = Window();
  Join(*anchor, kAnchorId, 1, QStringLiteral("王老师"));
  anchor->ToggleFloat();
  CChatDlg* copy = anchor->Other();
  ASSERT_NE(copy, nullptr);
  // The click in the floating copy runs the roll call on the main window.
  Tools(*anchor).OnRollCallClicked(*copy);
  EXPECT_EQ(anchor->RollCallText(), kLoading);
  EXPECT_EQ(copy->RollCallText(), kLoading);
  EXPECT_EQ(copy->Tab(), 3);
  ASSERT_TRUE(Settle(*anchor));
  // Leaves the roll call page, so that a reply which switched the page back would be noticed
  // below.
  anchor->SetTab(1);

  Deliver(*anchor, kReplyRollCall, R"({"result":0,"data":"<img src=x> <b>甲</b>"})");
  for (CChatDlg* w : {anchor.get(), copy}) {
    // The tags have to appear as typed: had the box read them as HTML, toPlainText() would return
    // only the name.
    EXPECT_EQ(RollCallBox(*w)->toPlainText(), QStringLiteral("<img src=x> <b>甲</b>"));
    EXPECT_EQ(w->Tab(), 1);
  }
  // A non-zero result without a "msg" gives the fixed failure text, in the copy as well.
  Deliver(*anchor, kReplyRollCall, R"({"result":3})");
  EXPECT_EQ(RollCallBox(*copy)->toPlainText(), QStringLiteral("点名失败！"));
}

TEST_F(ClassroomTest, RepliesWithoutATextKeepTheLoadingText) {
  auto anchor = Window();
  Join(*anchor, kAnchorId, 1, QStringLiteral("王老师"));
  ClickRollCall(*anchor);
  ASSERT_TRUE(Settle(*anchor));
  ClickRollCall(*anchor);  // a second roll call starts with the loading text again
  EXPECT_EQ(anchor->RollCallText(), kLoading);
  // An empty text, no "data" and no integer result. The reader reports the first as an empty text
  // and the others as none; the window treats them alike and leaves the box as it was.
  for (const char* reply : {R"({"result":0,"data":""})", R"({"result":0})", R"({"data":"x"})"}) {
    Deliver(*anchor, kReplyRollCall, reply);
    EXPECT_EQ(anchor->RollCallText(), kLoading) << reply;
  }
}

TEST_F(ClassroomTest, AnUnknownBroadcastShowsTheServiceReason) {
  auto anchor = Window();
  Join(*anchor, kAnchorId, 1, QStringLiteral("王老师"));
  // Called on the client directly, because a click would ask for the room's own broadcast. The id
  // is above 2^31 and has to come back in the text unsigned.
  Tools(*anchor).Client().RequestLiveRollCall(&Tools(*anchor), 4000000000u);
  ASSERT_TRUE(Settle(*anchor));
  EXPECT_EQ(anchor->RollCallText(), QStringLiteral("没有找到直播 4000000000 的聊天室"));
}

TEST_F(ClassroomTest, AWindowClosedBeforeTheReplyGetsNothing) {
  auto anchor = Window();
  Join(*anchor, kAnchorId, 1, QStringLiteral("王老师"));
  anchor->ToggleFloat();
  CChatDlg* copy = anchor->Other();
  ASSERT_NE(copy, nullptr);
  copy->RequestQstTypeList();  // the copy's own types, to the copy
  // The second toggle removes the copy while its request is still out; Settle must succeed even
  // though the receiver is gone.
  anchor->ToggleFloat();       // closed before the reply arrives
  ASSERT_TRUE(Settle(*anchor));
  EXPECT_EQ(anchor->Other(), nullptr);
}

class ChunkedRollCallTest : public ClassroomTest {
protected:
  // Makes the service send each reply in three pieces.
  unsigned ReplyChunks() const override { return 3; }
};

TEST_F(ChunkedRollCallTest, AReplyInThreePiecesIsShownOnceWhole) {
  auto anchor = Window();
  Join(*anchor, kAnchorId, 1, QStringLiteral("王老师"));
  int changes = 0;
  // Counts every change of the box: 1 for the loading text, 2 for the whole reply. A piece shown
  // on its own would raise the count further.
  QObject::connect(RollCallBox(*anchor), &QTextEdit::textChanged, [&] { ++changes; });
  ClickRollCall(*anchor);
  EXPECT_EQ(changes, 1);
  ASSERT_TRUE(Settle(*anchor));
  EXPECT_TRUE(anchor->RollCallText().contains(QStringLiteral("王老师（1）"))) << anchor->RollCallText().toStdString();
  EXPECT_EQ(changes, 2);
  // Pieces wait here until they form a whole document. Any left behind would be put in front of
  // the next reply.
  EXPECT_TRUE(Tools(*anchor).StateOf(*anchor).rollCallPending.empty());
}

TEST_F(ChunkedRollCallTest, QuestionTypesSplitByTheNetworkStillLoad) {
  auto anchor = Window();
  Join(*anchor, kAnchorId, 1, QStringLiteral("王老师"));  // connecting asks for the types
  ASSERT_TRUE(Settle(*anchor));
  const ClassroomWindowState& state = Tools(*anchor).StateOf(*anchor);
  // Split differently from the roll call, the types still have to load as one list: a lost or
  // repeated piece would change the 4 or the 10.
  ASSERT_EQ(state.mainTypes.size(), 4u);
  EXPECT_EQ(state.mainTypes[3].type_name, QStringLiteral("填空题"));
  EXPECT_EQ(state.subTypes.size(), 10u);
}

}  // namespace
}  // namespace classroom_test
