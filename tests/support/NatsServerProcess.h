#pragma once
// A nats-server with JetStream as a child process of a test: on loopback, on a
// free port, its JetStream data in a temporary folder of its own. It can be
// stopped and started again on the same port and folder (a NATS restart), and
// can demand a user and password or a token.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ReservedPorts.h"

namespace dodori::test {

class NatsServerProcess {
public:
  // What clients must present; all empty: nothing.
  struct Auth {
    std::string user;
    std::string password;
    std::string token;
  };

  explicit NatsServerProcess(Auth auth = {}) : auth_(std::move(auth)) {
    std::string pattern = (std::filesystem::temp_directory_path() / "dodori-nats-XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~NatsServerProcess() {
    Stop();
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  NatsServerProcess(const NatsServerProcess&) = delete;
  NatsServerProcess& operator=(const NatsServerProcess&) = delete;

  // Starts the server: the first time on a reserved port, later on the port it had.
  // False when it did not say it was ready within 10 s (its log is in LogPath()).
  bool Start() {
    if (folder_.empty() || pid_ > 0) return false;
    if (port_ == 0) port_ = reserved_.first();
    WriteConfig();
    const std::string log = LogPath();
    std::filesystem::remove(log);
    // Everything the child needs is made before fork: the child may only exec.
    std::vector<std::string> args{Program(), "-c", folder_ + "/nats.conf"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd >= 0) {
        ::dup2(fd, STDERR_FILENO);
        ::dup2(fd, STDOUT_FILENO);
      }
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    if (pid_ < 0) return false;
    return WaitReady();
  }
  // SIGTERM and wait: JetStream writes its state out, as in an orderly restart.
  void Stop() { End(SIGTERM); }
  // SIGKILL: nothing written out.
  void Kill() { End(SIGKILL); }
  bool Restart() {
    Stop();
    return Start();
  }

  bool running() const { return pid_ > 0; }
  uint16_t port() const { return port_; }
  std::string url() const { return "nats://127.0.0.1:" + std::to_string(port_); }
  // JetStream's folder (-sd); kept across restarts.
  std::string store_dir() const { return folder_ + "/jetstream"; }
  std::string LogPath() const { return folder_ + "/nats.log"; }

private:
  static std::string Program() {
    for (const char* p : {"/usr/sbin/nats-server", "/usr/bin/nats-server"})
      if (::access(p, X_OK) == 0) return p;
    return "nats-server";
  }

  void WriteConfig() {
    std::ofstream c(folder_ + "/nats.conf", std::ios::trunc);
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
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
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

  void End(int sig) {
    if (pid_ <= 0) return;
    ::kill(pid_, sig);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  Auth auth_;
  std::string folder_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  ReservedPorts reserved_{1};  // so that no other test is given the port while NATS is down
};

}  // namespace dodori::test
