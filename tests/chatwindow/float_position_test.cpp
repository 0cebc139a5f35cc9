#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <climits>
#include <ostream>
#include <sys/stat.h>
#include <vector>

#include "FloatPosition.h"

using namespace dodori;

namespace {

class FloatPositionTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  QString Path() const { return dir_.filePath(QStringLiteral("setting.ini")); }

  void Write(const QByteArray& bytes) const {
    QFile f(Path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }

  QByteArray Read() const {
    QFile f(Path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QTemporaryDir dir_;
};

struct FirstOpen {
  QSize screen;
  QRect expected;
};

void PrintTo(const FirstOpen& c, std::ostream* os) { *os << c.screen.width() << "x" << c.screen.height(); }

class FloatFirstOpenTest : public FloatPositionTest, public ::testing::WithParamInterface<FirstOpen> {};

TEST_P(FloatFirstOpenTest, WithoutSettingsOpensTallAtTheRightEdge) {
  EXPECT_EQ(RestorePosition(Path(), GetParam().screen), GetParam().expected);
  EXPECT_FALSE(QFile::exists(Path())) << "reading must not create the file";
}

TEST_P(FloatFirstOpenTest, AnUnsetXCountsAsNothingSaved) {
  // y, w and h are ignored while x is -99999, whether written or missing.
  Write("[Pos]\nx=-99999\ny=5\nw=500\nh=500\n");
  EXPECT_EQ(RestorePosition(Path(), GetParam().screen), GetParam().expected);
  Write("[Other]\nx=5\n");
  EXPECT_EQ(RestorePosition(Path(), GetParam().screen), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, FloatFirstOpenTest,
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
  for (const char* line : {"x=-1500", "y=40", "w=420", "h=700"}) EXPECT_TRUE(ini.contains(line)) << line;
  EXPECT_EQ(RestorePosition(Path(), {1920, 1080}), moved);

  const QRect again(100, 200, 312, 350);  // the smallest size that is kept
  ASSERT_TRUE(SavePosition(Path(), again));
  EXPECT_EQ(RestorePosition(Path(), {1920, 1080}), again);
}

TEST_F(FloatPositionTest, SavingKeepsOtherSections) {
  Write("[Other]\nkey=value\n");
  ASSERT_TRUE(SavePosition(Path(), {1, 2, 400, 400}));
  EXPECT_TRUE(Read().contains("key=value"));
}

TEST_F(FloatPositionTest, TooSmallRectangleWritesNothing) {
  for (const QRect& small : {QRect(0, 0, 311, 600), QRect(0, 0, 600, 349), QRect(0, 0, -400, -400)}) {
    EXPECT_FALSE(SavePosition(Path(), small));
    EXPECT_FALSE(QFile::exists(Path()));
  }
  const QByteArray saved = "[Pos]\nx=10\ny=20\nw=100\nh=100\n";
  Write(saved);
  // What such a file restores is too small to save back: the file stays as it was.
  const QRect restored = RestorePosition(Path(), {1920, 1080});
  EXPECT_EQ(restored, QRect(10, 20, 100, 100));
  EXPECT_FALSE(SavePosition(Path(), restored));
  EXPECT_EQ(Read(), saved);
}

TEST_F(FloatPositionTest, HandWrittenValuesReadLikeAtoi) {
  Write("[Pos]\nx=12px\ny=abc\nw=\" 640\"\n");
  // h is missing: it reads as the default, taken as it is.
  EXPECT_EQ(RestorePosition(Path(), {1920, 1080}), QRect(12, 0, 640, kPositionUnset));
}

struct IntCase {
  const char* text;
  int value;
};

void PrintTo(const IntCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class SettingToIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(SettingToIntTest, ReadsTheLeadingInteger) {
  EXPECT_EQ(SettingToInt(QString::fromUtf8(GetParam().text)), GetParam().value) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingToIntTest,
    ::testing::Values(IntCase{"360", 360}, IntCase{"-99999", -99999}, IntCase{"+7", 7}, IntCase{"007", 7},
                      IntCase{"  \t42", 42}, IntCase{"42 43", 42}, IntCase{"12px", 12}, IntCase{"", 0},
                      IntCase{"abc", 0}, IntCase{"-", 0}, IntCase{"- 5", 0},
                      IntCase{"2147483647", INT_MAX}, IntCase{"-2147483648", INT_MIN},
                      IntCase{"99999999999999999999", INT_MAX}, IntCase{"-99999999999999999999", INT_MIN},
                      // only the first 31 characters count
                      IntCase{"0000000000000000000000000000001", 1},
                      IntCase{"00000000000000000000000000000001", 0},
                      IntCase{"                              7", 7},
                      IntCase{"                               7", 0}));

TEST_F(FloatPositionTest, OversizedFileIsNeitherReadNorRewritten) {
  QByteArray big = "[Pos]\nx=10\ny=20\nw=400\nh=400\n[Junk]\n";
  while (big.size() <= kMaxSettingsFileBytes) big += "k=vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv\n";
  Write(big);
  EXPECT_EQ(RestorePosition(Path(), {1920, 1080}), QRect(1560, 108, 360, 864));
  EXPECT_FALSE(SavePosition(Path(), {0, 0, 400, 400}));
  EXPECT_EQ(Read(), big);
}

TEST_F(FloatPositionTest, SomethingOtherThanAFileIsLeftAlone) {
  // A directory, and a pipe that would block a reader forever.
  ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("setting.ini")));
  EXPECT_EQ(RestorePosition(Path(), {1920, 1080}), QRect(1560, 108, 360, 864));
  EXPECT_FALSE(SavePosition(Path(), {0, 0, 400, 400}));
  ASSERT_TRUE(QDir(dir_.path()).rmdir(QStringLiteral("setting.ini")));
  ASSERT_EQ(mkfifo(QFile::encodeName(Path()).constData(), 0600), 0);
  EXPECT_EQ(RestorePosition(Path(), {1920, 1080}), QRect(1560, 108, 360, 864));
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
    ResizeLimits limits{{0, 0}, {kNone, kNone}};
    for (const Step& step : steps) {
      limits = NarrowResizeLimits(limits, step.size);
      EXPECT_EQ(limits.min, step.min) << step.size.width() << "x" << step.size.height();
      EXPECT_EQ(limits.max, step.max) << step.size.width() << "x" << step.size.height();
    }
  }
}

}  // namespace
