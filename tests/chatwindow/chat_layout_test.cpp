// The chat window's control rectangles as a function of its outer rectangle.
#include <gtest/gtest.h>

#include "CChatDlgIds.h"
#include "ChatLayout.h"

using namespace dodori;

namespace {

// One control that the layout must contain, and the place it must have.
struct Expected {
  int id;
  // Edges use the same coordinates as the outer rectangle and are not offsets into it: the copy at
  // (100, 50) has its countdown at left 105, top 58. Bottom minus top is the height with no extra
  // 1, so 58 to 87 is 29 high.
  LayoutRect rect;
};

// One window in one state. The outer rectangle, the kind of window and the selected tab go into
// ComputeChatLayout, and the listed controls are compared with what comes out.
struct LayoutCase {
  const char* name;
  LayoutRect outer;
  // Picks the margins: the main window keeps 11 free at the left, right and bottom, the floating
  // copy 5 (100 + 5 = 105, 460 - 5 = 455).
  bool is_main;
  // Counted from 1: 1 is kTabAll, 2 is kTabFeatured, 3 is kTabRollCall.
  int tab;
  // A case need not name every control. One left out here is not checked, so a control that must
  // be missing needs a test of its own, as kPinned has below.
  std::vector<Expected> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LayoutCase. Without it a case would be printed as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class ChatLayoutTable : public testing::TestWithParam<LayoutCase> {};

TEST_P(ChatLayoutTable, PlacesControls) {
  const LayoutCase& c = GetParam();
  const ChatLayout layout = ComputeChatLayout(c.outer, c.is_main, c.tab);
  for (const Expected& e : c.expected) {
    const std::optional<LayoutRect> got = layout.Find(e.id);
    // A missing control comes back as an empty optional, which the lines below must not
    // dereference. ASSERT leaves the test body, so the remaining controls of the case then go
    // unchecked.
    ASSERT_TRUE(got) << "control " << e.id;
    EXPECT_EQ(got->left, e.rect.left) << "control " << e.id;
    EXPECT_EQ(got->top, e.rect.top) << "control " << e.id;
    EXPECT_EQ(got->right, e.rect.right) << "control " << e.id;
    EXPECT_EQ(got->bottom, e.rect.bottom) << "control " << e.id;
  }
}

// Main window 440 x 494 at the origin: X0 11, X1 429, Y1 483, T 38, Y 58, G 376;
// 418 wide between the margins, so s = 0.8, w = 72, z = 75.
const LayoutCase kMainWide{"main_440x494_tab1",
                           {0, 0, 440, 494},
                           true,
                           1,
                           {
                               {ChatId::kCountdown, {11, 38, 429, 58}},
                               {ChatId::kFloat, {359, 61, 429, 87}},
                               {ChatId::kTabAll, {11, 58, 65, 87}},  // selected: starts at Y
                               {ChatId::kTabFeatured, {66, 61, 120, 87}},
                               {ChatId::kTabRollCall, {121, 61, 175, 87}},
                               {ChatId::kQuestion, {176, 61, 230, 87}},
                               {ChatId::kListAll, {11, 87, 429, 341}},
                               {ChatId::kListFeatured, {11, 87, 429, 341}},
                               {ChatId::kRollCallText, {11, 87, 429, 341}},
                               {ChatId::kInvisibleLabel, {16, 349, 124, 369}},  // 349 + 20.8, integer part
                               {ChatId::kInvisiblePicture, {124, 344, 196, 370}},
                               {ChatId::kInvisibleAudio, {199, 344, 271, 370}},
                               {ChatId::kInvisibleText, {274, 344, 346, 370}},
                               {ChatId::kSeparator, {11, 373, 429, 374}},
                               {ChatId::kMuteAll, {16, 376, 106, 402}},
                               {ChatId::kForbidPicture, {109, 376, 199, 402}},
                               {ChatId::kForbidAudio, {202, 376, 292, 402}},
                               {ChatId::kPinned, {295, 376, 385, 402}},
                               {ChatId::kInput, {11, 405, 372, 483}},
                               {ChatId::kSend, {378, 431, 426, 457}},
                               {ChatId::kSendPicture, {378, 405, 426, 429}},  // above "发送"
                               {ChatId::kHoldToTalk, {374, 459, 429, 483}},   // below it
                               {ChatId::kAddPicture, {375, 431, 429, 457}},
                               {ChatId::kAddDocument, {375, 457, 429, 483}},
                           }};

// The floating copy at (100, 50), 360 x 600: X0 105, X1 455, Y1 645, T 58, Y 78,
// G 538; 350 between the margins, so s = 0.6, w = 54, z = 57.
const LayoutCase kFloatNarrow{"float_360x600_tab2",
                              {100, 50, 460, 650},
                              false,
                              2,
                              {
                                  {ChatId::kCountdown, {105, 58, 455, 78}},
                                  {ChatId::kTabAll, {105, 81, 159, 107}},
                                  {ChatId::kTabFeatured, {160, 78, 214, 107}},  // selected
                                  {ChatId::kTabRollCall, {215, 81, 269, 107}},
                                  {ChatId::kListFeatured, {105, 107, 455, 503}},
                                  {ChatId::kInvisibleLabel, {110, 511, 218, 531}},
                                  {ChatId::kInvisiblePicture, {218, 506, 272, 532}},
                                  {ChatId::kInvisibleAudio, {275, 506, 329, 532}},
                                  {ChatId::kInvisibleText, {332, 506, 386, 532}},
                                  {ChatId::kMuteAll, {110, 538, 200, 564}},
                                  {ChatId::kInput, {105, 567, 398, 645}},
                                  {ChatId::kSend, {404, 593, 452, 619}},
                                  {ChatId::kSendPicture, {404, 567, 452, 591}},
                                  {ChatId::kHoldToTalk, {400, 621, 455, 645}},
                              }};

// Exactly 374 between the margins still counts as wide.
const LayoutCase kMainAtThreshold{"main_396_wide_tab3",
                                  {0, 0, 396, 400},
                                  true,
                                  3,
                                  {
                                      {ChatId::kTabAll, {11, 61, 65, 87}},
                                      {ChatId::kTabRollCall, {121, 58, 175, 87}},  // selected
                                      {ChatId::kInvisibleAudio, {199, 250, 271, 276}},
                                      {ChatId::kPinned, {295, 282, 385, 308}},
                                  }};

// The generator makes the case name part of the test name, so it must be unique and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Layout, ChatLayoutTable, testing::Values(kMainWide, kFloatNarrow, kMainAtThreshold),
                         [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// kPinned is the fourth box of 90 at a pitch of 93, the first one starting 5 inside the margin: 11
// + 5 + 3 * 93 = 295, so it ends at 385. An outer width of 396 puts the right margin at 385 too;
// at 395 the box would stick out by one.
TEST(ChatLayout, LeavesPinnedOutWhenNarrowerThan374) {
  EXPECT_TRUE(ComputeChatLayout({0, 0, 396, 400}, true, 1).Find(ChatId::kPinned));
  EXPECT_FALSE(ComputeChatLayout({0, 0, 395, 400}, true, 1).Find(ChatId::kPinned));
  // The narrow scale also shrinks the invisibility boxes: w = 54, z = 57.
  const ChatLayout narrow = ComputeChatLayout({0, 0, 395, 400}, true, 1);
  // 113 from the margin to the first box, then two steps of 57, gives 238. The wide scale would
  // give 11 + 113 + 2 * 75 = 274.
  EXPECT_EQ(narrow.Find(ChatId::kInvisibleText)->left, 11 + 113 + 2 * 57);
  EXPECT_EQ(narrow.Find(ChatId::kInvisibleText)->Width(), 54);
}

// The tabs end at 87, where the lists begin. The selected one starts at 58 instead of 61, and
// selecting another tab must give those three pixels back.
TEST(ChatLayout, SelectedTabIsThreePixelsTallerWithTheSameBottom) {
  for (int tab : {1, 2, 3}) {
    const ChatLayout layout = ComputeChatLayout({0, 0, 440, 494}, true, tab);
    const int ids[] = {ChatId::kTabAll, ChatId::kTabFeatured, ChatId::kTabRollCall};
    for (int i = 0; i < 3; ++i) {
      const LayoutRect r = *layout.Find(ids[i]);
      EXPECT_EQ(r.bottom, 87);
      // i counts from 0 and tab from 1, hence i + 1.
      EXPECT_EQ(r.Height(), i + 1 == tab ? 29 : 26) << "tab " << tab << " button " << i + 1;
    }
  }
}

}  // namespace
