#pragma once
// The rooms of a centre whose rooms run on the nodes of a cluster, none in its own
// process. The servers know the cluster by this alone: the program that links the
// cluster's layer (dodori-server) hands LocalServers the way to join one.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Room.h"
#include "RoomDirectory.h"
#include "ServerLog.h"
#include "ServerOptions.h"

namespace dodori::servers {

class ClusterRooms {
public:
  virtual ~ClusterRooms() = default;
  // What the centre answers lookups and schedule resets from.
  virtual RoomDirectory& directory() = 0;
  // The room as the cluster holds it (the statistics service's rooms).
  virtual std::optional<Room> Find(uint32_t id) = 0;
};

// Joins the cluster at options.nats_url, seeding it with `seed` when it holds no
// room yet; nullptr with a one-line reason (never a secret) when it cannot.
using JoinCluster = std::function<std::unique_ptr<ClusterRooms>(
    const ServerOptions& options, const std::vector<Room>& seed, ServerLog& log, std::string* error)>;

}  // namespace dodori::servers
