// How often an idle signed-in client wakes up.
//
// The real client program, started as a person starts it (scripts/run.sh):
// the local note service with a demo account and the client pointed at it,
// then the client, under a virtual X display of its own with a plain window
// manager.  The password is typed into the sign-in dialog the client opens
// and Enter pressed (xdotool, through the X server, as a keyboard would),
// and the desk toolbar is dragged by its logo to the screen's top edge,
// where it folds when the pointer moves away (as a person keeps it out of
// the way).  Once the sign-in's own work has settled, the
// client is left alone and its voluntary context switches (every time one
// of its threads went to sleep waiting for something, so every wake-up) are
// counted over a minute, from /proc/<pid>/task/*/status, for all its
// threads.  Printed: wake-ups a second of the whole process, of each thread
// that woke, and of the client's child processes (the web engine's helpers,
// the indexer) apart.  Budget: one wake-up a second for the client process.
//
// --at-sign-in counts the client left at its sign-in dialog instead: the
// dialog brought to the front with the focus in its password box, and
// nothing typed.
//
//   bench_idlewake [--at-sign-in] [--seconds N] [--settle N] [--client PATH]
//
// --client runs another build of the client program (an older one, to
// compare), from the same build folder.  Any other argument is refused.
// Everything runs in a fresh temporary home (HOME, XDG_*, TMPDIR), so the
// run touches no settings of the person who starts it, and every process
// it starts ends with it however it is stopped (childprocesses.h).  Needs
// Xvfb, openbox and xdotool (scripts/deps.sh installs them).
#include "childprocesses.h"
#include "platform/programinfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char *kLogin = "idle@quivet.local";
constexpr const char *kPassword = "idle-bench-pw";

[[noreturn]] void Fail(const QString &AWhat) {
  std::fprintf(stderr, "bench_idlewake: %s\n", qPrintable(AWhat));
  std::exit(1);
}

// Waits up to ASeconds for ACheck to hold, looking every 100 ms.
template <typename F> bool WaitFor(double ASeconds, F ACheck) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < qint64(ASeconds * 1000)) {
    if (ACheck())
      return true;
    QThread::msleep(100);
  }
  return ACheck();
}

// The voluntary context switches of every thread of APid, by thread id,
// with the thread's name.
struct ThreadCount {
  QString Name;
  qint64 Switches = 0;
};
std::map<QString, ThreadCount> ThreadSwitches(qint64 APid) {
  std::map<QString, ThreadCount> counts;
  const QString tasks = QStringLiteral("/proc/%1/task").arg(APid);
  for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile status(tasks + u'/' + tid + QStringLiteral("/status"));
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

// The processes whose parent is APid, and theirs.
std::vector<qint64> Descendants(qint64 APid) {
  std::map<qint64, std::vector<qint64>> children;
  for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool isPid = false;
    const qint64 pid = entry.toLongLong(&isPid);
    if (!isPid)
      continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
      continue;
    const QByteArray text = stat.readAll();
    // "pid (name) state ppid ...": the name may hold spaces and brackets.
    const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (rest.size() > 1)
      children[rest[1].toLongLong()].push_back(pid);
  }
  std::vector<qint64> found;
  std::vector<qint64> todo{APid};
  while (!todo.empty()) {
    const qint64 pid = todo.back();
    todo.pop_back();
    for (qint64 child : children[pid]) {
      found.push_back(child);
      todo.push_back(child);
    }
  }
  return found;
}

// The wake-ups of each thread alive at the end: what it counted since
// ABefore (a thread that started meanwhile, all of its own).
std::map<QString, qint64> Woke(const std::map<QString, ThreadCount> &ABefore,
                               const std::map<QString, ThreadCount> &AAfter) {
  std::map<QString, qint64> woke;
  for (const auto &[tid, count] : AAfter) {
    const auto was = ABefore.find(tid);
    woke[tid] = count.Switches - (was == ABefore.end() ? 0 : was->second.Switches);
  }
  return woke;
}

qint64 Sum(const std::map<QString, qint64> &AWoke) {
  qint64 total = 0;
  for (const auto &[tid, woke] : AWoke)
    total += woke;
  return total;
}

class Run {
public:
  explicit Run(const QString &AQuivet, const QString &AService)
      : fQuivet(AQuivet), fService(AService) {}
  ~Run() { StopAll(); }

  // AAtSignIn: stops at the sign-in dialog, which waits for the password.
  void Start(bool AAtSignIn) {
    if (!fHome.isValid())
      Fail(QStringLiteral("no temporary folder"));
    MakeEnvironment();
    StartDisplay();
    Spawn(fWindowManager, QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    StartService();
    Spawn(fClient, fQuivet, {});
    const QString dialog = ActivateSignInDialog();
    if (AAtSignIn)
      return;
    SignIn(dialog);
    PlaceToolbarAtTop();
  }

  qint64 ClientPid() const { return fClient.processId(); }

  // Where the desk toolbar is now (folded: a strip of 3 pixels at top -2).
  QString ToolbarGeometry() {
    const std::optional<QString> bar =
        XDoTool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--pid"), QString::number(ClientPid()), QStringLiteral("--name"),
                 QStringLiteral("工具条")});
    if (!bar || bar->isEmpty())
      return QStringLiteral("not shown");
    return XDoTool({QStringLiteral("getwindowgeometry"), bar->section(u'\n', 0, 0)})
        .value_or(QString())
        .simplified();
  }

  void StopAll() {
    for (QProcess *process : {&fClient, &fServiceProcess, &fWindowManager, &fDisplay}) {
      if (process->state() == QProcess::NotRunning)
        continue;
      process->terminate();
      if (!process->waitForFinished(15000)) {
        process->kill();
        process->waitForFinished(5000);
      }
    }
  }

private:
  void MakeEnvironment() {
    const QString root = fHome.path();
    for (const char *dir : {"config", "data", "cache", "runtime", "tmp"})
      QDir(root).mkpath(QString::fromLatin1(dir));
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    fEnv = QProcessEnvironment::systemEnvironment();
    fEnv.insert(QStringLiteral("HOME"), root);
    fEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    fEnv.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    fEnv.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    fEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    fEnv.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
    fEnv.remove(QStringLiteral("QT_QPA_PLATFORM"));
    fEnv.remove(QStringLiteral("WAYLAND_DISPLAY"));
  }

  // A virtual display of its own: the server picks a free number and says it.
  void StartDisplay() {
    fDisplay.setProcessEnvironment(fEnv);
    if (!benchchildren::StartChild(fDisplay, QStringLiteral("Xvfb"),
                                   {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                    QStringLiteral("-screen"), QStringLiteral("0"),
                                    QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                    QStringLiteral("tcp")}))
      Fail(QStringLiteral("Xvfb did not start"));
    QByteArray number;
    if (!WaitFor(20, [&] {
          fDisplay.waitForReadyRead(100);
          number += fDisplay.readAllStandardOutput();
          return number.contains('\n');
        }))
      Fail(QStringLiteral("Xvfb did not start"));
    fEnv.insert(QStringLiteral("DISPLAY"), u':' + QString::fromLatin1(number.trimmed()));
  }

  void Spawn(QProcess &AProcess, const QString &AProgram, const QStringList &AArgs) {
    AProcess.setProcessEnvironment(fEnv);
    AProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    AProcess.setStandardOutputFile(QProcess::nullDevice());
    if (!benchchildren::StartChild(AProcess, AProgram, AArgs))
      Fail(AProgram + QStringLiteral(" did not start"));
  }

  // As scripts/run.sh starts it: the client's service settings point at it
  // and the demo account exists.
  void StartService() {
    const QString root = fHome.path();
    QFile demo(root + QStringLiteral("/demo-account"));
    if (!demo.open(QIODevice::WriteOnly) ||
        demo.write(QByteArray(kLogin) + '\n' + kPassword + '\n') <= 0)
      Fail(QStringLiteral("cannot write the demo account file"));
    demo.close();
    const QString ready = root + QStringLiteral("/service-ready");
    QDir(root).mkpath(QStringLiteral("service"));
    Spawn(fServiceProcess, fService,
          {QStringLiteral("--data"), root + QStringLiteral("/service"),
           QStringLiteral("--ready-file"), ready, QStringLiteral("--client-settings"),
           QStringLiteral("--demo-account"), demo.fileName()});
    if (!WaitFor(30, [&] { return QFileInfo(ready).size() > 0; }))
      Fail(QStringLiteral("the note service did not get ready"));
  }

  // xdotool's answer, or nothing when it failed.
  std::optional<QString> XDoTool(const QStringList &AArgs) {
    QProcess tool;
    tool.setProcessEnvironment(fEnv);
    if (!benchchildren::StartChild(tool, QStringLiteral("xdotool"), AArgs) ||
        !tool.waitForFinished(20000) || tool.exitCode() != 0)
      return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
  }

  QStringList VisibleWindowNames() {
    QStringList names;
    const QString pid = QString::number(ClientPid());
    const std::optional<QString> ids = XDoTool(
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), pid});
    for (const QString &id : ids.value_or(QString()).split(u'\n', Qt::SkipEmptyParts))
      names << XDoTool({QStringLiteral("getwindowname"), id}).value_or(QString());
    return names;
  }

  // The sign-in dialog, brought to the front: it offers the demo name and
  // waits in its password box.
  QString ActivateSignInDialog() {
    std::optional<QString> dialog;
    if (!WaitFor(90, [&] {
          dialog = XDoTool({QStringLiteral("search"), QStringLiteral("--all"),
                            QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                            QString::number(ClientPid()), QStringLiteral("--name"),
                            QStringLiteral("登录")});
          return dialog && !dialog->isEmpty();
        }))
      Fail(QStringLiteral("no sign-in dialog; windows shown: ") +
           VisibleWindowNames().join(QStringLiteral(", ")));
    const QString window = dialog->section(u'\n', 0, 0);
    XDoTool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    return window;
  }

  void SignIn(const QString &ADialog) {
    XDoTool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), ADialog});
    XDoTool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"),
             QString::fromLatin1(kPassword)});
    XDoTool({QStringLiteral("key"), QStringLiteral("Return")});
    if (!WaitFor(120, [&] {
          const std::optional<QString> shown = XDoTool(
              {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
               QStringLiteral("--pid"), QString::number(ClientPid()), QStringLiteral("--name"),
               QStringLiteral("登录")});
          return !shown || shown->isEmpty();
        }))
      Fail(QStringLiteral("the sign-in did not end; windows shown: ") +
           VisibleWindowNames().join(QStringLiteral(", ")));
    std::printf("signed in; windows shown: %s\n",
                qPrintable(VisibleWindowNames().join(QStringLiteral(", "))));
  }

  // The desk toolbar as a person keeps it out of the way: dragged by its
  // logo to the screen's top edge, where it folds once the pointer has gone.
  void PlaceToolbarAtTop() {
    std::optional<QString> bar;
    if (!WaitFor(60, [&] {
          bar = XDoTool({QStringLiteral("search"), QStringLiteral("--all"),
                         QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                         QString::number(ClientPid()), QStringLiteral("--name"),
                         QStringLiteral("工具条")});
          return bar && !bar->isEmpty();
        }))
      Fail(QStringLiteral("no desk toolbar"));
    const QString geometry = XDoTool({QStringLiteral("getwindowgeometry"),
                                      QStringLiteral("--shell"), bar->section(u'\n', 0, 0)})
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
    XDoTool({QStringLiteral("mousemove"),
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
    const QString moved = XDoTool({QStringLiteral("getwindowgeometry"), bar->section(u'\n', 0, 0)})
                              .value_or(QString());
    std::printf("desk toolbar dragged to the top edge: %s\n", qPrintable(moved.simplified()));
  }

  QString fQuivet;
  QString fService;
  QTemporaryDir fHome;
  QProcessEnvironment fEnv;
  QProcess fDisplay;
  QProcess fWindowManager;
  QProcess fServiceProcess;
  QProcess fClient;
};

constexpr qvplatform::ProgramInfo kProgram{
    "bench_idlewake",
    "usage: bench_idlewake [--at-sign-in] [--seconds N] [--settle N] [--client PATH]\n"
    "Counts the wake-ups of an idle client signed in to a local note service.\n"};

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
  const double seconds = options->Seconds;
  const double settle = options->Settle;
  const bool atSignIn = options->AtSignIn;
  benchchildren::EndChildrenWithBenchmark();
  Run run(options->Client, QStringLiteral(NOTESERVICE_PATH));
  run.Start(atSignIn);
  const qint64 pid = run.ClientPid();
  std::printf("settling for %.0f s\n", settle);
  std::fflush(stdout);
  QThread::msleep(static_cast<unsigned long>(settle * 1000));

  if (!atSignIn)
    std::printf("desk toolbar after settling: %s\n", qPrintable(run.ToolbarGeometry()));
  std::map<qint64, std::map<QString, ThreadCount>> childrenBefore;
  for (qint64 child : Descendants(pid))
    childrenBefore[child] = ThreadSwitches(child);
  const std::map<QString, ThreadCount> before = ThreadSwitches(pid);
  QElapsedTimer clock;
  clock.start();
  QThread::msleep(static_cast<unsigned long>(seconds * 1000));
  const std::map<QString, ThreadCount> after = ThreadSwitches(pid);
  const double elapsed = clock.elapsed() / 1000.0;
  qint64 children = 0;
  for (const auto &[child, threads] : childrenBefore)
    children += Sum(Woke(threads, ThreadSwitches(child)));
  const double load = [] {
    double value = 0;
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
      if (std::fscanf(f, "%lf", &value) != 1)
        value = 0;
      std::fclose(f);
    }
    return value;
  }();

  if (after.empty())
    Fail(QStringLiteral("the client ended during the count"));
  std::vector<std::pair<double, QString>> threads;
  const std::map<QString, qint64> woke = Woke(before, after);
  const qint64 total = Sum(woke);
  for (const auto &[tid, count] : woke)
    if (count > 0)
      threads.emplace_back(count / elapsed, after.at(tid).Name + QStringLiteral(" (") + tid + u')');
  std::sort(threads.rbegin(), threads.rend());
  std::printf("threads that woke (wake-ups a second):\n");
  for (const auto &[rate, name] : threads)
    std::printf("  %-32s %8.2f\n", qPrintable(name), rate);
  std::printf("child processes (web engine, indexer): %.2f wake-ups a second over %zu processes\n",
              children / elapsed, childrenBefore.size());
  const double rate = total / elapsed;
  std::printf("%s: %.2f wake-ups a second over %.0f s, %zu threads "
              "(load %.1f; budget 1.00): %s\n",
              atSignIn ? "client waiting at the sign-in dialog" : "idle signed-in client", rate,
              elapsed, after.size(), load, rate <= 1.0 ? "within" : "OVER");
  return 0;
}
