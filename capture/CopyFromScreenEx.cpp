/*
 * Runs the annotation stage in a window taken over from the caller and turns the result into a
 * file or a picture for a handler. Start makes the drawing panel, the tool window and the readout
 * on that window, and Relayout places the last two beside the panel. Tool bar commands reach
 * WindowProc as messages and go on to RunCommand. Save, Done and Send commit the panel first and
 * end in FinishFromLiveScreen, which closes the window, waits, captures the region again and draws
 * the shapes on it.
 */
#include "CopyFromScreenEx.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>
#include <QPainter>
#include <QTimer>

#include "CapturePlacement.h"
#include "DrawerPanel.h"
#include "DrawerTool.h"
#include "ScreenCapture.h"
#include "ToolTipWindow.h"

namespace dodori {

namespace {

constexpr int kReadoutFontHeight = 14;

// Adds width and height instead of using right() and bottom(), which Qt counts as inside:
// QRect(10, 20, 100, 50) becomes {10, 20, 110, 70}.
Edges ToEdges(const QRect& r) { return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }

bool IsLeftDoubleClick(const QEvent* event) {
  // The type is tested before the cast, which is valid only for mouse events.
  return (event->type() == QEvent::MouseButtonDblClick || event->type() == QEvent::NonClientAreaMouseButtonDblClick) &&
         static_cast<const QMouseEvent*>(event)->button() == Qt::LeftButton;
}

bool IsRightPress(const QEvent* event) {
  return (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::NonClientAreaMouseButtonPress) &&
         static_cast<const QMouseEvent*>(event)->button() == Qt::RightButton;
}

}  // namespace

CCopyFromScreenEx::CCopyFromScreenEx() : timer_context_(std::make_unique<QObject>()) {}

CCopyFromScreenEx::~CCopyFromScreenEx() {
  // Goes first, because the waiting callback uses this object and panel_. A save, done or send
  // still in its delay is dropped, and its handler is not called.
  timer_context_.reset();
  readout_.reset();
  panel_.reset();
  tool_.reset();
  CloseWindow();
}

bool CCopyFromScreenEx::Start(const Edges& selection, QImage screen, QWidget* window) {
  // Filled before the panel is created, since the panel is given a pointer to this surface.
  screen_.Attach(std::move(screen));
  if (!Attach(window)) return false;
  panel_ = std::make_unique<CDrawerPanel>();
  if (!panel_->Create(QRect(selection.left, selection.top, selection.Width(), selection.Height()), window, &screen_))
    return false;
  tool_ = std::make_unique<CDrawerTool>();
  // Read once here: a send handler set after Start does not change what the tool bar offers.
  tool_->OfferSend(send_handler_ != nullptr);
  if (!tool_->Create(window)) return false;
  tool_->Relayout();
  // After the tool window itself: every command reaches the tool first.
  tool_->MainBar()->AddListener(window);
  // Panel and tool window refer to each other, so they are linked only when both have been
  // created.
  panel_->SetTool(tool_.get());
  tool_->SetDrawingSurface(panel_->Window());
  readout_ = std::make_unique<CToolTipWindow>();
  if (!readout_->Create(ToolWindowStyle::Popup | ToolWindowStyle::Visible, 0, 0, 1, 1, window,
                        ToolWindowExStyle::ToolWindow | ToolWindowExStyle::NoActivate | ToolWindowExStyle::KeyColour))
    return false;
  readout_->SetFontHeight(kReadoutFontHeight);
  Relayout();
  panel_->Repaint();
  return true;
}

void CCopyFromScreenEx::Relayout() {
  // A TWM_RELAYOUT message leads here too, so nothing is assumed about how far Start got; the
  // readout and the tool window are checked separately below.
  if (Window() == nullptr || panel_ == nullptr || panel_->Window() == nullptr) return;
  const Edges S = ToEdges(panel_->Region());
  const Edges W = ToEdges(WindowRect());
  if (readout_ != nullptr && readout_->Window() != nullptr) {
    // Only a new text: the same text again would mark a never-measured readout as measured.
    const QString text = EditReadoutText(QSize(S.Width(), S.Height()));
    if (text != readout_->Text()) readout_->SetText(text);
    else readout_->Window()->show();
    // Read after the text is set, so that the placement works with the readout's current size.
    const QRect r = readout_->WindowRect();
    if (auto at = PlaceInRegions(r.size(), EditReadoutRegions(W, S)); at && *at != r.topLeft())
      readout_->MoveWindowTo(*at);
  }
  if (tool_ != nullptr && tool_->Window() != nullptr) {
    const QRect r = tool_->WindowRect();
    if (auto at = PlaceInRegions(r.size(), EditToolRegions(W, S)); at && *at != r.topLeft()) {
      tool_->MoveWindowTo(*at);
      tool_->Window()->raise();
    }
  }
}

void CCopyFromScreenEx::SelectTool(int id) {
  if (panel_ == nullptr || tool_ == nullptr) return;
  // The tool window has chosen or unchosen the tool already.
  panel_->SelectTool(tool_->OptionBar() != nullptr ? id : -1);
}

void CCopyFromScreenEx::RunCommand(int id) {
  switch (id) {
    case kCmdRectangle:
    case kCmdEllipse:
    case kCmdArrow:
    case kCmdPen:
    case kCmdText:
      SelectTool(id);
      break;
    case kCmdUndo:
      if (panel_ != nullptr) panel_->Undo();
      break;
    case kCmdSave:
      Save();
      break;
    case kCmdExit:
      // Closes later, through the window's own queue, as a right click would.
      if (QWidget* window = Window()) {
        // The event queue owns the posted event and deletes it. It comes back through WindowProc,
        // where IsRightPress closes the window.
        QCoreApplication::postEvent(window, new QMouseEvent(QEvent::MouseButtonPress, QPointF(), QPointF(),
                                                            Qt::RightButton, Qt::RightButton, Qt::NoModifier));
      }
      break;
    case kCmdDone:
      Done();
      break;
    case kCmdSend:
      Send();
      break;
    default:
      break;
  }
}

bool CCopyFromScreenEx::HasRegion() const { return panel_ != nullptr && !panel_->Region().isEmpty(); }

void CCopyFromScreenEx::Save() {
  // finishing_ turns down a second command during the delay; without a host the dialog is not
  // opened at all.
  if (finishing_ || Window() == nullptr || save_host_ == nullptr || !HasRegion()) return;
  const std::weak_ptr<int> alive = alive_;
  const std::optional<QString> name =
      save_host_->AskFileName(Window(), DefaultCaptureFileName(QDateTime::currentDateTime()));
  // The expiry test must stay first: if this object was deleted during the dialog, even Window()
  // would read freed memory.
  if (alive.expired() || !name || name->isEmpty() || Window() == nullptr) return;
  // A text box still open holds words the user expects in the file.
  if (panel_ != nullptr) panel_->Commit();
  const QString path = WithJpgSuffix(*name);
  // The callback holds its own share of the host, so the host lasts until the file is written. The
  // tool's window is closed by then, hence the null owner.
  std::shared_ptr<CaptureSaveHost> host = save_host_;
  FinishFromLiveScreen([host, path](const QImage& picture) {
    if (!picture.isNull()) WriteCaptureJpeg(picture, path, *host, nullptr);
  });
}

void CCopyFromScreenEx::Done() {
  if (finishing_ || Window() == nullptr || !HasRegion()) return;
  if (panel_ != nullptr) panel_->Commit();
  // With no done handler the tool still closes and captures, and the result is dropped; Send
  // refuses instead and stays open.
  CaptureDoneHandler handler = done_handler_;
  FinishFromLiveScreen([handler](const QImage& picture) {
    if (!picture.isNull() && handler) handler(CaptureDoneResult(picture));
  });
}

void CCopyFromScreenEx::Send() {
  if (finishing_ || Window() == nullptr || !HasRegion() || !send_handler_) return;
  if (panel_ != nullptr) panel_->Commit();
  CaptureDoneHandler handler = send_handler_;
  FinishFromLiveScreen([handler](const QImage& picture) {
    if (!picture.isNull()) handler(CaptureDoneResult(picture));
  });
}

void CCopyFromScreenEx::FinishFromLiveScreen(std::function<void(const QImage&)> then) {
  finishing_ = true;
  // Read while the panel's window is still open, and kept by value for the callback.
  const QRect region = panel_ != nullptr ? panel_->Region() : QRect();
  CloseWindow();
  // The event loop runs meanwhile, so the windows beneath draw themselves again
  // before the screen is read.
  QTimer::singleShot(kRecaptureDelayMs, timer_context_.get(), [this, region, then = std::move(then)] {
    QImage picture = CaptureScreenRect(region);
    // QPainter cannot paint on a null image, so a failed capture skips the shapes and goes to the
    // callback as null. The block also ends the painter before the picture is passed on.
    if (!picture.isNull() && panel_ != nullptr) {
      QPainter painter(&picture);
      panel_->DrawCommitted(painter);
    }
    // Cleared before the callback, since no member is touched once the handler has control.
    finishing_ = false;
    then(picture);
  });
}

bool CCopyFromScreenEx::WindowProc(QWidget* window, QEvent* event) {
  if (IsLeftDoubleClick(event)) {
    RunCommand(kCmdDone);
    return true;
  }
  if (IsRightPress(event) ||
      (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)) {
    // Closes at once, with no commit and no capture, so the shapes drawn so far are not saved.
    CloseWindow();
    return true;
  }
  if (const ToolMessage* message = AsToolMessage(event)) {
    if (message->type() == TWM_COMMAND) {
      // A command with an id outside this range is still consumed, with no effect.
      if (message->LParam() >= kCmdRectangle && message->LParam() <= kCmdSend) RunCommand(message->LParam());
      return true;
    }
    if (message->type() == TWM_RELAYOUT) {
      Relayout();
      return true;
    }
  }
  return DefaultProc(window, event);
}

}  // namespace dodori
