/*
 * Checks a histogram that takes latencies in microseconds and reports percentiles in milliseconds.
 * Buckets widen as latencies grow, so a percentile is a bucket's edge, while the maximum is kept
 * exactly. Encode and Decode carry a histogram as a line of text, and Merge adds a decoded one to
 * another.
 */
#include "LatencyHistogram.h"

#include <gtest/gtest.h>

#include <string>

using dodori::load::LatencyHistogram;

TEST(LatencyHistogram, PercentilesAreTheUpperEdgeOfTheirBucketAndNeverPastTheMaximum) {
  LatencyHistogram h;
  for (int i = 0; i < 98; ++i) h.Add(1'234);  // 1.234 ms: bucket [1.23, 1.24) ms
  h.Add(150'500);                             // 150.5 ms: bucket [150, 151) ms
  h.Add(30'000'050);                          // 30 s: bucket [30.0, 30.1) s
  // Of 100 samples, ranks 1 to 98 are the 1.234 ms ones, so the median falls there, rank 99 is the
  // 150.5 ms sample and rank 100 the 30 s one.
  EXPECT_DOUBLE_EQ(h.PercentileMs(0.50), 1.24);
  EXPECT_DOUBLE_EQ(h.PercentileMs(0.99), 151.0);
  EXPECT_DOUBLE_EQ(h.PercentileMs(1.0), 30'000.05);  // capped by the maximum, not the bucket's 30.1 s
  EXPECT_DOUBLE_EQ(h.MaxMs(), 30'000.05);
}

TEST(LatencyHistogram, AnEmptyOneAndOnePastTheLastBucket) {
  LatencyHistogram h;
  EXPECT_EQ(h.PercentileMs(0.99), 0);
  h.Add(500'000'000);  // 500 s counts in the last bucket
  EXPECT_EQ(h.Count(), 1u);
  // The percentile stops at the last bucket's edge, 120 s, though the maximum still tells 500 s.
  EXPECT_DOUBLE_EQ(h.PercentileMs(0.5), 120'000.0);
  EXPECT_DOUBLE_EQ(h.MaxMs(), 500'000.0);
}

TEST(LatencyHistogram, MergedFromItsLinesEqualsOneThatSawEverything) {
  LatencyHistogram a, b, all;
  // The values include neighbours on either side of 100 ms and 10 s, and one just under 120 s.
  for (uint64_t us : {5u, 900u, 99'999u, 100'000u}) a.Add(us), all.Add(us);
  for (uint64_t us : {2'000u, 9'999'999u, 10'000'000u, 119'999'999u}) b.Add(us), all.Add(us);
  LatencyHistogram merged;
  for (const LatencyHistogram* h : {&a, &b}) {
    const auto decoded = LatencyHistogram::Decode(h->Encode());
    ASSERT_TRUE(decoded.has_value()) << h->Encode();
    merged.Merge(*decoded);
  }
  EXPECT_EQ(merged.Encode(), all.Encode());
  for (double share : {0.1, 0.5, 0.9, 1.0}) EXPECT_EQ(merged.PercentileMs(share), all.PercentileMs(share));
}

TEST(LatencyHistogram, RefusesMalformedLines) {
  // The last count would fit in 64 bits and is refused all the same.
  for (const std::string line : {"", "max", "max x", "3:4", "max 10 3", "max 10 3:", "max 10 :4", "max 10 3:4x",
                                 "max 10 99999999:1", "max 10 3:-1", "max 10 3:999999999999999999"})
    EXPECT_FALSE(LatencyHistogram::Decode(line).has_value()) << line;
  EXPECT_TRUE(LatencyHistogram::Decode("max 0").has_value());
}
