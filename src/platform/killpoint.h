// Named moments between two writes of a change made of several, where a
// test of what a kill leaves can make the process die.
//
// A test that starts a process with QV_KILL_POINT=<name> in its environment
// makes it kill itself (SIGKILL, as a crash or a power cut would end it)
// when it reaches the kill point of that name.  Without the variable, or
// with another name, a kill point does nothing.  The variable is read at
// each point, so a process forked by a test may set it for itself alone.
#pragma once

namespace qvplatform {

void killPoint(const char *name);

} // namespace qvplatform
