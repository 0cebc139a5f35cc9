// The client base: connecting, retries and timeouts on a fake clock, RakNet's
// notifications, and the status channel.
#include "ChatRoomFixture.h"

using namespace dodori;

namespace {

using namespace testkit;

struct Transport : ::testing::Test {
  // The clock has to be declared before the client: members are built in declaration order and
  // chat's initializer takes the clock, and on the way out the client goes first.
  ManualClock clock;
  Counting<ChatClient> chat{clock};
};

// A status travels through the same poll as packets but with sub-id 0, which is how a reader tells
// it from a server's message. The extra poll at the end checks that the cleared status does not
// come back.
TEST_F(Transport, StatusIsHandedOutOnceThenCleared) {
  EXPECT_EQ(PollOnce(chat).len, 0u);
  chat.SetStatus("一条状态");
  const Seen first = PollOnce(chat);
  EXPECT_EQ(first.text, "一条状态");
  EXPECT_EQ(first.len, std::strlen("一条状态"));
  EXPECT_EQ(first.sub_id, 0);
  EXPECT_EQ(PollOnce(chat).len, 0u);
  EXPECT_EQ(PollOnce(chat).len, 0u);
}

TEST_F(Transport, StatusIsCutBetweenCharactersToItsBuffer) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "直";  // 1200 bytes
  chat.SetStatus(text);
  // Each character takes three bytes, so 1023 / 3 = 341 whole ones fit, and the other 59 of the
  // 400 are dropped.
  EXPECT_EQ(PollOnce(chat).len, 1023u / 3 * 3);
}

// "1.2" has three bytes, so no peer is made, yet Connect still returns true. The true result is
// therefore no proof of a connection attempt; the reason comes out as a status on the next poll.
TEST_F(Transport, HostShorterThanFiveBytesMeansTheRoomIsClosed) {
  chat.SetServer("1.2", 7000, kPassword);
  EXPECT_TRUE(chat.Connect(false));
  EXPECT_EQ(chat.Peer(), nullptr);
  EXPECT_EQ(PollOnce(chat).text, "直播已经超过结束时间，聊天室已关闭。");
}

TEST_F(Transport, UnansweredConnectingRetriesThreeTimesThenGivesUp) {
  SilentPort silent;
  chat.SetServer("127.0.0.1", silent.Port(), kPassword);
  ASSERT_TRUE(chat.Connect(false));
  EXPECT_EQ(chat.State(), STATE_CONNECTING);
  EXPECT_EQ(chat.AttemptCount(), 12u);
  EXPECT_EQ(chat.AttemptInterval(), 20u);
  RakNet::RakPeerInterface* const peer = chat.Peer();

  clock.Advance(9);
  EXPECT_EQ(PollOnce(chat).len, 0u) << "nothing before 10 seconds";

  // From the first attempt's 12 and 20, each retry adds 6 to the count (18, 24, 30) and doubles
  // the interval (40, 80, 160), so later rounds knock more often and more slowly on the same peer.
  const uint32_t counts[] = {18, 24, 30}, intervals[] = {40, 80, 160};
  for (int i = 0; i < 3; ++i) {
    clock.Advance(i == 0 ? 1 : 10);
    const Seen s = PollOnce(chat);
    EXPECT_EQ(s.text, "连接超时,正在重连...") << "retry " << i + 1;
    EXPECT_EQ(chat.AttemptCount(), counts[i]);
    EXPECT_EQ(chat.AttemptInterval(), intervals[i]);
    EXPECT_EQ(chat.Peer(), peer) << "a retry keeps the peer";
    clock.Advance(9);
    EXPECT_EQ(PollOnce(chat).len, 0u) << "each retry restarts the 10 seconds";
  }
  clock.Advance(1);
  EXPECT_EQ(PollOnce(chat).text, "重试失败！看看是否已经联网？或者是直播已关闭？");
  EXPECT_FALSE(chat.Active());
  // Without SetKeepTrying the round is over for good: however much time passes, nothing is sent to
  // the status channel.
  clock.Advance(100);
  EXPECT_EQ(PollOnce(chat).len, 0u);
  EXPECT_EQ(PollOnce(chat).len, 0u);
  // The count ends above the three retries that showed a text, so it must not be read as the
  // number of visible retries.
  EXPECT_EQ(chat.RetryCount(), 5);
}

// Gives up its quick retries against a server that never answers: what the last poll showed.
Seen GiveUpQuickRetries(ManualClock& clock, ChatClient& chat) {
  Seen last;
  for (int i = 0; i < 4; ++i) {
    // The first three steps each run into a timeout and retry; the fourth finds the retries used
    // up, so the text kept in last is the one for giving up. The caller must have just called
    // Connect, as the steps are counted from there.
    clock.Advance(10);
    last = PollOnce(chat);
  }
  EXPECT_FALSE(chat.Active());
  return last;
}

TEST_F(Transport, AClientThatKeepsTryingComesBackByItselfWhenTheServerDoes) {
  // Held by pointer so that the port can be released in the middle of the test and then taken over
  // by a real server.
  auto silent = std::make_unique<SilentPort>();
  const uint16_t port = silent->Port();
  chat.SetKeepTrying(true);
  chat.SetServer("127.0.0.1", port, kPassword);
  ASSERT_TRUE(chat.Connect(false));
  EXPECT_EQ(GiveUpQuickRetries(clock, chat).text, "重试失败！看看是否已经联网？或者是直播已关闭？");
  // The first background attempt is due 10 s after giving up; after one that fails, the wait is 30
  // s.
  EXPECT_EQ(chat.BackgroundRetryAt(), clock.Now() + 10);

  clock.Advance(10);
  EXPECT_EQ(PollOnce(chat).text, "正在重连...");
  EXPECT_TRUE(chat.Active()) << "a background attempt";
  clock.Advance(10);  // unanswered again: quietly, the next in 30 s
  EXPECT_EQ(PollOnce(chat).len, 0u);
  EXPECT_FALSE(chat.Active());
  EXPECT_EQ(chat.BackgroundRetryAt(), clock.Now() + 30);
  clock.Advance(29);
  EXPECT_EQ(PollOnce(chat).len, 0u);
  EXPECT_FALSE(chat.Active());

  // The silent socket must go before the scripted server is built, because both use the same port
  // and the client knows no other address.
  silent.reset();  // the server is back where it was
  ScriptedServer back(4, kPassword, port);
  clock.Advance(1);
  PollOnce(chat);
  EXPECT_TRUE(chat.Active());
  EXPECT_EQ(PollOnce(chat).len, 0u) << "no second notice in one outage";
  PollUntilHandled(chat);  // accepted: the role goes out, and the entry after it
  EXPECT_EQ(chat.State(), STATE_CHAT_ROLE_SENT);
  EXPECT_EQ(back.NextPacket(), std::string(Bytes(SUB_SET_ROLE).u8(0)));
  // An accepted connection clears the planned attempt; a leftover time could start another attempt
  // on a working link.
  EXPECT_EQ(chat.BackgroundRetryAt(), 0);
}

TEST_F(Transport, KeepingOnStopsAtTheEndOfTheBroadcastAndWithoutIt) {
  SilentPort silent;
  RoomRecord room;
  // Counted from the start, each round of quick retries uses 40 s. The second one ends at 80 with
  // a background attempt planned for 90, still before the end at 100. The jump to 180 then makes
  // the attempt due, but the broadcast is over, so the poll drops the plan instead of connecting.
  room.schedule.broadcast_end = uint32_t(clock.Now() + 100);
  chat.SetRoomRecord(room);
  chat.SetServer("127.0.0.1", silent.Port(), kPassword);
  // Not asked to keep trying: it gives up for good, as before.
  ASSERT_TRUE(chat.Connect(false));
  GiveUpQuickRetries(clock, chat);
  // Zero means that no background attempt is planned.
  EXPECT_EQ(chat.BackgroundRetryAt(), 0);
  // Asked, but the broadcast is over by the time of the next attempt.
  chat.SetKeepTrying(true);
  ASSERT_TRUE(chat.Connect(false));
  GiveUpQuickRetries(clock, chat);
  ASSERT_NE(chat.BackgroundRetryAt(), 0);
  clock.Advance(100);
  PollOnce(chat);
  EXPECT_FALSE(chat.Active());
  EXPECT_EQ(chat.BackgroundRetryAt(), 0);
  // A close ends it too.
  chat.Disconnect();
  EXPECT_EQ(chat.BackgroundRetryAt(), 0);
}

TEST_F(Transport, FreshConnectAfterGivingUpStartsOverWithTwelveAttempts) {
  SilentPort silent;
  chat.SetServer("127.0.0.1", silent.Port(), kPassword);
  ASSERT_TRUE(chat.Connect(false));
  for (int i = 0; i < 4; ++i) {
    clock.Advance(10);
    PollOnce(chat);
  }
  ASSERT_FALSE(chat.Active());
  // The four timeouts left the count at 30 and the interval at 160; a new Connect must not carry
  // on from there.
  ASSERT_TRUE(chat.Connect(false));
  EXPECT_EQ(chat.AttemptCount(), 12u);
  EXPECT_EQ(chat.AttemptInterval(), 20u);
}

TEST_F(Transport, FullServerStopsAtOnce) {
  ScriptedServer full(0);
  chat.SetServer("127.0.0.1", full.Port(), kPassword);
  ASSERT_TRUE(chat.Connect(false));
  // The refusal comes over a real socket, so this polls in real time. The manual clock stands
  // still meanwhile, which keeps the 10-second timeout from getting in first.
  const Seen s = PollUntilHandled(chat);
  EXPECT_EQ(s.text, "聊天室已满员，聊天服务暂停！");
  EXPECT_FALSE(chat.Active());
  EXPECT_EQ(chat.RetryCount(), 0) << "no retry";
  EXPECT_EQ(chat.AttemptCount(), 12u);
  clock.Advance(60);
  EXPECT_EQ(PollOnce(chat).len, 0u);
}

// Unlike a full server, which only ends the attempt, a refused password closes the client
// completely: the peer is gone and the state is STATE_CLOSED.
TEST_F(Transport, RefusedPasswordDisconnects) {
  ScriptedServer server;
  chat.SetServer("127.0.0.1", server.Port(), "wrong");
  ASSERT_TRUE(chat.Connect(false));
  const Seen s = PollUntilHandled(chat);
  EXPECT_EQ(s.text, "认证失败，请退出重进...");
  EXPECT_EQ(chat.State(), STATE_CLOSED);
  EXPECT_EQ(chat.Peer(), nullptr);
}

// The result tells whether the new server was taken. For the same host and port on an active
// client it is false and the link stays, even with another password. A changed port gives true,
// drops the peer and leaves the client closed until the next Connect.
TEST_F(Transport, SetServerKeepsAnActiveConnectionToTheSameEndpoint) {
  ScriptedServer server;
  ASSERT_TRUE(chat.SetServer("127.0.0.1", server.Port(), kPassword));
  ASSERT_TRUE(chat.Connect(false));
  RakNet::RakPeerInterface* const peer = chat.Peer();
  EXPECT_FALSE(chat.SetServer("127.0.0.1", server.Port(), "another password"));
  EXPECT_EQ(chat.Peer(), peer);
  EXPECT_TRUE(chat.Active());
  EXPECT_TRUE(chat.SetServer("127.0.0.1", uint16_t(server.Port() + 1), kPassword));
  EXPECT_EQ(chat.Peer(), nullptr);
  EXPECT_EQ(chat.State(), STATE_CLOSED);
  EXPECT_EQ(chat.Port(), uint16_t(server.Port() + 1));
}

TEST_F(ChatRoom, DroppedConnectionReconnectsWithAFreshPeer) {
  ConnectAndEnter();
  server.DropClient();
  const Seen s = PollUntilHandled(chat);
  EXPECT_EQ(s.text, "连接中断(21),正在重连...");
  EXPECT_EQ(chat.State(), STATE_CONNECTING);
  EXPECT_EQ(chat.RetryCount(), 1);
  // A timeout retry raises this to 18 on the old peer; after a drop the peer is new, so its
  // attempts start at 12 although one retry is already counted.
  EXPECT_EQ(chat.AttemptCount(), 12u);
  ShortenTimeout(chat);
  PollUntilHandled(chat);  // reconnected: the role goes out again
  EXPECT_EQ(server.NextPacket(), std::string(Bytes(SUB_SET_ROLE).u8(0)));
  EXPECT_EQ(chat.RetryCount(), 0);
  // The server has not answered the new role request, let alone the entry, but a member that was
  // in the room before the drop still counts as inside.
  EXPECT_TRUE(chat.InRoom()) << "chat texts are accepted again at once";
}

TEST_F(ChatRoom, DroppedConnectionOfAClosedRoomStaysDown) {
  ConnectAndEnter();
  // The closing notice has to be handled before the drop, since it is what turns the reconnection
  // off. The state then stays at in-room without a link, so the state alone does not prove a
  // connection.
  Deliver(Bytes(SUB_ROOM_CLOSED));
  server.DropClient();
  EXPECT_EQ(PollUntilHandled(chat).len, 0u);
  EXPECT_EQ(chat.RetryCount(), 0);
  EXPECT_EQ(chat.State(), STATE_CHAT_IN_ROOM) << "no reconnection";
}

// The server accepts the connection but never answers the role request. The first timeout has
// words of its own and sets the state back to connected; the second then finds a state without
// such words and gives its number, 2.
TEST_F(ChatRoom, UnansweredRoleTimesOutAsLoginThenByStateNumber) {
  chat.SetUserInfo(Viewer());
  chat.SetServer("127.0.0.1", server.Port(), kPassword);
  ASSERT_TRUE(chat.Connect(false));
  PollUntilHandled(chat);
  ASSERT_EQ(chat.State(), STATE_CHAT_ROLE_SENT);
  clock.Advance(10);
  EXPECT_EQ(PollOnce(chat).text, "登录超时,正在重连...");
  EXPECT_EQ(chat.State(), STATE_CONNECTED) << "RakNet says the link is up already";
  clock.Advance(10);
  EXPECT_EQ(PollOnce(chat).text, "超时了(2)，正在重连...");
}

TEST_F(ChatRoom, ScheduleResetIsSentThreeTimesThenFails) {
  ConnectAndEnter();
  // Six different values, so that two swapped fields would change the packet.
  const Schedule s{10, 20, 30, 40, 50, 60};
  const std::string reset = Bytes(SUB_RESET_SCHEDULE).u32(kRoomId).schedule(s);
  chat.BeginScheduleReset(s);
  EXPECT_EQ(server.NextPacket(), reset);
  for (int i = 0; i < 2; ++i) {
    clock.Advance(10);
    EXPECT_EQ(PollOnce(chat).text, "重设直播时间超时，正在重试...");
    EXPECT_EQ(server.NextPacket(), reset);
  }
  clock.Advance(10);
  EXPECT_EQ(PollOnce(chat).text, "重设直播时间失败！");
  // A zero request time stops the timeout check, which is why the next 10 s bring neither a text
  // nor a packet, although the state still says that the reset was sent.
  EXPECT_EQ(chat.RequestTime(), 0);
  clock.Advance(10);
  EXPECT_EQ(PollOnce(chat).len, 0u);
  EXPECT_EQ(server.NextPacket(200ms), "") << "no fourth request";
  EXPECT_EQ(chat.State(), STATE_CHAT_RESET_SENT);
}

}  // namespace
