#pragma once
// The chat window's pair of clients, merged into one stream of events: the
// centre client first, then, after a room lookup, the chat client. It carries
// the two hand-overs: the looked-up room to the chat client, and a schedule
// reset that the centre server confirmed on to the chat-room server. When the
// chat client has used up its retries on an address, the room is looked up at
// the centre once more, so a client whose chat-room server died for good moves
// to the server that serves the room now.

#include <string_view>

#include "CentClient.h"
#include "ChatClient.h"
#include "ClientEvent.h"
#include "Clock.h"
#include "Types.h"

namespace dodori {

class ChatConnection {
public:
  // The clock must outlive the connection; tests pass a ManualClock.
  explicit ChatConnection(const Clock& clock = SystemClock::Instance());

  // set_svr_info: the centre server's address (at most 127 bytes kept), the room and its capacity.
  void SetSvrInfo(std::string_view centre_host, uint16_t centre_port, uint32_t room_id, uint32_t max_connections);
  void SetRoomId(uint32_t room_id);
  // Stores the master user (nickname cut to 63 bytes) and copies it into both clients.
  void SetUserInfo(std::string_view nickname, uint32_t userid, uint32_t user_role, uint8_t broadcast_role);
  // The access ticket the chat client enters with (a secret); empty: none.
  void SetTicket(std::string ticket) { chat_.SetTicket(std::move(ticket)); }

  // One step of the receive loop. Zeroes `event` and fills it; len 0 means no event,
  // and the chat window stops draining for this tick.
  bool Poll(ClientEvent& event, uint32_t& len);
  // Disconnects the centre client, then closes the chat client: it is out of the room.
  void CloseAll();

  CentClient& Centre() { return centre_; }
  ChatClient& Chat() { return chat_; }
  const CentClient& Centre() const { return centre_; }
  const ChatClient& Chat() const { return chat_; }
  uint32_t RoomId() const { return room_id_; }
  const UserInfo& User() const { return user_; }

  // A re-lookup is under way for the chat client's current round of retries.
  bool RelookupPending() const { return relookup_pending_; }

private:
  bool HandOverRoom();
  // The new step after the chat client's retries ran out: one lookup per round.
  void RelookupWhenRetriesUsedUp();

  CentClient centre_;
  ChatClient chat_;
  uint32_t room_id_ = 0;
  UserInfo user_;
  bool relookup_pending_ = false;  // the centre is asked again; its answer decides where the chat client goes
  bool round_relooked_ = false;    // this round of chat retries had its re-lookup
};

}  // namespace dodori
