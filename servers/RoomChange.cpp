/*
 * Applies one change to a copy of a room, and works out the changes that lead from one copy to
 * another. std::visit picks the Apply overload for the variant's type, so a new kind of change
 * needs an overload here and, to be relayed, a comparison in RoomChangesBetween.
 */
#include "RoomChange.h"

#include "Permission.h"
#include "Rules.h"

namespace dodori::servers {

namespace {

void Apply(Room& room, const MuteChange& c) {
  // User 0 switches the room-wide flag and leaves the list of muted users alone. Lifting the mute
  // of a user who is not listed does nothing.
  if (c.userid == 0) room.muted = c.on;
  else if (!c.on) room.muted_users.erase(c.userid);
  else if (room.muted_users.size() < kMaxMutedUsers) room.muted_users.insert(c.userid);
}

void Apply(Room& room, const PermissionChange& c) {
  if (PermissionItemKnown(c.item)) room.forbid_mask = ApplyPermission(room.forbid_mask, c.item, c.value);
}

void Apply(Room& room, const ScheduleChange& c) { room.schedule = c.schedule; }

void Apply(Room& room, const AnchorChange& c) { room.anchor = c.anchor; }

}  // namespace

Room ApplyRoomChange(Room room, const RoomChange& change) {
  std::visit([&room](const auto& c) { Apply(room, c); }, change);
  return room;
}

std::vector<RoomChange> RoomChangesBetween(const Room& before, const Room& after) {
  std::vector<RoomChange> out;
  if (after.anchor != before.anchor) out.push_back(AnchorChange{after.anchor});
  if (!(after.schedule == before.schedule)) out.push_back(ScheduleChange{after.schedule});
  if (after.muted != before.muted) out.push_back(MuteChange{after.muted, 0});
  // The mask travels whole, not item by item, so two nodes that change different items at once do
  // not merge: the later change wins.
  if (after.forbid_mask != before.forbid_mask)
    out.push_back(PermissionChange{PERMISSION_WHOLE_MASK, after.forbid_mask});
  for (uint32_t u : after.muted_users)
    if (!before.muted_users.count(u)) out.push_back(MuteChange{true, u});
  for (uint32_t u : before.muted_users)
    if (!after.muted_users.count(u)) out.push_back(MuteChange{false, u});
  return out;
}

}  // namespace dodori::servers
