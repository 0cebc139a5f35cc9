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
  if (!m_copies) return;  // a copy has no copy of its own
  if (m_copies->Copy()) {
    CloseFloatingCopy(true);
    return;
  }
  FloatingChatDlg& copy = m_copies->Open();
  m_ui.float_button->setText(QStringLiteral("关闭浮窗"));
  copy.m_ui.float_button->setText(QStringLiteral("F10关闭"));
  m_other = &copy;
  copy.StartAs(*this);
}

void CChatDlg::CloseFloatingCopy(bool savePosition) {
  if (!m_copies || !m_copies->Copy()) return;
  m_ui.float_button->setText(QStringLiteral("聊天浮窗"));
  m_copies->Close(savePosition);
  m_other = nullptr;
}

void CChatDlg::CloseFloatingCopyLater(CChatDlg* copy) {
  if (m_copies) m_copies->CloseLater(copy);
}

}  // namespace dodori
