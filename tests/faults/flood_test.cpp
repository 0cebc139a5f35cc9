// A viewer sending 500 texts a second does not hold up the others' texts.
// The bound here is loose on purpose (a loaded machine must not fail it);
// tools/bench/flood_bench measures the figure itself.
#include <gtest/gtest.h>

#include "FloodRoom.h"

namespace dodori::test {
namespace {

TEST(Flood, OneViewerFloodingLeavesTheOthersTextsOnTime) {
  bench::FloodPlan plan;
  plan.seconds = 3;
  const bench::FloodResult r = bench::RunFloodRoom(plan);
  ASSERT_TRUE(r.joined);
  EXPECT_GT(r.flood_sent, 1000u) << "the flooder's client took too few texts to flood";
  EXPECT_EQ(r.delivered, r.expected);
  EXPECT_LT(r.p99_ms, 2000.0) << "p50 " << r.p50_ms << " ms, max " << r.max_ms << " ms";
}

}  // namespace
}  // namespace dodori::test
