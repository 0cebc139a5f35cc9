/*
 * Runs the simulated class against a bare broadcast peer or a chat server and prints the figures.
 * A phase function starts or picks its server, puts the port and password into a copy of the plan
 * and calls RunClass, which adds the crowd and hands over to RunLoad. What goes wrong before the
 * run is left in the report's error, which Report prints instead of figures. Servers started here
 * are owned by locals of the phase functions, so they outlive the run and end when the phase
 * returns.
 */
#include "LoadPhases.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>

#include "ClusterProcesses.h"
#include "CrowdProcesses.h"
#include "LoadChildren.h"
#include "LoadTickets.h"

namespace dodori::load {

namespace {

std::string RandomPassword() {
  static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::random_device rd;
  std::string p;
  // sizeof counts the terminating zero; the minus one keeps it out of the password, which would
  // otherwise be cut short there in a child's environment.
  for (int i = 0; i < 22; ++i) p += kAlphabet[rd() % (sizeof kAlphabet - 1)];
  return p;
}

// The viewers, the anchor and seven spare places: 100 viewers give 108. ProtocolSim tells its
// connection the same sum, so change both together.
unsigned Capacity(const LoadOptions& o) { return o.plan.viewers + 8; }

// The crowd of a phase: the class past the sample, null when the sample is the whole class.
std::unique_ptr<CrowdProcesses> StartCrowd(const LoadOptions& o, bool raw, uint16_t port, const std::string& password,
                                           const std::string& access_key, uint32_t room, std::string* why) {
  const unsigned total = o.plan.viewers + 1;
  // At least one client stays here, and since indexes start at 0 that one is the anchor. With 100
  // viewers and a sample of 20, clients 0 to 19 run here and the crowd takes the 81 from 20 to
  // 100.
  const unsigned local = std::min(total, std::max(1u, o.sample));
  if (local >= total) return nullptr;
  CrowdArgs a;
  a.raw = raw;
  a.port = port;
  a.room = room;
  a.capacity = Capacity(o);
  a.first = local;
  a.count = total - local;
  a.total = total;
  a.rate = o.plan.rate;
  a.seconds = o.plan.seconds;
  a.threads = o.crowd_threads;
  a.join_rate = o.join_rate;
  // Half a second of joins under way, within what a crowd process takes.
  a.join_window = std::min(kMaxJoinWindow, std::max(50u, unsigned(o.join_rate / 2)));
  a.nice = o.plan.client_nice;
  // Without a count from the options the division rounds up, so a remainder gets a process of its
  // own.
  const unsigned processes =
      o.crowd_processes ? o.crowd_processes : (a.count + kCrowdPerProcess - 1) / kCrowdPerProcess;
  auto crowd = std::make_unique<CrowdProcesses>();
  if (!crowd->Launch(o.crowd, a, processes, password, access_key, why)) return nullptr;
  return crowd;
}

// Runs the class against `port` with the server side's processes sampled around the sending.
void RunClass(const LoadOptions& o, LoadPlan p, const std::vector<pid_t>& server_pids, PhaseReport* report, bool raw,
              uint32_t room) {
  std::string why;
  std::unique_ptr<CrowdProcesses> crowd = StartCrowd(o, raw, p.port, p.password, p.access_key, room, &why);
  // A null crowd alone is no failure, as a small class has none; only text in `why` tells that the
  // launch went wrong.
  if (!why.empty()) {
    report->error = why;
    return;
  }
  // The plan only borrows the crowd; `crowd` stays alive here until RunLoad has called its Finish.
  p.crowd = crowd.get();
  p.raw = raw;
  p.room = room;
  if (!server_pids.empty()) {
    // Both hooks hold references to this call's arguments, which is sound because RunLoad calls
    // them on this thread before it returns.
    p.at_send_start = [&] { report->before = SampleProcesses(server_pids); };
    p.at_send_end = [&] { report->after = SampleProcesses(server_pids); };
  }
  report->server_processes = unsigned(std::max<size_t>(1, server_pids.size()));
  report->result = RunLoad(p);
}

// A running server's centre password is the setting's, from the environment.
std::string RunningCentrePassword() {
  // getenv returns null for an unset variable, from which no std::string may be built; it counts
  // as an empty password.
  const char* env_pw = std::getenv("DODORI_CENTRE_PASSWORD");
  return env_pw ? env_pw : "";
}

// "load1:150 load2:151": the members at each node, every node listed; a port no node
// named (nothing here should) stands as itself.
std::string MembersByNode(const PhaseReport& p) {
  // A copy, so that ports can be struck off as nodes claim them; what remains belongs to no listed
  // node. A node without members shows as 0.
  std::map<uint16_t, uint64_t> left = p.result.members_by_port;
  std::string spread;
  for (const auto& [name, port] : p.node_ports) {
    const auto it = left.find(port);
    spread += " " + name + ":" + std::to_string(it == left.end() ? 0 : it->second);
    if (it != left.end()) left.erase(it);
  }
  for (const auto& [port, n] : left) spread += " port " + std::to_string(port) + ":" + std::to_string(n);
  return spread;
}

}  // namespace

// Without a chosen room the process id picks one from 900000 to 999998: pid 1234 gives 901234. It
// stays the same for the whole process, so the look into the room and the later run mean the same
// room.
uint32_t ClassRoom(const LoadOptions& o) { return o.room ? o.room : 900000 + uint32_t(getpid() % 99999); }

RoomLook LookIntoClassRoom(const LoadOptions& o) {
  RoomTarget t;
  t.centre_port = o.centre.value_or(0);
  t.password = RunningCentrePassword();
  t.access_key = o.access_key;
  t.room = ClassRoom(o);
  t.capacity = Capacity(o);
  return LookIntoRoom(t, std::chrono::seconds(20));
}

PhaseReport RunRawPhase(const LoadOptions& o) {
  PhaseReport report{"raw RakNet broadcast", {}, {}, {}, 1, {}, {}};
  process::ChildProcess peer(kStopWithOwner);
  const std::string password = RandomPassword();
  // A failed start skips the wait, so both failures end in the same empty `ready`.
  const auto ready = peer.Start({o.self, "--raw-server", std::to_string(Capacity(o))},
                                ChildEnvironment({"DODORI_LOAD_PASSWORD=" + password}),
                                {process::ChildStream::Pipe(), process::ChildStream::Null()})
                         ? WaitReady(peer.out(), OfKind(servers::ReadyKind::kRaw), std::chrono::seconds(10))
                         : std::nullopt;
  if (!ready) {
    report.error = "the raw broadcast peer did not start";
    return report;
  }
  LoadPlan p = o.plan;
  p.port = ready->port;
  p.password = password;
  RunClass(o, p, {peer.pid()}, &report, true, 0);
  return report;
}

PhaseReport RunServerPhase(const LoadOptions& o) {
  PhaseReport report{
      o.nodes ? "dodori cluster of " + std::to_string(o.nodes) + " nodes" : "dodori-server", {}, {}, {}, 1, {}, {}};
  LoadPlan p = o.plan;
  const uint32_t room = ClassRoom(o);
  std::vector<pid_t> pids;
  // Declared outside the branches: a server started in one of them must live until RunClass is
  // done.
  process::ChildProcess server(kStopWithOwner);
  ClusterProcesses cluster;
  // A given centre wins over a node count; with neither, a single server is started.
  if (o.centre) {
    p.password = RunningCentrePassword();
    p.access_key = o.access_key;
    p.port = *o.centre;
    // Without a pid the list stays empty, and RunClass then takes no process samples.
    if (o.server_pid > 0) pids.push_back(o.server_pid);
  } else if (o.nodes > 0) {
    p.password = RandomPassword();
    p.access_key = servers::RandomAccessKey();
    ClusterPlan cp{o.nodes, o.server, "", room, Capacity(o), p.password, p.access_key, {}, 0};
    std::string why;
    if (!cluster.Start(cp, &why)) {
      report.error = why;
      return report;
    }
    p.port = cluster.CentrePort();
    pids = cluster.ServerPids();
    report.node_ports = cluster.NodePorts();
  } else {
    p.password = RandomPassword();
    p.access_key = servers::RandomAccessKey();
    // The pid in the name keeps runs at the same time from sharing a file. For 100 viewers the
    // centre gets 108 + 64 = 172 slots.
    const std::string config =
        (std::filesystem::temp_directory_path() / ("dodori-load-" + std::to_string(getpid()) + ".ini")).string();
    // Room capacity for the class, also for the room its lookup creates; centre slots for
    // everyone joining at once (a slot costs about 0.5 KB until a connection takes it).
    std::ofstream(config)
        << "[server]\nmax_room_capacity = 65535\nauto_room_capacity = 65535\ncentre_max_connections = "
        << std::min<unsigned>(Capacity(o) + 64, 65535) << "\n";
    // The config's temporary stream is closed by now, so the child finds the file complete. The
    // centre port is asked for as 0 and its real number is read from the ready line.
    const bool started = server.Start(
        {o.server, "--local", "--config", config, "--centre-port", "0", "--store-port", "0", "--stat-port", "0"},
        ChildEnvironment({"DODORI_CENTRE_PASSWORD=" + p.password, "DODORI_ACCESS_KEY=" + p.access_key}),
        {process::ChildStream::Pipe(), process::ChildStream::Null()});
    const auto ready =
        started ? WaitReady(server.out(), OfKind(servers::ReadyKind::kCentre), std::chrono::seconds(10)) : std::nullopt;
    // Removed only after the wait, since the child needs it while starting, and before the check,
    // so that a failed start leaves no file behind.
    std::filesystem::remove(config);
    if (!ready) {
      report.error = o.server + " did not start";
      return report;
    }
    // Nobody reads the pipe after the ready line, and a server writing into a full one would
    // block.
    server.DiscardOutput();
    p.port = ready->port;
    pids.push_back(server.pid());
  }
  RunClass(o, p, pids, &report, false, room);
  return report;
}

// `seconds` must be the plan's sending time, as the cpu share is worked out from it.
bool Report(const PhaseReport& p, double seconds) {
  const char* name = p.name.c_str();
  if (!p.error.empty()) {
    std::printf("%s: %s\n", name, p.error.c_str());
    std::fflush(stdout);
    return false;
  }
  const LoadResult& r = p.result;
  std::printf("%s: connections %u/%u, texts sent %llu, deliveries %llu/%llu%s\n", name, r.joined, r.clients,
              (unsigned long long)r.sent, (unsigned long long)r.delivered, (unsigned long long)r.expected,
              r.delivered == r.expected ? "" : "  MISSING");
  std::printf("%s: deliveries/s %.0f, latency p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", name, r.deliveries_per_second,
              r.p50_ms, r.p99_ms, r.max_ms);
  // Equal counts mean there was no crowd, and this line would only repeat the figures above.
  if (r.local_clients < r.clients)
    std::printf("%s: at the %u clients of their own threads (%s): latency p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                name, r.local_clients, p.name.starts_with("raw") ? "RakNet peers" : "ChatConnection", r.local_p50_ms,
                r.local_p99_ms, r.local_max_ms);
  if (p.before.ok && p.after.ok) {
    // RunLoad sleeps 0.05 s longer than the plan's seconds between the two samples. With 10
    // seconds and 2.5 cpu seconds used, this gives 100 * 2.5 / 10.05, about 24.9%; several busy
    // cores can exceed 100%.
    const double cpu = 100.0 * (p.after.cpu_seconds - p.before.cpu_seconds) / (seconds + 0.05);
    if (p.server_processes > 1)
      std::printf("%s: server cpu %.1f%% of one core while sending, peak memory %.1f MiB (%u processes, added up)\n",
                  name, cpu, p.after.peak_rss_kib / 1024.0, p.server_processes);
    else
      std::printf("%s: server cpu %.1f%% of one core while sending, peak memory %.1f MiB\n", name, cpu,
                  p.after.peak_rss_kib / 1024.0);
  }
  if (r.mutes + r.permissions + r.pictures > 0)
    std::printf("%s: anchor sent %llu mutes, %llu permission changes, %llu pictures; their deliveries %llu/%llu%s\n",
                name, (unsigned long long)r.mutes, (unsigned long long)r.permissions, (unsigned long long)r.pictures,
                (unsigned long long)r.events_delivered, (unsigned long long)r.events_expected,
                r.events_delivered == r.events_expected ? "" : "  MISSING");
  if (!p.node_ports.empty()) {
    std::printf("%s: members by node%s\n", name, MembersByNode(p).c_str());
  } else if (r.members_by_port.size() > 1) {
    std::string spread;
    for (const auto& [port, n] : r.members_by_port) spread += " " + std::to_string(port) + ":" + std::to_string(n);
    std::printf("%s: members by chat server port%s\n", name, spread.c_str());
  }
  if (r.lost > 0) std::printf("%s: %llu crowd connections lost after joining\n", name, (unsigned long long)r.lost);
  if (!r.failures.empty()) std::printf("%s: crowd failures: %s\n", name, r.failures.c_str());
  if (!r.error.empty()) std::printf("%s: %s\n", name, r.error.c_str());
  std::fflush(stdout);
  // Equality, not "at least": a surplus of deliveries fails the phase just as a gap does. Clients
  // that never joined count through r.error, which RunLoad sets when fewer than all got in.
  return r.delivered == r.expected && r.events_delivered == r.events_expected && r.error.empty() && r.lost == 0;
}

}  // namespace dodori::load
