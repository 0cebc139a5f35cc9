// A class on two nodes, one of them killed for good: its members use up their
// retries on the dead address, look the room up again at the centre, and carry
// on on the live node, texts flowing both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "Classroom.h"
#include "ClusterFixture.h"

namespace dodori::test {
namespace {

using namespace std::chrono_literals;
using bench::Classroom;

constexpr const char* kEntered = "现在可以尽情聊天了";

class DeadNodeMove : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(cluster_.Start()) << "see the logs in " << cluster_.folder(); }

  // Whether member i received `text` from another member.
  bool Got(size_t i, const std::string& text) {
    const auto& texts = room_->seen(i).texts;
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  ClusterFixture cluster_{2};
  std::optional<Classroom> room_;
};

TEST_F(DeadNodeMove, TheKilledNodesMembersAreBackOnTheLiveNode) {
  room_.emplace(cluster_.centre_port(), ClusterFixture::kRoom);
  Classroom& room = *room_;
  room.Join({ClusterFixture::kAnchor, "王老师", 1});
  for (uint32_t u = 100; u < 107; ++u) room.Join({u, "学生" + std::to_string(u), 0});
  ASSERT_TRUE(room.AllSaw(kEntered, 1, 30s));

  // The node to kill: the one without the anchor, who talks on through the other.
  const uint16_t ports[2] = {cluster_.RoomPort(0), cluster_.RoomPort(1)};
  const size_t killed = room[0].Chat().Port() == ports[0] ? 1 : 0;
  const uint16_t live_port = ports[1 - killed];
  std::vector<size_t> victims, survivors;
  for (size_t i = 0; i < room.size(); ++i) (room[i].Chat().Port() == ports[killed] ? victims : survivors).push_back(i);
  ASSERT_FALSE(victims.empty()) << "the lookups put every member on one node";
  ASSERT_EQ(survivors.size() + victims.size(), room.size());

  cluster_.KillNode(killed);
  const auto killed_at = std::chrono::steady_clock::now();
  const bool back = room.PumpUntil(
      [&] {
        return std::all_of(victims.begin(), victims.end(), [&](size_t v) {
          return room[v].Chat().Port() == live_port && room.seen(v).Count(kEntered) == 2;
        });
      },
      // About 14 s here (the dead link, the retries, one lookup); the bound leaves room for a loaded machine.
      40s);
  const double back_after = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed_at).count();
  std::printf("the killed node's members back on the live node %.1f s after the kill\n", back_after);
  ASSERT_TRUE(back) << "see " << cluster_.NodeLog(1 - killed);
  for (size_t v : victims)
    EXPECT_EQ(room.seen(v).Count("重试失败！看看是否已经联网？或者是直播已关闭？"), 1u)
        << "member " << v << " shows the end of its round on the dead node, as before";

  // Texts both ways: the anchor to everyone, and each moved member to the anchor and the others.
  ASSERT_EQ(room[0].Chat().SendText("大家回来了吗"), 0);
  for (size_t v : victims) ASSERT_EQ(room[v].Chat().SendText("回来了" + std::to_string(v)), 0) << "member " << v;
  ASSERT_TRUE(room.PumpUntil(
      [&] {
        for (size_t v : victims)
          if (!Got(v, "大家回来了吗")) return false;
        for (size_t i = 0; i < room.size(); ++i)
          for (size_t v : victims)
            if (i != v && !Got(i, "回来了" + std::to_string(v))) return false;
        return true;
      },
      10s));
}

}  // namespace
}  // namespace dodori::test
