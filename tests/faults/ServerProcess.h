#pragma once
// dodori-server as a child process that a test can kill outright (SIGKILL) and
// start again on the ports it had, with its database and store folder kept.
// Its endpoints and rooms listen on reserved ports from the first start on, so no
// other test's socket is given one of them while the server is down.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/ReservedPorts.h"
#include "support/ServerChild.h"
#include "support/TempFolder.h"

namespace dodori::test {

// The ports a server printed in its ready lines.
struct ServerPorts {
  uint16_t centre = 0;
  uint16_t store = 0;
  uint16_t stat = 0;
};

class ServerProcess {
public:
  // `folder` holds the database, the store folder and an empty settings home, so
  // that nothing of the machine's own settings reaches the server.
  ServerProcess(std::string folder, std::string upload_key) : folder_(std::move(folder)), key_(std::move(upload_key)) {}
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts the local mode with its rooms in the folder's database; on `ports`
  // when given (a restart), else on the reserved ones. False when no ready lines came.
  bool Start(std::optional<ServerPorts> ports = std::nullopt) {
    const ServerPorts p = ports.value_or(ServerPorts{reserved_[0], reserved_[1], reserved_[2]});
    std::filesystem::create_directories(folder_ + "/store");
    const std::string config = folder_ + "/server.ini";
    std::ofstream(config) << "[server]\nroom_ports = " << reserved_[3] << "-" << reserved_.last() << "\n";
    if (!child_.Start({"--local", "--config", config, "--db", folder_ + "/rooms.db", "--store-dir", folder_ + "/store",
                       "--centre-port", std::to_string(p.centre), "--store-port", std::to_string(p.store),
                       "--stat-port", std::to_string(p.stat)},
                      folder_, {"DODORI_STORE_UPLOAD_KEY=" + key_}))
      return false;
    return ReadReady();
  }
  // SIGKILL: no notices to the members, nothing flushed, no clean-up.
  void Kill() { child_.Kill(); }
  void Terminate() { child_.Stop(); }
  bool Running() { return child_.Running(); }
  const ServerPorts& ports() const { return ports_; }
  std::string LogPath() const { return folder_ + "/server.log"; }

private:
  bool ReadReady() {
    ports_ = {};
    const auto ready = child_.WaitEndpoints(std::chrono::seconds(20));
    if (!ready) return false;
    ports_ = {ready->centre->port, ready->store->port, ready->stat->port};
    return true;
  }

  std::string folder_;
  std::string key_;
  ReservedPorts reserved_{3 + 8};  // centre, store, stat, then the rooms'
  ServerChild child_;
  ServerPorts ports_;
};

}  // namespace dodori::test
