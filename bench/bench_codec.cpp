// Cost of the page codec: a keyed database against plain SQLite, for bulk
// inserts of about 1 KB rows in transactions of 100 and for random point
// reads after reopening.
//
// The floor is SQLite itself, opened through its own unix VFS with the C
// API, so neither the codec's VFS nor its pass-through for unkeyed files is
// on the floor's side.  Both sides run the same statements; each iteration
// times the floor and the keyed database as an alternating pair
// (pairedratio.h), by the clock and in this process's CPU, and both ratios
// are printed after the runs.
#include "base/db/sqlite3codecvfs.h"
#include "base/db/sqlite3wrap.h"
#include "benchmarkoptions.h"

#include "pairedratio.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdlib>
#include <random>
#include <string>

namespace {

constexpr int RowCount = 20000;
constexpr int RowsPerTransaction = 100;
constexpr int ReadCount = 20000;
constexpr int OpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
// A keyed database costs the cipher of each page it reads or writes, and
// nothing else; a twentieth over plain SQLite leaves room for it.
constexpr double Budget = 1.05;
const std::string Key = "{5C82E0D7-B4F9-4E61-8D25-3FA0C7E94B68}";

QString BenchFolder() {
  static const QString Folder = [] {
    std::string Template = QDir::tempPath().toStdString() + "/bench_codec-XXXXXX";
    return mkdtemp(Template.data()) ? QString::fromStdString(Template) : QString();
  }();
  return Folder;
}

QString DatabasePath(bool Keyed, const char *Purpose) {
  return BenchFolder() + (Keyed ? "/keyed-" : "/plain-") + Purpose + ".db";
}

// The statements of both sides, over one connection of either kind.
class Connection {
public:
  Connection(const QString &Path, bool Keyed) : FKeyed(Keyed) {
    const QByteArray File = QFile::encodeName(Path);
    Ok = Keyed ? FKeyedDb.Open(Path, OpenFlags, Key.data(), int(Key.size()))
               : sqlite3_open_v2(File.constData(), &FPlain, OpenFlags, "unix") == SQLITE_OK;
  }
  ~Connection() { sqlite3_close_v2(FPlain); }

  sqlite3 *Handle() { return FKeyed ? FKeyedDb.Handle() : FPlain; }
  bool Execute(const char *Sql) {
    return sqlite3_exec(Handle(), Sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  }

  bool Ok = false;

private:
  bool FKeyed;
  TSQLite3Database FKeyedDb;
  sqlite3 *FPlain = nullptr;
};

struct Statement {
  Statement(Connection &Db, const char *Sql) {
    sqlite3_prepare_v3(Db.Handle(), Sql, -1, SQLITE_PREPARE_PERSISTENT, &Stmt, nullptr);
  }
  ~Statement() { sqlite3_finalize(Stmt); }
  sqlite3_stmt *Stmt = nullptr;
};

bool FillDatabase(const QString &Path, bool Keyed) {
  QFile::remove(Path);
  Connection Db(Path, Keyed);
  if (!Db.Ok || !Db.Execute("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);"))
    return false;
  const std::string Row(1000, 'r');
  Statement Insert(Db, "INSERT INTO t(v) VALUES(?);");
  for (int i = 0; i < RowCount; i += RowsPerTransaction) {
    if (!Db.Execute("BEGIN;"))
      return false;
    for (int j = 0; j < RowsPerTransaction; ++j) {
      sqlite3_bind_text(Insert.Stmt, 1, Row.data(), int(Row.size()), SQLITE_STATIC);
      if (sqlite3_step(Insert.Stmt) != SQLITE_DONE)
        return false;
      sqlite3_reset(Insert.Stmt);
    }
    if (!Db.Execute("COMMIT;"))
      return false;
  }
  return true;
}

bool ReadDatabase(const QString &Path, bool Keyed, std::mt19937 &Random) {
  Connection Db(Path, Keyed);
  if (!Db.Ok)
    return false;
  std::uniform_int_distribution<int> Id(1, RowCount);
  Statement Query(Db, "SELECT v FROM t WHERE id = ?;");
  for (int i = 0; i < ReadCount; ++i) {
    sqlite3_bind_int(Query.Stmt, 1, Id(Random));
    if (sqlite3_step(Query.Stmt) != SQLITE_ROW)
      return false;
    benchmark::DoNotOptimize(sqlite3_column_bytes(Query.Stmt, 0));
    sqlite3_reset(Query.Stmt);
  }
  return true;
}

TPairedRatio gInserts;
TPairedRatio gReads;

void BM_Insert(benchmark::State &State) {
  for (auto _ : State) {
    bool Ok = true;
    gInserts.TimeCostPair(
        [&] {
          return CostOf([&] { Ok = FillDatabase(DatabasePath(true, "insert"), true) && Ok; });
        },
        [&] {
          return CostOf([&] { Ok = FillDatabase(DatabasePath(false, "insert"), false) && Ok; });
        });
    if (!Ok) {
      State.SkipWithError("insert failed");
      return;
    }
  }
  State.SetItemsProcessed(State.iterations() * RowCount * 2);
}

void BM_PointRead(benchmark::State &State) {
  if (!FillDatabase(DatabasePath(false, "read"), false) ||
      !FillDatabase(DatabasePath(true, "read"), true)) {
    State.SkipWithError("fill failed");
    return;
  }
  for (auto _ : State) {
    // Both sides read the same rows in the same order.
    std::mt19937 PlainRandom(42 + State.iterations());
    std::mt19937 KeyedRandom = PlainRandom;
    bool Ok = true;
    gReads.TimeCostPair(
        [&] {
          return CostOf(
              [&] { Ok = ReadDatabase(DatabasePath(true, "read"), true, KeyedRandom) && Ok; });
        },
        [&] {
          return CostOf(
              [&] { Ok = ReadDatabase(DatabasePath(false, "read"), false, PlainRandom) && Ok; });
        });
    if (!Ok) {
      State.SkipWithError("read failed");
      return;
    }
  }
  State.SetItemsProcessed(State.iterations() * ReadCount * 2);
}

BENCHMARK(BM_Insert)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PointRead)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
  // SQLite is configured once, as the client configures it, for both sides.
  if (CodecVfsInitialize() != SQLITE_OK)
    return 1;
  if (!InitializeBenchmarks(&argc, argv))
    return 2;
  benchmark::RunSpecifiedBenchmarks();
  gInserts.Print("Insert keyed/plain", Budget);
  gReads.Print("PointRead keyed/plain", Budget);
  benchmark::Shutdown();
  QDir(BenchFolder()).removeRecursively();
  return 0;
}
