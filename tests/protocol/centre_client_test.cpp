// The centre client on its own: replies, timeouts and the room listing.
#include <cstdlib>
#include <ctime>

#include "CentClient.h"
#include "ConnectionFixture.h"

using namespace dodori;

namespace {

using namespace testkit;

// Pairs a real loopback server with a centre client whose request timers run on a manual clock, so
// a ten-second timeout costs no waiting. The clock and server are declared before the client, so
// they are built first and outlive it.
struct Centre : ::testing::Test {
  ManualClock clock;
  ScriptedServer server;
  Counting<CentClient> cent{clock};

  // Leaves the client waiting for the answer to its role packet. ShortenTimeout comes after
  // Connect because it does nothing while Peer() is null. Reading the role packet also matters:
  // NextPacket is what records the client's address, and server.Send needs it. A failed ASSERT
  // here returns only from this helper, not from the calling test.
  void ConnectRoleSent(uint8_t broadcast_role = 0) {
    cent.SetUserInfo(Viewer(broadcast_role));
    cent.SetRoom(kRoomId, kMaxConnections);
    cent.SetSchedule(kStartSchedule);
    ASSERT_TRUE(cent.SetServer("127.0.0.1", server.Port(), kPassword));
    ASSERT_TRUE(cent.Connect(false));
    ShortenTimeout(cent);
    PollUntilHandled(cent);
    ASSERT_EQ(cent.State(), STATE_CENT_ROLE_SENT);
    ASSERT_EQ(server.NextPacket(), std::string(Bytes(SUB_SET_ROLE).u8(broadcast_role)));
  }
  // Accepting the role makes the client send its lookup. That packet is taken off the server's
  // queue here, so a later NextPacket does not return it.
  void LookupSent() {
    ConnectRoleSent();
    server.Send(Bytes(SUB_SET_ROLE_REPLY).u8(0));
    PollUntilHandled(cent);
    ASSERT_EQ(cent.State(), STATE_CENT_LOOKUP_SENT);
    ASSERT_FALSE(server.NextPacket().empty());
  }
  // Returns the first poll that handled a packet, so nothing else may be waiting in the client's
  // queue when this is called.
  Seen Deliver(const std::string& packet) {
    server.Send(packet);
    return PollUntilHandled(cent);
  }
};

struct Reply {
  const char* label;
  std::string packet;
  std::string text;
};

// GoogleTest prints a failing parameter through this operator; without it the output would be a
// dump of the object's bytes.
std::ostream& operator<<(std::ostream& os, const Reply& c) { return os << c.label; }

// An empty text means that the packet yields no event. The room count on the wire is not taken at
// its word: 4000000000 with no record behind it reports 0 rooms, just like a true empty list.
const Reply kReplies[] = {
    {"admin_login_ok", Bytes(SUB_ADMIN_LOGIN_REPLY).u8(0), "admin login success."},
    {"admin_login_failed", Bytes(SUB_ADMIN_LOGIN_REPLY).u8(1), "admin login fail."},
    {"close_room_ok", Bytes(SUB_CLOSE_ROOM_REPLY).u8(0), "close room success."},
    {"close_room_failed", Bytes(SUB_CLOSE_ROOM_REPLY).u8(1), "close room fail."},
    {"close_room_no_such_room", Bytes(SUB_CLOSE_ROOM_REPLY).u8(2), "room not exist."},
    {"close_room_other_result", Bytes(SUB_CLOSE_ROOM_REPLY).u8(3), ""},
    {"role_refused", Bytes(SUB_SET_ROLE_REPLY).u8(2), "设置直播权限失败"},
    {"room_list_empty", Bytes(SUB_ROOM_LIST).u8(0).u32(0), "\n0 rooms running.\n"},
    {"room_list_hostile_count", Bytes(SUB_ROOM_LIST).u8(0).u32(4000000000u), "\n0 rooms running.\n"},
    {"unknown_sub_id_is_dropped", Bytes(SUB_TEXT).str("x"), ""},
};

struct CentreReply : Centre, ::testing::WithParamInterface<Reply> {};

TEST_P(CentreReply, EventText) {
  ConnectRoleSent();
  const Seen e = Deliver(GetParam().packet);
  EXPECT_EQ(e.text, GetParam().text);
  EXPECT_EQ(e.len, GetParam().text.size());
  // The sub-id is filled in even where the text is empty, as for the dropped packet. The cast
  // keeps ids above 127 from comparing as negative chars.
  EXPECT_EQ(e.sub_id, uint8_t(GetParam().packet[1]));
  EXPECT_EQ(PollOnce(cent).len, 0u) << "no status follows";
}

// Labels become part of the test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Catalogue, CentreReply, ::testing::ValuesIn(kReplies),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(Centre, AdminLoginReplyStopsTheRequestTimer) {
  ConnectRoleSent();
  // Proves that the timer was running, so the 0 below is the reply's doing.
  ASSERT_NE(cent.RequestTime(), 0);
  Deliver(Bytes(SUB_ADMIN_LOGIN_REPLY).u8(0));
  EXPECT_EQ(cent.RequestTime(), 0);
}

TEST_F(Centre, SuccessfulLookupStoresTheRoomAndDisconnects) {
  LookupSent();
  Bytes answer(SUB_ROOM_INFO_B);
  answer.u8(0);
  const Seen e = Deliver(RoomRecordBytes(answer, "物理课", 7001));
  EXPECT_EQ(e.len, 0u);
  EXPECT_EQ(cent.Peer(), nullptr);
  EXPECT_TRUE(cent.TakeRoomInfoReady());
  // Taking the flag clears it, so one lookup answer is acted on once.
  EXPECT_FALSE(cent.TakeRoomInfoReady());
  EXPECT_EQ(cent.Room().DottedAddress(), "127.0.0.1");
  EXPECT_EQ(cent.Room().port, 7001);
}

// Both sub-ids carry a refusal with result 1, but they treat the record of an earlier lookup
// differently: A leaves the name in place, B empties the record.
TEST_F(Centre, FailedLookupKeepsOrClearsTheStoredRecordBySubId) {
  LookupSent();
  Bytes answer(SUB_ROOM_INFO_A);
  answer.u8(0);
  Deliver(RoomRecordBytes(answer, "化学课", 7001));
  ASSERT_EQ(cent.Room().name, "化学课");

  // Only a reset opens a new connection on which further answers can arrive.
  cent.SetUserInfo(Viewer(1));
  ASSERT_TRUE(cent.ResetSchedule(kStartSchedule));
  ShortenTimeout(cent);
  PollUntilHandled(cent);
  // Takes the role packet and, on the way, points the server at the new connection. Without this
  // call Deliver would still send to the one that the first answer ended.
  server.NextPacket();
  const Seen a = Deliver(Bytes(SUB_ROOM_INFO_A).u8(1));
  EXPECT_EQ(a.text, "聊天室还没创建，试试退出后重新进入吧");
  EXPECT_EQ(cent.Room().name, "化学课");
  EXPECT_EQ(cent.RequestTime(), 0);
  const Seen b = Deliver(Bytes(SUB_ROOM_INFO_B).u8(1));
  EXPECT_EQ(b.text, "获取聊天室失败");
  EXPECT_EQ(cent.Room().name, "");
  EXPECT_EQ(cent.Room().room_id, 0u);
}

// The role timeout falls back to STATE_CONNECTED, and ten more seconds in that state give the
// second text. The lookup's own timeout is covered by the next test.
TEST_F(Centre, UnansweredRoleAndLookupTimeOutWithTheirOwnTexts) {
  ConnectRoleSent();
  clock.Advance(10);
  EXPECT_EQ(PollOnce(cent).text, "登录超时,正在重连...");
  EXPECT_EQ(cent.State(), STATE_CONNECTED);
  clock.Advance(10);
  EXPECT_EQ(PollOnce(cent).text, "超时(2)，正在重连...");
}

TEST_F(Centre, UnansweredLookupTimesOut) {
  LookupSent();
  clock.Advance(10);
  EXPECT_EQ(PollOnce(cent).text, "获取聊天室超时,正在重连...");
  EXPECT_EQ(cent.RetryCount(), 1);
}

// ResetSchedule opens the connection itself, so Connect is not called. The reset goes out after
// the role reply, again at 10 and 20 seconds, and is given up at 30. At 40 seconds nothing more
// happens.
TEST_F(Centre, ScheduleResetIsSentThreeTimesThenFails) {
  cent.SetUserInfo(Viewer(1));
  cent.SetRoom(kRoomId, kMaxConnections);
  cent.SetServer("127.0.0.1", server.Port(), kPassword);
  const Schedule s{1700000000, 1700090000, 1700000000, 1700000000, 1700099000, 30};
  ASSERT_TRUE(cent.ResetSchedule(s));
  ShortenTimeout(cent);
  PollUntilHandled(cent);
  ASSERT_EQ(server.NextPacket(), std::string(Bytes(SUB_SET_ROLE).u8(1)));
  Deliver(Bytes(SUB_SET_ROLE_REPLY).u8(0));
  const std::string reset = Bytes(SUB_RESET_SCHEDULE).u32(kRoomId).schedule(s);
  ASSERT_EQ(server.NextPacket(), reset);
  EXPECT_FALSE(cent.ResetPending());
  for (int i = 0; i < 2; ++i) {
    clock.Advance(10);
    EXPECT_EQ(PollOnce(cent).text, "重新设置直播时间超时，正在重试...");
    EXPECT_EQ(server.NextPacket(), reset);
  }
  clock.Advance(10);
  EXPECT_EQ(PollOnce(cent).text, "重新设置直播时间失败！");
  clock.Advance(10);
  EXPECT_EQ(PollOnce(cent).len, 0u);
  // Waits 200 ms instead of the default two seconds, because an expected silence uses up the whole
  // wait.
  EXPECT_EQ(server.NextPacket(200ms), "");
}

// The report formats times in local time; UTC keeps the expectation fixed.
struct RoomListReport : Centre {
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the changed TZ before any time is formatted.
    tzset();
  }
};

Bytes& RoomStatusBytes(Bytes& b, std::string_view name, uint32_t n) {
  return RoomRecordBytes(b, name, uint16_t(7000 + n))
      .u32(10 + n)
      .u32(20 + n)
      .u32(30 + n)
      .u32(40 + n)
      .str("2023-11-14 22:13:20 and more than 23 bytes")
      .u32(50 + n);
}

TEST_F(RoomListReport, OneBlockPerRoomThenTheCount) {
  ConnectRoleSent();
  Bytes list(SUB_ROOM_LIST);
  list.u8(0).u32(2);
  RoomStatusBytes(list, "一班", 1);
  RoomStatusBytes(list, "二班", 2);
  const Seen e = Deliver(list);
  const std::string block =
      "\n[%s]\t127.0.0.1:%d  pid=4321\tmax_connections=300\n  usr_cnt = %d\t group_cnt=%d\tcpu = %d%% \tmem = %d%% "
      "\tvmem = %dMB\n  [begin] : 2023-11-14 22:15:00  [end] : 2023-11-15 00:15:00  [close] : 2023-11-15 01:15:00\n"
      "  [rectm] : 2023-11-14 22:13:20 and\n";
  char one[512], two[512];
  // The group count is last on the wire but second among the report's figures, hence 51 before 21.
  std::snprintf(one, sizeof one, block.c_str(), "一班", 7001, 11, 51, 21, 31, 41);
  std::snprintf(two, sizeof two, block.c_str(), "二班", 7002, 12, 52, 22, 32, 42);
  EXPECT_EQ(e.text, std::string(one) + two + "\n2 rooms running.\n");
  EXPECT_EQ(e.len, e.text.size());
  ASSERT_EQ(cent.Listing().rooms.size(), 2u);
  EXPECT_EQ(cent.Listing().rooms[1].rectm, "2023-11-14 22:13:20 and");
}

// 400 rooms at about 280 bytes make some 112000 bytes, well past the limit. Only the text is cut;
// the listing still holds all 400 rooms.
TEST_F(RoomListReport, LongReportIsCutTo64KiB) {
  ConnectRoleSent();
  const uint32_t rooms = 400;  // about 280 bytes of report each
  Bytes list(SUB_ROOM_LIST);
  list.u8(0).u32(rooms);
  for (uint32_t i = 0; i < rooms; ++i) RoomStatusBytes(list, "房间", i);
  const Seen e = Deliver(list);
  EXPECT_EQ(cent.Listing().rooms.size(), rooms);
  EXPECT_EQ(e.len, e.text.size());
  EXPECT_LE(e.len, 65535u);
  EXPECT_GT(e.len, 65535u - 4);  // cut at the limit, between characters
  EXPECT_TRUE(e.text.starts_with("\n[房间]\t127.0.0.1:7000"));
}

}  // namespace
