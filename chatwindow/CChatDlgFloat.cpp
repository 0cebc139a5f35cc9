// The embedded window's floating copy: opening and closing it (F10, button 212
// in either window), and closing it safely while a loop of its own runs.
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

#include "CChatDlg.h"
#include "CEditEx.h"
#include "CListBoxEx.h"
#include "FloatingChatDlg.h"
#include "FloatingCopyKeeper.h"

namespace dodori {

void CChatDlg::ToggleFloat() {
  if (!copies_) return;  // a copy has no copy of its own
  if (copies_->Copy()) {
    CloseFloatingCopy(true);
    return;
  }
  FloatingChatDlg& copy = copies_->Open();
  ui_.float_button->setText(QStringLiteral("关闭浮窗"));
  copy.ui_.float_button->setText(QStringLiteral("F10关闭"));
  other_ = &copy;
  copy.StartAs(*this);
}

void CChatDlg::CloseFloatingCopy(bool savePosition) {
  if (!copies_ || !copies_->Copy()) return;
  ui_.float_button->setText(QStringLiteral("聊天浮窗"));
  copies_->Close(savePosition);
  other_ = nullptr;
}

void CChatDlg::CloseFloatingCopyLater(CChatDlg* copy) {
  if (copies_) copies_->CloseLater(copy);
}

}  // namespace dodori
