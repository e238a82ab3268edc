// Cost of the account's local store.
//
// The accounts are as a user's: every note has a body file, and its created
// and updated times are scattered over eighteen years (so every conversion
// of a time meets another moment, summer and winter time among them).
//
// Loading: opening an account of 20,000 notes in 200 categories through the
// objects store, against plain SQLite (its C API and unix VFS, none of the
// product's layers) reading the same rows and columns and keeping nothing.
// Budget: 3 times the bare figure.  Closing the account (freeing
// the records) is not timed.
//
// First load: the same two, each run once in a fresh process (this program
// started again with "--fresh <load|bare|sweep> <folder>"), as an account is opened
// when the client starts: the heap is new, so every record and string the
// store keeps costs fresh pages.  20,000 and 50,000 notes, timed as
// alternating pairs (pairedratio.h); budget: the store within 1.5 times the
// bare queries, in time and in CPU.  Each child measures its own span, from
// just before the load to just after it, so the process's start (the
// loader, the libraries' set-up) is off both sides alike; its CPU is every
// thread's over the span, less the threads started in it that still run at
// its end.  That leaves out the sweep for writers' leftovers that a load
// starts on a thread of its own after it: the sweep is timed on its own,
// also in a fresh process (the load's child ends before it).  Reported per
// 1,000 notes: the time and the growth of the peak resident memory (kB) and
// the page faults of the fresh process (the faults do not depend on the
// machine's load), and the CPU left out with the threads still running.
//
// Saving: one changed note saved through the objects store (one transaction
// over the category and note stores) in an account of 20,000 notes and in
// one of 100.  Budget: the large account within 2 times the small one.
//
// Accounts are built once per size in the private temp folder (TMPDIR).
#include "base/db/quivet_datafilestorage.h"
#include "base/db/sqlite3wrap.h"
#include "base/model/qvbase_nodelist.h"
#include "base/store/quivet_notestore.h"
#include "base/store/tqvlocalnotestore.h"
#include "base/store/tqvnotecontentfiles.h"
#include "benchmarkoptions.h"

#include "freshprocess.h"
#include "pairedratio.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include <sqlite3.h>

#include <dirent.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int CategoryCount = 200;

QTemporaryDir &Root() {
  static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/bench_store-XXXXXX"));
  return dir;
}

void Exec(TSQLite3Database &ADB, const QString &ASQL) {
  if (!ADB.Execute(ASQL))
    std::abort();
}

// A moment between 2008 and 2026 (Unix ms), the same for the same AIndex.
int64_t ScatteredTime(int AIndex) {
  constexpr int64_t From = 1199145600000; // 2008-01-01
  constexpr int64_t Span = 18LL * 365 * 86400 * 1000;
  const uint64_t mixed = (uint64_t(AIndex) + 1) * 0x9E3779B97F4A7C15ULL;
  return From + int64_t((mixed >> 11) % uint64_t(Span));
}

// The bytes of a body file of about 1 KB, as the store writes it.
QByteArray BodyFileBytes(const QString &AFolder) {
  const QString file = AFolder + QStringLiteral("sample.db");
  const QString text = QStringLiteral("<p>%1</p>").arg(QString(200, u'x')).repeated(4);
  QString error;
  QFile sample(file);
  if (!WriteNoteBodyFile(file, text, false, &error) || !sample.open(QIODevice::ReadOnly))
    std::abort();
  const QByteArray bytes = sample.readAll();
  sample.remove();
  return bytes;
}

// Every note's file is a copy of one body file: the store's own writer
// syncs each file to the disk, which would make a large account take
// longer to build than to measure.
void WriteBodyFile(const QString &AFile, const QByteArray &ABytes) {
  QFile file(AFile);
  if (!file.open(QIODevice::WriteOnly) || file.write(ABytes) != ABytes.size())
    std::abort();
}

// The account folder of an account with ANotes notes, made on first use.
QString Account(int ANotes) {
  static std::map<int, QString> made;
  auto found = made.find(ANotes);
  if (found != made.end())
    return found->second;
  const QString folder = Root().path() + QStringLiteral("/acct%1/").arg(ANotes);
  {
    TQVLocalObjectsStore store(nullptr, nullptr);
    store.SetDataPath(folder);
    store.Initialize();
    store.SaveChanges();
  }
  TSQLite3Database db;
  if (!db.Open(folder + QStringLiteral("Data/Quivet.db"), SQLITE_OPEN_READWRITE))
    std::abort();
  Exec(db, QStringLiteral("BEGIN;"));
  auto category = db.Prepare(QStringLiteral(
      "insert into Categories(id,SyncOperation,RemoteID,RemoteVersion,ParentID,Name,AccessLevel,"
      "Type,IsDeleted,gi) values (?,0,?,'1',-1,?,1,1,0,'')"));
  for (int i = 0; i < CategoryCount; ++i) {
    category->Reset();
    category->BindInt(1, 100 + i);
    category->BindText(2, QStringLiteral("rc%1").arg(i));
    category->BindText(3, QStringLiteral("Category %1").arg(i));
    category->Step();
  }
  auto note = db.Prepare(QStringLiteral(
      "insert into Notes(id,SyncOperation,RemoteID,RemoteVersion,CategoryID,Name,CreatedTime,"
      "UpdatedTime,Tags,SourceUrl,Password,PasswordHint,IsStarred,IsEncrypted,IsDeleted,"
      "IsContentChanged,ContentSize,ContentTypes,ContentChecksum,LastRemoteContentChecksum,"
      "HasLocalUrl,gi,IsTemplate,generator) values (?,0,?,'3',?,?,?,?,?,"
      "'http://example.com/',NULL,NULL,?,0,0,0,1234,0,'0123456789abcdef0123456789abcdef',"
      "'0123456789abcdef0123456789abcdef',0,'Z1NG0000000000000000000000000000000000',0,'')"));
  const QByteArray body = BodyFileBytes(folder);
  for (int i = 0; i < ANotes; ++i) {
    note->Reset();
    note->BindInt(1, 1000 + i);
    note->BindText(2, QStringLiteral("rn%1").arg(i));
    note->BindInt(3, 100 + i % CategoryCount);
    note->BindText(4, QStringLiteral("Note title number %1").arg(i));
    const int64_t created = ScatteredTime(i);
    note->BindInt64(5, created);
    note->BindInt64(6, created + ScatteredTime(i + ANotes) % (90LL * 86400 * 1000));
    note->BindText(7, i % 10 == 0 ? QStringLiteral("tag%1").arg(i % 50) : QString());
    note->BindInt(8, i % 100 == 0 ? 1 : 0);
    note->Step();
    WriteBodyFile(NoteBodyFile(folder, 1000 + i), body);
  }
  Exec(db, QStringLiteral("COMMIT;"));
  made.emplace(ANotes, folder);
  return folder;
}

// Steps ASQL to its end through SQLite's C API, reading every column of
// every row (a text as its UTF-8 bytes), keeping nothing; answers a sum of
// what was read.
int64_t SumRows(sqlite3 *ADB, const char *ASQL) {
  sqlite3_stmt *statement = nullptr;
  if (sqlite3_prepare_v2(ADB, ASQL, -1, &statement, nullptr) != SQLITE_OK)
    std::abort();
  int64_t sum = 0;
  const int columns = sqlite3_column_count(statement);
  while (sqlite3_step(statement) == SQLITE_ROW) {
    for (int c = 0; c < columns; ++c) {
      if (sqlite3_column_type(statement, c) == SQLITE_INTEGER) {
        sum += sqlite3_column_int64(statement, c);
      } else {
        benchmark::DoNotOptimize(sqlite3_column_text(statement, c));
        sum += sqlite3_column_bytes(statement, c);
      }
    }
  }
  sqlite3_finalize(statement);
  return sum;
}

// The floor: every row and column the store's load reads, read by plain
// SQLite (its own unix VFS, none of the product's layers) and kept nowhere.
int64_t ReadBare(const QString &AFolder) {
  sqlite3 *db = nullptr;
  const QByteArray file = (AFolder + QStringLiteral("Data/Quivet.db")).toUtf8();
  if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, "unix") != SQLITE_OK)
    std::abort();
  int64_t sum = SumRows(db, "select id,SyncOperation,RemoteID,RemoteVersion,ParentID,Name,"
                            "AccessLevel,Type,IsDeleted,gi from Categories");
  sum += SumRows(db, "select id,SyncOperation,RemoteID,RemoteVersion,CategoryID,Name,CreatedTime,"
                     "UpdatedTime,Tags,SourceUrl,Password,PasswordHint,IsStarred,IsEncrypted,"
                     "IsDeleted,IsContentChanged,ContentSummary,ContentSize,ContentTypes,"
                     "ContentChecksum,LastRemoteContentChecksum,HasLocalUrl,gi,IsTemplate,"
                     "generator from Notes");
  sum += SumRows(db, "select id,NoteID,Name,Type from Attachments order by NoteID");
  sqlite3_close(db);
  return sum;
}

// The sweep for writers' leftovers that a load starts on a thread of its
// own once the records are in memory, run alone; answers the files removed.
int64_t SweepLeftovers(const QString &AFolder) {
  return QVRemoveWriterLeftovers(AFolder + QStringLiteral("Notes")) +
         QVRemoveWriterLeftovers(AFolder + QStringLiteral("Files"));
}

// Opens the account through the objects store; answers the notes listed.
int64_t LoadThroughStore(const QString &AFolder, std::unique_ptr<TQVLocalObjectsStore> &AStore) {
  AStore = std::make_unique<TQVLocalObjectsStore>(nullptr, nullptr);
  AStore->SetDataPath(AFolder);
  AStore->Initialize();
  return AStore->NoteStore()->NoteCount();
}

void BM_LoadAccountThroughStore(benchmark::State &state) {
  const QString folder = Account(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::unique_ptr<TQVLocalObjectsStore> store;
    benchmark::DoNotOptimize(LoadThroughStore(folder, store));
    // Closing the account is not loading it.
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
}

void BM_LoadAccountBareQueries(benchmark::State &state) {
  const QString folder = Account(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(ReadBare(folder));
}

void BM_SaveOneChangedNote(benchmark::State &state) {
  const QString folder = Account(static_cast<int>(state.range(0)));
  TQVLocalObjectsStore store(nullptr, nullptr);
  store.SetDataPath(folder);
  store.Initialize();
  PRT_Note note = store.NoteStore()->GetNote(store.NoteStore()->NoteCount() / 2);
  int round = 0;
  for (auto _ : state) {
    note->RemoteInfo.NoteTitle = QStringLiteral("changed %1").arg(++round);
    MarkNoteChanged(note);
    store.SaveChanges();
  }
}

struct TFreshRun {
  double Seconds = 0;
  double CpuSeconds = 0;
  double LeftOutCpuSeconds = 0; // of the threads still running at the end
  long PeakGrowthKB = 0;
  long PageFaults = 0;
};

// The ids of this process's threads.
std::vector<pid_t> ThreadIDs() {
  std::vector<pid_t> ids;
  DIR *tasks = opendir("/proc/self/task");
  if (!tasks)
    std::abort();
  while (const dirent *entry = readdir(tasks)) {
    if (entry->d_name[0] != '.')
      ids.push_back(static_cast<pid_t>(std::atol(entry->d_name)));
  }
  closedir(tasks);
  return ids;
}

// CPU seconds a thread of this process has spent, 0 once it is gone: the
// kernel's clock of one thread, named by its id as glibc's
// pthread_getcpuclockid names it.
double ThreadCpuSeconds(pid_t AThread) {
  const auto clock = static_cast<clockid_t>((~static_cast<unsigned>(AThread) << 3) | 6u);
  timespec t{};
  if (clock_gettime(clock, &t) != 0)
    return 0;
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The CPU of the threads that are not in ABefore.
double NewThreadsCpuSeconds(const std::vector<pid_t> &ABefore) {
  double seconds = 0;
  for (const pid_t thread : ThreadIDs()) {
    if (std::find(ABefore.begin(), ABefore.end(), thread) == ABefore.end())
      seconds += ThreadCpuSeconds(thread);
  }
  return seconds;
}

// The child's side: one load in this fresh process; its time, its CPU and
// the growth of the peak resident memory written to stdout.
int RunFreshLoad(const char *AKind, const char *AFolder) {
  const QString folder = QString::fromLocal8Bit(AFolder);
  const std::vector<pid_t> threads = ThreadIDs();
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const double cpu = ProcessCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<TQVLocalObjectsStore> store;
  const int64_t result = std::strcmp(AKind, "load") == 0    ? LoadThroughStore(folder, store)
                         : std::strcmp(AKind, "sweep") == 0 ? SweepLeftovers(folder)
                                                            : ReadBare(folder);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // Read before the process's CPU, so that what those threads spend in
  // between counts rather than goes missing.
  const double leftOut = NewThreadsCpuSeconds(threads);
  const double spent = ProcessCpuSeconds() - cpu - leftOut;
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  benchmark::DoNotOptimize(result);
  std::printf("%.9f %.9f %.9f %ld %ld\n", took.count(), spent, leftOut,
              after.ru_maxrss - before.ru_maxrss, after.ru_minflt - before.ru_minflt);
  std::fflush(stdout);
  // The account is not closed: closing is not loading.
  _exit(0);
}

TFreshRun RunFresh(const char *AKind, const QString &AFolder) {
  const QByteArray line = RunFreshProcess("bench_store", AKind, AFolder.toLocal8Bit());
  TFreshRun run;
  if (std::sscanf(line.constData(), "%lf %lf %lf %ld %ld", &run.Seconds, &run.CpuSeconds,
                  &run.LeftOutCpuSeconds, &run.PeakGrowthKB, &run.PageFaults) != 5)
    std::abort();
  return run;
}

TCost CostOfRun(const TFreshRun &ARun) {
  return {ARun.Seconds, ARun.CpuSeconds};
}

// The pairs of each account size, printed after the runs.
std::map<int, TPairedRatio> gFirstLoads;

void BM_FirstLoadInFreshProcess(benchmark::State &state) {
  const int notes = static_cast<int>(state.range(0));
  const QString folder = Account(notes);
  TPairedRatio &pairs = gFirstLoads[notes];
  TFreshRun total;
  for (auto _ : state) {
    TFreshRun run;
    pairs.TimeCostPair([&] { return CostOfRun(run = RunFresh("load", folder)); },
                       [&] { return CostOfRun(RunFresh("bare", folder)); });
    state.SetIterationTime(run.Seconds);
    total.Seconds += run.Seconds;
    total.CpuSeconds += run.CpuSeconds;
    total.LeftOutCpuSeconds += run.LeftOutCpuSeconds;
    total.PeakGrowthKB += run.PeakGrowthKB;
    total.PageFaults += run.PageFaults;
  }
  const double per1000 = 1000.0 / notes / static_cast<double>(state.iterations());
  state.counters["ms_per_1000_notes"] = total.Seconds * 1000.0 * per1000;
  state.counters["cpu_ms_per_1000_notes"] = total.CpuSeconds * 1000.0 * per1000;
  state.counters["left_out_cpu_ms"] =
      total.LeftOutCpuSeconds * 1000.0 / static_cast<double>(state.iterations());
  state.counters["peak_kB_per_1000_notes"] = static_cast<double>(total.PeakGrowthKB) * per1000;
  state.counters["faults_per_1000_notes"] = static_cast<double>(total.PageFaults) * per1000;
}

// The leftover sweep of a first load, in a fresh process of its own: the
// load does not wait for it, but the client's first minutes pay for it.
void BM_FirstLeftoverSweep(benchmark::State &state) {
  const QString folder = Account(static_cast<int>(state.range(0)));
  for (auto _ : state)
    state.SetIterationTime(RunFresh("sweep", folder).Seconds);
}

// Fifteen pairs: under a load of 10-20 a pair's ratio spreads from half to
// twice the median, and a median of seven moved by a tenth from run to run.
BENCHMARK(BM_FirstLoadInFreshProcess)
    ->Arg(20000)
    ->Arg(50000)
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstLeftoverSweep)
    ->Arg(20000)
    ->Arg(50000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAccountThroughStore)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAccountBareQueries)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveOneChangedNote)->Arg(100)->Arg(20000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
  if (argc == 4 && std::strcmp(argv[1], "--fresh") == 0)
    return RunFreshLoad(argv[2], argv[3]);
  if (!InitializeBenchmarks(&argc, argv))
    return 2;
  benchmark::RunSpecifiedBenchmarks();
  for (const auto &[notes, pairs] : gFirstLoads)
    pairs.Print("FirstLoad " + std::to_string(notes) + " notes", 1.5);
  benchmark::Shutdown();
  return 0;
}
