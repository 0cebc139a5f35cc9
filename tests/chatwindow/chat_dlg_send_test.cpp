// A typed text shows as the user's own row only once it went out: after Close, or
// while the connection is being made again, it stays in the input box of the
// window it was typed in, in the main window and in the floating copy alike.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "chat_dlg_fixture.h"

using namespace dodori;

namespace {

using namespace chat_dlg_test;

const QString kReconnecting = QStringLiteral("正在重连，稍后再发消息...");

// The ways a typed text leaves a window: Enter in its input box, or a click on 发送.
struct Press {
  const char* name;
  void (*press)(CChatDlg&);
};
const Press kPresses[] = {
    {"Enter", [](CChatDlg& w) { QTest::keyClick(w.InputBox(), Qt::Key_Return); }},
    {"发送", [](CChatDlg& w) { QTest::mouseClick(w.Control(ChatId::kSend), Qt::LeftButton); }},
};

// Types `text` in `w` and sends it each way in turn, twice (a first attempt may change
// the client's state for the second); the text must stay in the box and add no row.
void ExpectKeptEachWay(CChatDlg& w, CChatDlg& main, const QString& text) {
  const auto rows = [](const CChatDlg& window) { return Rows(window.ListAll()).join('|').toStdString(); };
  const std::string before = rows(main);
  for (const Press& p : kPresses) {
    w.InputBox()->Clear();
    Type(w.InputBox(), text);
    p.press(w);
    p.press(w);
    EXPECT_EQ(w.InputBox()->Text().toStdString(), text.toStdString()) << p.name;
    EXPECT_EQ(rows(main), before) << p.name;
    EXPECT_EQ(rows(w), before) << p.name;
  }
}

TEST_F(ChatDlgTest, AfterCloseATypedTextStaysInTheBoxOfEitherWindowAndNothingIsSent) {
  auto anchor = Window();
  auto viewer = Window();
  Join(*anchor, kAnchorId, 1, QStringLiteral("老师"));
  Join(*viewer, kViewerId, 0, QStringLiteral("小明"));
  anchor->Close();
  anchor->ToggleFloat();  // the copy may be opened again after Close
  CChatDlg& copy = *anchor->Other();

  ExpectKeptEachWay(*anchor, *anchor, QStringLiteral("下课了吗"));
  ExpectKeptEachWay(copy, *anchor, QStringLiteral("浮窗里写的"));
  EXPECT_FALSE(anchor->SendMsg(QStringLiteral("脚本发的")));
  EXPECT_FALSE(copy.SendPayload(R"(<zt_chat_ext>{"Type":"gift","Name":"花"})"));
  // The closed connection was not started again behind the user's back.
  EXPECT_FALSE(anchor->Connection().Chat().Active());
  EXPECT_FALSE(anchor->Connection().Centre().Active());

  // Once connected again, the kept text goes out with the next Enter.
  ASSERT_EQ(anchor->Connect(), 0);
  anchor->Session().OnStartTimer();
  const int entered = static_cast<int>(Rows(anchor->ListAll()).count(kInRoom));
  ASSERT_TRUE(
      DrainUntil({anchor.get()}, [&] { return static_cast<int>(Rows(anchor->ListAll()).count(kInRoom)) > entered; }));
  QTest::keyClick(copy.InputBox(), Qt::Key_Return);
  EXPECT_TRUE(copy.InputBox()->Text().isEmpty());
  const QString row = QStringLiteral("[老师]:浮窗里写的");
  ASSERT_EQ(Rows(anchor->ListAll()).count(row), 1);
  EXPECT_EQ(anchor->ListAll()->RowItem(FindRow(anchor->ListAll(), row))->sender_id, kAnchorId);
  EXPECT_TRUE(DrainUntil({anchor.get(), viewer.get()}, [&] { return FindRow(viewer->ListAll(), row) >= 0; }));
}

TEST_F(ChatDlgTest, WhileReconnectingATypedTextIsNotShownAsSentAndTheReasonFollows) {
  auto anchor = Window();
  Join(*anchor, kAnchorId, 1, QStringLiteral("老师"));
  anchor->ToggleFloat();
  CChatDlg& copy = *anchor->Other();
  // The server goes away: the client tries to connect again, and keeps trying for seconds.
  servers_.Stop();
  ChatClient& chat = anchor->Connection().Chat();
  ASSERT_TRUE(DrainUntil({anchor.get()}, [&] { return chat.Active() && chat.State() == STATE_CONNECTING; }))
      << Rows(anchor->ListAll()).join('|').toStdString();

  ExpectKeptEachWay(*anchor, *anchor, QStringLiteral("有人吗"));
  ExpectKeptEachWay(copy, *anchor, QStringLiteral("还在吗"));
  EXPECT_FALSE(anchor->SendMsg(QStringLiteral("脚本发的")));
  EXPECT_FALSE(anchor->SendPayload(R"(<zt_chat_ext>{"Type":"gift","Name":"花"})"));
  // The client's words for a connection being made again, once, with the next drain.
  ASSERT_TRUE(DrainUntil({anchor.get()}, [&] { return FindRow(anchor->ListAll(), kReconnecting) >= 0; }));
  for (CChatDlg* w : {anchor.get(), &copy}) EXPECT_EQ(Rows(w->ListAll()).count(kReconnecting), 1);
  for (int i = 0; i < anchor->ListAll()->Count(); ++i)
    EXPECT_NE(anchor->ListAll()->RowItem(i)->sender_id, kAnchorId) << anchor->ListAll()->RowText(i).toStdString();
}

TEST_F(ChatDlgTest, BeforeTheRoomIsEnteredATypedTextIsNotShownAsSent) {
  auto viewer = Window();
  Configure(*viewer, kViewerId, 0, QStringLiteral("小明"));
  ASSERT_EQ(viewer->Connect(), 0);
  viewer->Session().OnStartTimer();
  viewer->ToggleFloat();
  CChatDlg& copy = *viewer->Other();
  // One packet at a time, up to the moment the chat-room server accepted the connection
  // but has not yet let the viewer into the room (the server refuses texts until then).
  ChatConnection& connection = viewer->Connection();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  ClientEvent event;
  uint32_t len = 0;
  while (connection.Chat().State() != STATE_CHAT_ROLE_SENT && connection.Chat().State() != STATE_CHAT_ENTER_SENT &&
         std::chrono::steady_clock::now() < deadline) {
    connection.Poll(event, len);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(connection.Chat().Active());
  ASSERT_FALSE(connection.Chat().InRoom());

  ExpectKeptEachWay(*viewer, *viewer, QStringLiteral("老师好"));
  ExpectKeptEachWay(copy, *viewer, QStringLiteral("我来了"));
  EXPECT_FALSE(viewer->SendMsg(QStringLiteral("`user_count")));
  ASSERT_TRUE(DrainUntil({viewer.get()}, [&] { return FindRow(viewer->ListAll(), kInRoom) >= 0; }));
  EXPECT_GE(FindRow(viewer->ListAll(), QStringLiteral("还没有进入聊天室，稍后再发消息...")), 0);
  // In the room, the kept text goes out.
  QTest::keyClick(viewer->InputBox(), Qt::Key_Return);
  EXPECT_EQ(Rows(copy.ListAll()).count(QStringLiteral("[小明]:老师好")), 1);
}

}  // namespace
