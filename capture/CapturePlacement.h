#pragma once
// Where the capture tool puts its small windows, and the numbers of the
// selection drag: plain functions, no widget. Rectangles are Edges (right and
// bottom outside), in screen pixels.

#include <array>
#include <optional>

#include <QPoint>
#include <QSize>
#include <QString>

#include "ShapeGeometry.h"

namespace dodori {

// One candidate region for a window to be placed in: fx > 0 puts the window
// against the region's right edge, else its left; fy > 0 against its bottom,
// else its top (5 px in from the edge either way).
struct PlacementRegion {
  Edges area;
  int fx = -1;
  int fy = -1;
};
using PlacementRegions = std::array<PlacementRegion, 5>;

// The top-left corner for a window of `size` in the first region that holds it
// with more than 10 px to spare each way, or none when no region does (the
// window then stays where it is).
std::optional<QPoint> PlaceInRegions(QSize size, const PlacementRegions& regions);

// Selection stage, the hint beside a drag from press P to pointer Q on the
// full-screen window W: above, left of, below, right of, inside the drag.
PlacementRegions SelectionHintRegions(const Edges& W, QPoint P, QPoint Q);
// Editing stage, the size readout beside the drawing surface S.
PlacementRegions EditReadoutRegions(const Edges& W, const Edges& S);
// Editing stage, the tool window beside the drawing surface S.
PlacementRegions EditToolRegions(const Edges& W, const Edges& S);

// The pointer went far enough from the press point for a drag selection
// (more than 10 px, Euclidean).
bool IsDragDistance(QPoint press, QPoint pointer);
// The overlay shows the spanned rectangle (at least 10 px apart).
bool ShowsDragRectangle(QPoint press, QPoint pointer);

// The readout during a drag: the signed size from the press point.
QString DragReadoutText(QPoint press, QPoint pointer);
// The readout of the editing stage for a drawing surface of `size`.
QString EditReadoutText(QSize size);

}  // namespace dodori
