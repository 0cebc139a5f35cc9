#pragma once
// The centre's view of the nodes: their latest load reports in, the node a
// lookup should go to out. No I/O and no lock: its owner serialises the calls.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "LoadReport.h"

namespace dodori::servers::cluster {

// Where a lookup sends its client: one node's chat-room server of the room.
struct NodeRoomChoice {
  std::string node;
  std::string address;  // dotted IPv4
  uint16_t port = 0;
  uint32_t pid = 0;

  bool operator==(const NodeRoomChoice&) const = default;
};

class LoadTable {
public:
  using Time = std::chrono::steady_clock::time_point;
  // A node whose last report is this old (3 s: three missed 1 s reports) is out: it
  // serves nothing as far as lookups go, until its next report brings it back. Enough
  // slack for a report late on a busy bus, and short next to the clients' dead-link time.
  static constexpr std::chrono::seconds kStaleAfter = kMissedReportsAllowed * kLoadReportPeriod;
  // Names the table keeps at most; reports come from the network.
  static constexpr size_t kMaxNodes = 1024;
  // How long a client handed out may take to join before a report no longer waits for it.
  static constexpr std::chrono::seconds kHandedOutGrace{3};

  // Takes a node's report, received at `now`, in place of its previous one. What
  // this centre handed to the node counts on, less what the room grew by, until
  // the node's last lookup is kHandedOutGrace old; then the report alone counts.
  // False (and nothing kept) when the table is full of live nodes.
  bool Report(const NodeLoadReport& report, Time now);

  // The live node with the fewest members (reported plus handed out since) that
  // serves `room` and has a free slot in it; when every such node is full, the
  // least-loaded of them. Ties go to the first name in byte order. The choice is
  // counted as one more member of that node until its next report, so a burst of
  // lookups spreads. nullopt when no live node serves the room.
  std::optional<NodeRoomChoice> Pick(uint32_t room, Time now);

  // The live node with the fewest members, to open a room on; nullopt when none is live.
  std::optional<std::string> LeastLoadedNode(Time now) const;

  // Whether a live node serves `room`.
  bool Serves(uint32_t room, Time now) const;
  // The names of the live nodes, in order.
  std::vector<std::string> LiveNodes(Time now) const;
  // The live nodes whose last report lists a room: a node silent for kStaleAfter, or
  // one that said it serves nothing (as it does when it stops), has no member anywhere.
  std::set<std::string> ServingNodes(Time now) const;

  // The room's members over every live node that serves it, with the lookups handed
  // out since their reports; nullopt when no live node serves it (nobody knows).
  std::optional<uint64_t> RoomMembers(uint32_t room, Time now) const;

private:
  struct Node {
    NodeLoadReport report;
    Time received;
    uint64_t reported_members = 0;            // sum over the report's rooms
    std::map<uint32_t, uint32_t> handed_out;  // room -> lookups sent here since the report
    uint64_t handed_out_total = 0;
    Time last_handed_out{};  // the node's latest lookup

    uint64_t Load() const { return reported_members + handed_out_total; }
  };
  static bool Live(const Node& n, Time now) { return now - n.received < kStaleAfter; }

  std::map<std::string, Node> nodes_;  // by name: iteration order breaks ties
};

}  // namespace dodori::servers::cluster
