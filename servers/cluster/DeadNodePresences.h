#pragma once
// Which presences of the presence bucket (see RoomState.h) belong to nodes that
// are gone: a node killed outright removes nothing, so its members would stay
// present in the roll call until they entered elsewhere. A centre follows the
// bucket into this ledger and, about once a second, removes what it says is
// due, each removal conditional on the revision seen: a member who has entered
// again meanwhile keeps the newer presence, and several centres removing the
// same one at once do no harm. No I/O and no lock: its owner serialises calls.
//
//   ledger.Seen(entry, now);                                   // every change of the bucket
//   for (auto& r : ledger.Due(lookup.ServingNodes(), bus.connected(), now))
//     presence.DeleteAsync(r.key, r.revision);

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "LoadTable.h"
#include "NatsBus.h"

namespace dodori::servers::cluster {

struct PresenceRemoval {
  std::string key;
  uint64_t revision = 0;
  std::string node;
  bool operator==(const PresenceRemoval&) const = default;
};

class DeadNodePresences {
public:
  using Time = std::chrono::steady_clock::time_point;
  // As long as a node may stay silent before it is out. A presence is due only once
  // it is this old here, so a node that has just started (its first report still on
  // its way) keeps its members; after a start or a loss of NATS the centre waits as
  // long, for every live node's report to come in first.
  static constexpr std::chrono::seconds kGrace = LoadTable::kStaleAfter;
  // Presences followed at most; the bucket is written by anyone on NATS.
  static constexpr size_t kMaxPresences = 200000;

  // A change of the bucket, as its watch gives it, seen at `now`.
  void Seen(const KvEntry& e, Time now);

  // The presences to remove now: those whose node is not in `serving`, seen for
  // kGrace, and not already asked for in the last kGrace. Nothing while
  // `connected` is false or less than kGrace after it became true.
  std::vector<PresenceRemoval> Due(const std::set<std::string>& serving, bool connected, Time now);

  size_t size() const { return presences_.size(); }

private:
  struct Followed {
    std::string node;
    uint64_t revision = 0;
    Time seen;
    std::optional<Time> asked;
  };
  std::map<std::string, Followed> presences_;  // by key
  std::optional<Time> connected_since_;
};

}  // namespace dodori::servers::cluster
