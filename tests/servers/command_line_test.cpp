// dodori-server as a program: usage, refusals, ready lines, and a clean stop on a signal.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "ChildProcess.h"
#include "DamagedDatabase.h"
#include "Environment.h"
#include "LocalServers.h"
#include "RawPeer.h"
#include "ReadyLine.h"
#include "support/ReservedPorts.h"
#include "support/TempFolder.h"

namespace dodori::test {
namespace {

using process::ChildProcess;
using process::ChildStream;
using process::Deadline;
using process::Environment;
using process::LineReader;

// `runner`: a program that runs the server (with its own arguments first), or none.
ChildProcess Start(std::vector<std::string> args, const std::vector<std::string>& env = {},
                   const std::vector<std::string>& runner = {}) {
  args.insert(args.begin(), DODORI_SERVER_PATH);
  args.insert(args.begin(), runner.begin(), runner.end());
  // A settings file of the user running the tests must not leak in.
  std::vector<std::string> add{"XDG_CONFIG_HOME=/nonexistent-dodori-test"};
  add.insert(add.end(), env.begin(), env.end());
  ChildProcess r;
  EXPECT_TRUE(r.Start(args, Environment({"DODORI_CENTRE_PASSWORD"}, add), {ChildStream::Pipe(), ChildStream::Pipe()}));
  return r;
}

// The lines the output yields until its end or the timeout, or until one holds `until`.
std::string Read(LineReader& from, int timeout_ms, const std::string& until = "") {
  std::string got;
  from.ReadLines(
      [&](const std::string& line) {
        got += line + "\n";
        // The check for an empty `until` is needed because find() matches an empty string at
        // position 0, which would end the reading after the first line.
        return !until.empty() && got.find(until) != std::string::npos;
      },
      Deadline(std::chrono::milliseconds(timeout_ms)));
  return got;
}

// The exit code; -1 for a signal, or when the child was still running after 20 s (it is killed then).
int Wait(ChildProcess& r) { return r.Wait(std::chrono::seconds(20)).code; }

TEST(ServerCommandLine, HelpAndBadArguments) {
  ChildProcess help = Start({"--help"});
  EXPECT_NE(Read(help.out(), 3000).find("--centre-port N"), std::string::npos);
  EXPECT_EQ(Wait(help), 0);

  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--centre-port", "70000"},
                                              {"--bind", "localhost"},
                                              {"--frobnicate"},
                                              {"--db"},
                                              {"--node", "n1"},
                                              {"--nats", "nats://127.0.0.1:1", "--node", "bad name"},
                                              {"--advertise", "host"}}) {
    ChildProcess r = Start(bad);
    const std::string err = Read(r.err(), 3000);
    EXPECT_EQ(Wait(r), 2) << bad[0];
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("(see --help)"), std::string::npos) << err;
  }
  // Outside the local mode the centre password must be set.
  ChildProcess no_password = Start({"--centre-port", "0", "--store-port", "0", "--stat-port", "0"});
  EXPECT_NE(Read(no_password.err(), 3000).find("centre password"), std::string::npos);
  EXPECT_EQ(Wait(no_password), 2);
}

TEST(ServerCommandLine, LocalModeServesUntilSigterm) {
  ChildProcess r = Start({"--local", "--centre-port", "0", "--store-port", "0", "--stat-port", "0"});
  const std::string ready = Read(r.out(), 10000, "ready store http://127.0.0.1:");
  unsigned centre = 0, store = 0;
  ASSERT_EQ(std::sscanf(ready.c_str(), "ready centre 127.0.0.1:%u\nready store http://127.0.0.1:%u", &centre, &store),
            2)
      << ready;
  // It says it uses the development password, without printing it.
  const std::string err = Read(r.err(), 300);
  EXPECT_NE(err.find("development password"), std::string::npos) << err;
  EXPECT_EQ(err.find(servers::kLocalCentrePassword), std::string::npos);

  {
    RawPeer centre_peer;
    ASSERT_EQ(centre_peer.Connect(uint16_t(centre), servers::kLocalCentrePassword), ID_CONNECTION_REQUEST_ACCEPTED);
    centre_peer.Send(Lookup(servers::kDemoRoomId));
    auto info = centre_peer.WaitApp(SUB_ROOM_INFO_A);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Body().U8(), 0);
  }
  r.Terminate();
  EXPECT_EQ(Wait(r), 0);
}

// The part after '=' must stay equal to kPassword, with which the tests log in to a server started
// with this variable.
constexpr const char* kPasswordEnv = "DODORI_CENTRE_PASSWORD=abcdefghijklmnopqrstuv";
constexpr const char* kPassword = "abcdefghijklmnopqrstuv";

struct Ports {
  unsigned centre = 0, store = 0, stat = 0;
};

// The ports of the ready lines; zeros when they did not come.
Ports ReadyPorts(ChildProcess& r) {
  servers::ServerEndpoints ready;
  r.out().ReadLines([&](const std::string& l) { return ready.Take(l); }, Deadline(std::chrono::seconds(10)));
  Ports p;
  if (ready.centre) p.centre = ready.centre->port;
  if (ready.store) p.store = ready.store->port;
  if (ready.stat) p.stat = ready.stat->port;
  return p;
}

size_t Lines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

// The example a school starts from is a config the server takes as it stands.
TEST(ServerCommandLine, TheSchoolExampleServesItsRooms) {
  TempFolder folder("school");
  ChildProcess r =
      Start({"--config", DODORI_SOURCE_DIR "/examples/school.ini", "--db", folder.path() + "/rooms.db", "--store-dir",
             folder.path() + "/store", "--centre-port", "0", "--store-port", "0", "--stat-port", "0"},
            {kPasswordEnv, "DODORI_ACCESS_KEY=school-example-test-key-0123456789abcdef"});
  const Ports ports = ReadyPorts(r);
  ASSERT_NE(ports.stat, 0u);
  const std::string err = Read(r.err(), 500);
  for (const char* room : {"room 1001: serving", "room 1002: serving"})
    EXPECT_NE(err.find(room), std::string::npos) << err;
  RawPeer centre_peer;
  ASSERT_EQ(centre_peer.Connect(uint16_t(ports.centre), kPassword), ID_CONNECTION_REQUEST_ACCEPTED);
  centre_peer.Send(Lookup(1002));
  auto info = centre_peer.WaitApp(SUB_ROOM_INFO_A);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Body().U8(), 0);
  r.Terminate();
  EXPECT_EQ(Wait(r), 0);
}

// Rooms taking ports of a range skip the taken ones without a line from the network library.
TEST(ServerCommandLine, TakenPortsOfTheRoomRangeAreSkippedQuietly) {
  ReservedPorts ports(4);
  ASSERT_NE(ports[0], 0);
  const int held = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(ports[0]);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  TempFolder folder("ports");
  const std::string config = folder.path() + "/rooms.ini";
  std::ofstream(config) << "[server]\nroom_ports = " << ports[0] << "-" << ports[3]
                        << "\n[room 11]\n[room 12]\n[room 13]\n";
  ChildProcess r =
      Start({"--config", config, "--centre-port", "0", "--store-port", "0", "--stat-port", "0"}, {kPasswordEnv});
  const std::string out = Read(r.out(), 10000, "ready stat http://");
  ASSERT_NE(out.find("ready stat"), std::string::npos) << out;
  const std::string err = Read(r.err(), 500);
  for (const char* room : {"room 11: serving", "room 12: serving", "room 13: serving"})
    EXPECT_NE(err.find(room), std::string::npos) << err;
  EXPECT_EQ(err.find("serving on port " + std::to_string(ports[0])), std::string::npos) << err;
  EXPECT_EQ((out + err).find("bind"), std::string::npos) << out << err;
  r.Terminate();
  EXPECT_EQ(Wait(r), 0);
  ::close(held);
}

TEST(ServerCommandLine, AConfigThatIsNoReadableRegularFileIsRefused) {
  TempFolder dir("cli-test");
  std::vector<std::string> bad{dir.path(), dir.path() + "/missing.ini", "/dev/null"};
  if (geteuid() != 0) {  // root reads whatever the mode says
    const std::string locked = dir.path() + "/locked.ini";
    std::ofstream(locked) << "[server]\n";
    chmod(locked.c_str(), 0);
    bad.push_back(locked);
  }
  for (const std::string& path : bad) {
    ChildProcess r =
        Start({"--config", path, "--centre-port", "0", "--store-port", "0", "--stat-port", "0"}, {kPasswordEnv});
    const std::string err = Read(r.err(), 3000);
    const std::string out = Read(r.out(), 100);
    EXPECT_EQ(Wait(r), 2) << path;
    EXPECT_EQ(Lines(err), 1u) << err;
    EXPECT_NE(err.find(path), std::string::npos) << err;
    EXPECT_NE(err.find("see --help"), std::string::npos) << err;
    EXPECT_EQ(out.find("ready"), std::string::npos) << out;
  }
}

TEST(ServerCommandLine, LocalOnANetworkAddressNeedsACentrePasswordOfItsOwn) {
  const std::vector<std::string> args{"--local", "--bind",      "0.0.0.0", "--centre-port", "0", "--store-port",
                                      "0",       "--stat-port", "0"};
  ChildProcess refused = Start(args);
  const std::string err = Read(refused.err(), 3000);
  EXPECT_EQ(Wait(refused), 2);
  EXPECT_EQ(Lines(err), 1u) << err;
  EXPECT_NE(err.find("centre password"), std::string::npos) << err;

  ChildProcess own = Start(args, {kPasswordEnv});
  EXPECT_NE(ReadyPorts(own).centre, 0u);
  own.Terminate();
  EXPECT_EQ(Wait(own), 0);
}

TEST(ServerCommandLine, AnEndpointWhosePortIsTakenEndsTheServerWithOneLine) {
  // This server runs through the whole loop and holds all three ports, so each round can collide
  // with exactly one of them.
  ChildProcess first = Start({"--local", "--centre-port", "0", "--store-port", "0", "--stat-port", "0"});
  const Ports taken = ReadyPorts(first);
  ASSERT_NE(taken.centre, 0u);
  ASSERT_NE(taken.store, 0u);
  ASSERT_NE(taken.stat, 0u);
  for (const auto& [flag, port] : {std::pair{"--centre-port", taken.centre}, std::pair{"--store-port", taken.store},
                                   std::pair{"--stat-port", taken.stat}}) {
    // Starts with 0 for every port and then overwrites the value that follows `flag`. The other
    // two endpoints get free ports, so only the chosen one can fail.
    std::vector<std::string> args{"--local", "--centre-port", "0", "--store-port", "0", "--stat-port", "0"};
    *(std::find(args.begin(), args.end(), flag) + 1) = std::to_string(port);
    ChildProcess second = Start(args);
    const std::string out = Read(second.out(), 10000);
    const std::string err = Read(second.err(), 1000);
    // A taken port gives 1, while bad arguments give 2 in the tests above.
    EXPECT_EQ(Wait(second), 1) << flag;
    EXPECT_EQ(out.find("ready"), std::string::npos) << out;
    // One line names the port; nothing else repeats it.
    size_t naming = 0;
    // Walks through the complete lines of the error output. A line counts once however often it
    // names the port.
    for (size_t at = 0, end; (end = err.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = err.substr(at, end - at);
      // The character before and the space after the number keep port 5001 from being found inside
      // 15001 or 50012.
      naming += line.find(":" + std::to_string(port) + " ") != std::string::npos ||
                line.find("port " + std::to_string(port) + " ") != std::string::npos;
    }
    EXPECT_EQ(naming, 1u) << err;
  }
  first.Terminate();
  EXPECT_EQ(Wait(first), 0);
}

// What a lookup at the centre on `port` answers for `room`.
std::optional<RoomRecord> LookUp(unsigned port, uint32_t room, const std::string& password) {
  RawPeer centre;
  if (centre.Connect(uint16_t(port), password) != ID_CONNECTION_REQUEST_ACCEPTED) return std::nullopt;
  centre.Send(Lookup(room));
  auto info = centre.WaitApp(SUB_ROOM_INFO_A);
  if (!info) return std::nullopt;
  PacketReader r = info->Body();
  if (r.U8() != 0) return std::nullopt;
  return RoomRecord::Read(r);
}

TEST(ServerCommandLine, AfterSigtermAndAStartRoomsServeOnTheirPortsWithoutALookup) {
  TempFolder dir("cli-test");
  // Reserved ports, the rooms' too: no other test's socket is given one while the server is down.
  ReservedPorts reserved(3 + 4);
  const std::string config = dir.path() + "/dodori-server.ini";
  std::ofstream(config) << "[server]\ndb = " << dir.path() << "/rooms.db\nstore_dir = " << dir.path()
                        << "\nauto_rooms = true\nroom_ports = " << reserved[3] << "-" << reserved.last()
                        << "\n\n[room 3003]\nname = 三年三班\nanchor = 10\n";
  const std::vector<std::string> args{"--config",      config,
                                      "--centre-port", std::to_string(reserved[0]),
                                      "--store-port",  std::to_string(reserved[1]),
                                      "--stat-port",   std::to_string(reserved[2])};
  ChildProcess first = Start(args, {kPasswordEnv});
  const Ports ports = ReadyPorts(first);
  ASSERT_NE(ports.centre, 0u);
  auto configured = LookUp(ports.centre, 3003, kPassword);
  auto automatic = LookUp(ports.centre, 5555, kPassword);
  ASSERT_TRUE(configured && automatic);
  first.Terminate();
  ASSERT_EQ(Wait(first), 0);

  ChildProcess second = Start(args, {kPasswordEnv});
  ASSERT_NE(ReadyPorts(second).centre, 0u);
  for (const RoomRecord& rec : {*configured, *automatic}) {
    RawPeer member;
    EXPECT_EQ(member.Connect(rec.port, rec.password), ID_CONNECTION_REQUEST_ACCEPTED) << rec.room_id;
  }
  second.Terminate();
  EXPECT_EQ(Wait(second), 0);
}

// Root writes whatever the modes say: a file or folder is read-only only to
// another user, so a test run as root runs the server as nobody.
constexpr uid_t kNobody = 65534;
constexpr const char* kSetpriv = "/usr/bin/setpriv";

std::vector<std::string> UnprivilegedRunner() {
  if (geteuid() != 0) return {};
  // A change of user clears the parent-death signal the child was started with: set again.
  return {kSetpriv,
          "--reuid=" + std::to_string(kNobody),
          "--regid=" + std::to_string(kNobody),
          "--clear-groups",
          "--pdeathsig=KILL",
          "--"};
}

// The permission bits of `path`; -1 when there is no such file.
int ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A database the server cannot trust or keep stops it before any ready line,
// with one line that names the file: a server that started would show the
// teacher changes that are lost at the next start.
TEST(ServerCommandLine, ADatabaseThatIsDamagedOrCannotBeWrittenStopsTheStart) {
  if (geteuid() == 0 && ::access(kSetpriv, X_OK) != 0) GTEST_SKIP() << "root without " << kSetpriv;
  TempFolder top("cli-db");
  const std::string data = top.path() + "/data", db = data + "/rooms.db", store = top.path() + "/store";
  ASSERT_TRUE(std::filesystem::create_directory(data));
  ASSERT_TRUE(std::filesystem::create_directory(store));
  if (geteuid() == 0) {
    for (const std::string& p : {top.path(), data, store}) ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0) << p;
  }
  ReservedPorts reserved(3 + 2);
  const std::string config = top.path() + "/dodori-server.ini";
  std::ofstream(config) << "[server]\nauto_rooms = true\nroom_ports = " << reserved[3] << "-" << reserved.last()
                        << "\n\n[room 3003]\nanchor = 10\n";
  const std::vector<std::string> args{"--config",      config,
                                      "--db",          db,
                                      "--store-dir",   store,
                                      "--centre-port", std::to_string(reserved[0]),
                                      "--store-port",  std::to_string(reserved[1]),
                                      "--stat-port",   std::to_string(reserved[2])};
  const std::vector<std::string> env{kPasswordEnv, "DODORI_ACCESS_KEY=database-test-key-0123456789abcdefghij",
                                     "DODORI_STORE_UPLOAD_KEY=database-test-upload-key"};
  {
    ChildProcess first = Start(args, env, UnprivilegedRunner());
    const Ports ports = ReadyPorts(first);
    ASSERT_NE(ports.centre, 0u) << Read(first.err(), 500);
    ASSERT_TRUE(LookUp(ports.centre, 5555, kPassword));  // a room the config does not name
    // It holds the rooms' passwords: the owner's alone, journals too.
    EXPECT_EQ(ModeOf(db), 0600);
    for (const char* journal : {"-journal", "-wal", "-shm"})
      EXPECT_TRUE(ModeOf(db + journal) == -1 || ModeOf(db + journal) == 0600) << journal;
    first.Terminate();
    ASSERT_EQ(Wait(first), 0);
  }

  struct Case {
    const char* what;
    std::function<void()> spoil, mend;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"a read-only file", [&] { ::chmod(db.c_str(), 0400); }, [&] { ::chmod(db.c_str(), 0600); },
       "cannot write database"},
      {"a read-only folder", [&] { ::chmod(data.c_str(), 0555); }, [&] { ::chmod(data.c_str(), 0755); },
       "cannot write database"},
      {"the file as it was", [] {}, [] {}, nullptr},
      {"a damaged rooms page", [&] { ASSERT_TRUE(OverwritePage(db, RootPageOf(db, "rooms"))); }, [] {}, "is damaged"},
  };
  for (const Case& c : cases) {
    c.spoil();
    ChildProcess r = Start(args, env, UnprivilegedRunner());
    const std::string out = Read(r.out(), 10000, "ready stat http://");
    if (!c.says) {
      EXPECT_NE(out.find("ready stat"), std::string::npos) << c.what << ": " << Read(r.err(), 500);
      r.Terminate();
      EXPECT_EQ(Wait(r), 0) << c.what;
      continue;
    }
    const std::string err = Read(r.err(), 3000);
    EXPECT_EQ(Wait(r), 1) << c.what;
    EXPECT_EQ(out.find("ready"), std::string::npos) << c.what << ": " << out;
    EXPECT_EQ(Lines(err), 1u) << c.what << ": " << err;
    EXPECT_NE(err.find(db), std::string::npos) << c.what << ": " << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.what << ": " << err;
    c.mend();
  }
  EXPECT_EQ(ModeOf(db), 0600);
}

TEST(ServerCommandLine, LocalRemovesTheStoreFolderAKilledRunLeft) {
  TempFolder tmp("cli-test");
  // Puts the store folder in this test's own temporary folder, so the search below does not meet
  // those of other servers.
  const std::string env = "TMPDIR=" + tmp.path();
  const std::vector<std::string> args{"--local", "--centre-port", "0", "--store-port", "0", "--stat-port", "0"};
  ChildProcess killed = Start(args, {env});
  ASSERT_NE(ReadyPorts(killed).store, 0u);
  // The folder's name contains the process id. The closing dash keeps id 12 from matching a folder
  // of process 123.
  const std::string prefix = "dodori-store-" + std::to_string(killed.pid()) + "-";
  auto left = [&] {
    for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
      if (e.path().filename().string().rfind(prefix, 0) == 0) return true;
    return false;
  };
  ASSERT_TRUE(left());
  killed.Kill();
  // Kill leaves the process no chance to clean up, so the folder must still be there; without this
  // check the final one could pass for the wrong reason.
  ASSERT_TRUE(left());

  ChildProcess next = Start(args, {env});
  ASSERT_NE(ReadyPorts(next).store, 0u);
  // The new server's own folder carries its own process id and does not match the prefix, so only
  // the old folder is looked for.
  EXPECT_FALSE(left());
  next.Terminate();
  EXPECT_EQ(Wait(next), 0);
}

}  // namespace
}  // namespace dodori::test
