/*
 * Ties each window object to a Qt widget that forwards its events to the object's WindowProc. The
 * link has two ends, window_ in the object and bound_ in the widget, and creating, attaching,
 * closing and deleting must keep both in step. Painting ends in PaintToWindow, which applies key
 * colour or opacity differently for top-level windows and child widgets.
 */
#include "ToolWindow.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>

#include "BitmapSurface.h"
#include "ToolWindowWidget.h"

namespace dodori {

namespace {

Qt::WindowFlags FlagsFor(ToolWindowStyle style, bool topLevel, ToolWindowExStyle ex) {
  // Children and owned popups are both plain child widgets, so only a window without a parent gets
  // window flags.
  if (!topLevel) return Qt::Widget;
  Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint;
  if (Has(ex, ToolWindowExStyle::ToolWindow)) flags |= Qt::Tool;
  if (Has(ex, ToolWindowExStyle::Topmost)) flags |= Qt::WindowStaysOnTopHint;
  if (Has(ex, ToolWindowExStyle::NoActivate)) flags |= Qt::WindowDoesNotAcceptFocus;
  (void)style;
  return flags;
}

bool IsLayered(ToolWindowExStyle ex) {
  return Has(ex, ToolWindowExStyle::KeyColour) || Has(ex, ToolWindowExStyle::Opacity);
}

}  // namespace

ToolWindowWidget::ToolWindowWidget(QWidget* parent, Qt::WindowFlags flags, ToolWindowExStyle exStyle)
    : QWidget(parent, flags), ex_style_(exStyle) {
  // Background erasing is suppressed: every window composes off-screen and
  // copies the result in one step. Layered children leave their see-through
  // parts to the owner beneath, so they are not opaque.
  setAttribute(Qt::WA_NoSystemBackground);
  setAutoFillBackground(false);
  if (!IsLayered(exStyle)) setAttribute(Qt::WA_OpaquePaintEvent);
  if (isWindow() && Has(exStyle, ToolWindowExStyle::KeyColour)) setAttribute(Qt::WA_TranslucentBackground);
  if (isWindow() && Has(exStyle, ToolWindowExStyle::Opacity)) setWindowOpacity(opacity_ / 255.0);
  if (Has(exStyle, ToolWindowExStyle::NoActivate)) setAttribute(Qt::WA_ShowWithoutActivating);
  // Without tracking, Qt reports moves only while a button is held, and hovering would go
  // unnoticed.
  setMouseTracking(true);
}

// CloseWindow() has already cleared bound_, so this matters when the owner deletes the window
// while the object lives on.
ToolWindowWidget::~ToolWindowWidget() {
  // The final event: the object forgets this window and gets nothing more.
  if (bound_ && bound_->Window() == this) bound_->ForgetWindow();
  bound_ = nullptr;
}

bool ToolWindowWidget::event(QEvent* event) {
  if (bound_ == nullptr) return QWidget::event(event);
  // No member is read after this call, since the handler may have deleted the bound object.
  return bound_->WindowProc(this, event);
}

void ToolWindowWidget::paintEvent(QPaintEvent*) {
  // The class background: the key colour, see-through where the window is keyed.
  QPainter painter(this);
  if (Has(ex_style_, ToolWindowExStyle::KeyColour)) {
    if (isWindow()) {
      // Source mode replaces the pixels along with their alpha; blending a transparent colour
      // would change nothing.
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.fillRect(rect(), Qt::transparent);
    }
    return;
  }
  if (!isWindow() && Has(ex_style_, ToolWindowExStyle::Opacity)) painter.setOpacity(opacity_ / 255.0);
  painter.fillRect(rect(), QColor::fromRgb(kKeyColour));
}

const ToolMessage* AsToolMessage(const QEvent* event) {
  if (event == nullptr) return nullptr;
  const auto type = event->type();
  // The type is checked before the cast, because other events are not ToolMessage objects.
  if (type != TWM_COMMAND && type != TWM_RELAYOUT && type != TWM_STYLE) return nullptr;
  return static_cast<const ToolMessage*>(event);
}

void SendToolCommand(QWidget* receiver, CToolWindow* bar, int commandId) {
  if (receiver == nullptr) return;
  // sendEvent returns only after delivery, so the message can live on the stack. The posted ones
  // below are allocated because Qt deletes them after delivery.
  ToolMessage message(TWM_COMMAND, bar, commandId);
  QCoreApplication::sendEvent(receiver, &message);
}

void PostRelayout(QWidget* owner, CToolWindow* sender) {
  if (owner != nullptr) QCoreApplication::postEvent(owner, new ToolMessage(TWM_RELAYOUT, sender, 0));
}

void PostStyle(QWidget* surfaceWindow) {
  if (surfaceWindow != nullptr) QCoreApplication::postEvent(surfaceWindow, new ToolMessage(TWM_STYLE, nullptr, 0));
}

void PostKey(QWidget* receiver, const QKeyEvent& key) {
  if (receiver == nullptr) return;
  QCoreApplication::postEvent(receiver, new QKeyEvent(key.type(), key.key(), key.modifiers(), key.text(),
                                                      key.isAutoRepeat(), ushort(key.count())));
}

QFont ToolTextFont(int pixelHeight) {
  // The static initialiser registers the substitutes once, on the first call.
  static const bool substituted = [] {
    QFont::insertSubstitutions(QStringLiteral("宋体"),
                               {QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")});
    return true;
  }();
  (void)substituted;
  QFont font(QStringLiteral("宋体"));
  // Qt accepts only pixel sizes above zero.
  font.setPixelSize(pixelHeight > 0 ? pixelHeight : 1);
  font.setWeight(QFont::Thin);
  return font;
}

CToolWindow::~CToolWindow() { CloseWindow(); }

bool CToolWindow::Create(ToolWindowStyle style, int x, int y, int width, int height, QWidget* parent,
                         ToolWindowExStyle exStyle) {
  const bool child = Has(style, ToolWindowStyle::Child);
  // Checked before CloseWindow(), so a refused call leaves the present window untouched.
  if (child && parent == nullptr) return false;
  CloseWindow();
  const bool topLevel = !child && parent == nullptr;
  auto* widget = new ToolWindowWidget(parent, FlagsFor(style, topLevel, exStyle), exStyle);
  // Bound before it is placed and shown, so that the object receives the events these steps cause.
  widget->Bind(this);
  window_ = widget;
  // An owned popup is a child widget and needs owner coordinates: with the owner at (100, 50),
  // screen point (300, 200) becomes (200, 150).
  const QPoint at = (!child && parent != nullptr) ? parent->mapFromGlobal(QPoint(x, y)) : QPoint(x, y);
  widget->setGeometry(at.x(), at.y(), std::max(width, 1), std::max(height, 1));
  if (!topLevel && Has(exStyle, ToolWindowExStyle::Topmost)) widget->raise();
  // Handlers run by these calls may close the window, so window_ is tested again here and for the
  // result.
  if (Has(style, ToolWindowStyle::Visible) && window_ != nullptr) widget->show();
  return window_ != nullptr;
}

bool CToolWindow::Attach(QWidget* window) {
  auto* widget = qobject_cast<ToolWindowWidget*>(window);
  // The cast also yields null for a null window, so one test covers both cases.
  if (widget == nullptr || !widget->isVisible()) return false;
  if (window_ == widget) return true;
  if (window_ != nullptr && window_->isVisible()) CloseWindow();
  // The previous object no longer owns the window: it must neither get its
  // events nor close it when it goes.
  if (CToolWindow* previous = widget->Bound(); previous != nullptr && previous->window_ == widget)
    previous->ForgetWindow();
  widget->Bind(this);
  window_ = widget;
  return true;
}

bool CToolWindow::DefaultProc(QWidget* window, QEvent* event) {
  auto* widget = qobject_cast<ToolWindowWidget*>(window);
  return widget != nullptr && widget->BaseEvent(event);
}

void CToolWindow::CloseWindow() {
  QPointer<QWidget> window = window_;
  // Cleared first, so a nested call finds nothing to close. Unbinding before hide() keeps the hide
  // event from the object, which may be in its destructor.
  window_ = nullptr;
  if (window == nullptr) return;
  auto* widget = static_cast<ToolWindowWidget*>(window.data());
  if (widget->Bound() == this) widget->Bind(nullptr);
  widget->hide();
  // Deferred because this may run inside one of the window's own event handlers.
  widget->deleteLater();
}

QRect CToolWindow::WindowRect() const {
  if (window_ == nullptr) return {};
  return QRect(window_->mapToGlobal(QPoint(0, 0)), window_->size());
}

void CToolWindow::MoveWindowTo(QPoint screenTopLeft) {
  if (window_ == nullptr) return;
  QWidget* parent = window_->isWindow() ? nullptr : window_->parentWidget();
  window_->move(parent != nullptr ? parent->mapFromGlobal(screenTopLeft) : screenTopLeft);
}

void CToolWindow::ResizeWindow(QSize size) {
  if (window_ != nullptr) window_->resize(size.expandedTo(QSize(1, 1)));
}

void SetLayeredOpacity(QWidget* window, int alpha) {
  auto* widget = qobject_cast<ToolWindowWidget*>(window);
  if (widget == nullptr) return;
  // An alpha of 300 is stored as 255 and -5 as 0. Only a top-level window passes it on to the
  // window system; a child applies it when painted, hence the update.
  widget->SetOpacity(std::clamp(alpha, 0, 255));
  if (widget->isWindow() && Has(widget->ExStyle(), ToolWindowExStyle::Opacity))
    widget->setWindowOpacity(widget->Opacity() / 255.0);
  widget->update();
}

namespace {

// The picture with every key-colour pixel see-through.
QImage KeyedOut(const QImage& image) {
  // Non-premultiplied pixels allow an exact comparison with kKeyColour, whose alpha is 255.
  // Writing through scanLine detaches the copy, so the surface keeps its pixels.
  QImage keyed = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < keyed.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(keyed.scanLine(y));
    for (int x = 0; x < keyed.width(); ++x) {
      if (row[x] == kKeyColour) row[x] = 0;
    }
  }
  return keyed;
}

}  // namespace

void PaintToWindow(QWidget* window, const BitmapSurface& surface, QPoint target) {
  if (window == nullptr || surface.IsEmpty()) return;
  auto* widget = qobject_cast<ToolWindowWidget*>(window);
  const ToolWindowExStyle ex = widget != nullptr ? widget->ExStyle() : ToolWindowExStyle::None;
  QPainter painter(window);
  if (Has(ex, ToolWindowExStyle::KeyColour)) {
    // A top-level window must take over the zero alpha itself; a child is blended normally, so its
    // see-through pixels leave the owner's picture in place.
    if (window->isWindow()) painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(target, KeyedOut(surface.Image()));
    return;
  }
  // A top-level window already has its opacity from setWindowOpacity, and applying it here would
  // count it twice. widget is not null here, because ex is None for other widgets.
  if (!window->isWindow() && Has(ex, ToolWindowExStyle::Opacity)) painter.setOpacity(widget->Opacity() / 255.0);
  surface.Blit(painter, target.x(), target.y(), 0, 0, surface.Width(), surface.Height());
}

}  // namespace dodori
