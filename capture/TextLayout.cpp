/*
 * Breaks text into rows at line feeds and wherever the box's width runs out, even inside a word.
 * The box's bottom sets no limit, and the right bound returned is that of the last row.
 */
#include "TextLayout.h"

#include <QStringList>

namespace dodori {

int FontRowMeasure::RowWidth(QStringView text) const { return metrics_.horizontalAdvance(text.toString()); }

TextLayoutResult LayoutText(const TextRowMeasure& measure, const Edges& box, const QString& text) {
  TextLayoutResult result;
  const int rowHeight = measure.RowHeight();
  int y = box.top;
  int lastRight = box.left;
  // Split keeps empty parts, so a trailing line feed gives an empty last line
  // and an empty text one empty line.
  const QStringList lines = text.split(QLatin1Char('\n'));
  for (const QString& line : lines) {
    QString rest = line.isEmpty() ? QStringLiteral(" ") : line;
    while (true) {
      const int right = box.left + measure.RowWidth(rest);
      lastRight = right;
      // Fewer than 4 units stay in one row even if too wide.
      if (right <= box.right || rest.size() < 4) {
        result.rows.push_back({rest, QPoint(box.left, y)});
        y += rowHeight;
        break;
      }
      // Searches for the longest prefix that fits. At 10 px a character, 8 characters in 35 px
      // narrow to lo = 3. Starting at 1 removes something each round, so the loop ends.
      qsizetype lo = 1;
      qsizetype hi = rest.size();
      while (hi - lo > 1) {
        const qsizetype mid = (lo + hi) / 2;
        if (box.left + measure.RowWidth(QStringView(rest).left(mid)) > box.right) {
          hi = mid;
        } else {
          lo = mid;
        }
      }
      result.rows.push_back({rest.left(lo), QPoint(box.left, y)});
      rest.remove(0, lo);
      y += rowHeight;
    }
  }
  result.bounds = {box.left, box.top, lastRight, y};
  return result;
}

}  // namespace dodori
