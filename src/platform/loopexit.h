// The end of the process by exit() called on the UI thread while its loop
// runs, as the toolkit ends a program whose display went (the X connection
// broke: the xcb plugin calls exit(1) from its event processing), at the
// end of a desktop session for one.
//
// exit() runs the calling thread's thread_local destructors before any
// handler registered with atexit and before any static object is
// destroyed; OpenSSL's cleanup and the static objects of every library and
// of the program are among those, and the program's threads may still use
// them.  A callback armed with armLoopExit is such a destructor of the UI
// thread: it runs first, on the UI thread, while everything still exists,
// so that the program can end its threads and keep its data before exit()
// goes on.  Since exit() destroys the thread_local objects made after it
// first, the callback runs earlier still when the display goes: the xcb
// plugin says so (a warning through the toolkit's message handler) on the
// UI thread right before its exit(1).  It runs once; disarmLoopExit takes
// it back (the orderly end does, since it ends the threads itself).  An
// exit() on another thread does not run it.
//
// From the callback on, the UI loop must never run again: the toolkit
// would call exit() once more from inside the first.  uiLoopGone() says so,
// and serveUiEvents() then serves only the events posted to the UI thread,
// through which the browser engine's work and the UI dispatcher's wake-ups
// still arrive.
#pragma once

#include <chrono>
#include <functional>

namespace qvplatform {

// Arms AOnExit for an exit() on the calling thread, in place of what was
// armed before.
void armLoopExit(std::function<void()> AOnExit);
void disarmLoopExit();

// True once an armed callback has started.
bool uiLoopGone();

// The UI thread's events for at most AMaxTime: the loop's while it runs,
// only the posted ones once it is gone.
void serveUiEvents(std::chrono::milliseconds AMaxTime);

} // namespace qvplatform
