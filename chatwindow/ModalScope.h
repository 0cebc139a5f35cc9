#pragma once
// Marks a nested event loop (message box, menu, viewer) run over a chat window,
// for as long as the scope lasts. A floating copy closed meanwhile is hidden at
// once and destroyed only after its outermost loop has returned.

namespace dodori {

class CChatDlg;

class ModalScope {
public:
  explicit ModalScope(CChatDlg* window);
  ~ModalScope();
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;

private:
  CChatDlg* window_;
};

}  // namespace dodori
