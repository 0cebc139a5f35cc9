// The log under a flood of refusals: one line a second for each kind and
// address, with the count of what it held back.
#include <gtest/gtest.h>

#include "ServerLog.h"

namespace dodori::servers {
namespace {

TEST(ServerLogRefusals, AFloodIsOneLineASecondWithItsCount) {
  std::vector<std::string> lines;
  int64_t now_ms = 0;
  {
    ServerLog log([&](const std::string& l) { lines.push_back(l); }, [&] { return now_ms; });
    for (int i = 0; i < 5000; ++i) log.Refusal("no upload key", "10.0.0.7", "refused #" + std::to_string(i));
    log.Refusal("no upload key", "10.0.0.8", "another address");  // counted apart
    log.Refusal("bad name", "10.0.0.7", "another kind");
    EXPECT_EQ(lines, (std::vector<std::string>{"refused #0", "another address", "another kind"}));
    now_ms = 999;
    log.Refusal("no upload key", "10.0.0.7", "still within the second");
    EXPECT_EQ(lines.size(), 3u);
    now_ms = 1000;  // the next second: the count, then the first refusal of it
    log.Refusal("no upload key", "10.0.0.7", "refused again");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], "5000 more refused (no upload key) from 10.0.0.7 within a second");
    EXPECT_EQ(lines[4], "refused again");
    log.Refusal("no upload key", "10.0.0.7", "held");
    now_ms = 1500;
    log.Line("an ordinary line");  // says nothing held yet: that second is not over
    EXPECT_EQ(lines.back(), "an ordinary line");
  }
  // What was still held is said when the log goes.
  EXPECT_EQ(lines.back(), "1 more refused (no upload key) from 10.0.0.7 within a second");
}

TEST(ServerLogRefusals, ManyAddressesStillReachTheLog) {
  std::vector<std::string> lines;
  ServerLog log([&](const std::string& l) { lines.push_back(l); }, [] { return int64_t(0); });
  for (size_t i = 0; i < ServerLog::kMaxRefusalKeys + 10; ++i) log.Refusal("k", std::to_string(i), "r");
  EXPECT_EQ(lines.size(), ServerLog::kMaxRefusalKeys + 10) << "past the bound, each is logged as it comes";
}

}  // namespace
}  // namespace dodori::servers
