// The notice that a text may not have gone out comes only when the connection
// died within the transport's time-out after that text, so that a class that
// merely loses its server is not told of texts that long arrived.
#include <gtest/gtest.h>

#include "Classroom.h"
#include "LocalServers.h"

namespace dodori::test {
namespace {

using namespace std::chrono_literals;
using bench::Classroom;

struct LostTextCase {
  const char* name;
  bool sends;             // the viewer sends a text before the server stops
  int64_t seconds_after;  // protocol seconds between that text and the loss
  bool told;
};

class LostTextNotice : public ::testing::TestWithParam<LostTextCase> {};

TEST_P(LostTextNotice, ComesOnlyForATextWithinTheTimeOut) {
  const LostTextCase& c = GetParam();
  ManualClock clock;
  servers::LocalServers servers;
  std::string error;
  servers::ServerOptions options = servers::LocalDefaults();
  options.log = [](const std::string&) {};
  ASSERT_TRUE(servers.Start(options, &error)) << error;
  Classroom room(servers.centre_port(), servers::kDemoRoomId, clock);
  room.Join({servers::kDemoAnchor, "王老师", 1});
  room.Join({100, "小明", 0});
  ASSERT_TRUE(room.AllSaw("现在可以尽情聊天了", 1, 15s));
  if (c.sends) {
    ASSERT_EQ(room[1].Chat().SendText("到"), 0);
    ASSERT_TRUE(room.PumpUntil([&] { return room.seen(0).texts.size() == 1; }, 5s));
  }
  clock.Advance(c.seconds_after);
  servers.Stop();  // the members are told the connection ended
  ASSERT_TRUE(room.PumpUntil([&] { return room.seen(1).Count("连接中断(21),正在重连...") == 1; }, 5s));
  room.PumpFor(300ms);
  EXPECT_EQ(room.seen(1).Count("消息可能没有发出"), c.told ? 1u : 0u);
  EXPECT_EQ(room.seen(0).Count("消息可能没有发出"), 0u) << "the anchor sent nothing";
}

INSTANTIATE_TEST_SUITE_P(Cases, LostTextNotice,
                         ::testing::Values(LostTextCase{"text_just_before", true, 0, true},
                                           LostTextCase{"text_at_the_time_out", true, 11, true},
                                           LostTextCase{"text_long_before", true, 12, false},
                                           LostTextCase{"no_text", false, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dodori::test
