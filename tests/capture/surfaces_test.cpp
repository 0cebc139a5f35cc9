// Off-screen surfaces and skin strips: sizes kept or replaced, ownership
// handed over, cells cut at the given size whatever the file's own.
#include <gtest/gtest.h>

#include <QPainter>
#include <QWidget>

#include "BitmapSurface.h"
#include "ImageStrip.h"

using namespace dodori;

namespace {

TEST(BitmapSurface, KeepsItsPixelsWhileTheSizeStaysAndStartsBlackAtANewOne) {
  BitmapSurface surface;
  EXPECT_TRUE(surface.IsEmpty());
  // An empty surface reports an invalid QSize, not the 0 x 0 that a null QImage gives.
  EXPECT_EQ(surface.Size(), QSize(-1, -1));
  ASSERT_TRUE(surface.EnsureSize(QSize(30, 20)));
  EXPECT_EQ(surface.Image().pixel(5, 5), 0xff000000u);
  // The red is a marker: it survives the next EnsureSize only if the same size leaves the image
  // untouched.
  surface.Image().fill(Qt::red);
  ASSERT_TRUE(surface.EnsureSize(QSize(30, 20)));
  EXPECT_EQ(QColor(surface.Image().pixel(5, 5)), QColor(Qt::red));
  QWidget window;
  window.resize(40, 25);
  ASSERT_TRUE(surface.EnsureSize(&window));
  EXPECT_EQ(surface.Size(), QSize(40, 25));
  EXPECT_EQ(surface.Image().pixel(5, 5), 0xff000000u);
  // A refused size also drops the 40 x 25 picture held until now, so a caller cannot go on drawing
  // into the old one after a failure.
  EXPECT_FALSE(surface.EnsureSize(QSize(0, 10)));
  EXPECT_TRUE(surface.IsEmpty());
  EXPECT_FALSE(surface.EnsureSize(nullptr));
}

TEST(BitmapSurface, AttachTakesAPictureAndDetachHandsItOut) {
  QImage picture(12, 8, QImage::Format_ARGB32);
  picture.fill(Qt::blue);
  BitmapSurface surface;
  surface.Attach(picture);
  EXPECT_EQ(surface.Size(), QSize(12, 8));
  // The argument refers to the surface's own image, so Attach must not release what it holds
  // before it has taken the new picture.
  surface.Attach(surface.Image());  // the one it holds: nothing changes
  EXPECT_EQ(surface.Size(), QSize(12, 8));
  const QImage out = surface.Detach();
  EXPECT_TRUE(surface.IsEmpty());
  EXPECT_EQ(out.size(), QSize(12, 8));
  EXPECT_EQ(QColor(out.pixel(3, 3)), QColor(Qt::blue));
  surface.Attach(QImage());
  EXPECT_TRUE(surface.IsEmpty());
}

TEST(BitmapSurface, ADecodedPictureIsBlittedWithItsAlphaABitmapAsItIs) {
  QImage half(10, 10, QImage::Format_ARGB32);
  // Format_ARGB32 is not premultiplied, so the blue stays stored under an alpha of 0. That is what
  // lets the bitmap case below come out blue; a premultiplied format would have lost the colour.
  half.fill(QColor(0, 0, 255, 0));  // wholly transparent
  BitmapSurface decoded, bitmap;
  decoded.AttachDecoded(half);
  bitmap.Attach(half);  // a bitmap has no alpha
  for (auto* surface : {&decoded, &bitmap}) {
    QImage target(10, 10, QImage::Format_RGB32);
    target.fill(Qt::white);
    {
      // The inner block ends the painter before the target's pixels are read.
      QPainter painter(&target);
      surface->Blit(painter, QPoint(0, 0), QRect(0, 0, 10, 10));
    }
    EXPECT_EQ(QColor(target.pixel(5, 5)), surface == &decoded ? QColor(Qt::white) : QColor(Qt::blue));
  }
}

// Three 20 px columns: red, green, blue.
QImage ThreeColumns() {
  // A QImage made from a size starts with undefined pixels; the three fills together cover all 60
  // x 20 of them.
  QImage image(60, 20, QImage::Format_ARGB32);
  QPainter painter(&image);
  painter.fillRect(0, 0, 20, 20, Qt::red);
  painter.fillRect(20, 0, 20, 20, Qt::green);
  painter.fillRect(40, 0, 20, 20, Qt::blue);
  return image;
}

// A cell's width is the given width divided by the columns, and the column's offset follows from
// it. With 30 given, cells are 10 px: column 1 starts at x = 10, still in the file's red, and
// column 2 at x = 20, in the green.
TEST(ImageStrip, CellsAreCutAtTheGivenSizeNotTheFilesOwn) {
  struct Case {
    int givenWidth;
    int column;
    int cellWidth;
    QColor colour;  // at the cell's first pixel
  };
  const Case cases[] = {
      {60, 1, 20, Qt::green}, {30, 1, 10, Qt::red},  // given half the file's width: cells of 10 px
      {30, 2, 10, Qt::green}, {0, 2, 20, Qt::blue},  // no width given: the file's own
      {62, 2, 20, Qt::blue},                         // 62 / 3, truncated
  };
  for (const Case& c : cases) {
    ImageStrip strip;
    ASSERT_TRUE(strip.Load(ThreeColumns(), 3, c.givenWidth, 20, 1));
    EXPECT_EQ(strip.CellWidth(), c.cellWidth) << c.givenWidth;
    // 30 px is wider than the largest cell (20), so the pixel just right of the cell exists and
    // can show that nothing was drawn there.
    QImage target(30, 20, QImage::Format_RGB32);
    target.fill(Qt::black);
    {
      QPainter painter(&target);
      strip.DrawCell(painter, 0, 0, c.column, 0);
    }
    EXPECT_EQ(QColor(target.pixel(0, 5)), c.colour) << c.givenWidth << ", column " << c.column;
    EXPECT_EQ(QColor(target.pixel(c.cellWidth, 5)), QColor(Qt::black)) << "one cell only";
  }
}

TEST(ImageStrip, AMissingOrBadFileOrLayoutLoadsNothing) {
  ImageStrip strip;
  EXPECT_FALSE(strip.Load(QStringLiteral("screen/none.png"), 1, 10, 10, 1));
  EXPECT_FALSE(strip.IsLoaded());
  // The arguments are columns, width, height and rows. Zero columns or rows are refused, as the
  // cell size is a division by them.
  EXPECT_FALSE(strip.Load(ThreeColumns(), 0, 60, 20, 1));
  EXPECT_FALSE(strip.Load(ThreeColumns(), 3, 60, 20, 0));
  EXPECT_FALSE(strip.Load(QImage(), 3, 60, 20, 1));
  // The same strip still loads after the failures above: 252 / 9 = 28 and 78 / 3 = 26.
  EXPECT_TRUE(strip.Load(QStringLiteral("screen/main.png"), 9, 252, 78, 3));
  EXPECT_EQ(strip.CellWidth(), 28);
  EXPECT_EQ(strip.CellHeight(), 26);
}

}  // namespace
