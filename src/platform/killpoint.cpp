/*
 * Raises SIGKILL, which no handler can catch, when the environment names the point reached.
 */
#include "platform/killpoint.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace qvplatform {

void killPoint(const char *name) {
  const char *chosen = std::getenv("QV_KILL_POINT");
  if (chosen && std::strcmp(chosen, name) == 0)
    std::raise(SIGKILL);
}

} // namespace qvplatform
