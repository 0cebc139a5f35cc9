/*
 * Maps the window kind, the focus and the send button's state to one action, leaving its execution
 * to the caller.
 */
#include "EnterKey.h"

namespace dodori {

EnterAction ActionOfEnter(bool floatingCopy, EnterFocus focus, bool sendUsable) {
  if (!floatingCopy || focus == EnterFocus::InputBox) return EnterAction::Send;
  if (focus == EnterFocus::PushButton) return EnterAction::PressFocusedButton;
  return sendUsable ? EnterAction::Send : EnterAction::Nothing;
}

}  // namespace dodori
