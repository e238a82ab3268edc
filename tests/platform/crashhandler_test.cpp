// Crash handler: the report line format, unhandled exceptions and fatal signals
// (the latter in a child process).
#include "platform/crashhandler.h"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <unistd.h>

using qvplatform::CrashHandler;

namespace {

// Death tests read the dying child's stderr, so the sink writes there.
void toStderr(const char *text, std::size_t length) {
  // write() may take only part of the text, so the loop goes on from where it stopped. It gives up
  // on an error or zero instead of spinning.
  while (length > 0) {
    const ssize_t n = ::write(STDERR_FILENO, text, length);
    if (n <= 0)
      return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

class BadNote : public std::runtime_error {
public:
  BadNote() : std::runtime_error("note 42 is gone") {}
};

// This function may throw; the noexcept boundary is in its caller.
void throwThroughNoexcept() noexcept(false) {
  throw BadNote();
}

[[noreturn]] void dieOfUnhandledException() {
  CrashHandler::install();
  CrashHandler::setSink(toStderr);
  // An exception leaving a noexcept function calls std::terminate, so no catch block further up
  // can take it.
  auto noexceptCall = []() noexcept { throwThroughNoexcept(); };
  noexceptCall();
  std::abort();
}

[[noreturn]] void dieOfSignal(int sig) {
  CrashHandler::install();
  CrashHandler::setSink(toStderr);
  ::raise(sig);
  // Reached only if raise() returns. The child then dies of SIGABRT, which the test does not
  // accept for the signals it passes.
  std::abort();
}

} // namespace

TEST(CrashHandler, ReportLineHasTheLogFormat) {
  char out[256];
  std::size_t n =
      CrashHandler::formatReport(out, sizeof out, "EAccessViolation", "bad read", "#0 0x1");
  // The string is built from the returned length, so that length must leave out the terminating
  // NUL.
  EXPECT_EQ(std::string(out, n),
            "Unhandled exception. ClassName: EAccessViolation. Message: bad read.\r\nDetails: "
            "\r\n#0 0x1");
  // A message from outside cannot add lines of its own.
  n = CrashHandler::formatReport(out, sizeof out, "E\r\nX", "bad\nDetails: \x7f", "#0 0x1");
  // A carriage return becomes the four characters \x0d, while the line breaks of the format itself
  // stay raw.
  EXPECT_EQ(std::string(out, n),
            "Unhandled exception. ClassName: E\\x0d\\x0aX. Message: bad\\x0aDetails: \\x7f."
            "\r\nDetails: \r\n#0 0x1");
  char tiny[16];
  // Text that does not fit is cut: 16 bytes hold 15 characters and the NUL, and 15 is returned.
  EXPECT_EQ(CrashHandler::formatReport(tiny, sizeof tiny, "A", "B", "C"), sizeof tiny - 1);
  EXPECT_EQ(tiny[sizeof tiny - 1], '\0');
}

TEST(CrashHandlerDeathTest, UnhandledExceptionIsReportedThroughTheSink) {
  // This style runs the test binary afresh for the child instead of going on from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(dieOfUnhandledException(), testing::KilledBySignal(SIGABRT),
              "Unhandled exception\\. ClassName: \\(anonymous namespace\\)::BadNote\\. "
              "Message: note 42 is gone\\.\r\nDetails: \r\n#0 0x[0-9a-f]+");
}

TEST(CrashHandlerDeathTest, FatalSignalIsReportedAndKillsWithTheSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int sig : {SIGSEGV, SIGFPE, SIGBUS}) {
    EXPECT_EXIT(dieOfSignal(sig), testing::KilledBySignal(sig),
                "Unhandled exception\\. ClassName: SIG[A-Z]+\\. Message: Fatal signal [0-9]+ at "
                "0x[0-9a-f]+\\.\r\nDetails: \r\n#0 ");
  }
}
