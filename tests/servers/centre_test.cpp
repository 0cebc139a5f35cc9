// The centre server over the wire: lookups, auto-created rooms, schedule resets.
#include <algorithm>

#include "ServerFixture.h"

namespace dodori::test {
namespace {

TEST_F(ServersTest, LookupOfAKnownRoomNamesItsChatServer) {
  auto [result, rec] = LookupRoom(kStaffed);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(rec.name, "小班");
  EXPECT_EQ(rec.room_id, kStaffed);
  EXPECT_EQ(rec.DottedAddress(), "127.0.0.1");
  EXPECT_NE(rec.port, 0);
  EXPECT_NE(rec.port, servers_.centre_port());
  EXPECT_EQ(rec.pid, uint32_t(getpid()));
  EXPECT_EQ(rec.max_connections, 3u);
  EXPECT_EQ(rec.password.size(), 22u);  // generated, since the configuration gave none

  // The record really opens the room: its password is the room peer's.
  RawPeer p;
  EXPECT_EQ(p.Connect(rec.port, rec.password), ID_CONNECTION_REQUEST_ACCEPTED);
  RawPeer wrong;
  EXPECT_EQ(wrong.Connect(rec.port, servers::kLocalCentrePassword), ID_INVALID_PASSWORD);
}

TEST_F(ServersTest, EveryRoomHasItsOwnPeerAndPassword) {
  auto [r1, demo] = LookupRoom(kDemo);
  auto [r2, staffed] = LookupRoom(kStaffed);
  ASSERT_EQ(r1, 0);
  ASSERT_EQ(r2, 0);
  EXPECT_NE(demo.port, staffed.port);
  EXPECT_NE(demo.password, staffed.password);
  // A second lookup finds the same running room.
  auto [r3, again] = LookupRoom(kDemo);
  EXPECT_EQ(again.port, demo.port);
  EXPECT_EQ(again.password, demo.password);
}

TEST_F(ServersTest, CentreRefusesAWrongPassword) {
  RawPeer p;
  EXPECT_EQ(p.Connect(servers_.centre_port(), "not-the-centre-password"), ID_INVALID_PASSWORD);
}

TEST_F(ServersTest, AutoRoomTakesTheLookupsScheduleAndACappedCapacity) {
  const Schedule s{1'800'000'100, 1'800'003'600, 1'800'000'000, 1'800'000'000, 1'800'007'200, 0};
  // A capacity from the wire that RakNet could never reserve is capped by the server setting.
  auto [result, rec] = LookupRoom(7777, s, 0xFFFFFFFFu);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(rec.room_id, 7777u);
  EXPECT_FALSE(rec.name.empty());
  EXPECT_EQ(rec.schedule, s);
  EXPECT_EQ(rec.max_connections, servers::ServerOptions{}.auto_room_capacity);
}

class FewAutoRooms : public ServersTest {
  servers::ServerOptions Options() override {
    auto o = ServersTest::Options();
    o.max_auto_rooms = 2;
    return o;
  }
};

// Waits up to 5 s (the registry looks for idle rooms about once a second).
template <class Pred>
bool Eventually(Pred pred) {
  for (auto deadline = Clock::now() + 5s; Clock::now() < deadline; std::this_thread::sleep_for(20ms))
    if (pred()) return true;
  return false;
}

class IdleAutoRooms : public ServersTest {
  servers::ServerOptions Options() override {
    auto o = ServersTest::Options();
    o.max_auto_rooms = 2;
    o.auto_room_idle = 60;
    return o;
  }
};

TEST_F(IdleAutoRooms, AnEmptyAutoRoomClosesAndFreesItsPlace) {
  auto [r1, idle] = LookupRoom(7001);
  auto [r2, used] = LookupRoom(7002);
  ASSERT_EQ(r1, 0);
  ASSERT_EQ(r2, 0);
  EXPECT_GT(LookupRoom(7003).first, 0);  // two are open
  RawPeer member;
  ASSERT_EQ(Join(member, used, 100, "小明", 0), 0);

  now_ += 59;
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(servers_.FindRoom(7001)) << "closed before its idle time";
  now_ += 1;
  EXPECT_TRUE(Eventually([&] { return !servers_.FindRoom(7001); }));
  // Its peer is gone with it; the occupied room and the configured ones serve on.
  RawPeer late;
  EXPECT_NE(late.Connect(idle.port, idle.password), ID_CONNECTION_REQUEST_ACCEPTED);
  EXPECT_TRUE(servers_.FindRoom(7002));
  EXPECT_TRUE(servers_.FindRoom(kStaffed));
  auto [r3, fresh] = LookupRoom(7003);
  EXPECT_EQ(r3, 0) << "the closed room still counted";
  EXPECT_EQ(LookupRoom(7002).second.port, used.port);
}

TEST_F(IdleAutoRooms, TheIdleTimeStartsWhenTheLastMemberLeaves) {
  auto [r1, rec] = LookupRoom(7001);
  ASSERT_EQ(r1, 0);
  {
    RawPeer member;
    ASSERT_EQ(Join(member, rec, 100, "小明", 0), 0);
    now_ += 600;  // long past the idle time, but occupied
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(servers_.FindRoom(7001));
  }
  ASSERT_TRUE(Eventually([&] {
    const auto lines = LogLines();
    return std::any_of(lines.begin(), lines.end(),
                       [](const std::string& l) { return l.find("room 7001: disconnected") != std::string::npos; });
  }));
  now_ += 59;
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(servers_.FindRoom(7001));
  now_ += 1;
  EXPECT_TRUE(Eventually([&] { return !servers_.FindRoom(7001); }));
}

TEST_F(FewAutoRooms, LookupsCreateOnlySoManyRooms) {
  // Every created room reserves its capacity at once, so their number is bounded.
  EXPECT_EQ(LookupRoom(7001).first, 0);
  EXPECT_EQ(LookupRoom(7002).first, 0);
  EXPECT_GT(LookupRoom(7003).first, 0);
  EXPECT_EQ(LookupRoom(7001).first, 0);  // created ones still resolve
  EXPECT_EQ(LookupRoom(kDemo).first, 0);
}

class CentreWithoutAutoRooms : public ServersTest {
  servers::ServerOptions Options() override {
    auto o = ServersTest::Options();
    o.auto_rooms = false;
    return o;
  }
};

TEST_F(CentreWithoutAutoRooms, UnknownRoomGivesANonZeroResult) {
  auto [result, rec] = LookupRoom(7777);
  EXPECT_NE(result, 0);
  EXPECT_NE(result, -1);
  EXPECT_FALSE(servers_.FindRoom(7777));
  // Known rooms still resolve.
  EXPECT_EQ(LookupRoom(kDemo).first, 0);
}

// Sends a reset over a centre connection with the given role; the reply's result and schedule.
std::pair<int, Schedule> CentreReset(RawPeer& c, uint32_t room, const Schedule& s) {
  c.Send(ResetSchedule(room, s));
  auto reply = c.WaitApp(SUB_RESET_SCHEDULE_REPLY);
  if (!reply) return {-1, {}};
  PacketReader r = reply->Body();
  const int result = r.U8();
  return {result, result == 0 ? Schedule::Read(r) : Schedule{}};
}

TEST_F(ServersTest, CentreStoresAnAnchorsValidReset) {
  const Schedule s{1'800'000'600, 1'800'004'200, 1'800'000'000, 1'800'000'000, 1'800'005'000, 0};
  auto anchor = Centre(1);
  auto [result, confirmed] = CentreReset(*anchor, kDemo, s);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(confirmed, s);
  // Later lookups hand out the stored schedule.
  EXPECT_EQ(LookupRoom(kDemo).second.schedule, s);
}

TEST_F(ServersTest, CentreRefusesBadResets) {
  const Schedule good{1'800'000'600, 1'800'004'200, 0, 0, 0, 0};
  const Schedule backwards{1'800'004'200, 1'800'000'600, 0, 0, 0, 0};
  const Schedule before = LookupRoom(kDemo).second.schedule;
  struct Case {
    const char* what;
    uint8_t role;
    uint32_t room;
    Schedule schedule;
  };
  for (const Case& c : {Case{"from a viewer", 0, kDemo, good}, Case{"from another member", 2, kDemo, good},
                        Case{"end before begin", 1, kDemo, backwards}, Case{"unknown room", 1, 99999, good}}) {
    auto centre = Centre(c.role);
    auto [result, schedule] = CentreReset(*centre, c.room, c.schedule);
    EXPECT_GT(result, 0) << c.what;
  }
  EXPECT_EQ(LookupRoom(kDemo).second.schedule, before);
}

TEST_F(ServersTest, CentreDropsMalformedRequestsAndKeepsServing) {
  auto c = Centre(1);
  const std::vector<std::vector<uint8_t>> table = {
      {ID_APP_PACKET},                                        // no sub-id
      {ID_APP_PACKET, SUB_SET_ROLE},                          // role missing
      {ID_APP_PACKET, SUB_LOOKUP_ROOM, 0, 0, 3},              // room id cut short
      {ID_APP_PACKET, SUB_LOOKUP_ROOM, 0, 0, 3, 0xE9, 0, 0},  // schedule cut short
      {ID_APP_PACKET, SUB_RESET_SCHEDULE, 0, 0, 3, 0xE9, 1},  // schedule cut short
      {ID_APP_PACKET, 200, 1, 2, 3},                          // unknown sub-id
  };
  for (const auto& bytes : table) c->Send(bytes);
  EXPECT_TRUE(c->Collect(300ms).empty());
  c->Send(Lookup(kDemo));
  auto info = c->WaitApp(SUB_ROOM_INFO_A);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Body().U8(), 0);
}

}  // namespace
}  // namespace dodori::test
