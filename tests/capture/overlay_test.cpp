// The selection stage: which top-level windows become candidates, which one
// the pointer hovers, and the click, drag, Esc and right button of the overlay.
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "CopyFromScreen.h"
#include "CopyFromScreenEx.h"
#include "DrawerPanel.h"
#include "DrawerTool.h"
#include "ToolTestSupport.h"
#include "WindowList.h"

using namespace dodori;

namespace {

// Builds a window that passes every filter; tests then spoil one field at a time.
TopLevelWindow Window(uint32_t id, Edges rect) {
  TopLevelWindow w;
  w.id = id;
  w.pid = 1234;
  w.title = QStringLiteral("课堂");
  w.className = QStringLiteral("Dodori");
  w.visible = true;
  w.rect = rect;
  return w;
}

// Passed in explicitly, so these tests do not depend on the screen they run on.
const QSize kScreen(1280, 1024);

TEST(CandidateWindows, EachFilterDropsItsWindowAndTheRestKeepZOrder) {
  std::vector<TopLevelWindow> windows;
  windows.push_back(Window(1, {10, 10, 110, 110}));  // topmost, kept
  windows.push_back(Window(2, {0, 0, 50, 50}));      // the overlay itself
  auto noPid = Window(3, {0, 0, 50, 50});
  noPid.pid = 0;
  auto noTitle = Window(4, {0, 0, 50, 50});
  noTitle.title.clear();
  auto noClass = Window(5, {0, 0, 50, 50});
  noClass.className.clear();
  auto hashClass = Window(6, {0, 0, 50, 50});
  hashClass.className = QStringLiteral("#32770");
  auto hidden = Window(7, {0, 0, 50, 50});
  hidden.visible = false;
  auto unreadable = Window(8, {0, 0, 50, 50});
  unreadable.rect.reset();
  // Each of these differs from a passing window in a single field, so a filter that stopped
  // working would show up as an extra {0, 0, 50, 50}.
  for (auto* w : {&noPid, &noTitle, &noClass, &hashClass, &hidden, &unreadable}) windows.push_back(*w);
  windows.push_back(Window(9, {-20, -30, 1300, 2000}));  // kept, clamped to the screen

  // The {2} lists the tool's own windows by id; window 2 would pass otherwise. Window 9 is cut at
  // all four edges, from {-20, -30, 1300, 2000} to {0, 0, 1280, 1024}.
  const std::vector<Edges> candidates = CandidateRectangles(windows, {2}, kScreen, std::nullopt);
  EXPECT_EQ(candidates, (std::vector<Edges>{{10, 10, 110, 110}, {0, 0, 1280, 1024}}));
}

TEST(CandidateWindows, AGivenRectangleStandsInForEveryWindowThatPasses) {
  std::vector<TopLevelWindow> windows{Window(1, {0, 0, 10, 10}), Window(2, {0, 0, 20, 20})};
  windows[1].visible = false;
  windows.push_back(Window(3, {5, 5, 30, 30}));
  const Edges given{100, 100, 400, 300};
  // Two of the three windows are visible, so the given rectangle appears twice. With no windows it
  // does not appear at all, and a tool started with a rectangle then has nothing to select.
  EXPECT_EQ(CandidateRectangles(windows, {}, kScreen, given), (std::vector<Edges>{given, given}));
  EXPECT_TRUE(CandidateRectangles({}, {}, kScreen, given).empty());
}

TEST(CandidateWindows, TheTopmostWindowUnderThePointerIsHovered) {
  const std::vector<Edges> candidates{{100, 100, 200, 200}, {0, 0, 1280, 1024}, {150, 150, 300, 300}};
  EXPECT_EQ(CandidateAt(candidates, {150, 150}), 0u);
  EXPECT_EQ(CandidateAt(candidates, {199, 199}), 0u);
  EXPECT_EQ(CandidateAt(candidates, {200, 200}), 1u);  // right and bottom edges lie outside
  // The window at index 2 also contains this point, but the search stops at the first match from
  // the top.
  EXPECT_EQ(CandidateAt(candidates, {250, 250}), 1u);
  // The screen's columns run from 0 to 1279, so x = 1280 is under no window, not even the
  // full-screen one.
  EXPECT_EQ(CandidateAt(candidates, {1280, 10}), std::nullopt);
  EXPECT_EQ(CandidateAt({}, {10, 10}), std::nullopt);
}

// The drag's frame on a black picture: which pixels are green.
TEST(SelectionFrame, TheOutlineRunsThroughTheLastColumnAndRowOfTheDragNotBeyond) {
  QImage image(100, 80, QImage::Format_RGB32);
  image.fill(Qt::black);
  {
    // The inner block ends the painter before the image is read.
    QPainter painter(&image);
    DrawSelectionFrame(painter, {10, 10}, {60, 40});  // the pixels [10, 60) x [10, 40)
  }
  const auto green = [&](int x, int y) { return image.pixelColor(x, y) == QColor(0, 255, 0); };
  EXPECT_TRUE(green(10, 25));
  EXPECT_TRUE(green(59, 25));
  EXPECT_FALSE(green(60, 25));
  EXPECT_TRUE(green(35, 10));
  // The end point (60, 40) is exclusive: the last column is 59 and the last row 39.
  EXPECT_TRUE(green(35, 39));
  EXPECT_FALSE(green(35, 40));
  EXPECT_FALSE(green(35, 25));  // hollow
  // The corner squares: [10, 20) and [50, 60) across, [10, 20) and [30, 40) down.
  EXPECT_TRUE(green(19, 19));
  EXPECT_FALSE(green(20, 20));
  EXPECT_TRUE(green(50, 30));
  // One pixel up and left of the bottom-right corner square, which starts at (50, 30).
  EXPECT_FALSE(green(49, 29));
  EXPECT_FALSE(green(60, 40));
}

TEST(Overlay, ARectangleWhollyOffTheScreenOpensNothing) {
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  CCopyFromScreen tool;
  // The left edge equals the screen's width, the first column outside it. Refusing means returning
  // false and creating no window.
  EXPECT_FALSE(tool.Start(screen.width(), 0, screen.width() + 300, 200));
  EXPECT_EQ(tool.Window(), nullptr);
}

// On the offscreen platform there is no window list: only a drag selects.
class OverlayTest : public ::testing::Test {
protected:
  // With four zeros there is no rectangle to take, so the tool opens and waits for the pointer.
  void SetUp() override { ASSERT_TRUE(tool.Start(0, 0, 0, 0)); }
  CCopyFromScreen tool;
};

TEST_F(OverlayTest, CoversThePrimaryScreenWithTheHintFollowingThePointer) {
  ASSERT_NE(tool.Window(), nullptr);
  EXPECT_EQ(tool.WindowRect(), QRect(QPoint(0, 0), QGuiApplication::primaryScreen()->geometry().size()));
  ASSERT_NE(tool.Hint(), nullptr);
  EXPECT_EQ(tool.Hint()->Text(), QStringLiteral("按住鼠标左键选择截图区域\n鼠标右键或ESC键退出截屏"));
  EXPECT_EQ(tool.Hint()->FontHeight(), 14);
}

TEST_F(OverlayTest, ADragOfElevenPixelsSelectsTheOrderedRectangleAndShowsTheSignedSize) {
  tool.OnLeftDown({300, 200});
  // The distance has to exceed 10 px in some direction; until then releasing the button counts as
  // a click.
  tool.OnPointerMove({290, 200}, true);  // exactly 10 px: still a click
  EXPECT_FALSE(tool.Dragging());
  tool.OnPointerMove({240, 400}, true);
  ASSERT_TRUE(tool.Dragging());
  // The readout keeps the direction of the drag, 240 - 300 = -60, while the selection below is put
  // in order: x from 240 to 300, y from 200 to 400.
  EXPECT_EQ(tool.Hint()->Text(), QStringLiteral("当前区域:( -60,  200)"));
  tool.OnLeftUp();
  ASSERT_NE(tool.Editor(), nullptr);
  EXPECT_EQ(tool.Hint(), nullptr);
  ASSERT_NE(tool.Editor()->Panel(), nullptr);
  EXPECT_EQ(tool.Editor()->Panel()->WindowRect(), QRect(240, 200, 60, 200));
  EXPECT_EQ(tool.Editor()->Window(), tool.Editor()->Panel()->Window()->parentWidget());
  // The window is handed over, not closed and reopened: it is now the editor's and the parent of
  // the panel.
  EXPECT_EQ(tool.Window(), nullptr);  // the editor has the window now
}

TEST_F(OverlayTest, AClickWhereNoWindowLiesDoesNothing) {
  tool.OnPointerMove({300, 200}, false);
  tool.OnLeftDown({300, 200});
  // Five pixels is still a click, and a click needs a hovered window. There is none, so the tool
  // stays in the selection stage.
  tool.OnPointerMove({305, 205}, true);
  tool.OnLeftUp();
  EXPECT_EQ(tool.Editor(), nullptr);
  EXPECT_NE(tool.Window(), nullptr);
}

TEST_F(OverlayTest, EscDuringADragEndsTheDragAndASecondEscCloses) {
  tool.OnLeftDown({100, 100});
  tool.OnPointerMove({300, 300}, true);
  ASSERT_TRUE(tool.Dragging());
  QTest::keyClick(tool.Window(), Qt::Key_Escape);
  EXPECT_FALSE(tool.Dragging());
  ASSERT_NE(tool.Window(), nullptr);
  EXPECT_EQ(tool.Hint()->Text(), QStringLiteral("当前区域:( 200,  200)"));  // the last readout stays
  // Released after the drag ended: no selection.
  tool.OnLeftUp();
  EXPECT_EQ(tool.Editor(), nullptr);
  QTest::keyClick(tool.Window(), Qt::Key_Escape);
  EXPECT_EQ(tool.Window(), nullptr);
}

TEST_F(OverlayTest, TheRightButtonEndsADragOrCloses) {
  tool.OnLeftDown({100, 100});
  tool.OnPointerMove({300, 300}, true);
  // The same two steps as with Esc: a first click gives up the drag, and a second one, with no
  // drag running, closes the tool.
  QTest::mouseClick(tool.Window(), Qt::RightButton, Qt::NoModifier, QPoint(300, 300));
  EXPECT_FALSE(tool.Dragging());
  ASSERT_NE(tool.Window(), nullptr);
  QTest::mouseClick(tool.Window(), Qt::RightButton, Qt::NoModifier, QPoint(300, 300));
  EXPECT_EQ(tool.Window(), nullptr);
}

TEST(Overlay, StartedWithARectangleButNoWindowToStandInForItWaits) {
  CCopyFromScreen tool;
  ASSERT_TRUE(tool.Start(100, 100, 400, 300));
  EXPECT_TRUE(tool.WindowRectangles().empty());
  // A given rectangle is selected through a candidate window that it replaces. With an empty list
  // there is none, so no editor opens.
  EXPECT_EQ(tool.Editor(), nullptr);
  EXPECT_NE(tool.Window(), nullptr);
}

// QPointers watch the windows from outside the tool's scope, since the tool cannot be asked once
// it is destroyed.
TEST(Overlay, DeletedWhileTheEditorIsOpenItsWindowsGoFirst) {
  QPointer<QWidget> overlay;
  QPointer<QWidget> panel;
  {
    CCopyFromScreen tool;
    ASSERT_TRUE(tool.Start(0, 0, 0, 0));
    tool.OnLeftDown({100, 100});
    tool.OnPointerMove({300, 300}, true);
    tool.OnLeftUp();
    ASSERT_NE(tool.Editor(), nullptr);
    overlay = tool.Editor()->Window();
    panel = tool.Editor()->Panel()->Window();
  }
  // A window may be deleted at once or hidden and deleted later; either way the user must not see
  // it any longer.
  ASSERT_TRUE(overlay.isNull() || !overlay->isVisible());
  // Deferred deletions are sent explicitly, because no event loop runs here that would carry them
  // out.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(overlay.isNull());
  EXPECT_TRUE(panel.isNull());
}

// A drag along a straight line selects nothing to capture: save and done are
// refused and the tool stays open, until the frame is pulled to a height.
TEST(Overlay, AFlatSelectionIsNotSavedOrDoneUntilTheFrameIsResized) {
  struct Host : CaptureSaveHost {
    std::optional<QString> AskFileName(QWidget*, const QString&) override {
      ++asked;
      // Gives a usable name, so that a save which wrongly went ahead would leave a file for the
      // test to find.
      return dir.filePath(QStringLiteral("flat.jpg"));
    }
    void ShowWriteFailure(QWidget*, const QString&) override {}
    void PutFileOnClipboard(const QString& path) override { clipboard.push_back(path); }
    QTemporaryDir dir;
    int asked = 0;
    std::vector<QString> clipboard;
  };
  // Shared with the tool, so the counters can be read whatever the tool does with its own hold on
  // the host.
  auto host = std::make_shared<Host>();
  std::vector<QSize> done;
  CCopyFromScreen tool;
  tool.SetSaveHost(host);
  tool.SetDoneHandler([&](const QImage& picture) { done.push_back(picture.size()); });
  ASSERT_TRUE(tool.Start(0, 0, 0, 0));
  tool.OnLeftDown({100, 200});
  tool.OnPointerMove({400, 200}, true);
  tool.OnLeftUp();
  CCopyFromScreenEx* editor = tool.Editor();
  ASSERT_NE(editor, nullptr);
  ASSERT_NE(editor->Panel(), nullptr);
  DeliverPosted();
  // The height is 400 x 0 in no sense rounded up: start and end row are both 200, and the region
  // reports 0.
  EXPECT_EQ(editor->Panel()->Region(), QRect(100, 200, 300, 0));
  EXPECT_EQ(editor->Readout()->Text(), QStringLiteral("当前区域:( 300,    0)\n双击可以快速完成截图"));

  editor->RunCommand(kCmdSave);
  editor->RunCommand(kCmdDone);
  // Finishing takes its picture after a delay, so the test waits it out with 200 ms to spare
  // before concluding that nothing happened.
  QTest::qWait(CCopyFromScreenEx::kRecaptureDelayMs + 200);
  EXPECT_EQ(host->asked, 0);
  EXPECT_TRUE(host->clipboard.empty());
  EXPECT_FALSE(QFile::exists(host->dir.filePath(QStringLiteral("flat.jpg"))));
  EXPECT_TRUE(done.empty());
  EXPECT_FALSE(editor->Finishing());
  ASSERT_NE(editor->Window(), nullptr);

  // Pulling its top edge (all of a 1 px frame is edge) up by 50 px gives it a height.
  QWidget* panel = editor->Panel()->Window();
  Press(panel, {150, 0});
  Drag(panel, {150, -50});
  Release(panel, {150, -50});
  DeliverPosted();
  // The window of a flat selection is still one row high, with its bottom edge at 201. Pulling the
  // top from 200 to 150 leaves 201 - 150 = 51 rows.
  EXPECT_EQ(editor->Panel()->Region(), QRect(100, 150, 300, 51));
  EXPECT_EQ(editor->Readout()->Text(), QStringLiteral("当前区域:( 300,   51)\n双击可以快速完成截图"));
  editor->RunCommand(kCmdDone);
  QTest::qWait(CCopyFromScreenEx::kRecaptureDelayMs + 200);
  // The refused attempts left nothing behind: done runs once, with the resized region.
  EXPECT_EQ(done, std::vector<QSize>{QSize(300, 51)});
}

// "发送" finishes as done does, handing the region to the send handler alone.
TEST(Overlay, SendHandsTheRegionToTheSendHandlerInsteadOfDone) {
  std::vector<QSize> done, sent;
  CCopyFromScreen tool;
  tool.SetDoneHandler([&](const QImage& picture) { done.push_back(picture.size()); });
  tool.SetSendHandler([&](const QImage& picture) { sent.push_back(picture.size()); });
  ASSERT_TRUE(tool.Start(0, 0, 0, 0));
  tool.OnLeftDown({100, 200});
  tool.OnPointerMove({400, 300}, true);
  tool.OnLeftUp();
  CCopyFromScreenEx* editor = tool.Editor();
  ASSERT_NE(editor, nullptr);
  // No call here offers the button by name; setting a send handler is what puts it on the bar.
  ASSERT_NE(editor->Tool()->MainBar()->FindButton(kCmdSend), nullptr);
  DeliverPosted();
  editor->RunCommand(kCmdSend);
  QTest::qWait(CCopyFromScreenEx::kRecaptureDelayMs + 200);
  EXPECT_EQ(sent, std::vector<QSize>{QSize(300, 100)});
  // Send and done share the same finish, so this makes sure the picture is not handed out twice.
  EXPECT_TRUE(done.empty());
}

// The editing stage on a selection dragged from (300, 200) to (700, 500).
class EditorTest : public ::testing::Test {
protected:
  struct Host : CaptureSaveHost {
    std::optional<QString> AskFileName(QWidget*, const QString& suggested) override {
      asked.push_back(suggested);
      return std::nullopt;  // cancelled
    }
    void ShowWriteFailure(QWidget*, const QString&) override {}
    void PutFileOnClipboard(const QString&) override {}
    std::vector<QString> asked;
  };

  // Runs before each test, and EscOrTheRightButtonOnTheSurfaceCloses calls it again to start a new
  // selection.
  void SetUp() override {
    tool.SetSaveHost(host);
    ASSERT_TRUE(tool.Start(0, 0, 0, 0));
    tool.OnLeftDown({300, 200});
    tool.OnPointerMove({700, 500}, true);
    tool.OnLeftUp();
    editor = tool.Editor();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->Window(), nullptr);
    DeliverPosted();
  }
  void Command(int id) {
    // Goes through the main bar as a clicked button does, so the tool acts before the editor hears
    // of it. RunCommand would reach the editor alone.
    editor->Tool()->MainBar()->OnCommand(id);
    DeliverPosted();
  }

  std::shared_ptr<Host> host = std::make_shared<Host>();
  CCopyFromScreen tool;
  CCopyFromScreenEx* editor = nullptr;
};

TEST_F(EditorTest, TheReadoutShowsTheSizeAboveAndTheToolBarSitsBelowRightAligned) {
  ASSERT_NE(editor->Readout(), nullptr);
  EXPECT_EQ(editor->Readout()->Text(), QStringLiteral("当前区域:( 400,  300)\n双击可以快速完成截图"));
  EXPECT_EQ(editor->Readout()->FontHeight(), 14);
  const QRect readout = editor->Readout()->WindowRect();
  EXPECT_TRUE(editor->Readout()->Window()->isVisible());
  // Five pixels in from the left edge at 300, with its bottom edge five above the top at 200.
  EXPECT_EQ(readout.topLeft(), QPoint(305, 200 - readout.height() - 5));
  const QRect bar = editor->Tool()->WindowRect();
  EXPECT_EQ(bar.size(), QSize(262, 26));
  // The right edge stops five short of 700, so x = 433, and the top lies five below the
  // selection's bottom at 500.
  EXPECT_EQ(bar.topLeft(), QPoint(700 - 262 - 5, 505));
}

TEST_F(EditorTest, ChoosingAToolLocksTheSurfaceAndChoosingItAgainUnlocksIt) {
  EXPECT_FALSE(editor->Panel()->IsLocked());
  Command(kCmdEllipse);
  EXPECT_TRUE(editor->Panel()->IsLocked());
  EXPECT_EQ(editor->Panel()->CurrentTool(), kCmdEllipse);
  // The option bar opened under the main bar: the tool window grew and was placed again.
  EXPECT_EQ(editor->Tool()->WindowRect(), QRect(700 - 262 - 5, 505, 262, 52));
  Command(kCmdArrow);
  EXPECT_EQ(editor->Panel()->CurrentTool(), kCmdArrow);
  Command(kCmdArrow);
  EXPECT_FALSE(editor->Panel()->IsLocked());
  EXPECT_EQ(editor->Panel()->CurrentTool(), -1);
}

TEST_F(EditorTest, AShapeKeepsTheSurfaceLockedOnceTheToolIsUnchosenAndUndoFreesIt) {
  Command(kCmdRectangle);
  QWidget* panel = editor->Panel()->Window();
  Press(panel, {20, 20});
  Drag(panel, {120, 90});
  Release(panel, {120, 90});
  ASSERT_EQ(editor->Panel()->Editor().Committed().size(), 1u);
  // The second command unchooses the rectangle tool. The drawn shape still locks the surface,
  // since moving the frame would carry it away from what it marks.
  Command(kCmdRectangle);
  EXPECT_TRUE(editor->Panel()->IsLocked());
  Command(kCmdUndo);
  EXPECT_TRUE(editor->Panel()->Editor().Committed().empty());
  EXPECT_FALSE(editor->Panel()->IsLocked());
}

TEST_F(EditorTest, ACancelledSaveLeavesTheToolOpen) {
  Command(kCmdSave);
  ASSERT_EQ(host->asked.size(), 1u);
  EXPECT_TRUE(host->asked[0].endsWith(QStringLiteral(".jpg")));
  EXPECT_NE(editor->Window(), nullptr);
  // A cancelled name ends the command without starting to finish, so the user can go on editing.
  EXPECT_FALSE(editor->Finishing());
}

TEST_F(EditorTest, ExitClosesThroughTheWindowsOwnQueue) {
  QPointer<QWidget> window = editor->Window();
  editor->Tool()->MainBar()->OnCommand(kCmdExit);
  // Closing at once would destroy the bar while its own OnCommand is still running, so the window
  // goes when the posted events run.
  EXPECT_NE(editor->Window(), nullptr);  // not while the bar handles its button
  DeliverPosted();
  EXPECT_EQ(editor->Window(), nullptr);
  EXPECT_TRUE(window.isNull());
}

TEST_F(EditorTest, EscOrTheRightButtonOnTheSurfaceCloses) {
  for (const bool esc : {true, false}) {
    SCOPED_TRACE(esc ? "Esc" : "right button");
    // Each pass ends with the tool closed, so the next needs a new selection. In the first pass an
    // editor is already open from the fixture, and Start has to cope with that too.
    SetUp();
    QWidget* panel = editor->Panel()->Window();
    if (esc) QTest::keyClick(panel, Qt::Key_Escape);
    else SendMouse(panel, QEvent::MouseButtonPress, {50, 50}, Qt::RightButton, Qt::RightButton);
    DeliverPosted();
    EXPECT_EQ(editor->Window(), nullptr);
  }
}

TEST_F(EditorTest, ADoubleClickIsDoneAndEndsTheTool) {
  SendMouse(editor->Panel()->Window(), QEvent::MouseButtonDblClick, {50, 50}, Qt::LeftButton, Qt::LeftButton);
  DeliverPosted();
  EXPECT_TRUE(editor->Finishing());
  // Checked without waiting for the recapture delay: the window is already gone while the tool
  // still counts as finishing.
  EXPECT_EQ(editor->Window(), nullptr);
}

}  // namespace
