// How often an idle signed-in client wakes up.
//
// The scene of clientscene.h: the real client program, started as a person
// starts it, signs in (the password typed into its sign-in dialog) to an
// account of 50,000 notes on the local note service, with an empty data
// folder, and its first sync brings every note.  Then the desk toolbar is
// dragged by its logo to the screen's top edge, where it folds when the
// pointer moves away (as a person keeps it out of the way).  Once the
// sign-in's own work has settled, the client is left alone for a minute.
//
// What is counted: every time one of the client's threads stopped running
// (a context switch), over the minute, for every thread of the minute:
// those alive at its start, and those that start, and end, within it.  A
// software performance counter of the kernel (perf_event_open, counting
// context switches) is opened on each thread of the client before the
// minute starts, with inheritance: a thread started later by any of them
// gets a counter of its own, whose count is added to its starter's when it
// ends, so reading the first counters at both ends of the minute misses no
// thread (/proc/PID/task lists only the threads alive when it is read, and
// the count of a thread that has ended is nowhere in /proc).  A switch is
// a wake-up that ended in sleep, or a preemption of a thread that ran on:
// on an idle client nearly every one is the first.  A process the client
// starts within the minute would be counted too; none does once it is idle.
// Printed: switches a second of the whole process, the voluntary switches a
// second of each thread alive at both ends (from /proc/PID/task/*/status),
// the threads that started within the minute, and the switches of the
// client's child processes (the web engine's helpers, the indexer), counted
// in the same way, apart.  Budget: one wake-up a second for the client
// process.  Opening the counters needs root or a perf_event_paranoid of 1
// or less.
//
// --at-sign-in counts the client left at its sign-in dialog instead: the
// dialog brought to the front with the focus in its password box, and
// nothing typed.
//
//   bench_idlewake [--at-sign-in] [--seconds N] [--settle N] [--client PATH]
//
// --client runs another build of the client program (an older one, to
// compare), from the same build folder.  Any other argument is refused.
#include "clientscene.h"

#include "platform/programinfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using clientscene::Fail;
using clientscene::WaitFor;

std::set<qint64> ThreadIds(qint64 APid) {
  std::set<qint64> ids;
  for (const QString &tid :
       QDir(QStringLiteral("/proc/%1/task").arg(APid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    ids.insert(tid.toLongLong());
  return ids;
}

// The context switches of a process and of every thread it starts from now
// on, alive or ended (see the head comment).
class TSwitchCounter {
public:
  // Counters on every thread of APid, looked for again until a look finds
  // no thread without one: a thread started by one that had no counter yet
  // is found so.
  explicit TSwitchCounter(qint64 APid) {
    for (bool found = true; found;) {
      found = false;
      for (qint64 tid : ThreadIds(APid)) {
        if (fCounters.count(tid))
          continue;
        fCounters[tid] = Open(tid);
        found = true;
      }
    }
  }
  ~TSwitchCounter() {
    for (const auto &[tid, fd] : fCounters)
      if (fd >= 0)
        ::close(fd);
  }
  TSwitchCounter(const TSwitchCounter &) = delete;
  TSwitchCounter &operator=(const TSwitchCounter &) = delete;

  qint64 Read() const {
    qint64 total = 0;
    for (const auto &[tid, fd] : fCounters) {
      uint64_t value = 0;
      if (fd >= 0 && ::read(fd, &value, sizeof value) == sizeof value)
        total += qint64(value);
    }
    return total;
  }

private:
  // -1 for a thread that ended before its counter was opened.
  static int Open(qint64 ATid) {
    perf_event_attr attr{};
    attr.type = PERF_TYPE_SOFTWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_SW_CONTEXT_SWITCHES;
    attr.inherit = 1;
    const int fd =
        int(::syscall(SYS_perf_event_open, &attr, pid_t(ATid), -1, -1, PERF_FLAG_FD_CLOEXEC));
    if (fd < 0 && errno != ESRCH)
      Fail(QStringLiteral("no context-switch counter for thread %1: %2 (needs root or "
                          "perf_event_paranoid 1)")
               .arg(ATid)
               .arg(QString::fromLocal8Bit(std::strerror(errno))));
    return fd;
  }

  std::map<qint64, int> fCounters;
};

// The voluntary context switches of every thread of APid alive now, by
// thread id, with the thread's name.
struct ThreadCount {
  QString Name;
  qint64 Switches = 0;
};
std::map<qint64, ThreadCount> ThreadSwitches(qint64 APid) {
  std::map<qint64, ThreadCount> counts;
  for (qint64 tid : ThreadIds(APid)) {
    QFile status(QStringLiteral("/proc/%1/task/%2/status").arg(APid).arg(tid));
    if (!status.open(QIODevice::ReadOnly))
      continue; // the thread ended meanwhile
    ThreadCount count;
    for (const QByteArray &line : status.readAll().split('\n')) {
      if (line.startsWith("Name:"))
        count.Name = QString::fromUtf8(line.mid(5).trimmed());
      else if (line.startsWith("voluntary_ctxt_switches:"))
        count.Switches = line.mid(24).trimmed().toLongLong();
    }
    counts[tid] = count;
  }
  return counts;
}

// The desk toolbar's geometry (folded: a strip of 3 pixels at top -2).
QString ToolbarGeometry(clientscene::TClientScene &AScene) {
  const QString bar = AScene.FindWindows(QStringLiteral("工具条"));
  if (bar.isEmpty())
    return QStringLiteral("not shown");
  return AScene.XDoTool({QStringLiteral("getwindowgeometry"), bar.section(u'\n', 0, 0)})
      .value_or(QString())
      .simplified();
}

// The desk toolbar as a person keeps it out of the way: dragged by its
// logo to the screen's top edge, where it folds once the pointer has gone.
void PlaceToolbarAtTop(clientscene::TClientScene &AScene) {
  QString bar;
  if (!WaitFor(60, [&] { return !(bar = AScene.FindWindows(QStringLiteral("工具条"))).isEmpty(); }))
    Fail(QStringLiteral("no desk toolbar"));
  const QString geometry = AScene
                               .XDoTool({QStringLiteral("getwindowgeometry"),
                                         QStringLiteral("--shell"), bar.section(u'\n', 0, 0)})
                               .value_or(QString());
  int x = -1, y = -1;
  for (const QString &line : geometry.split(u'\n')) {
    if (line.startsWith(QStringLiteral("X=")))
      x = line.mid(2).toInt();
    else if (line.startsWith(QStringLiteral("Y=")))
      y = line.mid(2).toInt();
  }
  if (x < 0 || y < 0)
    Fail(QStringLiteral("no toolbar geometry: ") + geometry);
  const int grabX = x + 20, grabY = y + 22; // on the logo button
  const int dropY = 3 + 22;                 // the bar's top at 3
  auto step = [](int A) { return QString::number(A); };
  AScene.XDoTool({QStringLiteral("mousemove"),
                  step(grabX),
                  step(grabY),
                  QStringLiteral("mousedown"),
                  QStringLiteral("1"),
                  QStringLiteral("mousemove"),
                  step(grabX - 10),
                  step(grabY - 10),
                  QStringLiteral("sleep"),
                  QStringLiteral("0.2"),
                  QStringLiteral("mousemove"),
                  step(320),
                  step(dropY + 40),
                  QStringLiteral("sleep"),
                  QStringLiteral("0.2"),
                  QStringLiteral("mousemove"),
                  step(320),
                  step(dropY),
                  QStringLiteral("sleep"),
                  QStringLiteral("0.2"),
                  QStringLiteral("mouseup"),
                  QStringLiteral("1"),
                  QStringLiteral("sleep"),
                  QStringLiteral("0.5"),
                  QStringLiteral("mousemove"),
                  step(640),
                  step(500)});
  std::printf("desk toolbar dragged to the top edge: %s\n", qPrintable(ToolbarGeometry(AScene)));
}

constexpr qvplatform::ProgramInfo kProgram{
    "bench_idlewake",
    "usage: bench_idlewake [--at-sign-in] [--seconds N] [--settle N] [--client PATH]\n"
    "Counts the wake-ups of an idle client signed in to a large account of a\n"
    "local note service.\n"};

struct Options {
  bool AtSignIn = false;
  double Seconds = 60;
  double Settle = 30;
  QString Client = QStringLiteral(QUIVET_PATH);
};

// The options, or nothing (and the usage printed) for one it does not know
// or a value that is missing or not a number.
std::optional<Options> ParseOptions(const QStringList &AArgs) {
  Options options;
  for (qsizetype i = 1; i < AArgs.size(); ++i) {
    const QString &name = AArgs[i];
    const bool hasValue = i + 1 < AArgs.size();
    bool number = true;
    if (name == u"--at-sign-in")
      options.AtSignIn = true;
    else if (name == u"--seconds" && hasValue)
      options.Seconds = AArgs[++i].toDouble(&number);
    else if (name == u"--settle" && hasValue)
      options.Settle = AArgs[++i].toDouble(&number);
    else if (name == u"--client" && hasValue)
      options.Client = AArgs[++i];
    else
      number = false;
    if (!number) {
      std::fprintf(stderr, "bench_idlewake: bad argument %s\n%s", qPrintable(name), kProgram.Usage);
      return std::nullopt;
    }
  }
  return options;
}

} // namespace

int main(int argc, char **argv) {
  if (const std::optional<int> answered = qvplatform::AnswerInfoOption(kProgram, argc, argv))
    return *answered;
  QCoreApplication app(argc, argv);
  const std::optional<Options> options = ParseOptions(app.arguments());
  if (!options)
    return 2;
  benchchildren::EndWithBenchmark();
  QTemporaryDir serviceData;
  if (!serviceData.isValid())
    Fail(QStringLiteral("no temporary folder"));
  clientscene::WriteSceneAccount(serviceData.path());
  clientscene::TClientScene scene(options->Client, QStringLiteral(NOTESERVICE_PATH),
                                  serviceData.path());
  scene.StartAtSignIn();
  if (!options->AtSignIn) {
    scene.SignIn();
    scene.WaitForEveryNote();
    PlaceToolbarAtTop(scene);
  }
  const qint64 pid = scene.ClientPid();
  std::printf("settling for %.0f s\n", options->Settle);
  std::fflush(stdout);
  QThread::msleep(static_cast<unsigned long>(options->Settle * 1000));
  if (!options->AtSignIn)
    std::printf("desk toolbar after settling: %s\n", qPrintable(ToolbarGeometry(scene)));

  std::vector<std::unique_ptr<TSwitchCounter>> children;
  for (qint64 child : clientscene::Descendants(pid))
    children.push_back(std::make_unique<TSwitchCounter>(child));
  const TSwitchCounter client(pid);
  const std::map<qint64, ThreadCount> before = ThreadSwitches(pid);
  const qint64 clientBefore = client.Read();
  qint64 childrenBefore = 0;
  for (const auto &counter : children)
    childrenBefore += counter->Read();
  QElapsedTimer clock;
  clock.start();
  QThread::msleep(static_cast<unsigned long>(options->Seconds * 1000));
  const qint64 total = client.Read() - clientBefore;
  qint64 childrenTotal = -childrenBefore;
  for (const auto &counter : children)
    childrenTotal += counter->Read();
  const std::map<qint64, ThreadCount> after = ThreadSwitches(pid);
  const double elapsed = clock.elapsed() / 1000.0;
  if (after.empty())
    Fail(QStringLiteral("the client ended during the count"));

  std::vector<std::pair<double, QString>> threads;
  int started = 0;
  for (const auto &[tid, count] : after) {
    const auto was = before.find(tid);
    started += was == before.end() ? 1 : 0;
    const qint64 woke = count.Switches - (was == before.end() ? 0 : was->second.Switches);
    if (woke > 0)
      threads.emplace_back(woke / elapsed, count.Name + QStringLiteral(" (%1)").arg(tid));
  }
  std::sort(threads.rbegin(), threads.rend());
  std::printf("threads alive at the end that woke (voluntary switches a second):\n");
  for (const auto &[rate, name] : threads)
    std::printf("  %-32s %8.2f\n", qPrintable(name), rate);
  std::printf("threads: %zu at the start, %zu at the end, %d of them started within\n",
              before.size(), after.size(), started);
  std::printf("child processes (web engine, indexer): %.2f switches a second over %zu processes\n",
              childrenTotal / elapsed, children.size());
  const double rate = total / elapsed;
  std::printf("%s: %.2f wake-ups a second over %.0f s, every thread of the minute "
              "(load %.1f; budget 1.00): %s\n",
              options->AtSignIn ? "client waiting at the sign-in dialog" : "idle signed-in client",
              rate, elapsed, clientscene::LoadAverage(), rate <= 1.0 ? "within" : "OVER");
  return 0;
}
