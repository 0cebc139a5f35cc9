// The servers with real ChatConnections: what the chat window sees end to end.
#include "ClientUser.h"
#include "ServerFixture.h"

namespace dodori::test {
namespace {

class WithClients : public ServersTest {
protected:
  // Does not wait for the enter to succeed, so tests of refusals and of a full room can use it and
  // watch what happens.
  std::unique_ptr<ClientUser> User(uint32_t room, uint32_t userid, const std::string& nickname, uint8_t role) {
    return std::make_unique<ClientUser>(clock_, servers_.centre_port(), room, userid, nickname, role);
  }
  // A failed enter is recorded but does not end the test; the client is returned either way.
  std::unique_ptr<ClientUser> Joined(uint32_t room, uint32_t userid, const std::string& nickname, uint8_t role) {
    auto u = User(room, userid, nickname, role);
    EXPECT_TRUE(u->Entered()) << nickname;
    return u;
  }
  // The clients' clock agrees with the servers' (a time after every schedule used here).
  ManualClock clock_{1'800'000'000};
};

bool Contains(const std::vector<std::string>& texts, const std::string& fragment) {
  for (const auto& t : texts)
    if (t.find(fragment) != std::string::npos) return true;
  return false;
}

TEST_F(WithClients, TwoViewersAndAnAnchorChat) {
  auto anchor = Joined(kDemo, 1, "老师", 1);
  auto a = Joined(kDemo, 100, "小明", 0);
  auto b = Joined(kDemo, 101, "小红", 0);
  EXPECT_EQ(a->chat().SendText("老师好"), 0);
  for (ClientUser* u : {anchor.get(), b.get()}) {
    auto e = u->WaitText("老师好");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->sub_id, SUB_TEXT);
    EXPECT_EQ(e->name, "小明");
    EXPECT_EQ(e->number1, 100u);
    EXPECT_EQ(e->flag, 0);
  }
  EXPECT_EQ(anchor->chat().SendText("同学们好"), 0);
  EXPECT_TRUE(a->WaitText("同学们好"));
  EXPECT_TRUE(b->WaitText("同学们好"));
  // The sender's own line must not come back to it as an incoming text.
  EXPECT_FALSE(Contains(a->TextsWithin(300ms), "老师好"));
}

TEST_F(WithClients, RoomMuteBlocksAViewerAtTheClientAndAtTheServer) {
  auto anchor = Joined(kDemo, 1, "老师", 1);
  auto a = Joined(kDemo, 100, "小明", 0);
  EXPECT_NE(anchor->chat().SendMute(1, 0, ""), 0u);
  // The client has to learn of the mute before its own check can act on it; sending earlier would
  // test the server instead. The anchor is told as well.
  EXPECT_TRUE(a->WaitText("暂时禁言"));
  EXPECT_TRUE(anchor->WaitText("暂时禁言"));
  EXPECT_EQ(a->chat().SendText("我要说话"), 1);  // the client's own check

  // A raw peer skips that check; the server still stops it.
  auto [result, rec] = LookupRoom(kDemo);
  RawPeer raw;
  ASSERT_EQ(Join(raw, rec, 102, "绕过", 0), 0);
  raw.Send(Text(SUB_TEXT, "绕过检查"));
  EXPECT_TRUE(raw.WaitApp(SUB_NOTICE));
  EXPECT_FALSE(Contains(anchor->TextsWithin(400ms), "绕过检查"));
}

TEST_F(WithClients, PermissionMaskReachesANewcomer) {
  auto anchor = Joined(kDemo, 1, "老师", 1);
  EXPECT_NE(anchor->chat().SendPermission(255, 2048), 0u);
  // The anchor seeing its own change come back shows that the room has taken the mask before the
  // newcomer starts to enter.
  EXPECT_TRUE(anchor->WaitText("<zt_chat_cfg>"));
  auto late = User(kDemo, 100, "小明", 0);
  auto cfg = late->WaitText("<zt_chat_cfg>");
  ASSERT_TRUE(cfg);
  // The first mask the newcomer learns after entering is the room's.
  EXPECT_TRUE(late->WaitUntil([&] { return late->chat().ForbidMask() == 2048u; }));
}

TEST_F(WithClients, InvisibilityHidesAViewersTextFromViewersNotFromTheAnchor) {
  auto anchor = Joined(kDemo, 1, "老师", 1);
  auto a = Joined(kDemo, 100, "小明", 0);
  auto b = Joined(kDemo, 101, "小红", 0);
  // Item 11 with value 1 sets bit 11 of the mask, 1 << 11 = 2048, which is the bit awaited below.
  anchor->chat().SendPermission(11, 1);
  ASSERT_TRUE(a->WaitUntil([&] { return (a->chat().ForbidMask() & 2048) != 0; }));
  // Both viewers must have the bit before the text is sent; otherwise a text that got through
  // could simply have been ahead of the change.
  ASSERT_TRUE(b->WaitUntil([&] { return (b->chat().ForbidMask() & 2048) != 0; }));
  EXPECT_EQ(a->chat().SendText("只给老师看"), 0);
  EXPECT_TRUE(anchor->WaitText("只给老师看"));
  EXPECT_FALSE(Contains(b->TextsWithin(300ms), "只给老师看"));
}

TEST_F(WithClients, AFalseAnchorClaimIsRefused) {
  auto impostor = User(kDemo, 2, "假老师", 1);
  EXPECT_TRUE(impostor->WaitText("进入聊天室失败"));
  EXPECT_FALSE(impostor->chat().InRoom());
}

TEST_F(WithClients, ADuplicateLoginKicksTheOlderSession) {
  auto older = Joined(kDemo, 100, "小明", 0);
  auto newer = Joined(kDemo, 100, "小明", 0);
  EXPECT_TRUE(older->WaitText("别处登录"));
  EXPECT_TRUE(older->chat().Kicked());
  EXPECT_FALSE(newer->chat().Kicked());
  // The anchor joins after the kick and speaks, which shows that the newer session is still served
  // and not merely unaware of having been dropped.
  auto anchor = Joined(kDemo, 1, "老师", 1);
  anchor->chat().SendText("点名");
  EXPECT_TRUE(newer->WaitText("点名"));
}

TEST_F(WithClients, AScheduleResetGoesCentreThenRoomAndEveryScheduleFollows) {
  auto anchor = Joined(kDemo, 1, "老师", 1);
  auto a = Joined(kDemo, 100, "小明", 0);
  const Schedule s{1'800'000'600, 1'800'004'200, 1'800'000'000, 1'800'000'000, 1'800'009'000, 0};
  ASSERT_TRUE(anchor->conn().Centre().ResetSchedule(s));
  // The anchor must come first in this list: waiting on it polls its connections, and that polling
  // passes the centre's confirmation on to the room. Waiting on the viewer first would leave the
  // reset stuck at the centre.
  for (ClientUser* u : {anchor.get(), a.get()}) {
    // The event's text holds the schedule's values separated by commas; the first two are enough
    // to recognise it. The full schedule is compared through the client's own room record below.
    auto e = u->WaitText("1800000600,1800004200");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, "reset_schedule");
    EXPECT_EQ(u->chat().Room().schedule, s);
  }
  EXPECT_EQ(servers_.FindRoom(kDemo)->schedule, s);
}

TEST_F(WithClients, TheRoomClosesAtItsCloseTime) {
  auto anchor = Joined(kDemo, 1, "老师", 1);
  auto a = Joined(kDemo, 100, "小明", 0);
  ASSERT_TRUE(anchor->conn().Centre().ResetSchedule(Schedule{1'800'000'000, 1'800'000'030, 0, 0, 1'800'000'060, 0}));
  // The anchor's own polling carries the centre's confirmation on to the room.
  ASSERT_TRUE(anchor->WaitText("1800000000,1800000030,0,0,1800000060,0"));
  ASSERT_TRUE(a->WaitText("1800000000,1800000030,0,0,1800000060,0"));
  now_ = 1'800'000'060;
  EXPECT_TRUE(a->WaitUntil([&] { return a->chat().RoomClosed(); }));
  EXPECT_TRUE(anchor->WaitUntil([&] { return anchor->chat().RoomClosed(); }));
  EXPECT_EQ(a->chat().SendText("还能说吗"), 1);
}

TEST_F(WithClients, UserCountAnswers) {
  auto anchor = Joined(kDemo, 1, "老师", 1);
  auto a = Joined(kDemo, 100, "小明", 0);
  EXPECT_EQ(a->chat().SendText("`user_count"), 0);
  // The asker and the anchor make 2.
  auto e = a->WaitText(" user_count=2");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->text.front(), '`');
}

TEST_F(WithClients, AFullRoomStopsTheNextClient) {
  // Keeps the clients alive until the end of the test; one destroyed early would free its place.
  // The anchor takes a place too, so 1 + 2 fills the capacity of 3.
  std::vector<std::unique_ptr<ClientUser>> in;
  in.push_back(Joined(kStaffed, 10, "老师", 1));  // capacity 3
  in.push_back(Joined(kStaffed, 30, "甲", 0));
  in.push_back(Joined(kStaffed, 31, "乙", 0));
  auto fourth = User(kStaffed, 32, "丙", 0);
  EXPECT_TRUE(fourth->WaitText("聊天室已满员，聊天服务暂停！"));
}

}  // namespace
}  // namespace dodori::test
