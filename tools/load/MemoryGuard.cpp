/*
 * A background thread sums the resident memory of this process and its live children, keeps the
 * largest sum, and ends the run once a sum passes the limit.
 */
#include "MemoryGuard.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "ChildProcess.h"

namespace dodori::load {

// The second field of statm counts pages: 1,000 pages of 4,096 bytes give 4,096,000. A process
// that ended since it was listed adds 0.
uint64_t ResidentBytes(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  uint64_t size = 0, resident = 0;
  if (!(statm >> size >> resident)) return 0;
  return resident * uint64_t(sysconf(_SC_PAGESIZE));
}

// thread_ is declared last, so the limit and both atomics are ready when Watch() starts.
MemoryGuard::MemoryGuard(uint64_t limit_bytes) : limit_(limit_bytes), thread_([this] { Watch(); }) {}

MemoryGuard::~MemoryGuard() {
  stop_ = true;
  thread_.join();
}

void MemoryGuard::Watch() {
  while (!stop_) {
    const std::vector<pid_t> children = process::LiveChildren();
    uint64_t total = ResidentBytes(getpid());
    for (pid_t c : children) total += ResidentBytes(c);
    if (total > peak_) peak_ = total;
    if (total > limit_) {
      std::fprintf(stderr,
                   "dodori-load: stopped: the run holds %.1f GiB, over its limit of %.1f GiB (--memory-limit)\n",
                   double(total) / double(1ull << 30), double(limit_) / double(1ull << 30));
      // _exit runs no destructors, so the ChildProcess objects would not kill these.
      for (pid_t c : children) kill(c, SIGKILL);
      _exit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

}  // namespace dodori::load
