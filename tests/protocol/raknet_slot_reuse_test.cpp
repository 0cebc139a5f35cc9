// A peer's connection slots hold their reliability state only while a
// connection does: slots taken, given back and taken again must carry
// traffic each time, and what other threads ask of a peer (statistics,
// time-outs) must hold for connections that are gone.
#include <MessageIdentifiers.h>
#include <RakPeerInterface.h>
#include <RakNetStatistics.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

bool WaitFor(RakNet::RakPeerInterface* peer, unsigned char id, RakNet::SystemAddress* from = nullptr) {
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < deadline) {
    for (RakNet::Packet* p = peer->Receive(); p; p = peer->Receive()) {
      const bool hit = p->length > 0 && p->data[0] == id;
      if (hit && from) *from = p->systemAddress;
      peer->DeallocatePacket(p);
      if (hit) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

unsigned short Connections(RakNet::RakPeerInterface* peer) {
  unsigned short n = 0;
  peer->GetConnectionList(nullptr, &n);
  return n;
}

// A closing connection keeps its slot until its last packets are acknowledged.
bool WaitForFreeSlots(RakNet::RakPeerInterface* peer, unsigned slots) {
  const auto in_use = [&] {
    RakNet::RakNetStatistics stats;
    for (unsigned i = 0; i < slots; ++i)
      if (peer->GetStatistics(i, &stats)) return true;
    return false;
  };
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < deadline && in_use()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return !in_use();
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
    port = server->GetMyBoundAddress().GetPort();
  }
  void TearDown() override { RakNet::RakPeerInterface::DestroyInstance(server); }

  // Connects a client and returns its address at the server.
  RakNet::SystemAddress Join(Client& c) {
    RakNet::SystemAddress at;
    EXPECT_EQ(c.peer->Connect("127.0.0.1", port, nullptr, 0), RakNet::CONNECTION_ATTEMPT_STARTED);
    EXPECT_TRUE(WaitFor(c.peer, ID_CONNECTION_REQUEST_ACCEPTED));
    EXPECT_TRUE(WaitFor(server, ID_NEW_INCOMING_CONNECTION, &at));
    return at;
  }
  // A reliable packet from the server reaches the client.
  bool Carries(Client& c, const RakNet::SystemAddress& to) {
    const char data[] = {char(135), 'x'};
    server->Send(data, sizeof data, HIGH_PRIORITY, RELIABLE_ORDERED, 0, to, false);
    return WaitFor(c.peer, 135);
  }
};

TEST_F(SlotReuse, EverySlotCarriesTrafficAgainAfterItsConnectionsCameAndWent) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Client a, b;
    const RakNet::SystemAddress at_a = Join(a), at_b = Join(b);
    ASSERT_EQ(Connections(server), kSlots);
    EXPECT_TRUE(Carries(a, at_a));
    EXPECT_TRUE(Carries(b, at_b));
    RakNet::RakNetStatistics stats;
    EXPECT_NE(server->GetStatistics(at_a, &stats), nullptr);
    EXPECT_TRUE(server->GetStatistics(0u, &stats));

    a.peer->CloseConnection(a.peer->GetSystemAddressFromIndex(0), true);
    server->CloseConnection(at_b, true);
    ASSERT_TRUE(WaitForFreeSlots(server, kSlots));
    EXPECT_EQ(Connections(server), 0);
    // Asked about connections that are gone, the peer answers without their state.
    EXPECT_EQ(server->GetStatistics(at_a, &stats), nullptr);
    server->SetTimeoutTime(5000, at_b);
    server->SetTimeoutTime(5000, RakNet::UNASSIGNED_SYSTEM_ADDRESS);
    EXPECT_EQ(server->GetTimeoutTime(at_b), 5000u);
  }
}

}  // namespace
