#pragma once
// A nats-server with JetStream as a child process: on loopback, its JetStream
// data and its log in a folder of the caller's. It can be stopped and started
// again on the port and data it had (a NATS restart), and can demand a user and
// password or a token.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>

#include "ChildProcess.h"

namespace dodori::process {

struct NatsServerOptions {
  std::string folder;  // holds nats.conf, nats.log and jetstream/; must exist
  uint16_t port = 0;   // the first start's port; 0: any free one
  std::string user;    // what clients must present: a user and password,
  std::string password;
  std::string token;    // or a token; all empty: nothing
  std::string program;  // empty: the system's nats-server
};

class NatsServer {
public:
  explicit NatsServer(NatsServerOptions options) : options_(std::move(options)), port_(options_.port) {}
  ~NatsServer() { Stop(); }
  NatsServer(const NatsServer&) = delete;
  NatsServer& operator=(const NatsServer&) = delete;

  // Starts the server: the first time on the port asked for, later on the port it
  // had. False when it is running already or did not say it was ready within 10 s
  // (its log says why).
  bool Start();
  // SIGTERM and wait: JetStream writes its state out, as in an orderly restart.
  void Stop();
  // SIGKILL: nothing written out.
  void Kill() { child_.Kill(); }
  bool Running() { return child_.Running(); }

  pid_t pid() const { return child_.pid(); }
  uint16_t port() const { return port_; }
  std::string url() const { return "nats://127.0.0.1:" + std::to_string(port_); }
  // JetStream's folder (-sd); kept across restarts.
  std::string store_dir() const { return options_.folder + "/jetstream"; }
  std::string LogPath() const { return options_.folder + "/nats.log"; }
  // The nats-server of this machine's packages, else the one on PATH.
  static std::string SystemProgram();

private:
  void WriteConfig() const;
  bool WaitReady();

  NatsServerOptions options_;
  uint16_t port_;
  ChildProcess child_;
};

}  // namespace dodori::process
