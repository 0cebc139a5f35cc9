// Running the room from the chat window: the mute-all control and F11, the
// permission check boxes, the list's context menu. Requests always go through
// the main window's chat client; values are kept equal in both windows.
#include <QCheckBox>
#include <QMenu>

#include "CChatDlg.h"
#include "CListBoxEx.h"
#include "Clipboard.h"
#include "ExtPayload.h"
#include "Prompt.h"

namespace {
const char* const kGiftTextHead = "送给主播一个“";
const char* const kGiftTextTail = "“的礼物";
}  // namespace

void CChatDlg::OnMuteAllLockTimer() {
  StopTimer(ChatTimer::kMuteAllLock);
  for (CChatDlg* window : {this, m_other}) {
    if (!window) continue;
    window->m_muteAllReady = true;
    window->m_checkMuteAll->setEnabled(true);
    const bool muted = window->m_checkMuteAll->isChecked();
    window->m_checkForbidPicture->setEnabled(!muted);
    window->m_checkForbidAudio->setEnabled(!muted);
  }
}

void CChatDlg::ApplyMuteAll(bool from_main) {
  CChatDlg* main = MainWindow();
  if (!main) return;
  ChatClient& chat = main->m_connection.Chat();
  CChatDlg* other = main->m_other;
  const int value = main->m_muteAll;
  auto restore = [&] {
    for (CChatDlg* window : {main, other})
      if (window) window->SetMuteAllShown(value ? 0 : 1);
  };
  if (!chat.InRoom()) {
    restore();
    CChatDlg* owner = from_main ? main : other;
    ModalScope modal(owner);
    CurrentPrompt().Information(owner, QStringLiteral("提示"), QStringLiteral("请在聊天室连接成功后再进行其它操作！"));
    return;
  }
  if (!main->m_muteAllReady) {
    restore();
    return;
  }
  for (CChatDlg* window : {main, other}) {
    if (!window) continue;
    window->m_muteAllReady = false;
    window->m_checkMuteAll->setEnabled(false);
  }
  chat.SendMute(static_cast<uint8_t>(value), 0, {});
  main->StartTimer(ChatTimer::kMuteAllLock, ChatTimer::kMuteAllLockMs);
}

void CChatDlg::ApplyRoomConfig(std::string_view config) {
  const std::optional<RoomConfig> parsed = ParseRoomConfig(config);
  if (!parsed) return;
  for (CChatDlg* window : {this, m_other}) {
    if (!window) continue;
    window->m_forbidPicture = parsed->forbid_picture;
    window->m_forbidAudio = parsed->forbid_audio;
    window->m_invisiblePicture = parsed->invisible_picture;
    window->m_invisibleAudio = parsed->invisible_audio;
    window->m_invisibleText = parsed->invisible_text;
    window->ShowValues();
  }
}

void CChatDlg::OnMuteAllClicked() {
  SetMuteAllShown(m_checkMuteAll->isChecked() ? 1 : 0);
  if (m_other) m_other->SetMuteAllShown(m_muteAll);
  if (CChatDlg* main = MainWindow()) main->ApplyMuteAll(m_isMain);
}

void CChatDlg::OnPermissionClicked(int id) {
  // The box, its window value and the request's permission item.
  struct Permission {
    int id;
    int CChatDlg::*value;
    QCheckBox* CChatDlg::*box;
    uint8_t item;
  };
  static const Permission kPermissions[] = {
      {ChatId::kForbidPicture, &CChatDlg::m_forbidPicture, &CChatDlg::m_checkForbidPicture, 1},
      {ChatId::kForbidAudio, &CChatDlg::m_forbidAudio, &CChatDlg::m_checkForbidAudio, 2},
      {ChatId::kInvisiblePicture, &CChatDlg::m_invisiblePicture, &CChatDlg::m_checkInvisiblePicture, 8},
      {ChatId::kInvisibleAudio, &CChatDlg::m_invisibleAudio, &CChatDlg::m_checkInvisibleAudio, 10},
      {ChatId::kInvisibleText, &CChatDlg::m_invisibleText, &CChatDlg::m_checkInvisibleText, 11},
  };
  for (const Permission& p : kPermissions) {
    if (p.id != id) continue;
    const int value = (this->*p.box)->isChecked() ? 1 : 0;
    this->*p.value = value;
    if (m_other) {
      m_other->*p.value = value;
      (m_other->*p.box)->setChecked(value != 0);
    }
    // Sent nowhere while the client is inactive; the next permission event corrects the box.
    Connection().Chat().SendPermission(p.item, static_cast<uint32_t>(value));
    return;
  }
}

void CChatDlg::OnPinnedClicked() {
  m_pinned = m_checkPinned->isChecked() ? 1 : 0;
  if (m_other) {
    m_other->m_pinned = m_pinned;
    m_other->m_checkPinned->setChecked(m_pinned != 0);
  }
}

void CChatDlg::OpenListMenu(const QPoint& globalPos) {
  QMenu menu(this);
  const std::pair<int, QString> commands[] = {{ChatCommand::kFeatured, QStringLiteral("精选")},
                                              {ChatCommand::kMute, QStringLiteral("禁言")},
                                              {ChatCommand::kCopy, QStringLiteral("拷贝")}};
  for (const auto& [id, caption] : commands) menu.addAction(caption)->setData(id);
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
      m_listFeatured->Rows()->Append(text, item, true);
      return;
    case ChatCommand::kMute: {
      if (!item || item->sender_id == 0) return;
      if (item->sender_id == m_userId) {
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
