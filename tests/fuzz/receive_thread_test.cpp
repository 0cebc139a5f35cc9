// A socket's receive thread counts as running from the moment it is asked
// for, so that a peer shut down before that thread first ran waits for it
// instead of freeing the socket under it (found by the client fuzz targets,
// whose peers start and stop within milliseconds).

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <RakNetSocket2.h>

namespace {

class DiscardingHandler : public RakNet::RNS2EventHandler {
public:
  void OnRNS2Recv(RakNet::RNS2RecvStruct* s) override { delete s; }
  void DeallocRNS2RecvStruct(RakNet::RNS2RecvStruct* s, const char*, unsigned) override { delete s; }
  RakNet::RNS2RecvStruct* AllocRNS2RecvStruct(const char*, unsigned) override { return new RakNet::RNS2RecvStruct; }
};

// The socket's count of running receive threads, which RakNet keeps protected.
struct ReceiveThreads : RakNet::RNS2_Berkley {
  static uint32_t Running(RakNet::RNS2_Berkley& s) {
    return (s.*(&ReceiveThreads::isRecvFromLoopThreadActive)).GetValue();
  }
};

TEST(ReceiveThread, CountsAsRunningBeforeItRunsSoThatStoppingWaitsForIt) {
  DiscardingHandler handler;
  for (int i = 0; i < 20; ++i) {
    auto* socket = static_cast<RakNet::RNS2_Berkley*>(RakNet::RakNetSocket2Allocator::AllocRNS2());
    RakNet::RNS2_BerkleyBindParameters bind{};
    bind.hostAddress = const_cast<char*>("127.0.0.1");
    bind.addressFamily = AF_INET;
    bind.type = SOCK_DGRAM;
    bind.pollingThreadPriority = -99999;
    bind.eventHandler = &handler;
    ASSERT_EQ(socket->Bind(&bind, __FILE__, __LINE__), RakNet::BR_SUCCESS);
    ASSERT_EQ(socket->CreateRecvPollingThread(-99999), 0);
    // Read at once: the new thread has most likely not run a single line yet.
    EXPECT_EQ(ReceiveThreads::Running(*socket), 1u) << "attempt " << i;
    socket->BlockOnStopRecvPollingThread();
    EXPECT_EQ(ReceiveThreads::Running(*socket), 0u) << "attempt " << i;
    RakNet::RakNetSocket2Allocator::DeallocRNS2(socket);
  }
}

}  // namespace
