// What survives a restart, and the config file that seeds it.
#include <filesystem>
#include <sstream>
#include <streambuf>

#include "Config.h"
#include "RoomStore.h"
#include "ServerFixture.h"

namespace dodori::test {
namespace {

std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()))).string();
}

TEST(RoomStore, RoomsRoundTripThroughTheFile) {
  const std::string path = TempPath("dodori-rooms.db");
  std::filesystem::remove(path);
  servers::Room r;
  r.id = 0xFFFFFFFFu;  // the largest id still reads back unsigned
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
  {
    servers::RoomStore store(path);
    ASSERT_TRUE(store.Save(r));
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

TEST(RoomStore, AnUnopenableDatabaseIsAnError) {
  EXPECT_THROW(servers::RoomStore("/nonexistent-dir/x/rooms.db"), std::runtime_error);
}

class Restart : public ServersTest {
protected:
  void SetUp() override {
    std::filesystem::remove(db_);
    ServersTest::SetUp();
  }
  void TearDown() override {
    ServersTest::TearDown();
    std::filesystem::remove(db_);
  }
  servers::ServerOptions Options() override {
    auto o = ServersTest::Options();
    o.db_path = db_;
    return o;
  }
  std::string db_ = TempPath("dodori-restart.db");
};

TEST_F(Restart, RoomsAndTheirStateSurviveARestart) {
  const Schedule s{1'800'000'600, 1'800'004'200, 0, 0, 1'800'009'000, 0};
  auto [r0, before] = LookupRoom(kDemo);
  {
    auto anchor = Member(kDemo, 1, "老师", 1);
    RakNet::BitStream mute, perm;
    PacketWriter(mute, SUB_MUTE).U8(1).U32(0);
    PacketWriter(perm, SUB_PERMISSION).U8(255).U32(2 | 1024);
    anchor->Send(mute);
    anchor->Send(perm);
    anchor->Send(ResetSchedule(kDemo, s));
    ASSERT_TRUE(anchor->WaitApp(SUB_RESET_SCHEDULE_REPLY));
    // The first anchor claim of an auto-created room makes that userid its anchor.
    LookupRoom(5555);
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
  m.U8();
  EXPECT_EQ(m.U32(), 2u | 1024u);
  EXPECT_TRUE(viewer.WaitApp(SUB_MUTE));

  auto [r2, auto_room] = LookupRoom(5555);
  RawPeer impostor, real;
  EXPECT_GT(Join(impostor, auto_room, 78, "冒充", 1), 0);
  EXPECT_EQ(Join(real, auto_room, 77, "新老师", 1), 0);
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
  EXPECT_EQ(o.store_port, 0);
  EXPECT_EQ(o.db_path, "/var/lib/dodori/rooms.db");
  EXPECT_EQ(o.centre_password, "abcdefghijklmnopqrstuv");
  EXPECT_TRUE(o.auto_rooms);
  EXPECT_EQ(o.max_room_capacity, 3000u);
  EXPECT_EQ(o.text_rate, 5u);
  EXPECT_EQ(o.upload_limit, 1048576u);
  ASSERT_EQ(o.rooms.size(), 1u);
  const servers::RoomConfig& r = o.rooms[0];
  EXPECT_EQ(r.id, 1002u);
  EXPECT_EQ(r.name, "三年二班");
  EXPECT_EQ(r.anchor, 10u);
  EXPECT_EQ(r.members, (std::set<uint32_t>{20, 21}));
  EXPECT_EQ(r.capacity, 500u);
  EXPECT_EQ(r.password, "room-secret");
  ASSERT_TRUE(r.schedule);
  EXPECT_EQ(r.schedule->broadcast_begin, 1800000000u);
  EXPECT_EQ(r.schedule->close_chatroom, 1800009000u);
}

TEST(Config, BadLinesNameTheKeyAndNeverTheSecret) {
  struct Case {
    std::string text;
    std::string mentions;
  };
  for (const Case& c : std::vector<Case>{
           {"[server]\ncentre_port = 70000", "centre_port"},
           {"[server]\ncentre_port = -1", "centre_port"},
           {"[server]\ncentre_password = tooshort-secret", "centre_password"},
           {"[server]\nbind = localhost", "bind"},
           {"[server]\nauto_rooms = maybe", "auto_rooms"},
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
    EXPECT_EQ(error.find("ssssssss"), std::string::npos) << error;
  }
}

// An endless source repeating one pattern, up to a budget no config file needs,
// counting what the reader took.
class EndlessSource : public std::streambuf {
public:
  EndlessSource(std::string pattern, size_t budget) : pattern_(std::move(pattern)), budget_(budget) {}
  size_t taken() const { return taken_; }

protected:
  int_type underflow() override {
    if (taken_ >= budget_) return traits_type::eof();
    buf_.clear();
    while (buf_.size() < 4096) buf_ += pattern_;
    setg(buf_.data(), buf_.data(), buf_.data() + buf_.size());
    taken_ += buf_.size();
    return traits_type::to_int_type(buf_[0]);
  }

private:
  std::string pattern_, buf_;
  size_t budget_, taken_ = 0;
};

TEST(Config, AnEndlessFileIsRefusedAfterABoundedRead) {
  for (const std::string pattern : {"x", "#\n", "[server]\n"}) {
    EndlessSource source(pattern, size_t(64) << 20);
    std::istream in(&source);
    servers::ServerOptions o;
    std::string error;
    EXPECT_FALSE(servers::ParseConfig(in, "endless.ini", o, &error)) << pattern;
    EXPECT_NE(error.find("endless.ini:"), std::string::npos) << error;
    EXPECT_LT(source.taken(), size_t(1) << 20) << pattern;
  }
}

}  // namespace
}  // namespace dodori::test
