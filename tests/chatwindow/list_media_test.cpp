// Picture and voice rows as drawn: thumbnails from files that may be missing,
// broken or too large (drawn as the "图片无法显示" placeholder), the voice
// bubble and its two icons.
#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include "ListFixture.h"
#include "ThumbnailCache.h"
#include "VoiceIcons.h"

using namespace dodori;

namespace {

const QColor kGreen(0, 200, 0);

QString WritePicture(const QTemporaryDir& dir, const QString& name, QSize size, const QColor& colour = kGreen,
                     const char* format = "PNG") {
  QImage img(size, QImage::Format_RGB32);
  img.fill(colour);
  const QString path = dir.filePath(name);
  EXPECT_TRUE(img.save(path, format));
  return path;
}

class MediaTest : public ListTest {
protected:
  QTemporaryDir dir;
  int AddPicture(const QString& path, int w, int h, std::string name = {}) {
    const int row = list->AddRow(QStringLiteral("ext"), Item(ItemPicture, 9, w, h, path, std::move(name)));
    list->SetItemHeight(row);
    return row;
  }
};

TEST_F(MediaTest, PictureThumbnailIsStretchedToTheRuleSizeBesideTheMargin) {
  const int row = AddPicture(WritePicture(dir, "a.png", {1000, 500}), 1000, 500);
  const QImage img = Render(row);
  ASSERT_EQ(img.height(), 68);
  // 120 x 60 from (8, 4): no header, so 4 + 4.
  EXPECT_EQ(img.pixelColor(8, 4), kGreen);
  EXPECT_EQ(img.pixelColor(8 + 119, 4 + 59), kGreen);
  EXPECT_NE(img.pixelColor(7, 30), kGreen);
  EXPECT_NE(img.pixelColor(8 + 120, 30), kGreen);
  EXPECT_NE(img.pixelColor(60, 4 + 60), kGreen);
}

TEST_F(MediaTest, PictureWithASenderStartsAfterTheHeader) {
  const int row = AddPicture(WritePicture(dir, "a.png", {100, 50}), 100, 50, "小明");
  const QImage img = Render(row);
  int firstGreen = -1;
  for (int x = 0; x < img.width() && firstGreen < 0; ++x) {
    if (img.pixelColor(x, 30) == kGreen) firstGreen = x;
  }
  EXPECT_GT(firstGreen, 8 + 20);  // "[小明]:" is wider than 20 pixels
  EXPECT_EQ(img.pixelColor(firstGreen + 99, 4 + 49), kGreen);
}

// The placeholder's light fill inside the thumbnail's box, and its dark text.
bool ShowsPlaceholder(const QImage& img, const QRect& box) {
  int fill = 0, dark = 0;
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x) {
      const QColor c = img.pixelColor(x, y);
      fill += c == QColor(235, 235, 235);
      dark += qGray(c.rgb()) < 140;
    }
  return fill > box.width() * box.height() / 2 && dark > 20;
}

uint32_t Crc32(const QByteArray& bytes) {
  uint32_t crc = 0xffffffffu;
  for (char ch : bytes) {
    crc ^= uint8_t(ch);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A 1 x 1 PNG whose header is made to claim w x h (its checksum fixed to match).
QByteArray PngClaiming(uint32_t w, uint32_t h) {
  QImage tiny(1, 1, QImage::Format_RGB32);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  tiny.save(&buffer, "PNG");
  // IHDR's type at 12, its width and height at 16 and 20, its checksum after its 13 bytes.
  const auto put = [&bytes](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char(v >> (24 - 8 * i));
  };
  put(16, w);
  put(20, h);
  put(29, Crc32(bytes.mid(12, 17)));
  return bytes;
}

struct UnshownCase {
  const char* name;
  QByteArray bytes;  // null: no file
  PictureProblem problem;
};

TEST_F(MediaTest, APictureThatCannotBeShownDrawsThePlaceholderAndSaysWhy) {
  const UnshownCase cases[] = {
      {"notes.png", "a text file under a picture's name", PictureProblem::kNotAPicture},
      {"cut.png", QByteArray("\x89PNG\r\n\x1a\n this is not a picture"), PictureProblem::kDamaged},
      {"huge.png", PngClaiming(30000, 30000), PictureProblem::kTooLarge},  // 3.6 GB decoded
      {"gone.png", QByteArray(), PictureProblem::kMissing},
  };
  for (const UnshownCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(c.name);
    if (!c.bytes.isNull()) {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.bytes);
    }
    const int row = AddPicture(path, 1000, 500);
    EXPECT_EQ(list->RowHeight(row), 68);
    EXPECT_EQ(list->PictureProblemAt(row), c.problem);
    // In the thumbnail's place: 120 x 60 from (8, 4).
    EXPECT_TRUE(ShowsPlaceholder(Render(row), QRect(8, 4, 120, 60)));
  }
  // A row without a picture name (the store refused it) has nothing to show either.
  const int unnamed = AddPicture(QString(), 200, 150);
  EXPECT_EQ(list->PictureProblemAt(unnamed), PictureProblem::kMissing);
  EXPECT_TRUE(ShowsPlaceholder(Render(unnamed), QRect(8, 4, 120, 90)));
}

TEST_F(MediaTest, APictureOnItsWayLeavesItsPlaceEmptyUntilItArrives) {
  const QString later = dir.filePath("later.png");
  const int row = AddPicture(later, 1000, 500);
  MsgItemPtr item = list->RowItem(row);
  item->fetching = true;
  EXPECT_EQ(list->PictureProblemAt(row), PictureProblem::kNone);
  const QImage waiting = Render(row);
  EXPECT_FALSE(ShowsPlaceholder(waiting, QRect(8, 4, 120, 60)));
  EXPECT_EQ(waiting.pixelColor(60, 30), waiting.pixelColor(300, 30));  // the background
  // The fetch failed: from now on the place says so.
  item->fetching = false;
  EXPECT_TRUE(ShowsPlaceholder(Render(row), QRect(8, 4, 120, 60)));
  // A later payload fetched it after all: the next drawing shows it.
  WritePicture(dir, "later.png", {1000, 500});
  EXPECT_EQ(Render(row).pixelColor(20, 20), kGreen);
  EXPECT_EQ(list->PictureProblemAt(row), PictureProblem::kNone);
}

TEST_F(MediaTest, APlaceholderTooSmallForItsTextSaysItBesideTheBox) {
  const QString path = dir.filePath("tiny.png");
  const int row = AddPicture(path, 12, 10, "小明");  // missing, and a 12 x 10 box
  const QImage img = Render(row);
  int dark = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 120; x < img.width(); ++x) dark += qGray(img.pixel(x, y)) < 140;
  EXPECT_GT(dark, 20) << "no text right of the box";
}

TEST(ThumbnailCacheTest, DecodesOncePerSizeAndAgainWhenTheFileChanges) {
  QTemporaryDir dir;
  const QString path = WritePicture(dir, "p.png", {400, 200});
  ThumbnailCache cache;
  EXPECT_EQ(cache.Get(path, {120, 60}).image.size(), QSize(120, 60));
  cache.Get(path, {120, 60});
  EXPECT_EQ(cache.Decodes(), 1);
  cache.Get(path, {60, 30});
  EXPECT_EQ(cache.Decodes(), 2);
  WritePicture(dir, "p.png", {401, 200}, Qt::blue);  // another size on disk: a new version
  EXPECT_EQ(cache.Get(path, {120, 60}).image.pixelColor(5, 5), QColor(Qt::blue));
  EXPECT_EQ(cache.Decodes(), 3);
}

TEST(ThumbnailCacheTest, RefusesPicturesThatWouldTakeMoreThanTheAllocationLimit) {
  QTemporaryDir dir;
  // A format decoded at full size before scaling: about 4.6 MB.
  const QString path = WritePicture(dir, "big.bmp", {1200, 1000}, kGreen, "BMP");
  ThumbnailCache strict(32 << 20, 1);
  const Thumbnail refused = strict.Get(path, {120, 100});
  EXPECT_TRUE(refused.image.isNull());
  EXPECT_EQ(refused.problem, PictureProblem::kTooLarge);
  ThumbnailCache normal;
  const Thumbnail shown = normal.Get(path, {120, 100});
  EXPECT_FALSE(shown.image.isNull());
  EXPECT_EQ(shown.problem, PictureProblem::kNone);
}

TEST(ThumbnailCacheTest, StaysWithinItsByteBudget) {
  QTemporaryDir dir;
  ThumbnailCache cache(100 * 100 * 4 * 3, 64);  // room for three 100 x 100 thumbnails
  for (int i = 0; i < 6; ++i) cache.Get(WritePicture(dir, QStringLiteral("%1.png").arg(i), {200, 200}), {100, 100});
  const int decoded = cache.Decodes();
  cache.Get(dir.filePath("5.png"), {100, 100});  // the newest is still there
  EXPECT_EQ(cache.Decodes(), decoded);
  cache.Get(dir.filePath("0.png"), {100, 100});  // the oldest went
  EXPECT_EQ(cache.Decodes(), decoded + 1);
}

class VoiceTest : public ListTest {
protected:
  void SetUp() override {
    list = MakeList(300);
    row = list->AddRow(QStringLiteral("ext"), Item(ItemVoice, 9, 10));
    list->SetItemHeight(row);
  }
  int row = 0;
};

TEST_F(VoiceTest, BubbleIsOutlinedAndFilledAtItsRuleWidth) {
  const QImage img = Render(row);
  const int h = list->RowHeight(row);
  // No header: bubble from x = 8, 66 pixels (0.22 x 300), from y = 4 to h - 4.
  EXPECT_EQ(img.pixelColor(40, 4), QColor(192, 192, 192));
  EXPECT_EQ(img.pixelColor(40, h - 5), QColor(192, 192, 192));
  EXPECT_EQ(img.pixelColor(8 + 66 - 1, h / 2), QColor(192, 192, 192));
  EXPECT_EQ(img.pixelColor(8 + 66 - 3, 6), QColor(235, 235, 235));
  EXPECT_NE(img.pixelColor(8 + 66 + 1, h / 2), QColor(235, 235, 235));
}

TEST_F(VoiceTest, IdleRowShowsPlayAndTheSelectedRowShowsPause) {
  const int h = list->RowHeight(row);
  const int s = h - 16;
  const QPoint centre(16 + s / 2, 8 + s / 2);  // the icon sits at (bubble left + 8, 8), s x s
  const QImage idle = Render(row);
  list->SetSelectedRow(row);
  const QImage playing = Render(row);
  // The play triangle is light in the middle; between the two pause bars it is dark.
  EXPECT_GT(qGray(idle.pixel(centre)), 200);
  EXPECT_LT(qGray(playing.pixel(centre)), 120);
  EXPECT_EQ(playing.pixelColor(1, 1), QColor(51, 153, 255));
}

TEST(VoiceIconsTest, BothIconsAre32PixelsWithTransparentCorners) {
  for (int id : {kIconVoiceIdle, kIconVoicePlaying}) {
    const QImage icon = VoiceIcon(id);
    EXPECT_EQ(icon.size(), QSize(32, 32));
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(icon.pixel(16, 2)), 255);
  }
  EXPECT_TRUE(VoiceIcon(205).isNull());
}

}  // namespace
