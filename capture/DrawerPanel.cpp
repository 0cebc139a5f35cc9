/*
 * Turns pointer and key events on the panel's window into changes of the frame or of the shapes in
 * `editor_`. Each change ends in `Repaint`, which only asks the owner to paint; the filter
 * installed by `Create` then catches that paint and runs `PaintOwner`, so drawing happens in one
 * place. While the panel is locked, `cache_` holds the screen pixels with the committed shapes
 * baked in, and a paint adds just the shape in progress and the frame. Code that removes or adds a
 * committed shape must therefore bring the cache up to date before it repaints.
 */
#include "DrawerPanel.h"

#include "DrawerTool.h"
#include "ScreenCapture.h"
#include "WindowList.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QTimer>

namespace dodori {

namespace {

constexpr int kFrameCorner = 10;
const QColor kFrameColour(0, 255, 0);

// Paints the owner's window for the panel: the owner itself never paints in
// the editing stage.
class OwnerPaints : public QObject {
public:
  // The pointer is not owned: the panel owns this filter and takes it off the owner before either
  // goes away.
  explicit OwnerPaints(CDrawerPanel* panel) : panel_(panel) {}

  // Returning true for a paint keeps the owner's own paint handler from running and covering the
  // result. All other events return false and reach the owner as usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    auto* owner = static_cast<QWidget*>(watched);
    QPainter painter(owner);
    panel_->PaintOwner(painter, static_cast<QPaintEvent*>(event)->rect());
    return true;
  }

private:
  CDrawerPanel* panel_;
};

Qt::CursorShape CursorFor(PanelHit hit) {
  switch (hit) {
    case PanelHit::kTopLeft:
    case PanelHit::kBottomRight:
      return Qt::SizeFDiagCursor;
    case PanelHit::kTopRight:
    case PanelHit::kBottomLeft:
      return Qt::SizeBDiagCursor;
    case PanelHit::kLeft:
    case PanelHit::kRight:
      return Qt::SizeHorCursor;
    case PanelHit::kTop:
    case PanelHit::kBottom:
      return Qt::SizeVerCursor;
    case PanelHit::kCaption:
      break;
  }
  return Qt::ArrowCursor;
}

// The rectangle is w - 1 by h - 1 because a 1 px outline covers one pixel more than its size. For
// w = 100 the right line lies at x = 99, and the right corner squares fill x = 90 to 99.
void DrawFrame(QPainter& painter, int w, int h) {
  painter.setPen(kFrameColour);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(0, 0, w - 1, h - 1);
  const int c = kFrameCorner;
  for (const QPoint at : {QPoint(0, 0), QPoint(w - c, 0), QPoint(0, h - c), QPoint(w - c, h - c)})
    painter.fillRect(QRect(at, QSize(c, c)), kFrameColour);
}

}  // namespace

CDrawerPanel::CDrawerPanel() = default;

CDrawerPanel::~CDrawerPanel() {
  CloseWindow();
  // `owner_` becomes null by itself when the owner is destroyed first, so the filter is removed
  // just from a living owner.
  if (owner_ != nullptr && owner_paints_ != nullptr) owner_->removeEventFilter(owner_paints_.get());
}

bool CDrawerPanel::Create(const QRect& screenRect, QWidget* owner, const BitmapSurface* screen) {
  if (owner == nullptr) return false;
  screen_ = screen;
  // A second `Create` must detach the old filter while `owner_` still names the former owner.
  if (owner_ != nullptr && owner_paints_ != nullptr) owner_->removeEventFilter(owner_paints_.get());
  owner_ = owner;
  // An empty rectangle makes the next `Repaint` cover the whole owner.
  last_painted_ = QRect();
  // Remembered here because the window itself cannot show a size of 0, and `Region` has to give it
  // back.
  flat_width_ = screenRect.width() <= 0;
  flat_height_ = screenRect.height() <= 0;
  if (!CToolWindow::Create(ToolWindowStyle::Popup | ToolWindowStyle::Visible, screenRect.x(), screenRect.y(),
                           screenRect.width(), screenRect.height(), owner, ToolWindowExStyle::Opacity)) {
    return false;
  }
  SetLayeredOpacity(Window(), kPanelOpacity);
  Window()->setFocusPolicy(Qt::ClickFocus);
  // The filter and timers come after the window exists. The timer callbacks capture `this`, which
  // holds because the timers are members and end with the panel.
  owner_paints_ = std::make_unique<OwnerPaints>(this);
  owner->installEventFilter(owner_paints_.get());
  caret_timer_ = std::make_unique<QTimer>();
  caret_timer_->setInterval(kCaretTimerMs);
  QObject::connect(caret_timer_.get(), &QTimer::timeout, [this] { OnCaretTimer(); });
  caret_timer_->start();
  esc_timer_ = std::make_unique<QTimer>();
  esc_timer_->setInterval(kEscTimerMs);
  QObject::connect(esc_timer_.get(), &QTimer::timeout, [this] { OnEscTimer(); });
  esc_timer_->start();
  Repaint();
  return true;
}

// A selection of 0 by 40 has a window of 1 by 40; the flag turns the width back to 0. Without a
// window the result is an empty rectangle.
QRect CDrawerPanel::Region() const {
  QRect region = WindowRect();
  if (region.isEmpty()) return {};
  if (flat_width_) region.setWidth(0);
  if (flat_height_) region.setHeight(0);
  return region;
}

QWidget* CDrawerPanel::Owner() const { return owner_.data(); }

// One rectangle serves as the place in the owner and as the source position in `screen_`, so both
// must share the same origin.
QRect CDrawerPanel::PanelRect() const {
  QWidget* window = Window();
  return window != nullptr ? window->geometry() : QRect();
}

Edges CDrawerPanel::Client() const {
  const QRect p = PanelRect();
  return {0, 0, p.width(), p.height()};
}

void CDrawerPanel::SetLocked(bool locked) {
  if (editor_.HasShapes()) {
    locked_ = true;
    return;
  }
  // Just the step from unlocked to locked fills the cache; locking again keeps the pixels already
  // there.
  const bool locking = locked && !locked_;
  locked_ = locked;
  if (locking) RebuildCache();
  // Drops the resize cursor that `OnFrameHover` may have left.
  if (QWidget* window = Window()) window->unsetCursor();
}

// With committed shapes, `SelectTool(-1)` leaves the panel locked but with no tool, and
// `OnLockedPress` then ignores presses.
void CDrawerPanel::SelectTool(int tool) {
  // Commit first: an empty text box it discards must not keep the panel locked.
  if (const Shape* open = editor_.InProgress(); open != nullptr && open->kind != tool) Commit();
  SetLocked(tool != -1);
  SetCurrentTool(tool);
}

// The screen goes in first and the shapes follow from oldest to newest, so later shapes cover
// earlier ones as they did when drawn.
void CDrawerPanel::RebuildCache() {
  if (!cache_.EnsureSize(PanelRect().size())) return;
  QPainter painter(&cache_.Image());
  if (screen_ != nullptr && !screen_->IsEmpty()) {
    const QRect p = PanelRect();
    screen_->Blit(painter, 0, 0, p.x(), p.y(), p.width(), p.height());
  }
  for (const auto& shape : editor_.Committed()) DrawCommittedShape(painter, *shape);
}

// Adding one shape on top is enough because it is the newest; the pixels below it stay as they
// are.
void CDrawerPanel::DrawOntoCache(const Shape& shape) {
  if (cache_.IsEmpty()) return;
  QPainter painter(&cache_.Image());
  DrawCommittedShape(painter, shape);
}

void CDrawerPanel::Commit() {
  Shape* open = editor_.InProgress();
  if (open == nullptr) return;
  // A text box grows at its paints; typing since the last one still counts.
  if (open->IsTextBox()) GrowTextBox(*open, FontRowMeasure(TextBoxFont(open->width)), Client());
  // A null result means the shape was discarded. The repaint is needed either way, since the shape
  // in progress has gone.
  if (const Shape* committed = editor_.Commit()) DrawOntoCache(*committed);
  Repaint();
}

void CDrawerPanel::Undo() {
  const ShapeEditor::Undone undone = editor_.Undo();
  if (undone == ShapeEditor::Undone::kNothing) return;
  // A committed shape is part of the cache's pixels and can be removed only by building them
  // again. A discarded shape in progress was never in the cache.
  if (undone == ShapeEditor::Undone::kCommitted) RebuildCache();
  Repaint();
  // Runs after the undo so that removing the last shape with no tool chosen unlocks the frame.
  SetLocked(current_tool_ != -1);
}

// Draws the shapes without the screen pixels, unlike the cache, so the caller supplies the
// background.
void CDrawerPanel::DrawCommitted(QPainter& painter) const {
  for (const auto& shape : editor_.Committed()) DrawCommittedShape(painter, *shape);
}

void CDrawerPanel::Repaint() {
  QWidget* owner = Owner();
  if (owner == nullptr || Window() == nullptr) return;
  // Including the last rectangle erases the frame where it used to be. Moving a 100 by 100 panel
  // from x = 10 to x = 30 updates x = 10 to 129.
  const QRect last = last_painted_.isEmpty() ? owner->rect() : last_painted_;
  const QRect panel = PanelRect();
  owner->update(last.united(panel));
  // Set at the request, not at the paint: Qt merges pending updates, so several moves before one
  // paint lose no area.
  last_painted_ = panel;
}

// Splits the area into parts outside the panel and the part inside it. Once the window is closed
// the panel's rectangle is empty, and the whole area is painted dimmed.
void CDrawerPanel::PaintOwner(QPainter& painter, const QRect& rect) {
  const QRect panel = PanelRect();
  // The dimmed screen only where the panel's content does not cover it.
  for (const QRect& part : QRegion(rect).subtracted(QRegion(panel))) {
    painter.save();
    painter.translate(part.topLeft());
    // Black goes underneath because the screen is blended over it at `kDimOpacity`.
    painter.fillRect(QRect(QPoint(0, 0), part.size()), Qt::black);
    if (screen_ != nullptr)
      DrawDimmed(painter, part.width(), part.height(), screen_->Image(), part.x(), part.y(), part.width(),
                 part.height(), kDimOpacity);
    painter.restore();
  }
  if (Window() != nullptr && rect.intersects(panel)) {
    painter.save();
    // The clip is in owner coordinates, so it has to be set before the translation to the panel's
    // corner.
    painter.setClipRect(panel.intersected(rect));
    painter.translate(panel.topLeft());
    PaintContent(painter, panel);
    painter.restore();
  }
}

// Works in panel coordinates, with (0, 0) at the panel's corner. The frame is drawn last so that
// no shape hides it.
void CDrawerPanel::PaintContent(QPainter& painter, const QRect& panel) {
  if (locked_ && !cache_.IsEmpty()) {
    cache_.Blit(painter, 0, 0, 0, 0, cache_.Width(), cache_.Height());
  } else if (screen_ != nullptr && !screen_->IsEmpty()) {
    painter.fillRect(QRect(QPoint(0, 0), panel.size()), Qt::black);
    screen_->Blit(painter, 0, 0, panel.x(), panel.y(), panel.width(), panel.height());
  } else {
    painter.fillRect(QRect(QPoint(0, 0), panel.size()), Qt::black);
  }
  if (Shape* shape = editor_.InProgress(); shape != nullptr && !shape->IsDegenerate())
    DrawEditingShape(painter, *shape, Client());
  DrawFrame(painter, panel.width(), panel.height());
}

void CDrawerPanel::RaiseToolWindow() {
  if (tool_ != nullptr && tool_->Window() != nullptr) tool_->Window()->raise();
}

// Posts a copy, which the event queue then owns, so the owner acts after the current handler has
// returned. The global position is passed on unchanged.
void CDrawerPanel::PostToOwner(const QMouseEvent& event) {
  QWidget* owner = Owner();
  QWidget* window = Window();
  if (owner == nullptr || window == nullptr) return;
  const QPointF at = window->mapTo(owner, event.position());
  QCoreApplication::postEvent(owner, new QMouseEvent(event.type(), at, event.globalPosition(), event.button(),
                                                     event.buttons(), event.modifiers()));
}

bool CDrawerPanel::WindowProc(QWidget* window, QEvent* event) {
  switch (event->type()) {
    case QEvent::Paint:
      return true;  // everything shows through the owner's paint
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
      return OnMouse(window, static_cast<QMouseEvent*>(event));
    case QEvent::KeyPress:
      return OnKey(static_cast<QKeyEvent*>(event));
    case QEvent::Resize:
      // The cache follows the panel's size (only an unlocked panel changes it).
      if (locked_) RebuildCache();
      return DefaultProc(window, event);
    default:
      break;
  }
  if (event->type() == TWM_STYLE) {
    OnStyle();
    return true;
  }
  return DefaultProc(window, event);
}

bool CDrawerPanel::OnMouse(QWidget* window, QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  const QPoint global = event->globalPosition().toPoint();
  switch (event->type()) {
    case QEvent::MouseButtonDblClick:
      PostToOwner(*event);
      return true;
    case QEvent::MouseButtonPress:
      if (event->button() == Qt::RightButton) {
        PostToOwner(*event);
      } else if (event->button() == Qt::LeftButton) {
        if (locked_) {
          OnLockedPress(p);
        } else {
          // Later moves are measured from the pointer and frame saved at the press, not from the
          // previous step, so clamping at an edge leaves no lasting offset. Global positions are
          // used because the window moves under the pointer.
          dragging_ = true;
          drag_hit_ = HitTestPanel(p, window->width(), window->height());
          drag_start_global_ = global;
          drag_start_frame_ = window->geometry();
        }
      }
      return true;
    case QEvent::MouseMove:
      if (locked_) {
        if ((event->buttons() & Qt::LeftButton) && editor_.Drag(p)) Repaint();
      } else if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        OnFrameDrag(global);
      } else {
        OnFrameHover(p, global);
      }
      return true;
    case QEvent::MouseButtonRelease:
      if (event->button() == Qt::LeftButton) {
        // Cleared even when locked, so a grab does not outlive the button if the panel was locked
        // during the drag.
        dragging_ = false;
        if (locked_) OnLockedRelease(p);
      } else if (event->button() == Qt::RightButton) {
        Repaint();
      }
      return true;
    default:
      return false;
  }
}

// Colour and width are read at the press and given to the new shape; later changes to the settings
// arrive through `OnStyle`.
void CDrawerPanel::OnLockedPress(QPoint p) {
  if (current_tool_ == -1) return;
  const QColor colour = tool_ != nullptr ? tool_->ColourFor(current_tool_) : QColor::fromRgb(kToolPalette[0]);
  const int width = tool_ != nullptr ? tool_->WidthFor(current_tool_) : kToolPenWidths[0];
  if (editor_.HasOpenTextBox()) {
    // The click only closes the open text box.
    Commit();
    return;
  }
  editor_.Start(current_tool_, p, colour, width);
  Repaint();
}

void CDrawerPanel::OnLockedRelease(QPoint p) {
  switch (editor_.Release(p, Client())) {
    case ShapeEditor::Released::kNothing:
      return;
    case ShapeEditor::Released::kCommitted:
      // The shape just released is the last in the list, so it alone is added to the cache.
      DrawOntoCache(*editor_.Committed().back());
      break;
    case ShapeEditor::Released::kTextOpen:
      if (QWidget* window = Window()) {
        // Keys reach `OnKey` only while this window has the focus, which typing into the new text
        // box needs.
        window->activateWindow();
        window->setFocus(Qt::OtherFocusReason);
      }
      break;
    case ShapeEditor::Released::kDiscarded:
      break;
  }
  Repaint();
  // Activating the panel can put it above the tool window, so the tool window is raised
  // afterwards.
  RaiseToolWindow();
}

void CDrawerPanel::OnFrameHover(QPoint p, QPoint global) {
  QWidget* window = Window();
  if (window == nullptr) return;
  window->setCursor(CursorFor(HitTestPanel(p, window->width(), window->height())));
  // If the panel gets a move at a point inside the tool window, it is lying over that window
  // there.
  if (tool_ != nullptr && tool_->WindowRect().contains(global)) RaiseToolWindow();
}

void CDrawerPanel::OnFrameDrag(QPoint global) {
  QWidget* window = Window();
  QWidget* owner = Owner();
  if (window == nullptr || owner == nullptr) return;
  // Grabbed at (300, 200) with the pointer now at (320, 190), the offset (20, -10) is applied to
  // the frame as it lay at the press.
  const QRect proposed = DraggedFrame(drag_start_frame_, drag_hit_, global - drag_start_global_);
  const QRect frame = ClampPanelFrame(proposed, Edges{0, 0, owner->width(), owner->height()});
  // A frame held at the owner's edge stays equal while the pointer moves on, so no relayout is
  // posted.
  if (frame == window->geometry()) return;
  // Only a resize gives a flat selection the size its window shows.
  if (frame.width() != window->width()) flat_width_ = false;
  if (frame.height() != window->height()) flat_height_ = false;
  window->setGeometry(frame);
  // Posted after the geometry is set, so the receiver finds the new frame.
  PostRelayout(owner, this);
  Repaint();
}

// Every key is reported as handled. Esc gives up the shape in progress first and goes to the owner
// just when there was none.
bool CDrawerPanel::OnKey(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    if (editor_.Discard()) {
      Repaint();
    } else if (QWidget* owner = Owner()) {
      PostKey(owner, *event);
    }
    return true;
  }
  if (event->key() == Qt::Key_V && (event->modifiers() & Qt::ControlModifier)) {
    const QString text = QGuiApplication::clipboard()->text();
    if (!text.isEmpty() && editor_.Paste(text)) Repaint();
    return true;
  }
  bool typed = false;
  // `Type` stands before `|| typed` so that each character reaches the editor even after an
  // earlier one was accepted.
  for (const QChar c : event->text()) typed = editor_.Type(c.unicode()) || typed;
  if (typed) Repaint();
  return true;
}

void CDrawerPanel::OnStyle() {
  if (tool_ != nullptr && current_tool_ != -1)
    editor_.Restyle(current_tool_, tool_->ColourFor(current_tool_), tool_->WidthFor(current_tool_));
  Repaint();
}

void CDrawerPanel::OnCaretTimer() {
  if (Window() != nullptr && editor_.HasOpenTextBox()) Repaint();
}

// Posts Esc to the panel at each tick on which the key is down, so it takes the same path through
// `OnKey` as a real press.
void CDrawerPanel::OnEscTimer() {
  QWidget* window = Window();
  if (window == nullptr) {
    // Closed with the editing stage: nothing is left to close, so stop asking the display.
    esc_timer_->stop();
    return;
  }
  // Handled as a key press on the panel: a shape in progress goes first, then the tool.
  if (EscapeKeyDown()) PostKey(window, QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
}

}  // namespace dodori
