// The chat window's sending, Enter, hot keys and timers: what is typed goes to
// the session, which decides its route.
#include <QPushButton>
#include <QTimer>

#include "BlankText.h"
#include "CChatDlg.h"
#include "CEditEx.h"
#include "EnterKey.h"
#include "Prompt.h"

namespace dodori {

int CChatDlg::Close() {
  CloseFloatingCopy(false);
  m_session.Close();
  StopTimer(ChatTimer::kVoiceEnd);
  return 0;
}

void CChatDlg::OnSend() {
  const QString text = m_ui.edit->Text();
  if (IsBlankText(text.toStdString())) return;  // stays in the box, like an empty one
  if (text.size() > kMaxInput) WarnTooLong();
  else if (m_session.SendTyped(text)) m_ui.edit->Clear();
}

void CChatDlg::WarnTooLong() {
  ModalScope modal(this);
  CurrentPrompt().Warning(this, QStringLiteral("提示"), QStringLiteral("发送消息不能超过200个字！"));
}

void CChatDlg::OnEnter(QWidget* focus) {
  auto* button = qobject_cast<QPushButton*>(focus);
  EnterFocus where = EnterFocus::Other;
  if (focus && focus == m_ui.edit) where = EnterFocus::InputBox;
  else if (button && button->isEnabled()) where = EnterFocus::PushButton;
  switch (ActionOfEnter(!m_embedded, where, m_ui.send->isVisible() && m_ui.send->isEnabled())) {
    case EnterAction::Send: OnSend(); break;
    case EnterAction::PressFocusedButton: button->click(); break;
    case EnterAction::Nothing: break;
  }
}

void CChatDlg::OnHotKey(int id) {
  // The keys are grabbed for the embedded window alone.
  if (!m_embedded) return;
  if (id == HotKeyId::kToggleFloat) ToggleFloat();
  else if (id == HotKeyId::kMuteAll) ShowMuteAllResult(m_session.Admin().ToggleMuteAll());
}

void CChatDlg::RequestQstTypeList() {
  if (ClassroomHooks* classroom = Classroom()) classroom->RequestQstTypeList(*this);
}

// Timers: 1005 is this window's; the session's run in the embedded window only.

void CChatDlg::StartTimer(int id, int ms) {
  if (id == ChatTimer::kVoiceEnd) m_voice->EndTimer().start(ms);
  else if (m_embedded) m_session.StartTimer(id, ms);
}

void CChatDlg::StopTimer(int id) {
  if (id == ChatTimer::kVoiceEnd) m_voice->EndTimer().stop();
  else if (m_embedded) m_session.StopTimer(id);
}

bool CChatDlg::TimerActive(int id) const {
  if (id == ChatTimer::kVoiceEnd) return m_voice->EndTimer().isActive();
  return m_embedded && m_session.TimerActive(id);
}

int CChatDlg::TimerInterval(int id) const {
  if (id == ChatTimer::kVoiceEnd) return m_voice->EndTimer().interval();
  return m_session.HasTimer(id) ? m_session.TimerInterval(id) : -1;
}

}  // namespace dodori
