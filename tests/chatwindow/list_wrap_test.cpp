// Word wrap of list rows: where lines break, and that it agrees with Qt's own layout.
#include <gtest/gtest.h>
#include <QApplication>
#include <QTextLayout>

#include <cmath>

#include "WrappedText.h"

using namespace dodori;

namespace {

class WrapTest : public ::testing::Test {
protected:
  GlyphMetrics metrics{QApplication::font()};

  WrapText Analyse(const QString& text) { return AnalyseText(DisplayText(text), metrics); }
  std::vector<int> Ends(const QString& text, int box) {
    std::vector<WrapLine> lines;
    Wrap(Analyse(text), box, 1 << 30, &lines);
    std::vector<int> ends;
    for (const WrapLine& l : lines) ends.push_back(l.end);
    return ends;
  }
  // Box width that holds exactly `n` copies of `s` side by side.
  int BoxFor(const QString& s, int n) { return int(std::ceil(metrics.Of(s).advance * n)); }
};

TEST_F(WrapTest, ChineseBreaksBetweenAnyCharacters) {
  const QString text = QStringLiteral("一二三四五六七八九十甲乙");
  EXPECT_EQ(Ends(text, BoxFor(QStringLiteral("一"), 5)), (std::vector<int>{5, 10, 12}));
  EXPECT_EQ(Ends(text, 10000), (std::vector<int>{12}));
}

TEST_F(WrapTest, WordsBreakAtSpacesWhichHangAtTheLineEnd) {
  // "aaaa" fits exactly; the space after it hangs instead of pushing the word down.
  const int box = BoxFor(QStringLiteral("a"), 4);
  EXPECT_EQ(Ends(QStringLiteral("aaaa aaaa aa"), box), (std::vector<int>{5, 10, 12}));
  // Two short words share a line when both fit.
  EXPECT_EQ(Ends(QStringLiteral("aa aa aa"), BoxFor(QStringLiteral("a"), 5) + BoxFor(QStringLiteral(" "), 1)),
            (std::vector<int>{6, 8}));
}

TEST_F(WrapTest, AWordWiderThanTheBoxBreaksAnywhere) {
  EXPECT_EQ(Ends(QStringLiteral("aaaaaaaaaa"), BoxFor(QStringLiteral("a"), 3)), (std::vector<int>{3, 6, 9, 10}));
  // Even a box narrower than one character takes one character per line.
  EXPECT_EQ(Ends(QStringLiteral("中文"), 1), (std::vector<int>{1, 2}));
}

TEST_F(WrapTest, SurrogatePairsStayWhole) {
  const QString text = QStringLiteral("😀😀😀");
  const std::vector<int> ends = Ends(text, 1);
  EXPECT_EQ(ends, (std::vector<int>{2, 4, 6}));
}

TEST_F(WrapTest, LineBreaksOfAnyKindStartNewLinesButATrailingOneAddsNone) {
  EXPECT_EQ(Wrap(Analyse(QStringLiteral("a\r\nb\nc\rd")), 10000).lines, 4);
  EXPECT_EQ(Wrap(Analyse(QStringLiteral("温馨提示：\r\n    1、F10键\r\n")), 10000).lines, 2);
  EXPECT_EQ(Wrap(Analyse(QStringLiteral("a\r\n\r\n")), 10000).lines, 2);  // one empty line kept
  EXPECT_EQ(Wrap(Analyse(QString()), 100).lines, 1);
}

TEST_F(WrapTest, EachLineIsAsTallAsItsTallestFontAndCountingStopsPastTheLimit) {
  // Chinese comes from a taller fallback font than the Latin default; a line of Latin alone is lower.
  const WrapText t = Analyse(QStringLiteral("一二三四五 abc"));
  const int box = BoxFor(QStringLiteral("一"), 5);
  std::vector<WrapLine> lines;
  const WrapResult r = Wrap(t, box, 1 << 30, &lines);
  ASSERT_EQ(r.lines, 2);
  EXPECT_EQ(r.height, (lines[0].tall ? t.tallHeight : t.baseHeight) + (lines[1].tall ? t.tallHeight : t.baseHeight));
  EXPECT_TRUE(lines[0].tall);
  const WrapText longText = Analyse(QString(3000, QChar(0x4E00)));
  const WrapResult capped = Wrap(longText, box, 255);
  EXPECT_GT(capped.height, 255);
  EXPECT_LT(capped.lines, 30);
}

// Our arithmetic wrap gives the lines Qt's layout gives the same text.
TEST_F(WrapTest, AgreesWithQtLayoutOnChatTexts) {
  const QString texts[] = {
      QStringLiteral("[小明]:老师好，今天的作业是第三章第五题吗？我没有听清楚"),
      QStringLiteral("[Tom]:the quick brown fox jumps over the lazy dog again and again"),
      QStringLiteral("[管理员]：暂时禁言! 请大家注意课堂纪律 thanks everyone"),
  };
  QFont font = QApplication::font();
  font.setKerning(false);
  for (const QString& text : texts) {
    for (int box : {120, 192, 250, 392}) {
      QTextLayout layout(text, font);
      QTextOption option;
      option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
      layout.setTextOption(option);
      layout.beginLayout();
      int qtLines = 0;
      for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(box);
        ++qtLines;
      }
      layout.endLayout();
      EXPECT_EQ(Wrap(Analyse(text), box).lines, qtLines) << text.toStdString() << " at " << box;
    }
  }
}

}  // namespace
