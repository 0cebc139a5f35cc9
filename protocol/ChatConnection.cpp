#include "ChatConnection.h"

#include <utility>

#include "TextBuffer.h"
#include "Wire.h"

namespace dodori {

ChatConnection::ChatConnection(const Clock& clock) : centre_(clock), chat_(clock) {}

void ChatConnection::SetSvrInfo(std::string_view centre_host, uint16_t centre_port, uint32_t room_id,
                                uint32_t max_connections) {
  room_id_ = room_id;
  centre_.SetRoom(room_id, max_connections);
  centre_.SetCentreAddress(centre_host, centre_port);
}

void ChatConnection::SetRoomId(uint32_t room_id) {
  room_id_ = room_id;
  centre_.SetRoom(room_id, centre_.MaxConnections());
}

void ChatConnection::SetUserInfo(std::string_view nickname, uint32_t userid, uint32_t user_role,
                                 uint8_t broadcast_role) {
  user_ = UserInfo{};
  user_.userid = userid;
  user_.user_role = user_role;
  user_.broadcast_role = broadcast_role;
  const size_t kept = Utf8PrefixLength(nickname, sizeof user_.nickname - 1);
  nickname.copy(user_.nickname, kept);
  centre_.SetUserInfo(user_);
  chat_.SetUserInfo(user_);
}

bool ChatConnection::HandOverRoom() {
  const RoomRecord& room = centre_.Room();
  if (room.name.empty()) return false;
  if (std::exchange(relookup_pending_, false) && chat_.Host() == room.DottedAddress() && chat_.Port() == room.port) {
    // Without a cluster, or while the centre still counts the node, the lookup names
    // the same address: the round ends as it does without a re-lookup, failure text
    // already shown and any background retries left as they are.
    return true;
  }
  chat_.SetRoomRecord(room);
  chat_.SetServer(room.DottedAddress(), room.port, room.password);
  return chat_.Connect(false);
}

void ChatConnection::RelookupWhenRetriesUsedUp() {
  constexpr int32_t kRetriesUsedUp = 4;  // UdpClient's retry rule gives up on the fourth failure
  if (chat_.RetryCount() < kRetriesUsedUp) {
    round_relooked_ = false;  // connected again, or a new round of retries started
    return;
  }
  // The background attempts that follow belong to the round: a lookup each 30 s
  // would add the centre's texts to every one of them while the centre is down too.
  if (round_relooked_ || chat_.Active() || chat_.State() == STATE_IDLE || !centre_.Idle()) return;
  round_relooked_ = true;
  // The centre client keeps its address and password from the first lookup; its
  // own texts and retry rule cover this lookup as they covered that one.
  relookup_pending_ = centre_.Connect(false);
}

bool ChatConnection::Poll(ClientEvent& event, uint32_t& len) {
  // A client's Receive fills the whole event. After the lookup the centre client is
  // idle until a re-lookup, and every poll would ask it in vain; its answer was
  // taken over in the poll that stored it.
  if (centre_.Idle()) {
    chat_.Receive(event, len);
    RelookupWhenRetriesUsedUp();
    return true;
  }
  centre_.Receive(event, len);
  if (centre_.TakeRoomInfoReady()) return HandOverRoom();
  if (len != 0) return true;
  if (event.sub_id == SUB_RESET_SCHEDULE_REPLY) {
    // The centre server confirmed the reset; this event has no text of its own.
    return chat_.BeginScheduleReset(centre_.CurrentSchedule());
  }
  chat_.Receive(event, len);
  RelookupWhenRetriesUsedUp();
  return true;
}

void ChatConnection::CloseAll() {
  centre_.Disconnect();
  chat_.Close();
}

}  // namespace dodori
