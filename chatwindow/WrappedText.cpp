#include "WrappedText.h"

#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace {
constexpr uint32_t kAdvanceMask = 0x00FFFFFF;
constexpr uint32_t kClusterStart = 1u << 24;  // a grapheme starts here
constexpr uint32_t kBreakBefore = 1u << 25;   // a line may start here
constexpr uint32_t kSpace = 1u << 26;         // hangs at a line's end
constexpr uint32_t kHardBreak = 1u << 27;     // the line ends after this unit

QFont WithoutKerning(QFont f) {
  f.setKerning(false);
  return f;
}
}  // namespace

GlyphMetrics::GlyphMetrics(const QFont& font) : font_(WithoutKerning(font)), fm_(font_) {
  empty_ = Measure(QString());
  empty_.advance = 0;
}

GlyphMetrics::Glyph GlyphMetrics::Measure(const QString& grapheme) const {
  // A one-line layout tells which (fallback) font draws the grapheme and so how tall its line is.
  QTextLayout layout(grapheme, font_);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  layout.endLayout();
  Glyph g;
  g.advance = float(fm_.horizontalAdvance(grapheme));
  if (line.isValid()) {
    g.ascent = float(line.ascent());
    g.descent = float(line.descent());
  }
  return g;
}

const GlyphMetrics::Glyph& GlyphMetrics::Of(QStringView grapheme) {
  if (grapheme.size() <= 2) {
    const QList<uint> ucs4 = grapheme.toUcs4();
    if (ucs4.size() == 1) {
      auto it = single_.find(ucs4[0]);
      if (it == single_.end()) it = single_.emplace(ucs4[0], Measure(grapheme.toString())).first;
      return it->second;
    }
  }
  const QString key = grapheme.toString();
  auto it = clusters_.find(key);
  if (it == clusters_.end()) it = clusters_.insert(key, Measure(key));
  return *it;
}

QString DisplayText(const QString& rowText) {
  QString s = rowText;
  s.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
  s.replace(QChar('\r'), QChar::LineSeparator);
  s.replace(QChar('\n'), QChar::LineSeparator);
  if (s.endsWith(QChar::LineSeparator)) s.chop(1);
  return s;
}

WrapText AnalyseText(const QString& display, GlyphMetrics& metrics) {
  WrapText t;
  const int n = int(display.size());
  t.cells.assign(size_t(n), 0);
  float ascent = metrics.Empty().ascent, descent = metrics.Empty().descent;
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, display);
  int start = 0;
  for (int end = int(graphemes.toNextBoundary()); end > 0 && start < n; end = int(graphemes.toNextBoundary())) {
    const QChar c = display[start];
    uint32_t cell = kClusterStart;
    if (c == QChar::LineSeparator) {
      cell |= kHardBreak;
      t.hardBreaks = true;
    } else {
      const GlyphMetrics::Glyph& g = metrics.Of(QStringView(display).mid(start, end - start));
      const uint32_t adv = uint32_t(std::clamp<long>(std::lround(g.advance * 64), 0, long(kAdvanceMask)));
      cell |= adv;
      t.width += adv;
      ascent = std::max(ascent, g.ascent);
      descent = std::max(descent, g.descent);
      if (c.isSpace()) cell |= kSpace;
    }
    t.cells[size_t(start)] = cell;
    start = end;
  }
  QTextBoundaryFinder lines(QTextBoundaryFinder::Line, display);
  for (qsizetype p = lines.toNextBoundary(); p > 0 && p < n; p = lines.toNextBoundary()) {
    t.cells[size_t(p)] |= kBreakBefore;
  }
  t.ascent = ascent;
  t.lineHeight = ascent + descent;
  return t;
}

int WrapLines(const WrapText& text, int boxWidth, int maxLines, std::vector<int>* lineEnds) {
  const int n = int(text.cells.size());
  const int64_t box = int64_t(std::max(boxWidth, 0)) * 64;
  if (!text.hardBreaks && text.width <= box) {
    if (lineEnds) lineEnds->push_back(n);
    return 1;
  }
  int lines = 0;
  auto endLine = [&](int end) {
    ++lines;
    if (lineEnds) lineEnds->push_back(end);
  };
  int lineStart = 0, lastBreak = -1;
  int64_t x = 0;
  for (int i = 0; i < n && lines < maxLines; ++i) {
    const uint32_t c = text.cells[size_t(i)];
    if (i > lineStart && (c & kBreakBefore)) lastBreak = i;
    if (c & kHardBreak) {
      endLine(i + 1);
      lineStart = i + 1;
      lastBreak = -1;
      x = 0;
      continue;
    }
    const int64_t adv = c & kAdvanceMask;
    if (!(c & kSpace) && (c & kClusterStart) && i > lineStart && x + adv > box) {
      // Break at the last opportunity on this line, else between graphemes; the rest is scanned again.
      const int br = lastBreak > lineStart ? lastBreak : i;
      endLine(br);
      lineStart = br;
      lastBreak = -1;
      x = 0;
      i = br - 1;
      continue;
    }
    x += adv;
  }
  if (lines < maxLines && (lineStart < n || lines == 0 || (text.cells[size_t(n - 1)] & kHardBreak))) endLine(n);
  return lines;
}

int WrappedHeight(const WrapText& text, int boxWidth, int limit) {
  const float lh = std::max(text.lineHeight, 1.0f);
  const int maxLines = int(std::ceil(std::max(limit, 0) / lh)) + 1;
  const int lines = WrapLines(text, boxWidth, maxLines);
  return int(std::min<double>(std::ceil(lines * double(text.lineHeight)), double(limit) + 1));
}

void DrawWrapped(QPainter& painter, const QString& display, const WrapText& text, QPointF topLeft, int boxWidth,
                 qreal maxBottom) {
  const int maxLines = int(std::ceil((maxBottom - topLeft.y()) / std::max(text.lineHeight, 1.0f))) + 1;
  std::vector<int> ends;
  WrapLines(text, boxWidth, std::max(maxLines, 1), &ends);
  int start = 0;
  qreal top = topLeft.y();
  for (int end : ends) {
    if (top >= maxBottom) break;
    QStringView line = QStringView(display).mid(start, end - start);
    if (line.endsWith(QChar::LineSeparator)) line.chop(1);
    if (!line.isEmpty()) painter.drawText(QPointF(topLeft.x(), top + text.ascent), line.toString());
    top += text.lineHeight;
    start = end;
  }
}
