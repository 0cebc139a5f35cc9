/*
 * Answers a lookup in two steps: find or create the room in the cluster's state, then choose a
 * node that serves it. The nodes' load reports fill a table on the bus's thread; Pick reads it,
 * and when it yields no node, Open asks the nodes and enters the reply. CloseIdleRooms has to be
 * called repeatedly, since it measures how long a room is empty between its own calls. mutex_
 * guards the table, the connection time and the empty times, and is not held during requests to
 * NATS.
 */
#include "ClusterLookup.h"

#include <ctime>

#include "LoadReport.h"
#include "RoomLookup.h"
#include "RoomOpening.h"

namespace dodori::servers::cluster {

namespace {
LoadTable::Time Now() { return std::chrono::steady_clock::now(); }
}  // namespace

ClusterLookup::ClusterLookup(NatsBus& bus, CentreRoomState& rooms, const ServerOptions& options, ServerLog& log)
    : bus_(bus), rooms_(rooms), options_(options), log_(log) {}

ClusterLookup::~ClusterLookup() { reports_.reset(); }

bool ClusterLookup::Start() {
  reports_ = bus_.Subscribe(kLoadSubject, [this](const BusMessage& m) { OnReport(m.data); });
  // Once NATS has the subscription, no report sent from now on passes this centre by.
  return reports_ != nullptr && bus_.Flush(std::chrono::seconds(2));
}

void ClusterLookup::OnReport(std::string_view payload) {
  auto report = DecodeLoadReport(payload);
  if (!report) return;  // not from a node of ours, or broken: nothing to learn from it
  std::lock_guard lock(mutex_);
  table_.Report(*report, TableTime());
}

// If the last call with NATS up was at second 100, a report from second 98 still reads as 2
// seconds old at second 160, so an outage on this side does not age the nodes out.
LoadTable::Time ClusterLookup::TableTime() {
  if (bus_.connected()) last_connected_ = Now();
  return last_connected_;
}

std::optional<NodeRoomChoice> ClusterLookup::Pick(uint32_t id) {
  std::lock_guard lock(mutex_);
  return table_.Pick(id, TableTime());
}

std::optional<NodeRoomChoice> ClusterLookup::Open(uint32_t id) {
  // Waits up to two seconds without mutex_, so reports can still be entered meanwhile.
  auto answer = bus_.Request(kRoomOpenSubject, EncodeOpenRequest(id), kOpenTimeout);
  auto report = answer ? DecodeLoadReport(*answer) : std::nullopt;
  if (!report) {
    log_.Line("room " + std::to_string(id) + ": no node opened it");
    return std::nullopt;
  }
  log_.Line("room " + std::to_string(id) + ": opened on node " + report->node);
  std::lock_guard lock(mutex_);
  const LoadTable::Time now = TableTime();
  // Entered at once, so that Pick can use the reply without waiting for the node's next report.
  table_.Report(*report, now);
  return table_.Pick(id, now);
}

std::optional<Room> ClusterLookup::FindOrCreate(uint32_t id, const Schedule& schedule, uint32_t max_connections) {
  if (auto room = rooms_.Find(id)) return room;
  if (!options_.auto_rooms || id == 0 || id > kMaxRoomId) return std::nullopt;
  if (rooms_.AutoRooms() >= options_.max_auto_rooms) {
    log_.Line("room " + std::to_string(id) + ": refused to open it, " + std::to_string(options_.max_auto_rooms) +
              " rooms created by lookups are open already");
    return std::nullopt;
  }
  const Room created = RoomFromLookup(id, schedule, max_connections, options_);
  if (rooms_.Create(created)) {
    log_.Line("room " + std::to_string(id) + ": created on lookup, capacity " + std::to_string(created.capacity));
    return created;
  }
  return rooms_.Find(id);  // another centre created it first: its room is the room
}

std::optional<RoomRecord> ClusterLookup::Lookup(uint32_t id, const Schedule& schedule, uint32_t max_connections) {
  const std::optional<Room> room = FindOrCreate(id, schedule, max_connections);
  if (!room) return std::nullopt;
  std::optional<NodeRoomChoice> node = Pick(id);
  if (!node) node = Open(id);
  if (!node) return std::nullopt;
  return RecordOfRoom(*room, node->address, node->port, node->pid);
}

std::vector<std::string> ClusterLookup::LiveNodes() {
  std::lock_guard lock(mutex_);
  return table_.LiveNodes(TableTime());
}

std::set<std::string> ClusterLookup::ServingNodes() {
  std::lock_guard lock(mutex_);
  return table_.ServingNodes(TableTime());
}

size_t ClusterLookup::CloseIdleRooms() {
  const int64_t now = options_.clock ? options_.clock() : int64_t(std::time(nullptr));
  std::vector<uint32_t> idle;
  {
    std::lock_guard lock(mutex_);
    if (!bus_.connected()) return 0;  // what the nodes have is unknown now
    const LoadTable::Time table_now = TableTime();
    std::map<uint32_t, int64_t> still_empty;
    for (uint32_t id : rooms_.AutoRoomIds()) {
      // A room with no known member count is taken as occupied: it is not closed, and its empty
      // time is forgotten.
      if (table_.RoomMembers(id, table_now).value_or(1) != 0) continue;
      auto it = empty_since_.find(id);
      // With an idle time of 300, a room first seen empty at 1000 is kept until a pass at 1300 or
      // later.
      const int64_t since = it == empty_since_.end() ? now : it->second;
      if (now - since >= int64_t(options_.auto_room_idle)) idle.push_back(id);
      else still_empty[id] = since;
    }
    // Rooms that have members again drop out here. So do those about to be closed, so when Remove
    // fails their wait starts over.
    empty_since_.swap(still_empty);
  }
  size_t closed = 0;
  for (uint32_t id : idle) {
    if (!rooms_.Remove(id)) continue;
    ++closed;
    log_.Line("room " + std::to_string(id) + ": closed, empty for " + std::to_string(options_.auto_room_idle) + " s");
  }
  return closed;
}

bool ClusterLookup::ResetSchedule(uint32_t id, const Schedule& schedule) {
  if (!rooms_.Find(id)) return false;
  return rooms_.SetSchedule(id, schedule);
}

}  // namespace dodori::servers::cluster
