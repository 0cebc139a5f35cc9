#pragma once
// A cluster on loopback for a test: its own nats-server with JetStream, the
// cluster's rooms seeded, a centre and three nodes (dodori-server processes),
// each node serving every room on a port of its own.
//
//   ClusterFixture cluster;
//   ASSERT_TRUE(cluster.Start());
//   classroom.JoinAt(pupil, cluster.RoomPort(1), ClusterFixture::kPassword);   // a member on node 1

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Room.h"
#include "cluster/NatsBus.h"
#include "cluster/RoomState.h"
#include "support/NatsServerProcess.h"
#include "support/ReservedPorts.h"
#include "support/ServerChild.h"
#include "support/TempFolder.h"

namespace dodori::test {

class ClusterFixture {
public:
  static constexpr uint32_t kRoom = 1001;
  static constexpr uint32_t kAnchor = 1;
  static constexpr const char* kPassword = "cluster-room-pass";
  // The local mode's development password, which the tests' Classroom presents to a centre.
  static constexpr const char* kCentrePassword = "dodori-local-dev-0001!";

  explicit ClusterFixture(size_t nodes = 3) : reserved_(3 + kRoomPortsPerNode * nodes), nodes_(nodes) {}

  // NATS, the seeded room, the centre, then the nodes, each until its ready lines.
  bool Start() {
    if (folder().empty() || !nats_.Start() || !Seed()) return false;
    if (!StartCentre()) return false;
    for (size_t i = 0; i < nodes_.size(); ++i)
      if (!StartNode(i)) return false;
    return true;
  }

  // Starts node i (again, after Kill), and waits for its room's ready line.
  bool StartNode(size_t i) {
    const std::string folder = folder_.path() + "/node" + std::to_string(i);
    std::filesystem::create_directories(folder);
    {
      std::ofstream c(folder + "/node.ini", std::ios::trunc);
      c << "[server]\ntext_rate = 1000\n";  // tests send faster than a person
      // Rooms on reserved ports: a node restarted on the ports it had finds them free.
      const size_t first = 3 + kRoomPortsPerNode * i;
      if (reserved_[first] != 0)
        c << "room_ports = " << reserved_[first] << "-" << reserved_[first + kRoomPortsPerNode - 1] << "\n";
    }
    nodes_[i] = std::make_unique<ServerChild>();
    if (!nodes_[i]->Start(
            {"--nats", nats_.url(), "--node", NodeName(i), "--bind", "127.0.0.1", "--config", folder + "/node.ini"},
            folder, node_env))
      return false;
    return nodes_[i]->WaitReady([](const servers::ReadyLine& r) { return r.kind == servers::ReadyKind::kNode; },
                                std::chrono::seconds(15)) &&
           RoomPort(i) != 0;
  }
  // SIGKILL: no notices, no presences removed.
  void KillNode(size_t i) { nodes_[i]->Kill(); }

  // The port node i serves `room` on, from its ready lines (waiting up to 5 s for it).
  uint16_t RoomPort(size_t i, uint32_t room = kRoom) {
    const auto ready = nodes_[i]->WaitReady(
        [&](const servers::ReadyLine& r) { return r.kind == servers::ReadyKind::kRoom && r.room == room; },
        std::chrono::seconds(5));
    return ready ? ready->port : 0;
  }

  static std::string NodeName(size_t i) { return "n" + std::to_string(i); }
  uint16_t centre_port() const { return centre_port_; }
  uint16_t stat_port() const { return stat_port_; }
  // Arguments the centre gets beyond the fixture's own (set before Start), e.g. --auto-rooms.
  std::vector<std::string> centre_args;
  // Variables ("NAME=value") every node gets, and the centre, beyond the fixture's own.
  std::vector<std::string> node_env;
  std::vector<std::string> centre_env;
  NatsServerProcess& nats() { return nats_; }
  ServerChild& node(size_t i) { return *nodes_[i]; }
  std::string NodeLog(size_t i) const { return folder() + "/node" + std::to_string(i) + "/server.log"; }
  const std::string& folder() const { return folder_.path(); }

  // The room as the cluster's bucket holds it now.
  std::optional<servers::Room> StoredRoom(uint32_t room = kRoom) {
    auto bus = Connect();
    auto rooms = bus ? bus->Bucket(servers::cluster::kRoomsBucket, servers::cluster::RoomsBucketOptions()) : nullptr;
    if (!rooms) return std::nullopt;
    auto e = rooms->Get(servers::cluster::RoomKey(room));
    if (!e) return std::nullopt;
    return servers::cluster::DecodeRoomState(e->value);
  }

  std::unique_ptr<servers::cluster::NatsBus> Connect() {
    servers::cluster::NatsBusOptions o;
    o.url = nats_.url();
    o.name = "test";
    std::string error;
    return servers::cluster::NatsBus::Connect(o, &error);
  }

private:
  // The one room of the tests, open now and for hours, as a centre would seed it.
  bool Seed() {
    auto bus = Connect();
    if (!bus) return false;
    auto rooms = bus->Bucket(servers::cluster::kRoomsBucket, servers::cluster::RoomsBucketOptions());
    if (!rooms) return false;
    servers::Room r;
    r.id = kRoom;
    r.name = "cluster room";
    r.password = kPassword;
    r.anchor = kAnchor;
    r.capacity = 200;
    const uint32_t now = uint32_t(std::time(nullptr));
    r.schedule = Schedule{now - 60, now + 4 * 3600, now - 60, now - 60, 0, 0};
    r.forbid_mask = servers::kInitialForbidMask;
    std::string error;
    return servers::cluster::SeedRoomState(*rooms, {r}, &error).value_or(0) == 1;
  }

  bool StartCentre() {
    const std::string folder = folder_.path() + "/centre";
    std::filesystem::create_directories(folder + "/store");
    std::vector<std::string> args{"--nats",        nats_.url(),
                                  "--bind",        "127.0.0.1",
                                  "--db",          folder + "/rooms.db",
                                  "--store-dir",   folder + "/store",
                                  "--centre-port", std::to_string(reserved_[0]),
                                  "--store-port",  std::to_string(reserved_[1]),
                                  "--stat-port",   std::to_string(reserved_[2])};
    args.insert(args.end(), centre_args.begin(), centre_args.end());
    std::vector<std::string> env{std::string("DODORI_CENTRE_PASSWORD=") + kCentrePassword};
    env.insert(env.end(), centre_env.begin(), centre_env.end());
    if (!centre_.Start(args, folder, env)) return false;
    const auto ready = centre_.WaitEndpoints(std::chrono::seconds(15));
    if (!ready) return false;
    centre_port_ = ready->centre->port;
    stat_port_ = ready->stat->port;
    return true;
  }

  static constexpr size_t kRoomPortsPerNode = 4;

  TempFolder folder_{"cluster"};  // removed after every process below has ended
  ReservedPorts reserved_;        // the centre's, store's and stat's, then each node's rooms'
  NatsServerProcess nats_;
  ServerChild centre_;
  uint16_t centre_port_ = 0;
  uint16_t stat_port_ = 0;
  std::vector<std::unique_ptr<ServerChild>> nodes_;
};

}  // namespace dodori::test
