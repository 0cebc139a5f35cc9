#pragma once
// Reads, from a packet another node's room sent to its members, the change of
// the room's state it announces, so that this node's room applies it too.

#include <optional>
#include <string>

#include "RoomChange.h"

namespace dodori::servers {

// The change a relayed mute, permission or accepted schedule reset carries; nullopt
// for any other packet and for a malformed one.
std::optional<RoomChange> RelayedChange(const std::string& packet);

}  // namespace dodori::servers
