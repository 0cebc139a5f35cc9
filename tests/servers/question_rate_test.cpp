// How often a broadcast may create questions: a few at once, then one every two
// seconds, each broadcast on its own; a flood from one is refused, not stored.
#include <gtest/gtest.h>

#include "QuestionRate.h"
#include "StatService.h"

namespace dodori::servers {
namespace {

TEST(QuestionRate, AFewAtOnceThenOneEveryTwoSecondsForEachBroadcast) {
  QuestionRate rate;
  int allowed = 0;
  for (int i = 0; i < 100; ++i) allowed += rate.Allow(1001, 100);
  EXPECT_EQ(allowed, QuestionRate::kBurst);
  EXPECT_TRUE(rate.Allow(1002, 100)) << "another broadcast is not held back";
  EXPECT_FALSE(rate.Allow(1001, 101));
  EXPECT_TRUE(rate.Allow(1001, 102));
  EXPECT_FALSE(rate.Allow(1001, 102));
  EXPECT_FALSE(rate.Allow(1001, 50)) << "a clock going back gives no credit";
  allowed = 0;
  for (int i = 0; i < 100; ++i) allowed += rate.Allow(1001, 1000);  // long rested: a whole burst again
  EXPECT_EQ(allowed, QuestionRate::kBurst);
}

TEST(QuestionRate, ManyBroadcastsTogetherAreBoundedToo) {
  QuestionRate rate;
  int allowed = 0;
  for (uint32_t live = 1; live <= 1000; ++live) allowed += rate.Allow(live, 0);
  EXPECT_EQ(allowed, QuestionRate::kAllBurst);
  allowed = 0;
  for (uint32_t live = 1001; live <= 2000; ++live) allowed += rate.Allow(live, 1);
  EXPECT_EQ(allowed, QuestionRate::kAllPerSecond);
}

TEST(QuestionRate, TheServiceAnswersAFloodWith429AndStoresNone) {
  std::vector<std::string> log;
  ServerLog server_log([&](const std::string& l) { log.push_back(l); });
  StatServiceSettings settings;
  settings.clock = [] { return int64_t(1'800'000'000); };
  StatService service(settings, server_log);
  std::string error;
  ASSERT_TRUE(service.Start("127.0.0.1", 0, &error)) << error;
  const std::string body = R"({"live_id":1001,"creator":1,"qst_type_id":23,"qst_content":"x"})";
  int stored = 0, refused = 0;
  for (int i = 0; i < 50; ++i) {
    const HttpResponse r = service.CreateQst(body);
    (r.status == 200 ? stored : refused) += 1;
    if (r.status != 200) {
      EXPECT_EQ(r.status, 429u);
    }
  }
  EXPECT_EQ(stored, QuestionRate::kBurst);
  EXPECT_EQ(refused, 50 - QuestionRate::kBurst);
  EXPECT_LE(log.size(), 2u) << "the refusals are counted, not each logged";
  service.Stop();
}

}  // namespace
}  // namespace dodori::servers
