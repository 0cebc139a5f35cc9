#pragma once
// A nats-server with JetStream as a child process of a test: on loopback, on a
// free port, its JetStream data in a temporary folder of its own. It can be
// stopped and started again on the same port and folder (a NATS restart), and
// can demand a user and password or a token.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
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

  explicit NatsServerProcess(Auth auth = {}) : auth_(std::move(auth)) {}
  ~NatsServerProcess() { Stop(); }
  NatsServerProcess(const NatsServerProcess&) = delete;
  NatsServerProcess& operator=(const NatsServerProcess&) = delete;

  // Starts the server: the first time on a reserved port, later on the port it had.
  // False when it did not say it was ready within 10 s (its log is in LogPath()).
  bool Start() {
    if (folder().empty() || child_.Running()) return false;
    if (port_ == 0) port_ = reserved_.first();
    WriteConfig();
    const std::string log = LogPath();
    std::filesystem::remove(log);
    const ChildStream to_log = ChildStream::AppendTo(log);
    if (!child_.Start({Program(), "-c", folder() + "/nats.conf"}, Environment({}, {}), {to_log, to_log}))
      return false;
    return WaitReady();
  }
  // SIGTERM and wait: JetStream writes its state out, as in an orderly restart.
  void Stop() {
    child_.Terminate();
    child_.Wait(std::chrono::seconds(30));
  }
  // SIGKILL: nothing written out.
  void Kill() { child_.Kill(); }
  bool Restart() {
    Stop();
    return Start();
  }

  bool running() { return child_.Running(); }
  uint16_t port() const { return port_; }
  std::string url() const { return "nats://127.0.0.1:" + std::to_string(port_); }
  // JetStream's folder (-sd); kept across restarts.
  std::string store_dir() const { return folder() + "/jetstream"; }
  std::string LogPath() const { return folder() + "/nats.log"; }

private:
  static std::string Program() {
    for (const char* p : {"/usr/sbin/nats-server", "/usr/bin/nats-server"})
      if (::access(p, X_OK) == 0) return p;
    return "nats-server";
  }

  void WriteConfig() {
    std::ofstream c(folder() + "/nats.conf", std::ios::trunc);
    c << "host: 127.0.0.1\nport: " << (port_ == 0 ? std::string("-1") : std::to_string(port_)) << "\n";
    c << "jetstream { store_dir: \"" << store_dir() << "\", max_memory_store: 256MB, max_file_store: 1GB }\n";
    if (!auth_.token.empty()) c << "authorization { token: \"" << auth_.token << "\" }\n";
    if (!auth_.user.empty())
      c << "authorization { user: \"" << auth_.user << "\", password: \"" << auth_.password << "\" }\n";
  }

  bool WaitReady() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const std::string listening = "Listening for client connections on ";
    while (std::chrono::steady_clock::now() < deadline) {
      if (!child_.Running()) return false;
      std::ifstream in(LogPath());
      std::stringstream all;
      all << in.rdbuf();
      const std::string text = all.str();
      const size_t at = text.find(listening);
      if (at != std::string::npos && text.find("Server is ready") != std::string::npos) {
        const size_t colon = text.find(':', at + listening.size());
        port_ = static_cast<uint16_t>(std::strtoul(text.c_str() + colon + 1, nullptr, 10));
        return port_ != 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  const std::string& folder() const { return folder_.path(); }

  Auth auth_;
  TempFolder folder_{"nats"};
  ChildProcess child_;
  uint16_t port_ = 0;
  ReservedPorts reserved_{1};  // so that no other test is given the port while NATS is down
};

}  // namespace dodori::test
