// dodori-server: the centre server, the chat-room servers and the file store in one
// process, or a centre or a node of a cluster; it links both layers, so it lives in the upper.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "AccessTicket.h"
#include "CentreCluster.h"
#include "Config.h"
#include "HttpServer.h"
#include "LocalServers.h"
#include "NodeName.h"
#include "NodeProcess.h"
#include "ReadyLine.h"
#include "ServingProcess.h"
#include "Settings.h"
#include "TicketCommand.h"

namespace {

// The default ports named here are repeated by hand in main, so a change to either needs the
// other.
constexpr const char* kUsage = R"(usage: dodori-server [options]
  --local           embedded default: loopback, a temporary database and store,
                    --auto-rooms and the demo room 1001 (anchor userid 1)
  --config FILE     INI file with a [server] section and [room ID] sections
  --bind ADDR       IPv4 address to listen on (default 127.0.0.1)
  --centre-port N   centre server port (default 7000; 0 = any free port)
  --store-port N    file store port (default 7080; 0 = any free port)
  --stat-port N     statistics service port (default 7090; 0 = any free port)
  --stat-chunks N   for tests: the statistics service sends each reply body in
                    N pieces, 100 ms apart (default 1)
  --db PATH         SQLite database of the rooms
  --store-dir PATH  folder of the file store
  --auto-rooms      a lookup of an unknown room creates it
  --advertise ADDR  IPv4 address put in room records (default: the bind address)
  --nats URL        run as part of a cluster on NATS (nats://HOST:PORT): with
                    --node, a node serving the cluster's rooms; without, a centre
  --node NAME       the node's name (A-Z a-z 0-9 . _ -, at most 63; no dot
                    first, last or beside another)
  --help            this text
  ticket ...        print an access ticket (dodori-server ticket --help)
The centre password is the centre_password setting (DODORI_CENTRE_PASSWORD);
--local without it uses a development password, on loopback addresses only.
Uploads to the store need the store_upload_key setting (DODORI_STORE_UPLOAD_KEY)
or a member's access ticket. With access_key (DODORI_ACCESS_KEY, or access_key in
[server]), members enter only with a ticket signed by it; without, any client
may enter as any user id.
Once serving, prints "ready centre ADDR:PORT", "ready store http://ADDR:PORT"
and "ready stat http://ADDR:PORT"; a node prints "ready node NAME", then
"ready room ID ADDR:PORT" for every room it serves.
NATS credentials: nats_user and nats_password, or nats_token, in [server] of
the config file, or DODORI_NATS_USER, DODORI_NATS_PASSWORD, DODORI_NATS_TOKEN.
Every key of the config file, its meaning and default: README.md, section
"Servers and the terminal client".
)";

int Usage(const std::string& why) {
  std::fprintf(stderr, "dodori-server: %s (see --help)\n", why.c_str());
  return 2;
}

}  // namespace

// Works in layers: arguments are parsed into locals, then options is filled from defaults, config
// file, command line and environment, and the process goes on as a node or as a centre. Bad
// arguments or configuration exit with 2, a failed start with 1, refused settings with a code of
// their own.
int main(int argc, char** argv) {
  using namespace dodori;
  using namespace dodori::servers;
  bool local = false;
  std::string config;
  // An empty optional means the option was not given, which a plain value could not show:
  // --centre-port 0 is a real request for any free port. Holding the values here until the config
  // file is read also lets --config stand anywhere among the options.
  std::optional<std::string> bind, db, store_dir, advertise, nats_url, node;
  std::optional<uint16_t> centre_port, store_port, stat_port;
  std::optional<unsigned> stat_chunks;
  bool auto_rooms = false;
  // Recognised in first place alone. The shifted argv puts the word ticket where a program name
  // would be, so dodori-server ticket --help passes on 2 arguments.
  if (argc > 1 && std::strcmp(argv[1], "ticket") == 0) return RunTicketCommand(argc - 1, argv + 1);

  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Moves i onto the value, so the loop does not read it as an option; at the end of argv it
    // returns false and changes nothing.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--local") {
      local = true;
    } else if (a == "--auto-rooms") {
      auto_rooms = true;
    } else if (a == "--config") {
      if (!value(&config)) return Usage("--config needs a file");
    } else if (a == "--bind") {
      if (!value(&v) || (v != "0.0.0.0" && RoomRecord::AddressFromDotted(v) == 0))
        return Usage("--bind needs an IPv4 address");
      bind = v;
    } else if (a == "--advertise") {
      if (!value(&v) || RoomRecord::AddressFromDotted(v) == 0) return Usage("--advertise needs an IPv4 address");
      advertise = v;
    } else if (a == "--nats") {
      if (!value(&v) || v.empty() || v.size() > 1024) return Usage("--nats needs a URL");
      nats_url = v;
    } else if (a == "--node") {
      if (!value(&v) || !cluster::ValidNodeName(v))
        return Usage(
            "--node needs a name of 1 to 63 characters from A-Z a-z 0-9 . _ -, "
            "no dot first, last or beside another");
      node = v;
    } else if (a == "--centre-port" || a == "--store-port" || a == "--stat-port") {
      uint64_t n;
      // The bound of 65535 makes the narrowing to uint16_t lossless; the conditional below then
      // picks which of the three optionals is assigned.
      if (!value(&v) || !ParseNumber(v, 65535, &n)) return Usage(a + " needs a port from 0 to 65535");
      (a == "--centre-port" ? centre_port : a == "--store-port" ? store_port : stat_port) = uint16_t(n);
    } else if (a == "--stat-chunks") {
      uint64_t n;
      if (!value(&v) || !ParseNumber(v, 1000, &n) || n == 0) return Usage("--stat-chunks needs a count from 1 to 1000");
      stat_chunks = unsigned(n);
    } else if (a == "--db") {
      if (!value(&v) || v.empty()) return Usage("--db needs a path");
      db = v;
    } else if (a == "--store-dir") {
      if (!value(&v) || v.empty()) return Usage("--store-dir needs a path");
      store_dir = v;
    } else {
      return Usage("unknown argument " + a);
    }
  }

  // Checked after the loop so that the two options may come in either order. Only --nats counts
  // here, as the config file has not been read yet.
  if (node && !nats_url) return Usage("--node needs --nats URL");
  if (node && local) return Usage("--node and --local exclude each other");

  ServerOptions options;
  if (local) options = LocalDefaults();
  // Drops whatever password the defaults brought, so that an empty one further down means none was
  // configured and the development password has to pass the loopback check.
  options.centre_password.clear();
  options.centre_port = 7000;
  options.store_port = 7080;
  options.stat_port = 7090;
  std::string error;
  // Sits between defaults and command line: the file overrides what is set above, and the options
  // given override the file.
  if (!config.empty() && !LoadConfig(config, options, &error)) return Usage(error);
  if (bind) options.bind = *bind;
  if (centre_port) options.centre_port = *centre_port;
  if (store_port) options.store_port = *store_port;
  if (stat_port) options.stat_port = *stat_port;
  if (stat_chunks) options.stat_reply_chunks = *stat_chunks;
  if (db) options.db_path = *db;
  if (store_dir) options.store_dir = *store_dir;
  if (auto_rooms) options.auto_rooms = true;
  if (advertise) options.advertise = *advertise;
  if (nats_url) options.nats_url = *nats_url;
  // Like the centre password: the environment wins over the config file.
  for (auto [name, field] :
       {std::pair{"DODORI_NATS_USER", &options.nats_user}, std::pair{"DODORI_NATS_PASSWORD", &options.nats_password},
        std::pair{"DODORI_NATS_TOKEN", &options.nats_token}}) {
    const char* env = std::getenv(name);
    // An unset variable keeps the earlier value, but one that is set and empty still goes through
    // the check. The message names the variable, not its value.
    if (!env) continue;
    if (!ValidNatsCredential(env))
      return Usage(std::string(name) + " must be 1 to 255 printable ASCII characters without spaces");
    *field = env;
  }

  if (const char* env = std::getenv("DODORI_ACCESS_KEY")) {
    if (const std::string problem = AccessKeyProblem(env); !problem.empty())
      return Usage("DODORI_ACCESS_KEY: " + problem);
    options.access_key = env;
  }
  // Reads options when called, not here, and serves both paths, node and centre. A missing key is
  // a warning, not a refusal.
  const auto say_if_open = [&] {
    if (options.access_key.empty())
      std::fputs("dodori-server: no access_key: any client may enter as any user id\n", stderr);
  };

  // The environment wins over the config file, which wins over the settings file.
  const std::optional<Settings> loaded = LoadSettingsOrRefuse("dodori-server");
  if (!loaded) return kExitMalformedSettings;
  const Settings& settings = *loaded;
  // A node leaves here, before the centre's password, upload key and database are looked at.
  // RunNode makes its own ServingProcess.
  if (node) {
    say_if_open();
    return cluster::RunNode(options, *node);
  }
  // The config file's password stays only when it is non-empty and the variable is unset.
  // Otherwise the loaded settings supply it, even if that leaves it empty for the check below.
  if (std::getenv("DODORI_CENTRE_PASSWORD") || options.centre_password.empty())
    options.centre_password = settings.centre_password;
  if (options.centre_password.empty()) {
    if (!local) return Usage("the centre password is not set (centre_password setting or DODORI_CENTRE_PASSWORD)");
    // The development password is known to everyone: never on an address others can reach.
    if (options.bind.rfind("127.", 0) != 0)
      return Usage("--local on " + options.bind +
                   ", not a loopback address, needs the centre password (centre_password setting or "
                   "DODORI_CENTRE_PASSWORD)");
    options.centre_password = kLocalCentrePassword;
    std::fputs("dodori-server: centre_password is not set; using the local mode's development password\n", stderr);
  }
  // Same precedence as the centre password, but a missing key does not stop the start.
  if (std::getenv("DODORI_STORE_UPLOAD_KEY") || options.store_upload_key.empty())
    options.store_upload_key = settings.store_upload_key;
  if (options.store_upload_key.empty())
    std::fputs("dodori-server: store_upload_key is not set; the file store refuses every upload\n", stderr);
  if (!local && options.db_path.empty()) {
    std::fputs("dodori-server: no --db given; rooms are kept in memory only\n", stderr);
  }
  say_if_open();

  ServingProcess process;  // before any thread starts
  RaiseOpenFileLimit();    // the HTTP servers size their connection totals by it
  LocalServers servers(&cluster::CentreCluster::Start);
  if (!servers.Start(options, &error)) {
    std::fprintf(stderr, "dodori-server: %s\n", error.c_str());
    return 1;
  }
  const std::string host = options.bind == "0.0.0.0" ? "0.0.0.0" : options.bind;
  // The ports come from servers, not from options: a requested 0 becomes a real number only once
  // Start has run. Printing after Start also means the lines do not appear when it fails.
  ServingProcess::PrintReady({ReadyLine::Centre(host, servers.centre_port()),
                              ReadyLine::Store(host, servers.store_port()),
                              ReadyLine::Stat(host, servers.stat_port())});

  process.WaitForStop();
  servers.Stop();
  return 0;
}
