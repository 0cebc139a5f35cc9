// Reading the screen and dimming a picture, in logical pixels.
#pragma once

#include <QImage>
#include <QRect>

#include "ShapeGeometry.h"

class QPainter;

namespace dodori {

// The rectangle clamped to the desktop (left, top >= 0, right <= desktop width,
// bottom <= desktop height; QRect's right() is the last pixel column).
QRect ClampToDesktop(const QRect& rect, const QSize& desktop);
// The part of a rectangle given by its edges (right and bottom outside it, any
// 32-bit values) that lies on a screen of the given size; empty when none does.
QRect ScreenPart(const Edges& edges, const QSize& screen);

// Captures a rectangle of the primary screen, in logical pixels, clamped to it.
// The image has the clamped logical size and shows the whole logical rectangle
// also on a scaled display (physical pixels are scaled down). A null image for
// an empty rectangle (before or after clamping) or when the screen cannot be
// read. The caller owns the image.
QImage CaptureScreenRect(const QRect& rect);

// Draws source's rectangle (x, y, width, height) into (0, 0, targetWidth,
// targetHeight) of target at the given opacity. On the black surfaces the tool
// composes into, each colour channel becomes channel x opacity (0.4).
void DrawDimmed(QPainter& target, int targetWidth, int targetHeight, const QImage& source, int x, int y, int width,
                int height, double opacity);

}  // namespace dodori
