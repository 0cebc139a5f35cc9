// The picture viewer on pictures in a temporary folder: opening, stepping,
// turning, "编辑", closing, and pictures that cannot or must not be decoded.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QApplication>
#include <QFile>
#include <QImageReader>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <memory>

#include "DlgPicList.h"
#include "PictureGeometry.h"

using namespace dodori;

namespace {

// Bitwise CRC-32 as PNG uses it, low bit first: start from all ones, complement at the end. Empty
// input gives 0, because complementing the untouched start value clears every bit.
uint32_t Crc32(const QByteArray& bytes) {
  uint32_t crc = 0xffffffffu;
  for (char ch : bytes) {
    // Without the cast a byte such as 0x89 could be sign-extended to 0xffffff89 and disturb the
    // upper 24 bits of the sum.
    crc ^= uint8_t(ch);
    // 0u - (crc & 1u) is either 0 or all ones, so the polynomial is mixed in exactly when the bit
    // shifted out was 1.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Builds one PNG chunk: big-endian length, type, data, checksum. The length counts the data alone,
// while the checksum covers type and data, so 9 bytes of data give a length of 9, a sum over 13
// bytes and a chunk of 21. The type must have at least four characters; exactly four are taken.
QByteArray Chunk(const char* type, const QByteArray& data) {
  const QByteArray body = QByteArray(type, 4) + data;
  char length[4], crc[4];
  qToBigEndian(uint32_t(data.size()), length);
  qToBigEndian(Crc32(body), crc);
  return QByteArray(length, 4) + body + QByteArray(crc, 4);
}

// A PNG file whose header claims w x h, with a few bytes of pixel data.
QByteArray PngHeaderOnly(uint32_t w, uint32_t h) {
  char numbers[8];
  qToBigEndian(w, numbers);
  qToBigEndian(h, numbers + 4);
  // The explicit length is needed because the literal contains zero bytes, where a plain C string
  // would end. With the 8 bytes of width and height this makes the 13 bytes that an IHDR chunk
  // must have.
  const QByteArray header = QByteArray(numbers, 8) + QByteArray("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", header) +
         Chunk("IDAT", QByteArray("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9)) + Chunk("IEND", {});
}

// The highest resident memory the process has had so far, in kilobytes on Linux. The mark never
// falls, so the difference of two readings tells how far the peak rose between them, not what is
// in use now.
long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Fixture for the tests that open a viewer. The pictures are real files in dir_, and viewers are
// locals of the test body, so they are gone before the folder is removed with the fixture.
class ViewerTest : public ::testing::Test {
protected:
  // A picture of one colour, with a differently coloured top-left pixel.
  QString Picture(const QString& name, QSize size, QRgb colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    // The mark makes the picture asymmetric, so a test can tell from one pixel which way it was
    // turned.
    image.setPixel(0, 0, qRgb(1, 2, 3));
    const QString path = dir_.filePath(name);
    // The format follows from the suffix in the name. The exact colour comparisons need a lossless
    // one, which is why callers pass .png names.
    EXPECT_TRUE(image.save(path));
    return path;
  }
  // Writes the bytes as they are, for files that no image writer would produce. The local QFile
  // flushes and closes on return, so the caller can open the path at once.
  QString File(const QString& name, const QByteArray& bytes) {
    const QString path = dir_.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  // Five pictures from 甲, 乙, 甲, 丙, 甲 opened on the third.
  std::unique_ptr<DlgPicList> FivePictures() {
    std::vector<ViewerPicture> list;
    const char* senders[] = {"甲", "乙", "甲", "丙", "甲"};
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0), qRgb(0, 255, 255)};
    // The widths run from 40 to 44, so the size alone tells which picture is shown: index 2 is the
    // one of 42 x 30.
    for (int i = 0; i < 5; ++i)
      list.push_back({Picture(QStringLiteral("p%1.png").arg(i), QSize(40 + i, 30), colours[i]), senders[i]});
    // The start index counts from 0 and the title from 1, so 2 opens as "(3/5)".
    auto viewer = std::make_unique<DlgPicList>(PictureNavigation(std::move(list), 2));
    viewer->show();
    return viewer;
  }
  // Samples the middle, because the top-left pixel carries the mark instead of the picture's
  // colour. A picture must be showing: a null image has no pixel to read.
  static QRgb ShownColour(const DlgPicList& v) {
    const QImage& shown = v.Area()->Picture();
    return shown.pixel(shown.width() / 2, shown.height() / 2);
  }

  QTemporaryDir dir_;
};

TEST(LoadPictureTest, RefusesAHeaderClaimingAHugePictureWithoutTakingTheMemory) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("huge.png"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(PngHeaderOnly(30000, 30000));  // 3.6 GB decoded
  // Closing flushes the buffered bytes; the readers below open the file by path and would
  // otherwise not be sure to find them.
  f.close();
  // Guards the test itself: if Qt could not read this header, LoadPicture could refuse the file
  // for another reason and the size check would go untested.
  ASSERT_EQ(QImageReader(path).size(), QSize(30000, 30000));  // the claim is read
  // Taken directly before the load, so memory used by the earlier steps is already part of the
  // mark.
  const long before = PeakKilobytes();
  EXPECT_FALSE(LoadPicture(path).has_value());
  // 64 * 1024 kilobytes is 64 MB, room for incidental allocations but far below the 3.6 GB of a
  // full decode.
  EXPECT_LT(PeakKilobytes() - before, 64 * 1024);
}

// Brackets the bound from both sides: 144 MB must be refused and 3000 x 2000 x 4 = 24 MB accepted.
// Qt itself would decode the larger one, so the refusal has to come from LoadPicture.
TEST(LoadPictureTest, RefusesADecodablePictureOverTheBound) {
  // 6000 x 6000 at 4 bytes a pixel is 144 MB, under Qt's default limit of 256 MB.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("large.png"));
  {
    // The inner scope frees these 144 MB before LoadPicture runs.
    QImage large(6000, 6000, QImage::Format_ARGB32);
    large.fill(qRgba(10, 20, 30, 255));
    // Quality 0 asks for the smallest file. The file's size on disk plays no part here, only the
    // decoded size does.
    ASSERT_TRUE(large.save(path, "PNG", 0));
  }
  EXPECT_FALSE(LoadPicture(path).has_value());
  // Under the bound: decoded.
  const QString small = dir.filePath(QStringLiteral("small.png"));
  ASSERT_TRUE(QImage(3000, 2000, QImage::Format_RGB32).save(small, "PNG", 0));
  const std::optional<QImage> loaded = LoadPicture(small);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->size(), QSize(3000, 2000));
}

TEST(LoadPictureTest, SaysWhyAFileCannotBeShownAndItsHeaderAloneSaysAsMuch) {
  QTemporaryDir dir;
  const auto file = [&dir](const char* name, const QByteArray& bytes) {
    const QString path = dir.filePath(QString::fromUtf8(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  };
  const QString good = dir.filePath(QStringLiteral("good.jpg"));
  ASSERT_TRUE(QImage(40, 30, QImage::Format_RGB32).save(good, "JPEG"));
  // Saved with an explicit "JPEG", which overrides the suffix, so name and content disagree on
  // purpose.
  const QString renamed = dir.filePath(QStringLiteral("photo.png"));
  ASSERT_TRUE(QImage(40, 30, QImage::Format_RGB32).save(renamed, "JPEG"));
  struct Case {
    QString path;
    PictureProblem loaded;  // what decoding says, and checks after it
    PictureProblem header;  // what the header alone says before any decode
  };
  // Filling the table also writes the files, since the lambda runs while the array is built. Only
  // cut.png has two different answers: its header is sound, but 64 x 64 RGBA needs 16384 bytes of
  // pixels and the file holds a handful, which shows only on decoding.
  const Case cases[] = {
      {good, PictureProblem::kNone, PictureProblem::kNone},
      {renamed, PictureProblem::kNone, PictureProblem::kNone},  // a JPEG under a PNG's name is still one
      {dir.filePath(QStringLiteral("none.png")), PictureProblem::kMissing, PictureProblem::kMissing},
      {QString(), PictureProblem::kMissing, PictureProblem::kMissing},
      {dir.path(), PictureProblem::kMissing, PictureProblem::kMissing},  // a folder
      {file("x.png", "not a picture"), PictureProblem::kNotAPicture, PictureProblem::kNotAPicture},
      {file("empty.png", QByteArray()), PictureProblem::kNotAPicture, PictureProblem::kNotAPicture},
      {file("huge.png", PngHeaderOnly(30000, 30000)), PictureProblem::kTooLarge, PictureProblem::kTooLarge},
      {file("cut.png", PngHeaderOnly(64, 64)), PictureProblem::kDamaged, PictureProblem::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    // Must come before LoadPicture. For cut.png the answer is kNone here and kDamaged after the
    // failed load, so the reverse order would break the header column.
    EXPECT_EQ(CheckPicture(c.path), c.header);
    PictureProblem why = PictureProblem::kNone;
    // A picture comes back exactly when the expected problem is kNone; both a value with a problem
    // and a refusal without one fail.
    EXPECT_EQ(LoadPicture(c.path, &why).has_value(), c.loaded == PictureProblem::kNone);
    EXPECT_EQ(why, c.loaded);
    // A damaged file is known as one from then on, to the cheap check too.
    EXPECT_EQ(CheckPicture(c.path), c.loaded);
  }
}

TEST_F(ViewerTest, OpensTitledOnItsPictureWithCopyHiddenAndPlacedOnTheWorkArea) {
  auto v = FivePictures();
  EXPECT_EQ(v->windowTitle(), QStringLiteral("甲(3/5)"));
  EXPECT_EQ(ShownColour(*v), qRgb(0, 0, 255));
  EXPECT_TRUE(v->Button(DlgPicList::kCopy)->isHidden());
  EXPECT_FALSE(v->Button(DlgPicList::kCopy)->isEnabled());
  EXPECT_TRUE(v->Button(DlgPicList::kEdit)->isDefault());

  QScreen* screen = QGuiApplication::primaryScreen();
  const int caption = v->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, v.get());
  // The expected rectangle takes its corner from the whole screen but its size from the work area,
  // and it is compared with the frame, title bar included, not with the client area.
  EXPECT_EQ(v->frameGeometry(), picgeom::DialogRect(screen->geometry().topLeft(), screen->availableGeometry().size(),
                                                    v->ButtonSize(), caption));
  EXPECT_EQ(v->ButtonSize(), v->Button(DlgPicList::kPrevious)->size());
  // A 42 x 30 picture fits: shown unscaled in the middle of the square.
  const int c = v->width();
  // The picture square is as wide as the window. With a width of 400, for example, the picture
  // would stand at x = (400 - 42) / 2 = 179 and y = (400 - 30) / 2 = 185.
  EXPECT_EQ(v->Area()->geometry(), QRect((c - 42) / 2, (c - 30) / 2, 42, 30));
  // Describe() is static and takes no viewer: it reports on the one that is visible, so this works
  // only after show().
  EXPECT_EQ(DlgPicList::Describe(), QStringLiteral("viewer 甲(3/5) 42x30"));
}

TEST_F(ViewerTest, ButtonRowFollowsEverySizeChange) {
  auto v = FivePictures();
  for (QSize size : {QSize(700, 500), QSize(321, 260)}) {
    // No event loop runs between this and the checks, so the buttons must already be in place when
    // resize() returns.
    v->resize(size);
    const auto row = picgeom::ButtonRow(size, v->ButtonSize());
    // The order on the screen from the first slot to the last, which row[k] must match. The hidden
    // copy button has no slot.
    const int order[] = {DlgPicList::kEdit, DlgPicList::kPrevious, DlgPicList::kNext, DlgPicList::kTurnLeft,
                         DlgPicList::kTurnRight};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(v->Button(order[k])->geometry(), row[k]) << k;
  }
}

TEST_F(ViewerTest, StepsWithButtonsAndArrowKeysAndStopsAtTheEnds) {
  auto v = FivePictures();
  v->Button(DlgPicList::kNext)->click();
  EXPECT_EQ(v->windowTitle(), QStringLiteral("丙(4/5)"));
  EXPECT_EQ(ShownColour(*v), qRgb(255, 255, 0));
  // The arrow keys step even while a push button has the focus.
  v->Button(DlgPicList::kTurnLeft)->setFocus();
  // The key goes to the button, not the viewer. A focused Qt button uses arrow keys to move the
  // focus among its neighbours, so the viewer has to get hold of them first.
  QTest::keyClick(v->Button(DlgPicList::kTurnLeft), Qt::Key_Right);
  EXPECT_EQ(v->windowTitle(), QStringLiteral("甲(5/5)"));
  v->Button(DlgPicList::kNext)->click();  // the last: nothing happens
  QTest::keyClick(v.get(), Qt::Key_Right);
  EXPECT_EQ(v->windowTitle(), QStringLiteral("甲(5/5)"));
  EXPECT_EQ(ShownColour(*v), qRgb(0, 255, 255));

  // From 5/5 three keys lead to 2/5, and the button then takes the last step to 1/5.
  for (int i = 0; i < 3; ++i) QTest::keyClick(v.get(), Qt::Key_Left);
  v->Button(DlgPicList::kPrevious)->click();
  EXPECT_EQ(v->windowTitle(), QStringLiteral("甲(1/5)"));
  v->Button(DlgPicList::kPrevious)->click();  // the first: nothing happens
  EXPECT_EQ(v->Position(), 0u);
  EXPECT_EQ(ShownColour(*v), qRgb(255, 0, 0));
}

TEST_F(ViewerTest, APictureThatCannotBeShownStandsAsThePlaceholderWithoutItsCommands) {
  const QString good = Picture(QStringLiteral("good.png"), QSize(64, 48), qRgb(200, 10, 10));
  const QString hostile = File(QStringLiteral("hostile.png"), PngHeaderOnly(30000, 30000));
  // The eight signature bytes are right and four stray ones follow, 12 in all. That is enough to
  // count as a PNG, so the viewer reports it as damaged and not as something other than a picture.
  const QString broken = File(QStringLiteral("broken.png"), QByteArray("\x89PNG\r\n\x1a\nrest", 12));
  const QString missing = dir_.filePath(QStringLiteral("missing.png"));
  DlgPicList v(PictureNavigation({{good, "甲"}, {hostile, "乙"}, {broken, "丙"}, {missing, "丁"}}, 0));
  v.show();
  QSignalSpy edit(&v, &DlgPicList::EditRequested);
  struct Case {
    const char* title;
    const char* shown;
  };
  // Under the new title the previous picture would pass for this sender's.
  const Case cases[] = {{"乙(2/4)", "viewer 乙(2/4) not shown: too large"},
                        {"丙(3/4)", "viewer 丙(3/4) not shown: damaged"},
                        {"丁(4/4)", "viewer 丁(4/4) not shown: missing"}};
  for (const Case& c : cases) {
    // Starting from index 0, the three passes land on indexes 1, 2 and 3, in the order of the
    // cases.
    v.OnNext();
    SCOPED_TRACE(c.title);
    EXPECT_EQ(v.windowTitle(), QString::fromUtf8(c.title));
    EXPECT_TRUE(v.LoadedPicture().isNull());
    EXPECT_TRUE(v.Area()->Picture().isNull());
    EXPECT_TRUE(v.Area()->Unavailable());
    EXPECT_TRUE(v.Area()->isVisible());
    EXPECT_EQ(v.Area()->geometry(), QRect(0, 0, v.width(), v.width()));  // the whole picture square
    EXPECT_TRUE(v.ShownSize().isEmpty());
    EXPECT_EQ(DlgPicList::Describe(), QString::fromUtf8(c.shown));
    for (int id : {DlgPicList::kEdit, DlgPicList::kTurnLeft, DlgPicList::kTurnRight})
      EXPECT_FALSE(v.Button(id)->isEnabled()) << id;
    // Stepping stays possible, or the user would be stuck on a picture that cannot be shown.
    EXPECT_TRUE(v.Button(DlgPicList::kPrevious)->isEnabled());
    // Called directly because a click on a disabled button does nothing: the handlers must refuse
    // by themselves when no picture is loaded.
    v.OnEdit();
    v.OnTurnRight();
    EXPECT_EQ(edit.count(), 0);
    EXPECT_TRUE(v.LoadedPicture().isNull());
  }
  // Back on a picture that shows: it and its commands return.
  for (int i = 0; i < 3; ++i) v.OnPrevious();
  EXPECT_EQ(ShownColour(v), qRgb(200, 10, 10));
  EXPECT_FALSE(v.Area()->Unavailable());
  EXPECT_TRUE(v.Button(DlgPicList::kEdit)->isEnabled());
  EXPECT_EQ(DlgPicList::Describe(), QStringLiteral("viewer 甲(1/4) 64x48"));
}

TEST_F(ViewerTest, TurnsInTheViewerOnlyAndStepsBackToTheFileUnturned) {
  // Wider than the square, so the fit changes with the turn.
  const QString wide = Picture(QStringLiteral("wide.png"), QSize(2000, 1000), qRgb(9, 9, 9));
  const QString other = Picture(QStringLiteral("other.png"), QSize(10, 10), qRgb(1, 1, 1));
  DlgPicList v(PictureNavigation({{wide, "甲"}, {other, "乙"}}, 0));
  v.show();
  const int side = v.width();
  EXPECT_EQ(v.Area()->geometry(), picgeom::FitPictureRect(side, QSize(2000, 1000)));

  v.Button(DlgPicList::kTurnRight)->click();
  EXPECT_EQ(v.LoadedPicture().size(), QSize(1000, 2000));
  // A right turn moves (0, 0) to (height - 1, 0), and the height before the turn was 1000.
  EXPECT_EQ(v.LoadedPicture().pixel(999, 0), qRgb(1, 2, 3));  // the marked top-left went top-right
  EXPECT_EQ(v.Area()->geometry(), picgeom::FitPictureRect(side, QSize(1000, 2000)));
  v.Button(DlgPicList::kTurnLeft)->click();
  v.Button(DlgPicList::kTurnLeft)->click();
  // One right and two left turns leave one left turn, which moves (0, 0) to (0, width - 1) = (0,
  // 1999). Turns therefore add up on the picture in memory.
  EXPECT_EQ(v.LoadedPicture().pixel(0, 1999), qRgb(1, 2, 3));  // a left turn from the start

  // Leaving and returning brings the picture back from its file, which drops the turn.
  v.OnNext();
  v.OnPrevious();
  EXPECT_EQ(v.LoadedPicture().size(), QSize(2000, 1000));
  EXPECT_EQ(v.LoadedPicture().pixel(0, 0), qRgb(1, 2, 3));
  EXPECT_EQ(QImageReader(wide).size(), QSize(2000, 1000));  // the file was not written
}

TEST_F(ViewerTest, EditHandsOnThePictureAreasRectangleOnTheScreen) {
  auto v = FivePictures();
  // Moves the window off its opening place by different amounts in x and y, so a rectangle
  // remembered from opening, or given in window coordinates, would not pass.
  v->move(v->pos() + QPoint(17, 5));
  QSignalSpy edit(v.get(), &DlgPicList::EditRequested);
  v->Button(DlgPicList::kEdit)->click();
  ASSERT_EQ(edit.count(), 1);
  const QRect onScreen = edit.at(0).at(0).toRect();
  EXPECT_EQ(onScreen.size(), QSize(42, 30));
  // mapToGlobal starts from the client area's corner, so the title bar is accounted for.
  EXPECT_EQ(onScreen.topLeft(), v->mapToGlobal(v->Area()->geometry().topLeft()));
  EXPECT_TRUE(v->isVisible());  // the viewer stays open behind the tool
}

TEST_F(ViewerTest, EscapeClosesAndReleasesThePicture) {
  auto v = FivePictures();
  ASSERT_EQ(DlgPicList::Visible(), v.get());
  QTest::keyClick(v.get(), Qt::Key_Escape);
  EXPECT_FALSE(v->isVisible());
  EXPECT_EQ(v->result(), QDialog::Rejected);
  // The viewer object still exists here; the picture's memory is given up on closing, not on
  // destruction.
  EXPECT_TRUE(v->LoadedPicture().isNull());
  EXPECT_EQ(DlgPicList::Visible(), nullptr);
  EXPECT_EQ(DlgPicList::Describe(), QStringLiteral("viewer closed"));
}

}  // namespace

namespace {

// Run on a real X server with a window manager (see CMakeLists.txt): the frame
// the manager adds comes off the client, and the picture fits the client left.
TEST(ViewerUnderWindowManager, WholeWindowKeepsTheOpeningRectangle) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("wide.png"));
  // Much wider than high, so the width of the client area decides the fit and a wrong width shows
  // in the rectangle.
  QImage wide(3000, 1000, QImage::Format_RGB32);
  wide.fill(Qt::darkGreen);
  ASSERT_TRUE(wide.save(path));
  DlgPicList v(PictureNavigation({{path, "甲"}}, 0));
  v.show();
  QScreen* screen = v.screen();
  const int caption = v.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &v);
  const QRect opening =
      picgeom::DialogRect(screen->geometry().topLeft(), screen->availableGeometry().size(), v.ButtonSize(), caption);
  // The manager adds its frame some time after show(). Until then the frame and the client have
  // the same size, so a difference means the frame has arrived.
  const bool framed = QTest::qWaitFor([&] { return v.frameGeometry().size() != v.size(); }, 5000);
  if (!framed) GTEST_SKIP() << "no window manager framed the window";
  // The viewer may need further events to shrink its client after the frame appears, hence a
  // second wait; the text after it prints the rectangle actually reached.
  EXPECT_TRUE(QTest::qWaitFor([&] { return v.frameGeometry() == opening; }, 5000))
      << v.frameGeometry().x() << "," << v.frameGeometry().y() << " " << v.frameGeometry().width() << "x"
      << v.frameGeometry().height();
  EXPECT_LT(v.width(), opening.width());
  // Fitted to the width that is left inside the frame, not to the opening width the viewer started
  // with.
  EXPECT_EQ(v.Area()->geometry(), picgeom::FitPictureRect(v.width(), QSize(3000, 1000)));
}

}  // namespace
