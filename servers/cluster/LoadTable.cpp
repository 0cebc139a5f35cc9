/*
 * Keeps the last report of the nodes and picks from them the node for a room. Report replaces a
 * node's numbers and Pick adds one to the chosen node's count, so the load compared is what was
 * reported plus what was handed out since. The other methods read the same map and skip nodes that
 * are no longer live. Such a node stays in the map until a new name needs its place.
 */
#include "LoadTable.h"

#include <algorithm>

namespace dodori::servers::cluster {

bool LoadTable::Report(const NodeLoadReport& report, Time now) {
  auto it = nodes_.find(report.node);
  if (it == nodes_.end()) {
    // Dead entries are swept when a new name finds the table full; a node already in it is taken
    // without this check.
    if (nodes_.size() >= kMaxNodes) std::erase_if(nodes_, [&](const auto& entry) { return !Live(entry.second, now); });
    if (nodes_.size() >= kMaxNodes) return false;
    it = nodes_.emplace(report.node, Node{}).first;
  }
  Node& n = it->second;
  // A client handed out shortly before the report may not have joined when the node
  // counted: what the room grew by is taken off what was handed out, and the rest
  // stays counted until the lookups are kHandedOutGrace old.
  std::map<uint32_t, uint32_t> before;
  for (const RoomLoad& r : n.report.rooms) before[r.room_id] = r.members;
  std::map<uint32_t, uint32_t> still_out;
  for (const RoomLoad& r : report.rooms) {
    auto sent = n.handed_out.find(r.room_id);
    if (sent == n.handed_out.end() || now - n.last_handed_out >= kHandedOutGrace) continue;
    const uint32_t old_members = before.count(r.room_id) ? before[r.room_id] : 0;
    const uint32_t grown = r.members > old_members ? r.members - old_members : 0;
    // With 10 members reported before, 5 handed out and 12 reported now, the room grew by 2 and 3
    // stay counted. Growth of 5 or more clears the room's count.
    if (sent->second > grown) still_out[r.room_id] = sent->second - grown;
  }
  n.report = report;
  n.received = now;
  n.reported_members = 0;
  for (const RoomLoad& r : report.rooms) n.reported_members += r.members;
  n.handed_out = std::move(still_out);
  n.handed_out_total = 0;
  for (const auto& [room, count] : n.handed_out) n.handed_out_total += count;
  return true;
}

std::optional<NodeRoomChoice> LoadTable::Pick(uint32_t room, Time now) {
  Node* best = nullptr;
  const RoomLoad* best_room = nullptr;
  bool best_has_slot = false;
  for (auto& [name, n] : nodes_) {
    if (!Live(n, now)) continue;
    auto r = std::find_if(n.report.rooms.begin(), n.report.rooms.end(),
                          [&](const RoomLoad& l) { return l.room_id == room; });
    if (r == n.report.rooms.end()) continue;
    auto sent = n.handed_out.find(room);
    // Lookups not yet seen as members take slots too: 98 members and 2 handed out fill a capacity
    // of 100.
    const uint64_t in_room = uint64_t(r->members) + (sent == n.handed_out.end() ? 0 : sent->second);
    const bool has_slot = in_room < r->capacity;
    // A node with a free slot beats a full one; then the lower load; then the earlier name.
    if (!best || (has_slot && !best_has_slot) || (has_slot == best_has_slot && n.Load() < best->Load())) {
      best = &n;
      best_room = &*r;
      best_has_slot = has_slot;
    }
  }
  if (!best) return std::nullopt;
  // Both counts go up together, as Load() reads the total and the slot check reads the room's own.
  // best_room points into the report, which stays untouched here.
  ++best->handed_out[room];
  ++best->handed_out_total;
  best->last_handed_out = now;
  return NodeRoomChoice{best->report.node, best->report.address, best_room->port, best->report.pid};
}

std::optional<std::string> LoadTable::LeastLoadedNode(Time now) const {
  const Node* best = nullptr;
  for (const auto& [name, n] : nodes_)
    if (Live(n, now) && (!best || n.Load() < best->Load())) best = &n;
  if (!best) return std::nullopt;
  return best->report.node;
}

std::optional<uint64_t> LoadTable::RoomMembers(uint32_t room, Time now) const {
  std::optional<uint64_t> members;
  for (const auto& [name, n] : nodes_) {
    if (!Live(n, now)) continue;
    for (const RoomLoad& r : n.report.rooms) {
      if (r.room_id != room) continue;
      auto sent = n.handed_out.find(room);
      // value_or turns nullopt into 0 at the first node that serves the room, so an empty room
      // gives 0 and an unserved one nullopt.
      members = members.value_or(0) + r.members + (sent == n.handed_out.end() ? 0 : sent->second);
    }
  }
  return members;
}

std::vector<std::string> LoadTable::LiveNodes(Time now) const {
  std::vector<std::string> names;
  for (const auto& [name, n] : nodes_)
    if (Live(n, now)) names.push_back(name);
  return names;
}

std::set<std::string> LoadTable::ServingNodes(Time now) const {
  std::set<std::string> names;
  for (const auto& [name, n] : nodes_)
    if (Live(n, now) && !n.report.rooms.empty()) names.insert(name);
  return names;
}

bool LoadTable::Serves(uint32_t room, Time now) const {
  for (const auto& [name, n] : nodes_) {
    if (!Live(n, now)) continue;
    for (const RoomLoad& r : n.report.rooms)
      if (r.room_id == room) return true;
  }
  return false;
}

}  // namespace dodori::servers::cluster
