#pragma once
// How often a broadcast may create questions: a teacher sends a card every ten
// seconds at the most, so a few at once and then one every two seconds is more
// than any class needs, and keeps a flood of them from the database the rooms
// write their state to.

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <unordered_map>

namespace dodori::servers {

class QuestionRate {
public:
  static constexpr int64_t kBurst = 5;             // questions at once
  static constexpr int64_t kSecondsEach = 2;       // then one every this many seconds
  static constexpr size_t kMaxBroadcasts = 10000;  // live ids counted at once
  // All broadcasts together, so that many live ids cannot make a flood either.
  static constexpr int64_t kAllPerSecond = 50;
  static constexpr int64_t kAllBurst = 200;

  // True when live `live_id` may create a question at `now` (seconds), which it then has.
  bool Allow(uint32_t live_id, int64_t now) {
    if (!all_counted_ || now - all_at_ > kAllBurst) all_credit_ = kAllBurst;  // first, or rested long
    else if (now > all_at_) all_credit_ = std::min(kAllBurst, all_credit_ + (now - all_at_) * kAllPerSecond);
    all_at_ = all_counted_ ? std::max(all_at_, now) : now;
    all_counted_ = true;
    if (all_credit_ < 1) return false;
    auto it = buckets_.find(live_id);
    if (it == buckets_.end()) {
      if (buckets_.size() >= kMaxBroadcasts) ForgetRested(now);
      if (buckets_.size() >= kMaxBroadcasts) return false;
      it = buckets_.emplace(live_id, Bucket{kBurst * kSecondsEach, now}).first;
    }
    Bucket& b = it->second;
    // Credit in seconds: kSecondsEach of it buys one question, at most kBurst of them.
    if (now > b.at) b.credit = std::min(kBurst * kSecondsEach, b.credit + (now - b.at));
    b.at = std::max(b.at, now);
    if (b.credit < kSecondsEach) return false;
    b.credit -= kSecondsEach;
    --all_credit_;
    return true;
  }

private:
  struct Bucket {
    int64_t credit;  // seconds of credit
    int64_t at;      // when it was last counted
  };
  // Broadcasts whose credit is whole again need no entry.
  void ForgetRested(int64_t now) {
    for (auto it = buckets_.begin(); it != buckets_.end();)
      it = it->second.credit + (now - it->second.at) >= kBurst * kSecondsEach ? buckets_.erase(it) : std::next(it);
  }

  std::unordered_map<uint32_t, Bucket> buckets_;
  int64_t all_credit_ = kAllBurst;
  int64_t all_at_ = 0;
  bool all_counted_ = false;
};

}  // namespace dodori::servers
