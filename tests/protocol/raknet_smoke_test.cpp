// Proves that the RakNet dependency is real: two peers on loopback, one with an
// incoming password, exchange an application packet each way.
#include <BitStream.h>
#include <MessageIdentifiers.h>
#include <RakPeerInterface.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Waits up to two seconds for a packet whose first byte is `id`.
bool WaitFor(RakNet::RakPeerInterface* peer, unsigned char id, RakNet::SystemAddress* from = nullptr,
             std::string* body = nullptr) {
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  while (Clock::now() < deadline) {
    // Packets ahead of the match are dropped, while those behind it stay queued for the next call.
    // Waits on one peer must therefore follow the order in which its packets arrive.
    for (RakNet::Packet* p = peer->Receive(); p; p = peer->Receive()) {
      const bool hit = p->data[0] == id;
      if (hit) {
        if (from) *from = p->systemAddress;
        // The bytes are copied because the packet's memory goes back to the peer just below.
        if (body) body->assign(reinterpret_cast<char*>(p->data), p->length);
      }
      peer->DeallocatePacket(p);
      if (hit) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

struct Peers : ::testing::Test {
  RakNet::RakPeerInterface* server = RakNet::RakPeerInterface::GetInstance();
  RakNet::RakPeerInterface* client = RakNet::RakPeerInterface::GetInstance();
  unsigned short port = 0;

  void SetUp() override {
    // Port 0 lets the system pick a free port, which can be read back only after Startup has bound
    // it.
    RakNet::SocketDescriptor sd(0, "127.0.0.1");
    ASSERT_EQ(server->Startup(4, &sd, 1), RakNet::RAKNET_STARTED);
    server->SetMaximumIncomingConnections(4);
    server->SetIncomingPassword("right", 5);
    port = server->GetMyBoundAddress().GetPort();
    RakNet::SocketDescriptor any;
    ASSERT_EQ(client->Startup(1, &any, 1), RakNet::RAKNET_STARTED);
  }
  void TearDown() override {
    RakNet::RakPeerInterface::DestroyInstance(client);
    RakNet::RakPeerInterface::DestroyInstance(server);
  }
};

TEST_F(Peers, ExchangeAppPacketBothWays) {
  // Connect only starts the attempt; its outcome arrives later as a packet.
  ASSERT_EQ(client->Connect("127.0.0.1", port, "right", 5), RakNet::CONNECTION_ATTEMPT_STARTED);
  RakNet::SystemAddress clientAddr;
  ASSERT_TRUE(WaitFor(client, ID_CONNECTION_REQUEST_ACCEPTED));
  // The address captured here is what the server's reply is sent to further down.
  ASSERT_TRUE(WaitFor(server, ID_NEW_INCOMING_CONNECTION, &clientAddr));

  const unsigned char up[] = {135, 51, 'h', 'i'};
  client->Send(reinterpret_cast<const char*>(up), sizeof up, HIGH_PRIORITY, RELIABLE_ORDERED, 0,
               RakNet::UNASSIGNED_SYSTEM_ADDRESS, true);
  std::string got;
  ASSERT_TRUE(WaitFor(server, 135, nullptr, &got));
  EXPECT_EQ(got, std::string(reinterpret_cast<const char*>(up), sizeof up));

  const unsigned char down[] = {135, 53, 'o', 'k'};
  server->Send(reinterpret_cast<const char*>(down), sizeof down, HIGH_PRIORITY, RELIABLE_ORDERED, 0, clientAddr, false);
  ASSERT_TRUE(WaitFor(client, 135, nullptr, &got));
  EXPECT_EQ(got, std::string(reinterpret_cast<const char*>(down), sizeof down));
}

TEST_F(Peers, WrongPasswordIsRefused) {
  // The password has the same length as the right one, so its content decides. The attempt still
  // starts, because the server is what checks it.
  ASSERT_EQ(client->Connect("127.0.0.1", port, "wrong", 5), RakNet::CONNECTION_ATTEMPT_STARTED);
  EXPECT_TRUE(WaitFor(client, ID_INVALID_PASSWORD));
}

// True means the host's byte order differs from network order and BitStream swaps, so this expects
// a little-endian host.
TEST(BitStreamOrder, IntegersGoInNetworkOrder) { EXPECT_TRUE(RakNet::BitStream::DoEndianSwap()); }

}  // namespace
