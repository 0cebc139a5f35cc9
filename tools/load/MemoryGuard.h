#pragma once
// Watches the memory of a whole run (dodori-load and every child it started)
// and ends the run, children first, before it holds more than its limit: the
// machine runs other work too.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace dodori::load {

// Resident memory of a process in bytes; 0 when it is gone.
uint64_t ResidentBytes(pid_t pid);

class MemoryGuard {
public:
  explicit MemoryGuard(uint64_t limit_bytes);
  ~MemoryGuard();
  MemoryGuard(const MemoryGuard&) = delete;
  MemoryGuard& operator=(const MemoryGuard&) = delete;
  // The most the run held at once so far (sampled twice a second).
  uint64_t PeakBytes() const { return peak_.load(); }

private:
  void Watch();
  uint64_t limit_;
  std::atomic<uint64_t> peak_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace dodori::load
