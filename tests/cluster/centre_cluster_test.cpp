// A centre of a cluster and three nodes as real dodori-server processes: real
// clients look the room up through the centre and land on the nodes, and a node
// killed outright takes nothing from the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "Classroom.h"
#include "ClusterFixture.h"

namespace dodori::test {
namespace {

using namespace std::chrono_literals;
using bench::Classroom;

constexpr const char* kEntered = "现在可以尽情聊天了";

class CentreCluster : public ::testing::Test {
protected:
  void Start() { ASSERT_TRUE(cluster_.Start()) << "see the logs in " << cluster_.folder(); }

  // Which node each member's chat client went to, by the nodes' ports of the room.
  std::map<size_t, std::vector<size_t>> MembersByNode(Classroom& room, uint32_t id = ClusterFixture::kRoom) {
    std::map<uint16_t, size_t> node_of_port;
    for (size_t n = 0; n < 3; ++n) node_of_port[cluster_.RoomPort(n, id)] = n;
    std::map<size_t, std::vector<size_t>> out;
    for (size_t i = 0; i < room.size(); ++i) {
      auto it = node_of_port.find(room[i].Chat().Port());
      out[it == node_of_port.end() ? 99 : it->second].push_back(i);
    }
    return out;
  }
  static bool AllEntered(Classroom& room, size_t times, std::chrono::milliseconds timeout) {
    return room.AllSaw(kEntered, times, timeout);
  }

  ClusterFixture cluster_;
};

TEST_F(CentreCluster, AClassJoiningThroughTheCentreSpreadsOverTheNodes) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Classroom room(cluster_.centre_port(), ClusterFixture::kRoom);
  room.Join({ClusterFixture::kAnchor, "王老师", 1});
  for (uint32_t u = 100; u < 129; ++u) room.Join({u, "学生" + std::to_string(u), 0});
  ASSERT_TRUE(AllEntered(room, 1, 30s));
  const auto by_node = MembersByNode(room);
  ASSERT_EQ(by_node.count(99), 0u) << "a member on a port no node serves";
  for (size_t n = 0; n < 3; ++n) {
    const size_t members = by_node.count(n) ? by_node.at(n).size() : 0;
    EXPECT_GE(members, 7u) << "node " << n;
    EXPECT_LE(members, 13u) << "node " << n;
  }
  // One room for all: the anchor's text reaches every viewer, on every node.
  ASSERT_EQ(room[0].Chat().SendText("同学们好"), 0);
  EXPECT_TRUE(room.PumpUntil(
      [&] {
        for (size_t i = 1; i < room.size(); ++i)
          if (std::count(room.seen(i).texts.begin(), room.seen(i).texts.end(), "同学们好") != 1) return false;
        return true;
      },
      10s));
}

TEST_F(CentreCluster, AScheduleResetThroughTheCentreHoldsOnEveryNode) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Classroom room(cluster_.centre_port(), ClusterFixture::kRoom);
  room.Join({ClusterFixture::kAnchor, "王老师", 1});
  for (uint32_t u = 100; u < 106; ++u) room.Join({u, "学生" + std::to_string(u), 0});
  ASSERT_TRUE(AllEntered(room, 1, 30s));
  ASSERT_GE(MembersByNode(room).size(), 2u);
  const uint32_t now = uint32_t(std::time(nullptr));
  const Schedule reset{now - 60, now + 7200, now - 60, now - 60, now + 9000, 0};
  ASSERT_TRUE(room[0].Centre().ResetSchedule(reset));
  EXPECT_TRUE(room.PumpUntil(
      [&] {
        for (size_t i = 0; i < room.size(); ++i)
          if (!(room[i].Chat().Room().schedule == reset)) return false;
        return true;
      },
      10s))
      << "a member did not get the new schedule";
  const auto stored = cluster_.StoredRoom();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->schedule, reset);
  // A newcomer's lookup carries it too.
  room.Join({150, "新同学", 0});
  ASSERT_TRUE(room.PumpUntil([&] { return room.seen(room.size() - 1).Count(kEntered) == 1; }, 15s));
  EXPECT_EQ(room[room.size() - 1].Centre().CurrentSchedule(), reset);
}

TEST_F(CentreCluster, ARoomNewToTheClusterOpensOnTheNodesAndAnyCentreFindsIt) {
  cluster_.centre_args = {"--auto-rooms"};
  ASSERT_NO_FATAL_FAILURE(Start());
  constexpr uint32_t kNew = 4242;
  Classroom room(cluster_.centre_port(), kNew);
  room.Join({7, "王老师", 1});  // the first anchor of a room made by a lookup becomes its anchor
  ASSERT_TRUE(AllEntered(room, 1, 20s));
  const auto stored = cluster_.StoredRoom(kNew);
  ASSERT_TRUE(stored) << "the room is in the cluster's state";
  EXPECT_TRUE(stored->auto_anchor);

  // A second centre against the same NATS: its viewers are in the same room.
  ServerChild second;
  const std::string folder = cluster_.folder() + "/centre2";
  ASSERT_TRUE(
      second.Start({"--nats", cluster_.nats().url(), "--bind", "127.0.0.1", "--db", folder + "/rooms.db", "--store-dir",
                    folder + "/store", "--centre-port", "0", "--store-port", "0", "--stat-port", "0"},
                   folder, {std::string("DODORI_CENTRE_PASSWORD=") + ClusterFixture::kCentrePassword}));
  const auto second_centre =
      second.WaitReady([](const servers::ReadyLine& r) { return r.kind == servers::ReadyKind::kCentre; }, 15s);
  ASSERT_TRUE(second_centre);
  Classroom others(second_centre->port, kNew);
  for (uint32_t u = 200; u < 205; ++u) others.Join({u, "学生" + std::to_string(u), 0});
  ASSERT_TRUE(AllEntered(others, 1, 20s));
  const auto by_node = MembersByNode(others, kNew);
  EXPECT_GE(by_node.size() + MembersByNode(room, kNew).size(), 2u) << "the new room spreads too";
  ASSERT_EQ(room[0].Chat().SendText("新教室"), 0);
  EXPECT_TRUE(others.PumpUntil(
      [&] {
        room.Pump();
        for (size_t i = 0; i < others.size(); ++i)
          if (std::count(others.seen(i).texts.begin(), others.seen(i).texts.end(), "新教室") != 1) return false;
        return true;
      },
      10s));
}

TEST_F(CentreCluster, ARoomMadeByALookupClosesOnEveryNodeOnceItsClassHasLeft) {
  const std::string config = cluster_.folder() + "/centre.ini";
  std::ofstream(config) << "[server]\nauto_room_idle = 2\n";
  cluster_.centre_args = {"--auto-rooms", "--config", config};
  ASSERT_NO_FATAL_FAILURE(Start());
  constexpr uint32_t kNew = 4343;
  {
    Classroom room(cluster_.centre_port(), kNew);
    room.Join({7, "王老师", 1});
    room.Join({8, "学生", 0});
    ASSERT_TRUE(AllEntered(room, 1, 20s));
  }  // the class leaves
  bool closed = false;
  for (auto until = std::chrono::steady_clock::now() + 15s; !closed && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(200ms);
    closed = !cluster_.StoredRoom(kNew);
  }
  ASSERT_TRUE(closed) << "the empty room is still in the cluster's state";
  EXPECT_TRUE(cluster_.StoredRoom()) << "the configured room stays";
  // Every node stops serving it; a later lookup makes it anew.
  auto stopped_everywhere = [&] {
    for (size_t n = 0; n < 3; ++n) {
      std::ifstream in(cluster_.NodeLog(n));
      const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (log.find("room " + std::to_string(kNew) + ": removed from the cluster; stopped") == std::string::npos)
        return false;
    }
    return true;
  };
  bool stopped = false;
  for (auto until = std::chrono::steady_clock::now() + 5s; !stopped && std::chrono::steady_clock::now() < until;) {
    stopped = stopped_everywhere();
    if (!stopped) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(stopped) << "a node still serves it; see " << cluster_.folder();
  Classroom again(cluster_.centre_port(), kNew);
  again.Join({9, "学生", 0});
  EXPECT_TRUE(AllEntered(again, 1, 20s));
}

// A class through the centre: the anchor and nine viewers, about three on each node.
class CentreClusterKill : public CentreCluster {
protected:
  void JoinClass() {
    room().Join({ClusterFixture::kAnchor, "王老师", 1});
    for (uint32_t u = 100; u < 109; ++u) room().Join({u, "学生" + std::to_string(u), 0});
    ASSERT_TRUE(AllEntered(room(), 1, 30s));
    const auto by_node = MembersByNode(room());
    // The node to kill: one without the anchor, so that the anchor talks on through it.
    killed_ = 2;
    for (const auto& [n, members] : by_node)
      if (std::count(members.begin(), members.end(), 0u) && n == 2) killed_ = 1;
    victims_ = by_node.count(killed_) ? by_node.at(killed_) : std::vector<size_t>{};
    ASSERT_FALSE(victims_.empty());
    for (size_t i = 1; i < room().size(); ++i)
      if (!std::count(victims_.begin(), victims_.end(), i)) survivors_.insert(i);
  }
  // The anchor sends a text every 50 ms for `span`, while everyone is pumped.
  void TalkFor(std::chrono::milliseconds span) {
    for (auto until = std::chrono::steady_clock::now() + span; std::chrono::steady_clock::now() < until;) {
      const std::string text = "t" + std::to_string(sent_.size());
      if (room()[0].Chat().SendText(text) == 0) sent_.push_back(text);
      room().PumpFor(50ms);
    }
  }
  // Every text the anchor sent since member i entered, once and in order.
  void ExpectEveryTextSince(size_t i, bool from_the_start) {
    ASSERT_TRUE(room().PumpUntil(
        [&] { return !room().seen(i).texts.empty() && room().seen(i).texts.back() == sent_.back(); }, 10s))
        << "member " << i;
    const std::vector<std::string>& got = room().seen(i).texts;
    const size_t first =
        from_the_start ? 0 : size_t(std::find(sent_.begin(), sent_.end(), got.front()) - sent_.begin());
    EXPECT_EQ(got, std::vector<std::string>(sent_.begin() + long(first), sent_.end())) << "member " << i;
  }

  Classroom& room() { return *room_; }

  std::optional<Classroom> room_;
  size_t killed_ = 2;
  std::vector<size_t> victims_;
  std::set<size_t> survivors_;
  std::vector<std::string> sent_;
};

TEST_F(CentreClusterKill, ARestartedNodesMembersComeBackByThemselvesAndTheOthersLoseNothing) {
  ASSERT_NO_FATAL_FAILURE(Start());
  room_.emplace(cluster_.centre_port(), ClusterFixture::kRoom);
  ASSERT_NO_FATAL_FAILURE(JoinClass());
  // The anchor sets the room's rules before the kill: pictures allowed, and one victim muted.
  const size_t muted = victims_[0];
  const uint32_t muted_user = 100 + uint32_t(muted) - 1;
  room()[0].Chat().SendPermission(1, 0);
  room()[0].Chat().SendMute(1, muted_user, "muted one");
  ASSERT_TRUE(room().PumpUntil([&] { return room().seen(muted).Count("您已经被管理员禁言!") == 1; }, 10s));
  ASSERT_TRUE(room().PumpUntil([&] { return (room()[muted].Chat().ForbidMask() & 2) == 0; }, 10s));

  TalkFor(1s);
  const uint16_t old_port = cluster_.RoomPort(killed_);
  cluster_.KillNode(killed_);
  const auto killed_at = std::chrono::steady_clock::now();
  TalkFor(500ms);
  // Restarted under its name, the node serves the room on the port it had, and its
  // members come back by themselves through the client's own retries.
  ASSERT_TRUE(cluster_.StartNode(killed_));
  ASSERT_EQ(cluster_.RoomPort(killed_), old_port) << "see " << cluster_.NodeLog(killed_);
  bool back = false;
  for (auto until = std::chrono::steady_clock::now() + 40s; !back && std::chrono::steady_clock::now() < until;) {
    TalkFor(100ms);
    back = std::all_of(victims_.begin(), victims_.end(), [&](size_t v) { return room().seen(v).Count(kEntered) == 2; });
  }
  ASSERT_TRUE(back) << "not every member of the killed node re-entered by itself";
  const double back_after = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed_at).count();
  std::printf("the killed node's members back in the room %.1f s after the kill\n", back_after);
  for (size_t v : victims_) EXPECT_EQ(room().seen(v).Count("连接中断(22),正在重连..."), 1u) << "member " << v;
  TalkFor(500ms);

  // The other nodes never noticed: every text, once and in order, for their members.
  for (size_t s : survivors_) ExpectEveryTextSince(s, true);
  // The room's rules held: the muted victim is muted again on re-entry, the mask kept.
  EXPECT_EQ(room().seen(muted).Count("您已经被管理员禁言!"), 2u);
  EXPECT_EQ(room()[muted].Chat().ForbidMask() & 2, 0u);
  const auto stored = cluster_.StoredRoom();
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->muted_users.count(muted_user));
}

TEST_F(CentreClusterKill, WhileANodeIsDeadLookupsGoToTheLiveNodes) {
  ASSERT_NO_FATAL_FAILURE(Start());
  room_.emplace(cluster_.centre_port(), ClusterFixture::kRoom);
  ASSERT_NO_FATAL_FAILURE(JoinClass());
  const uint16_t dead_port = cluster_.RoomPort(killed_);
  cluster_.KillNode(killed_);
  const auto killed_at = std::chrono::steady_clock::now();
  TalkFor(3500ms);  // the dead node's last report is 3 s old by now
  // A victim enters again through the centre (as the window's close and connect do), and newcomers join.
  const size_t first_new = room().size();
  room()[victims_[0]].CloseAll();
  room().Join({100 + uint32_t(victims_[0]) - 1, "回来的学生", 0});
  for (uint32_t u = 150; u < 155; ++u) room().Join({u, "新同学" + std::to_string(u), 0});
  ASSERT_TRUE(room().PumpUntil(
      [&] {
        for (size_t i = first_new; i < room().size(); ++i)
          if (room().seen(i).Count(kEntered) != 1) return false;
        return true;
      },
      15s));
  std::printf("a member of the killed node who entered again 3.5 s after the kill was back %.1f s after it\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - killed_at).count());
  for (size_t i = first_new; i < room().size(); ++i)
    EXPECT_NE(room()[i].Chat().Port(), dead_port) << "member " << i << " sent to the dead node";
  TalkFor(1s);
  for (size_t s : survivors_) ExpectEveryTextSince(s, true);
  for (size_t i = first_new; i < room().size(); ++i) ExpectEveryTextSince(i, false);
}

}  // namespace
}  // namespace dodori::test
