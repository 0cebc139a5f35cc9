// dodori's side of the capture tool: the capture line on standard input, and
// the done result kept as a PNG in the data folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include "CapturedPicture.h"
#include "HostCalls.h"

namespace {

TEST(CaptureLine, WholeScreenOrARectangleWithItsEdgesInOrder) {
  struct Case {
    const char* line;
    bool ok;
    std::array<qint32, 4> area;
  };
  const Case cases[] = {
      {"capture", true, {0, 0, 0, 0}},
      {"capture 10 20 300 400", true, {10, 20, 300, 400}},
      {"capture -50 -50 100 100", true, {-50, -50, 100, 100}},  // off the screen: clamped by the tool
      {"capture 300 20 10 400", false, {}},                     // right before left
      {"capture 10 400 300 20", false, {}},
      {"capture 10 20 10 400", false, {}},                      // no width
      {"capture -20 0 0 100", false, {}},                       // right must be past 0
      {"capture 10 20 300", false, {}},
      {"capture 10 20 300 400 5", false, {}},
      {"capture a b c d", false, {}},
      {"capture 0 0 3000000000 10", false, {}},
  };
  for (const Case& c : cases) {
    const ParsedLine p = ParseCall(c.line);
    ASSERT_EQ(p.kind, c.ok ? ParsedLine::kCall : ParsedLine::kError) << c.line << " " << p.error;
    if (c.ok) {
      EXPECT_EQ(p.call.method, Method::Capture);
      EXPECT_EQ(p.call.area, c.area) << c.line;
    } else {
      EXPECT_NE(p.error.find("capture"), std::string::npos) << p.error;
    }
  }
}

QImage Picture() {
  QImage picture(30, 20, QImage::Format_RGBX8888);
  picture.fill(QColor(0x5E, 0xBF, 0x78));
  return picture;
}

TEST(CapturedPicture, KeptAsPngInTheCaptureFolderUnderAFreshName) {
  QTemporaryDir data;
  const QDateTime now(QDate(2026, 12, 24), QTime(9, 5, 7, 42));
  std::string error;
  const auto first = SaveCapturedPicture(Picture(), data.path(), now, &error);
  ASSERT_TRUE(first) << error;
  EXPECT_EQ(*first, QDir(data.path()).filePath(QStringLiteral("capture/capture-20261224-090507-042.png")));
  QImageReader reader(*first);
  EXPECT_EQ(reader.format(), QByteArray("png"));
  EXPECT_EQ(reader.read().pixelColor(3, 3), QColor(0x5E, 0xBF, 0x78));
  // The same moment again does not overwrite the first picture.
  const auto second = SaveCapturedPicture(Picture(), data.path(), now, &error);
  ASSERT_TRUE(second) << error;
  EXPECT_NE(*second, *first);
  EXPECT_TRUE(QFile::exists(*first));
}

TEST(CapturedPicture, AFolderThatCannotBeMadeIsNamed) {
  QTemporaryDir data;
  QFile blocker(QDir(data.path()).filePath(QStringLiteral("capture")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
  blocker.close();
  std::string error;
  EXPECT_FALSE(SaveCapturedPicture(Picture(), data.path(), QDateTime::currentDateTime(), &error));
  EXPECT_NE(error.find("capture"), std::string::npos) << error;
}

TEST(CapturedPicture, TheLineKeepsAPathWithALineBreakOnOneLine) {
  EXPECT_EQ(CapturedLine(QStringLiteral("/data/capture/a.png"), {640, 420}), "captured /data/capture/a.png 640x420");
  EXPECT_EQ(CapturedLine(QStringLiteral("/da\nta/a.png"), {1, 2}), "captured /da\\nta/a.png 1x2");
}

}  // namespace
