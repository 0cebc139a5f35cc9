#pragma once
// The command line of the list benchmarks: [--rows N] [--burst N] [--help].

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace dodori {

struct RowsBurst {
  int rows = 100000;
  int burst = 10000;
};

// The parsed numbers, or the exit code to leave with (0 after --help, 2 on a bad argument).
inline std::optional<int> ParseRowsBurst(int argc, char** argv, const char* program, void (*usage)(FILE*),
                                         RowsBurst& out) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help") {
      usage(stdout);
      return 0;
    }
    if ((a == "--rows" || a == "--burst") && i + 1 < argc) {
      char* end = nullptr;
      const long v = std::strtol(argv[++i], &end, 10);
      if (*end || v <= 0 || v > 10000000) {
        std::fprintf(stderr, "%s: bad number for %s: %s\n", program, a.c_str(), argv[i]);
        return 2;
      }
      (a == "--rows" ? out.rows : out.burst) = int(v);
      continue;
    }
    std::fprintf(stderr, "%s: unknown argument %s (see --help)\n", program, a.c_str());
    return 2;
  }
  return std::nullopt;
}

}  // namespace dodori
