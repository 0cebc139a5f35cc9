// What Enter does, by window and focus: inside the control it always sends; in
// the floating copy, as in a dialog, a focused push button is pressed instead,
// and without a usable 发送 nothing happens.
#include <gtest/gtest.h>

#include "EnterKey.h"

using namespace dodori;

namespace {

struct EnterCase {
  const char* what;
  bool floatingCopy;
  EnterFocus focus;
  bool sendUsable;
  EnterAction action;
};

void PrintTo(const EnterCase& c, std::ostream* os) { *os << c.what; }

class EnterActionTest : public ::testing::TestWithParam<EnterCase> {};

TEST_P(EnterActionTest, DoesWhatTheWindowsRuleSays) {
  const EnterCase& c = GetParam();
  EXPECT_EQ(ActionOfEnter(c.floatingCopy, c.focus, c.sendUsable), c.action);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnterActionTest,
    ::testing::Values(
        EnterCase{"main window, input box", false, EnterFocus::InputBox, true, EnterAction::Send},
        EnterCase{"main window, a tab button: the control's rule sends", false, EnterFocus::PushButton, true,
                  EnterAction::Send},
        EnterCase{"main window, the list", false, EnterFocus::Other, false, EnterAction::Send},
        EnterCase{"copy, input box, even with 发送 hidden", true, EnterFocus::InputBox, false, EnterAction::Send},
        EnterCase{"copy, a focused push button is pressed", true, EnterFocus::PushButton, true,
                  EnterAction::PressFocusedButton},
        EnterCase{"copy, the list sends through 发送", true, EnterFocus::Other, true, EnterAction::Send},
        EnterCase{"copy, the list with 发送 unusable", true, EnterFocus::Other, false, EnterAction::Nothing}),
    [](const ::testing::TestParamInfo<EnterCase>& info) { return "case" + std::to_string(info.index); });

}  // namespace
