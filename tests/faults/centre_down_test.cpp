// The centre server down when a client connects: the retry texts come in
// their order, and the client gets into the room once the centre is back.
#include <gtest/gtest.h>

#include "Classroom.h"
#include "LocalServers.h"
#include "support/ReservedPorts.h"

namespace dodori::test {
namespace {

using namespace std::chrono_literals;
using bench::Classroom;

constexpr const char* kSlow = "网络有点慢(17)，正在重试...";
constexpr const char* kGaveUp = "重试失败！看看是否已经联网？或者是直播已关闭？";
constexpr const char* kEntered = "现在可以尽情聊天了 :)";

class CentreDown : public ::testing::Test {
protected:
  void BringCentreUp() {
    servers::ServerOptions options = servers::LocalDefaults();
    options.centre_port = port_;
    std::string error;
    ASSERT_TRUE(servers_.Start(options, &error)) << error;
  }
  const std::vector<std::string>& Events() { return room_.seen(0).others; }

  // Nobody listens there until the centre comes up, and no other test's socket can.
  ReservedPorts reserved_{1};
  uint16_t port_ = reserved_[0];
  servers::LocalServers servers_;
  Classroom room_{port_, servers::kDemoRoomId};
};

TEST_F(CentreDown, TheCentreBackDuringTheRetriesLetsTheClientIn) {
  room_.Join({100, "小明", 0});
  ASSERT_TRUE(room_.PumpUntil([&] { return room_.seen(0).Count(kSlow) == 2; }, 10s));
  BringCentreUp();
  ASSERT_TRUE(room_.PumpUntil([&] { return room_.seen(0).Count(kEntered) == 1; }, 15s))
      << ::testing::PrintToString(Events());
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
