/*
 * Supplies system time in whole seconds through one instance created on first use.
 */
#include "Clock.h"

#include <ctime>

namespace dodori {

int64_t SystemClock::Now() const { return static_cast<int64_t>(std::time(nullptr)); }

const SystemClock& SystemClock::Instance() {
  static const SystemClock clock;
  return clock;
}

}  // namespace dodori
