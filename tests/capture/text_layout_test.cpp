/*
 * Checks how text is split into rows and where the rows lie, with a measure of fixed sizes in
 * place of a real font, so that each break and edge can be worked out by hand. LayoutText asks the
 * measure for widths and heights and returns the rows together with their bounds. The table of
 * cases compares the row texts alone; the two tests after it compare positions and bounds. No case
 * depends on the fonts of the machine.
 */
#include "TextLayout.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace dodori;

namespace {

// Every character 10 px wide, every row 16 px tall.
class FixedWidth : public TextRowMeasure {
public:
  // Counts UTF-16 units, so a character outside the basic plane would be 20 px wide; the texts
  // here are plain ASCII.
  int RowWidth(QStringView text) const override { return 10 * static_cast<int>(text.size()); }
  int RowHeight() const override { return 16; }
};

// Drops the positions, so a case in the table fails for a wrong break only.
QStringList RowTexts(const TextLayoutResult& layout) {
  QStringList texts;
  for (const TextRow& row : layout.rows) texts << row.text;
  return texts;
}

struct LayoutCase {
  const char* what;
  int boxWidth;
  QString text;
  QStringList rows;
};

TEST(TextLayout, BreaksAtLineFeedsAndAtTheLastCharacterThatFits) {
  // A row is broken only while more than three characters are left, and takes at least one
  // character even if none fits, or the splitting would never end. With 15 px, "abcd" gives "a"
  // (10 px); "bcd" then stays whole although it needs 30 px. With 30 px, "abcd" has four left, so
  // it breaks and "d" stands alone.
  const LayoutCase cases[] = {
      {"fits on one row", 50, "abcde", {"abcde"}},
      {"breaks after five", 50, "abcdefghijkl", {"abcde", "fghij", "kl"}},
      {"a word wider than the box breaks between characters", 25, "abcdefgh", {"ab", "cd", "ef", "gh"}},
      {"a rest of 3 overflowing stays on its row", 15, "abcd", {"a", "bcd"}},
      {"a break may leave a rest of one", 30, "abcd", {"abc", "d"}},
      {"a single character wider than the box", 5, "a", {"a"}},
      {"one character a row when none fits", 5, "abcdef", {"a", "b", "c", "def"}},
      {"three characters never break", 5, "abc", {"abc"}},
      {"line feeds", 50, "ab\ncd", {"ab", "cd"}},
      {"an empty line is a space", 50, "ab\n\ncd", {"ab", " ", "cd"}},
      {"a final line feed gives an empty last line", 50, "ab\n", {"ab", " "}},
      {"an empty text is one empty line", 50, "", {" "}},
      {"long lines between line feeds", 30, "abcdef\nghij", {"abc", "def", "ghi", "j"}},
  };
  const FixedWidth measure;
  for (const LayoutCase& c : cases) {
    // The width is right minus left, so the left edge of 20 is added to the right one too. The box
    // is only 10 px high, less than one row.
    const Edges box{20, 30, 20 + c.boxWidth, 40};
    EXPECT_EQ(RowTexts(LayoutText(measure, box, c.text)), c.rows) << c.what;
  }
}

TEST(TextLayout, RowsStackFromTheBoxTopAndTheBoundsEndAtTheLastRow) {
  const FixedWidth measure;
  const Edges box{20, 30, 70, 40};  // the bottom limits nothing
  const TextLayoutResult layout = LayoutText(measure, box, "abcdefg\nxy");
  ASSERT_EQ(layout.rows.size(), 3u);
  EXPECT_EQ(layout.rows[0].topLeft, QPoint(20, 30));
  EXPECT_EQ(layout.rows[1].topLeft, QPoint(20, 46));
  EXPECT_EQ(layout.rows[2].topLeft, QPoint(20, 62));
  // Right edge of the last row measured ("xy"), bottom of the last row.
  EXPECT_EQ(layout.bounds, (Edges{20, 30, 40, 78}));
}

TEST(TextLayout, AWideSingleRowReportsItsOverflowingRight) {
  const FixedWidth measure;
  const TextLayoutResult layout = LayoutText(measure, Edges{0, 0, 15, 16}, "abc");
  EXPECT_EQ(layout.bounds, (Edges{0, 0, 30, 16}));
}

}  // namespace
