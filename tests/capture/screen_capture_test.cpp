// Reading the screen (clamped, logical size on a scaled display) and dimming.
#include <gtest/gtest.h>

#include <limits>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "ScreenCapture.h"

using namespace dodori;

namespace {

TEST(ClampToDesktop, KeepsTheRectangleOnTheDesktop) {
  struct Case {
    QRect rect, expected;
  };
  const QSize desktop(1280, 1024);
  const Case cases[] = {
      {{10, 20, 100, 50}, {10, 20, 100, 50}},
      {{-50, -30, 200, 100}, {0, 0, 150, 70}},         // off the top-left
      {{1200, 1000, 200, 100}, {1200, 1000, 80, 24}},  // off the bottom-right
      {{-10, -10, 1300, 1100}, {0, 0, 1280, 1024}},
      {{0, 0, 1280, 1024}, {0, 0, 1280, 1024}},
      {{1280, 0, 10, 10}, {}},  // wholly beside it
      {{10, 10, 0, 50}, {}},    // empty
      {{10, 10, -5, 50}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ClampToDesktop(c.rect, desktop), c.expected) << c.rect.x() << "," << c.rect.y();
}

// A rectangle given by a script or a caller as its four edges, whatever their size.
TEST(ScreenPart, IsWhatOfTheGivenEdgesLiesOnTheScreen) {
  struct Case {
    Edges edges;
    QRect expected;
  };
  const QSize screen(1600, 1000);
  constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
  const Case cases[] = {
      {{10, 20, 110, 70}, {10, 20, 100, 50}},
      {{0, 0, 99999, 99999}, {0, 0, 1600, 1000}},
      {{1000, 500, 2000, 1500}, {1000, 500, 600, 500}},  // what the tool can show and capture
      {{-50, -30, 150, 70}, {0, 0, 150, 70}},
      {{kMin, kMin, kMax, kMax}, {0, 0, 1600, 1000}},  // edges too far apart for a width
      {{1600, 0, 1700, 100}, {}},                      // wholly beside it
      {{0, 1000, 100, 1100}, {}},                      // wholly below it
      {{-100, -100, 0, 50}, {}},                       // ends where the screen begins
      {{100, 100, 100, 300}, {}},                      // no width
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScreenPart(c.edges, screen), c.expected)
        << c.edges.left << " " << c.edges.top << " " << c.edges.right << " " << c.edges.bottom;
}

TEST(CaptureScreenRect, AnEmptyRectangleGivesNothing) {
  EXPECT_TRUE(CaptureScreenRect(QRect()).isNull());
  EXPECT_TRUE(CaptureScreenRect(QRect(10, 10, 0, 40)).isNull());
}

TEST(DrawDimmed, EachChannelBecomesFortyPercentOnBlack) {
  QImage source(40, 20, QImage::Format_RGB32);
  source.fill(QColor(250, 100, 0));
  QPainter(&source).fillRect(20, 0, 20, 20, QColor(255, 255, 255));
  QImage target(20, 20, QImage::Format_RGB32);
  target.fill(Qt::black);
  {
    QPainter painter(&target);
    DrawDimmed(painter, 20, 20, source, 10, 0, 20, 20, 0.4);  // the middle of the source
    EXPECT_EQ(painter.opacity(), 1.0);
  }
  const QColor left(target.pixel(2, 10)), right(target.pixel(17, 10));
  EXPECT_NEAR(left.red(), 100, 1);
  EXPECT_NEAR(left.green(), 40, 1);
  EXPECT_EQ(left.blue(), 0);
  EXPECT_NEAR(right.red(), 102, 1);
  EXPECT_NEAR(right.blue(), 102, 1);
}

// A frameless top-level window of known colours: left half red, right half blue.
class Painted : public QWidget {
public:
  Painted() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {}

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(0, 0, width() / 2, height(), QColor(255, 0, 0));
    painter.fillRect(width() / 2, 0, width() - width() / 2, height(), QColor(0, 0, 255));
  }
};

// Captures until the window shows on the screen (the X server paints it soon
// after it is mapped), at most a few seconds.
QImage CaptureWhenShown(const QRect& rect, QPoint redAt) {
  QElapsedTimer clock;
  clock.start();
  QImage image;
  do {
    QTest::qWait(50);
    image = CaptureScreenRect(rect);
  } while ((image.isNull() || image.pixel(redAt) != 0xffff0000u) && clock.elapsed() < 5000);
  return image;
}

void ExpectRedAndBlue(const QImage& image, int redRight, int blueLeft, int right, int bottom) {
  for (QPoint at : {QPoint(0, 0), QPoint(redRight, bottom), QPoint(0, bottom)})
    EXPECT_EQ(image.pixel(at), 0xffff0000u) << at.x() << "," << at.y();
  for (QPoint at : {QPoint(blueLeft, 0), QPoint(right, bottom), QPoint(right, 0)})
    EXPECT_EQ(image.pixel(at), 0xff0000ffu) << at.x() << "," << at.y();
}

TEST(CaptureScreenRectX11, ReadsTheScreenClampedToIt) {
  Painted window;
  window.setGeometry(0, 0, 200, 100);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QImage whole = CaptureWhenShown(QRect(0, 0, 200, 100), {5, 5});
  ASSERT_EQ(whole.size(), QSize(200, 100));
  ExpectRedAndBlue(whole, 99, 100, 199, 99);
  // Partly off the screen: the part on it.
  const QImage clamped = CaptureScreenRect(QRect(-50, -20, 150, 70));
  ASSERT_EQ(clamped.size(), QSize(100, 50));
  EXPECT_EQ(clamped.pixel(99, 49), 0xffff0000u);
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  EXPECT_EQ(CaptureScreenRect(QRect(screen.width() - 30, screen.height() - 10, 100, 100)).size(), QSize(30, 10));
}

// Under QT_SCALE_FACTOR=2 on a 1280 x 1024 screen: 640 x 512 logical pixels.
TEST(CaptureScreenRectScaledX11, HasTheLogicalSizeAndShowsTheWholeLogicalRectangle) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_EQ(screen->devicePixelRatio(), 2.0);
  Painted window;
  window.setGeometry(100, 60, 200, 100);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QImage image = CaptureWhenShown(QRect(100, 60, 200, 100), {5, 5});
  ASSERT_EQ(image.size(), QSize(200, 100));
  // Its four corners are the window's four corners (a scaled-down picture
  // blends the pixels at the seam only).
  ExpectRedAndBlue(image, 98, 101, 199, 99);
  EXPECT_EQ(CaptureScreenRect(QRect(600, 500, 100, 100)).size(), QSize(40, 12));
}

}  // namespace
