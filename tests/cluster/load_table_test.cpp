// The centre's choice of node without a network: reports in, picks out.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "cluster/LoadTable.h"

namespace dodori::servers::cluster {
namespace {

using namespace std::chrono_literals;
using Time = LoadTable::Time;

constexpr uint32_t kRoom = 1001;
// A fixed moment an hour after the clock's epoch. Tests pass the time into each call, so three
// seconds of silence take no waiting.
const Time t0 = Time() + 1h;

// Port and address come from the code of the name's last character: "a" is 97, which gives port
// 40097 and address 10.0.0.97. The name must not be empty, and names with the same last character
// share both.
NodeLoadReport Node(const std::string& name, uint32_t members, uint32_t capacity = 5000, uint32_t room = kRoom) {
  const uint16_t port = uint16_t(40000 + name.back());
  return NodeLoadReport{name, "10.0.0." + std::to_string(int(name.back())), 100, {{room, port, members, capacity}}};
}

// Not a plain query: Pick counts the client it sends as one more member of the chosen node, so two
// calls in a row may give different names.
std::string PickName(LoadTable& t, Time now, uint32_t room = kRoom) {
  auto c = t.Pick(room, now);
  return c ? c->node : "none";
}

TEST(LoadTablePick, LeastLoadedNodeThatServesTheRoom) {
  struct Case {
    const char* what;
    std::vector<NodeLoadReport> reports;
    std::string expected;
  };
  // In "other rooms count" a has fewer members in the room, 5 against 20, but 5 + 90 = 95 in all,
  // so b wins. With one node full, a free slot comes before load: b is chosen at 50 of 100 over a
  // at 10 of 10.
  for (const Case& c : std::vector<Case>{
           {"fewest members", {Node("a", 30), Node("b", 10), Node("c", 20)}, "b"},
           {"a tie goes to the first name", {Node("c", 5), Node("b", 5), Node("d", 5)}, "b"},
           {"a node without the room is never chosen", {Node("a", 50), Node("b", 0, 5000, 7)}, "a"},
           // Load is the node's members over all its rooms, not just this one.
           {"other rooms count",
            {{"a", "10.0.0.1", 1, {{kRoom, 40001, 5, 5000}, {7, 40002, 90, 5000}}}, Node("b", 20)},
            "b"},
           {"a full node loses to one with a free slot", {Node("a", 10, 10), Node("b", 50, 100)}, "b"},
           {"all full: still the least loaded", {Node("a", 10, 10), Node("b", 20, 20)}, "a"},
           {"no node serves it", {Node("a", 1, 5000, 7)}, "none"},
       }) {
    LoadTable t;
    // The tie case reports c before b, so the order of arrival cannot be what decides.
    for (const auto& r : c.reports) ASSERT_TRUE(t.Report(r, t0));
    EXPECT_EQ(PickName(t, t0 + 10ms), c.expected) << c.what;
  }
}

TEST(LoadTablePick, TheChoiceCarriesTheNodesAddressPortAndPid) {
  LoadTable t;
  t.Report({"n1", "192.168.1.20", 4242, {{kRoom, 40123, 3, 500}}}, t0);
  EXPECT_EQ(t.Pick(kRoom, t0), (NodeRoomChoice{"n1", "192.168.1.20", 40123, 4242}));
}

// A report counts while it is less than 3 s old: at 2999 ms a is still in, at exactly 3 s it is
// out.
TEST(LoadTablePick, ANodeSilentForThreeSecondsIsOut) {
  LoadTable t;
  t.Report(Node("a", 0), t0);
  t.Report(Node("b", 100), t0);
  EXPECT_EQ(PickName(t, t0 + 2999ms), "a");
  // Both nodes are live, but neither reported room 7.
  EXPECT_FALSE(t.Serves(7, t0));
  // This moves the end of b's time to 5.5 s, while a's stays at 3 s.
  t.Report(Node("b", 100), t0 + 2500ms);
  EXPECT_EQ(PickName(t, t0 + 3s), "b") << "a's last report is 3 s old";
  EXPECT_EQ(t.LeastLoadedNode(t0 + 3s), "b");
  EXPECT_EQ(PickName(t, t0 + 5500ms), "none");
  EXPECT_FALSE(t.Serves(kRoom, t0 + 5500ms));
  EXPECT_EQ(t.LeastLoadedNode(t0 + 5500ms), std::nullopt);
  // Reporting again brings a node back.
  t.Report(Node("a", 0), t0 + 6s);
  EXPECT_EQ(PickName(t, t0 + 6s), "a");
  EXPECT_TRUE(t.Serves(kRoom, t0 + 6s));
}

// Between two reports the table must count its own picks. By the reported numbers alone, all 150
// clients would go to b, which reported 0.
TEST(LoadTablePick, ABurstWithinOneReportSpreadsAndLevelsTheLoad) {
  LoadTable t;
  t.Report(Node("a", 40), t0);
  t.Report(Node("b", 0), t0);
  t.Report(Node("c", 10), t0);
  std::map<std::string, int> got;
  for (int i = 0; i < 150; ++i) ++got[PickName(t, t0 + 100ms)];
  // 200 members in all: every node ends at 66 or 67.
  EXPECT_EQ(got["a"] + got["b"] + got["c"], 150);
  // The total is 40 + 0 + 10 + 150 = 200, a third of it 66.67, and the tolerance of 1 admits both
  // whole numbers next to it.
  EXPECT_NEAR(40 + got["a"], 200 / 3.0, 1.0);
  EXPECT_NEAR(0 + got["b"], 200 / 3.0, 1.0);
  EXPECT_NEAR(10 + got["c"], 200 / 3.0, 1.0);
}

TEST(LoadTablePick, ANewReportReplacesWhatWasHandedOut) {
  LoadTable t;
  t.Report(Node("a", 0), t0);
  t.Report(Node("b", 5), t0);
  for (int i = 0; i < 10; ++i) t.Pick(kRoom, t0);  // a takes 7 or 8 of them, b the rest
  // The clients sent to a did not all arrive in time: its report says 3 members, which wins.
  t.Report(Node("a", 3), t0 + 4s);
  t.Report(Node("b", 4), t0 + 4s);
  // a stands at 3 against 4, then at 4 against 4, then at 5 against 4, so the third client goes to
  // b. Picks made 4 s before the report no longer count.
  EXPECT_EQ(PickName(t, t0 + 4s), "a");
  EXPECT_EQ(PickName(t, t0 + 4s), "a");  // 4 and 4: the first name
  EXPECT_EQ(PickName(t, t0 + 4s), "b");
}

TEST(LoadTablePick, AReportRightAfterABurstStillCountsTheClientsOnTheirWay) {
  LoadTable t;
  t.Report(Node("a", 0), t0);
  t.Report(Node("b", 0), t0);
  for (int i = 0; i < 10; ++i) t.Pick(kRoom, t0);  // 5 and 5
  // a counted 2 of its 5 before reporting, b none of its 5: 3 and 5 are still on their way.
  t.Report(Node("a", 2), t0 + 1s);
  // Each node now counts as 5: 2 + 3 for a and 0 + 5 for b, so ten more clients split evenly. By
  // the reports alone, 2 and 0, b would get 6 and a only 4.
  t.Report(Node("b", 0), t0 + 1s);
  std::map<std::string, int> got;
  for (int i = 0; i < 10; ++i) ++got[PickName(t, t0 + 1s)];
  EXPECT_EQ(got["a"], 5);
  EXPECT_EQ(got["b"], 5);
}

TEST(LoadTablePick, HandedOutClientsFillARoomsSlots) {
  LoadTable t;
  t.Report(Node("a", 0, 2), t0);
  t.Report(Node("b", 50, 5000), t0);
  EXPECT_EQ(PickName(t, t0), "a");
  EXPECT_EQ(PickName(t, t0), "a");
  // a still has far fewer members, 2 against 50, but picks use up slots just as reported members
  // do.
  EXPECT_EQ(PickName(t, t0), "b") << "a's two slots are handed out";
}

TEST(LoadTableRoomMembers, TheLiveNodesMembersAndTheClientsSentThere) {
  LoadTable t;
  // No value means that no live node serves the room, which differs from 0, a room that is served
  // and empty.
  EXPECT_EQ(t.RoomMembers(kRoom, t0), std::nullopt);
  t.Report(Node("a", 3), t0);
  t.Report(Node("b", 4), t0 + 1s);
  t.Report(Node("c", 0, 5000, 7), t0 + 1s);
  EXPECT_EQ(t.RoomMembers(kRoom, t0 + 1s), 7u);
  EXPECT_EQ(t.RoomMembers(7, t0 + 1s), 0u) << "served and empty";
  // The pick goes to a, 3 against 4, so the sum becomes 8. When a falls silent, its 3 members and
  // this client leave the sum together.
  t.Pick(kRoom, t0 + 1s);
  EXPECT_EQ(t.RoomMembers(kRoom, t0 + 1s), 8u);
  EXPECT_EQ(t.RoomMembers(kRoom, t0 + 3s), 4u) << "a is out";
  EXPECT_EQ(t.RoomMembers(kRoom, t0 + 5s), std::nullopt);
}

TEST(LoadTableReport, ARoomLeftOutOfTheReportIsNoLongerServed) {
  LoadTable t;
  t.Report(Node("a", 0), t0);
  t.Report(Node("b", 10), t0);
  // An empty report takes the room away at once, without the 3 s of silence.
  t.Report({"a", "10.0.0.1", 100, {}}, t0 + 1s);  // a is leaving
  EXPECT_EQ(PickName(t, t0 + 1s), "b");
}

TEST(LoadTableReport, ANodeServesWhileItReportsARoomAndIsLive) {
  LoadTable t;
  t.Report(Node("a", 3), t0);
  t.Report(Node("b", 0, 5000, 7), t0 + 1s);  // another room, no member yet: still serving
  t.Report(Node("c", 2), t0);
  t.Report({"c", "10.0.0.3", 100, {}}, t0 + 1s);  // c is leaving
  EXPECT_EQ(t.ServingNodes(t0 + 1s), (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(t.ServingNodes(t0 + 3s), (std::set<std::string>{"b"})) << "a has been silent for 3 s";
  t.Report(Node("c", 1), t0 + 3s);
  EXPECT_EQ(t.ServingNodes(t0 + 3s), (std::set<std::string>{"b", "c"})) << "c is back";
}

TEST(LoadTableReport, TheTableKeepsAtMostItsLimitOfLiveNodes) {
  LoadTable t;
  for (size_t i = 0; i < LoadTable::kMaxNodes; ++i) ASSERT_TRUE(t.Report(Node("n" + std::to_string(i), 10), t0));
  // The other nodes' reports are only 1 s old, so no place is free, and a new name is refused
  // rather than pushing out a live node.
  EXPECT_FALSE(t.Report(Node("late", 0), t0 + 1s));
  EXPECT_TRUE(t.Report(Node("n0", 0), t0 + 1s)) << "a known node still reports";
  // Once the others fall silent, the new name gets a place.
  EXPECT_TRUE(t.Report(Node("late", 0), t0 + 5s));
  EXPECT_EQ(PickName(t, t0 + 5s), "late");
}

}  // namespace
}  // namespace dodori::servers::cluster
