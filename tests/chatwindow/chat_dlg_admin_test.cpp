// Running the room from the chat window: the check boxes and the list's context
// menu, against the reference servers.
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include "chat_dlg_fixture.h"

using namespace dodori;

namespace {

using namespace chat_dlg_test;

// Finds the control by id and casts it without a check, so the id has to be that of a check box.
QCheckBox* Box(const CChatDlg& w, int id) { return static_cast<QCheckBox*>(w.Control(id)); }

// The offline window has a fake link and Connect() is never called, so the room cannot take the
// change and the tick has to be undone in both windows.
TEST_F(OfflineChatDlgTest, MuteAllBeforeEnteringTheRoomIsTakenBack) {
  auto w = Window();
  w->ToggleFloat();
  CChatDlg& copy = *w->Other();
  // The click goes to the copy, not the main window, so that the owner check below can tell which
  // of the two was used.
  Box(copy, ChatId::kMuteAll)->click();
  for (CChatDlg* window : {w.get(), &copy}) {
    EXPECT_FALSE(window->Session().State().Switches().mute_all);
    EXPECT_FALSE(Checked(*window, ChatId::kMuteAll));
  }
  ASSERT_EQ(prompt_.shown.size(), 1u);
  EXPECT_EQ(prompt_.shown[0].text, QStringLiteral("请在聊天室连接成功后再进行其它操作！"));
  EXPECT_EQ(prompt_.shown[0].caption, QStringLiteral("提示"));
  EXPECT_EQ(prompt_.shown[0].owner, &copy);  // the window that was used
  // The timer is asked of the main window although the copy was clicked. A refused click must not
  // start the two-second lock.
  EXPECT_FALSE(w->TimerActive(ChatTimer::kMuteAllLock));
}

// Follows the lock step by step: the click sets it in both windows at once, the room answers, then
// the timer's handler releases it.
TEST_F(ChatDlgTest, MuteAllClickLocksTheBoxInBothWindowsForTwoSeconds) {
  auto anchor = Window();
  Join(*anchor, kAnchorId, 1, QStringLiteral("老师"));
  anchor->ToggleFloat();
  CChatDlg& copy = *anchor->Other();

  Box(*anchor, ChatId::kMuteAll)->click();
  EXPECT_TRUE(anchor->TimerActive(ChatTimer::kMuteAllLock));
  // Checked before anything is drained, so this is the windows' own reaction to the click and not
  // the room's answer.
  for (CChatDlg* window : {anchor.get(), &copy}) {
    EXPECT_TRUE(window->Session().State().Switches().mute_all);
    EXPECT_FALSE(window->Session().State().MuteAllReady());
    EXPECT_FALSE(Enabled(*window, ChatId::kMuteAll));
  }
  // The room's notice is awaited before the lock is ended, so that the checks after it see the
  // state with the answer already taken in.
  ASSERT_TRUE(DrainUntil({anchor.get()},
                         [&] { return FindRow(anchor->ListAll(), QStringLiteral("[管理员]：暂时禁言!")) >= 0; }));

  // Calls the timer's handler directly instead of waiting two seconds. The timer firing by itself
  // is left to the next test.
  anchor->Session().OnMuteAllLockTimer();
  for (CChatDlg* window : {anchor.get(), &copy}) {
    EXPECT_TRUE(window->Session().State().MuteAllReady());
    EXPECT_TRUE(Enabled(*window, ChatId::kMuteAll));
    // Still ticked, so the two forbid boxes stay disabled.
    EXPECT_FALSE(Enabled(*window, ChatId::kForbidPicture));
    EXPECT_FALSE(Enabled(*window, ChatId::kForbidAudio));
  }
}

// The lock ends by timer 1004 itself, not before two seconds.
TEST_F(ChatDlgTest, MuteAllLockEndsOnItsOwnAfterTwoSeconds) {
  auto anchor = Window();
  Join(*anchor, kAnchorId, 1, QStringLiteral("老师"));
  anchor->ToggleFloat();
  CChatDlg& copy = *anchor->Other();
  anchor->OnHotKey(HotKeyId::kMuteAll);
  ASSERT_FALSE(anchor->Session().State().MuteAllReady());
  // Runs the event loop for 1.5 seconds, so a lock timer set too short would fire here and fail
  // the next two checks.
  QTest::qWait(1500);
  EXPECT_FALSE(anchor->Session().State().MuteAllReady());
  EXPECT_FALSE(Enabled(copy, ChatId::kMuteAll));
  // Returns as soon as the lock ends. With the 1.5 seconds already spent, the lock may last up to
  // about 4.5 seconds before this fails, which leaves room for a slow machine.
  ASSERT_TRUE(QTest::qWaitFor([&] { return anchor->Session().State().MuteAllReady(); }, 3000));
  EXPECT_TRUE(copy.Session().State().MuteAllReady());
  EXPECT_TRUE(Enabled(copy, ChatId::kMuteAll));
  EXPECT_TRUE(Enabled(*anchor, ChatId::kMuteAll));
}

// Close while the box rests: the next connection finds it usable, by click and by F11.
TEST_F(ChatDlgTest, CloseDuringTheMuteAllLockLeavesTheBoxUsableForTheNextConnection) {
  auto anchor = Window();
  Join(*anchor, kAnchorId, 1, QStringLiteral("老师"));
  anchor->OnHotKey(HotKeyId::kMuteAll);
  ASSERT_TRUE(anchor->TimerActive(ChatTimer::kMuteAllLock));

  // Close stops the lock timer, so nothing would be left to make the box ready again; Close has to
  // release it in the same step.
  anchor->Close();
  EXPECT_FALSE(anchor->TimerActive(ChatTimer::kMuteAllLock));
  EXPECT_TRUE(anchor->Session().State().MuteAllReady());
  EXPECT_TRUE(Enabled(*anchor, ChatId::kMuteAll));

  // Counts the rows instead of looking for one: the row of the first Join may still be in the list
  // and would satisfy FindRow at once.
  const auto entered = [&] { return Rows(anchor->ListAll()).count(kInRoom); };
  const auto before = entered();
  // Connects by hand with the same two calls Join makes, because Join's own wait would stop at an
  // old row.
  ASSERT_EQ(anchor->Connect(), 0);
  anchor->Session().OnStartTimer();
  ASSERT_TRUE(DrainUntil({anchor.get()}, [&] { return entered() > before; }));
  // The mute state after reconnecting is read, not assumed. F11 has to flip it whichever it is:
  // true must become false, and false must become true.
  const bool muted = anchor->Session().State().Switches().mute_all;
  anchor->OnHotKey(HotKeyId::kMuteAll);
  EXPECT_NE(anchor->Session().State().Switches().mute_all, muted);  // F11 taken, not refused
  EXPECT_TRUE(anchor->TimerActive(ChatTimer::kMuteAllLock));
  EXPECT_FALSE(Enabled(*anchor, ChatId::kMuteAll));
}

// The tick is made in the copy, which has to pass it on through the main window. The viewer's
// window then shows what the room made of it.
TEST_F(ChatDlgTest, PermissionTickedInTheCopyIsSentOnceAndShownFromTheRoomsAnswer) {
  auto anchor = Window();
  auto viewer = Window();
  Join(*anchor, kAnchorId, 1, QStringLiteral("老师"));
  Join(*viewer, kViewerId, 0, QStringLiteral("小明"));
  anchor->ToggleFloat();
  CChatDlg& copy = *anchor->Other();

  Box(copy, ChatId::kInvisiblePicture)->click();
  // Nothing has been drained yet, so the tick reaches the main window locally and not by way of
  // the servers.
  EXPECT_TRUE(Checked(*anchor, ChatId::kInvisiblePicture));

  const QString notice = QStringLiteral("[管理员]：主播已设置观看人员发送图片内容互不可见");
  ASSERT_TRUE(DrainUntil({viewer.get(), anchor.get()}, [&] { return FindRow(viewer->ListAll(), notice) >= 0; }));
  // One notice means one request: had the copy and the main window each sent the change, the
  // viewer would have seen two.
  EXPECT_EQ(Rows(viewer->ListAll()).count(notice), 1);
  // The room's mask is now 14 | 256: both forbid boxes ticked, pictures invisible.
  EXPECT_TRUE(Checked(*viewer, ChatId::kInvisiblePicture));
  EXPECT_TRUE(Checked(*viewer, ChatId::kForbidPicture));
  EXPECT_TRUE(Checked(*viewer, ChatId::kForbidAudio));
  EXPECT_FALSE(Checked(*viewer, ChatId::kInvisibleText));
  // The settings reach the windows as text starting with this tag. Joining all the rows finds it
  // anywhere in the list, where it must not show up as chat.
  EXPECT_FALSE(Rows(viewer->ListAll()).join('\n').contains(QStringLiteral("<zt_chat_cfg>")));
}

// The room's announced mask wins over what was just ticked, in both windows.
TEST_F(OfflineChatDlgTest, RoomMaskOverridesFreshTicksInBothWindows) {
  auto w = Window();
  w->ToggleFloat();
  CChatDlg& copy = *w->Other();
  // One box is ticked in each window, so the loop below covers both directions: from the copy to
  // the main window and back.
  Box(copy, ChatId::kForbidPicture)->click();
  Box(*w, ChatId::kForbidAudio)->click();
  for (CChatDlg* window : {w.get(), &copy}) {
    EXPECT_TRUE(Checked(*window, ChatId::kForbidPicture));
    EXPECT_TRUE(Checked(*window, ChatId::kForbidAudio));
  }

  // 1280 is 256 + 1024, pictures invisible and audio invisible. The forbid bits are missing from
  // it, so the two fresh ticks have to go.
  w->Session().ApplyRoomConfig(R"(<zt_chat_cfg>{"all":1280})");  // bits 8 and 10
  for (CChatDlg* window : {w.get(), &copy}) {
    EXPECT_FALSE(Checked(*window, ChatId::kForbidPicture));
    EXPECT_FALSE(Checked(*window, ChatId::kForbidAudio));
    EXPECT_TRUE(Checked(*window, ChatId::kInvisiblePicture));
    EXPECT_TRUE(Checked(*window, ChatId::kInvisibleAudio));
    EXPECT_FALSE(Checked(*window, ChatId::kInvisibleText));
  }
  w->Session().ApplyRoomConfig(R"(<zt_chat_cfg>{"all":4294967295})");  // beyond 32 signed bits: kept as they are
  // These two checks work as a pair. Had the mask been applied with its bits set, pictures would
  // now be forbidden; had it been read as 0, the invisible tick would be gone.
  EXPECT_TRUE(Checked(copy, ChatId::kInvisiblePicture));
  EXPECT_FALSE(Checked(copy, ChatId::kForbidPicture));
  // Neither configuration text may leave a row in the chat list.
  EXPECT_EQ(w->ListAll()->Count(), 0);
}

TEST_F(OfflineChatDlgTest, ContextMenuFeaturedAddsTheSameRecordToBothWindows) {
  auto w = Window();
  w->AppendMessage(QStringLiteral("第一条"), 0, nullptr);
  w->AppendMessage(QStringLiteral("[小明]:第二条"), kViewerId, "小明");
  // The copy is opened before anything is featured, so its rows come from the command itself and
  // not from what a copy takes over when it opens.
  w->ToggleFloat();
  CChatDlg& copy = *w->Other();

  w->OnListCommand(ChatCommand::kFeatured);  // nothing selected: nothing happens
  EXPECT_EQ(w->ListFeatured()->Count(), 0);

  w->ListAll()->SetSelectedRow(1);
  w->OnListCommand(ChatCommand::kFeatured);
  w->OnListCommand(ChatCommand::kFeatured);  // the same row may be featured twice
  for (CChatDlg* window : {w.get(), &copy}) {
    ASSERT_EQ(window->ListFeatured()->Count(), 2);
    EXPECT_EQ(window->ListFeatured()->RowText(0), QStringLiteral("[小明]:第二条"));
    // Compares the record pointers, so the featured row has to share the record of the chat row;
    // one with equal contents would not do.
    EXPECT_EQ(window->ListFeatured()->RowItem(0), w->ListAll()->RowItem(1));
  }
}

TEST_F(ChatDlgTest, ContextMenuMuteRefusesSelfAndIgnoresNotices) {
  auto anchor = Window();
  auto viewer = Window();
  Join(*anchor, kAnchorId, 1, QStringLiteral("老师"));
  Join(*viewer, kViewerId, 0, QStringLiteral("小明"));

  anchor->ListAll()->SetSelectedRow(0);  // the help notice
  anchor->OnListCommand(ChatCommand::kMute);
  EXPECT_TRUE(prompt_.shown.empty());

  // The anchor's own message is looked up without draining, since sending adds it to the sender's
  // list at once.
  anchor->Session().SendChatText(QStringLiteral("上课了"));
  anchor->ListAll()->SetSelectedRow(FindRow(anchor->ListAll(), QStringLiteral("[老师]:上课了")));
  anchor->OnListCommand(ChatCommand::kMute);
  ASSERT_EQ(prompt_.shown.size(), 1u);
  EXPECT_EQ(prompt_.shown[0].text, QStringLiteral("不能禁言自己！"));
  EXPECT_EQ(prompt_.shown[0].caption, QStringLiteral("警告"));

  viewer->Session().SendChatText(QStringLiteral("老师好"));
  // The viewer's message has to travel through the servers, so both windows are drained until it
  // shows up at the anchor.
  ASSERT_TRUE(DrainUntil({anchor.get(), viewer.get()},
                         [&] { return FindRow(anchor->ListAll(), QStringLiteral("[小明]:老师好")) >= 0; }));
  anchor->ListAll()->SetSelectedRow(FindRow(anchor->ListAll(), QStringLiteral("[小明]:老师好")));
  anchor->OnListCommand(ChatCommand::kMute);
  // The mute is proved at the receiving end: the muted viewer's own window has to get the notice.
  EXPECT_TRUE(DrainUntil({anchor.get(), viewer.get()},
                         [&] { return FindRow(viewer->ListAll(), QStringLiteral("您已经被管理员禁言!")) >= 0; }));
}

TEST_F(OfflineChatDlgTest, ContextMenuCopyPutsTextOrGiftTextOnTheClipboard) {
  auto w = Window();
  w->AppendMessage(QStringLiteral("[小明]:抄下来"), kViewerId, "小明");
  w->ListAll()->SetSelectedRow(0);
  w->OnListCommand(ChatCommand::kCopy);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("[小明]:抄下来"));

  // The gift is built by hand and added as a row. What Copy yields must come from the record, not
  // from the row's text "ext".
  auto gift = std::make_shared<MsgItem>();
  gift->kind = ItemGift;
  gift->sender_name = "小明";
  gift->path = QStringLiteral("鲜花");
  w->ListAll()->SetSelectedRow(w->ListAll()->AddRow(QStringLiteral("ext"), gift));
  w->OnListCommand(ChatCommand::kCopy);
  // Built from the gift's path, here the gift's name. The sender's name is set in the record but
  // does not appear in the text.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("送给主播一个“鲜花“的礼物"));
  EXPECT_TRUE(prompt_.shown.empty());
}

// Goes through the four combinations of the two flags. For a viewer the muted flag makes no
// difference, since neither command is offered.
TEST(ListMenu, StaffMuteOrLiftAMuteViewersNeither) {
  struct Case {
    bool staff, muted;
    std::vector<int> commands;
  };
  for (const Case& c : std::vector<Case>{
           {true, false, {ChatCommand::kFeatured, ChatCommand::kMute, ChatCommand::kCopy}},
           {true, true, {ChatCommand::kFeatured, ChatCommand::kUnmute, ChatCommand::kCopy}},
           {false, false, {ChatCommand::kFeatured, ChatCommand::kCopy}},
           {false, true, {ChatCommand::kFeatured, ChatCommand::kCopy}},
       }) {
    std::vector<int> ids;
    // Only the ids are collected, in menu order, so a command in the wrong place fails as well as
    // a missing one.
    for (const auto& [id, caption] : ListMenuCommands(c.staff, c.muted)) ids.push_back(id);
    EXPECT_EQ(ids, c.commands) << c.staff << c.muted;
  }
  // Entry 1 is the middle one of Featured, Unmute, Copy. It is the only caption checked here.
  EXPECT_EQ(ListMenuCommands(true, true)[1].second, QStringLiteral("解除禁言"));
}

TEST_F(ChatDlgTest, TheRowMenuLiftsAMuteAnnouncedOnceToEveryone) {
  auto anchor = Window();
  auto viewer = Window();
  auto other = Window();
  Join(*anchor, kAnchorId, 1, QStringLiteral("老师"));
  Join(*viewer, kViewerId, 0, QStringLiteral("小明"));
  // A third member is needed because the muted viewer is told in other words than the rest of the
  // room.
  Join(*other, kViewerId + 1, 0, QStringLiteral("小红"));
  viewer->Session().SendChatText(QStringLiteral("老师好"));
  const QString row = QStringLiteral("[小明]:老师好");
  ASSERT_TRUE(
      DrainUntil({anchor.get(), viewer.get(), other.get()}, [&] { return FindRow(anchor->ListAll(), row) >= 0; }));
  anchor->ListAll()->SetSelectedRow(FindRow(anchor->ListAll(), row));
  anchor->OnListCommand(ChatCommand::kMute);
  // Unmuting waits until the anchor's own connection knows of the mute, so the second command acts
  // on a user recorded as muted.
  ASSERT_TRUE(DrainUntil({anchor.get(), viewer.get(), other.get()},
                         [&] { return anchor->Connection().Chat().UserMuted(kViewerId); }));
  // The row is looked up again, as notices that arrived in the meantime may have changed the list.
  anchor->ListAll()->SetSelectedRow(FindRow(anchor->ListAll(), row));
  anchor->OnListCommand(ChatCommand::kUnmute);
  const QString lifted = QStringLiteral("[小明]已经被管理员解除禁言!");
  // Each window drains on its own: wait until all three have heard it.
  ASSERT_TRUE(DrainUntil({anchor.get(), viewer.get(), other.get()}, [&] {
    return FindRow(other->ListAll(), lifted) >= 0 && FindRow(anchor->ListAll(), lifted) >= 0 &&
           FindRow(viewer->ListAll(), QStringLiteral("您已经给解禁，可以发言了！")) >= 0;
  }));
  EXPECT_FALSE(anchor->Connection().Chat().UserMuted(kViewerId));
  // The viewer is left out, because its window gets the sentence addressed to it instead of this
  // one.
  for (CChatDlg* w : {anchor.get(), other.get()}) {
    const QStringList rows = Rows(w->ListAll());
    EXPECT_EQ(rows.count(lifted), 1) << rows.join('|').toStdString();
  }
}

TEST_F(ChatDlgTest, AViewerIsOfferedNoneOfTheRoomsControlsAndF11DoesNothing) {
  auto viewer = Window();
  Join(*viewer, kViewerId, 0, QStringLiteral("小明"));
  viewer->ToggleFloat();
  // The windows are never shown here, so isVisible() would be false for any control.
  // isVisibleTo(w) tells whether a control would appear if its window did.
  for (CChatDlg* w : {viewer.get(), viewer->Other()})
    for (int id : {ChatId::kMuteAll, ChatId::kForbidPicture, ChatId::kForbidAudio, ChatId::kInvisibleLabel,
                   ChatId::kInvisiblePicture, ChatId::kInvisibleAudio, ChatId::kInvisibleText, ChatId::kQuestion,
                   ChatId::kTabRollCall})
      EXPECT_FALSE(w->Control(id)->isVisibleTo(w)) << id << (w == viewer.get() ? " main" : " copy");
  viewer->OnHotKey(HotKeyId::kMuteAll);
  EXPECT_FALSE(viewer->Session().State().Switches().mute_all);
  EXPECT_FALSE(viewer->TimerActive(ChatTimer::kMuteAllLock));
  // The anchor's window offers them all.
  auto anchor = Window();
  Join(*anchor, kAnchorId, 1, QStringLiteral("老师"));
  // The counterpart to the loop above: the same query gives true for an anchor, so false for the
  // viewer really comes from the role.
  for (int id : {ChatId::kMuteAll, ChatId::kForbidPicture, ChatId::kQuestion, ChatId::kTabRollCall})
    EXPECT_TRUE(anchor->Control(id)->isVisibleTo(anchor.get())) << id;
}

// A click that reaches a hidden box (an accessibility action, a script) is refused
// by the room, and the window shows the room as it is again.
TEST_F(ChatDlgTest, AChangeTheRoomRefusesPutsEveryBoxBack) {
  auto viewer = Window();
  Join(*viewer, kViewerId, 0, QStringLiteral("小明"));
  // click() works on a button that is enabled even if it is not visible, which is how a hidden box
  // can be reached at all.
  Box(*viewer, ChatId::kMuteAll)->click();
  Box(*viewer, ChatId::kForbidPicture)->click();  // the room forbids pictures: this asks to allow them
  // Waits for the notice and for the restored state together, so the test does not depend on which
  // of them comes first.
  ASSERT_TRUE(DrainUntil({viewer.get()}, [&] {
    return FindRow(viewer->ListAll(), QStringLiteral("[系统提示]：只有主播和管理成员可以管理聊天室。")) >= 0 &&
           !viewer->Session().State().Switches().mute_all && Checked(*viewer, ChatId::kForbidPicture);
  })) << Rows(viewer->ListAll()).join('|').toStdString();
  // Ends by hand a lock the mute click may have left, so that the checks below see the boxes at
  // rest.
  viewer->Session().OnMuteAllLockTimer();
  EXPECT_FALSE(Checked(*viewer, ChatId::kMuteAll));
  EXPECT_TRUE(Enabled(*viewer, ChatId::kForbidPicture));
  EXPECT_TRUE(Enabled(*viewer, ChatId::kForbidAudio));
}

}  // namespace
