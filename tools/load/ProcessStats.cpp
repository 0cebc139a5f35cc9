/*
 * Reads CPU time and peak memory from a process's /proc entries and adds them up over several
 * processes. A sample stays not ok when its stat line cannot be read, and one such sample makes
 * the whole sum not ok.
 */
#include "ProcessStats.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace dodori::load {

ProcessSample SampleProcess(pid_t pid) {
  ProcessSample s;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return s;
  // The command name may hold spaces; the fields we want follow its closing parenthesis.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return s;
  // Skipping the parenthesis and a space leaves field 3 first, so the count starts at 3 and
  // reaches utime at 14 and stime at 15.
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) {
      stime = std::stoull(field);
      break;
    }
  }
  // Clock ticks to seconds: 250 ticks at 100 a second are 2.5 s.
  s.cpu_seconds = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  while (std::getline(status, line)) {
    // VmHWM is the peak resident size in KiB; stoull skips the padding and stops at the unit.
    if (line.rfind("VmHWM:", 0) == 0) s.peak_rss_kib = std::stoull(line.substr(6));
  }
  s.ok = true;
  return s;
}

ProcessSample SampleProcesses(const std::vector<pid_t>& pids) {
  ProcessSample sum;
  // An empty list would otherwise count as a valid sample of zero.
  sum.ok = !pids.empty();
  for (pid_t pid : pids) {
    const ProcessSample s = SampleProcess(pid);
    sum.ok = sum.ok && s.ok;
    sum.cpu_seconds += s.cpu_seconds;
    sum.peak_rss_kib += s.peak_rss_kib;
  }
  return sum;
}

}  // namespace dodori::load
