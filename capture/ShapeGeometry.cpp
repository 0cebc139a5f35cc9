/*
 * Stateless arithmetic for moving and resizing the panel frame and for measuring shapes.
 * HitTestPanel names the grabbed part, DraggedFrame turns that and a pointer offset into a
 * proposed frame, and ClampPanelFrame fits a proposal into its owner. Far edges are taken as x +
 * width, since QRect::right() is one less.
 */
#include "ShapeGeometry.h"

#include <algorithm>
#include <cmath>

namespace dodori {

namespace {

constexpr int kBand = 10;

// v + 0.5 truncated toward zero, as the head's corners are rounded.
int RoundHalfUp(double v) { return static_cast<int>(v + 0.5); }

}  // namespace

Edges BoxOf(QPoint a, QPoint b) {
  return {std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()), std::max(a.y(), b.y())};
}

// The first match wins, so the corners must come before the edge bands that cover them. In a panel
// 15 px wide the left and right bands overlap, and x = 7 between the corners counts as left.
PanelHit HitTestPanel(QPoint p, int w, int h) {
  if (Edges{0, 0, kBand, kBand}.Contains(p)) return PanelHit::kTopLeft;
  if (Edges{w - kBand, 0, w, kBand}.Contains(p)) return PanelHit::kTopRight;
  if (Edges{0, h - kBand, kBand, h}.Contains(p)) return PanelHit::kBottomLeft;
  if (Edges{w - kBand, h - kBand, w, h}.Contains(p)) return PanelHit::kBottomRight;
  if (Edges{0, 0, kBand, h}.Contains(p)) return PanelHit::kLeft;
  if (Edges{0, 0, w, kBand}.Contains(p)) return PanelHit::kTop;
  if (Edges{w - kBand, 0, w, h}.Contains(p)) return PanelHit::kRight;
  if (Edges{0, h - kBand, w, h}.Contains(p)) return PanelHit::kBottom;
  return PanelHit::kCaption;
}

// The steps depend on their order. With owner.right = 800, x = 700 and w = 200 become x = 600; x =
// 50 and w = 1000 move to x = -200, are raised to 0, and only then is w cut to 800.
QRect ClampPanelFrame(QRect proposed, const Edges& owner) {
  int x = proposed.x();
  int y = proposed.y();
  int w = proposed.width();
  int h = proposed.height();
  if (x + w > owner.right) x -= x + w - owner.right;
  if (y + h > owner.bottom) y -= y + h - owner.bottom;
  x = std::max(x, 0);
  y = std::max(y, 0);
  if (x + w > owner.right) w = owner.right - x;
  if (y + h > owner.bottom) h = owner.bottom - y;
  return QRect(x, y, w, h);
}

QRect DraggedFrame(QRect start, PanelHit hit, QPoint d) {
  int left = start.x();
  int top = start.y();
  int right = start.x() + start.width();
  int bottom = start.y() + start.height();
  const bool movesLeft = hit == PanelHit::kLeft || hit == PanelHit::kTopLeft || hit == PanelHit::kBottomLeft;
  const bool movesRight = hit == PanelHit::kRight || hit == PanelHit::kTopRight || hit == PanelHit::kBottomRight;
  const bool movesTop = hit == PanelHit::kTop || hit == PanelHit::kTopLeft || hit == PanelHit::kTopRight;
  const bool movesBottom = hit == PanelHit::kBottom || hit == PanelHit::kBottomLeft || hit == PanelHit::kBottomRight;
  // A caption drag sets none of the four flags and keeps the size.
  if (hit == PanelHit::kCaption) return start.translated(d);
  // An edge stops one pixel short of the opposite one, so the frame never turns inside out.
  if (movesLeft) left = std::min(left + d.x(), right - 1);
  if (movesRight) right = std::max(right + d.x(), left + 1);
  if (movesTop) top = std::min(top + d.y(), bottom - 1);
  if (movesBottom) bottom = std::max(bottom + d.y(), top + 1);
  return QRect(left, top, right - left, bottom - top);
}

std::array<QPoint, 4> ArrowHead(QPoint tail, QPoint tip, int width) {
  const double dx = tail.x() - tip.x();
  const double dy = tail.y() - tip.y();
  const double len = std::sqrt(dx * dx + dy * dy);
  if (len == 0) return {tip, tip, tip, tip};
  const double l = std::max(width, 5);
  // (a, b) is the middle of the base, 2 * l from the tip towards the tail; (-d, c) is a step of l
  // at right angles to the shaft. Tip (0, 0), tail (100, 0) and width 3 give l = 5 and corners
  // (10, 5) and (10, -5).
  const int a = tip.x() + RoundHalfUp(2 * l * dx / len);
  const int b = tip.y() + RoundHalfUp(2 * l * dy / len);
  const int c = RoundHalfUp(l * dx / len);
  const int d = RoundHalfUp(l * dy / len);
  return {tip, QPoint(a - d, b + c), QPoint(a + d, b - c), tip};
}

bool IsDegenerate(const std::vector<QPoint>& points, int width) {
  if (points.size() < 2) return true;
  // A longer trace is kept even if it ends where it began, as a closed freehand loop does.
  if (points.size() > 10) return false;
  const double dx = points.back().x() - points.front().x();
  const double dy = points.back().y() - points.front().y();
  // Width 3 needs a distance of 6, width 12 the capped 20; a distance equal to the limit is kept.
  return std::sqrt(dx * dx + dy * dy) < std::min(2.0 * width, 20.0);
}

}  // namespace dodori
