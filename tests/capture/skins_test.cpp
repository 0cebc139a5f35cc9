// The committed skins: the sizes the bars cut them at, colour cells in the
// palette's colours, size cells as wide as the pens.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include "DrawerTool.h"
#include "ImageStrip.h"

using namespace dodori;

namespace {

TEST(Skins, EveryStripHasItsGivenSize) {
  struct Case {
    const char* path;
    QSize size;
  };
  for (const Case& c :
       {Case{"screen/back.png", {2, 26}}, Case{"screen/split.png", {5, 26}}, Case{"screen/main.png", {252, 78}},
        Case{"screen/size.png", {84, 78}}, Case{"screen/color.png", {140, 78}}, Case{"screen/head.png", {32, 26}}}) {
    const QImage image(SkinPath(c.path));
    ASSERT_FALSE(image.isNull()) << c.path;
    EXPECT_EQ(image.size(), c.size) << c.path;
  }
}

TEST(Skins, ColourCellsShowThePaletteEntryOfTheirIndexInEveryRow) {
  ImageStrip strip;
  ASSERT_TRUE(strip.Load(QStringLiteral("screen/color.png"), 6, 140, 78, 3));
  for (int row = 0; row < 3; ++row)
    for (int i = 0; i < 6; ++i) {
      // Takes the middle of the cell, clear of its edges: index 5 in row 2 is read at x = 5 * 23 +
      // 11 = 126, y = 2 * 26 + 13 = 65.
      const QPoint centre(i * strip.CellWidth() + strip.CellWidth() / 2, row * strip.CellHeight() + 13);
      // The alpha byte is forced to full on the image's side only, so the palette entries must be
      // opaque themselves to match.
      EXPECT_EQ(strip.Image().pixel(centre) | 0xff000000u, kToolPalette[i]) << "row " << row << ", index " << i;
    }
}

// Width of the dark dot across the middle of a size cell.
int InkWidth(const QImage& image, int cellX, int cellY) {
  int width = 0;
  // Leaves out the outer 2 columns and 3 rows of the 28 x 26 cell, so a frame there is not counted
  // as ink. The widest dot this can measure is 24 px.
  for (int x = cellX + 2; x < cellX + 26; ++x) {
    int darkest = 255;
    for (int y = cellY + 3; y < cellY + 23; ++y) darkest = std::min(darkest, qGray(image.pixel(x, y)));
    // A column counts once when its darkest pixel is below 150, which drops the pale rim of a
    // smoothed dot.
    width += darkest < 150;
  }
  return width;
}

TEST(Skins, SizeCellsAreAsWideAsThePenOfTheirIndex) {
  const QImage image(SkinPath(QStringLiteral("screen/size.png")));
  ASSERT_FALSE(image.isNull());
  for (int row = 0; row < 3; ++row)
    for (int i = 0; i < 3; ++i) EXPECT_EQ(InkWidth(image, i * 28, row * 26), kToolPenWidths[i]) << row << "," << i;
}

TEST(Skins, HoveredAndChosenRowsLookDifferentFromNormal) {
  const QImage image(SkinPath(QStringLiteral("screen/main.png")));
  ASSERT_FALSE(image.isNull());
  for (int column = 0; column < 9; ++column) {
    const QRect normal(column * 28, 0, 28, 26);
    const QImage cell = image.copy(normal);
    EXPECT_NE(cell, image.copy(normal.translated(0, 26))) << column;
    EXPECT_NE(cell, image.copy(normal.translated(0, 52))) << column;
    // For column 8 the neighbour starts at x = 252, past the image, where copy() gives pixels of
    // value 0; there the cell is compared with a blank.
    EXPECT_NE(cell, image.copy(normal.translated(28, 0)).copy()) << column;  // each button its own picture
  }
}

// Where the skins are found from a module's folder: an installed tree keeps
// them as data under share/dodori, wherever the tree was installed.
class SkinLookup : public ::testing::Test {
protected:
  // Puts a skin file at `relative` (a folder under the prefix) and returns that folder.
  QString PutSkins(const QString& relative) {
    const QString folder = QDir(prefix.path()).filePath(relative);
    EXPECT_TRUE(QDir().mkpath(folder + QStringLiteral("/screen")));
    QFile file(folder + QStringLiteral("/screen/main.png"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return QDir::cleanPath(folder);
  }
  QString Module(const QString& relative) {
    const QString folder = QDir(prefix.path()).filePath(relative);
    EXPECT_TRUE(QDir().mkpath(folder));
    return folder;
  }
  QTemporaryDir prefix;
};

TEST_F(SkinLookup, TheInstalledProgramAndLibraryFindThemInTheDataFolder) {
  const QString data = PutSkins(QStringLiteral("share/dodori"));
  EXPECT_EQ(FindSkinFolder(Module(QStringLiteral("bin"))), data);
  EXPECT_EQ(FindSkinFolder(Module(QStringLiteral("lib"))), data);
}

TEST_F(SkinLookup, SkinsBesideTheLibraryAreNotTheInstalledOnes) {
  const QString besideLibrary = PutSkins(QStringLiteral("lib"));
  const QString found = FindSkinFolder(Module(QStringLiteral("lib")));
  EXPECT_NE(found, besideLibrary);
  // A module with no installed skins (a program in the build tree) reads the sources'.
  EXPECT_TRUE(QFileInfo::exists(found + QStringLiteral("/screen/main.png"))) << found.toStdString();
  EXPECT_FALSE(found.startsWith(prefix.path())) << found.toStdString();
}

}  // namespace
