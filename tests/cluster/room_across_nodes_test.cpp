// One room served by three nodes: real clients on different nodes see one room.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "Classroom.h"
#include "ClusterFixture.h"
#include "servers/HttpRaw.h"

namespace dodori::test {
namespace {

using namespace std::chrono_literals;
using bench::Classroom;
using bench::Pupil;

// Joins real clients to a three-node cluster and checks that one room behaves as one across them:
// texts, mutes, hidden texts, closing, a second sign-in, the roll call and recovery after a NATS
// restart. Members are added through JoinOn, and the join order fixes the index by which room_[i]
// and room_.seen(i) address them later. Each test waits for AllInRoom before it acts, then waits
// for the effect with room_.PumpUntil and a deadline, because word from another node arrives some
// time after the call that caused it.
constexpr const char* kKickedText = "您的账号已在别处登录，这里的连接已断开。";

// googletest builds a new fixture for each test, so each has its own cluster and an empty
// classroom whose indexes start at 0.
class RoomAcrossNodes : public ::testing::Test {
protected:
  // A fatal failure here makes googletest skip the test body, so no test runs against a cluster
  // that did not start.
  void SetUp() override { ASSERT_TRUE(cluster_.Start()) << "see the logs in " << cluster_.folder(); }

  // A member straight on node `node` (as the centre would send it there).
  ChatConnection& JoinOn(size_t node, uint32_t userid, uint8_t role = 0) {
    // The mute and roll-call tests search for these nicknames: user 101 must appear as 学生101 and
    // the anchor as 王老师.
    const std::string nick = role == 1 ? "王老师" : "学生" + std::to_string(userid);
    // Tests keep this reference while they join more members, so it has to stay valid as the
    // classroom grows.
    return room_.JoinAt(Pupil{userid, nick, role}, cluster_.RoomPort(node), ClusterFixture::kPassword);
  }
  bool AllInRoom() {
    // Covers only the members joined so far, so it is called again after late joiners.
    return room_.PumpUntil(
        [&] {
          for (size_t i = 0; i < room_.size(); ++i)
            if (!room_[i].Chat().InRoom()) return false;
          return true;
        },
        10s);
  }
  // The texts member i received that start with `prefix`, in arrival order.
  std::vector<std::string> TextsFrom(size_t i, const std::string& prefix) {
    std::vector<std::string> out;
    // rfind from position 0 can match only at the start. The dash in a prefix such as "m1-" keeps
    // "m1-3" and "m11-3" apart.
    for (const auto& t : room_.seen(i).texts)
      if (t.rfind(prefix, 0) == 0) out.push_back(t);
    return out;
  }

  // Declared before room_, so it is destroyed after it: the clients go away before the nodes they
  // are connected to.
  ClusterFixture cluster_;
  Classroom room_{0, ClusterFixture::kRoom};
};

TEST_F(RoomAcrossNodes, EveryMemberGetsEveryTextOnceInTheSendersOrder) {
  // Members: 0 anchor and 1 viewer on node 0, 2 on node 1, 3 and 4 on node 2.
  JoinOn(0, ClusterFixture::kAnchor, 1);
  JoinOn(0, 100);
  JoinOn(1, 101);
  JoinOn(2, 102);
  JoinOn(2, 103);
  ASSERT_TRUE(AllInRoom());

  // Four members send 60 texts each. A sender should end with 180 from the others, and member 4,
  // who only listens, with 240.
  constexpr int kTexts = 60;
  const std::vector<size_t> senders{0, 1, 2, 3};
  for (int n = 0; n < kTexts; ++n) {
    for (size_t s : senders) ASSERT_EQ(room_[s].Chat().SendText("m" + std::to_string(s) + "-" + std::to_string(n)), 0);
    room_.Pump();
  }
  auto complete = [&] {
    // Asks for at least 60 per sender, so a duplicate does not hold up the wait; the exact
    // comparison below catches it.
    for (size_t i = 0; i < room_.size(); ++i)
      for (size_t s : senders)
        if (s != i && TextsFrom(i, "m" + std::to_string(s) + "-").size() < size_t(kTexts)) return false;
    return true;
  };
  // The result is not asserted: if texts are still missing after 15 s, the comparison below names
  // the member and the sender concerned.
  room_.PumpUntil(complete, 15s);
  room_.PumpFor(300ms);  // a duplicate would come now

  for (size_t i = 0; i < room_.size(); ++i) {
    for (size_t s : senders) {
      const std::vector<std::string> got = TextsFrom(i, "m" + std::to_string(s) + "-");
      if (s == i) {
        EXPECT_TRUE(got.empty()) << "member " << i << " got its own texts back";
        continue;
      }
      std::vector<std::string> want;
      for (int n = 0; n < kTexts; ++n) want.push_back("m" + std::to_string(s) + "-" + std::to_string(n));
      // Comparing whole lists catches a lost, repeated or reordered text at once. How texts of
      // different senders interleave is left open.
      EXPECT_EQ(got, want) << "member " << i << ", texts of member " << s;
    }
  }
}

TEST_F(RoomAcrossNodes, AMuteOnOneNodeHoldsOnTheOthers) {
  ChatConnection& anchor = JoinOn(0, ClusterFixture::kAnchor, 1);
  JoinOn(1, 101);
  JoinOn(2, 102);
  ASSERT_TRUE(AllInRoom());

  // User id 0 mutes the whole room. The next call mutes one user, 104, who has not joined yet.
  ASSERT_NE(anchor.Chat().SendMute(1, 0, ""), 0u);
  ASSERT_NE(anchor.Chat().SendMute(1, 104, "学生104"), 0u);
  // Only the second mute's notice names 学生104. Counting the room mute's notice right afterwards
  // relies on the two arriving in the order they were sent.
  ASSERT_TRUE(room_.PumpUntil([&] { return room_.seen(1).Count("学生104") && room_.seen(2).Count("学生104"); }, 5s));
  EXPECT_EQ(room_.seen(1).Count("[管理员]：暂时禁言!"), 1u);
  EXPECT_EQ(room_.seen(2).Count("[管理员]：暂时禁言!"), 1u);
  EXPECT_TRUE(room_[1].Chat().RoomFlags() & ChatClient::ROOM_MUTED);

  // Who comes in later, on another node, meets the same mutes there.
  const size_t late_room = room_.size();
  JoinOn(1, 103);
  // The size before a join is the index the newcomer gets: here 3 for late_room and 4 for
  // late_user.
  const size_t late_user = room_.size();
  JoinOn(2, 104);
  ASSERT_TRUE(AllInRoom());
  ASSERT_TRUE(room_.PumpUntil([&] { return room_.seen(late_user).Count("您已经被管理员禁言!") == 1; }, 5s));
  EXPECT_EQ(room_.seen(late_room).Count("[管理员]：暂时禁言!"), 1u);
  EXPECT_TRUE(room_[late_user].Chat().RoomFlags() & ChatClient::USER_MUTED);

  // The bucket holds it for nodes that start later.
  const auto stored = cluster_.StoredRoom();
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->muted);
  EXPECT_EQ(stored->muted_users, std::set<uint32_t>{104});
}

TEST_F(RoomAcrossNodes, ViewersTextsHiddenFromViewersReachOnlyTheStaffOnEveryNode) {
  ChatConnection& anchor = JoinOn(0, ClusterFixture::kAnchor, 1);
  ChatConnection& viewer = JoinOn(1, 101);
  JoinOn(1, 102);
  JoinOn(2, 103);
  ASSERT_TRUE(AllInRoom());
  ASSERT_NE(anchor.Chat().SendPermission(PERMISSION_HIDE_TEXTS, 1), 0u);
  // The sender sits on node 1 and the permission was set on node 0. Without this wait the text
  // could go out before the rule had arrived.
  ASSERT_TRUE(room_.PumpUntil([&] { return viewer.Chat().ForbidMask() & HIDE_VIEWER_TEXTS; }, 5s));

  ASSERT_EQ(viewer.Chat().SendText("only for the teacher"), 0);
  ASSERT_TRUE(room_.PumpUntil([&] { return !TextsFrom(0, "only for the teacher").empty(); }, 5s));
  // An absence cannot be waited for, so a misdirected copy gets 300 ms after the teacher's has
  // arrived.
  room_.PumpFor(300ms);
  EXPECT_TRUE(TextsFrom(2, "only for the teacher").empty()) << "a viewer on the sender's node";
  EXPECT_TRUE(TextsFrom(3, "only for the teacher").empty()) << "a viewer on another node";
}

TEST_F(RoomAcrossNodes, AScheduleResetOnOneNodeClosesTheRoomOnEveryNodeAtItsTime) {
  ChatConnection& anchor = JoinOn(0, ClusterFixture::kAnchor, 1);
  JoinOn(1, 101);
  JoinOn(2, 102);
  ASSERT_TRUE(AllInRoom());
  const uint32_t now = uint32_t(std::time(nullptr));
  // The fifth value is the closing time. As now is cut to whole seconds, now + 2 lies between one
  // and two seconds ahead.
  ASSERT_TRUE(anchor.Chat().BeginScheduleReset(Schedule{now - 60, now + 3600, now - 60, now - 60, now + 2, 0}));
  ASSERT_TRUE(room_.PumpUntil([&] { return room_[1].Chat().RoomClosed() && room_[2].Chat().RoomClosed(); }, 8s))
      << "the other nodes' members were not told the room closed";
  EXPECT_TRUE(room_.PumpUntil([&] { return anchor.Chat().RoomClosed(); }, 2s));
  const auto stored = cluster_.StoredRoom();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->schedule.close_chatroom, now + 2);
}

TEST_F(RoomAcrossNodes, EnteringOnAnotherNodeRemovesTheOlderSession) {
  JoinOn(0, ClusterFixture::kAnchor, 1);
  JoinOn(1, 100);  // the older session
  ASSERT_TRUE(AllInRoom());
  room_.PumpFor(300ms);  // its presence is known everywhere
  // Taken before the join, this is 2, the newer session's index; the older session of the same
  // user stays at 1.
  const size_t newer = room_.size();
  JoinOn(2, 100);

  ASSERT_TRUE(room_.PumpUntil([&] { return room_.seen(1).Count(kKickedText) == 1; }, 5s));
  EXPECT_TRUE(room_[1].Chat().Kicked());
  // The newer session must survive: a removal that hit both sessions of user 100 would show here.
  EXPECT_TRUE(room_[newer].Chat().InRoom());
  EXPECT_EQ(room_.seen(newer).Count(kKickedText), 0u);

  // The newer session goes on receiving the room.
  ASSERT_EQ(room_[0].Chat().SendText("still here?"), 0);
  ASSERT_TRUE(room_.PumpUntil([&] { return !TextsFrom(newer, "still here?").empty(); }, 5s));
  EXPECT_TRUE(TextsFrom(1, "still here?").empty());
}

TEST_F(RoomAcrossNodes, TheRollCallOfTheCentreSeesTheMembersOfEveryNode) {
  JoinOn(0, ClusterFixture::kAnchor, 1);
  JoinOn(1, 101);
  ChatConnection& leaving = JoinOn(2, 102);
  ASSERT_TRUE(AllInRoom());
  leaving.CloseAll();

  auto roll_call = [&] {
    // Each poll opens a new connection, since the request asks the server to close it after the
    // reply.
    servers::testing::RawHttp http(cluster_.stat_port());
    http.Send("GET /statistic/statistic/GetLiveRollCall?liveId=" + std::to_string(ClusterFixture::kRoom) +
              " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    return http.Read(2s);
  };
  std::string text;
  const bool all = room_.PumpUntil(
      [&] {
        // Kept outside the lambda so that the last reply serves the failure message and the
        // position checks below.
        text = roll_call();
        return text.find("在线 2 人") != std::string::npos && text.find("已离开 1 人") != std::string::npos;
      },
      10s);
  ASSERT_TRUE(all) << text;
  // This must hold for the last check to mean anything: a missing name gives npos, which is
  // greater than every position and would pass as "has left".
  for (const char* who : {"王老师", "学生101", "学生102"}) EXPECT_NE(text.find(who), std::string::npos) << who;
  EXPECT_LT(text.find("学生101"), text.find("已离开")) << "node 1's member is present";
  EXPECT_GT(text.find("学生102"), text.find("已离开")) << "node 2's member has left";
}

TEST_F(RoomAcrossNodes, ANatsRestartLeavesEachNodeServingAndTheRoomWholeAgain) {
  ChatConnection& anchor = JoinOn(0, ClusterFixture::kAnchor, 1);
  ChatConnection& near = JoinOn(0, 100);
  JoinOn(1, 101);
  ASSERT_TRUE(AllInRoom());

  cluster_.nats().Stop();
  // The sender and the anchor are both on node 0, so this text needs no other node.
  ASSERT_EQ(near.Chat().SendText("while NATS is away"), 0);
  EXPECT_TRUE(room_.PumpUntil([&] { return !TextsFrom(0, "while NATS is away").empty(); }, 3s))
      << "a node's own members must not wait for NATS";

  ASSERT_TRUE(cluster_.nats().Start());
  // Taken once Start has returned, so the recorded time leaves out the start of NATS itself.
  const auto back = std::chrono::steady_clock::now();
  int probe = 0;
  const bool whole = room_.PumpUntil(
      [&] {
        if (!TextsFrom(2, "probe ").empty()) return true;
        // A text sent before the nodes are linked again may never arrive, so each poll without a
        // result sends a new one.
        near.Chat().SendText("probe " + std::to_string(probe++));
        return false;
      },
      15s);
  ASSERT_TRUE(whole) << "texts from node 0 never reached node 1 again";
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - back);
  RecordProperty("nats_restart_to_whole_room_ms", int(ms.count()));

  // The room's state is shared again too: a mute after the restart reaches a newcomer on node 1.
  ASSERT_NE(anchor.Chat().SendMute(1, 0, ""), 0u);
  ASSERT_TRUE(room_.PumpUntil([&] { return room_.seen(2).Count("[管理员]：暂时禁言!") == 1; }, 5s));
  const size_t late = room_.size();
  JoinOn(1, 102);
  ASSERT_TRUE(AllInRoom());
  EXPECT_TRUE(room_.PumpUntil([&] { return room_.seen(late).Count("[管理员]：暂时禁言!") == 1; }, 5s));
  // The stored state is polled because the members' notices do not show that it has been written
  // yet.
  EXPECT_TRUE(room_.PumpUntil([&] { return cluster_.StoredRoom() && cluster_.StoredRoom()->muted; }, 5s));
}

}  // namespace
}  // namespace dodori::test
