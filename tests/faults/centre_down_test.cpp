// The centre server down when a client connects: the retry texts come in
// their order, and the client gets into the room once the centre is back.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Classroom.h"
#include "LocalServers.h"

namespace dodori::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSlow = "网络有点慢(17)，正在重试...";
constexpr const char* kGaveUp = "重试失败！看看是否已经联网？或者是直播已关闭？";
constexpr const char* kEntered = "现在可以尽情聊天了 :)";

// A UDP port nobody listens on right now.
uint16_t UnusedUdpPort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

class CentreDown : public ::testing::Test {
protected:
  void BringCentreUp() {
    servers::ServerOptions options = servers::LocalDefaults();
    options.centre_port = port_;
    std::string error;
    ASSERT_TRUE(servers_.Start(options, &error)) << error;
  }
  const std::vector<std::string>& Events() { return room_.seen(0).others; }

  uint16_t port_ = UnusedUdpPort();
  servers::LocalServers servers_;
  Classroom room_{port_, servers::kDemoRoomId};
};

TEST_F(CentreDown, TheCentreBackDuringTheRetriesLetsTheClientIn) {
  room_.Join({100, "小明", 0});
  ASSERT_TRUE(room_.PumpUntil([&] { return room_.seen(0).Count(kSlow) == 2; }, 10s));
  BringCentreUp();
  ASSERT_TRUE(room_.PumpUntil([&] { return room_.seen(0).Count(kEntered) == 1; }, 15s)) << ::testing::PrintToString(Events());
  const std::vector<std::string> expected{kSlow, kSlow};
  EXPECT_EQ(std::vector<std::string>(Events().begin(), Events().begin() + 2), expected);
  EXPECT_EQ(room_.seen(0).Count(kGaveUp), 0u);
  EXPECT_TRUE(room_[0].Chat().InRoom());
}

TEST_F(CentreDown, StayingDownEndsTheRetriesWithOneTextAndConnectRecoversLater) {
  room_.Join({100, "小明", 0});
  ASSERT_TRUE(room_.PumpUntil([&] { return room_.seen(0).Count(kGaveUp) == 1; }, 20s));
  room_.PumpFor(500ms);  // nothing follows the last text
  const std::vector<std::string> expected{kSlow, kSlow, kSlow, kGaveUp};
  EXPECT_EQ(Events(), expected);
  EXPECT_FALSE(room_[0].Centre().Active());

  // The user connects again once the centre is back, as the window's connect does.
  BringCentreUp();
  room_[0].Centre().Connect(false);
  ASSERT_TRUE(room_.PumpUntil([&] { return room_.seen(0).Count(kEntered) == 1; }, 15s));
}

}  // namespace
}  // namespace dodori::test
