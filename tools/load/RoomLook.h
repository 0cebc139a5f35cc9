#pragma once
// Who is in a running server's room before a run puts its class there. A client
// of the run's own (a viewer, kLookerUserId) enters the room, asks the chat-room
// server "`user_count" and leaves: a class among real members is a choice the
// person running it makes (--into-live-class), never an accident.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dodori::load {

struct RoomTarget {
  uint16_t centre_port = 0;  // on 127.0.0.1
  std::string password;      // the centre's
  std::string access_key;    // the server's key, to mint the looker's ticket; empty: none
  uint32_t room = 0;
  uint32_t capacity = 0;  // sent with the lookup: a room it creates is made for the class
};

struct RoomLook {
  std::optional<unsigned> others;  // members besides the looker; nullopt: it could not tell
  std::string why;                 // why it could not
};

RoomLook LookIntoRoom(const RoomTarget& target, std::chrono::milliseconds timeout);

// The count in a chat-room server's answer to "`user_count" in `room`
// ("`room=ID user_count=N"); nullopt for any other text.
std::optional<unsigned> UserCountReply(std::string_view text, uint32_t room);

}  // namespace dodori::load
