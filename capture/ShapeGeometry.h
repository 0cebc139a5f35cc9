#pragma once
// The drawing panel's geometry as plain functions: where a frame is grabbed to
// move or resize it, how a proposed frame is kept on the screen, the arrow's
// head and when a shape is too small to keep. No widget and no painter here.

#include <QPoint>
#include <QRect>
#include <array>
#include <vector>

namespace dodori {

// Edges of a rectangle with the right and bottom edges outside it, as the
// panel's algorithms count them (a 10-px band at the left is 0 <= x < 10).
struct Edges {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Contains(QPoint p) const { return p.x() >= left && p.x() < right && p.y() >= top && p.y() < bottom; }
  bool operator==(const Edges&) const = default;
};

// The box two points span, from the smaller to the larger coordinates.
Edges BoxOf(QPoint a, QPoint b);

// The tools' ids, which are also the kinds of their shapes.
enum ShapeKind : int {
  kShapeRectangle = 100,
  kShapeEllipse = 101,
  kShapeArrow = 102,
  kShapeFreehand = 103,
  kShapeText = 104,
};

// Where a pointer inside an unlocked panel of the given client size grabs it.
enum class PanelHit {
  kTopLeft,
  kTopRight,
  kBottomLeft,
  kBottomRight,
  kLeft,
  kTop,
  kRight,
  kBottom,
  kCaption,  // anywhere else: dragging moves the whole frame
};
// The corners win over the edges; bands are 10 px wide inside the client area.
PanelHit HitTestPanel(QPoint p, int width, int height);

// A proposed frame (x, y, width, height) kept within the owner's rectangle:
// first moved back in by the excess at the right and bottom, then its origin
// raised to 0, then cut at the right and bottom if it is still too large.
QRect ClampPanelFrame(QRect proposed, const Edges& owner);

// The frame that dragging by `hit` by (dx, dy) from `start` proposes.
QRect DraggedFrame(QRect start, PanelHit hit, QPoint delta);

// The filled head of an arrow from tail to tip drawn with a pen of `width`:
// tip, the two corners of its base, tip. It is 2 * max(width, 5) long and as
// wide. A tail on the tip gives a head of no size at the tip.
std::array<QPoint, 4> ArrowHead(QPoint tail, QPoint tip, int width);

// True when a shape of these points and width is too small to draw or keep:
// fewer than 2 points, or at most 10 points whose first and last lie less than
// min(2 * width, 20) apart.
bool IsDegenerate(const std::vector<QPoint>& points, int width);

}  // namespace dodori
