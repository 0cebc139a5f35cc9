#include "ChatRoomState.h"

#include <QFont>

#include "RowStore.h"

namespace dodori {

ChatRoomState::ChatRoomState(const QFont& font, QObject* parent)
    : QObject(parent), m_allRows(std::make_shared<RowStore>(font)), m_featuredRows(std::make_shared<RowStore>(font)) {}

ChatRoomState::~ChatRoomState() = default;

bool RoomSwitches::Get(RoomSwitch which) const { return const_cast<RoomSwitches*>(this)->Of(which); }

bool& RoomSwitches::Of(RoomSwitch which) {
  switch (which) {
    case RoomSwitch::kMuteAll: return mute_all;
    case RoomSwitch::kPinned: return pinned;
    case RoomSwitch::kForbidPicture: return forbid_picture;
    case RoomSwitch::kForbidAudio: return forbid_audio;
    case RoomSwitch::kForbidGift: return forbid_gift;
    case RoomSwitch::kInvisiblePicture: return invisible_picture;
    case RoomSwitch::kInvisibleAudio: return invisible_audio;
    case RoomSwitch::kInvisibleText: break;
  }
  return invisible_text;
}

void ChatRoomState::SetSwitch(RoomSwitch which, bool on) {
  m_switches.Of(which) = on;
  emit SwitchChanged(which, on);
}

void ChatRoomState::SetMuteAllReady(bool ready) {
  m_muteAllReady = ready;
  emit MuteAllReadyChanged(ready);
}

void ChatRoomState::SetCountdown(const QString& text) {
  m_countdown = text;
  emit CountdownChanged(text);
}

void ChatRoomState::SetRunsTheRoom(bool runs) {
  m_runsTheRoom = runs;
  emit StaffChanged(runs);
}

void ChatRoomState::SetUser(uint32_t userid, const QString& nickname) {
  m_userId = userid;
  m_nickname = nickname;
  emit UserChanged(userid);
}

}  // namespace dodori
