// The base of every window of the capture tool: an object that exists before
// and after its Qt window and handles that window's events in WindowProc.
//
// How a tool window maps onto Qt:
// - Each window is a ToolWindowWidget (the tool's one private window class).
//   Every event it gets (paint, mouse, keys, the private messages below) goes
//   to the bound object's WindowProc; events the object does not handle go to
//   DefaultProc, Qt's own handling.
// - A popup created with an owner is a child widget of the owner: it lies over
//   the owner, closes with it, and Qt composes it into the owner's window, so
//   the key colour and constant opacities below work with or without a
//   compositing manager; like any child it shows only within its owner (the
//   tool's owners are full-screen). Positions given to Create and MoveWindowTo
//   are screen coordinates in either case.
// - "Closing a window" is CloseWindow(): the binding is cleared at once (no
//   later event reaches the object), the window hides at once and Qt deletes it
//   on return to the event loop, together with the windows it owns. Objects
//   hold their window through a QPointer, so a window deleted by its owner is
//   seen as gone (Window() == nullptr).
// - The destructor of CToolWindow closes a window still open, so an object
//   deleted by its caller while its window is open never gets another event.
//   A derived destructor that frees what its WindowProc uses calls
//   CloseWindow() first.
#pragma once

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

namespace dodori {

class BitmapSurface;
class CToolWindow;

// The capture tool's transparent colour: RGB(0, 0, 1). Pixels of this colour in
// a window created with ToolWindowExStyle::KeyColour show what lies beneath.
inline constexpr QRgb kKeyColour = 0xff000001u;
// Opacity of the drawing surface's own window (of 255).
inline constexpr int kPanelOpacity = 10;
// Opacity with which the capture tool dims the frozen screen.
inline constexpr double kDimOpacity = 0.4;

// Window styles of Create, the counterparts of the platform's style bits.
enum class ToolWindowStyle : unsigned {
  None = 0,
  Child = 1u << 0,         // a child control of parent (the tool bars)
  Popup = 1u << 1,         // a window of its own, owned by parent when one is given
  Visible = 1u << 2,       // shown right after creation
  ClipSiblings = 1u << 3,  // kept for the callers' sake; Qt always clips siblings
};
// Extended styles of Create.
enum class ToolWindowExStyle : unsigned {
  None = 0,
  ToolWindow = 1u << 0,  // no taskbar entry
  NoActivate = 1u << 1,  // never takes the focus by a click or by showing
  Topmost = 1u << 2,     // above other windows (for an owned popup: above its siblings)
  KeyColour = 1u << 3,   // layered: kKeyColour pixels are see-through, the rest opaque
  Opacity = 1u << 4,     // layered with a constant opacity (SetLayeredOpacity, default kPanelOpacity)
};
constexpr ToolWindowStyle operator|(ToolWindowStyle a, ToolWindowStyle b) {
  return ToolWindowStyle(unsigned(a) | unsigned(b));
}
constexpr ToolWindowExStyle operator|(ToolWindowExStyle a, ToolWindowExStyle b) {
  return ToolWindowExStyle(unsigned(a) | unsigned(b));
}
constexpr bool Has(ToolWindowStyle set, ToolWindowStyle bit) { return (unsigned(set) & unsigned(bit)) != 0; }
constexpr bool Has(ToolWindowExStyle set, ToolWindowExStyle bit) { return (unsigned(set) & unsigned(bit)) != 0; }

// The private messages, as Qt event types (WM_USER-relative values kept).
inline constexpr QEvent::Type TWM_COMMAND = QEvent::Type(QEvent::User + 1025);
inline constexpr QEvent::Type TWM_RELAYOUT = QEvent::Type(QEvent::User + 1026);
inline constexpr QEvent::Type TWM_STYLE = QEvent::Type(QEvent::User + 1027);

// One private message: wparam is the sending object (a CToolBarWindow for
// TWM_COMMAND, the sender for TWM_RELAYOUT, none for TWM_STYLE), lparam the
// command id for TWM_COMMAND and 0 otherwise. Read the sender only while
// handling a TWM_COMMAND: posted messages may outlive it.
class ToolMessage : public QEvent {
public:
  ToolMessage(QEvent::Type type, CToolWindow* sender, int lparam) : QEvent(type), sender_(sender), lparam_(lparam) {}
  CToolWindow* Sender() const { return sender_; }
  int LParam() const { return lparam_; }

private:
  CToolWindow* sender_;
  int lparam_;
};
// The message of a window event, or none for any other event.
const ToolMessage* AsToolMessage(const QEvent* event);

// TWM_COMMAND: delivered at once (sendEvent), returns when the receiver is done.
void SendToolCommand(QWidget* receiver, CToolWindow* bar, int commandId);
// TWM_RELAYOUT to the owner: posted, handled after the current event. Nothing for no owner.
void PostRelayout(QWidget* owner, CToolWindow* sender);
// TWM_STYLE to the drawing surface: posted. Nothing for no window.
void PostStyle(QWidget* surfaceWindow);
// A copy of a key-down (e.g. Esc) or a character, posted to another window;
// the receiver sees an ordinary QKeyEvent. Nothing for no window.
void PostKey(QWidget* receiver, const QKeyEvent& key);

// The tool's text font: face "宋体" (an installed serif CJK face stands in),
// the given pixel height, weight 100.
QFont ToolTextFont(int pixelHeight);

// Base of every window object of the capture tool.
class CToolWindow {
public:
  CToolWindow() = default;
  CToolWindow(const CToolWindow&) = delete;
  CToolWindow& operator=(const CToolWindow&) = delete;
  // Slot 0. Closes a window still open (see above) and releases what the base holds.
  virtual ~CToolWindow();

  // Slot 1. Creates a ToolWindowWidget bound to this object at (x, y), width x
  // height (screen coordinates for popups, parent coordinates for children).
  // With Popup and a parent, the window is owned by the parent (a child
  // widget of it, see above). Closes a window this object still had. False
  // when no window was created (Child without a parent).
  bool Create(ToolWindowStyle style, int x, int y, int width, int height, QWidget* parent, ToolWindowExStyle exStyle);
  // Slot 2. Binds an existing visible ToolWindowWidget to this object: from the
  // next event on, its events reach this object's WindowProc and no longer the
  // object that created it. Fails for none, a hidden window or one of another
  // class; succeeds at once for this object's own window; closes a visible
  // window of this object's own first.
  bool Attach(QWidget* window);
  // Slot 3. Handles one event of the window; true when handled. Return
  // DefaultProc(window, event) for Qt's own handling.
  virtual bool WindowProc(QWidget* window, QEvent* event) = 0;

  // The bound window, or nullptr (not created, closed, or deleted by its owner).
  QWidget* Window() const { return window_; }
  // Closes the window (see above); nothing when there is none.
  void CloseWindow();
  // The window's rectangle in screen coordinates (empty when there is no window).
  QRect WindowRect() const;
  // Moves the window's top-left corner to a screen point, size unchanged.
  void MoveWindowTo(QPoint screenTopLeft);
  // Resizes the window, top-left corner unchanged.
  void ResizeWindow(QSize size);

protected:
  // Qt's handling of an event (the "default window procedure").
  static bool DefaultProc(QWidget* window, QEvent* event);

private:
  friend class ToolWindowWidget;
  void ForgetWindow() { window_ = nullptr; }
  QPointer<QWidget> window_;
};

// Copies a composed surface into a window: call it while handling the window's
// QEvent::Paint. Applies the window's layering: with KeyColour, kKeyColour
// pixels become see-through; with Opacity, the surface is drawn at the
// window's constant opacity. target is in window coordinates.
void PaintToWindow(QWidget* window, const BitmapSurface& surface, QPoint target = {});
// The constant opacity (of 255) of a window created with ToolWindowExStyle::Opacity.
void SetLayeredOpacity(QWidget* window, int alpha);

}  // namespace dodori
