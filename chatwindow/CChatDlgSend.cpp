// The chat window's sending, Enter, hot keys and timers: what is typed goes to
// the session, which decides its route.
#include <QPushButton>
#include <QTimer>

#include "BlankText.h"
#include "CChatDlg.h"
#include "CEditEx.h"
#include "EnterKey.h"
#include "MediaSender.h"
#include "Prompt.h"

namespace dodori {

int CChatDlg::Close() {
  CloseFloatingCopy(false);
  session_.Close();
  StopTimer(ChatTimer::kVoiceEnd);
  return 0;
}

void CChatDlg::OnSend() {
  const QString text = ui_.edit->Text();
  if (IsBlankText(text.toStdString())) return;  // stays in the box, like an empty one
  if (text.size() > kMaxInput) WarnTooLong();
  else if (session_.SendTyped(text)) ui_.edit->Clear();
}

void CChatDlg::WarnTooLong() {
  ModalScope modal(this);
  CurrentPrompt().Warning(this, QStringLiteral("提示"), QStringLiteral("发送消息不能超过200个字！"));
}

void CChatDlg::OnEnter(QWidget* focus) {
  auto* button = qobject_cast<QPushButton*>(focus);
  EnterFocus where = EnterFocus::Other;
  if (focus && focus == ui_.edit) where = EnterFocus::InputBox;
  else if (button && button->isEnabled()) where = EnterFocus::PushButton;
  switch (ActionOfEnter(!embedded_, where, ui_.send->isVisible() && ui_.send->isEnabled())) {
    case EnterAction::Send:
      OnSend();
      break;
    case EnterAction::PressFocusedButton:
      button->click();
      break;
    case EnterAction::Nothing:
      break;
  }
}

void CChatDlg::OnHotKey(int id) {
  // The keys are grabbed for the embedded window alone.
  if (!embedded_) return;
  if (id == HotKeyId::kToggleFloat) ToggleFloat();
  else if (id == HotKeyId::kMuteAll) ShowMuteAllResult(session_.Admin().ToggleMuteAll());
}

void CChatDlg::RequestQstTypeList() {
  if (ClassroomHooks* classroom = Classroom()) classroom->RequestQstTypeList(*this);
}

// Timers: 1005 is this window's; the session's run in the embedded window only.

void CChatDlg::StartTimer(int id, int ms) {
  if (id == ChatTimer::kVoiceEnd) voice_->EndTimer().start(ms);
  else if (embedded_) session_.StartTimer(id, ms);
}

void CChatDlg::StopTimer(int id) {
  if (id == ChatTimer::kVoiceEnd) voice_->EndTimer().stop();
  else if (embedded_) session_.StopTimer(id);
}

bool CChatDlg::TimerActive(int id) const {
  if (id == ChatTimer::kVoiceEnd) return voice_->EndTimer().isActive();
  return embedded_ && session_.TimerActive(id);
}

int CChatDlg::TimerInterval(int id) const {
  if (id == ChatTimer::kVoiceEnd) return voice_->EndTimer().interval();
  return session_.HasTimer(id) ? session_.TimerInterval(id) : -1;
}

bool CChatDlg::SendPictureFile(const QString& path) { return session_.Media().SendPictureFile(path); }

void CChatDlg::SetPictureChooser(ChatMediaControls::PictureChooser chooser) {
  media_controls_->SetPictureChooser(std::move(chooser));
}

}  // namespace dodori
