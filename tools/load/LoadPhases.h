#pragma once
// The phases of a dodori-load run: the bare RakNet baseline, then our server
// (its own one, a running one, or a cluster of nodes it starts), each with the
// same class: real protocol clients in this process and, past `sample` of them,
// a crowd in processes of its own.

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "LoadClients.h"
#include "ProcessStats.h"
#include "RoomLook.h"

namespace dodori::load {

struct LoadOptions {
  LoadPlan plan;                   // the class; port and password are set per phase
  std::string self;                // this program, which also runs the baseline's peer
  std::string server;              // dodori-server
  std::string crowd;               // dodori-load-crowd
  std::optional<uint16_t> centre;  // a running server's centre instead of our own
  pid_t server_pid = -1;           // that server's process
  std::string access_key;          // that server's key (DODORI_ACCESS_KEY), to mint tickets; ours get a fresh one
  uint32_t room = 0;               // 0: a fresh one
  unsigned sample = 200;           // clients in this process, the anchor included
  unsigned crowd_processes = 0;    // 0: one per kCrowdPerProcess viewers
  unsigned crowd_threads = 4;
  double join_rate = 500;  // crowd joins begun a second
  unsigned nodes = 0;      // a cluster of this many nodes; 0: one server
};

inline constexpr unsigned kCrowdPerProcess = 5000;

struct PhaseReport {
  std::string name;
  LoadResult result;
  ProcessSample before, after;  // the server side: the peer, the server, or nodes and centre
  unsigned server_processes = 1;
  // A cluster's nodes by name and the port each serves the room on, in their order; empty: not known.
  std::vector<std::pair<std::string, uint16_t>> node_ports;
  std::string error;  // the phase could not run
};

// The class's room: --room, or a fresh one that its lookup creates, sized by the lookup.
uint32_t ClassRoom(const LoadOptions& o);
// Before a class goes into a running server's room (--centre): who is in it already.
RoomLook LookIntoClassRoom(const LoadOptions& o);

PhaseReport RunRawPhase(const LoadOptions& o);
PhaseReport RunServerPhase(const LoadOptions& o);
// Prints a phase's lines; true when everything arrived.
bool Report(const PhaseReport& p, double seconds);

}  // namespace dodori::load
