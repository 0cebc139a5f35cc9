// The drawing surface of the editing stage: a window exactly over the chosen
// rectangle of the frozen screen.
//
// Unlocked (no tool chosen and no shape), it is a frame that the pointer moves
// (anywhere inside) and resizes (10-px bands at its edges and corners), kept
// within its owner. Locked, the pointer draws rectangles, ellipses, arrows,
// freehand lines and text boxes on it; the committed shapes are kept in order
// and the newest can be undone.
//
// The panel's own window only takes the pointer and the keys (it is layered
// at opacity kPanelOpacity and paints nothing itself). What the user sees is
// painted into the owner, the full-screen window of the editing stage: the
// panel watches the owner's paints and draws the dimmed frozen screen there,
// with the panel's content (undimmed screen, committed shapes, the shape in
// progress and the green selection frame) over the panel's rectangle. A
// repaint asks the owner to paint only the smallest rectangle holding the
// panel's last painted rectangle and its current one (the whole owner at the
// first paint).
//
// Also sent to the owner: double-clicks and right-button presses (posted, as
// mouse events in owner coordinates), Esc when no shape is in progress (also
// when Esc is held down while another window has the keyboard: the panel
// polls the key), and TWM_RELAYOUT after every move or resize of the frame.
#pragma once

#include "BitmapSurface.h"
#include "ShapeEditor.h"
#include "ToolWindow.h"

#include <QPointer>
#include <QRect>
#include <memory>

class QKeyEvent;
class QMouseEvent;
class QObject;
class QPainter;
class QTimer;

namespace dodori {

class CDrawerTool;

class CDrawerPanel : public CToolWindow {
public:
  // Repaint interval of an open text box, so that its caret blinks.
  static constexpr int kCaretTimerMs = 1000;
  // Interval at which the panel looks whether Esc is held down, so that Esc
  // works while another window has the keyboard.
  static constexpr int kEscTimerMs = 100;

  CDrawerPanel();
  // Discards every shape and releases the cache; closes a window still open.
  ~CDrawerPanel() override;

  // A visible window at `screenRect` (screen coordinates), owned by `owner`
  // (the full-screen window, whose pixel (x, y) is pixel (x, y) of `screen`),
  // drawing on `screen`, the frozen screen. The panel only reads `screen`,
  // which must outlive the window. False when no window was made.
  bool Create(const QRect& screenRect, QWidget* owner, const BitmapSurface* screen);
  // Where the current colour and width are read. Without a tool: palette
  // entry 0 and the smallest pen.
  void SetTool(CDrawerTool* tool) { tool_ = tool; }

  // Locks (drawing) or unlocks (moving and resizing). While shapes exist the
  // panel stays locked whatever is asked. Locking fills the cache with the
  // undimmed frozen screen under the panel and the committed shapes.
  void SetLocked(bool locked);
  bool IsLocked() const { return locked_; }
  // Tool id for new shapes, -1 for none.
  void SetCurrentTool(int tool) { current_tool_ = tool; }
  int CurrentTool() const { return current_tool_; }
  // What choosing (or, with -1, unchoosing) a tool does to the panel: a shape
  // in progress of another kind is committed, the panel is locked while a tool
  // is chosen or shapes exist, and the tool becomes current.
  void SelectTool(int tool);

  // Finishes the shape in progress: a dragged shape or an open text box with
  // text is committed, a degenerate shape or an empty text box discarded.
  // Call before saving, so an open text box is in the picture.
  void Commit();
  // Discards the shape in progress, or else removes the newest committed shape.
  void Undo();
  // Draws every committed shape, oldest first, as saved, in panel client
  // coordinates (translate the painter to map them onto a captured picture).
  void DrawCommitted(QPainter& painter) const;

  // The rectangle of the screen the panel stands for, which save and done
  // capture: its window's, except that a selection of no width or height keeps
  // that 0 (its window has at least 1 px each way) until the frame is resized.
  QRect Region() const;

  const ShapeEditor& Editor() const { return editor_; }
  // The frozen screen under the panel with the committed shapes (valid while locked).
  const BitmapSurface& Cache() const { return cache_; }
  // The owner's rectangle the last paint covered, in owner coordinates (empty
  // before the first).
  QRect LastPainted() const { return last_painted_; }

  // Paints `rect` (owner coordinates) of the owner as the editing stage shows it.
  void PaintOwner(QPainter& painter, const QRect& rect);
  // Asks the owner to paint the union of the last painted and current rectangles.
  void Repaint();

  bool WindowProc(QWidget* window, QEvent* event) override;

private:
  QWidget* Owner() const;
  QRect PanelRect() const;  // in owner coordinates
  Edges Client() const;
  void RebuildCache();
  void DrawOntoCache(const Shape& shape);
  void PaintContent(QPainter& painter, const QRect& panel);
  void RaiseToolWindow();
  void PostToOwner(const QMouseEvent& event);
  bool OnMouse(QWidget* window, QMouseEvent* event);
  void OnLockedPress(QPoint p);
  void OnLockedRelease(QPoint p);
  void OnFrameHover(QPoint p, QPoint global);
  void OnFrameDrag(QPoint global);
  bool OnKey(QKeyEvent* event);
  void OnStyle();
  void OnCaretTimer();
  void OnEscTimer();

  ShapeEditor editor_;
  BitmapSurface cache_;
  const BitmapSurface* screen_ = nullptr;
  CDrawerTool* tool_ = nullptr;
  QPointer<QWidget> owner_;
  std::unique_ptr<QObject> owner_paints_;
  std::unique_ptr<QTimer> caret_timer_;
  std::unique_ptr<QTimer> esc_timer_;
  QRect last_painted_;
  bool locked_ = false;
  int current_tool_ = -1;
  // The selection had no width (height): see Region().
  bool flat_width_ = false;
  bool flat_height_ = false;
  // An unlocked frame being dragged: where it was grabbed and how it lay.
  bool dragging_ = false;
  PanelHit drag_hit_ = PanelHit::kCaption;
  QPoint drag_start_global_;
  QRect drag_start_frame_;
};

}  // namespace dodori
