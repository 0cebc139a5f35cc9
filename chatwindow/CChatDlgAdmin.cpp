// Running the room from the chat window: the mute-all control and F11, the
// permission check boxes, the list's context menu. Requests always go through
// the main window's chat client; the values are the shared state's.
#include <QCheckBox>
#include <QMenu>

#include "CChatDlg.h"
#include "CListBoxEx.h"
#include "Clipboard.h"
#include "ExtPayload.h"
#include "Prompt.h"
#include "RowStore.h"

namespace dodori {

namespace {
const char* const kGiftTextHead = "送给主播一个“";
const char* const kGiftTextTail = "“的礼物";
}  // namespace

void CChatDlg::OnMuteAllLockTimer() {
  StopTimer(ChatTimer::kMuteAllLock);
  m_state->SetMuteAllReady(true);
}

void CChatDlg::ApplyMuteAll(bool from_main) {
  CChatDlg* main = MainWindow();
  if (!main) return;
  ChatClient& chat = main->m_connection.Chat();
  const int value = m_state->Box(ChatId::kMuteAll);
  auto restore = [&] { m_state->SetBox(ChatId::kMuteAll, value ? 0 : 1); };
  if (!chat.InRoom()) {
    restore();
    CChatDlg* owner = from_main ? main : main->m_other;
    ModalScope modal(owner);
    CurrentPrompt().Information(owner, QStringLiteral("提示"), QStringLiteral("请在聊天室连接成功后再进行其它操作！"));
    return;
  }
  if (!m_state->MuteAllReady()) {
    restore();
    return;
  }
  m_state->SetMuteAllReady(false);
  chat.SendMute(static_cast<uint8_t>(value), 0, {});
  main->StartTimer(ChatTimer::kMuteAllLock, ChatTimer::kMuteAllLockMs);
}

void CChatDlg::ApplyRoomConfig(std::string_view config) {
  const std::optional<RoomConfig> parsed = ParseRoomConfig(config);
  if (!parsed) return;
  // The room's own word on its state, also after a change it refused: no box
  // may go on showing a state the room does not have.
  m_state->SetBox(ChatId::kMuteAll, (Connection().Chat().RoomFlags() & ChatClient::ROOM_MUTED) ? 1 : 0);
  m_state->SetBox(ChatId::kForbidPicture, parsed->forbid_picture);
  m_state->SetBox(ChatId::kForbidAudio, parsed->forbid_audio);
  m_state->SetBox(ChatId::kInvisiblePicture, parsed->invisible_picture);
  m_state->SetBox(ChatId::kInvisibleAudio, parsed->invisible_audio);
  m_state->SetBox(ChatId::kInvisibleText, parsed->invisible_text);
}

void CChatDlg::OnMuteAllClicked() {
  m_state->SetBox(ChatId::kMuteAll, m_checkMuteAll->isChecked() ? 1 : 0);
  if (CChatDlg* main = MainWindow()) main->ApplyMuteAll(m_isMain);
}

void CChatDlg::OnPermissionClicked(int id) {
  // The box and the request's permission item.
  struct Permission {
    int id;
    uint8_t item;
  };
  static const Permission kPermissions[] = {
      {ChatId::kForbidPicture, PERMISSION_FORBID_PICTURE}, {ChatId::kForbidAudio, PERMISSION_FORBID_AUDIO},
      {ChatId::kInvisiblePicture, PERMISSION_HIDE_PICTURES}, {ChatId::kInvisibleAudio, PERMISSION_HIDE_AUDIO},
      {ChatId::kInvisibleText, PERMISSION_HIDE_TEXTS},
  };
  for (const Permission& p : kPermissions) {
    if (p.id != id) continue;
    const int value = static_cast<QCheckBox*>(m_controls[id])->isChecked() ? 1 : 0;
    m_state->SetBox(id, value);
    // Sent nowhere while the client is inactive; the next permission event corrects the box.
    Connection().Chat().SendPermission(p.item, static_cast<uint32_t>(value));
    return;
  }
}

void CChatDlg::OnPinnedClicked() {
  m_state->SetBox(ChatId::kPinned, m_checkPinned->isChecked() ? 1 : 0);
}

std::vector<std::pair<int, QString>> ListMenuCommands(bool runs_the_room, bool sender_muted) {
  std::vector<std::pair<int, QString>> commands{{ChatCommand::kFeatured, QStringLiteral("精选")}};
  if (runs_the_room)
    commands.push_back(sender_muted ? std::pair{ChatCommand::kUnmute, QStringLiteral("解除禁言")}
                                    : std::pair{ChatCommand::kMute, QStringLiteral("禁言")});
  commands.push_back({ChatCommand::kCopy, QStringLiteral("拷贝")});
  return commands;
}

void CChatDlg::OpenListMenu(const QPoint& globalPos) {
  QMenu menu(this);
  const int row = m_listAll->SelectedRow();
  const MsgItemPtr item = row >= 0 ? m_listAll->RowItem(row) : nullptr;
  const bool muted = item && item->sender_id != 0 && Connection().Chat().UserMuted(item->sender_id);
  for (const auto& [id, caption] : ListMenuCommands(m_state->RunsTheRoom(), muted)) menu.addAction(caption)->setData(id);
  QAction* chosen = nullptr;
  {
    ModalScope modal(this);
    chosen = menu.exec(globalPos);
  }
  // A copy that F10 or Close ended while its menu was open takes no command.
  const bool closed = !m_isMain && (!m_other || m_other->m_other != this);
  if (chosen && !closed) OnListCommand(chosen->data().toInt());
}

void CChatDlg::OnListCommand(int command) {
  const int row = m_listAll->SelectedRow();
  if (row < 0) return;
  const MsgItemPtr item = m_listAll->RowItem(row);
  const QString text = m_listAll->RowText(row);
  switch (command) {
    case ChatCommand::kFeatured:
      // Both windows' featured lists show the one store.
      m_state->FeaturedRows()->Append(text, item, true);
      return;
    case ChatCommand::kUnmute:
      if (!item || item->sender_id == 0 || !m_state->RunsTheRoom()) return;
      Connection().Chat().SendMute(0, item->sender_id, item->sender_name);
      return;
    case ChatCommand::kMute: {
      if (!item || item->sender_id == 0 || !m_state->RunsTheRoom()) return;
      if (item->sender_id == m_state->UserId()) {
        ModalScope modal(this);
        CurrentPrompt().Warning(this, QStringLiteral("警告"), QStringLiteral("不能禁言自己！"));
        return;
      }
      Connection().Chat().SendMute(1, item->sender_id, item->sender_name);
      return;
    }
    case ChatCommand::kCopy: {
      bool ok = true;
      if (!item || item->kind == ItemText)
        ok = CopyTextToClipboard(text);
      else if (item->kind == ItemGift)
        ok = CopyTextToClipboard(QString::fromUtf8(kGiftTextHead) + item->path + QString::fromUtf8(kGiftTextTail));
      else
        ok = CopyFileToClipboard(item->path);
      if (!ok) {
        ModalScope modal(this);
        CurrentPrompt().Error(this, QStringLiteral("警告"), QStringLiteral("剪切板打开失败"));
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace dodori
