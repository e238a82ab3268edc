// Waits of the suites that drive the page renderer.  They wait for the
// page's own events, with a long bound: on a machine that runs many suites
// at once the renderer is the first to be starved, and a page that loads in
// a second here can take most of a minute there.
#pragma once

#include "testenv.h"

#include <chrono>
#include <functional>

inline bool WaitForPage(const std::function<bool()> &pred) {
  return qvtest::waitUntil(pred, std::chrono::minutes(2));
}
