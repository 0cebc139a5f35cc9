#pragma once
// A change of a room's shared state, and the one rule that applies it: a member's
// request handled by the room, a change relayed from another node and a node's
// change merged into the cluster's copy all end in ApplyRoomChange.

#include <cstdint>
#include <variant>
#include <vector>

#include "Room.h"
#include "Types.h"

namespace dodori::servers {

// A mute (userid 0: the whole room) or its lifting. A user added to a full
// muted_users list (kMaxMutedUsers) stays unmuted.
struct MuteChange {
  bool on = false;
  uint32_t userid = 0;
};
// A permission item set to `value` (ApplyPermission); an item the clients do not
// know (PermissionItemKnown) changes nothing.
struct PermissionChange {
  uint8_t item = 0;
  uint32_t value = 0;
};
struct ScheduleChange {
  Schedule schedule;
};
struct AnchorChange {
  uint32_t anchor = 0;
};
using RoomChange = std::variant<MuteChange, PermissionChange, ScheduleChange, AnchorChange>;

Room ApplyRoomChange(Room room, const RoomChange& change);

// The changes that turn `before` into `after`, one field or muted user at a time:
// applied to another copy of the room, they keep what else changed there meanwhile.
// The muted users added come before those removed, as a node made them.
std::vector<RoomChange> RoomChangesBetween(const Room& before, const Room& after);

}  // namespace dodori::servers
