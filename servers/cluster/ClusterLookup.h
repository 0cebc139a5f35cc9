#pragma once
// The centre of a cluster: it answers a lookup with the record of the
// least-loaded node that serves the room, from the nodes' load reports
// (LoadReporter) and the cluster's room state. A room that no node serves yet
// is opened on the nodes (RoomOpening.h); with auto_rooms, a lookup of an
// unknown id first adds the room to the room state. Any number of centres may
// run against one NATS: each keeps its own table from the same reports.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "LoadTable.h"
#include "NatsBus.h"
#include "Room.h"
#include "RoomDirectory.h"
#include "ServerLog.h"
#include "ServerOptions.h"

namespace dodori::servers::cluster {

// What a centre needs of the cluster's room state. Calls may block on NATS.
class CentreRoomState {
public:
  virtual ~CentreRoomState() = default;
  virtual std::optional<Room> Find(uint32_t id) = 0;
  // Adds a room a lookup created; false when the id has a room already (another
  // centre was first) or the state cannot be written.
  virtual bool Create(const Room& room) = 0;
  virtual bool SetSchedule(uint32_t id, const Schedule& schedule) = 0;
  // How many rooms created by lookups the cluster holds.
  virtual size_t AutoRooms() = 0;
  // The ids of the rooms created by lookups.
  virtual std::vector<uint32_t> AutoRoomIds() = 0;
  // Takes the room out of the cluster: the nodes stop serving it. False on failure.
  virtual bool Remove(uint32_t id) = 0;
};

class ClusterLookup final : public RoomDirectory {
public:
  // How long a lookup waits for a node to open a room.
  static constexpr std::chrono::milliseconds kOpenTimeout{2000};

  ClusterLookup(NatsBus& bus, CentreRoomState& rooms, const ServerOptions& options, ServerLog& log);
  ~ClusterLookup() override;

  // Subscribes to the nodes' reports (NATS has the subscription on return); false when the bus refuses.
  bool Start();
  std::optional<RoomRecord> Lookup(uint32_t id, const Schedule& schedule, uint32_t max_connections) override;
  bool ResetSchedule(uint32_t id, const Schedule& schedule) override;
  // Takes out of the cluster the rooms created by lookups that have had no member on
  // any node for auto_room_idle seconds (options' clock), as one process closes them;
  // a room no live node reports is left alone. Returns how many it took out.
  size_t CloseIdleRooms();
  // The nodes this centre sends clients to now, in order (diagnostics and tests).
  std::vector<std::string> LiveNodes();
  // The nodes that serve a room now as far as this centre knows (LoadTable::ServingNodes).
  std::set<std::string> ServingNodes();

private:
  void OnReport(std::string_view payload);
  std::optional<Room> FindOrCreate(uint32_t id, const Schedule& schedule, uint32_t max_connections);
  std::optional<NodeRoomChoice> Pick(uint32_t id);
  // With mutex_ held: the time the table is read at. While this centre has lost NATS
  // the nodes cannot reach it either: the table stays as it was when NATS went.
  LoadTable::Time TableTime();
  std::optional<NodeRoomChoice> Open(uint32_t id);

  NatsBus& bus_;
  CentreRoomState& rooms_;
  const ServerOptions& options_;
  ServerLog& log_;
  std::mutex mutex_;  // the table: reports arrive on the bus's thread, lookups on the centre's
  LoadTable table_;
  LoadTable::Time last_connected_{};
  std::map<uint32_t, int64_t> empty_since_;  // lookup-made rooms without members, since when
  std::unique_ptr<NatsSubscription> reports_;
};

}  // namespace dodori::servers::cluster
