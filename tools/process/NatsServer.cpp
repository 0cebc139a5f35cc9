/*
 * Runs the server through two files: Start writes the config, removes the old log, launches the
 * child and then polls the new log until it shows both the address and the ready message. The port
 * found there is kept in port_ and goes into the next config, so a restart listens where it did
 * before. Start refuses while the child still runs.
 */
#include "NatsServer.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Environment.h"

namespace dodori::process {

std::string NatsServer::SystemProgram() {
  for (const char* p : {"/usr/sbin/nats-server", "/usr/bin/nats-server"})
    if (::access(p, X_OK) == 0) return p;
  return "nats-server";
}

bool NatsServer::Start() {
  if (options_.folder.empty() || child_.Running()) return false;
  WriteConfig();
  const std::string log = LogPath();
  std::filesystem::remove(log);  // a restart reads only its own lines
  const ChildStream to_log = ChildStream::AppendTo(log);
  const std::string program = options_.program.empty() ? SystemProgram() : options_.program;
  if (!child_.Start({program, "-c", options_.folder + "/nats.conf"}, Environment({"DODORI_*"}, {}), {to_log, to_log}))
    return false;
  return WaitReady();
}

void NatsServer::Stop() {
  child_.Terminate();
  // Wait kills a child that has not ended after 30 seconds, so this returns with the child gone.
  child_.Wait(std::chrono::seconds(30));
}

void NatsServer::WriteConfig() const {
  std::ofstream c(options_.folder + "/nats.conf", std::ios::trunc);
  // nats-server takes port -1 as a request for a free one; WaitReady then learns which it got.
  c << "host: 127.0.0.1\nport: " << (port_ == 0 ? std::string("-1") : std::to_string(port_)) << "\n";
  c << "jetstream { store_dir: \"" << store_dir() << "\", max_memory_store: 256MB, max_file_store: 1GB }\n";
  if (!options_.token.empty()) c << "authorization { token: \"" << options_.token << "\" }\n";
  if (!options_.user.empty())
    c << "authorization { user: \"" << options_.user << "\", password: \"" << options_.password << "\" }\n";
}

// Its log says where it listens, then that it is ready (JetStream included).
bool NatsServer::WaitReady() {
  const auto deadline = Deadline(std::chrono::seconds(10));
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

}  // namespace dodori::process
