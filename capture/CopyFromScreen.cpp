/*
 * Freezes the primary screen into a surface, shows it dimmed in a full-screen overlay and lets the
 * pointer pick a rectangle from it. Start captures first, then makes the overlay, the hint and the
 * candidate list. WindowProc turns events into the pointer handlers, which change press_,
 * pointer_, hovered_, dragging_ and finished_; Paint draws from that state, and StartEditor forms
 * the selection from it before passing the frozen picture and the window to the editor.
 */
#include "CopyFromScreen.h"

#include <algorithm>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>

#include "CapturePlacement.h"
#include "CopyFromScreenEx.h"
#include "ScreenCapture.h"
#include "WindowList.h"

namespace dodori {

namespace {

const QColor kGreen(0, 255, 0);
constexpr int kHoverPen = 5;
constexpr int kCorner = 10;
constexpr int kHintFontHeight = 14;
const char* const kHintText = "按住鼠标左键选择截图区域\n鼠标右键或ESC键退出截屏";

QRect ToQRect(const Edges& e) { return QRect(e.left, e.top, e.Width(), e.Height()); }

}  // namespace

void DrawSelectionFrame(QPainter& painter, QPoint a, QPoint b) {
  painter.save();
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(kGreen, 1));
  // Through the pixels a and b - (1, 1) themselves: a 1 px pen's drawRect(x,
  // y, w, h) covers columns x to x + w and rows y to y + h.
  const QPoint c(b.x() - 1, b.y() - 1);
  // For a = (10, 10) and b = (30, 20), c is (29, 19) and drawRect(10, 10, 19, 9) covers columns 10
  // to 29. The min and max keep width and height from going negative when the drag runs left or
  // up.
  const int left = std::min(a.x(), c.x()), top = std::min(a.y(), c.y());
  painter.drawRect(left, top, std::max(a.x(), c.x()) - left, std::max(a.y(), c.y()) - top);
  // Subtracting kCorner ends the squares on the outline's last pixels: with b.x() = 30 they cover
  // columns 20 to 29.
  for (int x : {a.x(), b.x() - kCorner})
    for (int y : {a.y(), b.y() - kCorner}) painter.fillRect(x, y, kCorner, kCorner, kGreen);
  painter.restore();
}

CCopyFromScreen::CCopyFromScreen() = default;

CCopyFromScreen::~CCopyFromScreen() {
  // The editor goes first: it holds the overlay once it took it over.
  editor_.reset();
  // The hint was created on the overlay window, so it goes before that window is closed.
  hint_.reset();
  CloseWindow();
}

bool CCopyFromScreen::Start(int left, int top, int right, int bottom) {
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary == nullptr) return false;
  const QSize size = primary->geometry().size();
  // Only the part on the screen can be shown, measured and captured; a
  // rectangle wholly off it selects nothing, so nothing opens.
  std::optional<Edges> given;
  // A right edge of 0 or less means that no rectangle was given, and the overlay waits for the
  // user.
  if (right > 0) {
    const QRect part = ScreenPart(Edges{left, top, right, bottom}, size);
    if (part.isEmpty()) return false;
    // QRect::right() is the last column inside, but Edges wants the first one outside: a part 100
    // px wide at 0 must give 100, not 99.
    given = Edges{part.left(), part.top(), part.left() + part.width(), part.top() + part.height()};
  }
  // Must come before the overlay is shown, or the overlay would be in its own picture.
  screen_.Attach(CaptureScreenRect(QRect(QPoint(0, 0), size)));
  if (!CreateOverlay(size)) return false;
  CreateHint();
  CollectWindows(given);
  if (given) {
    // What a pointer move to the centre and a release there would do; the
    // user's pointer stays where it is.
    const QPoint centre((given->left + given->right) / 2, (given->top + given->bottom) / 2);
    // With the button passed as up, dragging_ stays false, so the release below goes by hovered_
    // and starts the editor only if a candidate was found at the centre.
    OnPointerMove(centre, false);
    OnLeftUp();
  }
  return true;
}

bool CCopyFromScreen::CreateOverlay(QSize size) {
  if (!Create(ToolWindowStyle::Popup, 0, 0, size.width(), size.height(), nullptr,
              ToolWindowExStyle::ToolWindow | ToolWindowExStyle::Topmost))
    return false;
  QWidget* window = Window();
  // A window of a modal owner is not blocked by it.
  if (owner_window_ != nullptr) {
    // The flags are passed again because setParent without them would turn the overlay into a
    // child widget. Reparenting also hides and moves the window, hence the geometry call here and
    // show() afterwards.
    window->setParent(owner_window_, window->windowFlags());
    window->setGeometry(0, 0, size.width(), size.height());
  }
  window->setFocusPolicy(Qt::StrongFocus);
  window->show();
  window->raise();
  window->activateWindow();
  window->setFocus();
  esc_timer_ = window->startTimer(kEscTimerMs);
  return Window() != nullptr;
}

// Failure is not reported to Start: the overlay works without a hint. hint_ then stays set but has
// no window, which PlaceHint checks for.
void CCopyFromScreen::CreateHint() {
  hint_ = std::make_unique<CToolTipWindow>();
  if (!hint_->Create(ToolWindowStyle::Popup | ToolWindowStyle::Visible, 0, 0, 100, 100, Window(),
                     ToolWindowExStyle::ToolWindow | ToolWindowExStyle::NoActivate))
    return;
  hint_->SetFontHeight(kHintFontHeight);
  hint_->SetText(QString::fromUtf8(kHintText));
  hint_->FollowCursor();
}

void CCopyFromScreen::CollectWindows(const std::optional<Edges>& given) {
  std::vector<uint32_t> excluded;
  // The overlay covers the whole screen on top of the others, so it must not become a candidate
  // for the window under the pointer.
  if (Window() != nullptr) excluded.push_back(uint32_t(Window()->winId()));
  rects_ = CandidateRectangles(ListTopLevelWindows(), excluded, screen_.IsEmpty() ? QSize() : screen_.Size(), given);
  // An index into the old list means nothing in the new one.
  hovered_.reset();
}

void CCopyFromScreen::OnLeftDown(QPoint p) {
  // After a finished drag press_ is one corner of the selection, so a new press must not move it.
  if (finished_) return;
  // With both points equal the distance is 0, so no drag rectangle is drawn until the pointer
  // moves away.
  press_ = pointer_ = p;
}

void CCopyFromScreen::OnPointerMove(QPoint p, bool leftDown) {
  if (leftDown) {
    pointer_ = p;
    if (finished_) return;
    // Up to 10 px hovered_ survives, so a click with a slightly moving hand still takes the
    // highlighted window.
    if (!IsDragDistance(press_, pointer_)) return;
    hovered_.reset();
    Repaint();
    dragging_ = true;
    if (hint_ != nullptr) {
      hint_->SetText(DragReadoutText(press_, pointer_));
      hint_->SetFontHeight(kHintFontHeight);
      PlaceHint();
    }
    return;
  }
  // OnLeftUp leaves dragging_ set, so highlighting does not resume after a drag until OnCancel
  // clears it.
  if (dragging_) return;
  if (hint_ != nullptr) hint_->FollowCursor();
  hovered_ = CandidateAt(rects_, p);
  Repaint();
}

void CCopyFromScreen::PlaceHint() {
  if (hint_ == nullptr || hint_->Window() == nullptr || Window() == nullptr) return;
  const Edges w{0, 0, Window()->width(), Window()->height()};
  const QRect hint = hint_->WindowRect();
  if (auto at = PlaceInRegions(hint.size(), SelectionHintRegions(w, press_, pointer_)); at && *at != hint.topLeft())
    hint_->MoveWindowTo(*at);
}

void CCopyFromScreen::OnLeftUp() {
  if (dragging_) {
    // Set before StartEditor, which uses the dragged box only when finished_ is true. A release
    // with neither a drag nor a hovered window does nothing.
    finished_ = true;
    StartEditor();
  } else if (hovered_) {
    StartEditor();
  }
}

void CCopyFromScreen::OnDoubleClick() { StartEditor(); }

void CCopyFromScreen::OnCancel() {
  if (dragging_) {
    dragging_ = false;
    finished_ = false;
    Repaint();
    return;
  }
  CloseWindow();
}

void CCopyFromScreen::StartEditor() {
  std::optional<Edges> selection;
  if (finished_) selection = BoxOf(press_, pointer_);
  else if (hovered_) selection = rects_[*hovered_];
  editor_.reset();
  editor_ = std::make_unique<CCopyFromScreenEx>();
  // Host and handlers are set before Start, because the editor decides there whether to offer the
  // send command.
  editor_->SetSaveHost(save_host_);
  editor_->SetDoneHandler(done_handler_);
  editor_->SetSendHandler(send_handler_);
  if (selection) {
    QWidget* window = Window();
    // The timer belongs to the window and not to this object, so it is stopped while its id is
    // still known; otherwise it would go on ticking during the editing stage.
    if (window != nullptr && esc_timer_ != 0) window->killTimer(esc_timer_);
    esc_timer_ = 0;
    // Detach leaves screen_ empty: from here on the editor holds the frozen picture.
    editor_->Start(*selection, screen_.Detach(), window);
  }
  if (hint_ != nullptr) hint_->CloseWindow();
  hint_.reset();
}

void CCopyFromScreen::Repaint() {
  if (Window() != nullptr) Window()->update();
}

void CCopyFromScreen::Paint(QWidget* window) {
  BitmapSurface surface;
  if (!surface.EnsureSize(window)) return;
  {
    QPainter painter(&surface.Image());
    const QImage& frozen = screen_.Image();
    if (!frozen.isNull()) {
      DrawDimmed(painter, surface.Width(), surface.Height(), frozen, 0, 0, surface.Width(), surface.Height(),
                 kDimOpacity);
    }
    if (hovered_ && *hovered_ < rects_.size()) {
      const QRect r = ToQRect(rects_[*hovered_]);
      // Copies the undimmed pixels back over the dimmed backdrop, so the hovered window stands out
      // at full brightness.
      painter.drawImage(r.topLeft(), frozen, r);
      painter.setPen(QPen(kGreen, kHoverPen));
      painter.setBrush(Qt::NoBrush);
      // drawRect reaches one pixel past width and height, so one is taken off: for a window 100 px
      // wide the pen's centre runs from column 0 to 99.
      painter.drawRect(r.adjusted(0, 0, -1, -1));
    }
    // Goes by the two points and not by dragging_; both start at (0, 0), so nothing is drawn
    // before the first press.
    if (ShowsDragRectangle(press_, pointer_)) {
      const Edges box = BoxOf(press_, pointer_);
      const QRect r = ToQRect(box);
      painter.drawImage(r.topLeft(), frozen, r);
      DrawSelectionFrame(painter, press_, pointer_);
    }
  }
  PaintToWindow(window, surface);
}

bool CCopyFromScreen::WindowProc(QWidget* window, QEvent* event) {
  switch (event->type()) {
    case QEvent::Paint:
      Paint(window);
      return true;
    case QEvent::Timer:
      if (static_cast<QTimerEvent*>(event)->timerId() == esc_timer_) {
        // Sends the polled key as a key event, so that it is handled by the same KeyPress case as
        // a typed Esc.
        if (EscapeKeyDown()) PostKey(window, QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        return true;
      }
      break;
    case QEvent::KeyPress:
      if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        OnCancel();
        return true;
      }
      break;
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::RightButton) OnCancel();
      else if (mouse->button() == Qt::LeftButton) OnLeftDown(mouse->position().toPoint());
      return true;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // For a move event button() is always NoButton; the buttons held down are in buttons().
      OnPointerMove(mouse->position().toPoint(), (mouse->buttons() & Qt::LeftButton) != 0);
      return true;
    }
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) OnLeftUp();
      return true;
    case QEvent::MouseButtonDblClick:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) OnDoubleClick();
      return true;
    default:
      break;
  }
  return DefaultProc(window, event);
}

}  // namespace dodori
