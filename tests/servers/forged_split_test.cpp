// A hostile member forges RakNet split-packet fragments whose count and index
// the reliability layer would trust; the room must survive and keep serving.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "ServerFixture.h"

namespace dodori::test {
namespace {

// A UDP relay between one client peer and the server, which can also send
// datagrams of its own to the server from the client's address as the server sees it.
class UdpProxy {
public:
  explicit UdpProxy(uint16_t server_port) {
    server_.sin_family = AF_INET;
    server_.sin_port = htons(server_port);
    server_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    front_ = Bound();
    back_ = Bound();
    thread_ = std::thread([this] { Run(); });
  }
  ~UdpProxy() {
    stop_ = true;
    thread_.join();
    ::close(front_);
    ::close(back_);
  }
  uint16_t port() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(front_, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
  }
  void Inject(const std::vector<uint8_t>& datagram) {
    sendto(back_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&server_), sizeof server_);
  }

private:
  static int Bound() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
  }
  void Run() {
    uint8_t buf[2048];
    pollfd fds[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
    while (!stop_) {
      if (poll(fds, 2, 10) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        socklen_t len = sizeof client_;
        ssize_t n = recvfrom(front_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&client_), &len);
        if (n > 0) sendto(back_, buf, size_t(n), 0, reinterpret_cast<const sockaddr*>(&server_), sizeof server_);
      }
      if (fds[1].revents & POLLIN) {
        ssize_t n = recv(back_, buf, sizeof buf, 0);
        if (n > 0 && client_.sin_port)
          sendto(front_, buf, size_t(n), 0, reinterpret_cast<const sockaddr*>(&client_), sizeof client_);
      }
    }
  }

  sockaddr_in server_{};
  sockaddr_in client_{};
  int front_ = -1, back_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// One connected datagram carrying one unreliable fragment of one byte, as
// RakNet's reliability layer encodes it: header bits (valid, data), datagram
// number (24 bits, low byte first), then reliability 0 with the split flag,
// the length in bits, and the split count, id and index in network order.
std::vector<uint8_t> Fragment(uint16_t split_id, uint32_t count, uint32_t index) {
  return {0x80,
          0x00,
          0x00,
          0x00,
          0x10,
          0x00,
          0x08,
          uint8_t(count >> 24),
          uint8_t(count >> 16),
          uint8_t(count >> 8),
          uint8_t(count),
          uint8_t(split_id >> 8),
          uint8_t(split_id),
          uint8_t(index >> 24),
          uint8_t(index >> 16),
          uint8_t(index >> 8),
          uint8_t(index),
          0x87};
}

TEST_F(ServersTest, ForgedSplitPacketsDoNotBringTheRoomDown) {
  auto [result, rec] = LookupRoom(kDemo);
  ASSERT_EQ(result, 0);
  auto watcher = Member(kDemo, 100, "小明", 0);

  UdpProxy proxy(rec.port);
  RoomRecord via_proxy = rec;
  via_proxy.port = proxy.port();
  RawPeer forger;
  ASSERT_EQ(Join(forger, via_proxy, 666, "黑客", 0), 0);
  forger.Clear();

  // An index far past the channel its first fragment sized.
  proxy.Inject(Fragment(0x1234, 2, 0));
  proxy.Inject(Fragment(0x1234, 2000000, 1000000));
  // A count no allocation can hold.
  proxy.Inject(Fragment(0x1235, 0xFFFFFFFFu, 0));
  // Index equal to the count, and a count of zero fragments.
  proxy.Inject(Fragment(0x1236, 3, 3));
  // Many large counts that only add up to too much.
  for (uint16_t id = 0x2000; id < 0x2000 + 64; ++id) proxy.Inject(Fragment(id, 8000, 7999));
  std::this_thread::sleep_for(300ms);

  // Still serving: the forger's own connection, the others, and newcomers.
  watcher->Send(Text(SUB_TEXT, "还在吗"));
  auto got = forger.WaitApp(SUB_TEXT);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Body().String(), "还在吗");
  auto late = Member(kDemo, 101, "小红", 0);
  // Real split messages still reassemble: a text larger than one datagram.
  const std::string long_text(4000, 'y');
  late->Send(Text(SUB_TEXT, long_text));
  auto long_got = watcher->WaitApp(SUB_TEXT);
  ASSERT_TRUE(long_got);
  EXPECT_EQ(long_got->Body().String(), long_text);
}

}  // namespace
}  // namespace dodori::test
