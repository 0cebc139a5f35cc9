#pragma once
// The all-messages list's context-menu commands on one row: which the menu
// offers, and what each does through the session. The window runs the menu
// and tells the user what went wrong.

#include <QString>
#include <utility>
#include <vector>

#include "MsgItem.h"

namespace dodori {

class ChatSession;

// The list menu's commands (ChatCommand ids and captions), in order: staff may
// mute a row's sender, or lift the mute of one the room announced as muted.
std::vector<std::pair<int, QString>> ListMenuCommands(bool runs_the_room, bool sender_muted);

// What the user is to be told after a command.
enum class RowCommandProblem {
  kNone,
  kMuteSelf,   // "不能禁言自己！"
  kClipboard,  // the clipboard could not be opened
};

// Runs ChatCommand `command` on the row showing `text` with record `item` (may be null).
RowCommandProblem RunRowCommand(ChatSession& session, int command, const QString& text, const MsgItemPtr& item);

}  // namespace dodori
