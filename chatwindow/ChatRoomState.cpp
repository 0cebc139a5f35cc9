/*
 * Keeps the values a session's windows share and announces them by signal. Each setter here stores
 * first and emits afterwards, so a slot that reads the state back finds the new value, and it
 * emits even when nothing changed.
 */
#include "ChatRoomState.h"

#include <QFont>

#include "RowStore.h"

namespace dodori {

ChatRoomState::ChatRoomState(const QFont& font, QObject* parent)
    : QObject(parent), all_rows_(std::make_shared<RowStore>(font)), featured_rows_(std::make_shared<RowStore>(font)) {}

ChatRoomState::~ChatRoomState() = default;

// The cast lets Get reuse the mapping in Of; the reference is only read.
bool RoomSwitches::Get(RoomSwitch which) const { return const_cast<RoomSwitches*>(this)->Of(which); }

bool& RoomSwitches::Of(RoomSwitch which) {
  switch (which) {
    case RoomSwitch::kMuteAll:
      return mute_all;
    case RoomSwitch::kPinned:
      return pinned;
    case RoomSwitch::kForbidPicture:
      return forbid_picture;
    case RoomSwitch::kForbidAudio:
      return forbid_audio;
    case RoomSwitch::kForbidGift:
      return forbid_gift;
    case RoomSwitch::kInvisiblePicture:
      return invisible_picture;
    case RoomSwitch::kInvisibleAudio:
      return invisible_audio;
    // Leaves the switch for the final return, which also covers a value outside the enumeration.
    case RoomSwitch::kInvisibleText:
      break;
  }
  return invisible_text;
}

// A mute-all refused outside the room passes here twice: true from SetMuteAll, then false from
// ApplyMuteAll, so observers end on false.
void ChatRoomState::SetSwitch(RoomSwitch which, bool on) {
  switches_.Of(which) = on;
  emit SwitchChanged(which, on);
}

void ChatRoomState::SetMuteAllReady(bool ready) {
  mute_all_ready_ = ready;
  emit MuteAllReadyChanged(ready);
}

void ChatRoomState::SetCountdown(const QString& text) {
  countdown_ = text;
  emit CountdownChanged(text);
}

void ChatRoomState::SetRunsTheRoom(bool runs) {
  runs_the_room_ = runs;
  emit StaffChanged(runs);
}

void ChatRoomState::SetUser(uint32_t userid, const QString& nickname) {
  user_id_ = userid;
  nickname_ = nickname;
  emit UserChanged(userid);
}

}  // namespace dodori
