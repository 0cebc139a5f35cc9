#pragma once
// A cluster on this machine for one run: its own nats-server (JetStream in a
// temporary folder, any free port), N nodes and one centre, all dodori-server
// started with the cluster's command line, and the class's room configured so
// that the centre seeds it and every node serves it.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace dodori::load {

struct ClusterPlan {
  unsigned nodes = 1;
  std::string server;             // dodori-server
  std::string nats_server;        // nats-server; empty: the system's
  uint32_t room = 0;
  unsigned capacity = 0;          // the room's capacity on each node
  std::string centre_password;
  std::string access_key;         // every node checks tickets with it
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
  // The nodes and the centre, whose CPU time and memory the run reports.
  std::vector<pid_t> ServerPids() const;
  pid_t NatsPid() const { return nats_ ? nats_->Pid() : -1; }

private:
  bool StartNats(const ClusterPlan& plan, std::string* why);
  std::string folder_;
  std::string url_;
  std::unique_ptr<ChildProcess> nats_, centre_;
  std::vector<std::unique_ptr<ChildProcess>> nodes_;
  uint16_t centre_port_ = 0;
};

}  // namespace dodori::load
