#pragma once
// One node of a cluster (dodori-server --nats URL --node NAME): it serves every
// room of the rooms bucket (and a room a centre asks it to open) with a chat-room
// peer of its own, linked to the same room on the other nodes by a RoomRelay,
// and keeps each room's rules in step with the bucket through a watch.
//
//   ClusterNode node(options);
//   if (!node.Start(&error)) ...;          // connected, every room of the bucket serving
//   print "ready node NAME";
//   node.ReportRooms([](uint32_t id, const std::string& addr, uint16_t port) { print "ready room ..."; });

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "NatsBus.h"
#include "RoomRelay.h"
#include "ServerLog.h"
#include "ServerOptions.h"

namespace dodori::servers {
class ChatRoom;
}

namespace dodori::servers::cluster {

class NodePorts;
class StateWriter;

// A room this node serves, with its connections now (for the load reports).
struct ServedRoom {
  uint32_t room_id = 0;
  uint16_t port = 0;
  uint32_t connections = 0;
  uint32_t capacity = 0;
};

struct ClusterNodeOptions {
  std::string node;      // the node's name (ValidNodeName)
  NatsBusOptions nats;   // url and credentials; name and log are filled in by the node
  ServerOptions server;  // bind, advertise, text_rate, peer_timeout_ms, max_room_capacity, clock, log
};

class ClusterNode {
public:
  using RoomReady = std::function<void(uint32_t room, const std::string& address, uint16_t port)>;

  explicit ClusterNode(ClusterNodeOptions options);
  ~ClusterNode();
  ClusterNode(const ClusterNode&) = delete;
  ClusterNode& operator=(const ClusterNode&) = delete;

  // Connects to NATS and serves the rooms the bucket holds. False with a one-line
  // reason (never a secret) when NATS cannot be reached or a bucket cannot be had.
  bool Start(std::string* error);
  // Stops every room (members get the disconnection notice) and removes this node's presences.
  void Stop();

  // Tells `ready` of every room served now, then of every room that starts later.
  void ReportRooms(RoomReady ready);
  // Serves the room if the bucket has it and it is not served yet; its port, or nullopt.
  std::optional<uint16_t> Open(uint32_t room);
  // The rooms served now with their connections, for the load reports.
  std::vector<ServedRoom> Rooms() const;
  // The address put in the rooms' records and ready lines.
  std::string address() const;
  const std::string& name() const { return options_.node; }
  NatsBus& bus() { return *bus_; }

private:
  struct Served {
    std::shared_ptr<RoomRelay> relay;
    std::unique_ptr<ChatRoom> chat;
    Room state;  // as the bucket last had it
  };
  void OnRoomEntry(const KvEntry& e);
  void OnPresenceEntry(const KvEntry& e);
  // With mutex_ held: starts the room, or hands a running one the new state.
  std::optional<uint16_t> ServeLocked(const Room& room);
  void StopRoom(Served& s);

  ClusterNodeOptions options_;
  NodeRun self_;
  std::unique_ptr<ServerLog> log_;
  std::unique_ptr<NatsBus> bus_;
  std::unique_ptr<KvBucket> rooms_;
  std::unique_ptr<KvBucket> presence_;
  std::unique_ptr<StateWriter> writer_;
  std::unique_ptr<NodePorts> ports_;  // each room's port here, reused after a restart
  mutable std::mutex mutex_;
  std::map<uint32_t, Served> served_;
  RoomReady ready_;
  bool stopped_ = false;
  std::mutex catch_up_mutex_;
  std::condition_variable catch_up_;
  bool caught_up_ = false;  // the rooms watch has given every room once
  std::unique_ptr<KvWatch> rooms_watch_;
  std::unique_ptr<KvWatch> presence_watch_;
};

}  // namespace dodori::servers::cluster
