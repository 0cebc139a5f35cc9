// The list's height and geometry rules, checked with numbers.
#include <gtest/gtest.h>

#include <ostream>

#include "RowGeometry.h"

using namespace dodori;

using namespace rowgeom;

struct PictureCase {
  int32_t w, h;
  int listWidth;
  int rowHeight;
  QSize thumb;
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.w << "x" << c.h << " in " << c.listWidth; }

class PictureRule : public ::testing::TestWithParam<PictureCase> {};

TEST_P(PictureRule, RowHeightAndThumbnail) {
  const PictureCase& c = GetParam();
  EXPECT_EQ(PictureRowHeight(c.w, c.h, c.listWidth), c.rowHeight);
  EXPECT_EQ(PictureThumbSize(c.w, c.h, c.listWidth), c.thumb);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PictureRule,
    ::testing::Values(PictureCase{1000, 500, 400, 68, {120, 60}},    // wider than 0.3 x L: scaled to 120
                      PictureCase{300, 2000, 2000, 255, {37, 247}},  // tall: row capped, thumbnail to 247
                      PictureCase{1000, 500, 200, 38, {60, 30}},     // the same picture after a shrink to 200
                      PictureCase{120, 50, 400, 58, {120, 50}},      // exactly 0.3 x L keeps its size
                      PictureCase{121, 50, 400, 57, {120, 49}},      // one pixel wider is scaled
                      PictureCase{50, 40, 200, 48, {50, 40}},        // small pictures are left alone
                      PictureCase{120, 300, 400, 255, {98, 247}},
                      PictureCase{0, 0, 400, 8, {}},  // no size: nothing to draw
                      PictureCase{-5, 30, 400, 38, {}},
                      PictureCase{2000000000, 2000000000, 400, 128, {120, 120}}));  // no overflow

TEST(VoiceRule, BubbleWidthFollowsDurationBetweenBounds) {
  struct {
    int rowWidth, tenths, width;
  } cases[] = {{300, 10, 66}, {300, 400, 120}, {300, 900, 150}, {300, 0, 66}, {1000, 10, 220}, {300, 2000000000, 150}};
  for (const auto& c : cases) {
    EXPECT_EQ(VoiceBubbleWidth(c.rowWidth, c.tenths), c.width) << c.rowWidth << " " << c.tenths;
  }
}

TEST(VoiceRule, RowIsOnePointThreeTimesTheTextRowAndCapped) {
  EXPECT_EQ(VoiceRowHeight(28), 36);
  EXPECT_EQ(VoiceRowHeight(31), 40);
  EXPECT_EQ(VoiceRowHeight(200), 255);
}

TEST(VoiceRule, PartsOfTheRow) {
  // A 36-pixel row at y = 10 without a header (the header "ends" at x = 4).
  const VoiceLayout v = VoiceRowLayout(QRect(0, 10, 300, 36), 4, 10);
  EXPECT_EQ(v.bubble, QRect(8, 14, 66, 28));
  EXPECT_EQ(v.icon, QRect(16, 18, 20, 20));
  EXPECT_EQ(v.textLeft, 40);
  EXPECT_EQ(v.textRight, 90);
  // With a header the bubble starts 4 pixels after it.
  EXPECT_EQ(VoiceRowLayout(QRect(0, 10, 300, 36), 60, 10).bubble.left(), 64);
}

TEST(DurationText, TenthsAsSecondsAndMinutes) {
  struct {
    int tenths;
    const char* text;
  } cases[] = {{45, "4.5″"}, {725, "1′12.5″"}, {600, "60.0″"},  {601, "1′0.1″"},
               {0, "0.0″"},  {1200, "2′0.0″"}, {1201, "2′0.1″"}};
  for (const auto& c : cases) EXPECT_EQ(DurationText(c.tenths), QString::fromUtf8(c.text)) << c.tenths;
}

TEST(TextRule, LaidOutHeightPlusEightAtMost255) {
  EXPECT_EQ(TextRowHeight(20), 28);
  EXPECT_EQ(TextRowHeight(247), 255);
  EXPECT_EQ(TextRowHeight(1000), 255);
}

TEST(RowTexts, GiftAndHeader) {
  EXPECT_EQ(GiftText(QStringLiteral("鲜花")), QStringLiteral("送给主播一个“鲜花“的礼物"));
  EXPECT_EQ(MediaHeader("小明"), QStringLiteral("[小明]:"));
  EXPECT_EQ(MediaHeader(""), QString());
}
