/*
 * Folds the monotonic clock into milliseconds and keeps the low 32 bits, so 4294967296 ms reads as
 * 0.
 */
#include "platform/tickclock.h"

#include <ctime>

namespace qvplatform {

uint32_t TickClock::now() const {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms =
      static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

} // namespace qvplatform
