// What survives a restart, and the config file that seeds it.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <streambuf>
#include <thread>

#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "Attendance.h"
#include "ClientUser.h"
#include "Config.h"
#include "DamagedDatabase.h"
#include "RoomStore.h"
#include "ServerFixture.h"
#include "Sqlite.h"
#include "support/ReservedPorts.h"
#include "support/TempFolder.h"

namespace dodori::test {
namespace {

// The process id keeps test processes that run side by side apart. Within one process the same
// name gives the same path, so each test needs a name of its own.
std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()))).string();
}

TEST(RoomStore, RoomsRoundTripThroughTheFile) {
  const std::string path = TempPath("dodori-rooms.db");
  std::filesystem::remove(path);
  servers::Room r;
  r.id = 0xFFFFFFFFu;  // the largest id still reads back unsigned
  // The quote and the SQL after it would break out of a statement put together from text; the name
  // must come back letter for letter.
  r.name = "名字'); DROP TABLE rooms; --";
  r.password = "p@ss";
  r.anchor = 4000000000u;
  r.members = {2, 3};
  r.schedule = {1, 2, 3, 4, 5, 0xFFFFFFFFu};
  r.capacity = 300;
  r.muted = true;
  r.muted_users = {9};
  r.forbid_mask = 2048 | 2;
  r.port = 7123;
  r.auto_anchor = true;
  r.serving = true;
  // Differs from schedule in each of its fields but the last, so storing one in place of the other
  // would be noticed.
  r.config_schedule = Schedule{6, 7, 8, 9, 10, 0xFFFFFFFFu};
  {
    // The block closes this store before the next one opens the file, so what is compared below
    // was read from disk and not from memory.
    servers::RoomStore store(path);
    ASSERT_TRUE(store.Save(r));
    // If the second save merely added rows, member 2 would still be there on loading and the
    // comparison with r would fail.
    r.members.erase(2);  // a second save replaces, not adds
    ASSERT_TRUE(store.Save(r));
  }
  servers::RoomStore again(path);
  auto all = again.LoadAll();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0], r);
  EXPECT_FALSE(again.Load(5));
  std::filesystem::remove(path);
}

TEST(RoomStore, RemoveForgetsTheRoomWithItsMembersAndMutes) {
  servers::RoomStore store("");
  servers::Room a, b;
  a.id = 1;
  // User 5 belongs to both rooms, so a removal that went by user instead of by room would empty
  // room 2 as well.
  a.members = {5};
  a.muted_users = {6};
  b.id = 2;
  b.members = {5};
  ASSERT_TRUE(store.Save(a));
  ASSERT_TRUE(store.Save(b));
  ASSERT_TRUE(store.Remove(1));
  EXPECT_FALSE(store.Load(1));
  ASSERT_TRUE(store.Load(2));
  EXPECT_EQ(store.Load(2)->members, std::set<uint32_t>{5});
  a.members.clear();  // saved again, it has none of the old rows
  a.muted_users.clear();
  ASSERT_TRUE(store.Save(a));
  // Rows left behind by Remove would turn up here as member 5 or muted user 6 in a room saved with
  // neither.
  EXPECT_EQ(*store.Load(1), a);
}

TEST(RoomStore, ADatabaseOfAnOlderBuildGainsTheNewColumns) {
  const std::string path = TempPath("dodori-old-rooms.db");
  std::filesystem::remove(path);
  {
    // Builds the old table with SQLite directly, because RoomStore would create it with today's
    // columns. There is no column for serving or for the configured schedule, and the inserted
    // values go by position: 7300 is the port.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, R"sql(
      CREATE TABLE rooms (id INTEGER PRIMARY KEY, name TEXT NOT NULL, password TEXT NOT NULL,
        anchor INTEGER NOT NULL, auto_anchor INTEGER NOT NULL,
        broadcast_begin INTEGER NOT NULL, broadcast_end INTEGER NOT NULL,
        viewer_enter INTEGER NOT NULL, anchor_enter INTEGER NOT NULL,
        close_chatroom INTEGER NOT NULL, adjust INTEGER NOT NULL, capacity INTEGER NOT NULL,
        muted INTEGER NOT NULL, forbid_mask INTEGER NOT NULL, port INTEGER NOT NULL);
      INSERT INTO rooms VALUES (1002, 'old', 'pw', 10, 0, 1, 2, 3, 4, 5, 6, 50, 1, 2048, 7300);
    )sql",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closed before the store opens the same file, so the two connections do not overlap.
    sqlite3_close(db);
  }
  servers::RoomStore store(path);
  auto old = store.Load(1002);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->name, "old");
  EXPECT_EQ(old->port, 7300);
  EXPECT_FALSE(old->serving);
  EXPECT_FALSE(old->config_schedule);
  // Reading defaults is not enough: the added columns must also take a write, which saving and
  // loading the changed room shows.
  old->serving = true;
  ASSERT_TRUE(store.Save(*old));
  EXPECT_EQ(*store.Load(1002), *old);
  std::filesystem::remove(path);
}

TEST(RoomStore, AnUnopenableDatabaseIsAnError) {
  // The parent folder does not exist and SQLite does not create folders, so the open fails and the
  // constructor has to throw instead of leaving a half-made store.
  EXPECT_THROW(servers::RoomStore("/nonexistent-dir/x/rooms.db"), std::runtime_error);
}

// The permission bits of `path`; -1 when there is no such file.
int ModeOf(const std::string& path) {
  struct stat st {};
  // The mask 07777 drops the file type bits that st_mode also carries; without it a regular file
  // would not compare equal to 0600.
  return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Whoever opens the file first makes it: the rooms, or a part that shares it.
TEST(RoomStore, ANewDatabaseAndItsJournalsAreTheOwnersAloneWhateverTheUmask) {
  // Both ways of opening go through the same checks, since either can be the one that creates the
  // file.
  const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> openers = {
      {"rooms", [](const std::string& path) { servers::RoomStore store(path); }},
      {"shared helper",
       [](const std::string& path) { sqlite3_close(servers::OpenSqlite(path, "CREATE TABLE t (x)", "test")); }},
  };
  // No umask to take bits away: the mode must be the opener's own.
  struct NoUmask {
    // umask sets the new value and returns the old one. The destructor puts it back even when an
    // ASSERT leaves the test early, as the umask belongs to the whole process and would affect
    // later tests.
    const mode_t before = ::umask(0);
    ~NoUmask() { ::umask(before); }
  } no_umask;
  for (const auto& [who, open] : openers) {
    TempFolder dir("db-mode");
    const std::string path = dir.path() + "/rooms.db";
    open(path);
    EXPECT_EQ(ModeOf(path), 0600) << who;
    // The journals a writer in WAL mode keeps beside the file while it is open.
    sqlite3* db = nullptr;
    // SQLite gives the -wal and -shm files the permissions of the database file, so they depend on
    // the mode checked just above. A plain connection shows that this holds for other writers too.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode = WAL; CREATE TABLE w (x); INSERT INTO w VALUES (1)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    // Looked at before the close, because SQLite normally removes both files when the last
    // connection goes.
    EXPECT_EQ(ModeOf(path + "-wal"), 0600) << who;
    EXPECT_EQ(ModeOf(path + "-shm"), 0600) << who;
    sqlite3_close(db);

    // A file that is there keeps the mode its owner gave it.
    const std::string kept = dir.path() + "/kept.db";
    // Creates an empty file, which SQLite accepts as a new database. The mode is then set to 0640,
    // different from the 0600 a new file would get, so a change by the opener would be seen.
    std::ofstream(kept).close();
    ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
    open(kept);
    EXPECT_EQ(ModeOf(kept), 0640) << who;
  }
}

// A store of a few pages, as a school's server leaves it.
void FillRooms(const std::string& path) {
  servers::RoomStore store(path);
  // With 300 rooms, 600 members and 300 mutes the tables outgrow a single page, so damage to one
  // page can be told from damage to the file as a whole.
  for (uint32_t id = 1; id <= 300; ++id) {
    servers::Room r;
    r.id = id;
    r.name = "三年" + std::to_string(id) + "班";
    r.password = "password-" + std::to_string(id);
    r.members = {id + 1000, id + 2000};
    r.muted_users = {id + 3000};
    // An ASSERT in a helper leaves the helper, not the test that called it.
    ASSERT_TRUE(store.Save(r));
  }
}

TEST(RoomStore, ADamagedFileIsRefusedInOneLineThatNamesItAndABackup) {
  for (const std::string where : {"header", "rooms", "room_mutes"}) {
    TempFolder dir("db-damaged");
    const std::string path = dir.path() + "/rooms.db";
    FillRooms(path);
    // The header case asks for the page of rooms as well, then replaces its number with 1, since
    // the header is not a table with a root page of its own.
    DatabasePage page = RootPageOf(path, where == "header" ? "rooms" : where);
    if (where == "header") page.number = 1;  // the file's header and its list of tables
    ASSERT_TRUE(OverwritePage(path, page)) << where;
    try {
      // The constructor itself must notice the damage, in room_mutes as well as in rooms, so that
      // a server does not start and then stumble over it at the first read. Reaching the line
      // after it is the failure.
      servers::RoomStore store(path);
      ADD_FAILURE() << where << ": opened";
    } catch (const std::runtime_error& e) {
      const std::string why = e.what();
      EXPECT_NE(why.find(path + " is damaged"), std::string::npos) << where << ": " << why;
      EXPECT_NE(why.find("restore it from a backup"), std::string::npos) << where << ": " << why;
      EXPECT_EQ(why.find('\n'), std::string::npos) << where << ": " << why;
    }
  }
}

class Restart : public ServersTest {
protected:
  void SetUp() override {
    // The old file has to go before the base class starts the servers, or they would load the
    // rooms of an earlier run.
    std::filesystem::remove(db_);
    ServersTest::SetUp();
  }
  void TearDown() override {
    // The servers stop first, so that the file is not deleted while they still have it open.
    ServersTest::TearDown();
    std::filesystem::remove(db_);
  }
  servers::ServerOptions Options() override {
    auto o = ServersTest::Options();
    o.db_path = db_;
    // The same config at every start: the local defaults date the demo room from now.
    for (auto& room : o.rooms)
      if (room.id == kDemo) room.schedule = Schedule{1'799'999'000, 1'800'099'000, 0, 0, 0, 0};
    // Ports no other test can be given while the servers are down, the rooms' too.
    o.centre_port = ports_[0];
    // The first three reserved ports go to the centre, the store and the statistics service, and
    // the eight from index 3 to the last form the range for rooms.
    o.store_port = ports_[1];
    o.stat_port = ports_[2];
    o.room_port_first = ports_[3];
    o.room_port_last = ports_.last();
    // A book of each run's own, as a new process would have.
    book_ = o.attendance = std::make_shared<servers::AttendanceBook>();
    return o;
  }
  // Replaced in each call of Options, so after a restart it points at the new run's book; what it
  // holds then must have come from the database.
  std::shared_ptr<servers::AttendanceBook> book_;
  ReservedPorts ports_{3 + 8};
  std::string db_ = TempPath("dodori-restart.db");
};

// Changes a room through its anchor, restarts, and checks the results as a client would see them:
// in the lookup's answer and in what a viewer is sent on entering.
TEST_F(Restart, RoomsAndTheirStateSurviveARestart) {
  const Schedule s{1'800'000'600, 1'800'004'200, 0, 0, 1'800'009'000, 0};
  auto [r0, before] = LookupRoom(kDemo);
  {
    auto anchor = Member(kDemo, 1, "老师", 1);
    RakNet::BitStream mute, perm;
    // The body is 1 for mute, then user id 0 for the whole room.
    PacketWriter(mute, SUB_MUTE).U8(1).U32(0);
    // Item 255 replaces the whole mask, here with 2 + 1024 = 1026.
    PacketWriter(perm, SUB_PERMISSION).U8(255).U32(2 | 1024);
    anchor->Send(mute);
    anchor->Send(perm);
    anchor->Send(ResetSchedule(kDemo, s));
    // This is the one reply the test waits for, so the schedule goes out last: its reply stands
    // for the mute and the mask having been handled before the servers stop.
    ASSERT_TRUE(anchor->WaitApp(SUB_RESET_SCHEDULE_REPLY));
    // The first anchor claim of an auto-created room makes that userid its anchor.
    LookupRoom(5555);
    // The returned member is dropped at once, so it is the claim that must last and not the
    // connection. After the restart user 78 is refused as anchor and 77 is let in.
    Member(5555, 77, "新老师", 1);
  }
  servers_.Stop();
  StartServers();

  auto [r1, after] = LookupRoom(kDemo);
  ASSERT_EQ(r1, 0);
  EXPECT_EQ(after.password, before.password);
  EXPECT_EQ(after.schedule, s);
  RawPeer viewer;
  ASSERT_EQ(Join(viewer, after, 100, "小明", 0), 0);
  auto mask = viewer.WaitApp(SUB_PERMISSION);
  ASSERT_TRUE(mask);
  PacketReader m = mask->Body();
  // Skips the item number in front of the mask.
  m.U8();
  EXPECT_EQ(m.U32(), 2u | 1024u);
  EXPECT_TRUE(viewer.WaitApp(SUB_MUTE));

  auto [r2, auto_room] = LookupRoom(5555);
  RawPeer impostor, real;
  EXPECT_GT(Join(impostor, auto_room, 78, "冒充", 1), 0);
  EXPECT_EQ(Join(real, auto_room, 77, "新老师", 1), 0);
}

TEST_F(Restart, RoomsServingAtTheStopServeAgainOnTheirPortsWithoutALookup) {
  auto [r1, configured] = LookupRoom(kStaffed);
  // Room 5555 is in no config and comes into being by this lookup, so the test covers a configured
  // room and an automatic one.
  auto [r2, automatic] = LookupRoom(5555);
  ASSERT_EQ(r1, 0);
  ASSERT_EQ(r2, 0);
  servers_.Stop();
  StartServers();
  // Nobody looked anything up: the old records still open both rooms.
  for (const RoomRecord& rec : {configured, automatic}) {
    // Connects with the port and password noted before the stop, which works only if both are
    // unchanged and the room is already listening.
    RawPeer p;
    EXPECT_EQ(p.Connect(rec.port, rec.password), ID_CONNECTION_REQUEST_ACCEPTED) << rec.room_id;
  }
}

TEST_F(Restart, AClientsOwnRetryFindsTheRestartedRoom) {
  ManualClock clock{1'800'000'000};
  // The same client object lives through the restart; the test does not help it back in, but waits
  // for its own notice of a retry and then for its entry.
  ClientUser viewer(clock, servers_.centre_port(), kDemo, 100, "小明", 0);
  ASSERT_TRUE(viewer.Entered());
  servers_.Stop();
  StartServers();
  EXPECT_TRUE(viewer.WaitText("正在重连"));
  ASSERT_TRUE(viewer.Entered()) << "the retry did not get back in";
  // Being let in is not yet proof of a working room, so an anchor joins and the viewer must
  // receive what it says.
  ClientUser anchor(clock, servers_.centre_port(), kDemo, 1, "老师", 1);
  ASSERT_TRUE(anchor.Entered());
  EXPECT_EQ(anchor.chat().SendText("又回来了"), 0);
  EXPECT_TRUE(viewer.WaitText("又回来了"));
}

TEST_F(Restart, TheRollCallReadsTheSameAfterAQuickRestart) {
  // Two times run here: clock belongs to the clients, now_ to the servers. The roll call is
  // reckoned from now_.
  ManualClock clock{1'800'000'000};
  now_ = 1'800'000'000;
  ClientUser viewer(clock, servers_.centre_port(), kDemo, 100, "小明", 0);
  ASSERT_TRUE(viewer.Entered());
  {
    ClientUser leaver(clock, servers_.centre_port(), kDemo, 101, "小刚", 0);
    ASSERT_TRUE(leaver.Entered());
    // Set before the block ends and the leaver is destroyed, so its leave is dated 100 seconds
    // after its entry.
    now_ = 1'800'000'100;
  }
  // The room notes the leave when it hears of it.
  for (int i = 0; i < 200 && book_->Room(kDemo)[1].present; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Time may move on only after the book has the leave. Moved earlier, it could date the leave at
  // 300, and the stay checked below would be 300 seconds instead of 100.
  now_ = 1'800'000'300;
  servers_.Stop();
  now_ = 1'800'000'320;
  StartServers();
  // Read straight after the start, 20 seconds after the stop. Index 0 is the viewer and index 1
  // the one who left, in the order they entered.
  const auto right_after = book_->Room(kDemo, now_);
  ASSERT_EQ(right_after.size(), 2u);
  EXPECT_TRUE(right_after[0].present) << "who was in is still in";
  EXPECT_EQ(right_after[0].first_enter, 1'800'000'000);
  EXPECT_FALSE(right_after[1].present);
  EXPECT_EQ(right_after[1].stayed, 100);

  ASSERT_TRUE(viewer.Entered()) << "the retry did not get back in";
  now_ = 1'800'000'400;  // long after the start's grace
  const auto later = book_->Room(kDemo, now_);
  EXPECT_TRUE(later[0].present);
  // Coming back soon after the restart continues the stay that began at 1'800'000'000; counted as
  // a new visit, it would give 2 here and a later last_enter.
  EXPECT_EQ(later[0].visits, 1u) << "one stay, not two";
  EXPECT_EQ(later[0].last_enter, 1'800'000'000);
}

TEST_F(Restart, ARoomWhosePortIsTakenStopsTheStartWithOneLine) {
  auto [r, rec] = LookupRoom(kStaffed);
  ASSERT_EQ(r, 0);
  servers_.Stop();
  // A datagram socket, because RakNet rooms listen on UDP; a TCP socket on the same number would
  // not be in their way. The bind works only once Stop has let go of the port.
  const int squatter = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(rec.port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(squatter, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  std::string error;
  EXPECT_FALSE(servers_.Start(Options(), &error));
  // rfind from position 0 makes this a check of how the message begins; what follows the space is
  // left open.
  EXPECT_EQ(error.rfind("room 2002 cannot listen on 127.0.0.1:" + std::to_string(rec.port) + " ", 0), 0u) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
  // A port of 0 shows that the failed start did not leave the centre running.
  EXPECT_EQ(servers_.centre_port(), 0);
  // Must come before the next start, which needs this very port: the room returns to its stored
  // port and does not pick another.
  close(squatter);
  StartServers();  // free again: it serves there
  EXPECT_EQ(LookupRoom(kStaffed).second.port, rec.port);
}

// Rooms new to the server listen inside the configured range, on its first free ports.
class RoomPortRange : public ServersTest {
protected:
  void SetUp() override {
    // Takes the first port of the range before the servers start, so that they find it occupied.
    squatter_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(ports_[0]);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(squatter_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ServersTest::SetUp();
  }
  void TearDown() override {
    ServersTest::TearDown();
    // Closed after the servers are down, so the port stays taken for as long as they run.
    close(squatter_);
  }
  servers::ServerOptions Options() override {
    auto o = ServersTest::Options();
    o.room_port_first = ports_.first();
    o.room_port_last = ports_.last();
    return o;
  }
  // Three ports, used up exactly: one for the squatter, one for the demo room and one for the
  // staffed room. A fourth would let the lookup of 5555 succeed.
  ReservedPorts ports_{3};
  int squatter_ = -1;
};

TEST_F(RoomPortRange, RoomsTakeTheFreePortsOfTheRangeAndNoneBeyondIt) {
  // The demo room and the staffed one start in id order; the first port is taken.
  EXPECT_EQ(LookupRoom(kDemo).second.port, ports_[1]);
  const RoomRecord staffed = LookupRoom(kStaffed).second;
  EXPECT_EQ(staffed.port, ports_[2]);
  RawPeer member;
  EXPECT_EQ(member.Connect(staffed.port, staffed.password), ID_CONNECTION_REQUEST_ACCEPTED);
  // The range is used up: a room created by a lookup cannot open, and the log says why.
  EXPECT_NE(LookupRoom(5555).first, 0);
  const auto lines = LogLines();
  // The message must name the room and both ends of the range, so that whoever reads the log knows
  // which setting to widen.
  const std::string why = "room 5555 cannot listen on 127.0.0.1: no port from " + std::to_string(ports_.first()) +
                          " to " + std::to_string(ports_.last()) + " is free";
  EXPECT_NE(
      std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(why) != std::string::npos; }),
      lines.end());
}

// The configured schedule against the one the anchor reset, across restarts.
class RestartWithSchedule : public Restart {
protected:
  servers::ServerOptions Options() override {
    // A name in front of :: is looked up as a class or namespace, so this still means the base
    // class although a method below is also called Restart.
    auto o = Restart::Options();
    for (auto& room : o.rooms)
      if (room.id == kStaffed) room.schedule = configured_;
    return o;
  }
  // Asks the running servers, not the file. The result is dereferenced without a check, so the
  // room has to exist.
  Schedule Stored() { return servers_.FindRoom(kStaffed)->schedule; }
  void Restart() {
    servers_.Stop();
    StartServers();
  }
  // Options reads this at each start, so a test edits the config by assigning here and restarting.
  Schedule configured_{1'800'000'000, 1'800'003'600, 0, 0, 0, 0};
};

// Follows one schedule through three restarts. Comparing the config with the schedule in force
// would not do: after the anchor's reset they differ although nobody edited the config. The
// comparison has to be with the config of the previous start.
TEST_F(RestartWithSchedule, TheConfigWinsOnlyWhenItChangedSinceTheLastStart) {
  EXPECT_EQ(Stored(), configured_);
  const Schedule reset{1'800'000'600, 1'800'004'200, 0, 0, 0, 0};
  {
    auto anchor = Member(kStaffed, 10, "老师", 1);
    anchor->Send(ResetSchedule(kStaffed, reset));
    ASSERT_TRUE(anchor->WaitApp(SUB_RESET_SCHEDULE_REPLY));
  }
  Restart();
  EXPECT_EQ(Stored(), reset) << "an unchanged config undid the anchor's reset";
  configured_.broadcast_end = 1'800'007'200;
  Restart();
  EXPECT_EQ(Stored(), configured_) << "the administrator's new schedule was ignored";
  // One more start with the same config must change nothing: the new value has now become the
  // known one.
  Restart();
  EXPECT_EQ(Stored(), configured_);
}

TEST(Config, ReadsTheServerAndItsRooms) {
  std::istringstream in(R"(
; comment
[server]
bind = 0.0.0.0
advertise = 192.168.1.20
centre_port = 7100
store_port = 0
db = /var/lib/dodori/rooms.db
store_dir = /var/lib/dodori/store
centre_password = abcdefghijklmnopqrstuv
auto_rooms = yes
max_room_capacity = 3000
text_rate = 5
upload_limit = 1048576
auto_room_capacity = 300
auto_room_idle = 120
room_ports = 7100 - 7199

[room 1002]
name = 三年二班
anchor = 10
members = 20, 21
capacity = 500
password = room-secret
broadcast_begin = 1800000000
close_chatroom = 1800009000
)");
  servers::ServerOptions o;
  std::string error;
  ASSERT_TRUE(servers::ParseConfig(in, "test.ini", o, &error)) << error;
  EXPECT_EQ(o.bind, "0.0.0.0");
  EXPECT_EQ(o.advertise, "192.168.1.20");
  EXPECT_EQ(o.centre_port, 7100);
  // Port 0 is a valid value and is kept as read.
  EXPECT_EQ(o.store_port, 0);
  EXPECT_EQ(o.db_path, "/var/lib/dodori/rooms.db");
  EXPECT_EQ(o.centre_password, "abcdefghijklmnopqrstuv");
  EXPECT_TRUE(o.auto_rooms);
  EXPECT_EQ(o.max_room_capacity, 3000u);
  EXPECT_EQ(o.text_rate, 5u);
  EXPECT_EQ(o.upload_limit, 1048576u);
  EXPECT_EQ(o.auto_room_capacity, 300u);
  EXPECT_EQ(o.auto_room_idle, 120u);
  // The range is written with spaces around the dash, and they must not matter.
  EXPECT_EQ(o.room_port_first, 7100);
  EXPECT_EQ(o.room_port_last, 7199);
  ASSERT_EQ(o.rooms.size(), 1u);
  const servers::RoomConfig& r = o.rooms[0];
  EXPECT_EQ(r.id, 1002u);
  EXPECT_EQ(r.name, "三年二班");
  EXPECT_EQ(r.anchor, 10u);
  EXPECT_EQ(r.members, (std::set<uint32_t>{20, 21}));
  EXPECT_EQ(r.capacity, 500u);
  EXPECT_EQ(r.password, "room-secret");
  // The schedule is optional and is present here because the section gives two of its keys.
  // Asserted first, since the next lines dereference it.
  ASSERT_TRUE(r.schedule);
  EXPECT_EQ(r.schedule->broadcast_begin, 1800000000u);
  EXPECT_EQ(r.schedule->close_chatroom, 1800009000u);
}

TEST(Config, BadLinesNameTheKeyAndNeverTheSecret) {
  struct Case {
    std::string text;
    std::string mentions;
  };
  // The rows cover numbers out of range or overflowing, a reversed range, a range with one end,
  // unknown keys and sections, and lines outside a section. Each error has to carry the file name
  // with a colon and the text in mentions.
  for (const Case& c : std::vector<Case>{
           {"[server]\ncentre_port = 70000", "centre_port"},
           {"[server]\ncentre_port = -1", "centre_port"},
           {"[server]\ncentre_password = tooshort-secret", "centre_password"},
           {"[server]\nbind = localhost", "bind"},
           {"[server]\nauto_rooms = maybe", "auto_rooms"},
           {"[server]\nauto_room_capacity = 0", "auto_room_capacity"},
           {"[server]\nauto_room_idle = 0", "auto_room_idle"},
           {"[server]\nroom_ports = 7199-7100", "room_ports"},
           {"[server]\nroom_ports = 0-10", "room_ports"},
           {"[server]\nroom_ports = 7100-70000", "room_ports"},
           {"[server]\nroom_ports = 7100", "room_ports"},
           {"[server]\nmax_room_capacity = 99999999999999999999999", "max_room_capacity"},
           {"[server]\nno_such_key = 1", "no_such_key"},
           {"[server]\njust a line", "key = value"},
           {"centre_port = 7000", "outside a section"},
           {"[room abc]", "room"},
           {"[room 0]", "room"},
           {"[room 5]\nmembers = 1,x", "members"},
           {"[room 5]\ncapacity = 0", "capacity"},
           {"[room 5]\npassword = " + std::string(64, 's'), "password"},
           {"[rooms]", "rooms"},
       }) {
    std::istringstream in(c.text);
    servers::ServerOptions o;
    std::string error;
    EXPECT_FALSE(servers::ParseConfig(in, "bad.ini", o, &error)) << c.text;
    EXPECT_NE(error.find("bad.ini:"), std::string::npos) << error;
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    EXPECT_EQ(error.find("tooshort-secret"), std::string::npos) << error;
    // The password in the table is 64 times the same letter, so looking for eight in a row also
    // catches a message that quotes just a part of it.
    EXPECT_EQ(error.find("ssssssss"), std::string::npos) << error;
  }
}

TEST(Config, AFileFromAnotherEditorReadsAsWritten) {
  // A byte-order mark, comments after values, and values that hold ";" or "#" without a space before.
  std::istringstream in(
      "\xEF\xBB\xBF[server]\ncentre_port = 7100 ; the usual one\n"
      "[room 1002]   # second grade\ncapacity = 50 ; fifty\nname = 三年二班#1\tword\n"
      "password = a;b#c\n");
  servers::ServerOptions o;
  std::string error;
  ASSERT_TRUE(servers::ParseConfig(in, "notepad.ini", o, &error)) << error;
  EXPECT_EQ(o.centre_port, 7100);
  ASSERT_EQ(o.rooms.size(), 1u);
  EXPECT_EQ(o.rooms[0].capacity, 50u);
  EXPECT_EQ(o.rooms[0].name, "三年二班#1\tword");
  // A ";" or "#" starts a comment only after white space: "50 ; fifty" reads as 50, while "a;b#c"
  // and the "#1" in the name stay whole.
  EXPECT_EQ(o.rooms[0].password, "a;b#c");
}

TEST(Config, ASectionGivenTwiceNamesBothLines) {
  for (const std::string text :
       {"[room 1001]\nname = a\n\n[room 1001]\nname = b\n", "[room 1001]\nname = a\n\n[room 01001]\nname = b\n",
        "[server]\ntext_rate = 5\n\n[server]\ntext_rate = 6\n"}) {
    std::istringstream in(text);
    servers::ServerOptions o;
    std::string error;
    EXPECT_FALSE(servers::ParseConfig(in, "twice.ini", o, &error)) << text;
    EXPECT_NE(error.find("twice.ini:4: "), std::string::npos) << error;
    EXPECT_NE(error.find("first on line 1"), std::string::npos) << error;
  }
}

// An endless source repeating one pattern, up to a budget no config file needs,
// counting what the reader took.
class EndlessSource : public std::streambuf {
public:
  EndlessSource(std::string pattern, size_t budget) : pattern_(std::move(pattern)), budget_(budget) {}
  // Counts what was handed over in whole buffers of at least 4096 bytes, so it can be somewhat
  // more than the parser really looked at.
  size_t taken() const { return taken_; }

protected:
  int_type underflow() override {
    // The budget makes a reader without a limit of its own end in a failed test instead of running
    // on for ever.
    if (taken_ >= budget_) return traits_type::eof();
    buf_.clear();
    while (buf_.size() < 4096) buf_ += pattern_;
    // The pointers go straight into buf_, so it must not change until the stream has used it up
    // and calls underflow again.
    setg(buf_.data(), buf_.data(), buf_.data() + buf_.size());
    taken_ += buf_.size();
    return traits_type::to_int_type(buf_[0]);
  }

private:
  std::string pattern_, buf_;
  size_t budget_, taken_ = 0;
};

TEST(Config, AnEndlessFileIsRefusedAfterABoundedRead) {
  // Each pattern strains a different thing: one line that does not end, endless lines that are
  // harmless comments, and a section repeated without end.
  for (const std::string pattern : {"x", "#\n", "[server]\n"}) {
    EndlessSource source(pattern, size_t(64) << 20);
    std::istream in(&source);
    servers::ServerOptions o;
    std::string error;
    EXPECT_FALSE(servers::ParseConfig(in, "endless.ini", o, &error)) << pattern;
    EXPECT_NE(error.find("endless.ini:"), std::string::npos) << error;
    // The source would give 64 MiB, but the parser has to refuse before 1 MiB has been taken.
    EXPECT_LT(source.taken(), size_t(1) << 20) << pattern;
  }
}

}  // namespace
}  // namespace dodori::test
