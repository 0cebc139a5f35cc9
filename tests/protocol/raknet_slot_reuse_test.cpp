// A peer's connection slots hold their reliability state only while a
// connection does: slots filled, given back and filled again must carry
// traffic each time.
#include <MessageIdentifiers.h>
#include <RakPeerInterface.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The first packet within three seconds whose id is one of `ids`, or 0.
unsigned char WaitFor(RakNet::RakPeerInterface* peer, std::initializer_list<unsigned char> ids,
                      RakNet::SystemAddress* from = nullptr) {
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < deadline) {
    for (RakNet::Packet* p = peer->Receive(); p; p = peer->Receive()) {
      const unsigned char id = p->length > 0 ? p->data[0] : 0;
      const bool hit = std::find(ids.begin(), ids.end(), id) != ids.end();
      if (hit && from) *from = p->systemAddress;
      peer->DeallocatePacket(p);
      if (hit) return id;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 0;
}

struct Client {
  RakNet::RakPeerInterface* peer = RakNet::RakPeerInterface::GetInstance();
  Client() {
    RakNet::SocketDescriptor any;
    peer->Startup(1, &any, 1);
  }
  ~Client() { RakNet::RakPeerInterface::DestroyInstance(peer); }
};

struct SlotReuse : ::testing::Test {
  static constexpr unsigned kSlots = 2;
  RakNet::RakPeerInterface* server = RakNet::RakPeerInterface::GetInstance();
  unsigned short port = 0;

  void SetUp() override {
    RakNet::SocketDescriptor sd(0, "127.0.0.1");
    ASSERT_EQ(server->Startup(kSlots, &sd, 1), RakNet::RAKNET_STARTED);
    server->SetMaximumIncomingConnections(kSlots);
    server->SetIncomingPassword("pw", 2);
    port = server->GetMyBoundAddress().GetPort();
  }
  void TearDown() override { RakNet::RakPeerInterface::DestroyInstance(server); }

  // Connects a client, trying again while the slots of the last round are
  // still closing, and returns its address at the server.
  RakNet::SystemAddress Join(Client& c) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
      EXPECT_EQ(c.peer->Connect("127.0.0.1", port, "pw", 2), RakNet::CONNECTION_ATTEMPT_STARTED);
      const unsigned char got = WaitFor(
          c.peer, {ID_CONNECTION_REQUEST_ACCEPTED, ID_NO_FREE_INCOMING_CONNECTIONS, ID_CONNECTION_ATTEMPT_FAILED});
      if (got != ID_CONNECTION_REQUEST_ACCEPTED) continue;
      RakNet::SystemAddress at;
      EXPECT_EQ(WaitFor(server, {ID_NEW_INCOMING_CONNECTION}, &at), ID_NEW_INCOMING_CONNECTION);
      return at;
    }
    ADD_FAILURE() << "no slot came free";
    return RakNet::UNASSIGNED_SYSTEM_ADDRESS;
  }
  // A reliable packet each way between the server and the client.
  bool Carries(Client& c, const RakNet::SystemAddress& at) {
    const char data[] = {char(135), 'x'};
    server->Send(data, sizeof data, HIGH_PRIORITY, RELIABLE_ORDERED, 0, at, false);
    if (WaitFor(c.peer, {135}) != 135) return false;
    c.peer->Send(data, sizeof data, HIGH_PRIORITY, RELIABLE_ORDERED, 0, RakNet::UNASSIGNED_SYSTEM_ADDRESS, true);
    return WaitFor(server, {135}) == 135;
  }
};

TEST_F(SlotReuse, EverySlotCarriesTrafficAgainAfterItsConnectionsCameAndWent) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Client a, b;
    const RakNet::SystemAddress at_a = Join(a), at_b = Join(b);
    EXPECT_TRUE(Carries(a, at_a));
    EXPECT_TRUE(Carries(b, at_b));
    // One leaves on its own, the server sends the other away.
    a.peer->CloseConnection(a.peer->GetSystemAddressFromIndex(0), true);
    EXPECT_EQ(WaitFor(server, {ID_DISCONNECTION_NOTIFICATION}), ID_DISCONNECTION_NOTIFICATION);
    server->CloseConnection(at_b, true);
    EXPECT_EQ(WaitFor(b.peer, {ID_DISCONNECTION_NOTIFICATION}), ID_DISCONNECTION_NOTIFICATION);
  }
}

}  // namespace
