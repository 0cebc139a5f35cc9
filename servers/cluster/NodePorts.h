#pragma once
// The port each room had on a node, kept in NATS so that the node, restarted
// under the same name (after a crash too), serves each room on the port it had:
// the room's members reconnect to the address they had, and the client protocol
// never looks the room up again by itself.
//
// Bucket kNodePortsBucket, key "node.NAME.room.ID", value the port in decimal
// (1 to 65535). Written by that node alone; read back only by it, checked like
// any value from the network.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "NatsBus.h"

namespace dodori::servers::cluster {

inline constexpr const char* kNodePortsBucket = "dodori-node-ports";

std::string NodePortKey(std::string_view node, uint32_t room);
// The port of a value; nullopt unless it is a decimal number from 1 to 65535.
std::optional<uint16_t> DecodeNodePort(std::string_view value);

class NodePorts {
public:
  // Binds to the bucket and reads this node's ports; nullptr with `error` set on failure.
  static std::unique_ptr<NodePorts> Open(NatsBus& bus, std::string node, std::string* error);

  // The port `room` had on this node, if it ran here before.
  std::optional<uint16_t> Last(uint32_t room) const;
  // Keeps the port `room` serves on now (written without waiting for NATS).
  void Remember(uint32_t room, uint16_t port);

private:
  NodePorts(std::unique_ptr<KvBucket> bucket, std::string node) : bucket_(std::move(bucket)), node_(std::move(node)) {}

  std::unique_ptr<KvBucket> bucket_;
  const std::string node_;
  mutable std::mutex mutex_;
  std::map<uint32_t, uint16_t> ports_;
};

}  // namespace dodori::servers::cluster
