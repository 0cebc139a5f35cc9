// The server killed outright in the middle of a class and started again on the
// same ports: the clients come back by themselves, the room's state comes back
// from the database, and no text the clients took is silently lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "Classroom.h"
#include "ServerProcess.h"

namespace dodori::test {
namespace {

using namespace std::chrono_literals;
using bench::Classroom;
using bench::Pupil;

// A room the first lookup creates: no configured schedule competes with the reset one.
constexpr uint32_t kRoom = 4242;
constexpr const char* kEntered = "现在可以尽情聊天了";
// Pictures allowed (item 1 off), viewers' pictures kept from each other (item 8 on).
constexpr uint32_t kMaskBeforeKill = (14u & ~2u) | 256u;
const Schedule kResetSchedule{1900000000, 1900003600, 1899999000, 1899998000, 0, 0};

std::string TextOf(uint32_t userid, int seq) { return "t|" + std::to_string(userid) + "|" + std::to_string(seq); }

TEST(ServerKilled, ClientsComeBackWithTheRoomsStateAndNoTextIsSilentlyLost) {
  TempFolder dir("faults-kill");
  ServerProcess server(dir.path(), "fault-test-upload-key-0001");
  ASSERT_TRUE(server.Start());
  const ServerPorts ports = server.ports();

  Classroom room(ports.centre, kRoom);
  const std::vector<Pupil> pupils{{1, "王老师", 1}, {100, "小明", 0}, {101, "小刚", 0}, {102, "小红", 0}};
  for (const Pupil& p : pupils) room.Join(p);
  ASSERT_TRUE(room.AllSaw(kEntered, 1, 15s));
  ChatConnection& anchor = room[0];

  // The anchor runs the room: two permissions, one muted viewer, a new schedule.
  anchor.Chat().SendPermission(1, 0);
  anchor.Chat().SendPermission(8, 1);
  anchor.Chat().SendMute(1, 102, "小红");
  anchor.Chat().BeginScheduleReset(kResetSchedule);
  ASSERT_TRUE(room.PumpUntil([&] { return room[1].Chat().ForbidMask() == kMaskBeforeKill; }, 5s));
  ASSERT_TRUE(room.PumpUntil([&] { return room.seen(3).Count("您已经被管理员禁言!") == 1; }, 5s));
  ASSERT_TRUE(room.PumpUntil([&] { return anchor.Chat().Room().schedule == kResetSchedule; }, 5s));

  // The class chats: the anchor and two viewers, 20 texts a second each (within the rate).
  struct Sent {
    std::string text;
    std::chrono::steady_clock::time_point at;
  };
  std::map<uint32_t, std::vector<Sent>> sent;  // texts each sender's client took, and when
  int seq = 0;
  auto send_round = [&](std::initializer_list<size_t> senders) {
    for (size_t i : senders)
      if (room[i].Chat().SendText(TextOf(pupils[i].userid, seq)) == 0)
        sent[pupils[i].userid].push_back({TextOf(pupils[i].userid, seq), std::chrono::steady_clock::now()});
    ++seq;
    room.PumpFor(50ms);
  };
  for (int r = 0; r < 10; ++r) send_round({0, 1, 2});
  // The whole room muted mid-class; a viewer that tries is told so.
  anchor.Chat().SendMute(1, 0, "");
  ASSERT_TRUE(room.PumpUntil([&] { return (room[1].Chat().RoomFlags() & 1) != 0; }, 5s));
  EXPECT_EQ(room[1].Chat().SendText("after the mute"), 1);
  room.Pump();
  EXPECT_EQ(room.seen(1).Count("现在是全员禁言状态"), 1u);
  // The anchor talks on; the server dies right after a text.
  for (int r = 0; r < 10; ++r) send_round({0});
  ASSERT_EQ(anchor.Chat().SendText(TextOf(1, seq)), 0);
  sent[1].push_back({TextOf(1, seq), std::chrono::steady_clock::now()});
  server.Kill();
  const auto killed_at = std::chrono::steady_clock::now();

  // Each client notices on its own; the server is back before they give up.
  room.PumpFor(1s);
  ASSERT_TRUE(server.Start(ports));
  EXPECT_EQ(server.ports().centre, ports.centre);
  ASSERT_TRUE(room.AllSaw(kEntered, 2, 45s)) << "not every client re-entered by itself";
  for (size_t i = 0; i < room.size(); ++i)  // back through the retry rule, not by anything the test did
    EXPECT_EQ(room.seen(i).Count("连接中断(22),正在重连..."), 1u) << "userid " << pupils[i].userid;
  const auto back_after = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed_at).count();
  std::printf("every client back in the room %.1f s after the kill\n", back_after);

  // Every text a client took before the kill reached every other member, or its
  // sender was shown that it may not have; one taken half a second before the
  // kill had all the time it needs, so it must have arrived.
  for (const auto& [userid, texts] : sent) {
    const size_t sender =
        size_t(std::find_if(pupils.begin(), pupils.end(), [&](const Pupil& p) { return p.userid == userid; }) -
               pupils.begin());
    const bool told = room.seen(sender).Count("消息可能没有发出") == 1;
    for (const Sent& t : texts) {
      const bool settled = killed_at - t.at >= 500ms;
      for (size_t r = 0; r < room.size(); ++r) {
        if (r == sender) continue;
        const auto& got = room.seen(r).texts;
        EXPECT_TRUE((told && !settled) || std::count(got.begin(), got.end(), t.text) == 1)
            << t.text << " did not reach userid " << pupils[r].userid
            << (settled ? "" : " and its sender was not told");
      }
    }
  }
  // The anchor's last text went out just before the kill: it is told it may need sending again.
  EXPECT_EQ(room.seen(0).Count("消息可能没有发出"), 1u);

  // The muted viewer is muted again on re-entry, from the stored state.
  EXPECT_EQ(room.seen(3).Count("您已经被管理员禁言!"), 2u);
  // A viewer new to the room learns the stored state: mask, room mute, schedule.
  const size_t fresh = room.size();
  room.Join({103, "小李", 0});
  ASSERT_TRUE(room.PumpUntil([&] { return room.seen(fresh).Count(kEntered) == 1; }, 15s));
  ASSERT_TRUE(room.PumpUntil([&] { return room.seen(fresh).Count("[管理员]：暂时禁言!") == 1; }, 5s));
  EXPECT_EQ(room[fresh].Chat().ForbidMask(), kMaskBeforeKill);
  EXPECT_EQ(room[fresh].Chat().Room().schedule, kResetSchedule);
  EXPECT_EQ(room[fresh].Chat().SendText("muted still"), 1);
}

}  // namespace
}  // namespace dodori::test
