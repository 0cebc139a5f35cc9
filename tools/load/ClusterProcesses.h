#pragma once
// A cluster on this machine for one run: its own nats-server (JetStream in a
// temporary folder, any free port), N nodes and one centre, all dodori-server
// started with the cluster's command line, and the class's room configured so
// that the centre seeds it and every node serves it.

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "NatsServer.h"

namespace dodori::load {

struct ClusterPlan {
  unsigned nodes = 1;
  std::string server;       // dodori-server
  std::string nats_server;  // nats-server; empty: the system's
  uint32_t room = 0;
  unsigned capacity = 0;  // the room's capacity on each node
  std::string centre_password;
  std::string access_key;     // every node checks tickets with it; empty: none
  std::string room_password;  // the room's connection password; empty: one the centre makes
  unsigned text_rate = 0;     // texts a second per member; 0: the servers' default
};

class ClusterProcesses {
public:
  ClusterProcesses();
  ~ClusterProcesses();
  ClusterProcesses(const ClusterProcesses&) = delete;
  ClusterProcesses& operator=(const ClusterProcesses&) = delete;

  // Starts everything and waits until every node serves the room; false with `why` set.
  bool Start(const ClusterPlan& plan, std::string* why);
  void Stop();
  uint16_t CentrePort() const { return centre_port_; }
  // The nodes by name and the port each serves the room on, in the order started.
  const std::vector<std::pair<std::string, uint16_t>>& NodePorts() const { return node_ports_; }
  // The port node `i` (from 0) serves the room on.
  uint16_t RoomPort(size_t i) const { return i < node_ports_.size() ? node_ports_[i].second : 0; }
  // The nodes and the centre, whose CPU time and memory the run reports.
  std::vector<pid_t> ServerPids() const;
  pid_t NatsPid() const { return nats_ ? nats_->pid() : -1; }
  // Its nats-server, to stop and start again on the same port and data.
  process::NatsServer& nats() { return *nats_; }

private:
  bool StartNats(const ClusterPlan& plan, std::string* why);
  bool StartNodes(const ClusterPlan& plan, const std::string& config, std::string* why);
  bool StartCentre(const ClusterPlan& plan, const std::string& config, std::string* why);
  std::string folder_;
  std::unique_ptr<process::NatsServer> nats_;
  std::unique_ptr<process::ChildProcess> centre_;
  std::vector<std::unique_ptr<process::ChildProcess>> nodes_;
  uint16_t centre_port_ = 0;
  std::vector<std::pair<std::string, uint16_t>> node_ports_;
};

}  // namespace dodori::load
