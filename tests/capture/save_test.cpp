// The save command's file names, the JPEG written, and what goes to the
// clipboard or to the user.
#include <gtest/gtest.h>

#include <QDir>
#include <QImageReader>
#include <QTemporaryDir>

#include "CaptureSave.h"

using namespace dodori;

namespace {

// Plays the part of the dialogs and the clipboard. Each call is appended to a list, so a test can
// compare which paths arrived and how often, and an empty list proves that nothing was called.
struct RecordingHost : CaptureSaveHost {
  std::optional<QString> AskFileName(QWidget*, const QString& suggested) override {
    asked.push_back(suggested);
    return answer;
  }
  void ShowWriteFailure(QWidget*, const QString& path) override { failures.push_back(path); }
  void PutFileOnClipboard(const QString& path) override { clipboard.push_back(path); }

  std::optional<QString> answer;
  std::vector<QString> asked, failures, clipboard;
};

TEST(CaptureFileName, JpgIsAppendedUnlessTheNameEndsInIt) {
  // The suffix is compared without regard to case, and the dot is part of it: jpg becomes jpg.jpg,
  // while .jpg already ends in it and stays. An empty name gives a bare .jpg.
  const std::pair<const char*, const char*> cases[] = {
      {"a", "a.jpg"},
      {"shot.JPG", "shot.JPG"},
      {"shot.jpg", "shot.jpg"},
      {"shot.Jpg", "shot.Jpg"},
      {"shot.jpeg", "shot.jpeg.jpg"},
      {"x.png", "x.png.jpg"},
      {".jpg", ".jpg"},
      {"jpg", "jpg.jpg"},
      {"", ".jpg"},
      {"/tmp/课堂.jpg", "/tmp/课堂.jpg"},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(WithJpgSuffix(QString::fromUtf8(name)), QString::fromUtf8(expected)) << name;
}

// Single digits are padded to two, so 9:05:07 gives 09_05_07; colons are not allowed in Windows
// file names.
TEST(CaptureFileName, DefaultIsTheLocalTimeWithUnderscoresBetweenTheTimeFields) {
  EXPECT_EQ(DefaultCaptureFileName(QDateTime(QDate(2016, 3, 8), QTime(9, 5, 7))),
            QStringLiteral("2016-03-08 09_05_07.jpg"));
  EXPECT_EQ(DefaultCaptureFileName(QDateTime(QDate(2026, 12, 24), QTime(23, 59, 59))),
            QStringLiteral("2026-12-24 23_59_59.jpg"));
}

QImage Picture() {
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(QColor(0x48, 0xA3, 0xD7));
  return picture;
}

TEST(CaptureJpeg, AWrittenFileGoesOnTheClipboardAndNothingIsShown) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("shot.jpg"));
  RecordingHost host;
  ASSERT_TRUE(WriteCaptureJpeg(Picture(), path, host, nullptr));
  QImageReader reader(path);
  EXPECT_EQ(reader.format(), QByteArray("jpeg"));
  EXPECT_EQ(reader.read().size(), QSize(64, 48));
  // Comparing with a list of one path also catches a second call.
  EXPECT_EQ(host.clipboard, std::vector<QString>{path});
  EXPECT_TRUE(host.failures.empty());
}

TEST(CaptureJpeg, AFailedWriteIsShownAndLeavesTheClipboardAlone) {
  QTemporaryDir dir;
  // The folder does not exist and the writer must not create it, so the file cannot be opened.
  const QString path = dir.filePath(QStringLiteral("no such folder/shot.jpg"));
  RecordingHost host;
  EXPECT_FALSE(WriteCaptureJpeg(Picture(), path, host, nullptr));
  EXPECT_TRUE(host.clipboard.empty());
  EXPECT_EQ(host.failures, std::vector<QString>{path});
  EXPECT_TRUE(CaptureWriteFailureText(path).contains(path));
}

TEST(CaptureDone, ThePixelsAreRedGreenBlueAlphaWithOpaqueAlpha) {
  QImage composed(2, 1, QImage::Format_ARGB32);
  // The colour must survive although its alpha is 0; only the alpha byte is raised to 0xFF.
  composed.setPixel(0, 0, qRgba(0x11, 0x22, 0x33, 0x00));
  composed.setPixel(1, 0, qRgb(0xFE, 0x65, 0x53));
  const QImage result = CaptureDoneResult(composed);
  // Eight bytes mean two pixels with no row padding, and the assertion guards the eight-byte read
  // below.
  ASSERT_EQ(result.sizeInBytes(), 2 * 1 * 4);
  const uchar* bytes = result.constBits();
  EXPECT_EQ(std::vector<uchar>(bytes, bytes + 8), (std::vector<uchar>{0x11, 0x22, 0x33, 0xFF, 0xFE, 0x65, 0x53, 0xFF}));
}

}  // namespace
