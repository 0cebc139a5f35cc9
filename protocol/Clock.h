#pragma once
// "Now" for the protocol clients, in seconds since 1970. The clients never read
// the system time themselves, so tests can run the 10-second timeouts at once.

#include <cstdint>

namespace dodori {

class Clock {
public:
  virtual ~Clock() = default;
  // Seconds since 1970-01-01 UTC.
  virtual int64_t Now() const = 0;
};

// The system's wall clock.
class SystemClock final : public Clock {
public:
  int64_t Now() const override;
  // One shared instance; it has no state.
  static const SystemClock& Instance();
};

// A clock that moves only when told to; for tests and tools that replay time.
class ManualClock final : public Clock {
public:
  explicit ManualClock(int64_t start = 1'700'000'000) : now_(start) {}
  int64_t Now() const override { return now_; }
  void Set(int64_t now) { now_ = now; }
  void Advance(int64_t seconds) { now_ += seconds; }

private:
  int64_t now_;
};

}  // namespace dodori
