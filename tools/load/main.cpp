// dodori-load: a class of one anchor and N viewers on loopback, sending at a
// given total rate for a given time; reports deliveries, latency and the
// server's CPU and peak memory, for our server and for a bare RakNet broadcast
// peer with the same fan-out, measured in the same run.
#include <BitStream.h>
#include <MessageIdentifiers.h>
#include <RakPeerInterface.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "LoadClients.h"
#include "ProcessStats.h"
#include "Wire.h"

extern char** environ;

namespace {

using namespace dodori::load;

constexpr const char* kUsage = R"(usage: dodori-load [options]
  --viewers N        viewers besides the anchor (default 1000, at most 20000)
  --rate R           texts a second, all senders together (default 50)
  --seconds T        sending time (default 10, at most 7200)
  --threads K        polling threads of the clients (default 8)
  --client-nice N    nice value of the client threads, 0 to 19 (default 5), so
                     that they do not starve the server being measured
  --mode M           both (default): raw RakNet broadcast, then our server;
                     server: our server only; raw: the baseline only
  --server PATH      dodori-server to start (default: the one beside this program,
                     else the one of this build tree)
  --centre PORT      use a running server's centre on 127.0.0.1:PORT instead
                     (it needs --auto-rooms; its password is the centre_password setting)
  --server-pid PID   that running server's process, for its CPU and memory
  --room ID          the class's room (default: a fresh one, 900000 and up), so
                     that a window of its own can join the same class
  --mute-every S     every S seconds the anchor mutes, then unmutes, the last
                     viewer (who sends no texts then)
  --permission-every S  every S seconds the anchor forbids, then allows, documents
  --picture NAME:WxH    a picture in the server's file store, and
  --picture-every S     every S seconds the anchor shows it
                     (these four need --mode server or --centre)
  --help             this text
Loopback only. Exit 0 when every delivery arrived, 1 otherwise.
)";

int Usage(const std::string& why) {
  std::fprintf(stderr, "dodori-load: %s (see --help)\n", why.c_str());
  return 2;
}

bool ParseUnsigned(const char* s, unsigned long max, unsigned long* out) {
  if (!s || !*s) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long v = std::strtoul(s, &end, 10);
  if (*end || errno || v > max || s[0] == '-') return false;
  *out = v;
  return true;
}

// NAME:WIDTHxHEIGHT; the name goes into a JSON string, so only a store name's characters.
bool ParsePicture(const char* v, LoadPlan* plan) {
  if (!v) return false;
  const std::string s = v;
  const size_t colon = s.rfind(':'), x = s.rfind('x');
  if (colon == std::string::npos || colon == 0 || colon > 128 || x == std::string::npos || x < colon) return false;
  const std::string name = s.substr(0, colon);
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
  unsigned long w = 0, h = 0;
  if (!ParseUnsigned(s.substr(colon + 1, x - colon - 1).c_str(), 4096, &w) || w == 0) return false;
  if (!ParseUnsigned(s.c_str() + x + 1, 4096, &h) || h == 0) return false;
  plan->picture_name = name;
  plan->picture_width = int(w);
  plan->picture_height = int(h);
  return true;
}

// Installed, dodori-server is beside this program; in the build tree, in servers/.
std::string DefaultServerPath(const char* argv0) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self = argv0;
  const std::filesystem::path dir = self.parent_path();
  if (std::filesystem::exists(dir / "dodori-server", ec)) return (dir / "dodori-server").string();
  return (dir / "../../servers/dodori-server").string();
}

std::string RandomPassword() {
  static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::random_device rd;
  std::string p;
  for (int i = 0; i < 22; ++i) p += kAlphabet[rd() % (sizeof kAlphabet - 1)];
  return p;
}

// A child process whose standard output we read for its ready line.
struct Child {
  pid_t pid = -1;
  int out = -1;

  bool Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return false;
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      dup2(pipefd[1], STDOUT_FILENO);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, STDERR_FILENO);
      close(pipefd[0]);
      std::vector<std::string> env;
      for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DODORI_CENTRE_PASSWORD=", 23) != 0) env.emplace_back(*e);
      for (const auto& e : extra_env) env.push_back(e);
      std::vector<char*> argv, envp;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(pipefd[1]);
    out = pipefd[0];
    return true;
  }
  // The port of the first line "ready KIND ...:PORT" within the timeout.
  std::optional<uint16_t> WaitReady(const std::string& kind, int timeout_ms = 10000) {
    std::string buf;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c[256];
      const ssize_t n = read(out, c, sizeof c);
      if (n <= 0) return std::nullopt;
      buf.append(c, size_t(n));
      size_t nl;
      while ((nl = buf.find('\n')) != std::string::npos) {
        const std::string line = buf.substr(0, nl);
        buf.erase(0, nl + 1);
        if (line.rfind("ready " + kind + " ", 0) == 0) {
          const size_t colon = line.rfind(':');
          unsigned long port;
          if (colon != std::string::npos && ParseUnsigned(line.c_str() + colon + 1, 65535, &port)) return uint16_t(port);
        }
      }
      if (buf.size() > 4096) buf.clear();
    }
    return std::nullopt;
  }
  void Stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
    if (out >= 0) close(out);
    pid = -1;
  }
};

// The baseline: one RakNet peer that broadcasts every application packet to
// every other connection, with the same priority, reliability and idle wait as ours.
int RunRawServer(unsigned capacity) {
  const char* password = std::getenv("DODORI_LOAD_PASSWORD");
  if (!password) return Usage("--raw-server needs DODORI_LOAD_PASSWORD");
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  RakNet::RakPeerInterface* peer = RakNet::RakPeerInterface::GetInstance();
  RakNet::SocketDescriptor sd(0, "127.0.0.1");
  if (peer->Startup(capacity, &sd, 1) != RakNet::RAKNET_STARTED) return 1;
  peer->SetMaximumIncomingConnections(static_cast<unsigned short>(capacity));
  peer->SetIncomingPassword(password, int(std::strlen(password)));
  std::printf("ready raw 127.0.0.1:%u\n", unsigned(peer->GetMyBoundAddress().GetPort()));
  std::fflush(stdout);
  std::atomic<bool> stop{false};
  std::thread loop([&] {
    while (!stop) {
      int handled = 0;
      for (RakNet::Packet* p = peer->Receive(); p; p = peer->Receive()) {
        if (p->length > 0 && p->data[0] == dodori::ID_APP_PACKET)
          peer->Send(reinterpret_cast<const char*>(p->data), int(p->length), HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                     p->systemAddress, true);
        peer->DeallocatePacket(p);
        ++handled;
      }
      if (handled == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  int sig;
  sigwait(&signals, &sig);
  stop = true;
  loop.join();
  peer->Shutdown(0);
  RakNet::RakPeerInterface::DestroyInstance(peer);
  return 0;
}

struct Phase {
  std::string name;
  LoadResult result;
  ProcessSample before, after;
};

void Report(const Phase& p, double seconds) {
  const LoadResult& r = p.result;
  std::printf("%s: connections %u/%u, texts sent %llu, deliveries %llu/%llu%s\n", p.name.c_str(), r.joined, r.clients,
              (unsigned long long)r.sent, (unsigned long long)r.delivered, (unsigned long long)r.expected,
              r.delivered == r.expected ? "" : "  MISSING");
  std::printf("%s: deliveries/s %.0f, latency p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", p.name.c_str(),
              r.deliveries_per_second, r.p50_ms, r.p99_ms, r.max_ms);
  if (p.before.ok && p.after.ok)
    std::printf("%s: server cpu %.1f%% of one core while sending, peak memory %.1f MiB\n", p.name.c_str(),
                100.0 * (p.after.cpu_seconds - p.before.cpu_seconds) / (seconds + 0.05), p.after.peak_rss_kib / 1024.0);
  if (r.mutes + r.permissions + r.pictures > 0)
    std::printf("%s: anchor sent %llu mutes, %llu permission changes, %llu pictures; their deliveries %llu/%llu%s\n",
                p.name.c_str(), (unsigned long long)r.mutes, (unsigned long long)r.permissions,
                (unsigned long long)r.pictures, (unsigned long long)r.events_delivered,
                (unsigned long long)r.events_expected, r.events_delivered == r.events_expected ? "" : "  MISSING");
  if (!r.error.empty()) std::printf("%s: %s\n", p.name.c_str(), r.error.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  LoadPlan plan;
  plan.viewers = 1000;
  std::string mode = "both";
  std::string server_path = DefaultServerPath(argv[0]);
  std::optional<uint16_t> centre;
  pid_t server_pid = -1;
  std::optional<unsigned> raw_server;
  uint32_t room = 0;

  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    unsigned long n = 0;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--viewers") {
      if (!ParseUnsigned(v, 20000, &n) || n == 0) return Usage("--viewers needs a number from 1 to 20000");
      plan.viewers = unsigned(n);
    } else if (a == "--rate") {
      if (!ParseUnsigned(v, 100000, &n) || n == 0) return Usage("--rate needs a number from 1 to 100000");
      plan.rate = double(n);
    } else if (a == "--seconds") {
      if (!ParseUnsigned(v, 7200, &n) || n == 0) return Usage("--seconds needs a number from 1 to 7200");
      plan.seconds = double(n);
    } else if (a == "--threads") {
      if (!ParseUnsigned(v, 256, &n) || n == 0) return Usage("--threads needs a number from 1 to 256");
      plan.threads = unsigned(n);
    } else if (a == "--client-nice") {
      if (!ParseUnsigned(v, 19, &n)) return Usage("--client-nice needs a number from 0 to 19");
      plan.client_nice = int(n);
    } else if (a == "--mode") {
      if (!v || (std::strcmp(v, "both") && std::strcmp(v, "server") && std::strcmp(v, "raw")))
        return Usage("--mode is both, server or raw");
      mode = v;
    } else if (a == "--server") {
      if (!v) return Usage("--server needs a path");
      server_path = v;
    } else if (a == "--centre") {
      if (!ParseUnsigned(v, 65535, &n) || n == 0) return Usage("--centre needs a port on 127.0.0.1");
      centre = uint16_t(n);
    } else if (a == "--server-pid") {
      if (!ParseUnsigned(v, 1u << 22, &n) || n == 0) return Usage("--server-pid needs a process id");
      server_pid = pid_t(n);
    } else if (a == "--room") {
      if (!ParseUnsigned(v, 2147483647, &n) || n == 0) return Usage("--room needs a room id from 1 to 2147483647");
      room = uint32_t(n);
    } else if (a == "--mute-every" || a == "--permission-every" || a == "--picture-every") {
      if (!ParseUnsigned(v, 3600, &n) || n == 0) return Usage(a + " needs seconds from 1 to 3600");
      (a == "--mute-every" ? plan.mute_every : a == "--permission-every" ? plan.permission_every : plan.picture_every) =
          double(n);
    } else if (a == "--picture") {
      if (!ParsePicture(v, &plan)) return Usage("--picture needs NAME:WIDTHxHEIGHT (a store name, 1 to 4096 pixels)");
    } else if (a == "--raw-server") {
      if (!ParseUnsigned(v, 65535, &n) || n == 0) return Usage("--raw-server needs a capacity");
      raw_server = unsigned(n);
    } else {
      return Usage("unknown argument " + a);
    }
    ++i;
    if (a == "--help") --i;
  }
  if (raw_server) return RunRawServer(*raw_server);
  if (centre && mode == "both") mode = "server";
  const bool manages = plan.mute_every > 0 || plan.permission_every > 0 || plan.picture_every > 0;
  if (manages && mode != "server") return Usage("mutes, permissions and pictures need --mode server or --centre");
  if ((plan.picture_every > 0) != !plan.picture_name.empty())
    return Usage("--picture and --picture-every go together");
  ::signal(SIGPIPE, SIG_IGN);

  bool complete = true;
  const unsigned capacity = plan.viewers + 8;
  std::vector<Phase> phases;

  if (mode == "both" || mode == "raw") {
    Child raw;
    const std::string password = RandomPassword();
    if (!raw.Spawn({argv[0], "--raw-server", std::to_string(capacity)}, {"DODORI_LOAD_PASSWORD=" + password}))
      return 1;
    auto port = raw.WaitReady("raw");
    if (!port) {
      raw.Stop();
      std::fprintf(stderr, "dodori-load: the raw broadcast peer did not start\n");
      return 1;
    }
    LoadPlan p = plan;
    p.raw = true;
    p.port = *port;
    p.password = password;
    Phase phase{"raw RakNet broadcast", {}, {}, {}};
    p.at_send_start = [&] { phase.before = SampleProcess(raw.pid); };
    p.at_send_end = [&] { phase.after = SampleProcess(raw.pid); };
    phase.result = RunLoad(p);
    raw.Stop();
    phases.push_back(phase);
    Report(phases.back(), plan.seconds);
  }

  if (mode == "both" || mode == "server") {
    Child server;
    LoadPlan p = plan;
    p.room = room ? room : 900000 + uint32_t(getpid() % 99999);  // a fresh auto-created room, sized by the lookup
    if (centre) {
      const char* env_pw = std::getenv("DODORI_CENTRE_PASSWORD");
      if (!env_pw) return Usage("--centre needs DODORI_CENTRE_PASSWORD");
      p.password = env_pw;
      p.port = *centre;
    } else {
      p.password = RandomPassword();
      const std::string config =
          (std::filesystem::temp_directory_path() / ("dodori-load-" + std::to_string(getpid()) + ".ini")).string();
      // Room capacity for the class, also for the room its lookup creates; centre slots for
      // everyone joining at once (each slot costs memory up front).
      std::ofstream(config) << "[server]\nmax_room_capacity = 65535\nauto_room_capacity = 65535\ncentre_max_connections = "
                            << std::min<unsigned>(capacity + 64, 65535) << "\n";
      const bool spawned = server.Spawn({server_path, "--local", "--config", config, "--centre-port", "0",
                                         "--store-port", "0", "--stat-port", "0"},
                                        {"DODORI_CENTRE_PASSWORD=" + p.password});
      auto port = spawned ? server.WaitReady("centre") : std::nullopt;
      std::filesystem::remove(config);
      if (!port) {
        server.Stop();
        std::fprintf(stderr, "dodori-load: %s did not start\n", server_path.c_str());
        return 1;
      }
      p.port = *port;
      server_pid = server.pid;
    }
    Phase phase{"dodori-server", {}, {}, {}};
    if (server_pid > 0) {
      p.at_send_start = [&] { phase.before = SampleProcess(server_pid); };
      p.at_send_end = [&] { phase.after = SampleProcess(server_pid); };
    }
    phase.result = RunLoad(p);
    server.Stop();
    phases.push_back(phase);
    Report(phases.back(), plan.seconds);
  }

  for (const Phase& ph : phases)
    complete = complete && ph.result.delivered == ph.result.expected &&
               ph.result.events_delivered == ph.result.events_expected && ph.result.error.empty();
  if (phases.size() == 2 && phases[0].result.deliveries_per_second > 0)
    std::printf("ratio: dodori-server deliveries/s / raw broadcast deliveries/s = %.3f\n",
                phases[1].result.deliveries_per_second / phases[0].result.deliveries_per_second);
  return complete ? 0 : 1;
}
