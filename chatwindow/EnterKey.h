#pragma once
// What Enter does in a chat window, wherever it is pressed. The main window sits
// in the control, whose rule is that Enter sends the input box whatever has the
// focus (and the key then goes on as usual). The floating copy is a window of its
// own and does what a dialog does: Enter presses the push button that has the
// focus, else 发送 when that can be pressed. The input box sends in both.

namespace dodori {

enum class EnterAction {
  Send,                // the window's send action
  PressFocusedButton,  // a click on the push button that has the focus
  Nothing,
};

// What has the keyboard focus when Enter is pressed.
enum class EnterFocus {
  InputBox,
  PushButton,  // an enabled push button
  Other,       // any other control, a disabled button, or nothing
};

// `floatingCopy`: the window is the floating copy; `sendUsable`: its 发送 is shown and enabled.
EnterAction ActionOfEnter(bool floatingCopy, EnterFocus focus, bool sendUsable);

}  // namespace dodori
