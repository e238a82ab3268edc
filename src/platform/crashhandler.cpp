/*
 * Turns an unhandled exception or a fatal signal into one text report and passes it to the
 * installed sink. Both handlers compete for one flag, and the winner fills the static buffers:
 * first the backtrace, then the full report around it. The terminate path may allocate for type
 * names and messages, while the signal path works only with the static buffers and the small
 * appender. After reporting, the process is still ended by abort or by the signal raised again.
 */
#include "platform/crashhandler.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <memory>
#include <string>
#include <typeinfo>
#include <unistd.h>

namespace qvplatform {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxFrames = 48;

// Atomic because a handler may read it on one thread while another sets it.
std::atomic<CrashHandler::Sink> g_sink{nullptr};
// Set by the first failure and not cleared again. It also guards the static buffers below, which
// have no lock.
std::atomic_flag g_reporting = ATOMIC_FLAG_INIT;

// Static so the signal path allocates nothing.
char g_report[16384];
// 24 bytes hold the longest line with 64-bit addresses: 3 for the line break and '#', 2 for the
// index, 1 blank, 2 for "0x" and 16 digits.
char g_details[kMaxFrames * 24];
char g_message[96];
alignas(16) char g_altStack[64 * 1024];

// Appends to a NUL-terminated buffer; async-signal-safe.
class Appender {
public:
  Appender(char *out, std::size_t capacity) : m_out(out), m_capacity(capacity) {
    if (m_capacity > 0)
      m_out[0] = '\0';
  }
  Appender &text(const char *s) {
    for (; s && *s; ++s)
      put(*s);
    return *this;
  }
  // Control bytes as "\xHH", so a message cannot add lines to the report.
  Appender &escaped(const char *s) {
    for (; s && *s; ++s) {
      const auto c = static_cast<unsigned char>(*s);
      if (c >= 0x20 && c != 0x7F) {
        put(*s);
        continue;
      }
      put('\\');
      put('x');
      put("0123456789abcdef"[c >> 4]);
      put("0123456789abcdef"[c & 0xF]);
    }
    return *this;
  }
  // Digits come out lowest first and are written in reverse: 0x1a3 is collected as 3, a, 1. The do
  // loop makes zero print as 0x0.
  Appender &hex(std::uintptr_t value) {
    char digits[2 * sizeof value];
    int n = 0;
    do {
      digits[n++] = "0123456789abcdef"[value & 0xF];
      value >>= 4;
    } while (value != 0);
    text("0x");
    while (n > 0)
      put(digits[--n]);
    return *this;
  }
  Appender &dec(unsigned value) {
    // Enough for the 10 digits of the largest 32-bit value.
    char digits[12];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0)
      put(digits[--n]);
    return *this;
  }
  std::size_t length() const { return m_length; }

private:
  // Keeps one byte for the NUL and drops what does not fit: with a capacity of 4, "abcdef" ends as
  // "abc" with length 3. A capacity of 0 writes nothing.
  void put(char c) {
    if (m_length + 1 >= m_capacity)
      return;
    m_out[m_length++] = c;
    m_out[m_length] = '\0';
  }
  char *m_out;
  std::size_t m_capacity;
  std::size_t m_length = 0;
};

void formatBacktrace(char *out, std::size_t capacity) {
  void *frames[kMaxFrames];
  const int count = ::backtrace(frames, kMaxFrames);
  Appender a(out, capacity);
  for (int i = 0; i < count; ++i) {
    a.text(i ? "\r\n#" : "#").dec(static_cast<unsigned>(i)).text(" ");
    a.hex(reinterpret_cast<std::uintptr_t>(frames[i]));
  }
}

// The caller must have won g_reporting, since g_details and g_report are shared by both paths.
void writeUnhandled(const char *className, const char *message) {
  formatBacktrace(g_details, sizeof g_details);
  const std::size_t length =
      CrashHandler::formatReport(g_report, sizeof g_report, className, message, g_details);
  // Loaded once, so a setSink(nullptr) between the test and the call cannot lead to a null call.
  if (CrashHandler::Sink sink = g_sink.load())
    sink(g_report, length);
}

const char *signalName(int sig) {
  switch (sig) {
  case SIGSEGV:
    return "SIGSEGV";
  case SIGBUS:
    return "SIGBUS";
  case SIGFPE:
    return "SIGFPE";
  case SIGILL:
    return "SIGILL";
  case SIGABRT:
    return "SIGABRT";
  default:
    return "signal";
  }
}

// The signal is blocked while its handler runs, so the one raised at the end is delivered on
// return and meets the default action.
void onFatalSignal(int sig, siginfo_t *info, void *) {
  // SA_RESETHAND has restored the default action already.
  if (!g_reporting.test_and_set()) {
    Appender(g_message, sizeof g_message)
        .text("Fatal signal ")
        .dec(static_cast<unsigned>(sig))
        .text(" at ")
        .hex(reinterpret_cast<std::uintptr_t>(info ? info->si_addr : nullptr));
    writeUnhandled(signalName(sig), g_message);
  }
  ::raise(sig);
}

// Allocates, so it belongs to the terminate path only. A name that cannot be demangled is returned
// as it is.
std::string demangle(const char *mangled) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

[[noreturn]] void onTerminate() {
  std::string className = "std::terminate";
  std::string message = "terminate called without an active exception";
  // Rethrowing is the way to reach the exception's type and text. Without a current exception the
  // default texts above stay.
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception &e) {
      className = demangle(typeid(e).name());
      message = e.what();
    } catch (...) {
      // For something not derived from std::exception only the type is known: throw 42 is reported
      // as "int" with an empty message.
      const std::type_info *type = abi::__cxa_current_exception_type();
      className = type ? demangle(type->name()) : std::string("unknown");
      message.clear();
    }
  }
  if (!g_reporting.test_and_set())
    writeUnhandled(className.c_str(), message.c_str());
  // Raises SIGABRT, whose handler finds the flag set and adds no second report.
  std::abort();
}

// An alternate stack belongs to a thread, so this one serves the thread that calls install().
void installAlternateStack() {
  stack_t stack{};
  stack.ss_sp = g_altStack;
  stack.ss_size = sizeof g_altStack;
  ::sigaltstack(&stack, nullptr);
}

} // namespace

void CrashHandler::install() {
  // The first backtrace() loads the unwinder, which allocates: do it now,
  // not inside a signal handler.
  void *warmUp[1];
  ::backtrace(warmUp, 1);
  // Must precede the handlers below, which ask for this stack through SA_ONSTACK.
  installAlternateStack();
  std::set_terminate(onTerminate);
  struct sigaction action {};
  action.sa_sigaction = onFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
  // Nothing else is blocked, so a different fatal signal during a report still reaches the
  // handler, finds the flag set and ends the process.
  sigemptyset(&action.sa_mask);
  for (int sig : kFatalSignals)
    ::sigaction(sig, &action, nullptr);
}

void CrashHandler::setSink(Sink sink) {
  g_sink.store(sink);
}

std::size_t CrashHandler::formatReport(char *out, std::size_t capacity, const char *className,
                                       const char *message, const char *details) {
  Appender a(out, capacity);
  a.text("Unhandled exception. ClassName: ").escaped(className).text(". Message: ");
  a.escaped(message);
  // The details go in unescaped because their line breaks are part of the layout. A null string
  // adds nothing.
  a.text(".\r\nDetails: \r\n").text(details);
  return a.length();
}

} // namespace qvplatform
