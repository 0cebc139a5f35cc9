// The selection stage of the capture tool: the whole primary screen frozen and
// shown dimmed in a topmost window; the window under the pointer is
// highlighted, a click takes it, a drag draws a free rectangle. Either starts
// the editing stage (CCopyFromScreenEx) in the same window.
//
// The caller owns the object and deletes it when it starts the next capture or
// goes itself; deleting it closes the windows still open.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QPoint>
#include <QPointer>

#include "BitmapSurface.h"
#include "CaptureSave.h"
#include "ShapeGeometry.h"
#include "ToolTipWindow.h"
#include "ToolWindow.h"

class QMouseEvent;

namespace dodori {

class CCopyFromScreenEx;

class CCopyFromScreen : public CToolWindow {
public:
  // Id of the timer that polls the Esc key.
  static constexpr int kEscTimerMs = 100;

  CCopyFromScreen();
  ~CCopyFromScreen() override;

  // The overlay becomes a window of `owner` (for example a modal dialog that
  // must not block it) instead of a window of its own. Set before Start.
  void SetOwnerWindow(QWidget* owner) { owner_window_ = owner; }
  // Where the save command asks for a name and puts the file (none: save does nothing).
  void SetSaveHost(std::shared_ptr<CaptureSaveHost> host) { save_host_ = std::move(host); }
  // Receives the picture of the done command.
  void SetDoneHandler(CaptureDoneHandler handler) { done_handler_ = std::move(handler); }
  // With one, the tool bar offers "发送": done, with the result handed here instead.
  void SetSendHandler(CaptureDoneHandler handler) { send_handler_ = std::move(handler); }

  // Freezes the screen and opens the overlay. With right > 0 the rectangle
  // (left, top, right, bottom), clamped to the screen, is selected by itself,
  // through the same handling a pointer move to its centre and a release would
  // get. False when the overlay cannot be made, or when the rectangle lies
  // wholly off the screen (nothing opens then).
  bool Start(int left, int top, int right, int bottom);

  // The editing stage, once started (none before, or when nothing was selected).
  CCopyFromScreenEx* Editor() const { return editor_.get(); }
  // Candidate rectangles, topmost first.
  const std::vector<Edges>& WindowRectangles() const { return rects_; }
  // Index of the hovered candidate.
  std::optional<size_t> Hovered() const { return hovered_; }
  bool Dragging() const { return dragging_; }
  CToolTipWindow* Hint() const { return hint_.get(); }

  // The handling of the overlay's pointer events, in overlay (= screen) coordinates.
  void OnPointerMove(QPoint p, bool leftDown);
  void OnLeftDown(QPoint p);
  void OnLeftUp();
  void OnDoubleClick();
  // Esc or the right button: ends a drag, else closes the overlay.
  void OnCancel();

  bool WindowProc(QWidget* window, QEvent* event) override;

private:
  bool CreateOverlay(QSize size);
  void CreateHint();
  void CollectWindows(const std::optional<Edges>& given);
  void StartEditor();
  void Paint(QWidget* window);
  void PlaceHint();
  void Repaint();

  bool dragging_ = false;
  bool finished_ = false;
  QPoint press_;
  QPoint pointer_;
  std::unique_ptr<CToolTipWindow> hint_;
  std::vector<Edges> rects_;
  std::optional<size_t> hovered_;
  BitmapSurface screen_;
  std::unique_ptr<CCopyFromScreenEx> editor_;

  int esc_timer_ = 0;
  QPointer<QWidget> owner_window_;
  std::shared_ptr<CaptureSaveHost> save_host_;
  CaptureDoneHandler done_handler_;
  CaptureDoneHandler send_handler_;
};

// Draws the selection frame on the rectangle spanned by a and b (in that
// order: the corner squares lie inside from a towards b): a filled green
// 10 x 10 square at each corner and a 1 px green outline from a to b - (1, 1),
// so that for a before b the outline lies on the rectangle's own edge pixels.
void DrawSelectionFrame(QPainter& painter, QPoint a, QPoint b);

}  // namespace dodori
