// A class on three nodes whose servers check access tickets: each node checks
// every entry with the same key, so a class with tickets spreads over the nodes
// as before and a member without one, or with a viewer's ticket claiming the
// anchor's role, enters on none.
#include <gtest/gtest.h>

#include <ctime>
#include <set>

#include "AccessTicket.h"
#include "Classroom.h"
#include "ClusterFixture.h"

namespace dodori::test {
namespace {

using namespace std::chrono_literals;
using bench::Classroom;

const std::string kKey = "cluster-ticket-key-0123456789abcdefghijklmnop";

std::string TicketFor(uint32_t user, uint8_t role) {
  return servers::MintTicket(kKey, servers::TicketClaims{user, ClusterFixture::kRoom, role, "", 0},
                             int64_t(std::time(nullptr)), 3600);
}

TEST(TicketsOnNodes, EveryNodeAdmitsByTheTicketAlone) {
  ClusterFixture cluster;
  cluster.node_env = {"DODORI_ACCESS_KEY=" + kKey};
  cluster.centre_env = cluster.node_env;
  ASSERT_TRUE(cluster.Start()) << "see the logs in " << cluster.folder();
  Classroom room(cluster.centre_port(), ClusterFixture::kRoom);
  room.Join({ClusterFixture::kAnchor, "王老师", 1, TicketFor(ClusterFixture::kAnchor, 1)});
  for (uint32_t u = 100; u < 112; ++u) room.Join({u, "学生" + std::to_string(u), 0, TicketFor(u, 0)});
  const size_t admitted = room.size();
  room.Join({200, "没有凭证", 0});
  room.Join({ClusterFixture::kAnchor, "冒充者", 1, TicketFor(201, 0)});  // another's viewer ticket
  room.Join({202, "冒充者", 1, TicketFor(202, 0)});                      // own viewer ticket, anchor's role
  ASSERT_TRUE(room.PumpUntil(
      [&] {
        for (size_t i = 0; i < room.size(); ++i)
          if (room.seen(i).Count(i < admitted ? "现在可以尽情聊天了" : "进入聊天室失败") != 1) return false;
        return true;
      },
      30s));
  std::set<uint16_t> ports;
  for (size_t i = 0; i < admitted; ++i) ports.insert(room[i].Chat().Port());
  EXPECT_GE(ports.size(), 2u) << "the class stayed on one node";
  for (size_t i = admitted; i < room.size(); ++i) EXPECT_TRUE(room[i].Chat().TicketRefused()) << i;
  // The teacher was not removed by the impostor with the teacher's user id, and still mutes the room.
  ASSERT_GT(room[0].Chat().SendMute(1, 0, ""), 0u);
  EXPECT_TRUE(room.PumpUntil(
      [&] {
        for (size_t i = 1; i < admitted; ++i)
          if (room.seen(i).Count("[管理员]：暂时禁言!") != 1) return false;
        return true;
      },
      10s));
  EXPECT_EQ(room.seen(0).Count("您的账号已在别处登录"), 0u);
}

}  // namespace
}  // namespace dodori::test
