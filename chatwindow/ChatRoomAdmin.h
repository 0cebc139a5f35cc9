#pragma once
// Running the room, for its staff: mute-all and its two-second lock (timer
// 1004), the permissions, pinned sending and one sender's mute. The switches
// change in the session's state at once; the room's own word (its
// configuration, its mutes) follows through the drain and has the last say.

#include <QObject>
#include <cstdint>
#include <string>
#include <string_view>

#include "ChatLink.h"
#include "ChatRoomState.h"

class QTimer;

namespace dodori {

// What became of a mute-all request.
enum class MuteAllResult {
  kSent,
  kIgnored,    // F11 of a viewer, of a session not connected, or during the lock
  kNotInRoom,  // refused before the room was entered: the switch went back, the user is to be told
  kLocked,     // refused during the lock: the switch went back
};

class ChatRoomAdmin : public QObject {
  Q_OBJECT
public:
  // `link` and `state` outlive the administration (the session owns all three).
  ChatRoomAdmin(ChatLink& link, ChatRoomState& state, QObject* parent = nullptr);

  MuteAllResult SetMuteAll(bool on);
  // F11: flips mute-all, for staff of a connected session outside the lock.
  MuteAllResult ToggleMuteAll();
  // kForbidPicture, kForbidAudio, kInvisiblePicture, kInvisibleAudio or kInvisibleText.
  void SetPermission(RoomSwitch which, bool on);
  void SetPinned(bool on) { state_.SetSwitch(RoomSwitch::kPinned, on); }
  // Mutes a sender, or lifts its mute; nothing for id 0 or a user who does not run the room.
  void SetUserMuted(uint32_t userid, const std::string& nickname, bool muted);
  bool UserMuted(uint32_t userid) const { return link_.UserMuted(userid); }

  // The room's word: its configuration (a SUB_PERMISSION text), a mute of the whole room.
  void ApplyRoomConfig(std::string_view config);
  void ApplyRoomMute(uint8_t muted);

  void OnLockTimer();  // 1004: mute-all usable again
  QTimer& LockTimer() const { return *lock_timer_; }

private:
  MuteAllResult ApplyMuteAll();

  ChatLink& link_;
  ChatRoomState& state_;
  QTimer* lock_timer_;
};

}  // namespace dodori
