#pragma once
// dodori-server as a child process that a test can kill outright (SIGKILL) and
// start again on the ports it had, with its database and store folder kept.
// Its endpoints and rooms listen on reserved ports from the first start on, so no
// other test's socket is given one of them while the server is down.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/ReservedPorts.h"

extern char** environ;

namespace dodori::test {

// A folder of its own under the temporary directory, removed with the object.
class TempFolder {
public:
  explicit TempFolder(const std::string& tag) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("dodori-" + tag + "-XXXXXX")).string();
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

private:
  std::string path_;
};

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
  ~ServerProcess() { Kill(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts the local mode with its rooms in the folder's database; on `ports`
  // when given (a restart), else on the reserved ones. False when no ready lines came.
  bool Start(std::optional<ServerPorts> ports = std::nullopt) {
    const ServerPorts p = ports.value_or(ServerPorts{reserved_[0], reserved_[1], reserved_[2]});
    std::filesystem::create_directories(folder_ + "/store");
    std::filesystem::create_directories(folder_ + "/home");
    const std::string config = folder_ + "/server.ini";
    std::ofstream(config) << "[server]\nroom_ports = " << reserved_[3] << "-" << reserved_.last() << "\n";
    std::vector<std::string> args{DODORI_SERVER_PATH, "--local", "--config", config, "--db", folder_ + "/rooms.db",
                                  "--store-dir", folder_ + "/store", "--centre-port", std::to_string(p.centre),
                                  "--store-port", std::to_string(p.store), "--stat-port", std::to_string(p.stat)};
    // Everything the child needs is built before fork: the clients' threads may
    // hold malloc's lock at that moment, and the child may only exec.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "DODORI_", 7) != 0 && std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0) env.emplace_back(*e);
    env.push_back("XDG_CONFIG_HOME=" + folder_ + "/home");
    env.push_back("DODORI_STORE_UPLOAD_KEY=" + key_);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string log_path = folder_ + "/server.log";
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      const int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (log >= 0) ::dup2(log, STDERR_FILENO);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
    if (pid_ < 0) return false;
    return ReadReady();
  }
  // SIGKILL: no notices to the members, nothing flushed, no clean-up.
  void Kill() { End(SIGKILL); }
  void Terminate() { End(SIGTERM); }
  bool Running() const { return pid_ > 0; }
  const ServerPorts& ports() const { return ports_; }
  std::string LogPath() const { return folder_ + "/server.log"; }

private:
  bool ReadReady() {
    std::string buf;
    ports_ = {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline && !(ports_.centre && ports_.store && ports_.stat)) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c[512];
      const ssize_t n = ::read(out_, c, sizeof c);
      if (n <= 0) return false;
      buf.append(c, size_t(n));
      for (size_t nl; (nl = buf.find('\n')) != std::string::npos; buf.erase(0, nl + 1)) {
        const std::string line = buf.substr(0, nl);
        const size_t colon = line.rfind(':');
        if (colon == std::string::npos) continue;
        const auto port = uint16_t(std::strtoul(line.c_str() + colon + 1, nullptr, 10));
        if (line.rfind("ready centre ", 0) == 0) ports_.centre = port;
        if (line.rfind("ready store ", 0) == 0) ports_.store = port;
        if (line.rfind("ready stat ", 0) == 0) ports_.stat = port;
      }
    }
    return ports_.centre && ports_.store && ports_.stat;
  }
  void End(int sig) {
    if (pid_ <= 0) return;
    ::kill(pid_, sig);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(out_);
    pid_ = -1;
  }

  std::string folder_;
  std::string key_;
  ReservedPorts reserved_{3 + 8};  // centre, store, stat, then the rooms'
  pid_t pid_ = -1;
  int out_ = -1;
  ServerPorts ports_;
};

}  // namespace dodori::test
