#include "NodeProcess.h"

#include <unistd.h>

#include <cstdio>

#include "ClusterNode.h"
#include "LoadReporter.h"
#include "ReadyLine.h"
#include "RoomOpening.h"
#include "ServingProcess.h"

namespace dodori::servers::cluster {

namespace {

std::vector<RoomLoad> Loads(const ClusterNode& node) {
  std::vector<RoomLoad> out;
  for (const ServedRoom& r : node.Rooms()) out.push_back(RoomLoad{r.room_id, r.port, r.connections, r.capacity});
  return out;
}

}  // namespace

int RunNode(const ServerOptions& options, const std::string& node) {
  ServingProcess process;  // before any thread starts

  ClusterNodeOptions o;
  o.node = node;
  o.server = options;
  o.nats.url = options.nats_url;
  o.nats.credentials = NatsCredentials{options.nats_user, options.nats_password, options.nats_token};
  ClusterNode cluster(std::move(o));
  std::string error;
  if (!cluster.Start(&error)) {
    std::fprintf(stderr, "dodori-server: %s\n", error.c_str());
    return 1;
  }
  // What the centres know of this node: its load every second, and rooms opened when they ask.
  const NodeIdentity identity{node, cluster.address(), uint32_t(::getpid())};
  auto reporter = std::make_unique<LoadReporter>(cluster.bus(), identity, [&cluster] { return Loads(cluster); });
  auto opener = std::make_unique<RoomOpenResponder>(cluster.bus(), [&cluster, identity](uint32_t room) {
    std::optional<NodeLoadReport> report;
    if (cluster.Open(room)) report = LoadReporter::Build(identity, Loads(cluster));
    return report;
  });
  if (!opener->Start()) std::fputs("dodori-server: cannot take requests to open rooms from NATS\n", stderr);
  reporter->Start();
  ServingProcess::PrintReady({ReadyLine::Node(node)});
  cluster.ReportRooms([](uint32_t room, const std::string& address, uint16_t port) {
    ServingProcess::PrintReady({ReadyLine::Room(room, address, port)});
  });

  process.WaitForStop();
  // The centres hear first that this node is going, then its members are told.
  opener.reset();
  reporter.reset();
  cluster.Stop();
  return 0;
}

}  // namespace dodori::servers::cluster
