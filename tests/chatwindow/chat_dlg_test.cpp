// The chat window against the reference servers on loopback. Timer handlers are
// called directly; only the network is waited for.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "Clock.h"
#include "Countdown.h"
#include "chat_dlg_fixture.h"

using namespace dodori;

namespace {

using namespace chat_dlg_test;
using namespace std::chrono_literals;
namespace srv = dodori::servers;

// Connecting.

struct Refusal {
  const char* name;
  bool svr_info;
  uint32_t userid;  // 0: SetUserInfo not called
};

// ChatDlgTest supplies the servers and Window(), and WithParamInterface supplies GetParam(), so
// each Refusal row runs as a test of its own on a fresh window.
class ConnectRefusal : public ChatDlgTest, public testing::WithParamInterface<Refusal> {};

// Connect needs both the server data and a user. Every case leaves out at least one of the two
// setup calls, and the refusal must come before the first notice is added or a timer is started.
// For "no_user", for example, SetSvrInfo is called but SetUserInfo is not, so Connect returns 1
// with an empty list.
TEST_P(ConnectRefusal, ReturnsOneAndShowsNothing) {
  auto w = Window();
  if (GetParam().svr_info) w->SetSvrInfo(QStringLiteral("127.0.0.1"), servers_.centre_port(), srv::kDemoRoomId, 100);
  if (GetParam().userid) w->SetUserInfo(GetParam().userid, 0, 1, QStringLiteral("老师"));
  EXPECT_EQ(w->Connect(), 1);
  EXPECT_EQ(w->ListAll()->Count(), 0);
  for (int id : {ChatTimer::kStart, ChatTimer::kDrain, ChatTimer::kCountdown}) EXPECT_FALSE(w->TimerActive(id));
}

// The lambda makes the case's name the suffix of the test name. GoogleTest takes only letters,
// digits and underscores there, and the names must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Window, ConnectRefusal,
                         testing::Values(Refusal{"nothing_set", false, 0}, Refusal{"no_user", true, 0},
                                         Refusal{"no_room", false, kAnchorId}),
                         [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// Connecting has two steps. Connect only writes the notices and arms the start timer; the start
// timer's handler then opens the connection and swaps the start timer for the drain and countdown
// timers. The copy is opened first, so both steps can be checked in both windows.
TEST_F(ChatDlgTest, ConnectShowsThreeNoticesAndStartsOnTheStartTimer) {
  auto w = Window();
  Configure(*w, kAnchorId, 1, QStringLiteral("老师"));
  w->ToggleFloat();
  ASSERT_NE(w->Other(), nullptr);
  CChatDlg& copy = *w->Other();

  ASSERT_EQ(w->Connect(), 0);
  const QStringList notices{kHelpText, kWelcome, kConnecting};
  EXPECT_EQ(Rows(w->ListAll()), notices);
  EXPECT_EQ(Rows(copy.ListAll()), notices);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(w->ListAll()->RowItem(i)->sender_id, 0u);
    EXPECT_EQ(w->ListAll()->RowItem(i), copy.ListAll()->RowItem(i));  // one record for both windows
  }
  EXPECT_TRUE(w->TimerActive(ChatTimer::kStart));
  EXPECT_FALSE(w->TimerActive(ChatTimer::kDrain));
  EXPECT_FALSE(Shown(*w, ChatId::kTabRollCall));
  EXPECT_FALSE(Enabled(*w, ChatId::kQuestion));

  // The handler is called by hand instead of waiting for the timer. It must stop kStart itself, or
  // the start would be repeated.
  w->Session().OnStartTimer();
  EXPECT_FALSE(w->TimerActive(ChatTimer::kStart));
  EXPECT_TRUE(w->TimerActive(ChatTimer::kDrain));
  EXPECT_TRUE(w->TimerActive(ChatTimer::kCountdown));
  for (CChatDlg* window : {w.get(), &copy}) {
    for (int id : {ChatId::kTabRollCall, ChatId::kQuestion}) {
      EXPECT_TRUE(Shown(*window, id)) << id;
      EXPECT_TRUE(Enabled(*window, id)) << id;
    }
  }
  EXPECT_FALSE(copy.TimerActive(ChatTimer::kDrain));  // the copy never drains

  // The connection's own rows follow the three notices.
  ASSERT_TRUE(DrainUntil({w.get()}, [&] { return FindRow(w->ListAll(), kInRoom) >= 0; }));
  // Rows from the network are appended, so the three notices keep indexes 0 to 2 whatever arrives
  // after them.
  EXPECT_EQ(Rows(w->ListAll()).mid(0, 3), notices);
  // Equal indexes mean the copy received the same number of rows ahead of this one, although only
  // the main window was drained.
  EXPECT_EQ(FindRow(copy.ListAll(), kInRoom), FindRow(w->ListAll(), kInRoom));
}

// Between Connect and the start timer there is no connection to end yet. Close returns 0 all the
// same and leaves kStart armed, so the pending start goes on and the room is still entered. Code
// that calls Close this early must not count on the window staying offline.
TEST_F(ChatDlgTest, CloseBeforeTheStartTimerStillStarts) {
  auto w = Window();
  Configure(*w, kAnchorId, 1, QStringLiteral("老师"));
  ASSERT_EQ(w->Connect(), 0);
  EXPECT_EQ(w->Close(), 0);
  EXPECT_TRUE(w->TimerActive(ChatTimer::kStart));

  w->Session().OnStartTimer();
  EXPECT_TRUE(w->TimerActive(ChatTimer::kDrain));
  EXPECT_TRUE(w->Connection().Centre().Active());
  EXPECT_TRUE(DrainUntil({w.get()}, [&] { return FindRow(w->ListAll(), kInRoom) >= 0; }));
}

TEST_F(ChatDlgTest, CloseStopsTimersKeepsRowsAndConnectStartsAgain) {
  auto w = Window();
  Join(*w, kAnchorId, 1, QStringLiteral("老师"));
  w->ToggleFloat();
  // Taken after the copy is opened and before Close, so it serves twice: Close must leave exactly
  // these rows, and the next Connect must add its own after them.
  const QStringList before = Rows(w->ListAll());

  EXPECT_EQ(w->Close(), 0);
  EXPECT_EQ(w->Other(), nullptr);
  EXPECT_EQ(static_cast<QPushButton*>(w->Control(ChatId::kFloat))->text(), QStringLiteral("聊天浮窗"));
  EXPECT_FALSE(w->TimerActive(ChatTimer::kDrain));
  EXPECT_FALSE(w->TimerActive(ChatTimer::kCountdown));
  EXPECT_FALSE(w->Connection().Chat().Active());
  EXPECT_FALSE(w->Connection().Centre().Active());
  EXPECT_EQ(Rows(w->ListAll()), before);

  ASSERT_EQ(w->Connect(), 0);
  // Skipping the old rows leaves just what the second Connect wrote. With 5 rows before, rows 5, 6
  // and 7 must be the three notices, so the list is neither cleared nor short of a notice.
  EXPECT_EQ(Rows(w->ListAll()).mid(before.size()), (QStringList{kHelpText, kWelcome, kConnecting}));
}

// Received events.

TEST_F(ChatDlgTest, ChatTextRowCarriesItsSender) {
  auto anchor = Window();
  auto viewer = Window();
  Join(*anchor, kAnchorId, 1, QStringLiteral("老师"));
  Join(*viewer, kViewerId, 0, QStringLiteral("小明"));

  viewer->Session().SendChatText(QStringLiteral("老师好"));
  const QString row = QStringLiteral("[小明]:老师好");
  ASSERT_TRUE(DrainUntil({anchor.get(), viewer.get()}, [&] { return FindRow(anchor->ListAll(), row) >= 0; }));
  const MsgItemPtr item = anchor->ListAll()->RowItem(FindRow(anchor->ListAll(), row));
  // The row keeps the viewer's id, while OwnId at the end of this test is the anchor's. Comparing
  // the two ids is how a row from somebody else is told from one's own.
  EXPECT_EQ(item->sender_id, kViewerId);
  EXPECT_EQ(item->sender_name, "小明");
  EXPECT_EQ(item->kind, ItemText);
  EXPECT_EQ(anchor->ListAll()->OwnId(), kAnchorId);
}

TEST_F(ChatDlgTest, LongChatTextIsCutToTheRowBufferBetweenCharacters) {
  auto anchor = Window();
  auto viewer = Window();
  Join(*anchor, kAnchorId, 1, QStringLiteral("老师"));
  Join(*viewer, kViewerId, 0, QStringLiteral("小明"));

  // 4095 bytes of text; with "[小明]:" in front the row would be 4104 bytes.
  ASSERT_TRUE(viewer->SendMsg(QString(1365, QChar(0x4E2D))));
  const QString head = QStringLiteral("[小明]:");
  // The wait looks only at the start of the last row, because the full text never arrives in one
  // piece with its head. The empty check must come first, since last() may not be called on an
  // empty list.
  ASSERT_TRUE(DrainUntil({anchor.get(), viewer.get()}, [&] {
    const QStringList rows = Rows(anchor->ListAll());
    return !rows.isEmpty() && rows.last().startsWith(head);
  }));
  const QString row = Rows(anchor->ListAll()).last();
  // The head takes 9 bytes: three ASCII signs and two characters of 3 bytes. That leaves 4095 - 9
  // = 4086 bytes, which is 1362 characters of 3 bytes, so the last three of the 1365 typed
  // characters are dropped and none is split.
  EXPECT_EQ(row.toUtf8().size(), 4095);
  EXPECT_EQ(row, head + QString(1362, QChar(0x4E2D)));
}

TEST_F(ChatDlgTest, ScheduleResetConfirmationAddsNoRowAndRefusalDoes) {
  auto anchor = Window();
  Join(*anchor, kAnchorId, 1, QStringLiteral("老师"));
  const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
  // The values are positional, in the same order as the arguments of ResetSchedule: broadcast
  // begin and end, viewer and anchor entry, closing of the room, adjust.
  const Schedule next{now + 3600, now + 7200, now, now, now + 9000, 0};
  const int rowsBefore = anchor->ListAll()->Count();

  anchor->ResetSchedule(next.broadcast_begin, next.broadcast_end, next.viewer_enter, next.anchor_enter,
                        next.close_chatroom, next.adjust);
  // A confirmed reset leaves no row to wait for, so the wait is for the client's own copy of the
  // room's schedule to become equal to the requested one.
  ASSERT_TRUE(DrainUntil({anchor.get()}, [&] { return anchor->Connection().Chat().Room().schedule == next; }));
  // With a begin of 1000 and an end of 2000 this is "1000,2000". Only rows added since the request
  // are searched for it.
  const QString confirmation = QStringLiteral("%1,%2").arg(next.broadcast_begin).arg(next.broadcast_end);
  for (const QString& row : Rows(anchor->ListAll()).mid(rowsBefore))
    EXPECT_FALSE(row.contains(confirmation)) << row.toStdString();

  // The chat-room server refuses a schedule that ends before it begins.
  anchor->Connection().Chat().BeginScheduleReset(Schedule{now + 7200, now + 3600, now, now, now + 9000, 0});
  EXPECT_TRUE(DrainUntil({anchor.get()},
                         [&] { return FindRow(anchor->ListAll(), QStringLiteral("重设直播时间失败！")) >= 0; }));
}

TEST_F(ChatDlgTest, CommandRepliesShowOnlyWithUserCountOrList) {
  auto anchor = Window();
  Join(*anchor, kAnchorId, 1, QStringLiteral("老师"));
  ASSERT_TRUE(anchor->SendMsg(QStringLiteral("`user_count")));
  ASSERT_TRUE(anchor->SendMsg(QStringLiteral("`no_such_command")));
  ASSERT_TRUE(anchor->SendMsg(QStringLiteral("`user_list")));
  // Picks out command replies by their "room=" part, so notices and other rows that arrive in
  // between do not disturb the count.
  auto replies = [&] {
    QStringList out;
    for (const QString& row : Rows(anchor->ListAll()))
      if (row.contains(QStringLiteral("room="))) out << row;
    return out;
  };
  // Replies come in order, so the dropped one was handled before the second shown one.
  ASSERT_TRUE(DrainUntil({anchor.get()}, [&] { return replies().size() >= 2; }));
  const QStringList shown = replies();
  ASSERT_EQ(shown.size(), 2) << shown.join('|').toStdString();
  // The grave accent became a space; the reply without a marker was dropped.
  EXPECT_EQ(shown[0], QStringLiteral(" room=%1 user_count=1").arg(srv::kDemoRoomId));
  // The reply to user_list repeats the count before the list. Only the beginning is compared, as
  // the entries follow it.
  EXPECT_TRUE(shown[1].startsWith(QStringLiteral(" room=%1 user_count=1 user_list=").arg(srv::kDemoRoomId)));
  EXPECT_FALSE(anchor->ListAll()->RowText(anchor->ListAll()->Count() - 1).startsWith('`'));
}

// The anchor mutes the room with F11; the viewer, with its floating copy open,
// sees the room mute in both windows and its typed text refused.
TEST_F(ChatDlgTest, RoomMuteChecksMuteAllInBothWindowsAndRefusesViewerTexts) {
  auto anchor = Window();
  auto viewer = Window();
  Join(*anchor, kAnchorId, 1, QStringLiteral("老师"));
  Join(*viewer, kViewerId, 0, QStringLiteral("小明"));
  viewer->ToggleFloat();
  ASSERT_NE(viewer->Other(), nullptr);
  CChatDlg& copy = *viewer->Other();

  anchor->OnHotKey(HotKeyId::kMuteAll);
  // The anchor's switch changes at once on the key press, before anything is drained. The viewer
  // learns of it only through the network, hence the wait below.
  EXPECT_TRUE(anchor->Session().State().Switches().mute_all);
  EXPECT_FALSE(anchor->Session().State().MuteAllReady());
  anchor->OnHotKey(HotKeyId::kMuteAll);  // within the 2-second lock: ignored
  EXPECT_TRUE(anchor->Session().State().Switches().mute_all);

  const QString muted = QStringLiteral("[管理员]：暂时禁言!");
  ASSERT_TRUE(DrainUntil({viewer.get(), anchor.get()}, [&] { return FindRow(viewer->ListAll(), muted) >= 0; }));
  // Both lists must hold the same record, not two with equal text.
  EXPECT_EQ(viewer->ListAll()->RowItem(FindRow(viewer->ListAll(), muted)),
            copy.ListAll()->RowItem(FindRow(copy.ListAll(), muted)));
  // The copy is asked through its own Session and controls, so this checks that the state reaches
  // it as well as the main window. The picture and audio boxes are disabled while the whole room
  // is muted.
  for (CChatDlg* w : {viewer.get(), &copy}) {
    EXPECT_TRUE(w->Session().State().Switches().mute_all);
    EXPECT_TRUE(Checked(*w, ChatId::kMuteAll));
    EXPECT_FALSE(Enabled(*w, ChatId::kForbidPicture));
    EXPECT_FALSE(Enabled(*w, ChatId::kForbidAudio));
  }

  // Typed in the floating copy, sent through the main window, refused by the client.
  const int rows = viewer->ListAll()->Count();
  copy.InputBox()->setFocus();
  Type(copy.InputBox(), QStringLiteral("我想说话"));
  QTest::keyClick(copy.InputBox(), Qt::Key_Return);
  EXPECT_TRUE(copy.InputBox()->Text().isEmpty());
  // A refused text still leaves the box, but gives no row of its own. The client keeps its reason
  // as a status, which becomes a notice with sender 0 only when DrainEvents runs; that is why the
  // count is unchanged here and one higher after the drain.
  EXPECT_EQ(viewer->ListAll()->Count(), rows);
  viewer->Session().DrainEvents();
  ASSERT_EQ(viewer->ListAll()->Count(), rows + 1);
  EXPECT_EQ(viewer->ListAll()->RowText(rows), QStringLiteral("现在是全员禁言状态，等解禁后再发消息..."));
  EXPECT_EQ(viewer->ListAll()->RowItem(rows)->sender_id, 0u);

  // Unmuting unticks the box and leaves the two others as they are.
  anchor->Session().OnMuteAllLockTimer();
  // This press counts only because the lock timer's handler has just run. Inside the lock it would
  // be ignored like the second press above, and the wait for the unmute row would time out.
  anchor->OnHotKey(HotKeyId::kMuteAll);
  const QString unmuted = QStringLiteral("[管理员]：禁言解除，大家可以说话了!");
  ASSERT_TRUE(DrainUntil({viewer.get(), anchor.get()}, [&] { return FindRow(viewer->ListAll(), unmuted) >= 0; }));
  for (CChatDlg* w : {viewer.get(), &copy}) {
    EXPECT_FALSE(w->Session().State().Switches().mute_all);
    EXPECT_FALSE(Checked(*w, ChatId::kMuteAll));
    EXPECT_FALSE(Enabled(*w, ChatId::kForbidPicture));
  }
}

// Having a room and a user is not enough: without a connection the key must change no switch,
// start no lock and show no prompt. A lock started here would swallow the first real press after
// connecting.
TEST_F(ChatDlgTest, MuteAllKeyDoesNothingWhileIdle) {
  auto w = Window();
  Configure(*w, kAnchorId, 1, QStringLiteral("老师"));
  w->OnHotKey(HotKeyId::kMuteAll);
  EXPECT_FALSE(w->Session().State().Switches().mute_all);
  EXPECT_FALSE(Checked(*w, ChatId::kMuteAll));
  EXPECT_FALSE(w->TimerActive(ChatTimer::kMuteAllLock));
  EXPECT_TRUE(prompt_.shown.empty());
}

// Sending.

TEST_F(ChatDlgTest, TypingAndEnterShowsTheOwnRow) {
  auto viewer = Window();
  Join(*viewer, kViewerId, 0, QStringLiteral("小明"));
  const int rows = viewer->ListAll()->Count();

  QTest::keyClick(viewer->InputBox(), Qt::Key_Return);  // empty box: nothing at all
  EXPECT_EQ(viewer->ListAll()->Count(), rows);
  EXPECT_TRUE(viewer->InputBox()->Text().isEmpty());

  Type(viewer->InputBox(), QStringLiteral("大家好"));
  QTest::keyClick(viewer->InputBox(), Qt::Key_Return);
  // Nothing is drained between the key press and this check, so the row comes from the sending
  // window itself and not from an echo of the server.
  ASSERT_EQ(viewer->ListAll()->Count(), rows + 1);
  EXPECT_EQ(viewer->ListAll()->RowText(rows), QStringLiteral("[小明]:大家好"));
  EXPECT_EQ(viewer->ListAll()->RowItem(rows)->sender_id, viewer->ListAll()->OwnId());
  EXPECT_TRUE(viewer->InputBox()->Text().isEmpty());
}

struct Unconfigured {
  const char* name;
  bool svr_info;
  bool user_info;
};

class SendUnconfigured : public ChatDlgTest, public testing::WithParamInterface<Unconfigured> {};

// A window lacking its room or its user treats a typed text as a local notice: the text leaves the
// box and is shown with sender 0. It has no name in front even in the "no_room" case, where the
// nickname 小明 is known. This differs from a configured window that is offline, where the text
// stays in the box.
TEST_P(SendUnconfigured, ShowsTheBareTextAsANotice) {
  auto w = Window();
  if (GetParam().svr_info) w->SetSvrInfo(QStringLiteral("127.0.0.1"), servers_.centre_port(), srv::kDemoRoomId, 100);
  if (GetParam().user_info) w->SetUserInfo(kViewerId, 0, 0, QStringLiteral("小明"));
  w->InputBox()->SetText(QStringLiteral("有人吗"));
  w->OnSend();
  ASSERT_EQ(Rows(w->ListAll()), QStringList{QStringLiteral("有人吗")});
  EXPECT_EQ(w->ListAll()->RowItem(0)->sender_id, 0u);
  EXPECT_TRUE(w->InputBox()->Text().isEmpty());
  // Nothing went to the chat client: it has no status waiting for the next drain.
  w->Session().DrainEvents();
  EXPECT_EQ(w->ListAll()->Count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Window, SendUnconfigured,
                         testing::Values(Unconfigured{"nothing_set", false, false},
                                         Unconfigured{"no_user", true, false}, Unconfigured{"no_room", false, true}),
                         [](const testing::TestParamInfo<Unconfigured>& info) { return std::string(info.param.name); });

// SendMsg and SendPayload report the outcome by their return value alone: false when the window is
// configured but not connected, true once in the room. Unlike Enter in the input box they add no
// own row, so a caller that wants one must not expect it from here.
TEST_F(ChatDlgTest, SendMsgNeverAddsARow) {
  auto idle = Window();
  Configure(*idle, kViewerId, 0, QStringLiteral("小明"));
  EXPECT_FALSE(idle->SendMsg(QStringLiteral("还没进来")));
  EXPECT_EQ(idle->ListAll()->Count(), 0);

  auto anchor = Window();
  Join(*anchor, kAnchorId, 1, QStringLiteral("老师"));
  const int rows = anchor->ListAll()->Count();
  EXPECT_TRUE(anchor->SendMsg(QStringLiteral("大家好")));
  EXPECT_TRUE(anchor->SendPayload(R"(<zt_chat_ext>{"Type":"gift","Name":"花"})"));
  EXPECT_EQ(anchor->ListAll()->Count(), rows);
}

// The countdown follows the chat-room client's schedule once the room is known.
TEST_F(ChatDlgTest, CountdownShowsInBothWindowsAndPrefersTheRoomsSchedule) {
  // The clock stands still unless it is moved, so the countdown texts below can be compared
  // exactly however long joining the room takes.
  const ManualClock clock(static_cast<int64_t>(std::time(nullptr)));
  const auto now = static_cast<uint32_t>(clock.Now());
  // Built directly instead of through Window(), in order to pass the clock. The window is given a
  // pointer to it, so the clock is declared first and outlives the window.
  CChatDlg w(settings_, nullptr, &clock);
  w.ToggleFloat();
  CChatDlg& copy = *w.Other();
  EXPECT_EQ(w.CountdownLabel(), QStringLiteral("直播倒计时："));

  w.Session().UpdateCountdown();
  // Before the first update the label holds its caption; an update without any schedule empties
  // it.
  EXPECT_EQ(w.CountdownLabel(), QString());
  // The broadcast begins in 100 seconds, which is 1 minute and 40 seconds, hence 00:01:40 in both
  // windows.
  w.SetSchedule(now + 100, now + 200, 0, 0, 0, 0);
  w.Session().UpdateCountdown();
  EXPECT_EQ(w.CountdownLabel(), QStringLiteral("00:01:40 后直播开始"));
  EXPECT_EQ(copy.CountdownLabel(), QStringLiteral("00:01:40 后直播开始"));

  Join(w, kAnchorId, 1, QStringLiteral("老师"));
  const std::optional<srv::Room> room = servers_.FindRoom(srv::kDemoRoomId);
  ASSERT_TRUE(room);
  // Guards the test itself: if the room's schedule began at the same moment as the one set by
  // hand, the next check could not tell which of them was used.
  ASSERT_NE(room->schedule.broadcast_begin, now + 100);
  w.Session().UpdateCountdown();
  EXPECT_EQ(w.CountdownLabel(), CountdownText(room->schedule, clock.Now()));
  EXPECT_EQ(copy.CountdownLabel(), w.CountdownLabel());
}

// Window structure.

TEST_F(OfflineChatDlgTest, CreatesTheDataFolderWithItsDownloadFolder) {
  // Must be set before the window is made, since making the window creates the folders. None of a,
  // b and data exists yet, so the whole path has to be created.
  settings_.data_dir = (dir_.path() + "/a/b/data").toStdString();
  auto w = Window();
  EXPECT_TRUE(QFileInfo(dir_.path() + "/a/b/data/download").isDir());
  EXPECT_EQ(w->Session().SettingsPath(), dir_.path() + "/a/b/data/setting.ini");
}

TEST_F(OfflineChatDlgTest, InitialControlsAndLayoutFollowTheWindowSize) {
  auto w = Window();
  for (int id :
       {ChatId::kSend, ChatId::kInput, ChatId::kListAll, ChatId::kCountdown, ChatId::kTabAll, ChatId::kTabFeatured,
        ChatId::kFloat, ChatId::kMuteAll, ChatId::kForbidPicture, ChatId::kForbidAudio, ChatId::kInvisibleLabel,
        ChatId::kInvisiblePicture, ChatId::kInvisibleAudio, ChatId::kInvisibleText, ChatId::kSeparator})
    EXPECT_TRUE(Shown(*w, id)) << id;
  for (int id : {ChatId::kListFeatured, ChatId::kRollCallText, ChatId::kTabRollCall, ChatId::kQuestion, ChatId::kPinned,
                 ChatId::kForbidGift, ChatId::kAddPicture, ChatId::kAddDocument, ChatId::kPicturePreview})
    EXPECT_FALSE(Shown(*w, id)) << id;

  w->show();
  w->resize(440, 494);
  // Positions follow the window's size. At 440 wide the button ends at 378 + 48 = 426, which
  // leaves 14 pixels on the right, and the list ends at 11 + 418 = 429, leaving 11, the same as on
  // its left.
  EXPECT_EQ(w->Control(ChatId::kSend)->geometry(), QRect(378, 431, 48, 26));
  EXPECT_EQ(w->Control(ChatId::kListAll)->geometry(), QRect(11, 87, 418, 254));
  EXPECT_EQ(w->Control(ChatId::kTabAll)->geometry(), QRect(11, 58, 54, 29));
  w->resize(600, 700);
  // The input box grows to the side and keeps its height above the bottom edge: 611 + 78 = 689,
  // which is 11 pixels short of 700.
  EXPECT_EQ(w->Control(ChatId::kInput)->geometry(), QRect(11, 611, 521, 78));

  w->SetTab(2);
  // The chosen tab is 3 pixels taller than the others and starts higher, yet both end at 87, where
  // the list begins: 61 + 26 and 58 + 29.
  EXPECT_EQ(w->Control(ChatId::kTabAll)->geometry(), QRect(11, 61, 54, 26));
  EXPECT_EQ(w->Control(ChatId::kTabFeatured)->geometry(), QRect(66, 58, 54, 29));
  EXPECT_FALSE(Shown(*w, ChatId::kListAll));
  EXPECT_TRUE(Shown(*w, ChatId::kListFeatured));
  EXPECT_FALSE(Shown(*w, ChatId::kRollCallText));
}

TEST_F(OfflineChatDlgTest, FloatingCopyReopensWhereItWasClosedButNotAfterClose) {
  auto w = Window();
  w->OnHotKey(HotKeyId::kToggleFloat);
  ASSERT_NE(w->Other(), nullptr);
  EXPECT_EQ(w->Other()->windowTitle(), QStringLiteral("直播聊天室"));
  EXPECT_EQ(static_cast<QPushButton*>(w->Control(ChatId::kFloat))->text(), QStringLiteral("关闭浮窗"));
  EXPECT_EQ(static_cast<QPushButton*>(w->Other()->Control(ChatId::kFloat))->text(), QStringLiteral("F10关闭"));
  w->Other()->setGeometry(100, 120, 400, 500);
  // The copy's own button closes it, as F10 does.
  static_cast<QPushButton*>(w->Other()->Control(ChatId::kFloat))->click();
  // Lets the events posted by the click run before the copy is looked for.
  QCoreApplication::processEvents();
  ASSERT_EQ(w->Other(), nullptr);
  EXPECT_EQ(static_cast<QPushButton*>(w->Control(ChatId::kFloat))->text(), QStringLiteral("聊天浮窗"));

  w->OnHotKey(HotKeyId::kToggleFloat);
  ASSERT_NE(w->Other(), nullptr);
  EXPECT_EQ(w->Other()->geometry(), QRect(100, 120, 400, 500));
  // A second, different place, so that the geometry after the last reopening shows which one was
  // remembered: the one from the button's close, not this one.
  w->Other()->setGeometry(300, 320, 400, 500);
  w->Close();  // destroys the copy without keeping its place
  EXPECT_EQ(w->Other(), nullptr);
  w->ToggleFloat();
  EXPECT_EQ(w->Other()->geometry(), QRect(100, 120, 400, 500));
}

// The chosen tab is shared by the two windows. It is switched once from the copy and once from the
// main window, because a change must travel both ways.
TEST_F(OfflineChatDlgTest, TabsApplyToBothWindows) {
  auto w = Window();
  w->ToggleFloat();
  CChatDlg& copy = *w->Other();
  static_cast<QPushButton*>(copy.Control(ChatId::kTabFeatured))->click();
  EXPECT_EQ(w->Tab(), 2);
  EXPECT_EQ(copy.Tab(), 2);
  EXPECT_TRUE(Shown(*w, ChatId::kListFeatured));
  EXPECT_TRUE(Shown(copy, ChatId::kListFeatured));
  static_cast<QPushButton*>(w->Control(ChatId::kTabAll))->click();
  EXPECT_TRUE(Shown(copy, ChatId::kListAll));
  EXPECT_FALSE(Shown(copy, ChatId::kListFeatured));
}

}  // namespace
