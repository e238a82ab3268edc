// The client's text log: one line per call, appended to one daily file that
// every thread and every running copy of the client share.
//
// Line format (UTF-8, CR LF at the end):
//   (PPPPPPPP) yyyy-mm-dd hh:mm:ss.zzz.CCCCCC=[Source]Text
// PPPPPPPP is the process id in eight upper-case hex digits, then the local
// time with milliseconds and six digits of a monotonic counter (100 ns units
// modulo 1,000,000).  A line written by any thread but the main thread has
// "\t[TTTTTTTT] " (tab, thread id in upper-case hex, blank) after '='.
//
// Invariants that keep the shared file whole:
//   1. A line reaches the file in ONE write(2) on a descriptor opened with
//      O_APPEND, under a shared flock; concurrent appends of several
//      processes never interleave inside a line.
//   2. The cut (keep the last 102,400 bytes) reads, truncates and writes back
//      under an exclusive flock, so no append of another process lands
//      between reading the tail and truncating.
//   3. Within a process, the record's mutex serialises opening, writing,
//      closing and every change of the file name; the write counter is
//      atomic.  Lock order: mutex first, then the flock.
//   4. A line's head (its time) is taken under the mutex, so the lines of a
//      process reach the file in the order of their times.
// Growth is controlled by counting writes, not by asking the size each time:
// opening sets the count to size/100 (60,000 when the file is over 4 MiB),
// and the write that takes it over 60,000 cuts the file first.
//
// Crash reports.  InstallLogCrashSink makes the default log the crash
// handler's sink (platform/crashhandler.h).  A crash may strike at any point,
// even inside this file with its mutex held, so the sink takes no lock and
// allocates nothing: the default log keeps a second O_APPEND descriptor on
// its current file (replaced whenever the file name changes, and kept open
// while the main handle idles closed); the local time's offset from UTC is
// kept in one word, looked up once per quarter hour by the lines' writers,
// and the sink formats the line by hand into a static buffer and writes it
// with one write(2), with the source "ExceptionLog".
//
// Texts of 65,536 bytes or more are dropped.  Nothing is reported to the
// caller: a file that cannot be opened makes writes pass silently.  Control
// characters and line separators in the source and the text are written as
// escapes ("\n", "\r", "\t", "\xHH", "\uHHHH"), so one call is always one
// line whatever the text carries; callers never pass tokens or passwords.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>

class TLogFile {
public:
  TLogFile();
  ~TLogFile();
  TLogFile(const TLogFile &) = delete;
  TLogFile &operator=(const TLogFile &) = delete;

  static constexpr int MaxTextBytes = 65535;
  static constexpr int CutAfterWrites = 60000;
  static constexpr int64_t CutAtOpenAbove = 4194304;
  static constexpr int64_t KeptTailBytes = 102400;

  // Appends one line; never raises.
  void Write(const QString &Source, const QString &Text);
  // Closes the file; the next write opens FileName again.
  void Close();

  QString FileName() const;
  // A new name closes the open file first, so no line goes to the old one.
  void SetFileName(const QString &AFileName);
  QString ErrorFileName() const;

  bool AllowLogToFile() const { return fAllowLogToFile.load(); }
  void SetAllowLogToFile(bool AValue) { fAllowLogToFile.store(AValue); }
  bool Initialized() const;
  bool IsOpen() const;
  int LogWriteCount() const { return fLogWriteCount.load(); }

  // Tick (ms) of the application's last log call; kept here for its idle
  // check, never used by the log itself.
  std::atomic<uint32_t> LastLogTick{0};

private:
  friend void InstallLogCrashSink();
  void InitLogFileLocked();
  void UpdateCrashTargetLocked();
  bool OpenLocked();
  void CloseLocked();
  void CutIfDueLocked();
  void AppendLocked(std::string &ALine, const QByteArray &ABody);

  mutable std::mutex fLogLock;
  std::atomic<bool> fAllowLogToFile{true};
  bool fInitialized = false;
  int fFileHandle = -1;
  std::atomic<int> fLogWriteCount{0};
  QString fFileName;
  QString fErrorFileName;
  bool fFeedsCrashSink = false;
};

// The process-wide log that every call without a record goes to.
TLogFile &DefaultLogFile();

// Appends "[Source]Text" as one line to LogFile, or to the default log when
// LogFile is null.
void WriteLog(const QString &Source, const QString &Text, TLogFile *LogFile = nullptr);
// Closes LogFile (nothing for null).
void CloseLogFile(TLogFile *LogFile);

// Makes the default log the sink of the crash handler's reports.
void InstallLogCrashSink();

// Raised after a failed assertion was logged.
class EAssertionFailed : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Logs the failed assertion to the default log with the source
// "file, line N, address $X" and raises EAssertionFailed.
[[noreturn]] void LogAssertErrorHandler(const QString &Message, const char *FileName,
                                        int LineNumber, const void *ErrorAddress);

#define QV_ASSERT(cond, msg)                                                                       \
  do {                                                                                             \
    if (!(cond))                                                                                   \
      LogAssertErrorHandler((msg), __FILE__, __LINE__, __builtin_return_address(0));               \
  } while (0)
