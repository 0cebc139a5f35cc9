#pragma once
// Word wrap for list rows. A text is shaped once, when its row is added, into
// per-character advances and break opportunities; wrapping it at another width
// is then arithmetic, so a width change re-measures 100 000 rows without
// shaping any of them again. Drawing uses the same line breaks as measuring.

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QString>
#include <cstdint>
#include <unordered_map>
#include <vector>

class QPainter;

namespace dodori {

// Advance and vertical extent of each grapheme in one font (fallback fonts
// included), measured once per distinct grapheme.
class GlyphMetrics {
public:
  struct Glyph {
    float advance = 0;
    float ascent = 0;
    float descent = 0;
  };
  explicit GlyphMetrics(const QFont& font);
  const Glyph& Of(QStringView grapheme);
  // Extent of an empty line in this font.
  const Glyph& Empty() const { return empty_; }
  // The font to draw with: kerning off, so that drawn lines are as wide as measured.
  const QFont& DrawingFont() const { return font_; }

private:
  Glyph Measure(const QString& grapheme) const;
  QFont font_;
  QFontMetricsF fm_;
  Glyph empty_;
  std::unordered_map<char32_t, Glyph> single_;
  QHash<QString, Glyph> clusters_;
};

// What a row keeps of its text to wrap it at any width.
struct WrapText {
  // One cell per UTF-16 unit of the display text: advance in 1/64 px (low 24
  // bits) and the flags of WrappedText.cpp.
  std::vector<uint32_t> cells;
  // A line is as tall as the tallest font on it, rounded up, as Qt lays lines
  // out: "tall" lines hold a grapheme of a taller (fallback) font than the
  // list's own, typically Chinese in a Latin font.
  int baseHeight = 0;
  int tallHeight = 0;
  float baseAscent = 0;
  float tallAscent = 0;
  int64_t width = 0;  // unwrapped width, 1/64 px
  bool hardBreaks = false;
  bool anyTall = false;
};

// The row text as laid out: CR LF, CR and LF become line separators, and the
// line break that ends a text (the help notice has one) adds no empty line.
QString DisplayText(const QString& rowText);

WrapText AnalyseText(const QString& display, GlyphMetrics& metrics);

struct WrapLine {
  int end;  // exclusive
  bool tall;
};
struct WrapResult {
  int lines = 0;
  int height = 0;  // whole pixels
};

// Greedy wrap within boxWidth pixels: at break opportunities, a word wider than
// the box broken between graphemes, trailing spaces hanging. Stops once the
// height passes heightLimit. `lines`, when given, gets each line.
WrapResult Wrap(const WrapText& text, int boxWidth, int heightLimit = 1 << 30, std::vector<WrapLine>* lines = nullptr);

// Draws the display text wrapped within boxWidth from topLeft, lines below
// maxBottom left out. Pen and font are the caller's to set.
void DrawWrapped(QPainter& painter, const QString& display, const WrapText& text, QPointF topLeft, int boxWidth,
                 qreal maxBottom);

}  // namespace dodori
