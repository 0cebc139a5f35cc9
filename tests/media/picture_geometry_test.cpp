// The viewer's numbers, its navigation and its quarter turns, without a window.
#include <gtest/gtest.h>

#include <QImage>
#include <QTransform>
#include <memory>
#include <ostream>

#include "PictureFile.h"
#include "PictureGeometry.h"
#include "PictureNavigation.h"

using namespace dodori;

using namespace picgeom;

namespace {

TEST(ViewerDialogRect, SizedFromTheWorkAreaAndPlacedFromTheScreensOrigin) {
  struct {
    QPoint origin;
    QSize workArea, button;
    int caption;
    QRect expected;
  } cases[] = {
      {{0, 0}, {1920, 1040}, {75, 30}, 22, {505, 31, 910, 978}},      // D = 1040 x 7/8
      {{1920, 0}, {1920, 1040}, {75, 30}, 22, {2425, 31, 910, 978}},  // a second screen to the right
      {{0, 0}, {1080, 1880}, {75, 30}, 22, {67, 433, 945, 1013}},     // portrait: D = 1080 x 7/8
      {{0, 0}, {801, 601}, {80, 23}, 18, {138, 9, 525, 582}},         // 7/8 rounded down
  };
  for (const auto& c : cases)
    EXPECT_EQ(DialogRect(c.origin, c.workArea, c.button, c.caption), c.expected) << c.workArea.width();
}

TEST(ViewerButtonRow, CentredAcrossTheClientAreaAboveItsBottom) {
  const auto row = ButtonRow(QSize(910, 978), QSize(75, 30));
  // (910 - 5 x 75 - 12) / 2 = 261; 978 - 30 - 8 = 940; neighbours 3 pixels apart.
  const int xs[] = {261, 339, 417, 495, 573};
  for (int k = 0; k < kButtonRowCount; ++k) EXPECT_EQ(row[k], QRect(xs[k], 940, 75, 30)) << k;
  // A client narrower than the row: the row overhangs both sides alike.
  const auto narrow = ButtonRow(QSize(300, 100), QSize(80, 23));
  EXPECT_EQ(narrow[0], QRect(-56, 69, 80, 23));
  EXPECT_EQ(narrow[4], QRect(276, 69, 80, 23));
}

struct FitCase {
  int clientWidth;
  QSize picture;
  QRect shown;
};

void PrintTo(const FitCase& c, std::ostream* os) {
  *os << c.picture.width() << "x" << c.picture.height() << " in " << c.clientWidth;
}

class FitPictureRule : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitPictureRule, ShownRectangle) {
  const FitCase& c = GetParam();
  EXPECT_EQ(FitPictureRect(c.clientWidth, c.picture), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Pictures, FitPictureRule,
                         ::testing::Values(FitCase{900, {400, 300}, {250, 300, 400, 300}},  // fits: unscaled, centred
                                           FitCase{900, {2000, 1000}, {0, 225, 900, 450}},  // wide: to the width
                                           FitCase{900, {1000, 1000}, {0, 0, 900, 900}},    // square and larger
                                           FitCase{900, {1000, 2000}, {225, 0, 450, 900}},  // tall: to the height
                                           FitCase{900, {900, 900}, {0, 0, 900, 900}},      // exactly the square
                                           FitCase{900, {901, 900}, {0, 0, 900, 899}},      // one pixel too wide
                                           FitCase{900, {100000, 1}, {0, 449, 900, 1}},  // a line stays one pixel high
                                           FitCase{900, {2000000000, 1000000000}, {0, 225, 900, 450}},  // no overflow
                                           FitCase{900, {0, 0}, {}}, FitCase{0, {400, 300}, {}}));

TEST(ViewerTitleText, NamePositionAndCount) {
  EXPECT_EQ(ViewerTitle(QStringLiteral("甲"), 3, 5), QStringLiteral("甲(3/5)"));
  // A name that looks like a placeholder is shown as it is.
  EXPECT_EQ(ViewerTitle(QStringLiteral("%2x%1"), 1, 2), QStringLiteral("%2x%1(1/2)"));
  EXPECT_EQ(ViewerTitle(QString(), 1, 1), QStringLiteral("(1/1)"));
}

// Records of the chat window, as the viewer's opening sees them.
struct Record {
  std::string name;
};
using RecordPtr = std::shared_ptr<Record>;
ViewerPicture ToPicture(const RecordPtr& r) { return {QString::fromStdString(r->name + ".png"), r->name}; }

TEST(PictureNavigationTest, OpensOnTheFirstEntryOfTheClickedRecord) {
  const auto a = std::make_shared<Record>(Record{"a"}), b = std::make_shared<Record>(Record{"b"});
  const auto nav = PictureNavigation::OnClick(std::vector<RecordPtr>{a, b, a, b}, b, ToPicture);
  EXPECT_EQ(nav.Position(), 1u);
  EXPECT_EQ(nav.Count(), 4u);
  EXPECT_EQ(nav.Current().path, QStringLiteral("b.png"));
}

TEST(PictureNavigationTest, StepsDoNothingAtEitherEnd) {
  PictureNavigation nav({{"1.png", "x"}, {"2.png", "x"}, {"3.png", "x"}}, 0);
  EXPECT_FALSE(nav.Previous());
  EXPECT_EQ(nav.Position(), 0u);
  EXPECT_TRUE(nav.Next());
  EXPECT_TRUE(nav.Next());
  EXPECT_EQ(nav.Current().path, QStringLiteral("3.png"));
  EXPECT_FALSE(nav.Next());
  EXPECT_EQ(nav.Position(), 2u);
  EXPECT_TRUE(nav.Previous());
  EXPECT_EQ(nav.Position(), 1u);
}

TEST(PictureNavigationTest, APictureMissingFromTheListIsShownAfterItsLastEntry) {
  // The floating window's copy of the list was taken before `late` arrived.
  const auto a = std::make_shared<Record>(Record{"a"}), late = std::make_shared<Record>(Record{"late"});
  auto nav = PictureNavigation::OnClick(std::vector<RecordPtr>{a}, late, ToPicture);
  EXPECT_EQ(nav.Current().sender_name, "late");
  EXPECT_EQ(nav.Position(), 1u);
  EXPECT_EQ(nav.Count(), 2u);
  EXPECT_FALSE(nav.Next());
  ASSERT_TRUE(nav.Previous());
  EXPECT_EQ(nav.Current().sender_name, "a");
  EXPECT_FALSE(nav.Previous());

  // A copy taken before any picture arrived: the clicked one alone.
  const auto alone = PictureNavigation::OnClick(std::vector<RecordPtr>{}, late, ToPicture);
  EXPECT_EQ(alone.Count(), 1u);
  EXPECT_EQ(alone.Current().sender_name, "late");
}

TEST(PictureNavigationTest, PicturesThatCannotBeShownHaveNoPlaceAmongTheOthers) {
  // Names starting with "x" stand for files that cannot be shown.
  const auto canShow = [](const RecordPtr& r) { return r->name[0] != 'x'; };
  const auto make = [](const char* name) { return std::make_shared<Record>(Record{name}); };
  const RecordPtr a = make("a"), x1 = make("x1"), b = make("b"), x2 = make("x2"), c = make("c"), late = make("late");
  const std::vector<RecordPtr> list{a, x1, b, x2, c};
  struct Case {
    RecordPtr clicked;
    size_t position, count;  // count 0: the viewer does not open
  };
  const Case cases[] = {{a, 0, 3}, {b, 1, 3}, {c, 2, 3}, {x1, 0, 0}, {x2, 0, 0}, {late, 3, 4}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.clicked->name);
    const auto nav = PictureNavigation::OnClickAmongShown(list, k.clicked, ToPicture, canShow);
    if (k.count == 0) {
      EXPECT_FALSE(nav.has_value());
      continue;
    }
    ASSERT_TRUE(nav.has_value());
    EXPECT_EQ(nav->Position(), k.position);
    EXPECT_EQ(nav->Count(), k.count);
    EXPECT_EQ(nav->Current().sender_name, k.clicked->name);
  }
  // Stepping from the first walks the shown ones only.
  auto nav = *PictureNavigation::OnClickAmongShown(list, a, ToPicture, canShow);
  std::string walked = nav.Current().sender_name;
  while (nav.Next()) walked += nav.Current().sender_name;
  EXPECT_EQ(walked, "abc");
}

// Every pixel of the picture different: its value is its old place.
QImage Numbered(int w, int h, QImage::Format format = QImage::Format_RGB32) {
  QImage image(w, h, format);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, 0xff000000u | uint(y << 12 | x));
  return image;
}

// Same size and the same colour at every pixel, whatever the formats.
bool SamePixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return false;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) return false;
  return true;
}

QPoint OldPlace(const QImage& image, int x, int y) {
  const uint v = image.pixel(x, y) & 0xffffffu;
  return QPoint(int(v & 0xfff), int(v >> 12));
}

TEST(RotatePictureTest, TurningRightPutsTheBottomLeftPixelAtTheTopLeft) {
  const QImage before = Numbered(640, 480);
  const QImage after = RotatePicture(before, Turn::Right);
  ASSERT_EQ(after.size(), QSize(480, 640));
  EXPECT_EQ(after.format(), before.format());
  EXPECT_EQ(OldPlace(after, 0, 0), QPoint(0, 479));      // bottom-left -> top-left
  EXPECT_EQ(OldPlace(after, 479, 0), QPoint(0, 0));      // top-left -> top-right
  EXPECT_EQ(OldPlace(after, 479, 639), QPoint(639, 0));  // top-right -> bottom-right
  EXPECT_EQ(OldPlace(after, 0, 639), QPoint(639, 479));  // bottom-right -> bottom-left
  // A clockwise quarter turn as Qt draws one, pixel for pixel.
  EXPECT_EQ(after, before.transformed(QTransform().rotate(90)));
}

TEST(RotatePictureTest, TurningLeftPutsTheTopRightPixelAtTheTopLeft) {
  const QImage before = Numbered(640, 480);
  const QImage after = RotatePicture(before, Turn::Left);
  ASSERT_EQ(after.size(), QSize(480, 640));
  EXPECT_EQ(OldPlace(after, 0, 0), QPoint(639, 0));
  EXPECT_EQ(OldPlace(after, 0, 639), QPoint(0, 0));
  EXPECT_EQ(OldPlace(after, 479, 639), QPoint(0, 479));
  EXPECT_EQ(after, before.transformed(QTransform().rotate(-90)));
  EXPECT_EQ(RotatePicture(after, Turn::Right), before);
}

TEST(RotatePictureTest, KeepsFormatAndPaletteOfEveryDepth) {
  // Odd sizes, so that rows carry padding and the row pitch differs from the width.
  for (QImage::Format format :
       {QImage::Format_Indexed8, QImage::Format_Mono, QImage::Format_MonoLSB, QImage::Format_RGB888,
        QImage::Format_RGB16, QImage::Format_ARGB32, QImage::Format_RGBA64}) {
    QImage before(7, 3, format);
    if (before.depth() <= 8) {
      const int colours = before.depth() == 1 ? 2 : 5;
      for (int i = 0; i < colours; ++i) before.setColor(i, qRgb(40 * i, 255 - 30 * i, 7 * i));
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) before.setPixel(x, y, uint((x * 3 + y) % colours));
    } else {
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) before.setPixel(x, y, qRgb(30 * x, 80 * y, 5));
    }
    for (Turn turn : {Turn::Right, Turn::Left}) {
      const QImage after = RotatePicture(before, turn);
      ASSERT_EQ(after.size(), QSize(3, 7)) << format;
      EXPECT_EQ(after.format(), format);
      EXPECT_EQ(after.colorTable(), before.colorTable()) << format;
      EXPECT_TRUE(SamePixels(after, before.transformed(QTransform().rotate(turn == Turn::Right ? 90 : -90)))) << format;
    }
  }
}

TEST(RotatePictureTest, NothingToTurn) { EXPECT_TRUE(RotatePicture(QImage(), Turn::Right).isNull()); }

}  // namespace
