#pragma once
// The floating copy of the embedded chat window (F10): a top-level window of
// its own look, an equal view of the same session. What only a window of its
// own does lives here: closing from its title bar, Enter that no control took,
// dragging by a free point, and the resize limits the window system keeps.

#include <QPoint>
#include <optional>

#include "CChatDlg.h"

namespace dodori {

class FloatingChatDlg : public CChatDlg {
  Q_OBJECT
public:
  // A copy of `embedded`, which owns it.
  explicit FloatingChatDlg(CChatDlg& embedded);

  // Limits for the user's resizing, kept by the window system: a widget's own
  // limits would bend the rectangle restored from setting.ini, which is taken as restored.
  void UpdateResizeLimits();
  // Starts as `embedded` shows now: its controls, page, text and the pictures so
  // far; the lists show the session's rows, measured for the copy's own width.
  void StartAs(const CChatDlg& embedded);

protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

private:
  // Where the copy was grabbed, relative to its top-left corner, while dragged by hand.
  std::optional<QPoint> drag_offset_;
};

}  // namespace dodori
