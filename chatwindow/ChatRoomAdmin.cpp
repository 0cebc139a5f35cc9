#include "ChatRoomAdmin.h"

#include <QTimer>

#include "CChatDlgIds.h"
#include "Permission.h"
#include "RoomConfig.h"

namespace dodori {

ChatRoomAdmin::ChatRoomAdmin(ChatLink& link, ChatRoomState& state, QObject* parent)
    : QObject(parent), link_(link), state_(state), lock_timer_(new QTimer(this)) {
  lock_timer_->setSingleShot(true);
  connect(lock_timer_, &QTimer::timeout, this, &ChatRoomAdmin::OnLockTimer);
}

// While a mute of the whole room holds, pictures and audio may not be changed.
void ChatRoomAdmin::ApplyRoomMute(uint8_t muted) {
  state_.SetSwitch(RoomSwitch::kMuteAll, muted != 0);
  if (muted != 0) state_.ShowRoomMuted();
}

void ChatRoomAdmin::OnLockTimer() {
  lock_timer_->stop();
  state_.SetMuteAllReady(true);
}

MuteAllResult ChatRoomAdmin::SetMuteAll(bool on) {
  state_.SetSwitch(RoomSwitch::kMuteAll, on);
  return ApplyMuteAll();
}

MuteAllResult ChatRoomAdmin::ToggleMuteAll() {
  if (!state_.RunsTheRoom()) return MuteAllResult::kIgnored;  // a viewer's mute would only be refused
  if (!link_.Active() || !state_.MuteAllReady()) return MuteAllResult::kIgnored;
  return SetMuteAll(!state_.Switches().mute_all);
}

MuteAllResult ChatRoomAdmin::ApplyMuteAll() {
  const bool on = state_.Switches().mute_all;
  if (!link_.InRoom()) {
    state_.SetSwitch(RoomSwitch::kMuteAll, !on);
    return MuteAllResult::kNotInRoom;
  }
  if (!state_.MuteAllReady()) {
    state_.SetSwitch(RoomSwitch::kMuteAll, !on);
    return MuteAllResult::kLocked;
  }
  state_.SetMuteAllReady(false);
  link_.SendMute(on ? 1 : 0, 0, {});
  lock_timer_->start(ChatTimer::kMuteAllLockMs);
  return MuteAllResult::kSent;
}

void ChatRoomAdmin::SetPermission(RoomSwitch which, bool on) {
  // The switch and the request's permission item.
  struct Permission {
    RoomSwitch which;
    uint8_t item;
  };
  static const Permission kPermissions[] = {
      {RoomSwitch::kForbidPicture, PERMISSION_FORBID_PICTURE},   {RoomSwitch::kForbidAudio, PERMISSION_FORBID_AUDIO},
      {RoomSwitch::kInvisiblePicture, PERMISSION_HIDE_PICTURES}, {RoomSwitch::kInvisibleAudio, PERMISSION_HIDE_AUDIO},
      {RoomSwitch::kInvisibleText, PERMISSION_HIDE_TEXTS},
  };
  for (const Permission& p : kPermissions) {
    if (p.which != which) continue;
    state_.SetSwitch(which, on);
    // Sent nowhere while the client is inactive; the next permission event corrects the switch.
    link_.SendPermission(p.item, on ? 1 : 0);
    return;
  }
}

void ChatRoomAdmin::SetUserMuted(uint32_t userid, const std::string& nickname, bool muted) {
  if (userid == 0 || !state_.RunsTheRoom()) return;
  link_.SendMute(muted ? 1 : 0, userid, nickname);
}

void ChatRoomAdmin::ApplyRoomConfig(std::string_view config) {
  const std::optional<RoomConfig> parsed = ParseRoomConfig(config);
  if (!parsed) return;
  // The room's own word on its state, also after a change it refused: no switch
  // may go on showing a state the room does not have.
  state_.SetSwitch(RoomSwitch::kMuteAll, (link_.RoomFlags() & ChatClient::ROOM_MUTED) != 0);
  state_.SetSwitch(RoomSwitch::kForbidPicture, parsed->forbid_picture);
  state_.SetSwitch(RoomSwitch::kForbidAudio, parsed->forbid_audio);
  state_.SetSwitch(RoomSwitch::kInvisiblePicture, parsed->invisible_picture);
  state_.SetSwitch(RoomSwitch::kInvisibleAudio, parsed->invisible_audio);
  state_.SetSwitch(RoomSwitch::kInvisibleText, parsed->invisible_text);
}

}  // namespace dodori
