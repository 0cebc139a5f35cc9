// cluster_bench: one room on three nodes on loopback (its own nats-server, real
// clients straight on the nodes). Prints how long a text takes from a member on
// one node to a member on another, how long a mute given on one node takes to
// hold on another (the member there is told of it, and the room there refuses
// from then on), and how long after NATS restarts texts cross the nodes again.
//
//   cluster_bench [TEXTS] [MUTES] [RESTARTS]    (defaults 300, 100, 5)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Classroom.h"
#include "ClusterProcesses.h"

namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::duration<double, std::milli>;

constexpr uint32_t kRoom = 1001;
constexpr uint32_t kAnchor = 1;
constexpr const char* kRoomPassword = "cluster-bench-room";

// Three nodes serving the room, members straight on them; texts faster than a person's.
dodori::load::ClusterPlan Plan() {
  dodori::load::ClusterPlan plan;
  plan.nodes = 3;
  plan.server = DODORI_SERVER_PATH;
  plan.room = kRoom;
  plan.capacity = 200;
  plan.centre_password = "cluster-bench-centre01";
  plan.room_password = kRoomPassword;
  plan.text_rate = 1000;
  return plan;
}

void Print(const char* what, std::vector<double> ms) {
  if (ms.empty()) {
    std::printf("%-34s no samples\n", what);
    return;
  }
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
  std::printf("%-34s n=%zu  p50 %.2f ms  p99 %.2f ms  max %.2f ms\n", what, ms.size(), at(0.5), at(0.99), ms.back());
}

// Pumps until member `to` has received a text equal to `text`; the time it took, or a negative number.
double TimeText(dodori::bench::Classroom& room, size_t from, size_t to, const std::string& text) {
  const size_t before = room.seen(to).texts.size();
  const auto start = std::chrono::steady_clock::now();
  room[from].Chat().SendText(text);
  const bool got = room.PumpUntil(
      [&] {
        const auto& t = room.seen(to).texts;
        return std::find(t.begin() + long(before), t.end(), text) != t.end();
      },
      5s);
  return got ? Ms(std::chrono::steady_clock::now() - start).count() : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int texts = argc > 1 ? std::atoi(argv[1]) : 300;
  const int mutes = argc > 2 ? std::atoi(argv[2]) : 100;
  const int restarts = argc > 3 ? std::atoi(argv[3]) : 5;

  dodori::load::ClusterProcesses cluster;
  std::string why;
  if (!cluster.Start(Plan(), &why)) {
    std::fprintf(stderr, "cluster_bench: the cluster did not start: %s\n", why.c_str());
    return 1;
  }
  dodori::bench::Classroom room(0, kRoom);
  auto join = [&](size_t node, uint32_t userid, uint8_t role) {
    room.JoinAt({userid, "u" + std::to_string(userid), role}, cluster.RoomPort(node), kRoomPassword);
  };
  join(0, kAnchor, 1);  // 0: the anchor on node 0
  join(0, 100, 0);      // 1: a viewer on node 0
  join(1, 101, 0);      // 2: a viewer on node 1
  join(2, 102, 0);      // 3: a viewer on node 2
  if (!room.PumpUntil(
          [&] {
            for (size_t i = 0; i < room.size(); ++i)
              if (!room[i].Chat().InRoom()) return false;
            return true;
          },
          10s)) {
    std::fprintf(stderr, "cluster_bench: the members did not all enter\n");
    return 1;
  }

  std::vector<double> same, across;
  for (int i = 0; i < texts; ++i) {
    const double a = TimeText(room, 1, 0, "same " + std::to_string(i));
    const double b = TimeText(room, 1, 2, "across " + std::to_string(i));
    if (a >= 0) same.push_back(a);
    if (b >= 0) across.push_back(b);
  }
  Print("text, same node", same);
  Print("text, node 0 to node 1", across);

  std::vector<double> mute;
  for (int i = 0; i < mutes; ++i) {
    const uint8_t on = i % 2 == 0 ? 1 : 0;
    const std::string notice = on ? "[管理员]：暂时禁言!" : "[管理员]：禁言解除，大家可以说话了!";
    const size_t before = room.seen(2).Count(notice);
    const auto start = std::chrono::steady_clock::now();
    room[0].Chat().SendMute(on, 0, "");
    // Node 1 takes the mute into its own rules before it tells its members.
    if (room.PumpUntil([&] { return room.seen(2).Count(notice) > before; }, 5s))
      mute.push_back(Ms(std::chrono::steady_clock::now() - start).count());
  }
  Print("mute, node 0 to node 1", mute);
  if (mutes % 2 == 1) room[0].Chat().SendMute(0, 0, "");

  std::vector<double> whole;
  for (int r = 0; r < restarts; ++r) {
    cluster.nats().Stop();
    room.PumpFor(500ms);
    if (!cluster.nats().Start()) {
      std::fprintf(stderr, "cluster_bench: NATS did not start again\n");
      return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    int probe = 0;
    auto last_probe = start - 1s;
    const std::string tag = "back " + std::to_string(r) + " ";
    const bool back = room.PumpUntil(
        [&] {
          for (const auto& t : room.seen(2).texts)
            if (t.rfind(tag, 0) == 0) return true;
          if (std::chrono::steady_clock::now() - last_probe >= 10ms) {  // a probe every 10 ms
            room[1].Chat().SendText(tag + std::to_string(probe++));
            last_probe = std::chrono::steady_clock::now();
          }
          return false;
        },
        20s);
    if (back) whole.push_back(Ms(std::chrono::steady_clock::now() - start).count());
    room.PumpFor(300ms);
  }
  Print("NATS restarted to texts across", whole);
  return 0;
}
