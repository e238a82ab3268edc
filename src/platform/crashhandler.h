// Last words of a dying process: every unhandled C++ exception and every
// fatal signal leaves one report in the log before the process ends.
//
// The report is the text
//
//   "Unhandled exception. ClassName: <class>. Message: <message>.\r\nDetails: "
//   "\r\n" <details>
//
// where, for an exception that reached std::terminate, <class> is its
// dynamic type and <message> its what(); for a fatal signal <class> is the
// signal's name and <message> says what and where; control bytes in both are
// written as "\xHH", so the report has only the line breaks shown here.
// <details> lists the return addresses of the failing thread, one
// "#<n> 0x<address>" per line.
//
// The text goes to a sink that the log installs (setSink); the log writes it
// with the source "ExceptionLog".  The sink is also called from a signal
// handler, so it must be async-signal-safe: a write() to a descriptor opened
// beforehand, no locks, no allocation.  This file keeps to the same rule on
// the signal path: the report is built in a static buffer by hand, never by
// printf or new.
//
// Only the first report of a process is written; a second failure while
// reporting (a crash inside the sink, the abort() after a terminate) ends
// the process with the signal's default action.
#pragma once

#include <cstddef>

namespace qvplatform {

class CrashHandler {
public:
  using Sink = void (*)(const char *text, std::size_t length);

  // Sets std::terminate's handler and the handlers of SIGSEGV, SIGBUS,
  // SIGFPE, SIGILL and SIGABRT (on an alternate stack, so a stack overflow
  // is reported too).
  static void install();
  // nullptr switches reporting off.
  static void setSink(Sink sink);

  // Writes the report into `out` (at most `capacity` bytes, always
  // NUL-terminated when capacity > 0) and returns its length without the
  // NUL.  Async-signal-safe.
  static std::size_t formatReport(char *out, std::size_t capacity, const char *className,
                                  const char *message, const char *details);
};

} // namespace qvplatform
