// Memory of the signed-in client on a large account, as a person meets it.
//
// An account of 50,000 notes (bodies of about 1 KB; one in ten holds the
// searched word, in its title and its body) is made on the local note
// service (written into the service's database with the service's own
// store before the service starts) and brought into a client data folder
// by a first sync of the account tool (qvaccount: the client's own
// account, store and sync code).  Then, in every run, the built client
// program starts as a separate process on the display given in DISPLAY (an
// X server such as Xvfb: the search is typed with xdotool) and signs the
// remembered account in, as it does at every start for a person who keeps
// the sign-in.  The sizes are read from /proc three times: of the client
// process and of every process it started (the web engine's helpers, the
// indexer).  First once it is idle after the sign-in (the main window
// drawn); then once it is idle after the sync that the sign-in starts
// some seconds later (the sync keeps what it learnt for its next run);
// then once it is idle after the word was typed into the main window's
// search box, so that the last step shows what a search alone leaves.
//
// Printed for every run and process: VmRSS, RssAnon, RssFile and RssShmem
// (kB), and the client's anonymous memory by kind of mapping (the main
// heap; other anonymous mappings: thread arenas, large blocks, the
// engine's own heaps); then the client's and the engine helpers' figures
// as min/median/max over the runs.  There is no budget: the figure is reported against the store
// benchmark's own (the account load alone).
//
// Usage: bench_memory [runs]  (default 3).  Everything lives in a private
// temporary folder that becomes the processes' home and XDG folders.
#include "base/settings/quivet_folders.h"
#include "base/settings/tsystemsettings.h"
#include "platform/ipcmessages.h"
#include "platform/ipcwindow.h"
#include "platform/quivetappcmd.h"
#include "session/tqvusersession.h"

#include "childprocesses.h"
#include "noteserviceprocess.h"
#include "platform/programinfo.h"
#include "servicestore.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include <unistd.h>

namespace qvtest {
void setRootDir(const QString &root); // testenv.cpp
}

namespace {

constexpr int kNotes = 50000;
constexpr int kCategories = 20;
const QString kLogin = QStringLiteral("memory@example.org");
const QString kPassword = QStringLiteral("bench-memory-pw");
const QString kWord = QStringLiteral("harbour");

constexpr qvplatform::ProgramInfo kProgram{
    "bench_memory", "usage: bench_memory [RUNS]\n"
                    "Measures the memory of the signed-in client on a large account, RUNS times\n"
                    "(default 3), on the X display in DISPLAY.\n"};

// The processes it started end with it (childprocesses.h).
[[noreturn]] void Fail(const QString &AWhat) {
  std::fprintf(stderr, "bench_memory: %s\n", qPrintable(AWhat));
  std::exit(1);
}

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

// Private home and XDG folders under ARoot, inherited by every process
// started here.
void IsolateEnvironment(const QString &ARoot) {
  const std::pair<const char *, const char *> folders[] = {{"HOME", "home"},
                                                           {"XDG_CONFIG_HOME", "config"},
                                                           {"XDG_DATA_HOME", "data"},
                                                           {"XDG_CACHE_HOME", "cache"},
                                                           {"XDG_STATE_HOME", "state"},
                                                           {"XDG_RUNTIME_DIR", "runtime"},
                                                           {"TMPDIR", "tmp"}};
  for (const auto &[name, folder] : folders) {
    const QString path = ARoot + u'/' + QLatin1String(folder);
    QDir().mkpath(path);
    qputenv(name, path.toLocal8Bit());
  }
  QFile::setPermissions(ARoot + QStringLiteral("/runtime"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The service's database with the account and its notes.
void WriteServiceAccount(const QString &ADataDir) {
  noteservice::ServiceStore store;
  QString error;
  QDir().mkpath(ADataDir);
  if (!store.open(ADataDir + QStringLiteral("/noteservice.db"), error))
    Fail(error);
  const std::optional<noteservice::Account> account = store.createAccount(kLogin, kPassword);
  if (!account)
    Fail(QStringLiteral("the account was not made"));
  std::vector<QString> categories;
  for (int i = 0; i < kCategories; ++i)
    categories.push_back(
        store.createCategory(account->id, {{"name", QStringLiteral("分类 %1").arg(i)}})
            .object.value(u"id")
            .toString());
  const QString paragraph =
      QStringLiteral("<p>%1</p>").arg(QStringLiteral("plain words of a note ").repeated(9));
  for (int i = 0; i < kNotes; ++i) {
    const QDateTime created =
        QDateTime::fromSecsSinceEpoch(1199145600LL + qint64(i) * 9000, Qt::UTC);
    const QString word = i % 10 == 0 ? kWord : QStringLiteral("shore");
    const QJsonObject note{
        {"title", QStringLiteral("Note title number %1 %2").arg(i).arg(word)},
        {"createTime", created.toString(Qt::ISODate)},
        {"updateTime", created.addSecs(3600).toString(Qt::ISODate)},
        {"categoryId", categories[size_t(i % kCategories)]},
        {"content", QStringLiteral("<h1>%1 %2</h1>").arg(word).arg(i) + paragraph.repeated(5)}};
    if (store.createNote(account->id, note).outcome != noteservice::Outcome::Ok)
      Fail(QStringLiteral("a note was not made"));
  }
}

// The client's data root, as the client finds it in this environment.
QString ClientDataRoot() {
  TSystemSettings settings;
  TQVAppPath path([] { return QStringLiteral(QUIVET_VERSION); }, &settings);
  return path.EnsureV90AppDataRootPath();
}

// The account's first sync into the client's data folder, by the account
// tool; it ends once the sync has.
void SyncIntoClientFolder(const qvtest::NoteServiceProcess &AService) {
  QProcess tool;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QVACCOUNT_PASSWORD"), kPassword);
  tool.setProcessEnvironment(env);
  tool.setProcessChannelMode(QProcess::MergedChannels);
  if (!benchchildren::StartChild(tool, QStringLiteral(QVACCOUNT_PATH),
                                 {QStringLiteral("--data"), ClientDataRoot(),
                                  QStringLiteral("--service"), AService.baseUrl(),
                                  QStringLiteral("--ca"), AService.caFile()}))
    Fail(QStringLiteral("the account tool did not start"));
  tool.write(("signin " + kLogin + "\nsync\n").toUtf8());
  QByteArray answers;
  const QDeadlineTimer deadline(std::chrono::minutes(20));
  while (!answers.contains("\"command\":\"sync\"") && !deadline.hasExpired() &&
         tool.state() == QProcess::Running) {
    tool.waitForReadyRead(1000);
    answers += tool.readAllStandardOutput();
  }
  tool.closeWriteChannel();
  tool.waitForFinished(60000);
  answers += tool.readAllStandardOutput();
  if (answers.count("\"ok\":true") < 2)
    Fail(QStringLiteral("the first sync failed: ") + QString::fromUtf8(answers));
}

// ---- /proc ----

QByteArray ProcFile(pid_t APid, const char *AName) {
  QFile file(QStringLiteral("/proc/%1/%2").arg(APid).arg(QLatin1String(AName)));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The processes APid started, and theirs, in /proc order.
std::vector<pid_t> Descendants(pid_t APid) {
  std::map<pid_t, pid_t> parents;
  for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool number = false;
    const pid_t pid = entry.toInt(&number);
    if (!number)
      continue;
    const QByteArray stat = ProcFile(pid, "stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close > 0)
      parents[pid] = stat.mid(close + 2).split(' ').value(1).toInt();
  }
  std::vector<pid_t> found{APid};
  for (size_t i = 0; i < found.size(); ++i)
    for (const auto &[pid, parent] : parents)
      if (parent == found[i])
        found.push_back(pid);
  found.erase(found.begin());
  return found;
}

struct TProcessMemory {
  QByteArray Name;
  long RssKB = 0, AnonKB = 0, FileKB = 0, ShmemKB = 0;
};

TProcessMemory Memory(pid_t APid) {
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
long long CpuTicks(pid_t APid) {
  long long ticks = 0;
  std::vector<pid_t> all = Descendants(APid);
  all.push_back(APid);
  for (pid_t pid : all) {
    const QByteArray stat = ProcFile(pid, "stat");
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    ticks += fields.value(11).toLongLong() + fields.value(12).toLongLong();
  }
  return ticks;
}

// The note service's process (a child of this benchmark).
pid_t ServicePid() {
  for (pid_t pid : Descendants(getpid()))
    if (ProcFile(pid, "comm").trimmed() == "noteservice")
      return pid;
  Fail(QStringLiteral("the note service's process was not found"));
}

// Waits until the client, its helpers and the note service are idle: over
// two seconds they used less than 2% of a core and the client's resident
// size moved less than 1 MB.  The service counts too, so that a sync
// waiting for a large answer is not taken for rest.
void WaitUntilIdle(pid_t APid) {
  const long perSecond = sysconf(_SC_CLK_TCK);
  const pid_t service = ServicePid();
  const auto ticksNow = [&] { return CpuTicks(APid) + CpuTicks(service); };
  const QDeadlineTimer deadline(std::chrono::minutes(5));
  long long ticks = ticksNow();
  long rss = Memory(APid).RssKB;
  while (!deadline.hasExpired()) {
    QThread::sleep(2);
    const long long nowTicks = ticksNow();
    const long nowRss = Memory(APid).RssKB;
    if ((nowTicks - ticks) * 100 < 2 * 2 * perSecond && std::abs(nowRss - rss) < 1024)
      return;
    ticks = nowTicks;
    rss = nowRss;
  }
  Fail(QStringLiteral("the client did not come to rest"));
}

// ---- the client ----

QByteArray XDoTool(const QStringList &AArguments) {
  QProcess tool;
  if (!benchchildren::StartChild(tool, QStringLiteral("xdotool"), AArguments) ||
      !tool.waitForFinished(60000) || tool.exitCode() != 0)
    Fail(QStringLiteral("xdotool %1 failed").arg(AArguments.join(u' ')));
  return tool.readAllStandardOutput();
}

// The client's largest visible window: its main window.
QString MainWindow(pid_t APid) {
  QString best;
  long bestArea = 0;
  const QByteArray ids =
      XDoTool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
               QStringLiteral("--pid"), QString::number(APid)});
  for (const QByteArray &id : ids.split('\n')) {
    if (id.isEmpty())
      continue;
    const QByteArray shape =
        XDoTool({QStringLiteral("getwindowgeometry"), QString::fromLatin1(id)});
    const qsizetype at = shape.indexOf("Geometry: ");
    const QList<QByteArray> size = shape.mid(at + 10).trimmed().split('x');
    const long area = size.value(0).toLong() * size.value(1).toLong();
    if (area > bestArea) {
      bestArea = area;
      best = QString::fromLatin1(id);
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
void TypeSearch(pid_t APid) {
  const QString window = MainWindow(APid);
  XDoTool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
  XDoTool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
           QString::number(kSearchBoxX), QString::number(kSearchBoxY), QStringLiteral("click"),
           QStringLiteral("1")});
  XDoTool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("150"), kWord});
}

// The client's resident anonymous memory by kind of mapping (kB): the
// main heap, the other anonymous mappings (thread arenas, large blocks,
// the engine's own heaps), stacks, and the rest (named file mappings).
using TMappingKB = std::map<QByteArray, long>;

TMappingKB AnonByMapping(pid_t APid) {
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

struct TRun {
  std::vector<TProcessMemory> SignedIn, Synced, Searched; // the client first
  TMappingKB SignedInAnon, SyncedAnon, SearchedAnon;      // the client's
};

std::vector<TProcessMemory> ReadAll(pid_t APid) {
  std::vector<TProcessMemory> all{Memory(APid)};
  for (pid_t pid : Descendants(APid))
    all.push_back(Memory(pid));
  return all;
}

void Print(const char *AWhen, const std::vector<TProcessMemory> &AAll) {
  for (const TProcessMemory &m : AAll)
    std::printf("  %-12s %-16s VmRSS %7ld kB  RssAnon %7ld  RssFile %7ld  RssShmem %7ld\n", AWhen,
                m.Name.constData(), m.RssKB, m.AnonKB, m.FileKB, m.ShmemKB);
}

TRun RunClient() {
  QProcess client;
  client.setProcessChannelMode(QProcess::ForwardedChannels);
  if (!benchchildren::StartChild(client, QStringLiteral(QUIVET_PATH), {}))
    Fail(QStringLiteral("the client did not start"));
  const pid_t pid = pid_t(client.processId());
  std::unique_ptr<qvplatform::IpcWindow> window;
  const QDeadlineTimer deadline(std::chrono::minutes(2));
  while (!(window = qvplatform::IpcWindow::find(qvplatform::kQuivetApplicationClass)) &&
         !deadline.hasExpired())
    client.waitForFinished(100);
  if (!window)
    Fail(QStringLiteral("the client's command window did not come"));
  // The first sync left the account remembered: the client signs it in
  // at its start, as it does for a person who keeps the sign-in.
  while (window->send(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_QueryLoginState, 0) != 3 &&
         !deadline.hasExpired())
    client.waitForFinished(100);
  if (window->send(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_QueryLoginState, 0) != 3)
    Fail(QStringLiteral("the client did not sign the account in"));
  const QDeadlineTimer firstSync(std::chrono::milliseconds(TQVUserSession::FirstSyncMs));
  TRun run;
  WaitUntilIdle(pid);
  run.SignedIn = ReadAll(pid);
  run.SignedInAnon = AnonByMapping(pid);
  // The sign-in's own sync starts a while later; the search is measured
  // against the client after it.
  QThread::msleep(quint64(firstSync.remainingTime()) + 1000);
  WaitUntilIdle(pid);
  run.Synced = ReadAll(pid);
  run.SyncedAnon = AnonByMapping(pid);
  TypeSearch(pid);
  WaitUntilIdle(pid);
  run.Searched = ReadAll(pid);
  run.SearchedAnon = AnonByMapping(pid);
  window->send(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_ShutDown, 0);
  if (!client.waitForFinished(60000)) {
    client.kill();
    client.waitForFinished();
  }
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

// The client's anonymous memory by kind of mapping at the three readings
// (kinds that hold none at any are left out).
void PrintAnon(const TRun &ARun) {
  const TMappingKB *readings[] = {&ARun.SignedInAnon, &ARun.SyncedAnon, &ARun.SearchedAnon};
  TMappingKB kinds;
  for (const TMappingKB *reading : readings)
    for (const auto &[kind, kb] : *reading)
      kinds[kind] += kb;
  std::printf("  client anonymous kB      signed in   synced  searched\n");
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
  benchchildren::EndChildrenWithBenchmark();
  if (qEnvironmentVariableIsEmpty("DISPLAY"))
    Fail(QStringLiteral("needs an X display in DISPLAY (for example Xvfb)"));
  QTemporaryDir root;
  IsolateEnvironment(root.path());
  qputenv("QT_QPA_PLATFORM", "xcb");
  QCoreApplication app(argc, argv);
  qvtest::setRootDir(root.path());

  const QString serviceData = root.path() + QStringLiteral("/service");
  WriteServiceAccount(serviceData);
  qvtest::NoteServiceProcess service;
  if (!service.start(QStringLiteral(NOTESERVICE_PATH), {QStringLiteral("--client-settings")},
                     serviceData))
    Fail(QStringLiteral("the note service did not start: ") + service.errorText());
  SyncIntoClientFolder(service);

  std::vector<long> signedIn, synced, searched, helpersSignedIn, helpersSearched;
  for (int i = 0; i < runs; ++i) {
    const TRun run = RunClient();
    std::printf("run %d (%d notes)\n", i + 1, kNotes);
    Print("signed in", run.SignedIn);
    Print("synced", run.Synced);
    Print("searched", run.Searched);
    PrintAnon(run);
    signedIn.push_back(run.SignedIn.front().RssKB);
    synced.push_back(run.Synced.front().RssKB);
    searched.push_back(run.Searched.front().RssKB);
    helpersSignedIn.push_back(HelpersKB(run.SignedIn));
    helpersSearched.push_back(HelpersKB(run.Searched));
    std::fflush(stdout);
  }
  PrintSpread("client VmRSS after sign-in", signedIn);
  PrintSpread("client VmRSS after its first sync", synced);
  PrintSpread("client VmRSS after a search", searched);
  PrintSpread("engine helpers' VmRSS after sign-in", helpersSignedIn);
  PrintSpread("engine helpers' VmRSS after a search", helpersSearched);
  return 0;
}
