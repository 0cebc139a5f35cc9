/*
 * Checks panel and shape geometry by table: which grip a point hits, how a frame is clamped and
 * dragged, where an arrow head's corners fall, and when a shape is too short to keep. Apart from
 * the small-frame test, each test loops over an array of cases and compares with EXPECT_EQ, so one
 * failing row does not hide the rows after it. The tests share no state and can run in any order.
 */
#include "ShapeGeometry.h"

#include <gtest/gtest.h>

using namespace dodori;

namespace {

struct HitCase {
  QPoint p;
  PanelHit expected;
};

// The points sit on both sides of each band's inner boundary. The bottom band starts at 100 - 10 =
// 90, so {190, 89} is still the right edge while {190, 90} is already the corner.
TEST(PanelHitTest, CornersWinOverEdgesAndTheRestMovesTheFrame) {
  // A 200 x 100 client area: bands are 0..9 and 190..199 across, 0..9 and 90..99 down.
  const HitCase cases[] = {
      {{0, 0}, PanelHit::kTopLeft},        {{9, 9}, PanelHit::kTopLeft},        {{190, 0}, PanelHit::kTopRight},
      {{199, 9}, PanelHit::kTopRight},     {{0, 90}, PanelHit::kBottomLeft},    {{9, 99}, PanelHit::kBottomLeft},
      {{190, 90}, PanelHit::kBottomRight}, {{199, 99}, PanelHit::kBottomRight}, {{0, 10}, PanelHit::kLeft},
      {{9, 89}, PanelHit::kLeft},          {{10, 0}, PanelHit::kTop},           {{189, 9}, PanelHit::kTop},
      {{199, 10}, PanelHit::kRight},       {{190, 89}, PanelHit::kRight},       {{10, 99}, PanelHit::kBottom},
      {{189, 90}, PanelHit::kBottom},      {{10, 10}, PanelHit::kCaption},      {{189, 89}, PanelHit::kCaption},
      {{100, 50}, PanelHit::kCaption},
  };
  for (const HitCase& c : cases) {
    EXPECT_EQ(HitTestPanel(c.p, 200, 100), c.expected) << c.p.x() << "," << c.p.y();
  }
}

TEST(PanelHitTest, AFrameSmallerThanTwoBandsIsAllCorners) {
  // 15 x 15: the top-left square is tested first and takes its whole 10 x 10.
  EXPECT_EQ(HitTestPanel({7, 7}, 15, 15), PanelHit::kTopLeft);
  // On 15 px the far bands start at 15 - 10 = 5 and overlap the near ones. x = 12 is past the left
  // band (0..9), so the right side is taken; y = 7 lies in both the top and the bottom band, and
  // the top wins.
  EXPECT_EQ(HitTestPanel({12, 7}, 15, 15), PanelHit::kTopRight);
  EXPECT_EQ(HitTestPanel({12, 12}, 15, 15), PanelHit::kBottomRight);
}

struct ClampCase {
  const char* what;
  QRect proposed;
  QRect expected;
};

TEST(PanelClamp, AFrameIsMovedBackOntoTheOwnerThenCut) {
  // The right and bottom edges are exclusive: x = 1800 with width 300 ends at 2100, 180 too far,
  // so the frame moves to 1620 and ends exactly at 1920. Each axis is treated on its own, so the
  // frame that is too wide keeps its y of 10.
  const Edges owner{0, 0, 1920, 1080};
  const ClampCase cases[] = {
      {"inside", {100, 100, 300, 200}, {100, 100, 300, 200}},
      {"over the right edge: moved left", {1800, 100, 300, 200}, {1620, 100, 300, 200}},
      {"over the bottom edge: moved up", {100, 1000, 300, 200}, {100, 880, 300, 200}},
      {"left of the screen: raised to 0", {-50, 100, 300, 200}, {0, 100, 300, 200}},
      {"above the screen: raised to 0", {100, -5, 300, 200}, {100, 0, 300, 200}},
      {"wider than the screen: at 0, cut", {500, 10, 2500, 200}, {0, 10, 1920, 200}},
      {"taller than the screen: at 0, cut", {10, 300, 200, 1500}, {10, 0, 200, 1080}},
      {"corner off both edges", {1900, 1070, 100, 50}, {1820, 1030, 100, 50}},
  };
  for (const ClampCase& c : cases) {
    EXPECT_EQ(ClampPanelFrame(c.proposed, owner), c.expected) << c.what;
  }
}

struct DragCase {
  PanelHit hit;
  // The whole movement since the drag began, applied to the start frame and not to the last one
  // drawn.
  QPoint delta;
  QRect expected;
};

// The edge opposite the grip stays put. The start frame spans 100..300 across, so moving the left
// edge by 30 gives x = 130 and width 170, and the -20 down is ignored. Moving it by 500 would put
// it at 600; it is held at 299, one pixel before the right edge.
TEST(PanelDrag, EachGripMovesItsEdgesOnly) {
  const QRect start(100, 100, 200, 100);
  const DragCase cases[] = {
      {PanelHit::kCaption, {30, -20}, {130, 80, 200, 100}},
      {PanelHit::kLeft, {30, -20}, {130, 100, 170, 100}},
      {PanelHit::kRight, {30, -20}, {100, 100, 230, 100}},
      {PanelHit::kTop, {30, -20}, {100, 80, 200, 120}},
      {PanelHit::kBottom, {30, -20}, {100, 100, 200, 80}},
      {PanelHit::kTopLeft, {-10, -10}, {90, 90, 210, 110}},
      {PanelHit::kBottomRight, {10, 10}, {100, 100, 210, 110}},
      {PanelHit::kTopRight, {10, 10}, {100, 110, 210, 90}},
      {PanelHit::kBottomLeft, {10, 10}, {110, 100, 190, 110}},
      // Dragging an edge past the opposite one leaves a frame one pixel wide.
      {PanelHit::kLeft, {500, 0}, {299, 100, 1, 100}},
      {PanelHit::kBottom, {0, -500}, {100, 100, 200, 1}},
  };
  for (const DragCase& c : cases) {
    // kLeft and kBottom each occur twice in the table, so this number alone does not tell which of
    // their rows failed.
    EXPECT_EQ(DraggedFrame(start, c.hit, c.delta), c.expected) << int(c.hit);
  }
}

struct ArrowCase {
  const char* what;
  QPoint tail;
  QPoint tip;
  int width;
  // Tip, one barb, the other barb, and the tip again, which closes the outline.
  std::array<QPoint, 4> head;
};

// With l = max(width, 5), the barbs lie 2l back from the tip along the shaft and l to either side.
// Pen 2 gives 10 and 5, pen 10 gives 20 and 10. A tail on the tip has no direction to follow, so
// all four points fall on the tip.
TEST(ArrowHead, HeadIsTwiceMaxOfWidthAndFiveLongAndWide) {
  const ArrowCase cases[] = {
      {"pen 2 still uses l = 5", {100, 0}, {0, 0}, 2, {QPoint(0, 0), QPoint(10, 5), QPoint(10, -5), QPoint(0, 0)}},
      {"pen 5", {100, 0}, {0, 0}, 5, {QPoint(0, 0), QPoint(10, 5), QPoint(10, -5), QPoint(0, 0)}},
      {"pen 10", {100, 0}, {0, 0}, 10, {QPoint(0, 0), QPoint(20, 10), QPoint(20, -10), QPoint(0, 0)}},
      // dy = -100: B = 100 + r(-20) = 81 and D = r(-10) = -9, so the head is a pixel short.
      {"pointing down", {50, 0}, {50, 100}, 10, {QPoint(50, 100), QPoint(59, 81), QPoint(41, 81), QPoint(50, 100)}},
      // dx = -30, dy = -40, len 50, l 5: A = 30 + r(-6) = 25 (r(-6) = trunc(-5.5) = -5),
      // B = 40 + r(-8) = 33, C = r(-3) = -2, D = r(-4) = -3.
      {"negative halves round toward zero",
       {0, 0},
       {30, 40},
       2,
       {QPoint(30, 40), QPoint(28, 31), QPoint(22, 35), QPoint(30, 40)}},
      {"tail on the tip", {7, 7}, {7, 7}, 5, {QPoint(7, 7), QPoint(7, 7), QPoint(7, 7), QPoint(7, 7)}},
  };
  for (const ArrowCase& c : cases) {
    EXPECT_EQ(ArrowHead(c.tail, c.tip, c.width), c.head) << c.what;
  }
}

// The points before the last lie 10 px apart on the x axis: Trace(10, {0, 0}) runs from x = 0 to
// 80 and then jumps back to the start.
std::vector<QPoint> Trace(int n, QPoint last) {
  // n points going out and coming back to `last`.
  std::vector<QPoint> points;
  for (int i = 0; i < n - 1; ++i) points.push_back(QPoint(i * 10, 0));
  points.push_back(last);
  return points;
}

struct DegenerateCase {
  const char* what;
  std::vector<QPoint> points;
  // The pen width, or the font height in the rows named "font".
  int width;
  bool degenerate;
};

// The limit is twice the width but at most 20, measured straight from the first point to the last:
// {12, 16} is exactly 20 px away and is kept. With more than 10 points the distance no longer
// counts, so a closed loop of 11 points survives although its ends meet.
TEST(DegenerateShape, ShortShapesAreDroppedLongTracesNever) {
  const DegenerateCase cases[] = {
      {"no points", {}, 2, true},
      {"one point", {{5, 5}}, 2, true},
      {"pen 2: 3 px is under 2 x 2", {{0, 0}, {3, 0}}, 2, true},
      {"pen 2: 4 px is kept", {{0, 0}, {4, 0}}, 2, false},
      {"pen 10: 19 px is under 20", {{0, 0}, {19, 0}}, 10, true},
      {"pen 10: 20 px is kept", {{0, 0}, {12, 16}}, 10, false},
      {"font 40: limit stays 20", {{0, 0}, {20, 0}}, 40, false},
      {"font 40: 19 px dropped", {{0, 0}, {19, 0}}, 40, true},
      {"10 points back at the start", Trace(10, {0, 0}), 2, true},
      {"11 points back at the start", Trace(11, {0, 0}), 2, false},
  };
  for (const DegenerateCase& c : cases) {
    EXPECT_EQ(IsDegenerate(c.points, c.width), c.degenerate) << c.what;
  }
}

}  // namespace
