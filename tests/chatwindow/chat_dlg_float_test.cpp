// The floating copy of the chat window: where it opens, how it differs from the
// main window, what it starts with, and that it acts through the main window.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <utility>

#include "ExtPayload.h"
#include "FloatPosition.h"
#include "chat_dlg_fixture.h"

using namespace dodori;

namespace {

using namespace chat_dlg_test;

// The id has to be that of a push button, since the cast is not checked.
QString Caption(const CChatDlg& w, int id) { return static_cast<QPushButton*>(w.Control(id))->text(); }

// Feeds the window an image payload as if the viewer had sent it, then returns the record of the
// last row. This relies on the payload being added at the end of the list before the call returns.
MsgItemPtr AddPicture(CChatDlg& w, const char* name) {
  w.Session().HandleExtPayload(
      kViewerId, "小明",
      ExtPayloadWriter("image").AddString("Name", name).AddInt("Width", 80).AddInt("Height", 60).Text());
  return w.ListAll()->RowItem(w.ListAll()->Count() - 1);
}

void Click(QWidget* target, QPoint at) { QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at); }

// The centre of a row, in its list's viewport.
QPoint RowCentre(const CListBoxEx& list, int row) {
  // The distance from the top of row 0 is a viewport position only while the list is not scrolled.
  // With rows 30 pixels high, row 1 gives 30 + 15 = 45.
  return QPoint(list.viewport()->width() / 2, int(list.RowTop(row) - list.RowTop(0)) + list.RowHeight(row) / 2);
}

// Replaces the whole settings file, because WriteOnly truncates it. The file is closed when the
// function returns, so a window opened afterwards reads the new text. A failed ASSERT leaves only
// this helper, not the calling test.
void WriteSettings(const CChatDlg& w, const QByteArray& ini) {
  QFile file(w.Session().SettingsPath());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(ini);
}

// Presses F10 three times: open at the default place, close and save, open again at the saved
// place.
TEST_F(OfflineChatDlgTest, FirstOpeningSitsAtTheRightEdgeAndF10KeepsThePlaceInTheSettings) {
  auto w = Window();
  ASSERT_FALSE(QFile::exists(w->Session().SettingsPath()));
  w->OnHotKey(HotKeyId::kToggleFloat);
  ASSERT_NE(w->Other(), nullptr);
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  const int height = int(0.8 * screen.height());
  // On a 1920 x 1080 screen the height is 864, so the copy opens at x = 1560 and y = 108: flush
  // with the right edge and centred vertically.
  EXPECT_EQ(w->Other()->geometry(), QRect(screen.width() - 360, (screen.height() - height) / 2, 360, height));

  w->Other()->setGeometry(40, 50, 400, 420);  // moved and resized by the user
  w->OnHotKey(HotKeyId::kToggleFloat);
  EXPECT_EQ(w->Other(), nullptr);
  EXPECT_EQ(Caption(*w, ChatId::kFloat), QStringLiteral("聊天浮窗"));
  // Reads the file through a settings object of its own, so the values checked are those that were
  // stored and not those the window remembers.
  QSettings saved(w->Session().SettingsPath(), QSettings::IniFormat);
  EXPECT_EQ(saved.value("Pos/x").toString(), "40");
  EXPECT_EQ(saved.value("Pos/y").toString(), "50");
  EXPECT_EQ(saved.value("Pos/w").toString(), "400");
  EXPECT_EQ(saved.value("Pos/h").toString(), "420");

  // The file exists now, so this opening must use the saved rectangle and not the default one.
  w->OnHotKey(HotKeyId::kToggleFloat);
  ASSERT_NE(w->Other(), nullptr);
  EXPECT_EQ(w->Other()->geometry(), QRect(40, 50, 400, 420));
}

TEST_F(OfflineChatDlgTest, CopyIsATopLevelWindowOfItsOwnLook) {
  auto w = Window();
  w->resize(440, 494);
  w->show();
  w->ToggleFloat();
  CChatDlg& copy = *w->Other();
  EXPECT_TRUE(copy.isWindow());
  // Without a parent the copy is not destroyed by Qt's parent ownership, so the main window has to
  // end it itself.
  EXPECT_EQ(copy.parentWidget(), nullptr);
  EXPECT_TRUE(copy.isVisible());
  EXPECT_EQ(copy.windowTitle(), QStringLiteral("直播聊天室"));
  EXPECT_EQ(Caption(copy, ChatId::kFloat), QStringLiteral("F10关闭"));
  EXPECT_EQ(Caption(*w, ChatId::kFloat), QStringLiteral("关闭浮窗"));

  // A free point of each window: the copy's own background, the main window's dialog colour.
  const QColor background(190, 210, 240);
  // The point (2, 2) lies outside the controls: the copy's topmost ones start at (5, 8) and (5,
  // 28), as checked below.
  EXPECT_EQ(copy.grab().toImage().pixelColor(2, 2), background);
  EXPECT_NE(w->grab().toImage().pixelColor(2, 2), background);

  copy.resize(400, 500);
  EXPECT_EQ(copy.Control(ChatId::kCountdown)->geometry().topLeft(), QPoint(5, 8));
  EXPECT_EQ(copy.Control(ChatId::kTabAll)->geometry().topLeft(), QPoint(5, 28));
  // The limits the window system applies to the user's resizing.
  ASSERT_NE(copy.windowHandle(), nullptr);
  // Asked of the native window, which exists only because the copy has been shown; hence the check
  // for null before it.
  EXPECT_EQ(copy.windowHandle()->minimumSize(), QSize(312, 350));
  EXPECT_EQ(copy.windowHandle()->maximumSize(), QSize(2000, 2000));

  // Had the copy handled the key, it would have been closed and Other() would no longer return it.
  copy.OnHotKey(HotKeyId::kToggleFloat);  // the copy has no hot keys of its own
  EXPECT_EQ(w->Other(), &copy);
}

TEST_F(OfflineChatDlgTest, CopyTakesTheSavedRectangleCutToTheScreenAndKeepsATooSmallOneOutOfTheFile) {
  auto w = Window();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // At 200 x 300 this is below the smallest size a user can drag the copy to, 312 x 350, yet it is
  // opened as saved.
  const QRect small(screen.x() + 30, screen.y() + 40, 200, 300);
  const QRect large(screen.x() - 20, screen.y() + 10, 2400, 2100);
  // Only the size is cut, each dimension for itself; the corner stays. On a 1920 x 1080 screen at
  // (0, 0) the saved 2400 x 2100 at (-20, 10) opens as 1920 x 1080 at (-20, 10).
  const QRect cut(large.topLeft(), large.size().boundedTo(screen.size()));
  for (const auto& [saved, opened] : {std::pair{small, small}, std::pair{large, cut}}) {
    const QByteArray ini = QStringLiteral("[Pos]\nx=%1\ny=%2\nw=%3\nh=%4\n")
                               .arg(saved.x())
                               .arg(saved.y())
                               .arg(saved.width())
                               .arg(saved.height())
                               .toLatin1();
    // Written anew in each pass, as closing the copy may have changed the file in the pass before.
    WriteSettings(*w, ini);
    w->ToggleFloat();
    ASSERT_NE(w->Other(), nullptr);
    EXPECT_EQ(w->Other()->geometry(), opened);
    w->ToggleFloat();
    ASSERT_EQ(w->Other(), nullptr);
    QFile file(w->Session().SettingsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The width alone tells the two cases apart: 200 is below the minimum, while the cut rectangle
    // is expected to be wide enough to be saved.
    if (saved.width() < kChatWindowMinSize.width()) {
      EXPECT_EQ(file.readAll(), ini);  // too small to be saved back
    } else {
      EXPECT_EQ(RestorePosition(w->Session().SettingsPath(), {screen}), opened);  // where it was, not what was read
    }
  }
}

// A setting.ini written to hurt (far off every screen, larger than any memory
// allows): the copy opens no larger than the screen and on it, and closing it
// writes that back.
TEST_F(OfflineChatDlgTest, AHostileSettingsFileStillOpensTheCopyOnTheScreen) {
  auto w = Window();
  // x is the lowest 32-bit integer, y does not fit into 32 bits at all, and the size is far larger
  // than a screen.
  WriteSettings(*w, "[Pos]\nx=-2147483648\ny=99999999999\nw=100000\nh=100000\n");
  w->ToggleFloat();
  ASSERT_NE(w->Other(), nullptr);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QRect opened = w->Other()->geometry();
  EXPECT_EQ(opened.size(), screen.size());
  // Seen: the platform may still shift it by its frame.
  const QSize seen = screen.intersected(opened).size();
  // expandedTo takes the larger value in each dimension, so equality means that the visible part
  // is at least the screen less 10 x 40. On 1920 x 1080 that is 1910 x 1040.
  EXPECT_EQ(seen.expandedTo(screen.size() - QSize(10, 40)), seen)
      << opened.x() << "," << opened.y() << " " << opened.width() << "x" << opened.height();
  w->ToggleFloat();
  // Compared with the geometry the copy really had after opening, which the platform may have
  // shifted, and not with the hostile values.
  QSettings saved(w->Session().SettingsPath(), QSettings::IniFormat);
  EXPECT_EQ(saved.value("Pos/x").toInt(), opened.x());
  EXPECT_EQ(saved.value("Pos/y").toInt(), opened.y());
  EXPECT_EQ(saved.value("Pos/w").toInt(), opened.width());
}

// A message box of the floating copy still running when F10 or Close ends the copy:
// the box is that of the real prompt, a child of its owner, on the stack.
class PromptRunningDuringBox final : public Prompt {
public:
  // Run once, while the next box exists. It stands for what happens elsewhere in the program
  // during a box's own event loop.
  std::function<void()> during;
  void Information(QWidget* owner, const QString&, const QString&) override { Box(owner); }
  void Warning(QWidget* owner, const QString&, const QString&) override { Box(owner); }
  void Error(QWidget* owner, const QString&, const QString&) override { Box(owner); }
  // Counts as answered with yes once the box is gone.
  bool Question(QWidget* owner, const QString&, const QString&) override {
    Box(owner);
    return true;
  }

private:
  // The box is a child of owner but lives on the stack. Destroying owner while the callback runs
  // would make Qt delete a stack object, so the copy may be hidden in that time but not destroyed.
  void Box(QWidget* owner) {
    QMessageBox box(owner);
    // Emptied before it is called, so a further prompt raised from within the callback does not
    // run it a second time.
    if (auto run = std::exchange(during, nullptr)) run();
  }
};

TEST_F(OfflineChatDlgTest, CopyClosedWhileItsMessageBoxRunsGoesAtOnceAndIsDestroyedAfterTheBox) {
  for (const bool byClose : {false, true}) {
    auto w = Window();
    // The passes share one data folder and the F10 pass leaves a file behind. Without this the
    // check that Close saves nothing would find the old file.
    QFile::remove(w->Session().SettingsPath());
    w->ToggleFloat();
    // Becomes null when the copy is destroyed, which lets the test tell a hidden copy from one
    // that is gone.
    QPointer<CChatDlg> copy = w->Other();
    PromptRunningDuringBox prompt;
    Prompt* previous = InstallPrompt(&prompt);
    bool hiddenDuringBox = false;
    // Ends the copy while its own click handler is still waiting for the box, then checks that the
    // main window already counts it as closed.
    prompt.during = [&] {
      if (byClose) {
        w->Close();
      } else {
        w->OnHotKey(HotKeyId::kToggleFloat);
      }
      EXPECT_EQ(w->Other(), nullptr);
      EXPECT_EQ(Caption(*w, ChatId::kFloat), QStringLiteral("聊天浮窗"));
      // True only if the copy still exists and is hidden; a copy destroyed too early gives false
      // here instead of a crash.
      hiddenDuringBox = copy && !copy->isVisible();
    };
    // Not in the room yet: the copy's owner box "请在聊天室连接成功后再进行其它操作！".
    static_cast<QCheckBox*>(copy->Control(ChatId::kMuteAll))->click();
    // The prompt is a local of this pass, so the previous one has to be back before it goes out of
    // scope.
    InstallPrompt(previous);
    EXPECT_TRUE(hiddenDuringBox);
    // The copy's destruction may be left to the event loop, so pending events are run before the
    // pointer is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(copy.isNull());
    EXPECT_EQ(QFile::exists(w->Session().SettingsPath()), !byClose);  // F10 keeps the place, Close does not
    w->ToggleFloat();                                                 // a new copy opens as usual
    EXPECT_NE(w->Other(), nullptr);
  }
}

TEST_F(OfflineChatDlgTest, CopyClosedWhileItsListMenuIsOpenGoesAfterTheMenuAndTakesNoCommand) {
  auto w = Window();
  w->AppendMessage(QStringLiteral("[小明]:你好"), kViewerId, "小明");
  w->ToggleFloat();
  QPointer<CChatDlg> copy = w->Other();
  copy->show();
  // With a row selected the featured command would have something to add, so the empty featured
  // list at the end proves that it was not carried out.
  copy->ListAll()->SetSelectedRow(0);
  bool hiddenDuringMenu = false;
  // Has to be set up before the menu opens: the event sent below does not return until the menu is
  // closed, and this timer fires in the menu's own event loop.
  QTimer::singleShot(0, [&] {
    w->OnHotKey(HotKeyId::kToggleFloat);
    hiddenDuringMenu = copy && !copy->isVisible() && w->Other() == nullptr;
    // The menu is still the active popup although its window is hidden, so a command can still be
    // chosen from it.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    // Chooses the first entry. Return closes the menu and lets the pending event return.
    menu->setActiveAction(menu->actions().value(0));  // "精选"
    QTest::keyClick(menu, Qt::Key_Return);
  });
  QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(10, 10), copy->ListAll()->mapToGlobal(QPoint(10, 10)));
  QApplication::sendEvent(copy->ListAll()->viewport(), &request);
  EXPECT_TRUE(hiddenDuringMenu);
  // The command chosen after the copy had been closed must not reach the main window.
  EXPECT_EQ(w->ListFeatured()->Count(), 0);
  QCoreApplication::processEvents();
  EXPECT_TRUE(copy.isNull());
}

TEST_F(OfflineChatDlgTest, CopyAgreesToCloseSoThatTheApplicationCanQuit) {
  // Quitting asks every window to close, and a window that refuses stops the quit.
  auto w = Window();
  w->ToggleFloat();
  QPointer<CChatDlg> copy = w->Other();
  copy->setGeometry(60, 70, 400, 450);
  // close() gives true only if the window accepted it. The copy must accept, yet still be taken
  // down as by F10: destroyed, the button's caption reset, the place saved.
  EXPECT_TRUE(copy->close());
  QCoreApplication::processEvents();
  EXPECT_TRUE(copy.isNull());
  EXPECT_EQ(w->Other(), nullptr);
  EXPECT_EQ(Caption(*w, ChatId::kFloat), QStringLiteral("聊天浮窗"));
  EXPECT_EQ(QSettings(w->Session().SettingsPath(), QSettings::IniFormat).value("Pos/x").toString(), "60");  // as F10
}

TEST_F(OfflineChatDlgTest, CopyIsDraggedByAFreePointButNotByAControl) {
  auto w = Window();
  w->ToggleFloat();
  CChatDlg& copy = *w->Other();
  copy.setGeometry(100, 100, 400, 500);
  // Sends press, move and release straight to the target. The global start is worked out once,
  // before the window moves, because mapping the point again later would add the window's own
  // movement.
  const auto drag = [](QWidget* target, QPoint from, QPoint by) {
    const QPoint global = target->mapToGlobal(from);
    QMouseEvent press(QEvent::MouseButtonPress, from, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    // A move event names no button that caused it; the held left button is given only in the set
    // of pressed buttons.
    QMouseEvent move(QEvent::MouseMove, from + by, global + by, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, from + by, global + by, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
  };
  const QPoint start = copy.pos();
  drag(&copy, QPoint(2, 2), QPoint(30, 40));
  EXPECT_EQ(copy.pos(), start + QPoint(30, 40));

  QWidget* button = copy.Control(ChatId::kTabFeatured);
  drag(button, QPoint(5, 5), QPoint(30, 40));
  // The same position as after the first drag, so dragging by the button moved nothing.
  EXPECT_EQ(copy.pos(), start + QPoint(30, 40));
}

// Gives the main window one of each thing a copy takes over, and only then opens the copy, so that
// what is found in it was handed over at the opening.
TEST_F(ChatDlgTest, CopyStartsWithTheMainWindowsStateAndPicturesSoFar) {
  // Stands still, so the countdown is exact. It is declared before the window that points to it
  // and is therefore destroyed after it.
  const ManualClock clock(1'700'000'000);
  CChatDlg w(settings_, nullptr, &clock);
  Configure(w, kAnchorId, 1, QStringLiteral("老师"));
  // 1026 is 1024 + 2, which sets one forbid box and one invisible box of different kinds; a mix-up
  // between the boxes would show in the copy.
  w.Session().ApplyRoomConfig(R"(<zt_chat_cfg>{"all":1026})");  // pictures forbidden, audio invisible
  const MsgItemPtr first = AddPicture(w, "a.png");
  w.AppendMessage(QStringLiteral("[老师]:上课"), kAnchorId, nullptr);
  w.ListAll()->SetSelectedRow(1);
  w.OnListCommand(ChatCommand::kFeatured);
  // The start lies 100 seconds after the clock's time, which gives the 00:01:40 expected below;
  // the end follows 3600 seconds later.
  w.SetSchedule(1'700'000'100, 1'700'003'700, 0, 0, 0, 0);
  w.Session().UpdateCountdown();
  w.InputBox()->SetText(QStringLiteral("草稿"));
  w.SetTab(2);

  w.ToggleFloat();
  CChatDlg& copy = *w.Other();
  EXPECT_EQ(Rows(copy.ListAll()), Rows(w.ListAll()));
  EXPECT_EQ(copy.ListAll()->RowItem(0), first);
  EXPECT_EQ(copy.ListFeatured()->RowItem(0), w.ListFeatured()->RowItem(0));
  EXPECT_TRUE(Checked(copy, ChatId::kForbidPicture));
  EXPECT_FALSE(Checked(copy, ChatId::kForbidAudio));
  EXPECT_TRUE(Checked(copy, ChatId::kInvisibleAudio));
  EXPECT_FALSE(Checked(copy, ChatId::kInvisiblePicture));
  EXPECT_EQ(copy.CountdownLabel(), QStringLiteral("00:01:40 后直播开始"));
  EXPECT_EQ(copy.InputBox()->Text(), QStringLiteral("草稿"));
  EXPECT_EQ(copy.Tab(), 2);
  EXPECT_TRUE(Shown(copy, ChatId::kListFeatured));
  EXPECT_FALSE(Shown(copy, ChatId::kListAll));
  EXPECT_EQ(copy.Session().UserId(), kAnchorId);
  EXPECT_EQ(copy.Session().Nickname(), QStringLiteral("老师"));
  EXPECT_EQ(copy.Session().LiveId(), srv::kDemoRoomId);
  EXPECT_EQ(copy.ListAll()->OwnId(), kAnchorId);
  EXPECT_EQ(copy.ListFeatured()->OwnId(), kAnchorId);
  // The user has the anchor's role, but the window was only configured, never connected, so the
  // copy must not offer these two yet.
  for (int id : {ChatId::kTabRollCall, ChatId::kQuestion}) {  // hidden until the connection starts
    EXPECT_FALSE(Shown(copy, id));
    EXPECT_FALSE(Enabled(copy, id));
  }
  // The navigation list is taken over as it is at the opening; the picture added next shows that
  // it does not grow afterwards.
  EXPECT_EQ(copy.PictureItems(), std::vector<MsgItemPtr>{first});

  // A later picture reaches both lists but only the main window's navigation list.
  const MsgItemPtr second = AddPicture(w, "b.png");
  EXPECT_EQ(copy.ListAll()->RowItem(copy.ListAll()->Count() - 1), second);
  EXPECT_EQ(w.PictureItems(), (std::vector<MsgItemPtr>{first, second}));
  EXPECT_EQ(copy.PictureItems(), std::vector<MsgItemPtr>{first});
}

TEST_F(OfflineChatDlgTest, ClickOnAPictureRowOpensTheViewerOfTheWindowUsed) {
  struct Opened {
    CChatDlg* window;
    MsgItemPtr item;
    size_t pictures;
  };
  std::vector<Opened> opened;
  auto w = Window();
  // Takes the place of the real viewer and records which window asked, for which record, and how
  // many pictures it could step through.
  w->SetPictureViewer([&](CChatDlg& window, const MsgItemPtr& item, const std::vector<MsgItemPtr>& pictures) {
    opened.push_back({&window, item, pictures.size()});
  });
  // Sized and shown first, so the lists are laid out and the row positions used for the clicks are
  // real.
  w->resize(440, 494);
  w->show();
  w->AppendMessage(QStringLiteral("[小明]:看图"), kViewerId, "小明");
  const MsgItemPtr picture = AddPicture(*w, "a.png");
  w->ToggleFloat();
  CChatDlg& copy = *w->Other();
  AddPicture(*w, "b.png");  // after the opening: not in the copy's navigation list

  Click(w->ListAll()->viewport(), RowCentre(*w->ListAll(), 0));  // a text row
  EXPECT_TRUE(opened.empty());
  Click(w->ListAll()->viewport(), RowCentre(*w->ListAll(), 1));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].window, w.get());
  EXPECT_EQ(opened[0].item, picture);
  // The main window steps through both pictures. The copy, opened between them, passes only one
  // for the same record.
  EXPECT_EQ(opened[0].pictures, 2u);

  Click(copy.ListAll()->viewport(), RowCentre(*copy.ListAll(), 1));
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1].window, &copy);
  EXPECT_EQ(opened[1].item, picture);
  EXPECT_EQ(opened[1].pictures, 1u);

  // The featured list's picture rows open it too.
  w->ListAll()->SetSelectedRow(1);
  w->OnListCommand(ChatCommand::kFeatured);
  // Brings the featured list to the front, so that it is laid out and can be clicked.
  w->SetTab(2);
  Click(w->ListFeatured()->viewport(), RowCentre(*w->ListFeatured(), 0));
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[2].item, picture);
}

TEST_F(OfflineChatDlgTest, EnterOutsideTheCopysInputBoxPressesItsSendButton) {
  auto w = Window();  // no user yet: a sent text comes back as a notice row
  w->ToggleFloat();
  CChatDlg& copy = *w->Other();
  // The id is part of the text, so each pass has a row of its own and a count of 1 shows that
  // Enter sent it once. The two controls are a check box and a list, neither of them a push
  // button.
  for (int id : {ChatId::kMuteAll, ChatId::kListAll}) {
    const QString text = QStringLiteral("浮窗%1").arg(id);
    copy.InputBox()->SetText(text);
    QTest::keyClick(copy.Control(id), Qt::Key_Return);
    EXPECT_TRUE(copy.InputBox()->Text().isEmpty()) << id;
    EXPECT_EQ(Rows(w->ListAll()).count(text), 1) << id;
    EXPECT_EQ(Rows(copy.ListAll()).count(text), 1) << id;
  }
  // On a push button Enter presses that button instead.
  copy.InputBox()->SetText(QStringLiteral("草稿"));
  copy.show();
  copy.Control(ChatId::kTabFeatured)->setFocus();
  QTest::keyClick(copy.Control(ChatId::kTabFeatured), Qt::Key_Return);
  // The copy's button changed the tab of the main window too, while the draft stays in the box
  // because Send was not pressed.
  EXPECT_EQ(w->Tab(), 2);
  EXPECT_EQ(copy.InputBox()->Text(), QStringLiteral("草稿"));
}

TEST_F(ChatDlgTest, TypingInTheCopySendsOnceThroughTheMainWindow) {
  auto anchor = Window();
  auto viewer = Window();
  Join(*anchor, kAnchorId, 1, QStringLiteral("老师"));
  Join(*viewer, kViewerId, 0, QStringLiteral("小明"));
  anchor->ToggleFloat();
  CChatDlg& copy = *anchor->Other();

  Type(copy.InputBox(), QStringLiteral("请看黑板"));
  QTest::keyClick(copy.InputBox(), Qt::Key_Return);
  EXPECT_TRUE(copy.InputBox()->Text().isEmpty());
  const QString row = QStringLiteral("[老师]:请看黑板");
  // Counted before draining: the text appears at once in both windows, and once in each although
  // both lists are filled by a single send.
  EXPECT_EQ(Rows(anchor->ListAll()).count(row), 1);
  EXPECT_EQ(Rows(copy.ListAll()).count(row), 1);
  EXPECT_EQ(anchor->ListAll()->RowItem(FindRow(anchor->ListAll(), row))->sender_id, kAnchorId);
  ASSERT_TRUE(DrainUntil({anchor.get(), viewer.get()}, [&] { return FindRow(viewer->ListAll(), row) >= 0; }));
  // A second send by the copy itself would show up here as a second row.
  EXPECT_EQ(Rows(viewer->ListAll()).count(row), 1);

  // Pasting 250 characters keeps 200 and says why, over the window that was used.
  QGuiApplication::clipboard()->setText(QString(250, u'字'));
  // Pasting goes through the box's own length check: of 250 characters the last 50 are dropped,
  // and one warning is raised.
  copy.InputBox()->paste();
  EXPECT_EQ(copy.InputBox()->Text(), QString(200, u'字'));
  ASSERT_EQ(prompt_.shown.size(), 1u);
  EXPECT_EQ(prompt_.shown[0].text, QStringLiteral("发送消息不能超过200个字！"));
  EXPECT_EQ(prompt_.shown[0].caption, QStringLiteral("提示"));
  EXPECT_EQ(prompt_.shown[0].kind, RecordingPrompt::kWarning);
  EXPECT_EQ(prompt_.shown[0].owner, &copy);
}

}  // namespace
