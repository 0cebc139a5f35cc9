#pragma once
// A nats-server with JetStream for a test: in a temporary folder of its own, on
// a reserved port, so that no other test is given the port while NATS is down
// between a Stop and a Start (a NATS restart).

#include <string>

#include "NatsServer.h"
#include "support/ReservedPorts.h"
#include "support/TempFolder.h"

namespace dodori::test {

class NatsServerProcess {
public:
  // What clients must present; all empty: nothing.
  struct Auth {
    std::string user;
    std::string password;
    std::string token;
  };

  explicit NatsServerProcess(Auth auth = {})
      : server_({folder_.path(),
                 reserved_.first(),
                 std::move(auth.user),
                 std::move(auth.password),
                 std::move(auth.token),
                 {}}) {}

  // The first time on the reserved port, later on the port it had. False when it
  // did not say it was ready within 10 s (its log is in LogPath()).
  bool Start() { return server_.Start(); }
  // SIGTERM and wait: JetStream writes its state out, as in an orderly restart.
  void Stop() { server_.Stop(); }
  // SIGKILL: nothing written out.
  void Kill() { server_.Kill(); }
  bool Restart() {
    Stop();
    return Start();
  }

  bool running() { return server_.Running(); }
  uint16_t port() const { return server_.port(); }
  std::string url() const { return server_.url(); }
  std::string store_dir() const { return server_.store_dir(); }
  std::string LogPath() const { return server_.LogPath(); }

private:
  TempFolder folder_{"nats"};
  ReservedPorts reserved_{1};
  process::NatsServer server_;
};

}  // namespace dodori::test
