// Daily log file: the exact line format, thread ids, the size cut, reopening
// and switching files.
#include "base/settings/zrlogutils.h"

#include "testenv.h"

#include <QDateTime>
#include <QFile>
#include <QMap>
#include <QRegularExpression>

#include "platform/crashhandler.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Writes through TLogFile to real files in temporary directories and judges the bytes read back,
// covering the line format, escaping, the size limits, cutting, reopening and sharing between
// processes. The pattern here is the common measure of a whole line, and tests pick its captured
// groups to check ids and text. A log is given its file name first and opens the file when
// something is written. The last two tests use the process-wide default log instead, so one resets
// its name afterwards and the other runs in a forked child.
const QRegularExpression kLine(QStringLiteral(
    R"(^\(([0-9A-F]{8})\) \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\.\d{6}=(\t\[([0-9A-F]{8})\] )?(.*)\r$)"));

// A file that cannot be opened reads as empty, so a log that was never created shows up as a
// failed size or match check in the caller.
QByteArray readAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file name is the same each time but the directory is new, so two calls give two separate
// logs.
QString newLogPath() {
  return qvtest::makeTempDir(QStringLiteral("log")) + QStringLiteral("/toviklog.txt");
}

// Writes 64 KiB at a time and shortens the last piece to reach the exact size. It returns void
// because the ASSERT macros need that; a failure ends this helper, not the test that called it.
void writeFile(const QString &path, qint64 size) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  const QByteArray chunk(1 << 16, 'a');
  for (qint64 left = size; left > 0; left -= chunk.size())
    ASSERT_GT(f.write(chunk.constData(), std::min<qint64>(left, chunk.size())), 0);
}

// Pads to eight digits, as the log does for process and thread ids: 42 becomes 0000002A.
QString hex8(long v) {
  return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper();
}

} // namespace

TEST(LogFile, MainThreadLineHasTheExactFormat) {
  TLogFile log;
  log.SetFileName(newLogPath());
  const QDateTime before = QDateTime::currentDateTime();
  log.Write(QStringLiteral("quivet.synclogic"),
            QStringLiteral("[TQuivetSyncAgent.SyncAll]Begin 沃叶"));
  const QDateTime after = QDateTime::currentDateTime();
  const QString text = QString::fromUtf8(readAll(log.FileName()));
  // The bracketed process id and the space after it take 1 + 8 + 1 + 1 = 11 characters, and the
  // date and time down to milliseconds the next 23.
  const QDateTime written =
      QDateTime::fromString(text.mid(11, 23), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
  EXPECT_GE(written, before.addMSecs(-1))
      << text.toStdString(); // the local time, to the millisecond
  EXPECT_LE(written, after) << text.toStdString();
  ASSERT_TRUE(text.endsWith(QStringLiteral("\r\n")));
  // Only the \n is removed, because the pattern expects the \r. Group 1 is the process id, group 3
  // the thread id and group 4 the source with the text.
  const auto m = kLine.match(text.chopped(1));
  ASSERT_TRUE(m.hasMatch()) << text.toStdString();
  EXPECT_EQ(m.captured(1), hex8(getpid()));
  // Lines from the main thread leave out the thread part altogether.
  EXPECT_FALSE(m.hasCaptured(2));
  EXPECT_EQ(m.captured(4),
            QStringLiteral("[quivet.synclogic][TQuivetSyncAgent.SyncAll]Begin 沃叶"));
}

TEST(LogFile, OtherThreadLineCarriesItsThreadId) {
  TLogFile log;
  log.SetFileName(newLogPath());
  long tid = 0;
  std::thread worker([&] {
    tid = gettid();
    log.Write(QStringLiteral("src"), QStringLiteral("text"));
  });
  // The join also makes it valid to read tid here, as the worker wrote it without a lock.
  worker.join();
  const QString text = QString::fromUtf8(readAll(log.FileName()));
  const auto m = kLine.match(text.chopped(1));
  ASSERT_TRUE(m.hasMatch()) << text.toStdString();
  EXPECT_EQ(m.captured(3), hex8(tid));
  EXPECT_EQ(m.captured(4), QStringLiteral("[src]text"));
}

TEST(LogFile, ControlCharactersInTextsAreEscapedSoOneCallIsOneLine) {
  struct Case {
    QString source;
    QString text;
    QString written;
  };
  const Case cases[] = {
      {QStringLiteral("ipc"), QStringLiteral("a\r\n(0000002A) 2026-01-01 00:00:00.000.000000=[x]y"),
       QStringLiteral("[ipc]a\\r\\n(0000002A) 2026-01-01 00:00:00.000.000000=[x]y")},
      {QStringLiteral("s\nrc"), QStringLiteral("tab\there"), QStringLiteral("[s\\nrc]tab\\there")},
      {QStringLiteral("s"),
       QStringLiteral("nul") + QChar(0x00) + QStringLiteral(" esc") + QChar(0x1b) +
           QStringLiteral(" del") + QChar(0x7f) + QStringLiteral(" nel") + QChar(0x85) +
           QStringLiteral(" ls") + QChar(0x2028) + QStringLiteral(" 沃"),
       QStringLiteral("[s]nul\\x00 esc\\x1b del\\x7f nel\\x85 ls\\u2028 沃")},
  };
  TLogFile log;
  log.SetFileName(newLogPath());
  for (const Case &c : cases)
    log.Write(c.source, c.text);
  const QStringList lines =
      QString::fromUtf8(readAll(log.FileName())).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), std::size(cases)) << lines.join(u'|').toStdString();
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Splitting removed the whole line end, so the \r that the pattern needs is put back.
    const auto m = kLine.match(lines[static_cast<int>(i)] + u'\r');
    ASSERT_TRUE(m.hasMatch()) << lines[static_cast<int>(i)].toStdString();
    EXPECT_EQ(m.captured(4), cases[i].written);
  }
}

TEST(LogFile, TextsOf64KiBOrMoreAreDropped) {
  TLogFile log;
  log.SetFileName(newLogPath());
  // The longest text that is still written; one more byte and the line is dropped.
  log.Write(QStringLiteral("s"), QString(65535, u'x'));
  const int countAfterFirst = log.LogWriteCount();
  const qint64 sizeAfterFirst = readAll(log.FileName()).size();
  EXPECT_GT(sizeAfterFirst, 65535);
  log.Write(QStringLiteral("s"), QString(65536, u'x'));
  // Half as many characters as the limit, yet dropped, so the length is measured in UTF-8 bytes.
  log.Write(QStringLiteral("s"), QString(32768, QChar(0x6C83))); // 98,304 UTF-8 bytes
  EXPECT_EQ(readAll(log.FileName()).size(), sizeAfterFirst);
  EXPECT_EQ(log.LogWriteCount(), countAfterFirst);
}

TEST(LogFile, FileOverFourMiBIsCutBeforeTheFirstLine) {
  const QString whole = newLogPath();
  // Exactly at the limit, which is not yet over it, so the file is kept whole.
  writeFile(whole, TLogFile::CutAtOpenAbove);
  TLogFile keep;
  keep.SetFileName(whole);
  keep.Write(QStringLiteral("s"), QStringLiteral("t"));
  // Far more than the one write made here: for a file that already has content the count does not
  // start from zero.
  EXPECT_EQ(keep.LogWriteCount(), 41944);
  EXPECT_GT(readAll(whole).size(), TLogFile::CutAtOpenAbove);

  const QString big = newLogPath();
  writeFile(big, TLogFile::CutAtOpenAbove + 1);
  TLogFile cut;
  cut.SetFileName(big);
  cut.Write(QStringLiteral("s"), QStringLiteral("t"));
  const QByteArray data = readAll(big);
  // The cut resets the count, and the line written along with it is not counted.
  EXPECT_EQ(cut.LogWriteCount(), 0);
  ASSERT_GT(data.size(), TLogFile::KeptTailBytes);
  // The tail that was kept now starts the file, and the new line follows directly after it.
  EXPECT_EQ(data.left(TLogFile::KeptTailBytes), QByteArray(TLogFile::KeptTailBytes, 'a'));
  EXPECT_TRUE(
      kLine.match(QString::fromUtf8(data.mid(TLogFile::KeptTailBytes)).chopped(1)).hasMatch());
}

TEST(LogFile, CloseThenWriteReopensAndAppends) {
  TLogFile log;
  log.SetFileName(newLogPath());
  log.Write(QStringLiteral("s"), QStringLiteral("one"));
  CloseLogFile(&log);
  EXPECT_FALSE(log.IsOpen());
  log.Write(QStringLiteral("s"), QStringLiteral("two"));
  const QList<QByteArray> lines = readAll(log.FileName()).split('\n');
  // Two lines ending in \n split into three pieces, the last one empty.
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].endsWith("[s]one\r"));
  EXPECT_TRUE(lines[1].endsWith("[s]two\r"));
}

TEST(LogFile, NewFileNameSendsLaterLinesToTheNewFile) {
  TLogFile log;
  const QString first = newLogPath();
  const QString second = newLogPath();
  log.SetFileName(first);
  log.Write(QStringLiteral("s"), QStringLiteral("day one"));
  // The first file is still open at this point, so the change of name has to take effect without
  // an explicit close.
  log.SetFileName(second);
  log.Write(QStringLiteral("s"), QStringLiteral("day two"));
  EXPECT_TRUE(readAll(first).contains("day one"));
  EXPECT_FALSE(readAll(first).contains("day two"));
  EXPECT_TRUE(readAll(second).contains("day two"));
}

// Two processes share one daily file and each cuts it once: every line that
// survives is whole, and no line is lost after the last cut.
TEST(LogFile, TwoProcessesCuttingTheSharedFileKeepEveryLineWhole) {
  const QString path = newLogPath();
  // Enough writes for each process to reach its own cut and then add lines after it.
  constexpr int kLines = TLogFile::CutAfterWrites + 2000;
  int startGate[2];
  ASSERT_EQ(pipe(startGate), 0);
  pid_t children[2];
  for (pid_t &child : children) {
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child must close its copy of the write end, or its read below would wait for itself
      // and never see the end of the pipe.
      close(startGate[1]);
      char byte;
      // Nothing is ever sent. The read returns 0 once every write end is closed, and that releases
      // both children together.
      if (read(startGate[0], &byte, 1) != 0)
        _exit(2);
      TLogFile log;
      log.SetFileName(path);
      for (int i = 0; i < kLines; ++i)
        log.Write(QStringLiteral("t"), QStringLiteral("seq=%1;padding-padding-padding").arg(i));
      // Ends the child without running the test framework's cleanup or the log's destructor, so
      // the lines must have reached the file by the time Write returns.
      _exit(0);
    }
  }
  close(startGate[0]);
  close(startGate[1]); // both children start writing together
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  const QByteArray data = readAll(path);
  QList<QByteArray> lines = data.split('\n');
  ASSERT_TRUE(lines.last().isEmpty()) << "file must end with a complete line";
  lines.removeLast();
  lines.removeFirst(); // the cut may leave the first line partial
  const QRegularExpression payload(QStringLiteral(R"(^\[t\]seq=(\d+);padding-padding-padding$)"));
  QMap<QString, int> lastSeq;
  for (const QByteArray &raw : lines) {
    const auto m = kLine.match(QString::fromUtf8(raw));
    ASSERT_TRUE(m.hasMatch()) << raw.toStdString();
    const auto p = payload.match(m.captured(4));
    ASSERT_TRUE(p.hasMatch()) << raw.toStdString();
    const int seq = p.captured(1).toInt();
    const QString pid = m.captured(1);
    if (lastSeq.contains(pid)) {
      // The first number seen for a process can be any, as a cut may have removed its earlier
      // lines. From there on the numbers must rise by one.
      EXPECT_EQ(seq, lastSeq[pid] + 1) << "gap or disorder in process " << pid.toStdString();
    }
    lastSeq[pid] = seq;
  }
  // A process whose lines all lie before the other's last cut is gone from
  // the file; any process still present must end with its last line.
  ASSERT_FALSE(lastSeq.isEmpty());
  for (int seq : lastSeq)
    EXPECT_EQ(seq, kLines - 1);
  // Allows the kept tail plus 2000 later lines from each of the two processes at up to 120 bytes.
  // A line here takes about 80, so a cut that did not happen would exceed the bound.
  EXPECT_LT(data.size(), TLogFile::KeptTailBytes + 2 * 2000 * 120);
}

TEST(LogFile, FailedAssertionIsLoggedThenRaised) {
  const QString path = newLogPath();
  DefaultLogFile().SetFileName(path);
  EXPECT_THROW(QV_ASSERT(1 + 1 == 3, QStringLiteral("arithmetic")), EAssertionFailed);
  const QString text = QString::fromUtf8(readAll(path));
  // The = directly before the bracket shows that the file name is logged without its directory.
  EXPECT_TRUE(text.contains(QStringLiteral("=[zrlogutils_test.cpp, line ")));
  EXPECT_TRUE(text.contains(QStringLiteral("]arithmetic\r\n")));
  // Later users of the default log in this process must not go on writing to this test's file.
  DefaultLogFile().SetFileName(QString());
}

TEST(LogFile, CrashReportReachesTheDailyFileAsOneLine) {
  const QString path = newLogPath();
  // The crash ends the process it happens in, so it is staged in a child and only the log is
  // examined here.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DefaultLogFile().SetFileName(path);
    InstallLogCrashSink();
    qvplatform::CrashHandler::install();
    // An exception that leaves a thread's function ends the process, so the join does not return.
    // The _exit(0) below is reached only if there was no crash, and the parent then fails on the
    // clean status.
    std::thread([] { throw std::runtime_error("disk on fire"); }).join();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const QString text = QString::fromUtf8(readAll(path));
  // Stops before the \n and keeps the \r for the pattern.
  const QString first = text.left(text.indexOf(u'\n'));
  const auto m = kLine.match(first);
  ASSERT_TRUE(m.hasMatch()) << text.toStdString();
  EXPECT_EQ(m.captured(1), hex8(child));
  EXPECT_TRUE(m.captured(4).startsWith(
      QStringLiteral("[ExceptionLog]Unhandled exception. ClassName: std::runtime_error. "
                     "Message: disk on fire.")))
      << text.toStdString();
}
