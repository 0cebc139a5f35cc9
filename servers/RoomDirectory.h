#pragma once
// What the centre asks of the rooms: a lookup's record and a schedule reset.
// One process answers from its RoomRegistry; a centre of a cluster from the
// nodes' load reports and the cluster's room state.

#include <cstdint>
#include <optional>

#include "Types.h"

namespace dodori::servers {

class RoomDirectory {
public:
  virtual ~RoomDirectory() = default;
  // The record a lookup answers with: where the client finds the room's chat-room
  // server. nullopt: no such room (or it cannot be served now).
  virtual std::optional<RoomRecord> Lookup(uint32_t id, const Schedule& schedule, uint32_t max_connections) = 0;
  // Stores a confirmed schedule and hands it to the serving room. False for an unknown room.
  virtual bool ResetSchedule(uint32_t id, const Schedule& schedule) = 0;
};

}  // namespace dodori::servers
