/*
 * Builds the context menu of one row and carries out the command picked from it; both halves share
 * the ChatCommand ids. Featuring and muting go through the session, and copying goes to the
 * clipboard. Whatever the user must be told comes back as a RowCommandProblem, so no message is
 * shown from here.
 */
#include "RowCommands.h"

#include "CChatDlgIds.h"
#include "ChatSession.h"
#include "Clipboard.h"
#include "RowStore.h"

namespace dodori {

namespace {
const char* const kGiftTextHead = "送给主播一个“";
const char* const kGiftTextTail = "“的礼物";

// A gift's path holds its name, not a file, so it is copied as a sentence. Any kind other than
// text and gift copies the file at item->path.
bool CopyRow(const QString& text, const MsgItemPtr& item) {
  if (!item || item->kind == ItemText) return CopyTextToClipboard(text);
  if (item->kind == ItemGift)
    return CopyTextToClipboard(QString::fromUtf8(kGiftTextHead) + item->path + QString::fromUtf8(kGiftTextTail));
  return CopyFileToClipboard(item->path);
}
}  // namespace

std::vector<std::pair<int, QString>> ListMenuCommands(bool runs_the_room, bool sender_muted) {
  std::vector<std::pair<int, QString>> commands{{ChatCommand::kFeatured, QStringLiteral("精选")}};
  if (runs_the_room)
    commands.push_back(sender_muted ? std::pair{ChatCommand::kUnmute, QStringLiteral("解除禁言")}
                                    : std::pair{ChatCommand::kMute, QStringLiteral("禁言")});
  commands.push_back({ChatCommand::kCopy, QStringLiteral("拷贝")});
  return commands;
}

RowCommandProblem RunRowCommand(ChatSession& session, int command, const QString& text, const MsgItemPtr& item) {
  switch (command) {
    case ChatCommand::kFeatured:
      // Every window's featured list shows the one store.
      session.State().FeaturedRows()->Append(text, item, true);
      break;
    case ChatCommand::kUnmute:
      if (item) session.Admin().SetUserMuted(item->sender_id, item->sender_name, false);
      break;
    case ChatCommand::kMute:
      // Does nothing, and reports nothing, for a row without a sender or a session that does not
      // run the room. The test for one's own id comes after, so only staff can get kMuteSelf.
      if (!item || item->sender_id == 0 || !session.State().RunsTheRoom()) break;
      if (item->sender_id == session.UserId()) return RowCommandProblem::kMuteSelf;
      session.Admin().SetUserMuted(item->sender_id, item->sender_name, true);
      break;
    case ChatCommand::kCopy:
      if (!CopyRow(text, item)) return RowCommandProblem::kClipboard;
      break;
    default:
      break;
  }
  return RowCommandProblem::kNone;
}

}  // namespace dodori
