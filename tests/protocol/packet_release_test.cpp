// Every packet a client takes from its peer goes back exactly once, also when
// its handler ends the peer (a successful lookup, a kick, a refused password, a
// lost link): the peer's shutdown frees only the packets still queued.
#include "CentClient.h"
#include "ConnectionFixture.h"

using namespace dodori;

namespace {

using namespace testkit;

struct PacketRelease : ChatRoom {
  Counting<CentClient> cent{clock};

  // The poll that handles the next packet, and how many releases it made.
  template <class Client>
  std::pair<Seen, int> HandleNext(Counting<Client>& client) {
    const int before = client.released;
    Seen s = PollUntilHandled(client);
    return {s, client.released - before};
  }
};

struct Case {
  const char* label;
  std::string text;    // what the handling poll reports: it handled the packet meant
  bool peer_replaced;  // false: the handler destroyed the peer and made none
  // Brings the client to the packet, sends it, and returns the handling poll's result.
  std::pair<Seen, int> (*run)(PacketRelease&);
  bool centre = false;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.label; }

std::pair<Seen, int> RoomInfo(PacketRelease& t) {
  t.cent.SetUserInfo(Viewer());
  t.cent.SetRoom(kRoomId, kMaxConnections);
  EXPECT_TRUE(t.cent.SetServer("127.0.0.1", t.server.Port(), kPassword));
  EXPECT_TRUE(t.cent.Connect(false));
  PollUntilHandled(t.cent);
  t.server.NextPacket();  // the role
  t.server.Send(Bytes(SUB_SET_ROLE_REPLY).u8(0));
  PollUntilHandled(t.cent);
  t.server.NextPacket();  // the lookup
  Bytes answer(SUB_ROOM_INFO_A);
  answer.u8(0);
  t.server.Send(RoomRecordBytes(answer, "物理课", 7001));
  auto r = t.HandleNext(t.cent);
  EXPECT_TRUE(t.cent.TakeRoomInfoReady());
  return r;
}

std::pair<Seen, int> Kicked(PacketRelease& t) {
  t.ConnectAndEnter();
  t.server.Send(Bytes(SUB_KICKED).str("您已在别处登录"));
  return t.HandleNext(t.chat);
}

std::pair<Seen, int> InvalidPassword(PacketRelease& t) {
  EXPECT_TRUE(t.chat.SetServer("127.0.0.1", t.server.Port(), "wrong"));
  EXPECT_TRUE(t.chat.Connect(false));
  return t.HandleNext(t.chat);
}

std::pair<Seen, int> ConnectionLost(PacketRelease& t) {
  t.ConnectAndEnter();
  // The server forgets the client without a word: the client's link times out.
  t.server.Peer()->CloseConnection(t.server.Peer()->GetSystemAddressFromIndex(0), false);
  return t.HandleNext(t.chat);
}

std::pair<Seen, int> ClosedByTheServer(PacketRelease& t) {
  t.ConnectAndEnter();
  t.server.DropClient();
  return t.HandleNext(t.chat);
}

const Case kCases[] = {
    {"room_info", "", false, RoomInfo, true},
    {"kicked", "您已在别处登录", false, Kicked},
    {"invalid_password", "认证失败，请退出重进...", false, InvalidPassword},
    {"connection_lost", "连接中断(22),正在重连...", true, ConnectionLost},
    {"closed_by_the_server", "连接中断(21),正在重连...", true, ClosedByTheServer},
};

struct HandlerEndsThePeer : PacketRelease, ::testing::WithParamInterface<Case> {};

TEST_P(HandlerEndsThePeer, ThePacketIsReleasedExactlyOnce) {
  const Case& c = GetParam();
  const auto [seen, released] = c.run(*this);
  EXPECT_TRUE(seen.handled);
  EXPECT_EQ(seen.text, c.text);
  EXPECT_EQ(released, 1);
  UdpClient& client = c.centre ? static_cast<UdpClient&>(cent) : chat;
  EXPECT_EQ(client.Peer() != nullptr, c.peer_replaced);
}

INSTANTIATE_TEST_SUITE_P(Handlers, HandlerEndsThePeer, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(PacketRelease, APacketWhosePeerStaysIsReleasedOnce) {
  ConnectAndEnter();
  server.Send(Bytes(SUB_NOTICE).str("公告"));
  const auto [seen, released] = HandleNext(chat);
  EXPECT_EQ(seen.text, "公告");
  EXPECT_EQ(released, 1);
}

}  // namespace
