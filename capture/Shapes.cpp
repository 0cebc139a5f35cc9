/*
 * Paints shapes in their committed or editing look. Both share DrawGraphic for everything but text
 * boxes, and DrawText, which lays the text out afresh at each drawing. The editing look first lets
 * GrowTextBox change the shape, then draws from the new box. Pen, brush and font are left changed
 * on the painter, so each drawing function sets what it needs.
 */
#include "Shapes.h"

#include "ToolWindow.h"

#include <QPainter>
#include <QPen>
#include <QPolygon>
#include <algorithm>

namespace dodori {

namespace {

constexpr int kTextMargin = 3;  // a growing text box stops this far from the client's edges

// Shared by both looks and not locked.
int textBoxDrawings = 0;

// At least 1, because Qt takes width 0 as a cosmetic pen, which ignores the painter's scaling.
QPen ShapePen(const Shape& shape) {
  return QPen(shape.colour, std::max(shape.width, 1), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QRect RectOf(const Edges& e) { return QRect(e.left, e.top, e.Width(), e.Height()); }

void DrawRows(QPainter& painter, const TextLayoutResult& layout, int ascent) {
  // drawText takes the baseline, while a row stores its top, hence the ascent.
  for (const TextRow& row : layout.rows) painter.drawText(row.topLeft + QPoint(0, ascent), row.text);
}

// The text rows of a box in the shape's colour, the background left as it is.
void DrawText(QPainter& painter, const Shape& shape, const Edges& box, const QString& text) {
  const QFont font = TextBoxFont(shape.width);
  const FontRowMeasure measure(font);
  painter.setFont(font);
  painter.setPen(shape.colour);
  DrawRows(painter, LayoutText(measure, box, text), QFontMetrics(font).ascent());
}

void DrawLineShape(QPainter& painter, const Shape& shape) {
  painter.setPen(ShapePen(shape));
  painter.setBrush(Qt::NoBrush);
  if (shape.points.size() < 2) return;
  painter.drawPolyline(shape.points.data(), static_cast<int>(shape.points.size()));
}

void DrawArrow(QPainter& painter, const Shape& shape) {
  if (shape.points.size() < 2) return;
  const QPoint tail = shape.points[0];
  const QPoint tip = shape.points[1];
  painter.setPen(ShapePen(shape));
  painter.drawLine(tail, tip);
  const std::array<QPoint, 4> head = ArrowHead(tail, tip, shape.width);
  painter.setBrush(shape.colour);
  // The current pen also outlines the filled head, so a wide pen makes it larger than its four
  // points.
  painter.drawPolygon(head.data(), static_cast<int>(head.size()));
  painter.setBrush(Qt::NoBrush);
}

void DrawOutline(QPainter& painter, const Shape& shape) {
  if (shape.points.size() < 2) return;
  painter.setPen(ShapePen(shape));
  painter.setBrush(Qt::NoBrush);
  // Box() sorts the corners, so a drag up or to the left still gives a positive size.
  const QRect box = RectOf(shape.Box());
  if (shape.kind == kShapeEllipse) {
    painter.drawEllipse(box);
  } else {
    painter.drawRect(box);
  }
}

// Shapes other than text boxes look the same in both looks.
void DrawGraphic(QPainter& painter, const Shape& shape) {
  switch (shape.kind) {
    case kShapeRectangle:
    case kShapeEllipse:
      DrawOutline(painter, shape);
      break;
    case kShapeArrow:
      DrawArrow(painter, shape);
      break;
    case kShapeFreehand:
      DrawLineShape(painter, shape);
      break;
    default:
      break;
  }
}

}  // namespace

QFont TextBoxFont(int height) { return ToolTextFont(std::max(height, 1)); }

// Returns the count before raising it: the first drawing gets 0, the second 1.
int NextTextBoxDrawing() { return textBoxDrawings++; }

void DrawCommittedShape(QPainter& painter, const Shape& shape) {
  if (!shape.IsTextBox()) {
    DrawGraphic(painter, shape);
    return;
  }
  // Called for the count alone; the value is not used in this look.
  NextTextBoxDrawing();
  if (shape.points.size() < 2) return;
  DrawText(painter, shape, shape.Box(), shape.text);
}

void GrowTextBox(Shape& shape, const TextRowMeasure& measure, const Edges& client) {
  if (shape.points.size() < 2 || shape.text.isEmpty()) return;
  const Edges box = shape.Box();
  const int rightLimit = client.right - kTextMargin;
  const int bottomLimit = client.bottom - kTextMargin;
  // An auto-sized box wraps its text only at the client limit, any other box at its own right
  // edge.
  const Edges room{box.left, box.top, shape.autoSize ? rightLimit : box.right, bottomLimit};
  // The caret mark is measured whether or not it is shown, so the box does not change size with
  // it.
  const Edges measured = LayoutText(measure, room, shape.text + QLatin1Char('|')).bounds;
  // With client.right = 400 the limit is 397: text ending at 230 gives a right edge of 235, text
  // ending at 395 gives 397. Taking the larger of old and new edge keeps the box from shrinking
  // when text is deleted.
  const int right = shape.autoSize ? std::min(rightLimit, std::max(box.right, measured.right + 5)) : box.right;
  const int bottom = std::min(bottomLimit, std::max(box.bottom, measured.bottom));
  // The box keeps its top-left corner, whichever corner the drag started from.
  shape.points[0] = QPoint(box.left, box.top);
  shape.points[1] = QPoint(right, bottom);
}

void DrawEditingShape(QPainter& painter, Shape& shape, const Edges& client) {
  if (!shape.IsTextBox()) {
    DrawGraphic(painter, shape);
    return;
  }
  const bool caret = NextTextBoxDrawing() % 2 == 1;
  if (shape.points.size() < 2) return;
  GrowTextBox(shape, FontRowMeasure(TextBoxFont(shape.width)), client);
  const Edges box = shape.Box();
  painter.setPen(QPen(shape.colour, 1, Qt::DashDotLine));
  painter.setBrush(Qt::NoBrush);
  // A 1-px outline covers one column and row more than the rectangle's size; one less keeps it
  // inside the box.
  painter.drawRect(RectOf(box).adjusted(0, 0, -1, -1));
  // The caret goes into the drawn string, never into shape.text.
  DrawText(painter, shape, box, caret ? shape.text + QLatin1Char('|') : shape.text);
}

}  // namespace dodori
