// Members of a node that is gone count as left in the roll call; members of a
// node that is alive keep their presence, and get it back if it is taken.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "Classroom.h"
#include "ClusterFixture.h"
#include "cluster/DeadNodePresences.h"
#include "servers/HttpRaw.h"

namespace dodori::servers::cluster {
namespace {

using namespace std::chrono_literals;
using Time = DeadNodePresences::Time;

// The ledger gets the time as an argument, so its tests step through seconds from this fixed
// instant without sleeping.
const Time t0 = Time() + 1h;

// The key is built from room and user alone, not the node, so an entry for the same user on
// another node replaces the earlier one. The last field is false for a live value; a deletion is
// passed as true with an empty value.
KvEntry PresenceOn(const std::string& node, uint32_t user, uint64_t revision) {
  const Presence p{1001, user, node, "run-" + node, 5, "学生", 0, 1700000000};
  return KvEntry{PresenceKey(1001, user), EncodePresence(p), revision, false};
}

std::vector<std::string> Keys(const std::vector<PresenceRemoval>& due) {
  std::vector<std::string> keys;
  for (const auto& r : due) keys.push_back(r.key);
  return keys;
}

// The first call that says NATS is connected starts a 3 s wait, so nothing is due at t0 and both
// n2 entries are due at t0 + 3s. Asking starts another 3 s: t0 + 4s gives nothing, t0 + 6s gives
// both again.
TEST(DeadNodePresences, APresenceOfANodeThatServesNothingIsDueAtItsRevision) {
  DeadNodePresences ledger;
  ledger.Seen(PresenceOn("n1", 100, 7), t0);
  ledger.Seen(PresenceOn("n2", 101, 8), t0);
  ledger.Seen(PresenceOn("n2", 102, 9), t0);
  EXPECT_TRUE(ledger.Due({"n1"}, true, t0).empty()) << "just connected: the live nodes have not all reported";
  const auto due = ledger.Due({"n1"}, true, t0 + 3s);
  EXPECT_EQ(due, (std::vector<PresenceRemoval>{{PresenceKey(1001, 101), 8, "n2"}, {PresenceKey(1001, 102), 9, "n2"}}));
  EXPECT_TRUE(ledger.Due({"n1"}, true, t0 + 4s).empty()) << "asked for already";
  EXPECT_EQ(Keys(ledger.Due({"n1"}, true, t0 + 6s)).size(), 2u) << "still there: the removal was lost, ask again";
  EXPECT_TRUE(ledger.Due({"n1", "n2"}, true, t0 + 20s).empty()) << "n2 serves again";
}

TEST(DeadNodePresences, WhatChangedOrWentIsNotRemoved) {
  DeadNodePresences ledger;
  // Called for its effect, not its result: it marks NATS as connected from t0. Without it the wait
  // would start at the first checked call, and 102 would not be due there.
  ledger.Due({}, true, t0);
  ledger.Seen(PresenceOn("n2", 100, 1), t0);
  ledger.Seen(PresenceOn("n2", 101, 2), t0);
  ledger.Seen(PresenceOn("n2", 102, 3), t0);
  ledger.Seen(KvEntry{PresenceKey(1001, 103), "{\"node\":1}", 4, false}, t0);  // no node wrote that
  // 100 entered again on n3; 101 left; 102's value comes again (a watch given anew after a loss of NATS).
  ledger.Seen(PresenceOn("n3", 100, 5), t0 + 2s);
  ledger.Seen(KvEntry{PresenceKey(1001, 101), "", 6, true}, t0 + 2s);
  // The same revision again must not restart the entry's time. Counted from t0 + 2s, 102 would not
  // be due at t0 + 3s.
  ledger.Seen(PresenceOn("n2", 102, 3), t0 + 2s);
  EXPECT_EQ(Keys(ledger.Due({"n1"}, true, t0 + 3s)), std::vector<std::string>{PresenceKey(1001, 102)});
  // 100's time runs from its new entry at t0 + 2s, so it is due now. 102 was asked for at t0 + 3s,
  // only 2 s ago, and is not repeated.
  EXPECT_EQ(Keys(ledger.Due({"n1"}, true, t0 + 5s)), std::vector<std::string>{PresenceKey(1001, 100)})
      << "n3 is gone too, and 100 has been there on it for 3 s";
  // 100 and 102 remain: asking for a removal does not drop an entry, only a seen deletion does, as
  // for 101. The unreadable 103 was never counted.
  EXPECT_EQ(ledger.size(), 2u);
}

TEST(DeadNodePresences, NothingIsDueWhileNatsIsAwayNorForAWhileAfterItIsBack) {
  DeadNodePresences ledger;
  ledger.Seen(PresenceOn("n2", 100, 1), t0);
  ASSERT_TRUE(ledger.Due({}, true, t0).empty());
  // Five seconds have passed, but a call without NATS yields nothing and ends the connected
  // period. The next wait counts from the first connected call, t0 + 6s, so t0 + 8s is too early
  // and t0 + 9s is due.
  EXPECT_TRUE(ledger.Due({}, false, t0 + 5s).empty());
  EXPECT_TRUE(ledger.Due({}, true, t0 + 6s).empty());
  EXPECT_TRUE(ledger.Due({}, true, t0 + 8s).empty()) << "the nodes may not have reported since NATS came back";
  EXPECT_EQ(Keys(ledger.Due({}, true, t0 + 9s)).size(), 1u);
}

}  // namespace
}  // namespace dodori::servers::cluster

namespace dodori::test {
namespace {

using namespace std::chrono_literals;
using bench::Classroom;
using bench::Pupil;

// Members join at a chosen node's port, without a lookup, so each test decides who is on the node
// it kills. Members are addressed by their order of joining, not by user id.
class DeadNodeRollCall : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(cluster_.Start()) << "see the logs in " << cluster_.folder(); }

  ChatConnection& JoinOn(size_t node, uint32_t userid, uint8_t role = 0) {
    const std::string nick = role == 1 ? "王老师" : "学生" + std::to_string(userid);
    return room_.JoinAt(Pupil{userid, nick, role}, cluster_.RoomPort(node), ClusterFixture::kPassword);
  }
  bool InRoom(std::initializer_list<size_t> members) {
    return room_.PumpUntil(
        [&] {
          for (size_t i : members)
            if (!room_[i].Chat().InRoom()) return false;
          return true;
        },
        10s);
  }
  std::string RollCall() {
    servers::testing::RawHttp http(cluster_.stat_port());
    http.Send("GET /statistic/statistic/GetLiveRollCall?liveId=" + std::to_string(ClusterFixture::kRoom) +
              " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    return http.Read(2s);
  }
  // Pumps the clients until the roll call has `present` and `left` members; the last roll call.
  std::string RollCallUntil(int present, int left, std::chrono::milliseconds timeout, bool* reached) {
    // Kept outside the predicate so that the last answer is returned even on a timeout, for the
    // failure message. Each check makes a new HTTP request.
    std::string text;
    const std::string want_present = "在线 " + std::to_string(present) + " 人";
    const std::string want_left = "已离开 " + std::to_string(left) + " 人";
    *reached = room_.PumpUntil(
        [&] {
          text = RollCall();
          return text.find(want_present) != std::string::npos && text.find(want_left) != std::string::npos;
        },
        timeout);
    return text;
  }
  std::optional<servers::cluster::Presence> StoredPresence(servers::cluster::KvBucket& bucket, uint32_t user) {
    const std::string key = servers::cluster::PresenceKey(ClusterFixture::kRoom, user);
    auto e = bucket.Get(key);
    if (!e) return std::nullopt;
    return servers::cluster::DecodePresence(key, e->value);
  }

  ClusterFixture cluster_;
  Classroom room_{0, ClusterFixture::kRoom};
};

TEST_F(DeadNodeRollCall, AKilledNodesMembersCountAsLeftAndTheOthersStayPresent) {
  JoinOn(0, ClusterFixture::kAnchor, 1);
  JoinOn(1, 101);
  JoinOn(2, 102);
  JoinOn(2, 103);
  ASSERT_TRUE(InRoom({0, 1, 2, 3}));
  bool reached = false;
  std::string text = RollCallUntil(4, 0, 10s, &reached);
  ASSERT_TRUE(reached) << text;

  cluster_.KillNode(2);  // it removes nothing, and is never restarted
  // The old client is closed first, so that it does not go on beside the new one. The second entry
  // of 102 becomes member 4, the fifth to join.
  room_[2].CloseAll();
  JoinOn(0, 102);  // 102 enters again on a live node at once: that presence is the newer one
  ASSERT_TRUE(InRoom({4}));
  const auto killed_at = std::chrono::steady_clock::now();
  text = RollCallUntil(3, 1, 15s, &reached);
  ASSERT_TRUE(reached) << text;
  std::printf("the killed node's members counted as left %.1f s after the kill\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - killed_at).count());
  // The roll call lists those present before this heading and those who left after it, so a name's
  // position tells which group it is in.
  const size_t left = text.find("已离开");
  for (const char* present : {"王老师", "学生101", "学生102"}) EXPECT_LT(text.find(present), left) << present;
  EXPECT_GT(text.find("学生103"), left);
  // It stays so: the newer presence of 102 is left alone.
  room_.PumpFor(2s);
  text = RollCall();
  EXPECT_NE(text.find("在线 3 人"), std::string::npos) << text;
}

TEST_F(DeadNodeRollCall, ALiveNodePutsBackAPresenceOfAMemberStillThere) {
  JoinOn(0, ClusterFixture::kAnchor, 1);
  JoinOn(1, 101);
  ASSERT_TRUE(InRoom({0, 1}));
  auto bus = cluster_.Connect();
  ASSERT_TRUE(bus);
  auto presence = bus->Bucket(servers::cluster::kPresenceBucket, servers::cluster::PresenceBucketOptions());
  ASSERT_TRUE(presence);
  std::optional<servers::cluster::Presence> before;
  // Being in the room on the client's side does not mean the presence is already stored, so it is
  // polled for. The copy is compared with what comes back after the deletion.
  ASSERT_TRUE(room_.PumpUntil([&] { return (before = StoredPresence(*presence, 101)).has_value(); }, 5s));

  // As a centre that took node 1 for gone would do.
  ASSERT_TRUE(presence->Delete(servers::cluster::PresenceKey(ClusterFixture::kRoom, 101)));
  std::optional<servers::cluster::Presence> after;
  ASSERT_TRUE(room_.PumpUntil([&] { return (after = StoredPresence(*presence, 101)).has_value(); }, 5s))
      << "node 1 did not put its member's presence back";
  EXPECT_EQ(after->node, ClusterFixture::NodeName(1));
  EXPECT_EQ(after->run, before->run);
  EXPECT_EQ(after->guid, before->guid);
  bool reached = false;
  const std::string text = RollCallUntil(2, 0, 10s, &reached);
  EXPECT_TRUE(reached) << text;

  // A member who has left is not put back.
  room_[1].CloseAll();
  ASSERT_TRUE(room_.PumpUntil([&] { return !StoredPresence(*presence, 101); }, 5s));
  // The entry is gone already; the extra second gives the node time to put it back wrongly before
  // the final check.
  room_.PumpFor(1s);
  EXPECT_FALSE(StoredPresence(*presence, 101));
}

}  // namespace
}  // namespace dodori::test
