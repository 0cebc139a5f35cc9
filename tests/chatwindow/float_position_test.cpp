/*
 * Checks how a floating window's rectangle is read from the [Pos] section of an ini file, fitted
 * onto the screens at hand and written back. The file tests share a fixture whose temporary
 * directory holds one setting.ini: a test writes raw bytes, calls RestorePosition or SavePosition,
 * then compares the rectangle or the bytes left behind. The tables for PlaceOnScreens and
 * SettingToInt pass plain values instead and need no file. The last test feeds each result of
 * NarrowResizeLimits into the next call, so the order of its steps matters.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <climits>
#include <ostream>
#include <vector>

#include "FloatPosition.h"

using namespace dodori;

namespace {

// A desktop of one screen of `size`.
QList<QRect> OneScreen(const QSize& size) { return {QRect(QPoint(0, 0), size)}; }

class FloatPositionTest : public ::testing::Test {
protected:
  // A fatal failure in SetUp keeps the test body from running, so no test works on a directory
  // that could not be made.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  // Only names the file. Until a test writes or saves, nothing exists there, which the tests that
  // check for a missing file rely on.
  QString Path() const { return dir_.filePath(QStringLiteral("setting.ini")); }

  // Opening with WriteOnly truncates, so a second call in one test replaces the whole content. The
  // file is closed on return, before the code under test opens it.
  void Write(const QByteArray& bytes) const {
    QFile f(Path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }

  // A file that is missing or cannot be opened also reads as empty, so tests of absence ask
  // QFile::exists instead.
  QByteArray Read() const {
    QFile f(Path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QTemporaryDir dir_;
};

struct FirstOpen {
  QSize screen;
  // 360 wide at the right edge, 0.8 of the screen's height, centred vertically. For 1920 × 1080: x
  // = 1920 − 360 = 1560, h = 864, y = (1080 − 864) / 2 = 108.
  QRect expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FirstOpen.
void PrintTo(const FirstOpen& c, std::ostream* os) { *os << c.screen.width() << "x" << c.screen.height(); }

// Adds the parameter through WithParamInterface, since TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class FloatFirstOpenTest : public FloatPositionTest, public ::testing::WithParamInterface<FirstOpen> {};

TEST_P(FloatFirstOpenTest, WithoutSettingsOpensTallAtTheRightEdge) {
  EXPECT_EQ(RestorePosition(Path(), OneScreen(GetParam().screen)), GetParam().expected);
  EXPECT_FALSE(QFile::exists(Path())) << "reading must not create the file";
}

TEST_P(FloatFirstOpenTest, AnUnsetXCountsAsNothingSaved) {
  // y, w and h are ignored while x is -99999, whether written or missing.
  Write("[Pos]\nx=-99999\ny=5\nw=500\nh=500\n");
  EXPECT_EQ(RestorePosition(Path(), OneScreen(GetParam().screen)), GetParam().expected);
  // This replaces the earlier content, so there is no [Pos] section left; the x of another section
  // must not be taken for it.
  Write("[Other]\nx=5\n");
  EXPECT_EQ(RestorePosition(Path(), OneScreen(GetParam().screen)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Screens, FloatFirstOpenTest,
                         ::testing::Values(FirstOpen{{1920, 1080}, {1560, 108, 360, 864}},
                                           // 0.8 × 768 = 614.4: the integer part; (768 − 614) / 2 = 77
                                           FirstOpen{{1366, 768}, {1006, 77, 360, 614}},
                                           // odd remainder of the centring rounds down
                                           FirstOpen{{1280, 1025}, {920, 102, 360, 820}}));

TEST_F(FloatPositionTest, SavedRectangleOpensAgainWhereItWas) {
  const QRect moved(-1500, 40, 420, 700);  // on a monitor left of the primary one
  ASSERT_TRUE(SavePosition(Path(), moved));
  const QByteArray ini = Read();
  EXPECT_TRUE(ini.contains("[Pos]")) << ini.constData();
  // The keys are looked for one by one, so their order in the file is free.
  for (const char* line : {"x=-1500", "y=40", "w=420", "h=700"}) EXPECT_TRUE(ini.contains(line)) << line;
  // The second screen is needed here: with the primary alone the same rectangle would be moved to
  // x = 0, as the unplugged case in the table below shows.
  EXPECT_EQ(RestorePosition(Path(), {QRect(0, 0, 1920, 1080), QRect(-1920, 0, 1920, 1080)}), moved);

  const QRect again(100, 200, 312, 350);  // the smallest size that is kept
  ASSERT_TRUE(SavePosition(Path(), again));
  EXPECT_EQ(RestorePosition(Path(), OneScreen({1920, 1080})), again);
}

TEST_F(FloatPositionTest, SavingKeepsOtherSections) {
  Write("[Other]\nkey=value\n");
  ASSERT_TRUE(SavePosition(Path(), {1, 2, 400, 400}));
  // Saving has to merge [Pos] into the file it finds; writing a fresh file would lose this entry.
  EXPECT_TRUE(Read().contains("key=value"));
}

TEST_F(FloatPositionTest, TooSmallRectangleWritesNothing) {
  // The first two miss one limit by a single pixel (311 against 312, 349 against 350) and meet the
  // other, so width and height are each tested alone.
  for (const QRect& small : {QRect(0, 0, 311, 600), QRect(0, 0, 600, 349), QRect(0, 0, -400, -400)}) {
    EXPECT_FALSE(SavePosition(Path(), small));
    EXPECT_FALSE(QFile::exists(Path()));
  }
  const QByteArray saved = "[Pos]\nx=10\ny=20\nw=100\nh=100\n";
  Write(saved);
  // What such a file restores is too small to save back: the file stays as it was.
  const QRect restored = RestorePosition(Path(), OneScreen({1920, 1080}));
  // Reading does not raise a small size to 312 × 350; that limit applies to saving.
  EXPECT_EQ(restored, QRect(10, 20, 100, 100));
  EXPECT_FALSE(SavePosition(Path(), restored));
  EXPECT_EQ(Read(), saved);
}

TEST_F(FloatPositionTest, HandWrittenValuesReadLikeAtoi) {
  // Digits with a tail give 12, a text without digits gives 0, and the blank before 640 is
  // skipped.
  Write("[Pos]\nx=12px\ny=abc\nw=\" 640\"\n");
  // h is missing: it reads as -99999, and a window of no height opens as tall as at first.
  EXPECT_EQ(RestorePosition(Path(), OneScreen({1920, 1080})), QRect(12, 0, 640, 864));
}

// The extremes a hand-edited or hostile file can hold, read as they are written.
TEST_F(FloatPositionTest, ExtremeValuesOpenOnTheScreen) {
  // This x is not -99999, so it counts as saved. The size is cut to the screen's, which leaves 0,
  // 0 as the only place where it fits.
  Write("[Pos]\nx=-2147483648\ny=99999999999\nw=100000\nh=100000\n");
  EXPECT_EQ(RestorePosition(Path(), OneScreen({1920, 1080})), QRect(0, 0, 1920, 1080));
  // A negative width counts as none and becomes 360, so x ends at 1920 − 360 = 1560; the height is
  // cut to 1080.
  Write("[Pos]\nx=2147483647\ny=-2147483648\nw=-2147483648\nh=2147483647\n");
  EXPECT_EQ(RestorePosition(Path(), OneScreen({1920, 1080})), QRect(1560, 0, 360, 1080));
}

// x, y, w and h as read: a QRect of extreme place and size cannot hold them.
struct AsRead {
  // QRect stores its right edge as x + w − 1 in an int, which overflows when x and w are both
  // INT_MAX.
  int x, y, w, h;
};

struct PlaceCase {
  const char* what;
  AsRead wanted;
  QList<QRect> screens;
  QRect placed;
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.what; }

class PlaceOnScreensTest : public ::testing::TestWithParam<PlaceCase> {};

// The size is settled first: zero or less takes the first-open size, too much is cut to the
// screen. A window wholly off the screens is then brought fully inside, while one that still shows
// a little is moved only as far as needed.
TEST_P(PlaceOnScreensTest, KeepsEnoughOfTheWindowOnAScreen) {
  const PlaceCase& c = GetParam();
  EXPECT_EQ(PlaceOnScreens(c.wanted.x, c.wanted.y, c.wanted.w, c.wanted.h, c.screens), c.placed);
}

const QRect kPrimary(0, 0, 1920, 1080);
const QRect kLeftOfIt(-1920, 0, 1920, 1080);
const QRect kRightOfIt(1920, -200, 2560, 1440);

// At x = -350 a 400 wide window shows 50 pixels, so it moves to -280, where 120 show; at -250 it
// shows 150 and stays. At the bottom, y = 1060 shows 20 and becomes 1020, where 60 show. The top
// edge may not lie above the screen at all. Wholly off to the right, x becomes 1920 − 400 = 1520.
INSTANTIATE_TEST_SUITE_P(
    Table, PlaceOnScreensTest,
    ::testing::Values(
        PlaceCase{"on the screen", {100, 100, 400, 500}, {kPrimary}, {100, 100, 400, 500}},
        PlaceCase{"partly off, enough left on", {-250, 900, 400, 500}, {kPrimary}, {-250, 900, 400, 500}},
        PlaceCase{"barely on at the left", {-350, 100, 400, 500}, {kPrimary}, {-280, 100, 400, 500}},
        PlaceCase{"barely on at the bottom", {100, 1060, 400, 500}, {kPrimary}, {100, 1020, 400, 500}},
        PlaceCase{"top edge above the screen", {100, -50, 400, 500}, {kPrimary}, {100, 0, 400, 500}},
        PlaceCase{"off the left", {-5000, 100, 400, 500}, {kPrimary}, {0, 100, 400, 500}},
        PlaceCase{"off the right", {5000, 100, 400, 500}, {kPrimary}, {1520, 100, 400, 500}},
        PlaceCase{"below", {100, 5000, 400, 500}, {kPrimary}, {100, 580, 400, 500}},
        PlaceCase{"small sizes are kept", {3000, 3000, 100, 40}, {kPrimary}, {1820, 1040, 100, 40}},
        PlaceCase{"larger than the screen", {0, 0, 100000, 100000}, {kPrimary}, kPrimary},
        PlaceCase{"no width, no height", {100, 100, 0, -99999}, {kPrimary}, {100, 100, 360, 864}},
        PlaceCase{
            "on the monitor left of the primary", {-1500, 40, 420, 700}, {kPrimary, kLeftOfIt}, {-1500, 40, 420, 700}},
        PlaceCase{"that monitor unplugged", {-1500, 40, 420, 700}, {kPrimary}, {0, 40, 420, 700}},
        PlaceCase{"as large as a larger second screen allows",
                  {2000, -100, 3000, 3000},
                  {kPrimary, kRightOfIt},
                  {2000, -100, 2560, 1440}},
        PlaceCase{"across two screens, mostly on the second",
                  {1800, 100, 400, 500},
                  {kPrimary, kRightOfIt},
                  {1800, 100, 400, 500}},
        PlaceCase{"on none: to the primary, wherever it lies",
                  {-5000, 100, 400, 500},
                  {QRect(1920, 0, 1920, 1080), kPrimary},
                  {1920, 100, 400, 500}},
        PlaceCase{"no screen known", {5000, 100, 400, 500}, {}, {624, 100, 400, 500}},
        PlaceCase{"every value the least", {INT_MIN, INT_MIN, INT_MIN, INT_MIN}, {kPrimary}, {0, 0, 360, 864}},
        PlaceCase{"every value the most", {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {kPrimary}, kPrimary},
        PlaceCase{"least place, most size", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {kPrimary}, kPrimary}));

struct IntCase {
  const char* text;
  int value;
};

void PrintTo(const IntCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class SettingToIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(SettingToIntTest, ReadsTheLeadingInteger) {
  EXPECT_EQ(SettingToInt(QString::fromUtf8(GetParam().text)), GetParam().value) << GetParam().text;
}

// Leading blanks and one sign are accepted, then digits up to the first other character; a blank
// after the sign ends the number, so "- 5" is 0. Values out of range stop at INT_MAX or INT_MIN.
// Blanks use up the 31 characters too: after 31 of them the 7 is no longer seen.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingToIntTest,
    ::testing::Values(IntCase{"360", 360}, IntCase{"-99999", -99999}, IntCase{"+7", 7}, IntCase{"007", 7},
                      IntCase{"  \t42", 42}, IntCase{"42 43", 42}, IntCase{"12px", 12}, IntCase{"", 0},
                      IntCase{"abc", 0}, IntCase{"-", 0}, IntCase{"- 5", 0}, IntCase{"2147483647", INT_MAX},
                      IntCase{"-2147483648", INT_MIN}, IntCase{"99999999999999999999", INT_MAX},
                      IntCase{"-99999999999999999999", INT_MIN},
                      // only the first 31 characters count
                      IntCase{"0000000000000000000000000000001", 1}, IntCase{"00000000000000000000000000000001", 0},
                      IntCase{"                              7", 7}, IntCase{"                               7", 0}));

TEST_F(FloatPositionTest, OversizedFileIsNeitherReadNorRewritten) {
  // The position itself is valid and comes first, so getting the first-open rectangle below proves
  // that the size of the file alone stops the reading.
  QByteArray big = "[Pos]\nx=10\ny=20\nw=400\nh=400\n[Junk]\n";
  while (big.size() <= kMaxSettingsFileBytes) big += "k=vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv\n";
  Write(big);
  EXPECT_EQ(RestorePosition(Path(), OneScreen({1920, 1080})), QRect(1560, 108, 360, 864));
  // 400 × 400 is large enough to be saved, so the refusal is due to the file already there.
  EXPECT_FALSE(SavePosition(Path(), {0, 0, 400, 400}));
  EXPECT_EQ(Read(), big);
}

TEST_F(FloatPositionTest, SomethingOtherThanAFileIsLeftAlone) {
  // A directory, and a pipe that would block a reader forever.
  ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("setting.ini")));
  EXPECT_EQ(RestorePosition(Path(), OneScreen({1920, 1080})), QRect(1560, 108, 360, 864));
  EXPECT_FALSE(SavePosition(Path(), {0, 0, 400, 400}));
  // The name must be free again, because mkfifo fails on an existing path.
  ASSERT_TRUE(QDir(dir_.path()).rmdir(QStringLiteral("setting.ini")));
  // The owner may read and write the pipe, so the refusals below do not come from its permissions.
  // Code that simply opened it for reading would hang this test.
  ASSERT_EQ(mkfifo(QFile::encodeName(Path()).constData(), 0600), 0);
  EXPECT_EQ(RestorePosition(Path(), OneScreen({1920, 1080})), QRect(1560, 108, 360, 864));
  EXPECT_FALSE(SavePosition(Path(), {0, 0, 400, 400}));
}

}  // namespace

namespace {

// The limits a window manager is given, step by step: from a new window's (none)
// as the window is resized; they only ever close in on 312 × 350 to 2000 × 2000.
TEST(ResizeLimitsTest, StartAtTheRectangleAsReadAndCloseInOnTheAcceptedSizes) {
  constexpr int kNone = (1 << 24) - 1;  // what Qt reports as no maximum
  struct Step {
    QSize size;
    QSize min, max;
  };
  // The expected values follow one rule on each axis. The minimum is the larger of the old one and
  // the size capped at 312 or 350; the maximum is the smaller of the old one and the size raised
  // to at least 2000. So after 250, a width of 240 leaves the minimum at 250.
  const std::vector<std::vector<Step>> windows = {
      {
          {{200, 300}, {200, 300}, {2000, 2000}},  // read too small: not grown
          {{250, 320}, {250, 320}, {2000, 2000}},  // the user grows it: the floor follows
          {{240, 360}, {250, 350}, {2000, 2000}},  // never lower again; the height reached its limit
          {{400, 400}, {312, 350}, {2000, 2000}},  // both reached: the accepted sizes
          {{300, 300}, {312, 350}, {2000, 2000}},
      },
      {
          {{2400, 2100}, {312, 350}, {2400, 2100}},  // read too big: not shrunk
          {{2100, 1900}, {312, 350}, {2100, 2000}},
          {{2300, 1900}, {312, 350}, {2100, 2000}},
      },
      {
          {{360, 864}, {312, 350}, {2000, 2000}},  // read within: the accepted sizes at once
      },
  };
  for (const std::vector<Step>& steps : windows) {
    // Each window starts without limits; carrying them over from the previous one would hide what
    // its first size does.
    ResizeLimits limits{{0, 0}, {kNone, kNone}};
    for (const Step& step : steps) {
      limits = NarrowResizeLimits(limits, step.size);
      EXPECT_EQ(limits.min, step.min) << step.size.width() << "x" << step.size.height();
      EXPECT_EQ(limits.max, step.max) << step.size.width() << "x" << step.size.height();
    }
  }
}

}  // namespace
