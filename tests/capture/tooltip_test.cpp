// The tooltip: where it follows the pointer, and when it measures itself anew.
#include <gtest/gtest.h>

#include <QImage>

#include "ToolTestSupport.h"
#include "ToolTipWindow.h"

using namespace dodori;

namespace {

TEST(FollowCursorPosition, FlipsToTheOtherSideOfThePointerAtTheScreensEdges) {
  struct Case {
    QPoint pointer;
    QSize tip;
    QPoint expected;
  };
  const QSize screen(1000, 800);
  const Case cases[] = {
      {{100, 100}, {50, 20}, {140, 140}},                                       // room on both sides
      {{910, 100}, {50, 20}, {950, 140}},                                       // ends exactly at the right edge: stays
      {{911, 100}, {50, 20}, {821, 140}},                                       // one pixel past it: flips left
      {{970, 100}, {50, 20}, {880, 140}},  {{100, 740}, {50, 20}, {140, 780}},  // ends exactly at the bottom
      {{100, 741}, {50, 20}, {140, 681}},                                       // flips up
      {{990, 790}, {50, 20}, {900, 730}},                                       // the corner: both
      {{10, 10}, {2000, 20}, {-2030, 50}},  // wider than the screen: flipped even off it
  };
  for (const Case& c : cases)
    EXPECT_EQ(FollowCursorPosition(c.pointer, c.tip, screen), c.expected) << c.pointer.x() << "," << c.pointer.y();
}

// A tooltip owned by a window that records the relayouts it is told of.
class ToolTipTest : public ::testing::Test {
protected:
  void SetUp() override {
    owner = std::make_unique<RecordingWindow>("owner", &log);
    owner->setGeometry(0, 0, 800, 600);
    owner->show();
    ASSERT_TRUE(tip.Create(ToolWindowStyle::Popup | ToolWindowStyle::Visible, 0, 0, 100, 100, owner.get(),
                           ToolWindowExStyle::NoActivate | ToolWindowExStyle::ToolWindow));
    tip.SetFontHeight(14);
  }
  // Paints the tooltip as the screen would and delivers what it posted.
  QImage Paint() {
    QImage image = tip.Window()->grab().toImage();
    DeliverPosted();
    return image;
  }
  int Relayouts() const {
    int n = 0;
    for (const Received& r : log) n += r.type == TWM_RELAYOUT;
    return n;
  }

  std::vector<Received> log;
  std::unique_ptr<RecordingWindow> owner;
  CToolTipWindow tip;
};

TEST_F(ToolTipTest, ANewTextIsMeasuredAtTheNextPaintAndTheOwnerIsTold) {
  tip.SetText(QString("按住鼠标左键选择截图区域"));
  EXPECT_FALSE(tip.LayoutValid());
  EXPECT_EQ(Relayouts(), 0);  // nothing before the paint
  Paint();
  EXPECT_TRUE(tip.LayoutValid());
  EXPECT_EQ(Relayouts(), 1);
  const QSize one = tip.Window()->size();
  EXPECT_EQ(one, ToolTipSizeFor("按住鼠标左键选择截图区域", 14));
  EXPECT_GT(one.width(), 12 * 10);  // twelve CJK characters of 14 px, not boxes of nothing

  tip.SetText(QString("按住鼠标左键选择截图区域\n鼠标右键或ESC键退出截屏"));
  Paint();
  EXPECT_EQ(Relayouts(), 2);
  EXPECT_GT(tip.Window()->height(), one.height());  // two lines
}

TEST_F(ToolTipTest, TheSameTextAgainIsNotMeasuredAgain) {
  tip.SetText(QString("当前区域:( 120,   80)"));
  Paint();
  tip.Window()->resize(300, 300);  // someone else's size stays until the text changes
  tip.SetText(QString("当前区域:( 120,   80)"));
  EXPECT_TRUE(tip.LayoutValid());
  Paint();
  EXPECT_EQ(Relayouts(), 1);
  EXPECT_EQ(tip.Window()->size(), QSize(300, 300));
  tip.SetFontHeight(20);  // a new font height measures again
  Paint();
  EXPECT_EQ(Relayouts(), 2);
  EXPECT_NE(tip.Window()->size(), QSize(300, 300));
}

TEST_F(ToolTipTest, SettingATextShowsAHiddenTooltip) {
  tip.Window()->hide();
  tip.SetText(QString("x"));
  EXPECT_TRUE(tip.Window()->isVisible());
  tip.Window()->hide();
  tip.SetText(std::nullopt);  // none clears the text, still shows
  EXPECT_TRUE(tip.Window()->isVisible());
  EXPECT_TRUE(tip.Text().isEmpty());
}

TEST_F(ToolTipTest, PaintsGreyTextInAGreyFrameOnWhite) {
  tip.SetText(QString("区域"));
  Paint();
  const QImage image = Paint();
  ASSERT_EQ(image.size(), tip.Window()->size());
  EXPECT_EQ(image.pixel(0, 0), 0xff666666u);  // the frame
  EXPECT_EQ(image.pixel(image.width() - 1, image.height() - 1), 0xff666666u);
  EXPECT_EQ(image.pixel(2, 2), 0xffffffffu);  // the margin
  bool text = false;
  for (int y = 5; y < image.height() - 5; ++y)
    for (int x = 5; x < image.width() - 5; ++x) text |= image.pixel(x, y) != 0xffffffffu;
  EXPECT_TRUE(text);
}

}  // namespace
