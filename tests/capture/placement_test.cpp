// Where the capture tool puts its hint, readout and tool window, and the
// numbers of the selection drag.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "CapturePlacement.h"

using namespace dodori;

namespace {

const Edges kScreen{0, 0, 1280, 1024};

struct PlaceCase {
  std::string name;
  PlacementRegions regions;
  QSize size;
  std::optional<QPoint> expected;
};

class PlaceInRegionsTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceInRegionsTest, TakesTheFirstRegionWithMoreThanTenPixelsToSpare) {
  EXPECT_EQ(PlaceInRegions(GetParam().size, GetParam().regions), GetParam().expected);
}

const Edges kNone{0, 0, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Rule, PlaceInRegionsTest,
    ::testing::Values(PlaceCase{"LeftTopInset",
                                {{{{100, 50, 500, 400}, -1, -1}, {kNone}, {kNone}, {kNone}, {kNone}}},
                                {200, 50},
                                QPoint(105, 55)},
                      PlaceCase{"RightBottomInset",
                                {{{{100, 50, 500, 400}, +1, +1}, {kNone}, {kNone}, {kNone}, {kNone}}},
                                {200, 50},
                                QPoint(295, 345)},
                      // 200 + 10 is not less than 210: the region is passed over for the next.
                      PlaceCase{"WidthNotStrictlyLarger",
                                {{{{0, 0, 210, 300}, -1, -1}, {{0, 400, 211, 700}, -1, -1}, {kNone}, {kNone}, {kNone}}},
                                {200, 50},
                                QPoint(5, 405)},
                      PlaceCase{"HeightNotStrictlyLarger",
                                {{{{0, 0, 500, 60}, -1, -1}, {{0, 100, 500, 161}, -1, +1}, {kNone}, {kNone}, {kNone}}},
                                {200, 50},
                                QPoint(5, 106)},
                      PlaceCase{"LastRegion",
                                {{{kNone}, {kNone}, {kNone}, {kNone}, {{10, 10, 400, 400}, +1, -1}}},
                                {100, 20},
                                QPoint(295, 15)},
                      PlaceCase{"NoRegionFits",
                                {{{kNone}, {{0, 0, 50, 50}}, {kNone}, {kNone}, {{0, 0, 100, 100}}}},
                                {100, 20},
                                std::nullopt},
                      // Regions of a drag to the upper left are inside out and never hold a window.
                      PlaceCase{"InsideOutRegion",
                                {{{{500, 500, 100, 100}}, {kNone}, {kNone}, {kNone}, {kNone}}},
                                {10, 10},
                                std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct TableCase {
  std::string name;
  Edges selection;  // S, or P-Q for the selection stage
  QSize size;
  std::optional<QPoint> expected;
};

class EditReadoutTest : public ::testing::TestWithParam<TableCase> {};
TEST_P(EditReadoutTest, Place) {
  EXPECT_EQ(PlaceInRegions(GetParam().size, EditReadoutRegions(kScreen, GetParam().selection)), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Table, EditReadoutTest,
                         ::testing::Values(
                             // Above, against the bottom of the room above the selection.
                             TableCase{"Above", {300, 200, 700, 600}, {150, 40}, QPoint(305, 155)},
                             // No room above: to the left, against the selection's left edge.
                             TableCase{"Left", {300, 20, 700, 600}, {150, 40}, QPoint(145, 25)},
                             // At the top left corner: to the right of it.
                             TableCase{"Right", {0, 0, 700, 600}, {150, 40}, QPoint(705, 5)},
                             // As wide as the screen and at its top: below it.
                             TableCase{"Below", {0, 0, 1280, 600}, {150, 40}, QPoint(5, 605)},
                             TableCase{"Inside", {0, 0, 1280, 1024}, {150, 40}, QPoint(5, 5)},
                             // A full-screen selection and a readout larger than it: stays where it was.
                             TableCase{"Nowhere", {0, 0, 1280, 1024}, {1280, 40}, std::nullopt}),
                         [](const auto& info) { return info.param.name; });

class EditToolTest : public ::testing::TestWithParam<TableCase> {};
TEST_P(EditToolTest, Place) {
  EXPECT_EQ(PlaceInRegions(GetParam().size, EditToolRegions(kScreen, GetParam().selection)), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Table, EditToolTest,
                         ::testing::Values(
                             // Below, its right edge 5 px inside the selection's right edge.
                             TableCase{"BelowRightAligned", {300, 200, 700, 600}, {262, 26}, QPoint(433, 605)},
                             // Too narrow to the selection's right: below, left-aligned.
                             TableCase{"BelowLeftAligned", {50, 200, 250, 600}, {262, 26}, QPoint(55, 605)},
                             // Down to the screen's bottom: inside, in the bottom right corner.
                             TableCase{"InsideCorner", {300, 200, 700, 1024}, {262, 26}, QPoint(433, 993)},
                             // Too small inside as well: above, right-aligned.
                             TableCase{"AboveRightAligned", {300, 500, 700, 1024}, {500, 100}, QPoint(195, 395)},
                             TableCase{"AboveLeftAligned", {100, 500, 300, 1024}, {500, 100}, QPoint(105, 395)},
                             TableCase{"Nowhere", {0, 0, 1280, 1024}, {1280, 26}, std::nullopt}),
                         [](const auto& info) { return info.param.name; });

class SelectionHintTest : public ::testing::TestWithParam<TableCase> {};
TEST_P(SelectionHintTest, Place) {
  const Edges& pq = GetParam().selection;
  EXPECT_EQ(PlaceInRegions(GetParam().size, SelectionHintRegions(kScreen, {pq.left, pq.top}, {pq.right, pq.bottom})),
            GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Table, SelectionHintTest,
                         ::testing::Values(TableCase{"Above", {300, 200, 700, 600}, {150, 30}, QPoint(305, 165)},
                                           TableCase{"LeftOfIt", {300, 20, 700, 600}, {150, 30}, QPoint(145, 25)},
                                           TableCase{"Below", {0, 0, 700, 600}, {150, 30}, QPoint(5, 605)},
                                           TableCase{"RightOfIt", {0, 0, 700, 1024}, {150, 30}, QPoint(705, 5)},
                                           TableCase{"Inside", {0, 0, 1280, 1024}, {150, 30}, QPoint(5, 5)},
                                           // Dragged up and to the left from (700, 600) to (300, 200): the room
                                           // above the press point is the first region the right way out.
                                           TableCase{"UpwardDrag", {700, 600, 300, 200}, {150, 30}, QPoint(705, 565)}),
                         [](const auto& info) { return info.param.name; });

TEST(DragDistance, TenPixelsIsAClickElevenADrag) {
  struct Case {
    QPoint to;
    bool drag;
    bool shown;
  };
  const Case cases[] = {
      {{10, 0}, false, true}, {{11, 0}, true, true}, {{0, -11}, true, true}, {{9, 0}, false, false},
      {{6, 8}, false, true},  {{7, 8}, true, true},  {{-7, -8}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.to.x() << "," << c.to.y());
    const QPoint press(500, 500);
    EXPECT_EQ(IsDragDistance(press, press + c.to), c.drag);
    EXPECT_EQ(ShowsDragRectangle(press, press + c.to), c.shown);
  }
}

TEST(Readout, DragShowsTheSignedSizeAndTheEditorTheSurfaceSize) {
  EXPECT_EQ(DragReadoutText({100, 100}, {40, 80}), QStringLiteral("当前区域:( -60,  -20)"));
  EXPECT_EQ(DragReadoutText({0, 0}, {1280, 12345}), QStringLiteral("当前区域:(1280, 12345)"));
  EXPECT_EQ(EditReadoutText({300, 20}), QStringLiteral("当前区域:( 300,   20)\n双击可以快速完成截图"));
}

}  // namespace
