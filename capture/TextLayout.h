#pragma once
// How a text box's text is broken into rows: at every line feed, and within a
// line at the last character that still fits the box (one character a row at
// least; a rest of up to three characters is never broken). Measuring is
// behind an interface so that the rule is tested with fixed-width characters.

#include "ShapeGeometry.h"

#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <QStringView>
#include <vector>

namespace dodori {

// Measures one row of text in the font being laid out.
class TextRowMeasure {
public:
  virtual ~TextRowMeasure() = default;
  // Width of the text drawn as one row.
  virtual int RowWidth(QStringView text) const = 0;
  // Height of every row.
  virtual int RowHeight() const = 0;
};

// A row measured with a Qt font.
class FontRowMeasure : public TextRowMeasure {
public:
  explicit FontRowMeasure(const QFont& font) : metrics_(font) {}
  int RowWidth(QStringView text) const override;
  int RowHeight() const override { return metrics_.height(); }

private:
  QFontMetrics metrics_;
};

struct TextRow {
  QString text;
  QPoint topLeft;
};

struct TextLayoutResult {
  std::vector<TextRow> rows;  // in drawing order
  // From the box's top-left corner to the right edge of the last row measured
  // and the bottom of the last row.
  Edges bounds;
};

// Lays `text` out in `box` (the box's bottom limits nothing: rows go on below it).
TextLayoutResult LayoutText(const TextRowMeasure& measure, const Edges& box, const QString& text);

}  // namespace dodori
