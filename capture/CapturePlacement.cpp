/*
 * Turns rectangles and pointer positions into window corners, drag decisions and readout texts,
 * and keeps no state. The region functions list candidates around a drag or a drawing surface in
 * order of preference, and PlaceInRegions takes the first one large enough. The two distance tests
 * share one squared distance and differ only at exactly 10 px.
 */
#include "CapturePlacement.h"

namespace dodori {

namespace {

// Twice kInset, so a window set 5 px from one edge also keeps more than 5 px free at the opposite
// one.
constexpr int kSpare = 10;  // a region must be larger than the window by more than this
constexpr int kInset = 5;   // the window's distance from the region's edges
constexpr int kDragDistance = 10;

long long SquaredDistance(QPoint a, QPoint b) {
  const long long dx = static_cast<long long>(a.x()) - b.x();
  const long long dy = static_cast<long long>(a.y()) - b.y();
  return dx * dx + dy * dy;
}

QString FormatSize(const char* format, int a, int b) { return QString::asprintf(format, a, b); }

}  // namespace

std::optional<QPoint> PlaceInRegions(QSize size, const PlacementRegions& regions) {
  for (const PlacementRegion& r : regions) {
    const Edges& a = r.area;
    // In 64 bits: a region from untrusted rectangles may span the whole int range.
    if (static_cast<long long>(size.width()) + kSpare >= static_cast<long long>(a.right) - a.left) continue;
    if (static_cast<long long>(size.height()) + kSpare >= static_cast<long long>(a.bottom) - a.top) continue;
    // A 100 x 40 window fits the region {0, 0, 111, 51}, as 110 < 111 and 50 < 51; with fx and fy
    // > 0 it lands at (6, 6).
    const int x = r.fx > 0 ? a.right - size.width() - kInset : a.left + kInset;
    const int y = r.fy > 0 ? a.bottom - size.height() - kInset : a.top + kInset;
    return QPoint(x, y);
  }
  return std::nullopt;
}

// When the drag runs left or up, some of these regions get a negative width or height, and the
// size test in PlaceInRegions skips them.
PlacementRegions SelectionHintRegions(const Edges& W, QPoint P, QPoint Q) {
  return {{
      {{P.x(), W.top, W.right, P.y()}, -1, +1},
      {{W.left, P.y(), P.x(), Q.y()}, +1, -1},
      {{W.left, Q.y(), Q.x(), W.bottom}, -1, -1},
      {{Q.x(), P.y(), W.right, Q.y()}, -1, -1},
      {{P.x(), P.y(), Q.x(), Q.y()}, -1, -1},
  }};
}

PlacementRegions EditReadoutRegions(const Edges& W, const Edges& S) {
  return {{
      {{S.left, W.top, W.right, S.top}, -1, +1},
      {{W.left, S.top, S.left, W.bottom}, +1, -1},
      {{S.right, S.top, W.right, W.bottom}, -1, -1},
      {{S.left, S.bottom, W.right, W.bottom}, -1, -1},
      {S, -1, -1},
  }};
}

// S itself comes third, so a selection reaching down to the bottom of W gets the tools inside its
// own lower right corner.
PlacementRegions EditToolRegions(const Edges& W, const Edges& S) {
  return {{
      {{W.left, S.bottom, S.right, W.bottom}, +1, -1},
      {{S.left, S.bottom, W.right, W.bottom}, -1, -1},
      {S, +1, +1},
      {{W.left, W.top, S.right, S.top}, +1, +1},
      {{S.left, W.top, W.right, S.top}, -1, +1},
  }};
}

// The offset (6, 8) is exactly 10 px: no drag yet here, but already a rectangle for
// ShowsDragRectangle.
bool IsDragDistance(QPoint press, QPoint pointer) {
  return SquaredDistance(press, pointer) > static_cast<long long>(kDragDistance) * kDragDistance;
}

bool ShowsDragRectangle(QPoint press, QPoint pointer) {
  return SquaredDistance(press, pointer) >= static_cast<long long>(kDragDistance) * kDragDistance;
}

QString DragReadoutText(QPoint press, QPoint pointer) {
  return FormatSize("当前区域:(%4d, %4d)", pointer.x() - press.x(), pointer.y() - press.y());
}

QString EditReadoutText(QSize size) {
  return FormatSize("当前区域:(%4d, %4d)\n双击可以快速完成截图", size.width(), size.height());
}

}  // namespace dodori
