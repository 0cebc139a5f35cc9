// A sender that has not authenticated sends something other than a connection
// request: the servers must drop it, not ban its address, or one forger locks
// every client behind that address (a school's NAT) out of the class.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "ClientUser.h"
#include "OpenRequests.h"
#include "ServerFixture.h"

namespace dodori::test {
namespace {

// A connected datagram number `n` carrying one unreliable message [135]: not a
// connection request, so the sender is still unauthenticated when it arrives.
std::vector<uint8_t> UnauthenticatedMessage(uint8_t n) { return {0x80, n, 0x00, 0x00, 0x00, 0x00, 0x08, 0x87}; }

// Sends the sequence from one address again and again, as an attacker keeping
// a ban alive would, and records whether a ban notice ever came back.
class HalfOpenSender {
public:
  explicit HalfOpenSender(uint16_t server_port) : port_(server_port) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    thread_ = std::thread([this] { Run(); });
  }
  ~HalfOpenSender() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int Rounds() const { return rounds_; }
  bool SawBanNotice() const { return banned_; }

private:
  void Send(const std::vector<uint8_t>& d) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  void Drain(int ms) {
    pollfd p{fd_, POLLIN, 0};
    for (int waited = 0; waited < ms; waited += 10) {
      if (poll(&p, 1, 10) <= 0) continue;
      uint8_t buf[2048];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n > 0 && buf[0] == ID_CONNECTION_BANNED) banned_ = true;
    }
  }
  void Run() {
    for (uint8_t n = 0; !stop_; n += 2) {
      Send(OpenRequest1());
      Drain(20);
      Send(OpenRequest2(port_, 0x0123456789ABCDEFull));
      Drain(20);
      Send(UnauthenticatedMessage(n));
      Send(UnauthenticatedMessage(uint8_t(n + 1)));
      ++rounds_;
      Drain(300);
    }
  }

  uint16_t port_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> banned_{false};
  std::atomic<int> rounds_{0};
  std::thread thread_;
};

enum class Target { kCentre, kRoom };
const char* Name(Target t) { return t == Target::kCentre ? "centre" : "room"; }
std::ostream& operator<<(std::ostream& os, Target t) { return os << Name(t); }

struct HalfOpenSenders : ServersTest, ::testing::WithParamInterface<Target> {
  ManualClock clock_{1'800'000'000};
};

TEST_P(HalfOpenSenders, AreDroppedAndClientsFromTheirAddressStillJoin) {
  uint16_t port = servers_.centre_port();
  if (GetParam() == Target::kRoom) {
    auto [result, rec] = LookupRoom(kDemo);
    ASSERT_EQ(result, 0);
    port = rec.port;
  }
  HalfOpenSender forger(port);
  while (forger.Rounds() < 2) std::this_thread::sleep_for(10ms);

  // A real client from the same address (loopback), while the forger keeps on.
  ClientUser viewer(clock_, servers_.centre_port(), kDemo, 100, "小明", 0);
  EXPECT_TRUE(viewer.Entered());
  EXPECT_FALSE(forger.SawBanNotice());
}

INSTANTIATE_TEST_SUITE_P(Peers, HalfOpenSenders, ::testing::Values(Target::kCentre, Target::kRoom),
                         [](const auto& info) { return std::string(Name(info.param)); });

}  // namespace
}  // namespace dodori::test
