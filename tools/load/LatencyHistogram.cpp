/*
 * Counts delivery times in microseconds in a fixed row of buckets and reads percentiles back by
 * walking it. Bucket and UpperEdgeMicros describe the same layout from two sides and must change
 * together. The text form carries bare bucket indexes, so the sending and the receiving process
 * need the same constants. count_ has to equal the sum of the buckets, while the exact maximum is
 * kept apart.
 */
#include "LatencyHistogram.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace dodori::load {

namespace {

constexpr uint64_t kFineEnd = 100'000, kFineStep = 10;      // below 100 ms: 10 µs
constexpr uint64_t kMidEnd = 10'000'000, kMidStep = 1'000;  // below 10 s: 1 ms
constexpr uint64_t kCoarseStep = 100'000;                   // below 120 s: 100 ms
constexpr size_t kFine = kFineEnd / kFineStep;
constexpr size_t kMid = (kMidEnd - kFineEnd) / kMidStep;
constexpr size_t kCoarse = (LatencyHistogram::kMaxMicros - kMidEnd) / kCoarseStep;
// 10,000 fine, 9,900 middle and 1,100 coarse buckets make 21,000.
constexpr size_t kBuckets = kFine + kMid + kCoarse;

// The whole text must be one number that fits: "12x", an empty field and an overflow are refused.
bool ParseNumber(std::string_view s, uint64_t* out) {
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

LatencyHistogram::LatencyHistogram() : buckets_(kBuckets, 0) {}

// 99,999 µs falls in bucket 9,999, 100,000 in 10,000 and 10,000,000 in 19,900; from 120 s on it is
// the last, 20,999.
size_t LatencyHistogram::Bucket(uint64_t us) {
  if (us < kFineEnd) return size_t(us / kFineStep);
  if (us < kMidEnd) return kFine + size_t((us - kFineEnd) / kMidStep);
  return std::min(kBuckets - 1, kFine + kMid + size_t((us - kMidEnd) / kCoarseStep));
}

uint64_t LatencyHistogram::UpperEdgeMicros(size_t b) {
  if (b < kFine) return (b + 1) * kFineStep;
  if (b < kFine + kMid) return kFineEnd + (b - kFine + 1) * kMidStep;
  return kMidEnd + (b - kFine - kMid + 1) * kCoarseStep;
}

void LatencyHistogram::Add(uint64_t us) {
  ++buckets_[Bucket(us)];
  ++count_;
  max_us_ = std::max(max_us_, us);
}

void LatencyHistogram::Merge(const LatencyHistogram& other) {
  for (size_t i = 0; i < kBuckets; ++i) buckets_[i] += other.buckets_[i];
  count_ += other.count_;
  max_us_ = std::max(max_us_, other.max_us_);
}

double LatencyHistogram::PercentileMs(double share) const {
  if (count_ == 0) return 0;
  // The rank of the delivery that `share` of all reach: at least 1, at most all.
  const uint64_t rank = std::clamp<uint64_t>(uint64_t(std::ceil(share * double(count_))), 1, count_);
  uint64_t seen = 0;
  for (size_t i = 0; i < kBuckets; ++i) {
    seen += buckets_[i];
    // The maximum caps the edge: a single delivery of 42 µs sits in bucket 4, whose edge is 50,
    // but reports 0.042 ms.
    if (seen >= rank) return double(std::min(UpperEdgeMicros(i), std::max<uint64_t>(max_us_, 1))) / 1000.0;
  }
  return MaxMs();
}

// Deliveries of 5, 7 and 42 µs give "max 42 0:2 4:1"; an empty histogram gives "max 0".
std::string LatencyHistogram::Encode() const {
  std::string out = "max " + std::to_string(max_us_);
  for (size_t i = 0; i < kBuckets; ++i)
    if (buckets_[i]) out += " " + std::to_string(i) + ":" + std::to_string(buckets_[i]);
  return out;
}

std::optional<LatencyHistogram> LatencyHistogram::Decode(std::string_view line) {
  if (!line.starts_with("max ")) return std::nullopt;
  line.remove_prefix(4);
  LatencyHistogram h;
  bool first = true;
  while (!line.empty()) {
    const size_t space = line.find(' ');
    const std::string_view field = line.substr(0, space);
    line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    if (first) {
      if (!ParseNumber(field, &h.max_us_)) return std::nullopt;
      first = false;
      continue;
    }
    const size_t colon = field.find(':');
    uint64_t index = 0, n = 0;
    // The index check keeps the write below inside the buckets, and the cap on one count keeps the
    // sums far from overflowing. An index that occurs twice adds up.
    if (colon == std::string_view::npos || !ParseNumber(field.substr(0, colon), &index) || index >= kBuckets ||
        !ParseNumber(field.substr(colon + 1), &n) || n > (uint64_t(1) << 48))
      return std::nullopt;
    h.buckets_[index] += n;
    h.count_ += n;
  }
  if (first) return std::nullopt;
  return h;
}

}  // namespace dodori::load
