/*
 * Brings up a private cluster in dependency order and tears it down in reverse. Start runs
 * nats-server first, because its URL goes on every other command line, then writes one config
 * file, starts the nodes one by one, then the centre, and at last waits for each node to report
 * the room. Progress is read from the ready lines the servers print, which also supply the ports.
 * A failed Start sets why and leaves what already runs in the members, for Stop or the destructor
 * to end.
 */
#include "ClusterProcesses.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Environment.h"
#include "LoadChildren.h"

namespace dodori::load {

namespace {

using namespace std::chrono_literals;
using servers::ReadyKind;
using servers::ReadyLine;

// Counts from 1: index 0 is "load1". The same name goes to --node, is looked for in the ready line
// and is listed in node_ports_.
std::string NodeName(size_t i) { return "load" + std::to_string(i + 1); }

// The servers' environment: the cluster's secrets, none of ours.
std::vector<std::string> ServerEnvironment(const ClusterPlan& plan) {
  std::vector<std::string> add{"DODORI_CENTRE_PASSWORD=" + plan.centre_password};
  // Without a key no entry is added, rather than one with an empty value.
  if (!plan.access_key.empty()) add.push_back("DODORI_ACCESS_KEY=" + plan.access_key);
  return process::Environment({"DODORI_CENTRE_PASSWORD", "DODORI_ACCESS_KEY"}, add);
}

// Standard output read for the ready lines, standard error dropped.
const process::ChildStreams kServerStreams{process::ChildStream::Pipe(), process::ChildStream::Null()};

}  // namespace

ClusterProcesses::ClusterProcesses() {
  // mkdtemp replaces the six X's in place, so pattern holds the real path afterwards. On failure
  // folder_ stays empty, which Start reports.
  std::string pattern = (std::filesystem::temp_directory_path() / "dodori-load-cluster-XXXXXX").string();
  if (mkdtemp(pattern.data())) folder_ = pattern;
}

ClusterProcesses::~ClusterProcesses() {
  // The servers go before the folder, since nats-server keeps its data there. The error code keeps
  // remove_all from throwing in a destructor.
  Stop();
  std::error_code ec;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

bool ClusterProcesses::StartNats(const ClusterPlan& plan, std::string* why) {
  process::NatsServerOptions o;
  o.folder = folder_;
  o.program = plan.nats_server;
  nats_ = std::make_unique<process::NatsServer>(o);
  if (!nats_->Start()) {
    *why = (plan.nats_server.empty() ? process::NatsServer::SystemProgram() : plan.nats_server) + " did not get ready";
    return false;
  }
  return true;
}

bool ClusterProcesses::StartNodes(const ClusterPlan& plan, const std::string& config, std::string* why) {
  // Each node must report ready before the next starts. It joins nodes_ only then, so one that
  // fails is dropped with its local pointer.
  for (unsigned i = 0; i < plan.nodes; ++i) {
    const std::string name = NodeName(i);
    auto node = std::make_unique<process::ChildProcess>(kStopWithOwner);
    if (!node->Start({plan.server, "--nats", nats_->url(), "--node", name, "--config", config}, ServerEnvironment(plan),
                     kServerStreams)) {
      *why = plan.server + " did not start as node " + name;
      return false;
    }
    const auto named = [&](const ReadyLine& r) { return r.kind == ReadyKind::kNode && r.node == name; };
    if (!WaitReady(node->out(), named, 20s)) {
      *why = "node " + name + " did not get ready";
      return false;
    }
    nodes_.push_back(std::move(node));
  }
  return true;
}

bool ClusterProcesses::StartCentre(const ClusterPlan& plan, const std::string& config, std::string* why) {
  centre_ = std::make_unique<process::ChildProcess>(kStopWithOwner);
  // The ports are given as 0, so the centre's real port is known only from its ready line.
  if (!centre_->Start({plan.server, "--nats", nats_->url(), "--config", config, "--centre-port", "0", "--store-port",
                       "0", "--stat-port", "0"},
                      ServerEnvironment(plan), kServerStreams)) {
    *why = plan.server + " did not start as the centre";
    return false;
  }
  const auto ready = WaitReady(centre_->out(), OfKind(ReadyKind::kCentre), 20s);
  if (!ready) {
    *why = "the centre did not get ready";
    return false;
  }
  centre_port_ = ready->port;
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
  {
    // The inner block closes the file, and so flushes it, before a server is told to read it.
    // Slots are the capacity plus 64, up to 65535: 1000 gives 1064, 65500 gives 65535.
    std::ofstream c(config);
    c << "[server]\nmax_room_capacity = 65535\n"
      << "centre_max_connections = " << std::min<unsigned>(plan.capacity + 64, 65535) << "\n";
    if (plan.text_rate) c << "text_rate = " << plan.text_rate << "\n";
    c << "[room " << plan.room << "]\nanchor = 1\ncapacity = " << plan.capacity << "\n";
    if (!plan.room_password.empty()) c << "password = " << plan.room_password << "\n";
  }
  // The nodes are up before the centre starts, and the room is waited for only after it, because
  // the centre seeds the room.
  if (!StartNodes(plan, config, why) || !StartCentre(plan, config, why)) return false;
  // The centre seeds the room; each node then serves it.
  const auto the_room = [&](const ReadyLine& r) { return r.kind == ReadyKind::kRoom && r.room == plan.room; };
  // Each wait is given its own 20 s. With 3 nodes, the waits for nodes, centre and room add up to
  // 60 + 20 + 60 = 140 s.
  for (size_t i = 0; i < nodes_.size(); ++i) {
    const auto served = WaitReady(nodes_[i]->out(), the_room, 20s);
    if (!served) {
      *why = "node " + NodeName(i) + " does not serve room " + std::to_string(plan.room);
      return false;
    }
    node_ports_.emplace_back(NodeName(i), served->port);
    // The room line is the last one needed from this node, so its output can be dropped from here
    // on; doing so earlier would lose that line.
    nodes_[i]->DiscardOutput();
  }
  centre_->DiscardOutput();
  return true;
}

// Reverse of the starting order, so nats-server outlives the servers that connect to it. Calling
// it again does nothing more.
void ClusterProcesses::Stop() {
  centre_.reset();
  nodes_.clear();
  nats_.reset();
  node_ports_.clear();
}

// Nodes in starting order, then the centre; nats-server is left out and has NatsPid. Empty after
// Stop.
std::vector<pid_t> ClusterProcesses::ServerPids() const {
  std::vector<pid_t> pids;
  for (const auto& n : nodes_) pids.push_back(n->pid());
  if (centre_) pids.push_back(centre_->pid());
  return pids;
}

}  // namespace dodori::load
