// Servers and clients in one process create and destroy RakNet peers on many
// threads at once (room peers on the centre's thread, clients on the UI thread).
// Every peer shares two string tables through a reference count, which must
// come back to exactly zero.
#include <RakPeerInterface.h>
#include <StringCompressor.h>
#include <StringTable.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(RakNetPeers, CreatedAndDestroyedOnManyThreadsLeaveNoSharedState) {
  ASSERT_EQ(RakNet::StringCompressor::Instance(), nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 300; ++i) RakNet::RakPeerInterface::DestroyInstance(RakNet::RakPeerInterface::GetInstance());
    });
  }
  for (auto& t : threads) t.join();
  // A lost update in either count would leave its table allocated, or free it under a live peer.
  EXPECT_EQ(RakNet::StringCompressor::Instance(), nullptr);
  EXPECT_EQ(RakNet::StringTable::Instance(), nullptr);
}

}  // namespace
