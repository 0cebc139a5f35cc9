// dodori-load: a class of one anchor and N viewers on loopback, sending at a
// given total rate for a given time; reports deliveries, latency and the
// server's CPU and peak memory, for our server (one process, or a cluster of
// nodes it starts) and for a bare RakNet broadcast peer with the same fan-out,
// measured in the same run. Past a sample of real protocol clients, the class
// is a crowd of light clients in processes of their own (dodori-load-crowd).
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "AccessTicket.h"
#include "CrowdProcesses.h"
#include "LoadPhases.h"
#include "LoadUsers.h"
#include "MemoryGuard.h"
#include "RawBroadcast.h"

namespace {

using namespace dodori::load;

// The limits and defaults in this text are written by hand: a change to a check in main, to
// kMaxLoadViewers or to a default has to be repeated here.
constexpr const char* kUsage = R"(usage: dodori-load [options]
  --viewers N        viewers besides the anchor (default 1000, at most 20000)
  --rate R           texts a second, all senders together (default 50)
  --seconds T        sending time (default 10, at most 7200)
  --sample N         clients of their own threads in this process, the anchor
                     among them (default 200): real ChatConnections against our
                     server, RakNet peers against the baseline; the rest of the
                     class is the crowd
  --crowd-processes P  processes of the crowd (default: one per 5000 viewers)
  --crowd-threads K  threads of each crowd process (default 4)
  --join-rate J      crowd joins begun a second (default 500)
  --threads K        polling threads of this process's clients (default 8)
  --client-nice N    nice value of the clients, 0 to 19 (default 5), so
                     that they do not starve the server being measured
  --mode M           both (default): raw RakNet broadcast, then our server;
                     server: our server only; raw: the baseline only
  --nodes N          our server as a cluster: its own nats-server, N nodes
                     (dodori-server --nats URL --node NAME) and one centre,
                     1 to 16 (default: one dodori-server process)
  --server PATH      dodori-server to start (default: the one beside this program,
                     else the one of this build tree)
  --centre PORT      use a running server's centre on 127.0.0.1:PORT instead
                     (it needs --auto-rooms; its password is the centre_password setting;
                     with DODORI_ACCESS_KEY set, its key, the class enters with tickets)
  --server-pid PID   that running server's process, for its CPU and memory
  --room ID          the class's room (default: a fresh one, 900000 and up), so
                     that a window of its own can join the same class
  --into-live-class  with --centre: run the class in a room that has members
                     already (without it, such a room is refused, exit 2)
  --mute-every S     every S seconds the anchor mutes, then unmutes, the last
                     viewer of this process (who sends no texts then)
  --permission-every S  every S seconds the anchor forbids, then allows, documents
  --picture NAME:WxH    a picture in the server's file store, and
  --picture-every S     every S seconds the anchor shows it
                     (these four need --mode server or --centre)
  --memory-limit G   GiB that the run's processes may hold together (default 14);
                     past it the run stops, exit 1
  --help             this text
A server or cluster that this program starts checks access tickets: it gets a
fresh access key, and every member enters with a ticket minted with it. The
class's user ids start at 4000000000 (the anchor), never a real member's.
Loopback only. Exit 0 when every delivery arrived, 1 otherwise.
)";

// Returns 2 so that main can end with `return Usage(...)`; bad arguments thereby differ from a run
// that failed, which exits 1.
int Usage(const std::string& why) {
  std::fprintf(stderr, "dodori-load: %s (see --help)\n", why.c_str());
  return 2;
}

// Takes a whole decimal number up to `max`; a null or empty string, trailing characters ("12x")
// and overflow fail, and `*out` is then left as it was. Accepting null lets main pass the value of
// an option that stands last on the command line without a check of its own.
bool ParseUnsigned(const char* s, unsigned long max, unsigned long* out) {
  if (!s || !*s) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long v = std::strtoul(s, &end, 10);
  // strtoul negates a number with a minus sign in unsigned arithmetic, so with a 64-bit long
  // "-18446744073709551615" would come out as 1 and pass the range check; hence the look at the
  // first character.
  if (*end || errno || v > max || s[0] == '-') return false;
  *out = v;
  return true;
}

// NAME:WIDTHxHEIGHT; the name goes into a JSON string, so only a store name's characters.
bool ParsePicture(const char* v, LoadPlan* plan) {
  if (!v) return false;
  const std::string s = v;
  // Searching from the end lets the name hold an x: in "max.png:640x480" the colon is at 7 and the
  // x at 11, which gives 640 and 480. The colon's position is also the name's length, so the next
  // line limits names to 128 characters.
  const size_t colon = s.rfind(':'), x = s.rfind('x');
  if (colon == std::string::npos || colon == 0 || colon > 128 || x == std::string::npos || x < colon) return false;
  const std::string name = s.substr(0, colon);
  // An earlier colon would be part of the name here and is refused with the other characters. The
  // cast matters because isalnum is undefined for negative char values.
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
  unsigned long w = 0, h = 0;
  // The width is cut out as a string of its own because ParseUnsigned must reach the terminator;
  // the height already ends the text.
  if (!ParseUnsigned(s.substr(colon + 1, x - colon - 1).c_str(), 4096, &w) || w == 0) return false;
  if (!ParseUnsigned(s.c_str() + x + 1, 4096, &h) || h == 0) return false;
  // The plan is written after the last check, so a refused picture leaves it unchanged.
  plan->picture_name = name;
  plan->picture_width = int(w);
  plan->picture_height = int(h);
  return true;
}

// Installed, dodori-server is beside this program; in the build tree, in servers/.
std::string DefaultServerPath(const char* argv0) {
  // The link gives the program's real location, even when it was started through PATH and argv[0]
  // holds a bare name.
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self = argv0;
  const std::filesystem::path dir = self.parent_path();
  if (std::filesystem::exists(dir / "dodori-server", ec)) return (dir / "dodori-server").string();
  // From /b/tools/load this leads to /b/servers/dodori-server. The path is returned without a
  // check that it exists.
  return (dir / "../../servers/dodori-server").string();
}

// A phase starts this program again as the baseline's peer, so the path has to work whatever
// argv[0] looked like; argv[0] is the fallback when the link cannot be read.
std::string SelfPath(const char* argv0) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(argv0) : self.string();
}

}  // namespace

// The order matters: arguments are parsed and checked against each other, the peer role branches
// off, a running server's room is looked at, and only then are limits raised and phases run. Exit
// 2 means refused arguments or an occupied room; exit 1 means the look or the run failed.
int main(int argc, char** argv) {
  LoadOptions o;
  o.plan.viewers = 1000;
  o.self = SelfPath(argv[0]);
  o.server = DefaultServerPath(argv[0]);
  o.crowd = CrowdProcesses::DefaultProgram();
  std::string mode = "both";
  std::optional<unsigned> raw_server;
  unsigned long memory_limit_gib = 14;
  bool into_live_class = false;
  LoadPlan& plan = o.plan;

  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Null when the option is the last argument; the branches that take a value refuse that.
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    unsigned long n = 0;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--into-live-class") {
      into_live_class = true;
      continue;  // takes no value
    } else if (a == "--viewers") {
      if (!ParseUnsigned(v, kMaxLoadViewers, &n) || n == 0) return Usage("--viewers needs a number from 1 to 20000");
      plan.viewers = unsigned(n);
    } else if (a == "--rate") {
      if (!ParseUnsigned(v, 100000, &n) || n == 0) return Usage("--rate needs a number from 1 to 100000");
      plan.rate = double(n);
    } else if (a == "--seconds") {
      if (!ParseUnsigned(v, 7200, &n) || n == 0) return Usage("--seconds needs a number from 1 to 7200");
      plan.seconds = double(n);
    } else if (a == "--sample") {
      // 20001 is the largest class, 20000 viewers and the anchor, so a sample can cover a whole
      // class and leave no crowd.
      if (!ParseUnsigned(v, 20001, &n) || n == 0) return Usage("--sample needs a number from 1 to 20001");
      o.sample = unsigned(n);
    } else if (a == "--crowd-processes") {
      if (!ParseUnsigned(v, 16, &n) || n == 0) return Usage("--crowd-processes needs a number from 1 to 16");
      o.crowd_processes = unsigned(n);
    } else if (a == "--crowd-threads") {
      if (!ParseUnsigned(v, 64, &n) || n == 0) return Usage("--crowd-threads needs a number from 1 to 64");
      o.crowd_threads = unsigned(n);
    } else if (a == "--join-rate") {
      if (!ParseUnsigned(v, 100000, &n) || n == 0) return Usage("--join-rate needs a number from 1 to 100000");
      o.join_rate = double(n);
    } else if (a == "--threads") {
      if (!ParseUnsigned(v, 256, &n) || n == 0) return Usage("--threads needs a number from 1 to 256");
      plan.threads = unsigned(n);
    } else if (a == "--client-nice") {
      // Zero is a valid nice value, so this check lacks the `n == 0` refusal of the other numbers.
      if (!ParseUnsigned(v, 19, &n)) return Usage("--client-nice needs a number from 0 to 19");
      plan.client_nice = int(n);
    } else if (a == "--mode") {
      // strcmp gives 0 for equal strings, so the condition holds when the value differs from all
      // three words.
      if (!v || (std::strcmp(v, "both") && std::strcmp(v, "server") && std::strcmp(v, "raw")))
        return Usage("--mode is both, server or raw");
      mode = v;
    } else if (a == "--nodes") {
      if (!ParseUnsigned(v, 16, &n) || n == 0) return Usage("--nodes needs a number from 1 to 16");
      o.nodes = unsigned(n);
    } else if (a == "--server") {
      if (!v) return Usage("--server needs a path");
      o.server = v;
    } else if (a == "--centre") {
      if (!ParseUnsigned(v, 65535, &n) || n == 0) return Usage("--centre needs a port on 127.0.0.1");
      o.centre = uint16_t(n);
    } else if (a == "--server-pid") {
      if (!ParseUnsigned(v, 1u << 22, &n) || n == 0) return Usage("--server-pid needs a process id");
      o.server_pid = pid_t(n);
    } else if (a == "--room") {
      if (!ParseUnsigned(v, 2147483647, &n) || n == 0) return Usage("--room needs a room id from 1 to 2147483647");
      o.room = uint32_t(n);
    } else if (a == "--mute-every" || a == "--permission-every" || a == "--picture-every") {
      // The three options share one range check; the conditional below yields the chosen field
      // itself, which the assignment then sets.
      if (!ParseUnsigned(v, 3600, &n) || n == 0) return Usage(a + " needs seconds from 1 to 3600");
      (a == "--mute-every"         ? plan.mute_every
       : a == "--permission-every" ? plan.permission_every
                                   : plan.picture_every) = double(n);
    } else if (a == "--picture") {
      if (!ParsePicture(v, &plan)) return Usage("--picture needs NAME:WIDTHxHEIGHT (a store name, 1 to 4096 pixels)");
    } else if (a == "--memory-limit") {
      if (!ParseUnsigned(v, 1024, &n) || n == 0) return Usage("--memory-limit needs GiB from 1 to 1024");
      memory_limit_gib = n;
    } else if (a == "--raw-server") {
      // The ceiling of 65535 keeps the capacity intact when RunRawBroadcast casts it to unsigned
      // short.
      if (!ParseUnsigned(v, 65535, &n) || n == 0) return Usage("--raw-server needs a capacity");
      raw_server = unsigned(n);
    } else {
      return Usage("unknown argument " + a);
    }
    // Steps over the value just used; a new option without a value must `continue` before this, or
    // the argument after it is lost.
    ++i;
  }
  // Branches off before the memory guard starts its thread: RunRawBroadcast blocks SIGTERM and
  // SIGINT for its own thread and those started later, and a thread from before would still take
  // them.
  if (raw_server) {
    // The password comes through the environment, which keeps it out of the command line that
    // process listings show.
    const char* password = std::getenv("DODORI_LOAD_PASSWORD");
    if (!password) return Usage("--raw-server needs DODORI_LOAD_PASSWORD");
    return RunRawBroadcast(*raw_server, password);
  }
  if (o.centre && o.nodes) return Usage("--centre and --nodes exclude each other");
  // The key is read only with --centre, and an empty variable counts as unset. With --nodes or a
  // server of our own it has no effect.
  if (const char* key = std::getenv("DODORI_ACCESS_KEY"); o.centre && key && *key) {
    const std::string problem = dodori::servers::AccessKeyProblem(key);  // never repeats the key
    if (!problem.empty()) return Usage("DODORI_ACCESS_KEY: " + problem);
    o.access_key = key;
  }
  // Has to come before the check on mutes, permissions and pictures, so that --centre with
  // --mute-every passes without --mode server. An explicit --mode raw is kept and fails that
  // check.
  if (o.centre && mode == "both") mode = "server";
  const bool manages = plan.mute_every > 0 || plan.permission_every > 0 || plan.picture_every > 0;
  if (manages && mode != "server") return Usage("mutes, permissions and pictures need --mode server or --centre");
  // Comparing two truth values with != refuses exactly one of the pair: a picture never shown, or
  // an interval with nothing to show.
  if ((plan.picture_every > 0) != !plan.picture_name.empty()) return Usage("--picture and --picture-every go together");
  if (into_live_class && !o.centre) return Usage("--into-live-class needs --centre");
  // A running server's room may hold a real class: its teacher and pupils would see
  // the run's texts, mutes and pictures. Only on purpose.
  if (o.centre && !into_live_class) {
    const RoomLook look = LookIntoClassRoom(o);
    const std::string which = "room " + std::to_string(ClassRoom(o));
    // An empty optional means the look failed, which is not the same as 0 others, so the run stops
    // here rather than taking the room for empty.
    if (!look.others) {
      std::fprintf(stderr, "dodori-load: cannot tell who is in %s: %s\n", which.c_str(), look.why.c_str());
      return 1;
    }
    if (*look.others > 0) {
      std::fprintf(stderr,
                   "dodori-load: %s has %u member%s in it; give --into-live-class to run the class among them\n",
                   which.c_str(), *look.others, *look.others == 1 ? "" : "s");
      return 2;
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
  // Twenty thousand viewers need that many sockets: as many as the hard limit allows.
  rlimit files{};
  // Processes started later inherit the raised limit, so this comes before the phases. A failure
  // is ignored and the run goes on with the limit it has.
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  // The shift turns GiB into bytes: 14 becomes 15,032,385,536. The guard lives until main returns,
  // so it covers both phases and the peak printed at the end.
  MemoryGuard guard(uint64_t(memory_limit_gib) << 30);

  std::vector<PhaseReport> phases;
  bool complete = true;
  // The baseline goes first and has finished before our server starts, so the two do not compete
  // for the processor, and phases[0] is the divisor of the ratio below.
  if (mode == "both" || mode == "raw") {
    phases.push_back(RunRawPhase(o));
    complete = Report(phases.back(), plan.seconds) && complete;
  }
  if (mode == "both" || mode == "server") {
    phases.push_back(RunServerPhase(o));
    // Report stands left of && so that its lines are printed even when the baseline was
    // incomplete; with the operands swapped, a failed first phase would silence the second.
    complete = Report(phases.back(), plan.seconds) && complete;
  }
  // Two reports exist only in mode both. A baseline that delivered nothing would make this a
  // division by zero, so the line is left out then. As an example, 45,000 against 50,000
  // deliveries a second prints 0.900.
  if (phases.size() == 2 && phases[0].result.deliveries_per_second > 0)
    std::printf("ratio: %s deliveries/s / raw broadcast deliveries/s = %.3f\n", phases[1].name.c_str(),
                phases[1].result.deliveries_per_second / phases[0].result.deliveries_per_second);
  // The peak comes from samples half a second apart, so a shorter spike can be missing from it.
  std::printf("run: peak memory of all its processes %.2f GiB\n", double(guard.PeakBytes()) / double(1ull << 30));
  return complete ? 0 : 1;
}
