// The coordinator: centre first, the hand-over to the chat-room server, the
// schedule reset carried from one server to the other, and the second lookup
// once the chat client's retries on an address are used up.
#include "ConnectionFixture.h"

using namespace dodori;

namespace {

using namespace testkit;

// Follows one poll through the coordinator: the centre client stores the room and closes its link,
// then the chat client takes the record and starts connecting. Once the room is entered, the chat
// server's packets come out of the same poll.
TEST_F(Connection, LookupAnswerConnectsTheChatClientInTheSamePoll) {
  UpToLookup();
  const Seen handled = AnswerLookup();
  EXPECT_TRUE(handled.handled) << "the poll returns the chat client's Connect result";
  EXPECT_EQ(handled.len, 0u);
  EXPECT_EQ(conn.Chat().State(), STATE_CONNECTING);
  EXPECT_STREQ(conn.Chat().Host(), "127.0.0.1");
  EXPECT_EQ(conn.Chat().Port(), room.Port());
  EXPECT_EQ(conn.Centre().Peer(), nullptr) << "the centre client ended its own connection";

  // Each field of the centre's answer must reach the chat client, since it connects and runs its
  // countdown from this copy.
  const RoomRecord& r = conn.Chat().Room();
  EXPECT_EQ(r.name, "数学课");
  EXPECT_EQ(r.password, kChatPassword);
  EXPECT_EQ(r.room_id, kRoomId);
  EXPECT_EQ(r.pid, kPid);
  EXPECT_EQ(r.max_connections, kMaxConnections);
  EXPECT_EQ(r.schedule, kRoomSchedule);
  EXPECT_EQ(conn.Centre().CurrentSchedule(), kRoomSchedule) << "the room's schedule replaces the one set";

  EnterRoom();
  room.Send(Bytes(SUB_TEXT).str("同学们好").str("老师").u32(1).u32(9).u8(1));
  const Seen text = NextEvent();
  EXPECT_EQ(text.sub_id, SUB_TEXT);
  EXPECT_EQ(text.text, "同学们好");
  EXPECT_EQ(text.name, "老师");
}

// An empty room name stops the hand-over: the chat client stays idle, with no host and no peer.
TEST_F(Connection, LookupAnswerWithoutARoomNameHandsNothingOver) {
  UpToLookup();
  const Seen handled = AnswerLookup("");
  EXPECT_FALSE(handled.handled);
  EXPECT_EQ(handled.len, 0u);
  EXPECT_EQ(conn.Chat().State(), STATE_IDLE);
  EXPECT_EQ(conn.Chat().Peer(), nullptr);
  EXPECT_STREQ(conn.Chat().Host(), "");
}

// The new schedule makes two round trips. The centre is asked first over a fresh connection; its
// confirmation makes the coordinator send a reset to the room, and only the room's reply becomes
// an event. The anchor role 1 is needed to ask at all.
TEST_F(Connection, ConfirmedResetIsForwardedWithoutAnEventOfItsOwn) {
  JoinRoom(1);
  const Schedule next{1700000000, 1700090000, 1700000000, 1700000000, 1700099000, 30};
  ASSERT_TRUE(conn.Centre().ResetSchedule(next));
  UntilCentreState(STATE_CENT_ROLE_SENT);  // a fresh connection to the centre
  ASSERT_EQ(centre.NextPacket(), std::string(Bytes(SUB_SET_ROLE).u8(1)));
  centre.Send(Bytes(SUB_SET_ROLE_REPLY).u8(0));
  UntilCentreState(STATE_CENT_RESET_SENT);
  ASSERT_EQ(centre.NextPacket(), std::string(Bytes(SUB_RESET_SCHEDULE).u32(kRoomId).schedule(next)));

  // Differs from the requested schedule in end, closing time and adjustment, so the checks below
  // can tell that the centre's values are forwarded, not the requested ones.
  const Schedule confirmed{1700000000, 1700091000, 1700000000, 1700000000, 1700099500, 31};
  centre.Send(Bytes(SUB_RESET_SCHEDULE_REPLY).u8(0).schedule(confirmed));
  // Waits on the sub-id because this poll has neither length nor text to wait for.
  const Seen forwarded = PollConnectionUntil(conn, [&](const Seen& s) { return s.sub_id == SUB_RESET_SCHEDULE_REPLY; });
  EXPECT_EQ(forwarded.len, 0u);
  EXPECT_EQ(forwarded.text, "");
  EXPECT_EQ(conn.Chat().State(), STATE_CHAT_RESET_SENT);
  EXPECT_EQ(conn.Chat().ScheduleResetCount(), 1);
  EXPECT_EQ(conn.Centre().CurrentSchedule(), confirmed);
  EXPECT_EQ(room.NextPacket(), std::string(Bytes(SUB_RESET_SCHEDULE).u32(kRoomId).schedule(confirmed)));

  room.Send(Bytes(SUB_RESET_SCHEDULE_REPLY).u8(0).schedule(confirmed));
  const Seen done = NextEvent();
  EXPECT_EQ(done.name, "reset_schedule");
  EXPECT_EQ(done.text, "1700000000,1700091000,1700000000,1700000000,1700099500,31");
  EXPECT_EQ(conn.Chat().Room().schedule, confirmed) << "the countdown follows the confirmed schedule";
}

// The centre has not answered the lookup when the reset is asked for. The client drops that
// connection, opens a second one and sends the reset where the lookup would have gone, so no room
// is handed to the chat client.
TEST_F(Connection, ResetDuringTheFirstLookupReplacesIt) {
  UpToLookup(1);
  const Schedule next{1700000000, 1700090000, 1700000000, 1700000000, 1700099000, 30};
  ASSERT_TRUE(conn.Centre().ResetSchedule(next));
  UntilCentreState(STATE_CENT_ROLE_SENT);
  ASSERT_EQ(centre.NextPacket(), std::string(Bytes(SUB_SET_ROLE).u8(1)));
  // Connections are counted inside NextPacket, so this check has to come after that call.
  EXPECT_EQ(centre.Connections(), 2);
  centre.Send(Bytes(SUB_SET_ROLE_REPLY).u8(0));
  UntilCentreState(STATE_CENT_RESET_SENT);
  EXPECT_EQ(centre.NextPacket(), std::string(Bytes(SUB_RESET_SCHEDULE).u32(kRoomId).schedule(next)));
  EXPECT_EQ(conn.Chat().Peer(), nullptr);
}

TEST_F(Connection, RefusedResetIsAnEventAndNothingIsForwarded) {
  JoinRoom(1);
  ASSERT_TRUE(conn.Centre().ResetSchedule(kStartSchedule));
  UntilCentreState(STATE_CENT_ROLE_SENT);
  // Also moves the server on to the client's new connection; without it the reply below would go
  // to the old one.
  centre.NextPacket();
  centre.Send(Bytes(SUB_SET_ROLE_REPLY).u8(0));
  UntilCentreState(STATE_CENT_RESET_SENT);
  centre.NextPacket();
  centre.Send(Bytes(SUB_RESET_SCHEDULE_REPLY).u8(1));
  EXPECT_EQ(NextEvent().text, "重新设置直播时间失败！");
  EXPECT_EQ(conn.Chat().State(), STATE_CHAT_IN_ROOM);
}

// Each server has one packet waiting. The centre's event must come out first and the room's must
// be kept for a later poll, not lost.
TEST_F(Connection, ChatClientWaitsWhileTheCentreStillHasEvents) {
  JoinRoom(1);
  ASSERT_TRUE(conn.Centre().ResetSchedule(kStartSchedule));
  UntilCentreState(STATE_CENT_ROLE_SENT);
  centre.NextPacket();
  centre.Send(Bytes(SUB_SET_ROLE_REPLY).u8(1));  // the centre's event
  room.Send(Bytes(SUB_NOTICE).str("聊天室的"));
  std::this_thread::sleep_for(100ms);  // both packets are queued in their peers
  EXPECT_EQ(NextEvent().text, "设置直播权限失败");
  EXPECT_EQ(NextEvent().text, "聊天室的");
}

TEST_F(Connection, ResetNeedsTheAnchorAndAFutureEnd) {
  Start(0);
  EXPECT_FALSE(conn.Centre().ResetSchedule(kStartSchedule));
  EXPECT_EQ(NextEvent().text, "无权重设直播时间");

  conn.SetUserInfo(kNick, kUserId, kUserRole, 1);
  conn.CloseAll();
  clock.Set(1700000000);
  Schedule past_close = kStartSchedule;
  past_close.close_chatroom = 1699999999;
  EXPECT_FALSE(conn.Centre().ResetSchedule(past_close));
  Schedule end_beyond_int32 = kStartSchedule;
  end_beyond_int32.broadcast_end = 0x90000000u;  // negative as a signed 32-bit time
  EXPECT_FALSE(conn.Centre().ResetSchedule(end_beyond_int32));
  EXPECT_EQ(conn.Centre().Peer(), nullptr);
  ClientEvent e;
  uint32_t len = 0;
  conn.Poll(e, len);
  EXPECT_EQ(len, 0u) << "a reset of a finished broadcast is dropped without a word";

  Schedule never_closed = kStartSchedule;
  never_closed.broadcast_end = 1700003600;
  never_closed.close_chatroom = 0;
  EXPECT_TRUE(conn.Centre().ResetSchedule(never_closed)) << "no close time is not a past one";
}

// 1 + 3 * 20 = 61 bytes are kept, as a 21st character would make 64. Both clients must hold the
// same cut name as the coordinator.
TEST_F(Connection, SetUserInfoCutsTheNicknameBetweenCharacters) {
  std::string nick = "a";
  for (int i = 0; i < 30; ++i) nick += "名";  // 91 bytes
  conn.SetUserInfo(nick, 1, 2, 0);
  EXPECT_EQ(std::string(conn.User().nickname), nick.substr(0, 61));
  EXPECT_STREQ(conn.Chat().User().nickname, conn.User().nickname);
  EXPECT_STREQ(conn.Centre().User().nickname, conn.User().nickname);
}

// One poll can serve both clients: the centre's reply gives no event, so the poll goes on to the
// chat client and returns its status. The sub-id must then be 0, because the text does not belong
// to the reply.
TEST_F(Connection, ChatStatusAfterASilentCentreReplyCarriesNoSubId) {
  Start();
  UntilCentreState(STATE_CENT_ROLE_SENT);
  centre.NextPacket();
  centre.Send(Bytes(SUB_SET_ROLE_REPLY).u8(0));  // handled without an event of its own
  // Until the reply arrives, each poll hands the status out; set it again before each.
  const auto deadline = SteadyClock::now() + 2s;
  // Ends up holding the poll that handled the reply, since the loop checks the state after each
  // poll.
  Seen s;
  while (conn.Centre().State() != STATE_CENT_LOOKUP_SENT && SteadyClock::now() < deadline) {
    conn.Chat().SetStatus("一条状态");
    ClientEvent e;
    uint32_t len = 0;
    const bool r = conn.Poll(e, len);
    s = Copy(r, e, len);
  }
  // Tells a handled reply from a loop that merely ran out of time.
  ASSERT_EQ(conn.Centre().State(), STATE_CENT_LOOKUP_SENT);
  EXPECT_EQ(s.text, "一条状态");
  EXPECT_EQ(s.sub_id, 0) << "not the centre reply's sub-id of the same poll";
}

// A room first named on a chat-room server that never answers: the chat client's
// retries run out on the manual clock, and the coordinator asks the centre again.
struct Relookup : Connection {
  SilentPort dead;
  static constexpr char kGaveUp[] = "重试失败！看看是否已经联网？或者是直播已关闭？";

  static std::string RoomAt(uint16_t port) {
    Bytes answer(SUB_ROOM_INFO_A);
    answer.u8(0);
    return RoomRecordBytes(answer, "数学课", port);
  }
  // Polls once after each 10 s of the clock, for the chat client's four timeouts; the last poll's result.
  Seen UseUpRetries() {
    Seen last;
    for (int i = 0; i < 4; ++i) {
      clock.Advance(10);
      last = PollConnectionUntil(conn, [](const Seen& s) { return s.len != 0; });
    }
    return last;
  }
  // The lookup, answered with the dead server, and the chat client's round on it.
  void UpToRetriesUsedUp() {
    UpToLookup();
    centre.Send(RoomAt(dead.Port()));
    UntilCentreState(STATE_CLOSED);
    ASSERT_EQ(conn.Chat().Port(), dead.Port());
    ASSERT_EQ(UseUpRetries().text, kGaveUp) << "the round ends with today's words";
    EXPECT_FALSE(conn.Chat().Active());
  }
  // The centre's side of the second lookup, up to the lookup request.
  void ExpectSecondLookup() {
    ASSERT_TRUE(conn.RelookupPending());
    UntilCentreState(STATE_CENT_ROLE_SENT);
    ASSERT_EQ(centre.NextPacket(), std::string(Bytes(SUB_SET_ROLE).u8(0)));
    EXPECT_EQ(centre.Connections(), 2);
    centre.Send(Bytes(SUB_SET_ROLE_REPLY).u8(0));
    UntilCentreState(STATE_CENT_LOOKUP_SENT);
    // The schedule is the room's now, as the first answer set it.
    ASSERT_EQ(centre.NextPacket(),
              std::string(Bytes(SUB_LOOKUP_ROOM).u32(kRoomId).schedule(kRoomSchedule).u32(kMaxConnections)));
  }
};

TEST_F(Relookup, RetriesUsedUpLookTheRoomUpAgainAndGoToTheNewAddress) {
  ASSERT_NO_FATAL_FAILURE(UpToRetriesUsedUp());
  ASSERT_NO_FATAL_FAILURE(ExpectSecondLookup());
  centre.Send(RoomAt(room.Port()));
  UntilCentreState(STATE_CLOSED);
  EXPECT_FALSE(conn.RelookupPending());
  EXPECT_EQ(conn.Chat().Port(), room.Port());
  EXPECT_EQ(conn.Chat().RetryCount(), 0) << "a fresh round on the new server";
  EnterRoom();
  room.Send(Bytes(SUB_TEXT).str("欢迎回来").str("老师").u32(1).u32(9).u8(1));
  EXPECT_EQ(NextEvent().text, "欢迎回来");
}

// What the second lookup can bring besides a new address: the chat client stays given up.
struct RelookupCase {
  const char* name;
  bool same_address;  // else the centre refuses the lookup
  const char* text;   // the text of the poll that handles the answer; "" for none
  bool keep_trying;   // a window that goes on trying in the background
};

void PrintTo(const RelookupCase& c, std::ostream* os) { *os << c.name; }

struct RelookupWithoutMove : Relookup, ::testing::WithParamInterface<RelookupCase> {};

TEST_P(RelookupWithoutMove, TheRoundEndsAsItDidWithOneLookupOnly) {
  conn.Chat().SetKeepTrying(GetParam().keep_trying);
  ASSERT_NO_FATAL_FAILURE(UpToRetriesUsedUp());
  ASSERT_NO_FATAL_FAILURE(ExpectSecondLookup());
  if (GetParam().same_address) {
    centre.Send(RoomAt(dead.Port()));
  } else {
    centre.Send(Bytes(SUB_ROOM_INFO_A).u8(1));
  }
  const Seen answer = PollConnectionUntil(conn, [&](const Seen& s) { return s.len != 0 || !conn.RelookupPending(); });
  EXPECT_EQ(answer.text, GetParam().text);
  EXPECT_EQ(conn.Chat().Port(), dead.Port());
  EXPECT_FALSE(conn.Chat().Active()) << "no new round on the same address";
  EXPECT_GE(conn.Chat().RetryCount(), 4) << "past the quick retries, where the rule stays quiet";

  // Time passes: background attempts, where kept, belong to the round and ask the centre nothing.
  for (int step = 0; step < 4; ++step) {
    clock.Advance(31);
    for (int i = 0; i < 20; ++i) {
      ClientEvent e;
      uint32_t len = 0;
      conn.Poll(e, len);
    }
  }
  if (GetParam().keep_trying) EXPECT_GE(conn.Chat().RetryCount(), 6) << "two background attempts failed";
  else EXPECT_FALSE(conn.Chat().Active());
  EXPECT_EQ(centre.NextPacket(100ms), "");
  EXPECT_EQ(centre.Connections(), 2);
}

INSTANTIATE_TEST_SUITE_P(Answers, RelookupWithoutMove,
                         ::testing::Values(RelookupCase{"SameDeadAddress", true, "", false},
                                           RelookupCase{"SameDeadAddressKeepingOnTrying", true, "", true},
                                           RelookupCase{"Refused", false, "聊天室还没创建，试试退出后重新进入吧",
                                                        false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
