#pragma once
// A property a fuzz target holds its code to: when it fails, the target stops
// the process with the property's text, which libFuzzer reports as a crash.

#include <cstdio>
#include <cstdlib>

#define FUZZ_REQUIRE(cond)                                                             \
  do {                                                                                 \
    if (!(cond)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)
