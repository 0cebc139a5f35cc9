#pragma once
// CPU time and peak memory of another process, from /proc.

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace dodori::load {

struct ProcessSample {
  double cpu_seconds = 0;  // user + system
  uint64_t peak_rss_kib = 0;
  bool ok = false;
};

ProcessSample SampleProcess(pid_t pid);
// Several processes (a cluster's nodes and centre): CPU times added, and each one's
// peak memory added (a bound on what they held at once). Not ok when one is gone.
ProcessSample SampleProcesses(const std::vector<pid_t>& pids);

}  // namespace dodori::load
