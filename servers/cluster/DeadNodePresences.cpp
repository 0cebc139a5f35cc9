#include "DeadNodePresences.h"

#include "RoomState.h"

namespace dodori::servers::cluster {

void DeadNodePresences::Seen(const KvEntry& e, Time now) {
  const std::optional<Presence> p = e.deleted ? std::nullopt : DecodePresence(e.key, e.value);
  if (!p) {
    presences_.erase(e.key);  // gone, or a value no node wrote: nobody's presence
    return;
  }
  auto it = presences_.find(e.key);
  if (it == presences_.end()) {
    if (presences_.size() >= kMaxPresences) return;
    presences_.emplace(e.key, Followed{p->node, e.revision, now, std::nullopt});
    return;
  }
  // A watch given again after a loss of NATS repeats the values it had: those keep their age.
  if (it->second.revision == e.revision) return;
  it->second = Followed{p->node, e.revision, now, std::nullopt};
}

std::vector<PresenceRemoval> DeadNodePresences::Due(const std::set<std::string>& serving, bool connected, Time now) {
  std::vector<PresenceRemoval> due;
  if (!connected) {
    connected_since_.reset();
    return due;
  }
  if (!connected_since_) connected_since_ = now;
  if (now - *connected_since_ < kGrace) return due;
  for (auto& [key, f] : presences_) {
    if (serving.count(f.node) || now - f.seen < kGrace) continue;
    if (f.asked && now - *f.asked < kGrace) continue;  // the removal is on its way
    f.asked = now;
    due.push_back(PresenceRemoval{key, f.revision, f.node});
  }
  return due;
}

}  // namespace dodori::servers::cluster
