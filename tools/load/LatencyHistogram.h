#pragma once
// Delivery latencies counted in fixed buckets, so that receivers in several
// threads and processes add theirs up exactly: 10 µs wide below 100 ms, 1 ms
// below 10 s, 100 ms below 120 s; longer ones count in the last bucket. A
// percentile is the upper edge of its bucket, so it is never under the truth.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dodori::load {

class LatencyHistogram {
public:
  static constexpr uint64_t kMaxMicros = 120'000'000;

  LatencyHistogram();
  void Add(uint64_t micros);
  void Merge(const LatencyHistogram& other);
  uint64_t Count() const { return count_; }
  // The latency (ms) that `share` (0 to 1) of all deliveries did not exceed; 0 when empty.
  double PercentileMs(double share) const;
  double MaxMs() const { return double(max_us_) / 1000.0; }

  // One line: "max US" then "INDEX:COUNT" for every bucket in use.
  std::string Encode() const;
  // The inverse of Encode; nullopt for a malformed line (it comes from another process).
  static std::optional<LatencyHistogram> Decode(std::string_view line);

private:
  static size_t Bucket(uint64_t micros);
  static uint64_t UpperEdgeMicros(size_t bucket);

  std::vector<uint64_t> buckets_;
  uint64_t count_ = 0;
  uint64_t max_us_ = 0;
};

}  // namespace dodori::load
