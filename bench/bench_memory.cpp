// Memory of the client after a person's first sign-in to a large account.
//
// The scene of clientscene.h, once a run: the client, with an empty data
// folder, signs in to an account of 50,000 notes on the local note service
// (the password typed into its sign-in dialog), and its first sync brings
// every note.  The sizes are read from /proc twice: of the client process
// and of every process it started (the web engine's helpers, the indexer).
// First once the client's data folder holds every note's body and the
// client is idle (the sync keeps what it learnt for its next run); then
// once it is idle after the word was typed into the main window's search
// box, so that the second step shows what a search alone leaves.
//
// Printed for every run and process: VmRSS, RssAnon, RssFile and RssShmem
// (kB), and the client's anonymous memory by kind of mapping (the main
// heap; other anonymous mappings: thread arenas, large blocks, the
// engine's own heaps); then the client's and the engine helpers' figures
// as min/median/max over the runs.  There is no budget: the figure is
// reported against the store benchmark's own (the account load alone).
//
// Usage: bench_memory [runs]  (default 3).  Each run has a temporary home
// of its own (clientscene.h); the service's database is written once.
#include "clientscene.h"

#include "platform/programinfo.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include <unistd.h>

namespace {

using clientscene::Fail;
using clientscene::ProcFile;

constexpr qvplatform::ProgramInfo kProgram{
    "bench_memory", "usage: bench_memory [RUNS]\n"
                    "Measures the memory of the client after its first sign-in to a large\n"
                    "account, RUNS times (default 3), on X displays of its own.\n"};

// The number of runs, or nothing (and the usage printed) for any other
// arguments than one positive number.
std::optional<int> ParseRuns(int argc, char **argv) {
  if (argc == 1)
    return 3;
  bool number = false;
  const int runs = argc == 2 ? QByteArray(argv[1]).toInt(&number) : 0;
  if (number && runs > 0)
    return runs;
  std::fprintf(stderr, "bench_memory: bad arguments\n%s", kProgram.Usage);
  return std::nullopt;
}

// ---- /proc ----

struct TProcessMemory {
  QByteArray Name;
  long RssKB = 0, AnonKB = 0, FileKB = 0, ShmemKB = 0;
};

TProcessMemory Memory(qint64 APid) {
  TProcessMemory memory;
  memory.Name = ProcFile(APid, "comm").trimmed();
  for (const QByteArray &line : ProcFile(APid, "status").split('\n')) {
    const QList<QByteArray> parts = line.simplified().split(' ');
    if (parts.size() < 2)
      continue;
    const long kb = parts[1].toLong();
    if (parts[0] == "VmRSS:")
      memory.RssKB = kb;
    else if (parts[0] == "RssAnon:")
      memory.AnonKB = kb;
    else if (parts[0] == "RssFile:")
      memory.FileKB = kb;
    else if (parts[0] == "RssShmem:")
      memory.ShmemKB = kb;
  }
  return memory;
}

// CPU ticks (user and system) of APid and its descendants.
long long CpuTicks(qint64 APid) {
  long long ticks = 0;
  std::vector<qint64> all = clientscene::Descendants(APid);
  all.push_back(APid);
  for (qint64 pid : all) {
    const QList<QByteArray> fields = clientscene::StatFields(pid);
    ticks += fields.value(11).toLongLong() + fields.value(12).toLongLong();
  }
  return ticks;
}

// Waits until the client, its helpers and the note service are idle: over
// two seconds they used less than 2% of a core and the client's resident
// size moved less than 1 MB.  The service counts too, so that a sync
// waiting for a large answer is not taken for rest.
void WaitUntilIdle(const clientscene::TClientScene &AScene) {
  const long perSecond = sysconf(_SC_CLK_TCK);
  const qint64 client = AScene.ClientPid();
  const auto ticksNow = [&] { return CpuTicks(client) + CpuTicks(AScene.ServicePid()); };
  const QDeadlineTimer deadline(std::chrono::minutes(5));
  long long ticks = ticksNow();
  long rss = Memory(client).RssKB;
  while (!deadline.hasExpired()) {
    QThread::sleep(2);
    const long long nowTicks = ticksNow();
    const long nowRss = Memory(client).RssKB;
    if ((nowTicks - ticks) * 100 < 2 * 2 * perSecond && std::abs(nowRss - rss) < 1024)
      return;
    ticks = nowTicks;
    rss = nowRss;
  }
  Fail(QStringLiteral("the client did not come to rest"));
}

// ---- the client ----

QString XDoTool(const clientscene::TClientScene &AScene, const QStringList &AArguments) {
  const std::optional<QString> answer = AScene.XDoTool(AArguments);
  if (!answer)
    Fail(QStringLiteral("xdotool %1 failed").arg(AArguments.join(u' ')));
  return *answer;
}

// The client's largest visible window: its main window.
QString MainWindow(const clientscene::TClientScene &AScene) {
  QString best;
  long bestArea = 0;
  const QString ids = XDoTool(AScene, {QStringLiteral("search"), QStringLiteral("--sync"),
                                       QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                       QString::number(AScene.ClientPid())});
  for (const QString &id : ids.split(u'\n', Qt::SkipEmptyParts)) {
    const QString shape = XDoTool(AScene, {QStringLiteral("getwindowgeometry"), id});
    const qsizetype at = shape.indexOf(QStringLiteral("Geometry: "));
    const QStringList size = shape.mid(at + 10).trimmed().split(u'x');
    const long area = size.value(0).toLong() * size.value(1).toLong();
    if (area > bestArea) {
      bestArea = area;
      best = id;
    }
  }
  if (best.isEmpty())
    Fail(QStringLiteral("the client shows no window"));
  return best;
}

// The middle of the main window's search box in the window's coordinates,
// in the default theme: 10 pixels into the head of the note list, which
// follows the navigation pane (200) and its splitter (5) and lies below
// the title, tool and info rows.
constexpr int kSearchBoxX = 200 + 5 + 10 + 113;
constexpr int kSearchBoxY = 95 + 10 + 14;

// A person's search: a click into the box and the word typed.
void TypeSearch(const clientscene::TClientScene &AScene) {
  const QString window = MainWindow(AScene);
  XDoTool(AScene, {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
  XDoTool(AScene, {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                   QString::number(kSearchBoxX), QString::number(kSearchBoxY),
                   QStringLiteral("click"), QStringLiteral("1")});
  XDoTool(AScene, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("150"),
                   clientscene::kSceneWord});
}

// The client's resident anonymous memory by kind of mapping (kB): the
// main heap, the other anonymous mappings (thread arenas, large blocks,
// the engine's own heaps), stacks, and the rest (named file mappings).
using TMappingKB = std::map<QByteArray, long>;

TMappingKB AnonByMapping(qint64 APid) {
  TMappingKB kinds;
  QByteArray kind;
  for (const QByteArray &line : ProcFile(APid, "smaps").split('\n')) {
    const QList<QByteArray> parts = line.simplified().split(' ');
    if (parts.size() >= 5 && parts[0].contains('-') && !parts[0].endsWith(':')) {
      const QByteArray name = parts.size() > 5 ? parts[5] : QByteArray();
      kind = name.isEmpty()              ? QByteArrayLiteral("anonymous mappings")
             : name == "[heap]"          ? name
             : name.startsWith("[stack") ? QByteArrayLiteral("[stack]")
             : name.startsWith('[')      ? name
                                         : QByteArrayLiteral("file mappings");
    } else if (parts.size() >= 2 && parts[0] == "Anonymous:") {
      kinds[kind] += parts[1].toLong();
    }
  }
  return kinds;
}

// One reading: every process (the client first), and the client's
// anonymous memory by kind of mapping.
struct TReading {
  std::vector<TProcessMemory> All;
  TMappingKB Anon;
};

TReading Read(qint64 APid) {
  TReading reading{{Memory(APid)}, AnonByMapping(APid)};
  for (qint64 pid : clientscene::Descendants(APid))
    reading.All.push_back(Memory(pid));
  return reading;
}

struct TRun {
  TReading Synced, Searched;
};

void Print(const char *AWhen, const std::vector<TProcessMemory> &AAll) {
  for (const TProcessMemory &m : AAll)
    std::printf("  %-12s %-16s VmRSS %7ld kB  RssAnon %7ld  RssFile %7ld  RssShmem %7ld\n", AWhen,
                m.Name.constData(), m.RssKB, m.AnonKB, m.FileKB, m.ShmemKB);
}

TRun RunClient(const QString &AServiceData) {
  clientscene::TClientScene scene(QStringLiteral(QUIVET_PATH), QStringLiteral(NOTESERVICE_PATH),
                                  AServiceData);
  scene.StartAtSignIn();
  scene.SignIn();
  scene.WaitForEveryNote();
  TRun run;
  WaitUntilIdle(scene);
  run.Synced = Read(scene.ClientPid());
  TypeSearch(scene);
  WaitUntilIdle(scene);
  run.Searched = Read(scene.ClientPid());
  return run;
}

// The web engine's helpers (the indexer, also started by the client, is a
// program of its own and is only listed).
long HelpersKB(const std::vector<TProcessMemory> &AAll) {
  long kb = 0;
  for (size_t i = 1; i < AAll.size(); ++i)
    if (AAll[i].Name.startsWith("QtWebEngine"))
      kb += AAll[i].RssKB;
  return kb;
}

// The client's anonymous memory by kind of mapping at the two readings
// (kinds that hold none at either are left out).
void PrintAnon(const TRun &ARun) {
  const TMappingKB *readings[] = {&ARun.Synced.Anon, &ARun.Searched.Anon};
  TMappingKB kinds;
  for (const TMappingKB *reading : readings)
    for (const auto &[kind, kb] : *reading)
      kinds[kind] += kb;
  std::printf("  client anonymous kB         synced  searched\n");
  for (const auto &[kind, total] : kinds) {
    if (total == 0)
      continue;
    std::printf("  %-22s", kind.constData());
    for (const TMappingKB *reading : readings) {
      const auto found = reading->find(kind);
      std::printf(" %9ld", found == reading->end() ? 0 : found->second);
    }
    std::printf("\n");
  }
}

void PrintSpread(const char *AWhat, std::vector<long> AFigures) {
  std::sort(AFigures.begin(), AFigures.end());
  std::printf("%-38s min %7ld  median %7ld  max %7ld kB\n", AWhat, AFigures.front(),
              AFigures[AFigures.size() / 2], AFigures.back());
}

} // namespace

int main(int argc, char **argv) {
  if (const std::optional<int> answered = qvplatform::AnswerInfoOption(kProgram, argc, argv))
    return *answered;
  const std::optional<int> parsedRuns = ParseRuns(argc, argv);
  if (!parsedRuns)
    return 2;
  const int runs = *parsedRuns;
  benchchildren::EndWithBenchmark();
  QCoreApplication app(argc, argv);
  QTemporaryDir serviceData;
  if (!serviceData.isValid())
    Fail(QStringLiteral("no temporary folder"));
  clientscene::WriteSceneAccount(serviceData.path());

  std::vector<long> synced, searched, helpersSynced, helpersSearched;
  for (int i = 0; i < runs; ++i) {
    const TRun run = RunClient(serviceData.path());
    std::printf("run %d (%d notes, load %.1f)\n", i + 1, clientscene::kSceneNotes,
                clientscene::LoadAverage());
    Print("synced", run.Synced.All);
    Print("searched", run.Searched.All);
    PrintAnon(run);
    synced.push_back(run.Synced.All.front().RssKB);
    searched.push_back(run.Searched.All.front().RssKB);
    helpersSynced.push_back(HelpersKB(run.Synced.All));
    helpersSearched.push_back(HelpersKB(run.Searched.All));
    std::fflush(stdout);
  }
  PrintSpread("client VmRSS after its first sync", synced);
  PrintSpread("client VmRSS after a search", searched);
  PrintSpread("engine helpers' VmRSS after the sync", helpersSynced);
  PrintSpread("engine helpers' VmRSS after a search", helpersSearched);
  return 0;
}
