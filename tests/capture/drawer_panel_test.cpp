/*
 * Synthetic Qt mouse and key events drive a CDrawerPanel, and the tests check the frame it moves,
 * the shapes its editor keeps and the pixels its owner shows. The fixture lays a 200 x 150 panel
 * at (50, 40) in a 400 x 300 owner over a one-colour picture, so panel point p is owner point p +
 * (50, 40). Settings come from a CDrawerTool that has no window of its own and is told the panel's
 * window as its drawing surface. Events are delivered to the panel at once, while what reaches the
 * owner, or the panel from a changed setting, is checked after the event queue has run.
 */
#include "DrawerPanel.h"
#include "DrawerTool.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTest>

using namespace dodori;

namespace {

// The channels stay whole when dimmed to 0.4: 200, 100 and 50 become 80, 40 and 20.
const QColor kScreenColour(200, 100, 50);
const QColor kGreen(0, 255, 0);

// The full-screen window of the editing stage: records what the panel sends it.
class RecordingOwner : public QWidget {
public:
  int relayouts = 0;
  std::vector<int> keys;
  std::vector<std::pair<QEvent::Type, QPoint>> mice;

protected:
  // Notes the event first and then hands it to QWidget::event, so recording does not change how
  // the owner reacts. Moves and releases are not noted.
  bool event(QEvent* e) override {
    if (e->type() == TWM_RELAYOUT) ++relayouts;
    if (e->type() == QEvent::KeyPress) keys.push_back(static_cast<QKeyEvent*>(e)->key());
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)
      mice.emplace_back(e->type(), static_cast<QMouseEvent*>(e)->position().toPoint());
    return QWidget::event(e);
  }
};

// Records the rectangles the owner is asked to paint (installed after the
// panel's own filter, so it sees each paint first).
class PaintRecorder : public QObject {
public:
  std::vector<QRect> rects;
  // Returning false lets the paint go on to the panel's own filter and to the owner; true would
  // swallow it.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) rects.push_back(static_cast<QPaintEvent*>(e)->rect());
    return false;
  }
};

// Compares channel by channel, leaving room for rounding when colours are blended: (82, 39, 20) is
// near (80, 40, 20), (83, 40, 20) is not.
bool Near(QColor a, QColor b, int tolerance = 2) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

class DrawerPanelTest : public ::testing::Test {
protected:
  void SetUp() override {
    owner.setGeometry(0, 0, 400, 300);
    owner.show();
    QImage frozen(400, 300, QImage::Format_RGB32);
    frozen.fill(kScreenColour);
    screen.Attach(frozen);
    // Create takes the frame in screen coordinates, hence mapToGlobal; the window's geometry then
    // reads (50, 40, 200, 150) within the owner.
    ASSERT_TRUE(panel.Create(QRect(owner.mapToGlobal(QPoint(50, 40)), QSize(200, 150)), &owner, &screen));
    panel.SetTool(&tool);
    // Lets a stored setting reach the panel as a style change; the tests that restyle a shape in
    // progress depend on it.
    tool.SetDrawingSurface(panel.Window());
    QApplication::processEvents();
  }

  QWidget* Window() { return panel.Window(); }

  // Without `global` the screen position follows from the panel point. DragFrame passes its own,
  // because there the two have to part.
  void Mouse(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons,
             std::optional<QPoint> global = std::nullopt) {
    QMouseEvent e(type, QPointF(p), QPointF(global.value_or(Window()->mapToGlobal(p))), button, buttons,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(Window(), &e);
  }
  // Press at `from`, move half way and on to `to`, release there (panel coordinates).
  void Drag(QPoint from, QPoint to) {
    Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // As in Qt's own move events, no button caused the move; the held one appears in the button
    // set alone.
    Mouse(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  }
  void Click(QPoint p) {
    Mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
  }
  // Drags the unlocked frame: the pointer's screen position moves by `delta`.
  void DragFrame(QPoint grab, QPoint delta) {
    // Read before the press, because the panel moves during the drag and mapToGlobal would then
    // give a shifted start.
    const QPoint start = Window()->mapToGlobal(grab);
    Mouse(QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton, start);
    // The panel point stays at `grab` throughout, as it does when a frame follows the pointer. A
    // panel that measured the drag by local positions would see no movement here.
    Mouse(QEvent::MouseMove, grab, Qt::NoButton, Qt::LeftButton, start + delta / 2);
    Mouse(QEvent::MouseMove, grab, Qt::NoButton, Qt::LeftButton, start + delta);
    Mouse(QEvent::MouseButtonRelease, grab, Qt::LeftButton, Qt::NoButton, start + delta);
  }
  void Key(int key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(Window(), &e);
  }
  void OpenTextBox(QPoint at) {
    // As the text tool's option bar does when it opens.
    if (!tool.FontSizeText(kCmdText)) tool.StoreSetting(kCmdText, CDrawerTool::kKindSize, "14");
    panel.SelectTool(kCmdText);
    Click(at);
    // A failed ASSERT returns from this helper alone; the calling test carries on.
    ASSERT_TRUE(panel.Editor().HasOpenTextBox());
  }
  // Renders the owner afresh on each call, so the colour is that of the present state and not of
  // the last paint on screen.
  QColor OwnerPixel(QPoint p) { return QColor(owner.grab().toImage().pixel(p)); }

  // Members are destroyed in reverse order: the panel goes first, while the tool, the surface and
  // the owner it was given pointers to still exist.
  RecordingOwner owner;
  BitmapSurface screen;
  CDrawerTool tool;  // settings only: no window
  CDrawerPanel panel;
};

struct FrameCase {
  const char* what;
  QPoint grab;  // in the panel
  QPoint delta;
  QRect frame;  // in the owner
};

// Sideways, a band resizes and the inside moves. Right band: the width grows by 40 to 240 and the
// left edge stays. Top-left corner: left and top shift by (-20, -10) while the opposite corner
// stays, giving 220 x 160 at (30, 30). A move of 500 to the right stops at x = 400 - 200 = 200,
// with the size kept.
TEST_F(DrawerPanelTest, AnUnlockedFrameMovesAndResizesWithinItsOwner) {
  // The last two cases in numbers: 40 + 150 + 130 = 320 is 20 past the owner's 300, so the top
  // goes from 40 to 20 and the height stays 280. With 500 the bottom is 390 too low; the top can
  // rise no further than 0, and the height is cut to 300.
  const FrameCase cases[] = {
      {"inside moves", {100, 75}, {30, 20}, {80, 60, 200, 150}},
      {"right band resizes", {195, 75}, {40, 0}, {50, 40, 240, 150}},
      {"top-left corner resizes", {2, 2}, {-20, -10}, {30, 30, 220, 160}},
      {"bottom band resizes", {100, 145}, {0, 30}, {50, 40, 200, 180}},
      {"moved past the right edge stops at it", {100, 75}, {500, 0}, {200, 40, 200, 150}},
      {"moved above the top stops at it", {100, 75}, {0, -100}, {50, 0, 200, 150}},
      // A frame too tall is pushed up by its excess before it is cut, resized or not.
      {"resized past the bottom is pushed up and cut", {100, 145}, {0, 500}, {50, 0, 200, 300}},
      {"resized a little past the bottom is pushed up", {100, 145}, {0, 130}, {50, 20, 200, 280}},
  };
  for (const FrameCase& c : cases) {
    Window()->setGeometry(50, 40, 200, 150);
    // Counted afresh for each case; otherwise a relayout from an earlier one would satisfy the
    // check below.
    owner.relayouts = 0;
    DragFrame(c.grab, c.delta);
    // The frame is already in place when the events return; the relayout is looked for once the
    // queue has run.
    EXPECT_EQ(Window()->geometry(), c.frame) << c.what;
    QApplication::processEvents();
    EXPECT_GT(owner.relayouts, 0) << c.what;
  }
}

TEST_F(DrawerPanelTest, ALockedPanelDrawsInsteadOfMoving) {
  panel.SelectTool(kCmdRectangle);
  EXPECT_TRUE(panel.IsLocked());
  Drag({20, 20}, {120, 100});
  EXPECT_EQ(Window()->geometry(), QRect(50, 40, 200, 150));
  ASSERT_EQ(panel.Editor().Committed().size(), 1u);
  const Shape& rect = *panel.Editor().Committed().front();
  EXPECT_EQ(rect.kind, kShapeRectangle);
  // The points are the press and the release. The move through (70, 60) shifted the second point
  // and did not add a third.
  EXPECT_EQ(rect.points, (std::vector<QPoint>{{20, 20}, {120, 100}}));
}

TEST_F(DrawerPanelTest, TheOwnerShowsTheDimmedScreenThePanelUndimmedWithShapesAndFrame) {
  panel.SelectTool(kCmdRectangle);
  Drag({20, 20}, {120, 100});
  const QColor pen = QColor::fromRgb(kToolPalette[0]);
  // The committed rectangle is in the cache, in panel coordinates.
  EXPECT_EQ(QColor(panel.Cache().Image().pixel(20, 60)), pen);
  // The middle of the rectangle is left unfilled, so the undimmed screen shows through.
  EXPECT_EQ(QColor(panel.Cache().Image().pixel(70, 60)), kScreenColour);

  EXPECT_TRUE(Near(OwnerPixel({10, 10}), QColor(80, 40, 20)));  // 0.4 of the screen
  EXPECT_TRUE(Near(OwnerPixel({50 + 70, 40 + 60}), kScreenColour));
  EXPECT_EQ(OwnerPixel({50 + 20, 40 + 60}), pen);
  EXPECT_EQ(OwnerPixel({50 + 3, 40 + 3}), kGreen);      // corner square
  // Row 149 is the last of the panel's 150 rows and column 100 is well away from the corner
  // squares. Row 148 below is screen again, which makes the outline one pixel thick.
  EXPECT_EQ(OwnerPixel({50 + 100, 40 + 149}), kGreen);  // outline
  EXPECT_TRUE(Near(OwnerPixel({50 + 100, 40 + 148}), kScreenColour));
}

TEST_F(DrawerPanelTest, ARepaintCoversTheOldAndNewRectanglesOnly) {
  PaintRecorder recorder;
  owner.installEventFilter(&recorder);
  owner.update();  // the first paint covers the whole owner
  QApplication::processEvents();
  ASSERT_FALSE(recorder.rects.empty());
  EXPECT_EQ(recorder.rects.back(), owner.rect());
  EXPECT_EQ(panel.LastPainted(), QRect(50, 40, 200, 150));

  recorder.rects.clear();
  DragFrame({100, 75}, {30, 20});
  QApplication::processEvents();
  ASSERT_FALSE(recorder.rects.empty());
  // The union of the old frame, which ends at (250, 190), and the new one, which ends at (280,
  // 210): 230 x 170 from (50, 40). The half-way frame at (65, 50) lies inside it and adds nothing.
  EXPECT_EQ(recorder.rects.back(), QRect(50, 40, 230, 170));
  EXPECT_EQ(panel.LastPainted(), QRect(80, 60, 200, 150));
  owner.removeEventFilter(&recorder);
}

TEST_F(DrawerPanelTest, NewShapesTakeTheirToolsColourAndWidth) {
  tool.StoreSetting(kCmdRectangle, CDrawerTool::kKindColour, "3");
  // For shapes the size is an index into the widths, so "2" gives 10 px; for text it is the font
  // size itself, so "20" stays 20.
  tool.StoreSetting(kCmdRectangle, CDrawerTool::kKindSize, "2");
  tool.StoreSetting(kCmdText, CDrawerTool::kKindSize, "20");
  QApplication::processEvents();
  panel.SelectTool(kCmdRectangle);
  Drag({20, 20}, {120, 100});
  panel.SelectTool(kCmdEllipse);
  Drag({30, 30}, {130, 110});
  panel.SelectTool(kCmdText);
  Drag({10, 10}, {150, 60});
  Key(Qt::Key_A, "a");
  // Releasing the mouse finishes a rectangle or an ellipse, but a dragged text box stays open for
  // typing and needs a commit.
  panel.Commit();

  const ShapeList& shapes = panel.Editor().Committed();
  ASSERT_EQ(shapes.size(), 3u);
  EXPECT_EQ(shapes[0]->colour, QColor::fromRgb(kToolPalette[3]));
  EXPECT_EQ(shapes[0]->width, 10);
  EXPECT_EQ(shapes[1]->colour, QColor::fromRgb(kToolPalette[0]));  // the ellipse's own settings
  EXPECT_EQ(shapes[1]->width, 2);
  EXPECT_EQ(shapes[2]->width, 20);  // the font size
}

TEST_F(DrawerPanelTest, AStyleChangeRestylesTheShapeInProgressOfTheCurrentTool) {
  panel.SelectTool(kCmdEllipse);
  Mouse(QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton, Qt::LeftButton);
  // No release follows, so the ellipse stays in progress while the settings change.
  Mouse(QEvent::MouseMove, {100, 90}, Qt::NoButton, Qt::LeftButton);
  tool.StoreSetting(kCmdRectangle, CDrawerTool::kKindColour, "4");  // another tool's setting
  QApplication::processEvents();
  EXPECT_EQ(panel.Editor().InProgress()->colour, QColor::fromRgb(kToolPalette[0]));
  tool.StoreSetting(kCmdEllipse, CDrawerTool::kKindColour, "2");
  // Index 1 is a width of 5, which differs from the 2 the ellipse began with.
  tool.StoreSetting(kCmdEllipse, CDrawerTool::kKindSize, "1");
  QApplication::processEvents();
  EXPECT_EQ(panel.Editor().InProgress()->colour, QColor::fromRgb(kToolPalette[2]));
  EXPECT_EQ(panel.Editor().InProgress()->width, 5);
}

TEST_F(DrawerPanelTest, TypingGoesIntoTheOpenTextBox) {
  OpenTextBox({30, 30});
  QTest::keyClicks(Window(), "ab");
  Key(Qt::Key_Return, "\r");
  QTest::keyClicks(Window(), "cx");
  Key(Qt::Key_Backspace, "\b");
  // Return's "\r" is stored as "\n", and Backspace has taken the "x" off again.
  EXPECT_EQ(panel.Editor().InProgress()->text, "ab\nc");
}

TEST_F(DrawerPanelTest, UndoWithAnOpenTextBoxRemovesOnlyTheTextBox) {
  panel.SelectTool(kCmdRectangle);
  Drag({20, 20}, {120, 100});
  OpenTextBox({30, 120});
  QTest::keyClicks(Window(), "hi");

  // One undo drops the open box with all its text, not its last letter; the next takes the newest
  // committed shape.
  panel.Undo();
  EXPECT_EQ(panel.Editor().InProgress(), nullptr);
  EXPECT_EQ(panel.Editor().Committed().size(), 1u);
  panel.Undo();
  EXPECT_TRUE(panel.Editor().Committed().empty());
  // The cache no longer shows the rectangle.
  EXPECT_EQ(QColor(panel.Cache().Image().pixel(20, 60)), kScreenColour);
  EXPECT_TRUE(panel.IsLocked());  // a tool is still chosen
}

TEST_F(DrawerPanelTest, ThePanelUnlocksWhenTheLastShapeGoesWithNoToolChosen) {
  panel.SelectTool(kCmdRectangle);
  Drag({20, 20}, {120, 100});
  // -1 stands for no tool. The panel is locked while a tool is chosen or a shape exists, so here
  // the rectangle alone still holds it.
  panel.SelectTool(-1);
  EXPECT_TRUE(panel.IsLocked());
  panel.Undo();
  EXPECT_FALSE(panel.IsLocked());
  // Unlocked, the same kind of drag moves the frame again: x goes from 50 to 60 and no shape is
  // drawn.
  DragFrame({100, 75}, {10, 0});
  EXPECT_EQ(Window()->geometry(), QRect(60, 40, 200, 150));
}

TEST_F(DrawerPanelTest, UnchoosingTheToolOverAnEmptyTextBoxUnlocksThePanel) {
  OpenTextBox({30, 30});
  // The empty box is thrown away, not committed; if it were kept, it would count as a shape and
  // hold the lock.
  panel.SelectTool(-1);
  EXPECT_FALSE(panel.Editor().HasShapes());
  EXPECT_FALSE(panel.IsLocked());
}

TEST_F(DrawerPanelTest, AClickWhileATextBoxIsOpenOnlyCommitsIt) {
  OpenTextBox({30, 30});
  QTest::keyClicks(Window(), "hi");
  // This click lands outside the box; it ends the typing and opens nothing at its own position.
  Click({150, 120});
  EXPECT_EQ(panel.Editor().InProgress(), nullptr);
  ASSERT_EQ(panel.Editor().Committed().size(), 1u);
  EXPECT_EQ(panel.Editor().Committed().front()->text, "hi");
  Click({150, 120});  // the next click opens a new box
  EXPECT_TRUE(panel.Editor().HasOpenTextBox());
}

TEST_F(DrawerPanelTest, ACommitRightAfterTypingKeepsTheBoxTheTextGrewTo) {
  OpenTextBox({30, 30});                               // a 100 x 30 box that widens with its text
  QTest::keyClicks(Window(), "typed before a paint");  // one row, wider than 100 px
  // No paint is asked for between typing and committing, so the grown width may not depend on one.
  panel.Commit();
  ASSERT_EQ(panel.Editor().Committed().size(), 1u);
  EXPECT_GT(panel.Editor().Committed().front()->Box().Width(), 100);
}

TEST_F(DrawerPanelTest, ChoosingAnotherToolCommitsTheOpenTextBox) {
  OpenTextBox({30, 30});
  QTest::keyClicks(Window(), "hi");
  panel.SelectTool(kCmdArrow);
  EXPECT_EQ(panel.Editor().Committed().size(), 1u);
  EXPECT_EQ(panel.Editor().InProgress(), nullptr);
}

TEST_F(DrawerPanelTest, EscDiscardsTheOpenShapeAndOtherwiseGoesToTheOwner) {
  OpenTextBox({30, 30});
  QTest::keyClicks(Window(), "hi");
  Key(Qt::Key_Escape, "\x1b");
  QApplication::processEvents();
  EXPECT_EQ(panel.Editor().InProgress(), nullptr);
  EXPECT_TRUE(panel.Editor().Committed().empty());
  // Checked after the queue has run, so that an Esc passed on by posting would show up here.
  EXPECT_TRUE(owner.keys.empty());
  Key(Qt::Key_Escape, "\x1b");
  QApplication::processEvents();
  EXPECT_EQ(owner.keys, std::vector<int>{Qt::Key_Escape});
}

TEST_F(DrawerPanelTest, DoubleClicksAndRightPressesGoToTheOwnerInItsCoordinates) {
  Mouse(QEvent::MouseButtonDblClick, {10, 20}, Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonPress, {30, 40}, Qt::RightButton, Qt::RightButton);
  QApplication::processEvents();
  ASSERT_EQ(owner.mice.size(), 2u);
  // Moved by the panel's place in the owner: (10, 20) + (50, 40) = (60, 60), and below (30, 40)
  // becomes (80, 80).
  EXPECT_EQ(owner.mice[0], std::make_pair(QEvent::MouseButtonDblClick, QPoint(60, 60)));
  EXPECT_EQ(owner.mice[1], std::make_pair(QEvent::MouseButtonPress, QPoint(80, 80)));
}

TEST_F(DrawerPanelTest, CtrlVAppendsTheClipboardText) {
  QApplication::clipboard()->setText("粘贴");
  OpenTextBox({30, 30});
  QTest::keyClicks(Window(), "a");
  // Ctrl+V carries a control character as its text; the expected string shows that it is not typed
  // into the box as well.
  Key(Qt::Key_V, "\x16", Qt::ControlModifier);
  EXPECT_EQ(panel.Editor().InProgress()->text, "a粘贴");
}

TEST_F(DrawerPanelTest, DrawCommittedLeavesOutTheOpenTextBoxUntilCommitted) {
  panel.SelectTool(kCmdRectangle);
  Drag({20, 20}, {120, 100});
  OpenTextBox({30, 110});
  QTest::keyClicks(Window(), "WWWW");
  const auto draw = [this] {
    QImage picture(200, 150, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    panel.DrawCommitted(painter);
    return picture;
  };
  // Counts the pixels that are not white in the 100 x 30 box opened at (30, 110). The rectangle
  // ends around row 100, so its outline adds no ink here.
  const auto inkInTextBox = [](const QImage& picture) {
    int ink = 0;
    for (int y = 110; y < 140; ++y)
      for (int x = 30; x < 130; ++x) ink += picture.pixel(x, y) != QColor(Qt::white).rgb();
    return ink;
  };
  const QImage before = draw();
  EXPECT_EQ(QColor(before.pixel(20, 60)), QColor::fromRgb(kToolPalette[0]));
  EXPECT_EQ(inkInTextBox(before), 0);
  panel.Commit();
  EXPECT_GT(inkInTextBox(draw()), 0);
}

TEST_F(DrawerPanelTest, TheCaretBlinksFromPaintToPaint) {
  OpenTextBox({30, 30});
  QTest::keyClicks(Window(), "ab");
  const QImage first = owner.grab(QRect(50 + 30, 40 + 30, 100, 30)).toImage();
  // Nothing happens between the two grabs, yet each one paints: the caret changes with the paint
  // itself and no timer has to run.
  const QImage second = owner.grab(QRect(50 + 30, 40 + 30, 100, 30)).toImage();
  EXPECT_NE(first, second);
}

}  // namespace
