// A flood of questions at the statistics service, which writes the database the
// rooms keep their state in, while the teacher mutes the class one by one; then
// the server is killed outright. Every mute the teacher saw applied is back
// after the restart: the flood is held to its rate and the rooms' writes wait
// out the service's instead of failing.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "Classroom.h"
#include "ServerProcess.h"
#include "support/TempFolder.h"

namespace dodori::test {
namespace {

using namespace std::chrono_literals;
using bench::Classroom;
using bench::Pupil;

constexpr uint32_t kRoom = 4343;
constexpr const char* kEntered = "现在可以尽情聊天了";
constexpr const char* kMuted = "您已经被管理员禁言!";

TEST(QuestionFlood, EveryMuteShownAppliedIsStoredThroughAKill) {
  TempFolder dir("faults-questions");
  ServerProcess server(dir.path(), "fault-test-upload-key-0002");
  ASSERT_TRUE(server.Start());
  const ServerPorts ports = server.ports();
  Classroom room(ports.centre, kRoom);
  room.Join({1, "王老师", 1});
  for (uint32_t u = 100; u < 108; ++u) room.Join({u, "学生" + std::to_string(u), 0});
  ASSERT_TRUE(room.AllSaw(kEntered, 1, 20s));

  // Four clients post questions as fast as the service answers, for broadcasts of every id.
  std::atomic<bool> flooding{true};
  std::atomic<int> stored{0}, refused{0};
  std::vector<std::thread> flood;
  for (int t = 0; t < 4; ++t)
    flood.emplace_back([&, t] {
      httplib::Client client("127.0.0.1", ports.stat);
      const std::string content(3900, 'q');
      for (int i = 0; flooding; ++i) {
        const std::string body = R"({"live_id":)" + std::to_string(t * 1000000 + i) +
                                 R"(,"creator":1,"qst_type_id":23,"qst_content":")" + content + "\"}";
        auto r = client.Post("/statistic/qst/CreateQst", body, "application/json");
        if (r && r->status == 200) ++stored;
        else if (r && r->status == 429) ++refused;
      }
    });
  std::this_thread::sleep_for(500ms);
  for (uint32_t u = 100; u < 108; ++u) {
    ASSERT_GT(room[0].Chat().SendMute(1, u, "学生" + std::to_string(u)), 0u);
    const size_t viewer = size_t(u - 100 + 1);
    ASSERT_TRUE(room.PumpUntil([&] { return room.seen(viewer).Count(kMuted) == 1; }, 10s)) << u;
  }
  server.Kill();  // right after the last mute showed: nothing flushed, no clean-up
  flooding = false;
  for (std::thread& t : flood) t.join();
  EXPECT_GT(refused.load(), 0) << "the flood was not held to its rate";

  ASSERT_TRUE(server.Start(ports));
  ASSERT_TRUE(room.AllSaw(kEntered, 2, 45s)) << "not every client re-entered by itself";
  // Each viewer is told again on re-entry, from what the database kept.
  for (size_t viewer = 1; viewer < room.size(); ++viewer)
    EXPECT_TRUE(room.PumpUntil([&] { return room.seen(viewer).Count(kMuted) == 2; }, 10s))
        << "the mute of viewer " << viewer << " was lost";
  std::printf("questions stored %d, refused %d during the mutes\n", stored.load(), refused.load());
}

}  // namespace
}  // namespace dodori::test
