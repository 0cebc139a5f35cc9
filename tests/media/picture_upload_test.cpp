// A pupil's picture before it goes to the store: what goes as it is, what is
// scaled and re-encoded, what is turned upright, and what is refused.
#include <gtest/gtest.h>

#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <functional>

#include "PictureForUpload.h"
#include "jpeg_fixtures.h"

using namespace dodori;
using namespace picture_test;

namespace {

QImage Decoded(const QByteArray& bytes) {
  QImage image;
  image.loadFromData(bytes);
  return image;
}

QByteArray FormatOf(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  return QImageReader(&buffer).format();
}

// Pixels no encoder can squeeze: a JPEG of it at full quality is several bytes a pixel.
QImage Noise(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  QRandomGenerator random(7);
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) line[x] = 0xff000000u | (random.generate() & 0xffffffu);
  }
  return image;
}

bool Near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

class PictureForUploadTest : public ::testing::Test {
protected:
  QString Write(const char* name, const QByteArray& bytes) {
    const QString path = dir_.filePath(QString::fromUtf8(name));
    EXPECT_TRUE(WriteFile(path, bytes));
    return path;
  }
  QTemporaryDir dir_;
};

TEST_F(PictureForUploadTest, SmallPicturesGoAsTheyAreAndLargeOnesAsAFittedJpeg) {
  const QByteArray smallPng = Encoded(TwoHalves(300, 200, Qt::red, Qt::blue), "PNG");
  const QByteArray smallBmp = Encoded(TwoHalves(64, 48, Qt::red, Qt::blue), "BMP");
  const QByteArray largePng = Encoded(TwoHalves(4000, 1000, Qt::red, Qt::blue), "PNG");
  const QByteArray heavyJpeg = Encoded(Noise(1800, 1800), "JPEG", 100);
  ASSERT_GT(heavyJpeg.size(), kUploadPictureMaxBytes);
  struct Case {
    const char* name;
    QByteArray bytes;
    bool unchanged;
    const char* extension;
    QSize size;
  };
  std::vector<Case> cases = {
      {"small.png", smallPng, true, ".png", {300, 200}},
      {"small.bmp", smallBmp, true, ".bmp", {64, 48}},
      {"large.png", largePng, false, ".jpg", {1920, 480}},
      {"heavy.jpg", heavyJpeg, false, ".jpg", {1800, 1800}},  // within the side, over the bytes
  };
  if (QImageWriter::supportedImageFormats().contains("webp"))
    cases.push_back({"small.webp", Encoded(TwoHalves(120, 80, Qt::red, Qt::blue), "WEBP"), true, ".webp", {120, 80}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PreparedPicture p = PreparePictureFile(Write(c.name, c.bytes));
    ASSERT_TRUE(p.Ok()) << p.error.toStdString();
    EXPECT_EQ(p.extension.toStdString(), c.extension);
    EXPECT_EQ(QSize(p.width, p.height), c.size);
    if (c.unchanged) {
      EXPECT_EQ(p.bytes, c.bytes);
      continue;
    }
    EXPECT_EQ(FormatOf(p.bytes), "jpeg");
    const QImage out = Decoded(p.bytes);
    EXPECT_EQ(out.size(), c.size);
    EXPECT_LE(p.bytes.size(), heavyJpeg.size() * 3 / 4);  // quality 85, not a copy at full quality
  }
  // The scaled one is still the same picture, halves in place.
  const QImage scaled = Decoded(PreparePictureFile(dir_.filePath("large.png")).bytes);
  EXPECT_TRUE(Near(scaled.pixelColor(100, 240), Qt::red));
  EXPECT_TRUE(Near(scaled.pixelColor(1820, 240), Qt::blue));
}

TEST_F(PictureForUploadTest, AnExifTurnedPhotoComesOutUpright) {
  // Stored 2400 wide and 1200 high, red on the left; orientation 6 turns it a quarter clockwise to show.
  const QByteArray stored = Encoded(TwoHalves(2400, 1200, Qt::red, Qt::blue), "JPEG", 90);
  const PreparedPicture large = PreparePictureFile(Write("turned.jpg", WithSegment(stored, ExifOrientation(6))));
  ASSERT_TRUE(large.Ok()) << large.error.toStdString();
  EXPECT_EQ(QSize(large.width, large.height), QSize(960, 1920));
  const QImage upright = Decoded(large.bytes);
  ASSERT_EQ(upright.size(), QSize(960, 1920));
  EXPECT_TRUE(Near(upright.pixelColor(480, 200), Qt::red));  // the left edge went to the top
  EXPECT_TRUE(Near(upright.pixelColor(480, 1720), Qt::blue));

  // A small one goes as it is, with the size its bytes decode at (the viewers decode without the turn).
  const QByteArray small = WithSegment(Encoded(TwoHalves(240, 120, Qt::red, Qt::blue), "JPEG"), ExifOrientation(6));
  const PreparedPicture kept = PreparePictureFile(Write("turned-small.jpg", small));
  ASSERT_TRUE(kept.Ok());
  EXPECT_EQ(kept.bytes, small);
  EXPECT_EQ(QSize(kept.width, kept.height), QSize(240, 120));
  EXPECT_EQ(QSize(kept.width, kept.height), Decoded(kept.bytes).size());
}

TEST_F(PictureForUploadTest, RefusesWhatIsNoPictureItTakesWithALineForAPerson) {
  static const unsigned char kGif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00,
                                       0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00,
                                       0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  const QByteArray gif(reinterpret_cast<const char*>(kGif), sizeof kGif);
  ASSERT_EQ(FormatOf(gif), "gif");
  struct Case {
    QString path;
    QString error;
  };
  const Case cases[] = {
      {Write("anim.gif", gif), QString::fromUtf8(kRefusedPictureFormatText)},
      {Write("renamed.png", gif), QString::fromUtf8(kRefusedPictureFormatText)},  // by its bytes, not its name
      {Write("notes.png", "just some text, no picture"), QStringLiteral("这个文件不是图片")},
      {Write("empty.jpg", QByteArray()), QStringLiteral("这个文件不是图片")},
      {dir_.filePath("gone.png"), QStringLiteral("找不到图片文件")},
      {dir_.path(), QStringLiteral("找不到图片文件")},
      {Write("cut.jpg", WithoutQuantTables(Encoded(TwoHalves(2400, 1200, Qt::red, Qt::blue), "JPEG"))),
       QStringLiteral("图片已损坏，无法读取")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const PreparedPicture p = PreparePictureFile(c.path);
    EXPECT_EQ(p.error, c.error);
    EXPECT_TRUE(p.bytes.isEmpty());
    EXPECT_FALSE(p.error.contains(QLatin1Char('\n')));
  }
}

TEST_F(PictureForUploadTest, AnImageInMemoryGoesAsPngOrAsAFittedJpeg) {
  const QImage pasted = TwoHalves(400, 300, Qt::red, Qt::blue, QImage::Format_ARGB32);
  const PreparedPicture small = PreparePictureImage(pasted);
  ASSERT_TRUE(small.Ok());
  EXPECT_EQ(small.extension, QStringLiteral(".png"));
  EXPECT_EQ(Decoded(small.bytes).convertToFormat(QImage::Format_ARGB32), pasted);  // lossless

  QImage wide = TwoHalves(3000, 2000, Qt::red, Qt::transparent, QImage::Format_ARGB32);
  const PreparedPicture large = PreparePictureImage(wide);
  ASSERT_TRUE(large.Ok());
  EXPECT_EQ(large.extension, QStringLiteral(".jpg"));
  EXPECT_EQ(QSize(large.width, large.height), QSize(1920, 1280));
  const QImage out = Decoded(large.bytes);
  EXPECT_TRUE(Near(out.pixelColor(1800, 600), Qt::white));  // transparency on white, not black

  const PreparedPicture heavy = PreparePictureImage(Noise(1600, 1200));  // a PNG of it passes 4 MiB
  ASSERT_TRUE(heavy.Ok());
  EXPECT_EQ(heavy.extension, QStringLiteral(".jpg"));
  EXPECT_EQ(QSize(heavy.width, heavy.height), QSize(1600, 1200));

  EXPECT_FALSE(PreparePictureImage(QImage()).Ok());
}

}  // namespace
