// A fifth of the datagrams lost in each direction between every client and
// the chat-room server: every text still arrives, once, in its sender's order.
#include <gtest/gtest.h>

#include "Classroom.h"
#include "LocalServers.h"
#include "LossyRelay.h"

namespace dodori::test {
namespace {

using namespace std::chrono_literals;
using bench::Classroom;
using bench::Pupil;

TEST(LossyLink, EveryTextArrivesOnceAndInOrderThroughAFifthLostEachWay) {
  servers::ServerOptions options = servers::LocalDefaults();
  options.text_rate = 1000;  // the rate rule is not under test here
  servers::LocalServers servers;
  std::string error;
  ASSERT_TRUE(servers.Start(options, &error)) << error;
  const auto demo = servers.FindRoom(servers::kDemoRoomId);
  ASSERT_TRUE(demo && demo->port);

  const std::vector<Pupil> pupils{{servers::kDemoAnchor, "王老师", 1}, {100, "小明", 0}, {101, "小刚", 0}};
  std::vector<std::unique_ptr<LossyRelay>> relays;
  Classroom room(servers.centre_port(), servers::kDemoRoomId);
  for (const Pupil& p : pupils) {
    relays.push_back(std::make_unique<LossyRelay>(demo->port, 0.2, 7 + p.userid));
    room.JoinAt(p, relays.back()->port(), demo->password);
  }
  ASSERT_TRUE(room.AllSaw("现在可以尽情聊天了", 1, 30s));

  // The anchor and a viewer each send 150 texts, a few milliseconds apart.
  constexpr int kTexts = 150;
  std::map<size_t, std::vector<std::string>> sent;
  for (int i = 0; i < kTexts; ++i) {
    for (size_t s : {size_t(0), size_t(1)}) {
      const std::string text = "n|" + std::to_string(pupils[s].userid) + "|" + std::to_string(i);
      ASSERT_EQ(room[s].Chat().SendText(text), 0);
      sent[s].push_back(text);
    }
    room.PumpFor(5ms);
  }
  // Each receiver's texts from one sender, in arrival order.
  auto from = [&](size_t receiver, size_t sender) {
    std::vector<std::string> out;
    const std::string prefix = "n|" + std::to_string(pupils[sender].userid) + "|";
    for (const std::string& t : room.seen(receiver).texts)
      if (t.rfind(prefix, 0) == 0) out.push_back(t);
    return out;
  };
  auto complete = [&] {
    for (size_t r = 0; r < room.size(); ++r)
      for (const auto& [s, texts] : sent)
        if (r != s && from(r, s).size() < texts.size()) return false;
    return true;
  };
  room.PumpUntil(complete, 60s);
  room.PumpFor(500ms);  // a duplicate would show up behind the last text

  for (size_t r = 0; r < room.size(); ++r)
    for (const auto& [s, texts] : sent) {
      if (r != s) {
        EXPECT_EQ(from(r, s), texts) << "texts of userid " << pupils[s].userid << " at userid " << pupils[r].userid;
      }
    }
  uint64_t dropped = 0, total = 0;
  for (const auto& relay : relays) {
    dropped += relay->dropped();
    total += relay->dropped() + relay->forwarded();
  }
  ASSERT_GT(total, 0u);
  EXPECT_NEAR(double(dropped) / double(total), 0.2, 0.03) << dropped << " of " << total << " datagrams dropped";
}

}  // namespace
}  // namespace dodori::test
