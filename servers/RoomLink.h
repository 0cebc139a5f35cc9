#pragma once
// What a chat room tells the other servers of the same room when it runs on
// several nodes. A room in one process has none. Every call comes from the
// room's own thread and must not block on the network.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Room.h"

namespace dodori::servers {

class RoomLink {
public:
  virtual ~RoomLink() = default;
  // A packet the room has just sent to all its entered members (only to the
  // non-viewers when staff_only), for the other nodes' members.
  virtual void Broadcast(const unsigned char* data, size_t length, bool staff_only) = 0;
  // The room's state changed here, from `before` to `after` (a mute, the mask, the schedule, the anchor).
  virtual void StateChanged(const Room& before, const Room& after) = 0;
  // A member entered here as session `guid`, or that session left.
  virtual void Entered(uint32_t userid, uint64_t guid, const std::string& nickname, uint8_t role) = 0;
  virtual void Left(uint32_t userid, uint64_t guid) = 0;
};

}  // namespace dodori::servers
