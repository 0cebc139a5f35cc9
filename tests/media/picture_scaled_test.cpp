// Pictures whose whole decode would pass the memory bound: a JPEG is decoded
// scaled down and shown, one that cannot be decoded even so is refused with a
// line in the viewer's place.
#include <gtest/gtest.h>

#include <QImageReader>
#include <QImageWriter>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>

#include "DlgPicList.h"
#include "PictureFile.h"
#include "jpeg_fixtures.h"

using namespace dodori;
using namespace picture_test;

namespace {

TEST(PictureDecodeSizeTest, OnlyAPictureThatScalesInPiecesIsScaledAndWithinBothLimits) {
  struct Case {
    QSize full;
    bool in_pieces;  // a sequential JPEG
    std::optional<QSize> decoded;
  };
  const Case cases[] = {
      {{3000, 2000}, false, QSize(3000, 2000)},                                           // within the bound: whole
      {{5000, 5000}, true, QSize(5000, 5000)},                                            // 95 MiB: whole
      {{6000, 6000}, true, QSize(3000, 3000)},  {{8000, 6000}, true, QSize(4000, 3000)},  // a 48-megapixel phone photo
      {{8001, 6001}, true, QSize(4000, 3000)},   // rounded down, the reader's step stays 2
      {{12000, 9000}, true, QSize(3000, 2250)},  // half would pass 4096 on its longer side
      {{40000, 300}, true, QSize(40000, 300)},   // 46 MiB: whole, however wide
      {{40000, 1000}, true, QSize(20000, 500)},  // no step within 4096: the first within the bound
      {{65000, 65000}, true, std::nullopt},      // 8125 at 1/8
      {{6000, 6000}, false, std::nullopt},       // decoded whole before it is scaled
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.full.width()) + "x" + std::to_string(c.full.height()) +
                 (c.in_pieces ? " in pieces" : ""));
    EXPECT_EQ(PictureDecodeSizeFor(c.full, c.in_pieces), c.decoded);
  }
}

TEST(PictureDecodeSizeTest, OnlyASequentialJpegScalesInPieces) {
  QTemporaryDir dir;
  const QImage picture = TwoHalves(64, 48, Qt::red, Qt::blue);
  const auto write = [&dir](const char* name, const QByteArray& bytes) {
    const QString path = dir.filePath(QString::fromUtf8(name));
    EXPECT_TRUE(WriteFile(path, bytes));
    return path;
  };
  QByteArray progressive;
  {
    QBuffer buffer(&progressive);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    ASSERT_TRUE(writer.write(picture));
  }
  const QByteArray baseline = Encoded(picture, "JPEG");
  EXPECT_TRUE(IsSequentialJpeg(write("baseline.jpg", baseline)));
  EXPECT_TRUE(IsSequentialJpeg(write("exif.jpg", WithSegment(baseline, ExifOrientation(6)))));
  EXPECT_FALSE(IsSequentialJpeg(write("progressive.jpg", progressive)));
  EXPECT_FALSE(IsSequentialJpeg(write("picture.png", Encoded(picture, "PNG"))));
  EXPECT_FALSE(IsSequentialJpeg(write("cut.jpg", baseline.left(40))));
  EXPECT_FALSE(IsSequentialJpeg(dir.filePath("gone.jpg")));
}

class ScaledPictureTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // 6000 x 6000 is 137 MiB decoded whole: past the bound.
    dir_ = new QTemporaryDir;
    const QImage picture = TwoHalves(6000, 6000, Qt::red, Qt::blue);
    large_ = Encoded(picture, "JPEG", 80);
    QBuffer buffer(&progressive_);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.write(picture);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static QString Write(const char* name, const QByteArray& bytes) {
    const QString path = dir_->filePath(QString::fromUtf8(name));
    EXPECT_TRUE(WriteFile(path, bytes));
    return path;
  }
  static std::unique_ptr<DlgPicList> Viewer(const QString& path) {
    auto viewer = std::make_unique<DlgPicList>(PictureNavigation({{path, "甲"}}, 0));
    viewer->show();
    return viewer;
  }

  static inline QTemporaryDir* dir_ = nullptr;
  static inline QByteArray large_;
  static inline QByteArray progressive_;
};

TEST_F(ScaledPictureTest, AJpegPastTheBoundOpensScaledDownInTheViewer) {
  const QString path = Write("photo.jpg", large_);
  ASSERT_EQ(QImageReader(path).size(), QSize(6000, 6000));
  EXPECT_EQ(CheckPicture(path), PictureProblem::kNone);
  PictureProblem why = PictureProblem::kMissing;
  const std::optional<QImage> loaded = LoadPicture(path, &why);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(why, PictureProblem::kNone);
  EXPECT_EQ(loaded->size(), QSize(3000, 3000));
  EXPECT_GT(loaded->pixelColor(300, 1500).red(), 200);
  EXPECT_GT(loaded->pixelColor(2700, 1500).blue(), 200);

  const auto viewer = Viewer(path);
  EXPECT_EQ(viewer->CurrentProblem(), PictureProblem::kNone);
  EXPECT_EQ(viewer->LoadedPicture().size(), QSize(3000, 3000));
  EXPECT_FALSE(viewer->ShownSize().isEmpty());
  EXPECT_TRUE(DlgPicList::Describe().startsWith(QStringLiteral("viewer 甲(1/1) ")));
  // Turning works on the scaled picture as on any other.
  viewer->OnTurnRight();
  EXPECT_EQ(viewer->LoadedPicture().size(), QSize(3000, 3000));
  EXPECT_GT(viewer->LoadedPicture().pixelColor(1500, 300).red(), 200);  // the left half went to the top
}

TEST_F(ScaledPictureTest, WhatCannotBeDecodedEvenScaledStandsAsALine) {
  struct Case {
    const char* name;
    QByteArray bytes;
    PictureProblem header;  // before a decode
    PictureProblem shown;   // in the viewer
    QString line;
  };
  const Case cases[] = {
      // Claims 65000 x 65000: past the bound even at 1/8.
      {"claims.jpg", ClaimingSize(large_, 65000, 65000), PictureProblem::kTooLarge, PictureProblem::kTooLarge,
       PictureTooLargeText()},
      // A progressive JPEG's decoder holds the whole picture's coefficients, however small its output.
      {"progressive.jpg", progressive_, PictureProblem::kTooLarge, PictureProblem::kTooLarge, PictureTooLargeText()},
      // Its header reads, its pixels cannot.
      {"damaged.jpg", WithoutQuantTables(large_), PictureProblem::kNone, PictureProblem::kDamaged,
       PictureUnavailableText()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = Write(c.name, c.bytes);
    EXPECT_EQ(CheckPicture(path), c.header);
    const auto viewer = Viewer(path);
    EXPECT_EQ(viewer->CurrentProblem(), c.shown);
    EXPECT_TRUE(viewer->LoadedPicture().isNull());
    EXPECT_TRUE(viewer->Area()->isVisible());
    EXPECT_TRUE(viewer->Area()->Unavailable());
    EXPECT_EQ(viewer->Area()->UnavailableLine(), c.line);
    EXPECT_FALSE(viewer->Button(DlgPicList::kEdit)->isEnabled());
    EXPECT_EQ(CheckPicture(path), c.shown);  // and the rows' check says so from now on
  }
}

}  // namespace
