#pragma once
// CPU time and peak memory of another process, from /proc.

#include <sys/types.h>

#include <cstdint>

namespace dodori::load {

struct ProcessSample {
  double cpu_seconds = 0;  // user + system
  uint64_t peak_rss_kib = 0;
  bool ok = false;
};

ProcessSample SampleProcess(pid_t pid);

}  // namespace dodori::load
