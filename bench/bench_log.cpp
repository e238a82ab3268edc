// Cost of a line of the client's text log against a bare append.
//
// A first sync writes a line per downloaded note from its work thread, so a
// line's cost counts once per note.  Each pair times, on a thread that is
// not the main thread (as the sync's), 10,000 lines of the shape the sync
// writes ("Download Note :<id> :<title>", a title with Chinese) through
// WriteLog into a log file of its own, against the floor: the same count of
// lines, each stamped with the clock and formatted with snprintf, appended
// with one write(2) to an O_APPEND file under a shared flock.  The floor is
// what the log's rules cannot do without: one write per line, and the
// shared lock that keeps another copy's cut of the file from losing a line.
// Each side is timed by the clock and in the process's CPU.  Budget: 1.5x,
// both.
#include "base/settings/zrlogutils.h"
#include "platform/programinfo.h"

#include "childprocesses.h"
#include "pairedratio.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr qvplatform::ProgramInfo kProgram{
    "bench_log", "usage: bench_log\n"
                 "Times lines of the client's log against bare appends, in pairs.\n"};
constexpr int LinesPerSide = 10000;
constexpr int Pairs = 15;

QString noteId(int i) {
  return QStringLiteral("0f3c2a5e%1c47d9b01e6a2f0d3c5b7a9e").arg(i, 6, 10, QLatin1Char('0'));
}

// The cost of AWork run on a thread of its own, as the sync's lines are
// written: by the clock, and in the whole process's CPU (the thread's).
template <typename F> TCost workerCost(F AWork) {
  TCost cost;
  std::thread worker([&] { cost = CostOf(AWork); });
  worker.join();
  return cost;
}

TCost productCost(TLogFile &ALog) {
  const QString source = QStringLiteral("quivet.synclogic");
  const QString title = QStringLiteral(" :会议纪要 weekly review");
  return workerCost([&] {
    for (int i = 0; i < LinesPerSide; ++i)
      WriteLog(source, QStringLiteral("Download Note :") + noteId(i) + title, &ALog);
  });
}

TCost floorCost(int AFd) {
  const QByteArray title = QStringLiteral(" :会议纪要 weekly review").toUtf8();
  return workerCost([&] {
    char line[512];
    for (int i = 0; i < LinesPerSide; ++i) {
      timespec now{};
      clock_gettime(CLOCK_REALTIME, &now);
      const QByteArray id = noteId(i).toUtf8();
      const int n = std::snprintf(line, sizeof line,
                                  "(%.8X) %ld.%.9ld=\t[%.8X] [quivet.synclogic]Download Note "
                                  ":%s%s\r\n",
                                  1u, static_cast<long>(now.tv_sec), now.tv_nsec, 2u,
                                  id.constData(), title.constData());
      ::flock(AFd, LOCK_SH);
      if (::write(AFd, line, static_cast<size_t>(n)) != n)
        std::perror("write");
      ::flock(AFd, LOCK_UN);
    }
  });
}

} // namespace

int main(int argc, char **argv) {
  if (const std::optional<int> answered = qvplatform::AnswerInfoOption(kProgram, argc, argv))
    return *answered;
  if (argc > 1) {
    std::fprintf(stderr, "bench_log: unknown argument %s\n%s", argv[1], kProgram.Usage);
    return 2;
  }
  benchchildren::EndWithBenchmark();
  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/bench-log-XXXXXX"));
  if (!dir.isValid()) {
    std::fprintf(stderr, "bench_log: no temporary folder\n");
    return 1;
  }
  TLogFile log;
  log.SetFileName(dir.filePath(QStringLiteral("client.log")));
  const QByteArray floorPath = dir.filePath(QStringLiteral("floor.log")).toUtf8();
  const int fd = ::open(floorPath.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::perror("bench_log: floor file");
    return 1;
  }
  productCost(log); // the first lines open the file and warm the paths
  floorCost(fd);
  TPairedRatio ratio;
  for (int i = 0; i < Pairs; ++i)
    ratio.TimeCostPair([&] { return productCost(log); }, [&] { return floorCost(fd); });
  ::close(fd);
  ratio.Print("LogLine x10000", 1.5);
  return 0;
}
