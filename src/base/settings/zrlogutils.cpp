#include "base/settings/zrlogutils.h"

#include "platform/crashhandler.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Six digits of a 10 MHz monotonic counter.
long counterDigits() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const long long ticks = static_cast<long long>(ts.tv_sec) * 10000000LL + ts.tv_nsec / 100;
  return static_cast<long>(ticks % 1000000LL);
}

QString executablePath() {
  if (QCoreApplication::instance())
    return QCoreApplication::applicationFilePath();
  return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

QString withSuffixReplaced(const QString &path, const QString &suffix) {
  const QFileInfo fi(path);
  return fi.path() + u'/' + fi.completeBaseName() + suffix;
}

bool isLineBreaking(QChar c) {
  if (c.unicode() >= 0x20 && c.unicode() < 0x7f)
    return false; // printable ASCII, most of every line, without the table lookup
  const QChar::Category category = c.category();
  return category == QChar::Other_Control || category == QChar::Separator_Line ||
         category == QChar::Separator_Paragraph;
}

// Texts reach the log from outside (frames, paths, ids, replies): a control
// character or line separator in them is written as an escape, so a text
// can never start a line of its own.
QString escapedForLog(const QString &text) {
  if (std::none_of(text.cbegin(), text.cend(), isLineBreaking))
    return text;
  QString escaped;
  escaped.reserve(text.size() + 8);
  for (const QChar c : text) {
    if (!isLineBreaking(c))
      escaped += c;
    else if (c == u'\n')
      escaped += QStringLiteral("\\n");
    else if (c == u'\r')
      escaped += QStringLiteral("\\r");
    else if (c == u'\t')
      escaped += QStringLiteral("\\t");
    else if (c.unicode() < 0x100)
      escaped += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    else
      escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
  }
  return escaped;
}

bool writeAll(int fd, const char *data, size_t size) {
  const ssize_t written = ::write(fd, data, size);
  return written == static_cast<ssize_t>(size);
}

// Holds an flock for one scope; a failed lock is treated as held, since
// losing a log line is worse than a rare overlap.
class FileLockGuard {
public:
  FileLockGuard(int fd, int op) : fFd(fd) {
    while (::flock(fFd, op) != 0 && errno == EINTR) {
    }
  }
  ~FileLockGuard() { ::flock(fFd, LOCK_UN); }
  FileLockGuard(const FileLockGuard &) = delete;
  FileLockGuard &operator=(const FileLockGuard &) = delete;

private:
  int fFd;
};

// --- async-signal-safe from here to the end of the namespace -------------

std::atomic<int> gCrashFd{-1};
char gCrashLine[32768];

// The local time's offset from UTC with the quarter hour of UTC it was
// looked up in: (quarter << 20) | (offset + OffsetBias), 0 before the first
// lookup.  Every zone changes its offset on a quarter hour, so one lookup
// serves every line of that quarter hour (a lookup costs more than the rest
// of a line); one word, so no reader sees an offset with another's quarter.
std::atomic<uint64_t> gLocalOffset{0};
constexpr long QuarterHour = 900;
constexpr uint64_t OffsetBias = uint64_t(1) << 19;
constexpr uint64_t OffsetMask = (uint64_t(1) << 20) - 1;

long unpackedOffset(uint64_t packed) {
  return packed == 0 ? 0 : static_cast<long>(packed & OffsetMask) - static_cast<long>(OffsetBias);
}

// The offset last looked up, whatever its quarter hour: all a crash can take.
long lastUtcOffset() {
  return unpackedOffset(gLocalOffset.load(std::memory_order_relaxed));
}

struct LineBuffer {
  char *data;
  size_t capacity;
  size_t size = 0;

  void put(char c) {
    if (size < capacity)
      data[size++] = c;
  }
  void put(const char *text, size_t length) {
    for (size_t i = 0; i < length; ++i)
      put(text[i]);
  }
  void decimal(long value, int width) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0 && n < 24);
    for (int i = n; i < width; ++i)
      put('0');
    while (n > 0)
      put(digits[--n]);
  }
  void hex8(unsigned long value) {
    for (int shift = 28; shift >= 0; shift -= 4)
      put("0123456789ABCDEF"[(value >> shift) & 0xF]);
  }
};

// Civil date of a day count since 1970-01-01 (proleptic Gregorian).
void civilFromDays(long days, long &year, long &month, long &day) {
  days += 719468;
  const long era = (days >= 0 ? days : days - 146096) / 146097;
  const long doe = days - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

// The head of every line, crash lines included:
// "(PPPPPPPP) yyyy-mm-dd hh:mm:ss.zzz.CCCCCC=" and, from any thread but the
// main one, "\t[TTTTTTTT] ".
void putHead(LineBuffer &line, const timespec &now, long utcOffset, pid_t pid, pid_t tid) {
  const long local = static_cast<long>(now.tv_sec) + utcOffset;
  const long secondOfDay = ((local % 86400) + 86400) % 86400;
  long year = 0;
  long month = 0;
  long day = 0;
  civilFromDays((local - secondOfDay) / 86400, year, month, day);
  line.put('(');
  line.hex8(static_cast<unsigned long>(pid));
  line.put(") ", 2);
  line.decimal(year, 4);
  line.put('-');
  line.decimal(month, 2);
  line.put('-');
  line.decimal(day, 2);
  line.put(' ');
  line.decimal(secondOfDay / 3600, 2);
  line.put(':');
  line.decimal(secondOfDay / 60 % 60, 2);
  line.put(':');
  line.decimal(secondOfDay % 60, 2);
  line.put('.');
  line.decimal(now.tv_nsec / 1000000, 3);
  line.put('.');
  line.decimal(counterDigits(), 6);
  line.put('=');
  if (tid != pid) {
    line.put("\t[", 2);
    line.hex8(static_cast<unsigned long>(tid));
    line.put("] ", 2);
  }
}

void crashSink(const char *text, size_t length) {
  const int fd = gCrashFd.load();
  if (fd < 0)
    return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  LineBuffer line{gCrashLine, sizeof gCrashLine - 2};
  putHead(line, now, lastUtcOffset(), getpid(), gettid());
  line.put("[ExceptionLog]", 14);
  line.put(text, length);
  line.capacity += 2;
  line.put("\r\n", 2);
  const ssize_t written = ::write(fd, line.data, line.size);
  static_cast<void>(written);
}

// --- end of the async-signal-safe part ----------------------------------

// The local time's offset from UTC at the moment utc (looked up again once
// per quarter hour; tzset follows a change of the zone then).
long utcOffsetAt(time_t utc) {
  const auto quarter = static_cast<uint64_t>(utc / QuarterHour);
  const uint64_t packed = gLocalOffset.load(std::memory_order_relaxed);
  if (packed != 0 && packed >> 20 == quarter)
    return unpackedOffset(packed);
  tzset();
  tm local{};
  const long offset = localtime_r(&utc, &local) ? local.tm_gmtoff : 0;
  gLocalOffset.store(quarter << 20 | static_cast<uint64_t>(offset + static_cast<long>(OffsetBias)),
                     std::memory_order_relaxed);
  return offset;
}

// The process and thread ids, asked once per thread instead of twice per
// line (each is a system call).  A forked child's thread carries its
// parent's values, so a fork makes every thread ask again.
std::atomic<unsigned> gForks{0};

struct ThreadIds {
  unsigned forks = ~0u;
  pid_t pid = 0;
  pid_t tid = 0;
};

const ThreadIds &currentIds() {
  static const bool countsForks =
      pthread_atfork(nullptr, nullptr, [] { gForks.fetch_add(1); }) == 0;
  static_cast<void>(countsForks);
  thread_local ThreadIds ids;
  const unsigned forks = gForks.load(std::memory_order_relaxed);
  if (ids.forks != forks)
    ids = {forks, getpid(), gettid()};
  return ids;
}

// Appends the head of a line written now by this thread to ALine.
void appendHead(std::string &ALine) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  char head[64];
  LineBuffer line{head, sizeof head};
  const ThreadIds &ids = currentIds();
  putHead(line, now, utcOffsetAt(now.tv_sec), ids.pid, ids.tid);
  ALine.append(head, line.size);
}

QString hexAddress(quintptr address) {
  return QString::number(address, 16).toUpper();
}

} // namespace

TLogFile::TLogFile() = default;

TLogFile::~TLogFile() {
  Close();
}

QString TLogFile::FileName() const {
  std::lock_guard<std::mutex> lock(fLogLock);
  return fFileName;
}

void TLogFile::SetFileName(const QString &AFileName) {
  std::lock_guard<std::mutex> lock(fLogLock);
  if (AFileName == fFileName)
    return;
  CloseLocked();
  fFileName = AFileName;
  UpdateCrashTargetLocked();
}

QString TLogFile::ErrorFileName() const {
  std::lock_guard<std::mutex> lock(fLogLock);
  return fErrorFileName;
}

bool TLogFile::Initialized() const {
  std::lock_guard<std::mutex> lock(fLogLock);
  return fInitialized;
}

bool TLogFile::IsOpen() const {
  std::lock_guard<std::mutex> lock(fLogLock);
  return fFileHandle >= 0;
}

void TLogFile::Close() {
  std::lock_guard<std::mutex> lock(fLogLock);
  CloseLocked();
}

void TLogFile::CloseLocked() {
  if (!fInitialized)
    return;
  if (fFileHandle >= 0 && ::close(fFileHandle) == 0)
    fFileHandle = -1;
  fInitialized = false;
}

void TLogFile::InitLogFileLocked() {
  if (fInitialized || !fAllowLogToFile.load())
    return;
  if (fFileName.isEmpty()) {
    const QString exe = executablePath();
    fFileName = withSuffixReplaced(exe, QStringLiteral(".log"));
    fErrorFileName = withSuffixReplaced(exe, QStringLiteral(".Err.log"));
    UpdateCrashTargetLocked();
  }
  fInitialized = true;
}

void TLogFile::UpdateCrashTargetLocked() {
  if (!fFeedsCrashSink)
    return;
  utcOffsetAt(time(nullptr)); // the offset a crash line will take
  int fd = -1;
  if (!fFileName.isEmpty())
    fd = ::open(fFileName.toUtf8().constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const int old = gCrashFd.exchange(fd);
  if (old >= 0)
    ::close(old);
}

bool TLogFile::OpenLocked() {
  if (fFileHandle >= 0)
    return true;
  const QByteArray path = fFileName.toUtf8();
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  fFileHandle = fd;
  const int64_t size = st.st_size;
  fLogWriteCount.store(size > CutAtOpenAbove ? CutAfterWrites : static_cast<int>(size / 100));
  return true;
}

void TLogFile::CutIfDueLocked() {
  if (fLogWriteCount.fetch_add(1) + 1 <= CutAfterWrites)
    return;
  fLogWriteCount.store(0);
  FileLockGuard exclusive(fFileHandle, LOCK_EX);
  struct stat st {};
  if (::fstat(fFileHandle, &st) != 0 || st.st_size <= KeptTailBytes)
    return;
  std::vector<char> tail(static_cast<size_t>(KeptTailBytes));
  const ssize_t got = ::pread(fFileHandle, tail.data(), tail.size(), st.st_size - KeptTailBytes);
  if (got != static_cast<ssize_t>(tail.size()))
    return;
  if (::ftruncate(fFileHandle, 0) != 0)
    return;
  writeAll(fFileHandle, tail.data(), tail.size());
}

// Writes ALine's head and its body in one write, so the head's time is
// taken in the order the lines reach the file.
void TLogFile::AppendLocked(std::string &ALine, const QByteArray &ABody) {
  ALine.clear();
  appendHead(ALine);
  ALine.append(ABody.constData(), static_cast<size_t>(ABody.size()));
  ALine += "\r\n";
  FileLockGuard shared(fFileHandle, LOCK_SH);
  if (writeAll(fFileHandle, ALine.data(), ALine.size()))
    return;
  const std::string error = QStringLiteral("日志错误:%1\r\n")
                                .arg(QString::fromLocal8Bit(std::strerror(errno)))
                                .toStdString();
  writeAll(fFileHandle, error.data(), error.size());
}

void TLogFile::Write(const QString &Source, const QString &Text) {
  try {
    // Escaping only ever lengthens a text, so an unchanged length means the
    // text's own bytes are the ones to measure against the limit.
    const QString text = escapedForLog(Text);
    const QByteArray textBytes = text.toUtf8();
    const qsizetype textSize = text.size() == Text.size() ? textBytes.size() : Text.toUtf8().size();
    if (textSize > MaxTextBytes)
      return;
    const QByteArray body = '[' + escapedForLog(Source).toUtf8() + ']' + textBytes;
    thread_local std::string line; // keeps its room from line to line
    std::lock_guard<std::mutex> lock(fLogLock);
    InitLogFileLocked();
    if (!fInitialized || !fAllowLogToFile.load())
      return;
    if (!OpenLocked())
      return;
    CutIfDueLocked();
    AppendLocked(line, body);
  } catch (...) {
    // A log call never raises; a line that cannot be built is lost.
  }
}

// Never destroyed: a thread that logs may still run while the process ends
// by exit() from its loop (the toolkit ends it so when the display goes at
// the session's end), after the static objects are gone.  Nothing is lost:
// each line is in the file once written, and the descriptor closes with
// the process.
TLogFile &DefaultLogFile() {
  static TLogFile *const log = new TLogFile;
  return *log;
}

void InstallLogCrashSink() {
  TLogFile &log = DefaultLogFile();
  {
    std::lock_guard<std::mutex> lock(log.fLogLock);
    log.fFeedsCrashSink = true;
    log.UpdateCrashTargetLocked();
  }
  qvplatform::CrashHandler::setSink(&crashSink);
}

void WriteLog(const QString &Source, const QString &Text, TLogFile *LogFile) {
  (LogFile ? *LogFile : DefaultLogFile()).Write(Source, Text);
}

void CloseLogFile(TLogFile *LogFile) {
  if (LogFile)
    LogFile->Close();
}

void LogAssertErrorHandler(const QString &Message, const char *FileName, int LineNumber,
                           const void *ErrorAddress) {
  const QString file = QString::fromUtf8(FileName);
  const auto address = reinterpret_cast<quintptr>(ErrorAddress) - 1;
  const QString source = QStringLiteral("%1, line %2, address $%3")
                             .arg(QFileInfo(file).fileName())
                             .arg(LineNumber)
                             .arg(hexAddress(address));
  WriteLog(source, Message);
  throw EAssertionFailed(QStringLiteral("%1 (%2, line %3, address $%4)")
                             .arg(Message, file)
                             .arg(LineNumber)
                             .arg(hexAddress(address))
                             .toStdString());
}
