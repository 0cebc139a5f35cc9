#pragma once
// dodori-server as one node of a cluster (--nats URL --node NAME): serves the
// cluster's rooms until SIGINT or SIGTERM.

#include <string>

#include "ServerOptions.h"

namespace dodori::servers::cluster {

// Connects, prints "ready node NAME" and then "ready room ID ADDR:PORT" for every
// room served (now and later), and runs until a signal. The exit code: 0 after a
// signal, 1 when the node cannot start (the reason on standard error).
int RunNode(const ServerOptions& options, const std::string& node);

}  // namespace dodori::servers::cluster
