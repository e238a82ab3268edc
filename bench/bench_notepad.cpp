// Opening a text file of one 10 MB line in the notepad, and the notepad
// left alone afterwards.
//
// Each run starts the notepad's window as the program does (the window
// shown, then the file opened through its open command) on a file of one
// line of 10 MB of mixed Latin and Chinese text, wrapped (the default) or
// not, and then leaves the event loop to run alone for a few seconds.
// Reported: the wall and processor time of the open until the window has
// painted the text, the processor time of the idle seconds as a share of
// one core, and the resident size afterwards.  Budget: the open in a few
// seconds, the idle share near 0 % (the caret's blink).
//
//   bench_notepad [--benchmark_filter=...]
//
// Everything runs in a fresh temporary home (HOME, XDG_*, TMPDIR), so the
// run touches no settings of the person who starts it.
#include "benchmarkoptions.h"
#include "notepad/qvnotepadform.h"
#include "notepad/tqvnotepadapp.h"

#include "platform/registry.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

namespace {

constexpr qsizetype kFileBytes = qsizetype(10) << 20;
constexpr int kIdleMs = 5000;

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ResidentMegabytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly))
    return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toDouble() * 4096 / (1 << 20) : 0;
}

void RunEventLoopFor(int AMilliseconds) {
  QEventLoop loop;
  QTimer::singleShot(AMilliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

QString WriteOneLineFile(const QString &AFolder) {
  QByteArray bytes;
  bytes.reserve(kFileBytes + 64);
  for (int i = 0; bytes.size() < kFileBytes; ++i)
    bytes += QStringLiteral("第%1段 some words of a long line, ").arg(i).toUtf8();
  const QString name = AFolder + QStringLiteral("/oneline.txt");
  QFile file(name);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "bench_notepad: cannot write %s\n", qPrintable(name));
    std::exit(1);
  }
  return name;
}

void BM_OpenOneLongLine(benchmark::State &AState) {
  const bool wrap = AState.range(0) != 0;
  qvplatform::Registry().write(
      qvplatform::Registry::Scope::User, QStringLiteral("Applications\\quivetpad.exe"),
      QStringLiteral("editor.wordwrap"), wrap ? QStringLiteral("1") : QStringLiteral("0"));
  const QString file = WriteOneLineFile(QString::fromLocal8Bit(qgetenv("TMPDIR")));
  double openCpu = 0, openWall = 0, idleShare = 0, resident = 0;
  for (auto _ : AState) {
    TQVNotepadApp app;
    app.Initialize();
    QElapsedTimer wall;
    wall.start();
    const double before = ProcessCpuSeconds();
    app.MainForm()->show();
    if (!app.MainForm()->OpenDocument(file)) {
      AState.SkipWithError("the file did not open");
      return;
    }
    app.MainForm()->Editor()->viewport()->repaint();
    QCoreApplication::processEvents();
    openWall = double(wall.elapsed()) / 1000;
    openCpu = ProcessCpuSeconds() - before;
    const double idleBefore = ProcessCpuSeconds();
    RunEventLoopFor(kIdleMs);
    idleShare = (ProcessCpuSeconds() - idleBefore) * 1000 / kIdleMs * 100;
    resident = ResidentMegabytes();
    AState.SetIterationTime(openWall);
  }
  AState.counters["open_wall_s"] = openWall;
  AState.counters["open_cpu_s"] = openCpu;
  AState.counters["idle_cpu_%"] = idleShare;
  AState.counters["rss_MB"] = resident;
}
BENCHMARK(BM_OpenOneLongLine)
    ->ArgName("wrap")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  if (!InitializeBenchmarks(&argc, argv))
    return 2;
  QTemporaryDir home;
  if (!home.isValid())
    return 1;
  for (const char *variable :
       {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "TMPDIR"})
    qputenv(variable, home.path().toLocal8Bit());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
