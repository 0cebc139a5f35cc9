#pragma once
// The embedded chat window's floating copy while it is open: opening it where
// it was last closed, closing it (its place kept or not), and keeping a copy
// closed under a nested loop of its own (message box, menu, viewer) until that
// loop has returned, since destroying it would destroy the loop's window.

#include <memory>
#include <vector>

namespace dodori {

class CChatDlg;
class FloatingChatDlg;

class FloatingCopyKeeper {
public:
  // `embedded` owns the keeper.
  explicit FloatingCopyKeeper(CChatDlg& embedded);
  ~FloatingCopyKeeper();
  FloatingCopyKeeper(const FloatingCopyKeeper&) = delete;
  FloatingCopyKeeper& operator=(const FloatingCopyKeeper&) = delete;

  FloatingChatDlg* Copy() const { return copy_.get(); }
  // A new copy, shown at its saved place; there must be none open.
  FloatingChatDlg& Open();
  // Closes the open copy, if any; its place is saved only when `save_position`.
  void Close(bool save_position);
  // Asked by the copy (its button, its title bar): closes it once the present event
  // is over, unless it was closed or replaced meanwhile.
  void CloseLater(CChatDlg* copy);
  // The copy's outermost nested loop returned: once closed, it goes now.
  void LoopEnded(CChatDlg* copy);

private:
  CChatDlg& embedded_;
  std::unique_ptr<FloatingChatDlg> copy_;
  std::vector<std::unique_ptr<FloatingChatDlg>> closed_;
};

}  // namespace dodori
