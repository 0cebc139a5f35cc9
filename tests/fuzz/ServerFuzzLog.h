#pragma once
// The servers' log for the fuzz targets: lines go nowhere, but each must stay
// one line, so that nothing a client sends can forge a line of its own.

#include <string>

#include "FuzzCheck.h"
#include "ServerLog.h"

namespace dodori::fuzz {

inline void CheckLogLine(const std::string& line) {
  for (unsigned char c : line) FUZZ_REQUIRE(c >= 0x20 && c != 0x7F);
}

}  // namespace dodori::fuzz
