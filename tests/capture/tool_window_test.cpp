// Tool windows bound to objects: events reach the bound object only, a window
// taken over by Attach, objects deleted while their windows are open, the
// private messages' order, and the layering of owned windows.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "BitmapSurface.h"
#include "ToolTestSupport.h"
#include "ToolWindow.h"
#include "ToolWindowWidget.h"

using namespace dodori;

namespace {

// Records the events it handles; paints its surface when it has one.
class ProbeWindow : public CToolWindow {
public:
  // Closes the window while events and surface still exist. Once a base destructor runs, these
  // members are gone and virtual calls no longer reach this class's WindowProc.
  ~ProbeWindow() override { CloseWindow(); }
  // Returning true marks the event as handled. A paint with an empty surface goes on to
  // DefaultProc, which the opacity test uses to see the class background.
  bool WindowProc(QWidget* window, QEvent* event) override {
    if (event->type() == QEvent::Paint && !surface.IsEmpty()) {
      PaintToWindow(window, surface);
      return true;
    }
    // Only presses and the private messages are recorded, in order of arrival; moves, releases and
    // the rest leave no trace in events.
    if (event->type() == QEvent::MouseButtonPress || AsToolMessage(event) != nullptr) {
      events.push_back(event->type());
      return true;
    }
    return DefaultProc(window, event);
  }
  std::vector<QEvent::Type> events;
  BitmapSurface surface;
};

// The caller owns the result. The position away from (0, 0) makes screen coordinates differ from
// the owner's own, so mixing them up shows in the tests.
QWidget* MakeOwner(QColor fill) {
  auto* owner = new QWidget;
  owner->setGeometry(100, 50, 200, 100);
  owner->setAutoFillBackground(true);
  QPalette palette;
  palette.setColor(QPalette::Window, fill);
  owner->setPalette(palette);
  owner->show();
  return owner;
}

TEST(ToolWindow, AnOwnedPopupLiesAtItsScreenPositionOverItsOwner) {
  // Declared before the popup and so destroyed after it: the popup closes its window while the
  // owner still exists.
  std::unique_ptr<QWidget> owner(MakeOwner(Qt::white));
  ProbeWindow popup;
  ASSERT_TRUE(popup.Create(ToolWindowStyle::Popup | ToolWindowStyle::Visible, 130, 70, 20, 10, owner.get(),
                           ToolWindowExStyle::None));
  // The rectangle is in screen coordinates, although the window lies at (30, 20) inside its owner.
  EXPECT_EQ(popup.WindowRect(), QRect(130, 70, 20, 10));
  popup.MoveWindowTo({150, 90});
  EXPECT_EQ(popup.WindowRect(), QRect(150, 90, 20, 10));
  popup.ResizeWindow({40, 30});
  EXPECT_EQ(popup.WindowRect(), QRect(150, 90, 40, 30));
  SendMouse(popup.Window(), QEvent::MouseButtonPress, {1, 1}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(popup.events, std::vector<QEvent::Type>{QEvent::MouseButtonPress});
  ProbeWindow orphan;
  // A child window needs an owner, so Create refuses this one.
  EXPECT_FALSE(orphan.Create(ToolWindowStyle::Child, 0, 0, 10, 10, nullptr, ToolWindowExStyle::None));
}

TEST(ToolWindow, AttachHandsTheWindowsEventsToTheNewObjectOnly) {
  auto first = std::make_unique<ProbeWindow>();
  ASSERT_TRUE(first->Create(ToolWindowStyle::Popup | ToolWindowStyle::Visible, 0, 0, 50, 50, nullptr,
                            ToolWindowExStyle::ToolWindow));
  // A QPointer becomes null when its widget is deleted, so the checks below can ask whether the
  // window survived without touching freed memory.
  QPointer<QWidget> window = first->Window();
  ProbeWindow second;
  ASSERT_TRUE(second.Attach(window));
  EXPECT_TRUE(second.Attach(window));  // its own already
  EXPECT_EQ(first->Window(), nullptr);
  SendMouse(window, QEvent::MouseButtonPress, {1, 1}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_TRUE(first->events.empty());
  EXPECT_EQ(second.events.size(), 1u);
  first.reset();  // the old object no longer closes the window it gave away
  // Runs any deletion that destroying the first object might have posted; without it the window
  // could look alive simply because its deletion was still waiting.
  DeliverPosted();
  ASSERT_FALSE(window.isNull());
  EXPECT_TRUE(window->isVisible());
}

TEST(ToolWindow, AttachRefusesNoWindowAHiddenOneAndForeignWidgets) {
  ProbeWindow owner, taker;
  // Created without the Visible style, which is what makes the second Attach below fail.
  ASSERT_TRUE(owner.Create(ToolWindowStyle::Popup, 0, 0, 50, 50, nullptr, ToolWindowExStyle::None));
  EXPECT_FALSE(taker.Attach(nullptr));
  EXPECT_FALSE(taker.Attach(owner.Window()));  // created hidden
  QWidget foreign;
  foreign.show();
  EXPECT_FALSE(taker.Attach(&foreign));
  EXPECT_EQ(taker.Window(), nullptr);
}

TEST(ToolWindow, AttachClosesTheTakersOwnVisibleWindowFirst) {
  ProbeWindow giver, taker;
  ASSERT_TRUE(
      giver.Create(ToolWindowStyle::Popup | ToolWindowStyle::Visible, 0, 0, 50, 50, nullptr, ToolWindowExStyle::None));
  ASSERT_TRUE(
      taker.Create(ToolWindowStyle::Popup | ToolWindowStyle::Visible, 0, 0, 50, 50, nullptr, ToolWindowExStyle::None));
  QPointer<QWidget> old = taker.Window();
  ASSERT_TRUE(taker.Attach(giver.Window()));
  // Attach hides the taker's old window at once but leaves its deletion to a posted event, so the
  // widget can still be asked here and is gone only after DeliverPosted.
  EXPECT_FALSE(old->isVisible());
  DeliverPosted();
  EXPECT_TRUE(old.isNull());
}

TEST(ToolWindow, AnObjectDeletedWhileItsWindowIsOpenClosesItFirst) {
  std::unique_ptr<QWidget> owner(MakeOwner(Qt::white));
  auto popup = std::make_unique<ProbeWindow>();
  ASSERT_TRUE(popup->Create(ToolWindowStyle::Popup | ToolWindowStyle::Visible, 120, 60, 20, 20, owner.get(),
                            ToolWindowExStyle::None));
  QPointer<QWidget> window = popup->Window();
  popup.reset();
  ASSERT_FALSE(window.isNull());
  EXPECT_FALSE(window->isVisible());
  // The cast relies on Create having made a ToolWindowWidget. The widget outlives its object until
  // posted events run, so the binding must be cleared first, or an event in between would reach a
  // destroyed object.
  EXPECT_EQ(static_cast<ToolWindowWidget*>(window.data())->Bound(), nullptr);
  SendMouse(window, QEvent::MouseButtonPress, {1, 1}, Qt::LeftButton, Qt::LeftButton);  // reaches nobody
  DeliverPosted();
  EXPECT_TRUE(window.isNull());
}

TEST(ToolWindow, ClosingAWindowClosesTheWindowsItOwns) {
  ProbeWindow overlay, owned;
  ASSERT_TRUE(overlay.Create(ToolWindowStyle::Popup | ToolWindowStyle::Visible, 0, 0, 300, 200, nullptr,
                             ToolWindowExStyle::Topmost));
  ASSERT_TRUE(owned.Create(ToolWindowStyle::Popup | ToolWindowStyle::Visible, 10, 10, 30, 30, overlay.Window(),
                           ToolWindowExStyle::None));
  overlay.CloseWindow();
  // The owned window is hidden together with its owner, but its object keeps the pointer until the
  // widget is really deleted; Window() turns null only after the posted events have run.
  EXPECT_FALSE(owned.Window()->isVisible());
  DeliverPosted();
  EXPECT_EQ(owned.Window(), nullptr);
}

TEST(ToolMessages, CommandsArriveAtOnceRelayoutAndStyleAfterTheCurrentEventInOrder) {
  ProbeWindow target, sender;
  ASSERT_TRUE(target.Create(ToolWindowStyle::Popup, 0, 0, 10, 10, nullptr, ToolWindowExStyle::None));
  PostRelayout(target.Window(), &sender);
  PostStyle(target.Window());
  // Sent last but recorded first: the command is delivered before this call returns, while the
  // relayout and the style wait in the queue and then arrive in the order they were posted.
  SendToolCommand(target.Window(), &sender, 105);
  EXPECT_EQ(target.events, std::vector<QEvent::Type>{TWM_COMMAND});
  DeliverPosted();
  EXPECT_EQ(target.events, (std::vector<QEvent::Type>{TWM_COMMAND, TWM_RELAYOUT, TWM_STYLE}));
  // Messages to a window closed meanwhile are dropped.
  PostRelayout(target.Window(), &sender);
  // The relayout is still queued when its target closes, so the count stays at 3.
  target.CloseWindow();
  DeliverPosted();
  EXPECT_EQ(target.events.size(), 3u);
}

// Owned layered windows are composed into their owner: key-colour pixels show
// the owner, a constant opacity mixes with it.
TEST(ToolWindowLayering, KeyColourPixelsShowWhatLiesBeneath) {
  std::unique_ptr<QWidget> owner(MakeOwner(QColor(200, 0, 0)));
  ProbeWindow keyed;
  ASSERT_TRUE(keyed.Create(ToolWindowStyle::Popup | ToolWindowStyle::Visible, 100, 50, 20, 10, owner.get(),
                           ToolWindowExStyle::KeyColour));
  ASSERT_TRUE(keyed.surface.EnsureSize(QSize(20, 10)));
  keyed.surface.Image().fill(kKeyColour);
  // The temporary painter ends with this statement, so the surface is complete before the owner is
  // grabbed. The left 10 px keep the key colour, the right 10 px turn blue.
  QPainter(&keyed.surface.Image()).fillRect(10, 0, 10, 10, QColor(0, 0, 200));
  // The popup's screen position equals the owner's top-left corner, so coordinates in the grabbed
  // image match those of the popup's surface. The point (50, 50) lies outside the popup.
  const QImage shown = owner->grab().toImage();
  EXPECT_EQ(QColor(shown.pixel(5, 5)), QColor(200, 0, 0));  // see-through
  EXPECT_EQ(QColor(shown.pixel(15, 5)), QColor(0, 0, 200));
  EXPECT_EQ(QColor(shown.pixel(50, 50)), QColor(200, 0, 0));
}

TEST(ToolWindowLayering, AConstantOpacityOfTenLetsTheOwnerShowThrough) {
  std::unique_ptr<QWidget> owner(MakeOwner(Qt::white));
  ProbeWindow panel;
  ASSERT_TRUE(panel.Create(ToolWindowStyle::Popup | ToolWindowStyle::Visible, 100, 50, 20, 10, owner.get(),
                           ToolWindowExStyle::Opacity));
  ASSERT_TRUE(panel.surface.EnsureSize(QSize(20, 10)));  // black
  const QImage shown = owner->grab().toImage();
  // Black at opacity 10 of 255 over white leaves 255 * 245 / 255 = 245; the tolerance of 1 allows
  // for rounding.
  EXPECT_NEAR(qRed(shown.pixel(5, 5)), 255 - 10, 1);
  EXPECT_EQ(QColor(shown.pixel(50, 50)), QColor(Qt::white));
  // The class background of a window that paints nothing is the key colour at that opacity.
  panel.surface.Reset();
  owner->update();
  EXPECT_NEAR(qRed(owner->grab().toImage().pixel(5, 5)), 255 - 10, 1);
}

}  // namespace
