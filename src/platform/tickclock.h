// The millisecond tick count of the Windows code (GetTickCount): 32 bits of a
// monotonic clock, wrapping after 49.7 days.  Ticks are compared only by
// unsigned subtraction (now - then), which stays right across the wrap.
//
// Code that waits or expires takes a TickClock so that tests can drive time
// by hand: a test clock derives from this class and overrides now().
#pragma once

#include <cstdint>

namespace qvplatform {

class TickClock {
public:
  virtual ~TickClock() = default;
  // Milliseconds of CLOCK_MONOTONIC, truncated to 32 bits.
  virtual uint32_t now() const;
};

} // namespace qvplatform
