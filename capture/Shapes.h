#pragma once
// One annotation of the drawing panel and how it is drawn.
//
// Two looks: the committed look (what is saved: a text box is only its text)
// and the editing look of the shape in progress (a text box shows its outline
// and a blinking caret, and grows with its text).

#include "ShapeGeometry.h"
#include "TextLayout.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QString>
#include <vector>

class QPainter;

namespace dodori {

struct Shape {
  int kind = kShapeRectangle;  // a ShapeKind
  QColor colour;
  int width = 0;          // pen width, or for a text box the font height in px
  bool autoSize = false;  // a text box made by a click: its right edge grows with the text
  // Panel client coordinates: two corners (rectangle, ellipse, text box), tail
  // and tip (arrow), or the whole trace (freehand line).
  std::vector<QPoint> points;
  QString text;  // a text box's text; line feeds break lines

  bool IsTextBox() const { return kind == kShapeText; }
  bool IsDegenerate() const { return dodori::IsDegenerate(points, width); }
  Edges Box() const { return points.size() < 2 ? Edges{} : BoxOf(points.front(), points[1]); }
};

// A text box's font: the tool's text face at the box's font height.
QFont TextBoxFont(int height);

// Draws a shape as it is saved.
void DrawCommittedShape(QPainter& painter, const Shape& shape);
// Draws the shape in progress; a text box with text first grows to hold it
// within `client` (the panel's client rectangle), which changes its point 1.
void DrawEditingShape(QPainter& painter, Shape& shape, const Edges& client);

// Grows a text box with text to hold its text and a caret: downwards, and to
// the right when it is auto-sized, never closer than 3 px to the client's
// right and bottom edges. Its points become its top-left and bottom-right.
void GrowTextBox(Shape& shape, const TextRowMeasure& measure, const Edges& client);

// Every drawing of a text box, in either look, takes the next value of one
// process-wide count; the editing look shows the caret on odd values, so the
// caret blinks from paint to paint.
int NextTextBoxDrawing();

}  // namespace dodori
