/*
 * Keeps a room-to-port map in memory, filled from the bucket once in Open, so that Last answers
 * without asking NATS. Remember changes the map first and then sends the new value to the bucket.
 * The mutex guards the map alone.
 */
#include "NodePorts.h"

#include <charconv>

namespace dodori::servers::cluster {

namespace {
// More keys than this for one node are not read: it never serves that many rooms.
constexpr size_t kMaxRoomsRemembered = 4096;
constexpr size_t kMaxPortValue = 16;
}  // namespace

std::string NodePortKey(std::string_view node, uint32_t room) {
  return "node." + std::string(node) + ".room." + std::to_string(room);
}

std::optional<uint16_t> DecodeNodePort(std::string_view value) {
  unsigned port = 0;
  const char* end = value.data() + value.size();
  const auto [at, ec] = std::from_chars(value.data(), end, port);
  // "70000" passes the length check but fails the range; "80x" parses as 80 but stops before the
  // end.
  if (value.empty() || value.size() > 5 || ec != std::errc() || at != end || port == 0 || port > 65535)
    return std::nullopt;
  return uint16_t(port);
}

std::unique_ptr<NodePorts> NodePorts::Open(NatsBus& bus, std::string node, std::string* error) {
  KvBucketOptions options;
  options.max_value_size = kMaxPortValue;
  auto bucket = bus.Bucket(kNodePortsBucket, options, error);
  if (!bucket) return nullptr;
  auto keys = bucket->Keys();
  if (!keys) {
    if (error) *error = std::string("cannot read the bucket ") + kNodePortsBucket + " on NATS";
    return nullptr;
  }
  std::unique_ptr<NodePorts> ports(new NodePorts(std::move(bucket), node));
  const std::string prefix = "node." + node + ".room.";
  for (const std::string& key : *keys) {
    if (ports->ports_.size() >= kMaxRoomsRemembered) break;
    if (key.compare(0, prefix.size(), prefix) != 0) continue;
    uint32_t room = 0;
    const char* end = key.data() + key.size();
    const auto [at, ec] = std::from_chars(key.data() + prefix.size(), end, room);
    // A node named "a.room.5" has keys that also match node "a"'s prefix: "5.room.7" parses as 5
    // but stops short of the end, so it is skipped.
    if (ec != std::errc() || at != end || room == 0) continue;
    if (auto e = ports->bucket_->Get(key))
      if (auto port = DecodeNodePort(e->value)) ports->ports_[room] = *port;
  }
  return ports;
}

std::optional<uint16_t> NodePorts::Last(uint32_t room) const {
  std::lock_guard lock(mutex_);
  auto it = ports_.find(room);
  if (it == ports_.end()) return std::nullopt;
  return it->second;
}

void NodePorts::Remember(uint32_t room, uint16_t port) {
  {
    std::lock_guard lock(mutex_);
    auto [it, added] = ports_.try_emplace(room, port);
    // An unchanged port costs no write; a new room goes on to be sent.
    if (!added && it->second == port) return;
    it->second = port;
  }
  // Sent after the lock is released, so that Last does not wait behind a NATS call.
  bucket_->PutAsync(NodePortKey(node_, room), std::to_string(port));
}

}  // namespace dodori::servers::cluster
