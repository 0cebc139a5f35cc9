// flood_bench: one viewer sends 500 texts a second while the others chat;
// prints how long the others' texts take to arrive (goal: p99 under 150 ms).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FloodRoom.h"

int main(int argc, char** argv) {
  dodori::bench::FloodPlan plan;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const unsigned v = unsigned(std::strtoul(argv[i + 1], nullptr, 10));
    if (a == "--viewers" && v >= 2) plan.viewers = v;
    else if (a == "--flood-rate" && v > 0) plan.flood_rate = v;
    else if (a == "--seconds" && v > 0) plan.seconds = v;
    else {
      std::fprintf(stderr, "usage: flood_bench [--viewers N] [--flood-rate R] [--seconds T]\n");
      return 2;
    }
  }
  const auto r = dodori::bench::RunFloodRoom(plan);
  if (!r.joined) {
    std::fprintf(stderr, "flood_bench: not every member entered the room\n");
    return 1;
  }
  std::printf("flood: %u viewers, one sending %u texts/s (%zu sent); the others' deliveries %zu/%zu\n", plan.viewers,
              plan.flood_rate, r.flood_sent, r.delivered, r.expected);
  std::printf("flood: the others' latency p50 %.2f ms, p99 %.2f ms, max %.2f ms (goal p99 < 150 ms)\n", r.p50_ms,
              r.p99_ms, r.max_ms);
  return r.delivered == r.expected ? 0 : 1;
}
