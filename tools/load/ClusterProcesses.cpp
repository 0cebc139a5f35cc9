#include "ClusterProcesses.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace dodori::load {

namespace {

std::string FindNatsServer() {
  for (const char* p : {"/usr/sbin/nats-server", "/usr/bin/nats-server"})
    if (access(p, X_OK) == 0) return p;
  return "nats-server";
}

// "... Listening for client connections on 127.0.0.1:PORT": the port, or 0.
uint16_t ListeningPort(const std::string& line) {
  const size_t colon = line.rfind(':');
  unsigned port = 0;
  if (colon == std::string::npos) return 0;
  const char* end = line.data() + line.size();
  const auto [p, ec] = std::from_chars(line.data() + colon + 1, end, port);
  return ec == std::errc() && port <= 65535 ? uint16_t(port) : 0;
}

}  // namespace

ClusterProcesses::ClusterProcesses() {
  std::string pattern = (std::filesystem::temp_directory_path() / "dodori-load-cluster-XXXXXX").string();
  if (mkdtemp(pattern.data())) folder_ = pattern;
}

ClusterProcesses::~ClusterProcesses() {
  Stop();
  std::error_code ec;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

bool ClusterProcesses::StartNats(const ClusterPlan& plan, std::string* why) {
  const std::string conf = folder_ + "/nats.conf";
  std::ofstream(conf) << "host: 127.0.0.1\nport: -1\n"
                      << "jetstream { store_dir: \"" << folder_ << "/jetstream\", max_memory_store: 256MB, "
                      << "max_file_store: 1GB }\n";
  nats_ = std::make_unique<ChildProcess>();
  SpawnOptions o;
  o.errors_to_output = true;  // it logs to standard error
  const std::string program = plan.nats_server.empty() ? FindNatsServer() : plan.nats_server;
  if (!nats_->Spawn({program, "-c", conf}, o)) {
    *why = program + " did not start";
    return false;
  }
  const auto listening = nats_->WaitFor("Listening for client connections on ", 10000);
  const uint16_t port = listening ? ListeningPort(*listening) : 0;
  if (port == 0 || !nats_->WaitFor("Server is ready", 10000)) {
    *why = program + " did not get ready";
    return false;
  }
  url_ = "nats://127.0.0.1:" + std::to_string(port);
  nats_->DiscardOutput();
  return true;
}

bool ClusterProcesses::Start(const ClusterPlan& plan, std::string* why) {
  if (folder_.empty()) {
    *why = "no temporary folder for the cluster";
    return false;
  }
  if (!StartNats(plan, why)) return false;
  // One file for the nodes and the centre: the room, as large as the class on every
  // node (each node may get all of it), and centre slots for everyone joining at once.
  const std::string config = folder_ + "/cluster.ini";
  std::ofstream(config) << "[server]\nmax_room_capacity = 65535\ncentre_max_connections = "
                        << std::min<unsigned>(plan.capacity + 64, 65535) << "\n[room " << plan.room
                        << "]\nanchor = 1\ncapacity = " << plan.capacity << "\n";
  const std::vector<std::string> env = {"DODORI_CENTRE_PASSWORD=" + plan.centre_password,
                                        "DODORI_ACCESS_KEY=" + plan.access_key};
  for (unsigned i = 0; i < plan.nodes; ++i) {
    const std::string name = "load" + std::to_string(i + 1);
    auto node = std::make_unique<ChildProcess>();
    if (!node->Spawn({plan.server, "--nats", url_, "--node", name, "--config", config}, {env})) {
      *why = plan.server + " did not start as node " + name;
      return false;
    }
    if (!node->WaitFor("ready node " + name, 20000)) {
      *why = "node " + name + " did not get ready";
      return false;
    }
    nodes_.push_back(std::move(node));
  }
  centre_ = std::make_unique<ChildProcess>();
  if (!centre_->Spawn({plan.server, "--nats", url_, "--config", config, "--centre-port", "0", "--store-port", "0",
                       "--stat-port", "0"},
                      {env})) {
    *why = plan.server + " did not start as the centre";
    return false;
  }
  const auto ready = centre_->WaitFor("ready centre ", 20000);
  const auto port = ready ? ReadyPort(*ready, "centre") : std::nullopt;
  if (!port) {
    *why = "the centre did not get ready";
    return false;
  }
  centre_port_ = *port;
  // The centre seeds the room; each node then serves it.
  const std::string room_line = "ready room " + std::to_string(plan.room) + " ";
  for (size_t i = 0; i < nodes_.size(); ++i) {
    if (!nodes_[i]->WaitFor(room_line, 20000)) {
      *why = "node load" + std::to_string(i + 1) + " does not serve room " + std::to_string(plan.room);
      return false;
    }
    nodes_[i]->DiscardOutput();
  }
  centre_->DiscardOutput();
  return true;
}

void ClusterProcesses::Stop() {
  if (centre_) centre_->Stop();
  for (auto& n : nodes_) n->Stop();
  if (nats_) nats_->Stop();
  centre_.reset();
  nodes_.clear();
  nats_.reset();
}

std::vector<pid_t> ClusterProcesses::ServerPids() const {
  std::vector<pid_t> pids;
  for (const auto& n : nodes_) pids.push_back(n->Pid());
  if (centre_) pids.push_back(centre_->Pid());
  return pids;
}

}  // namespace dodori::load
