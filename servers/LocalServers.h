#pragma once
// The reference servers as one object, for dodori-server and for a host that
// runs them in its own process (dodori --local).
//
//   auto options = dodori::servers::LocalDefaults();   // loopback, demo room 1001
//   dodori::servers::LocalServers servers;
//   std::string error;
//   if (!servers.Start(options, &error)) ...;
//   servers.centre_port(), servers.store_port() ...
//   servers.Stop();                                    // also done by the destructor

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ClusterRooms.h"
#include "Room.h"
#include "ServerOptions.h"

namespace dodori::servers {

// The centre password the local mode uses when the setting is absent: a
// development value, known to every local client, never meant for a network.
inline constexpr const char* kLocalCentrePassword = "dodori-local-dev-0001!";

// The demo room of the local mode: id 1001, anchor userid 1.
inline constexpr uint32_t kDemoRoomId = 1001;
inline constexpr uint32_t kDemoAnchor = 1;

// Options of the embedded default: loopback, any free ports, a database in
// memory, a temporary store folder, auto-rooms on, the demo room, and
// kLocalCentrePassword as the centre password.
ServerOptions LocalDefaults();

class LocalServers {
public:
  // `join_cluster`: how a centre with options.nats_url joins its cluster (the
  // cluster's layer gives it); without it such a centre does not start.
  explicit LocalServers(JoinCluster join_cluster = {});
  ~LocalServers();
  LocalServers(const LocalServers&) = delete;
  LocalServers& operator=(const LocalServers&) = delete;

  // Starts every server the options ask for. False with a one-line reason
  // (never containing a secret) when one cannot start; nothing keeps running then.
  bool Start(const ServerOptions& options, std::string* error);
  // Shuts every peer down with its disconnection notices, stops the store,
  // closes the database and removes a temporary store folder.
  void Stop();

  uint16_t centre_port() const;
  uint16_t store_port() const;
  uint16_t stat_port() const;  // 0 when the statistics service does not run
  // The key uploads to the store need: the configured one, or one made at Start.
  std::string store_upload_key() const;
  // The stored state of a room (for tests and diagnostics).
  std::optional<Room> FindRoom(uint32_t id) const;

private:
  struct Impl;
  JoinCluster join_cluster_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dodori::servers
