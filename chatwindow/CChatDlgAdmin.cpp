// Running the room from the chat window: the mute-all control, the permission
// check boxes, the list's context menu. The session sends the requests and
// holds the switches; the window asks and shows.
#include <QCheckBox>
#include <QMenu>

#include "CChatDlg.h"
#include "CListBoxEx.h"
#include "Prompt.h"

namespace dodori {

void CChatDlg::ShowMuteAllResult(MuteAllResult result) {
  if (result != MuteAllResult::kNotInRoom) return;
  ModalScope modal(this);
  CurrentPrompt().Information(this, QStringLiteral("提示"), QStringLiteral("请在聊天室连接成功后再进行其它操作！"));
}

void CChatDlg::OnMuteAllClicked() { ShowMuteAllResult(session_.Admin().SetMuteAll(ui_.mute_all->isChecked())); }

void CChatDlg::OnPermissionClicked(int id) {
  // Only the permissions' switches are sent; the others' ids do nothing.
  if (const std::optional<RoomSwitch> which = SwitchOfBox(id))
    session_.Admin().SetPermission(*which, static_cast<QCheckBox*>(ui_.Control(id))->isChecked());
}

void CChatDlg::OnPinnedClicked() { session_.Admin().SetPinned(ui_.pinned->isChecked()); }

void CChatDlg::OpenListMenu(const QPoint& globalPos) {
  QMenu menu(this);
  const int row = ui_.list_all->SelectedRow();
  const MsgItemPtr item = row >= 0 ? ui_.list_all->RowItem(row) : nullptr;
  const bool muted = item && item->sender_id != 0 && session_.Admin().UserMuted(item->sender_id);
  for (const auto& [id, caption] : ListMenuCommands(session_.State().RunsTheRoom(), muted))
    menu.addAction(caption)->setData(id);
  QAction* chosen = nullptr;
  {
    ModalScope modal(this);
    chosen = menu.exec(globalPos);
  }
  // A copy that F10 or Close ended while its menu was open takes no command.
  const bool closed = !embedded_ && (!other_ || other_->other_ != this);
  if (chosen && !closed) OnListCommand(chosen->data().toInt());
}

void CChatDlg::OnListCommand(int command) {
  const int row = ui_.list_all->SelectedRow();
  if (row < 0) return;
  const RowCommandProblem problem =
      RunRowCommand(session_, command, ui_.list_all->RowText(row), ui_.list_all->RowItem(row));
  if (problem == RowCommandProblem::kNone) return;
  ModalScope modal(this);
  if (problem == RowCommandProblem::kMuteSelf)
    CurrentPrompt().Warning(this, QStringLiteral("警告"), QStringLiteral("不能禁言自己！"));
  else CurrentPrompt().Error(this, QStringLiteral("警告"), QStringLiteral("剪切板打开失败"));
}

}  // namespace dodori
