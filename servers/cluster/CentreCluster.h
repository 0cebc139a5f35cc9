#pragma once
// A centre of a cluster (dodori-server --nats URL without --node): its NATS
// connection, the cluster's rooms as the centre sees them (seeded from this
// process's rooms, SQLite and config, when the cluster has none yet), the roll
// call over the presence bucket, and lookups answered by the nodes' load. The
// rooms themselves run on the nodes, none in this process.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ClusterRooms.h"
#include "Room.h"
#include "RoomDirectory.h"
#include "ServerLog.h"
#include "ServerOptions.h"

namespace dodori::servers::cluster {

class CentreCluster final : public ClusterRooms {
public:
  // Connects with the options' NATS URL and credentials, seeds the rooms bucket
  // with `seed` when it holds no room, and follows the rooms and presences.
  // nullptr with a one-line reason (never a secret) when any of it fails.
  static std::unique_ptr<CentreCluster> Start(const ServerOptions& options, const std::vector<Room>& seed,
                                              ServerLog& log, std::string* error);
  ~CentreCluster() override;
  CentreCluster(const CentreCluster&) = delete;
  CentreCluster& operator=(const CentreCluster&) = delete;

  RoomDirectory& directory() override;
  std::optional<Room> Find(uint32_t id) override;

private:
  struct Parts;
  explicit CentreCluster(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace dodori::servers::cluster
