/*
 * Turns text into one packed number per UTF-16 unit, then breaks lines by adding those numbers up.
 * Graphemes are measured through a per-font cache, and the analysis stores each advance and its
 * flags in the cell of the grapheme's first unit. Wrapping reads only these cells, so it needs
 * neither the font nor the string. Painting runs the same wrap to get line ends, then cuts the
 * display text at them; it must therefore be given the very string that was analysed.
 */
#include "WrappedText.h"

#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace dodori {

namespace {
constexpr uint32_t kAdvanceMask = 0x00FFFFFF;
constexpr uint32_t kClusterStart = 1u << 24;  // a grapheme starts here
constexpr uint32_t kBreakBefore = 1u << 25;   // a line may start here
constexpr uint32_t kSpace = 1u << 26;         // hangs at a line's end
constexpr uint32_t kHardBreak = 1u << 27;     // the line ends after this unit
constexpr uint32_t kTall = 1u << 28;          // drawn in a font taller than the list's
constexpr qsizetype kMaxClusters = 4096;

QFont WithoutKerning(QFont f) {
  f.setKerning(false);
  return f;
}
}  // namespace

GlyphMetrics::GlyphMetrics(const QFont& font) : font_(WithoutKerning(font)), fm_(font_) {
  // The ascent and descent of an empty line are the yardstick for deciding which graphemes are
  // tall.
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

// A single code point, which may be a surrogate pair of two units, goes to one cache and longer
// sequences to another. Use the returned reference before the next call, since that call may clear
// or regrow the cache of sequences.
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
  if (it == clusters_.end()) {
    // Combining sequences are unlimited in number, and senders choose them: keep only a working set.
    if (clusters_.size() >= kMaxClusters) clusters_.clear();
    it = clusters_.insert(key, Measure(key));
  }
  return *it;
}

QString DisplayText(const QString& rowText) {
  QString s = rowText;
  // CR LF goes first; otherwise each pair would turn into two separators.
  s.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
  s.replace(QChar('\r'), QChar::LineSeparator);
  s.replace(QChar('\n'), QChar::LineSeparator);
  // Only one separator is dropped, so "a\n\n" still shows an empty second line.
  if (s.endsWith(QChar::LineSeparator)) s.chop(1);
  return s;
}

WrapText AnalyseText(const QString& display, GlyphMetrics& metrics) {
  WrapText t;
  const int n = int(display.size());
  t.cells.assign(size_t(n), 0);
  const GlyphMetrics::Glyph& base = metrics.Empty();
  float ascent = base.ascent, descent = base.descent;
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, display);
  int start = 0;
  // Only the first unit of a grapheme gets a cell value. The others stay 0, which adds no width
  // and offers no place to break, so a grapheme is not split across lines.
  for (int end = int(graphemes.toNextBoundary()); end > 0 && start < n; end = int(graphemes.toNextBoundary())) {
    const QChar c = display[start];
    uint32_t cell = kClusterStart;
    if (c == QChar::LineSeparator) {
      cell |= kHardBreak;
      t.hardBreaks = true;
    } else {
      const GlyphMetrics::Glyph& g = metrics.Of(QStringView(display).mid(start, end - start));
      // Fixed point keeps the sums exact: 7.5 px becomes 480. The clamp keeps the advance out of
      // the flag bits.
      const uint32_t adv = uint32_t(std::clamp<long>(std::lround(g.advance * 64), 0, long(kAdvanceMask)));
      cell |= adv;
      t.width += adv;
      if (g.ascent > base.ascent || g.descent > base.descent) {
        cell |= kTall;
        t.anyTall = true;
      }
      ascent = std::max(ascent, g.ascent);
      descent = std::max(descent, g.descent);
      if (c.isSpace()) cell |= kSpace;
    }
    t.cells[size_t(start)] = cell;
    start = end;
  }
  QTextBoundaryFinder lines(QTextBoundaryFinder::Line, display);
  // The boundary at n is left out because there is no cell for it.
  for (qsizetype p = lines.toNextBoundary(); p > 0 && p < n; p = lines.toNextBoundary()) {
    t.cells[size_t(p)] |= kBreakBefore;
  }
  t.baseAscent = base.ascent;
  t.baseHeight = int(std::ceil(base.ascent + base.descent));
  t.tallAscent = ascent;
  t.tallHeight = int(std::ceil(ascent + descent));
  return t;
}

// Walks the cells once, going back to the last break opportunity when a line overflows. With a
// height limit the result may cover only part of the text: the height returned is then just past
// the limit, not the full one.
WrapResult Wrap(const WrapText& text, int boxWidth, int heightLimit, std::vector<WrapLine>* lines) {
  WrapResult r;
  auto endLine = [&](int end, bool tall) {
    ++r.lines;
    r.height += tall ? text.tallHeight : text.baseHeight;
    if (lines) lines->push_back({end, tall});
  };
  const int n = int(text.cells.size());
  const int64_t box = int64_t(std::max(boxWidth, 0)) * 64;
  // The common short row ends here without a scan of its cells.
  if (!text.hardBreaks && text.width <= box) {
    endLine(n, text.anyTall);
    return r;
  }
  int lineStart = 0, lastBreak = -1;
  bool tall = false, tallAtBreak = false;  // of the line so far, and of it up to lastBreak
  int64_t x = 0;
  for (int i = 0; i < n && r.height <= heightLimit; ++i) {
    const uint32_t c = text.cells[size_t(i)];
    if (i > lineStart && (c & kBreakBefore)) {
      lastBreak = i;
      // Height is remembered up to the break, so a tall grapheme that moves to the next line does
      // not raise this one.
      tallAtBreak = tall;
    }
    if (c & kHardBreak) {
      endLine(i + 1, tall);
      lineStart = i + 1;
      lastBreak = -1;
      tall = false;
      x = 0;
      continue;
    }
    const int64_t adv = c & kAdvanceMask;
    // A space adds its advance but never starts a new line. The test i > lineStart gives each line
    // at least one grapheme, so even a box of width 0 makes progress.
    if (!(c & kSpace) && (c & kClusterStart) && i > lineStart && x + adv > box) {
      // Break at the last opportunity on this line, else between graphemes; the rest is scanned again.
      const bool atBreak = lastBreak > lineStart;
      const int br = atBreak ? lastBreak : i;
      endLine(br, atBreak ? tallAtBreak : tall);
      lineStart = br;
      lastBreak = -1;
      tall = false;
      x = 0;
      // The loop's increment brings i back to br. With 4 px characters and a 10 px box (640), "ab
      // cd" reaches 768 after the space; "c" overflows, the line ends at 3, and the scan resumes
      // there, giving ends 3 and 5.
      i = br - 1;
      continue;
    }
    x += adv;
    tall = tall || (c & kTall);
  }
  // Closes the unfinished line, or adds the empty line that follows a final separator.
  if (r.height <= heightLimit && (lineStart < n || r.lines == 0 || (text.cells[size_t(n - 1)] & kHardBreak))) {
    endLine(n, tall);
  }
  return r;
}

void DrawWrapped(QPainter& painter, const QString& display, const WrapText& text, QPointF topLeft, int boxWidth,
                 qreal maxBottom) {
  std::vector<WrapLine> lines;
  Wrap(text, boxWidth, int(std::ceil(maxBottom - topLeft.y())), &lines);
  int start = 0;
  qreal top = topLeft.y();
  for (const WrapLine& line : lines) {
    if (top >= maxBottom) break;
    QStringView part = QStringView(display).mid(start, line.end - start);
    // A line's end includes its separator, which must not be drawn as a character.
    if (part.endsWith(QChar::LineSeparator)) part.chop(1);
    const float ascent = line.tall ? text.tallAscent : text.baseAscent;
    // The point is the baseline, so the ascent of the line's height class is added to its top.
    if (!part.isEmpty()) painter.drawText(QPointF(topLeft.x(), top + ascent), part.toString());
    top += line.tall ? text.tallHeight : text.baseHeight;
    start = line.end;
  }
}

}  // namespace dodori
