// Cost of the page codec: a keyed database against a plain one, for bulk
// inserts of about 1 KB rows in transactions of 100 and for random point reads
// after reopening.  Argument 0 = plain, 1 = keyed.
#include "base/db/sqlite3wrap.h"

#include <benchmark/benchmark.h>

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

bool OpenDatabase(TSQLite3Database &Db, const QString &Path, bool Keyed) {
  return Db.Open(Path, OpenFlags, Keyed ? Key.data() : nullptr, Keyed ? int(Key.size()) : 0);
}

bool FillDatabase(const QString &Path, bool Keyed) {
  QFile::remove(Path);
  TSQLite3Database Db;
  if (!OpenDatabase(Db, Path, Keyed) ||
      !Db.Execute(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);")))
    return false;
  const QString Row(1000, u'r');
  auto Insert = Db.Prepare(QStringLiteral("INSERT INTO t(v) VALUES(?);"));
  for (int i = 0; i < RowCount; i += RowsPerTransaction) {
    if (!Db.BeginTransaction())
      return false;
    for (int j = 0; j < RowsPerTransaction; ++j) {
      if (!Insert->BindText(1, Row) || Insert->Step() != SQLITE_DONE)
        return false;
      Insert->Reset();
    }
    if (!Db.Commit())
      return false;
  }
  return true;
}

void BM_Insert(benchmark::State &State) {
  const bool Keyed = State.range(0) != 0;
  const QString Path = DatabasePath(Keyed, "insert");
  for (auto _ : State) {
    if (!FillDatabase(Path, Keyed))
      State.SkipWithError("insert failed");
  }
  State.SetItemsProcessed(State.iterations() * RowCount);
}

void BM_PointRead(benchmark::State &State) {
  const bool Keyed = State.range(0) != 0;
  const QString Path = DatabasePath(Keyed, "read");
  if (!FillDatabase(Path, Keyed)) {
    State.SkipWithError("fill failed");
    return;
  }
  std::mt19937 Random(42);
  std::uniform_int_distribution<int> Id(1, RowCount);
  for (auto _ : State) {
    TSQLite3Database Db;
    if (!OpenDatabase(Db, Path, Keyed)) {
      State.SkipWithError("open failed");
      break;
    }
    auto Query = Db.Prepare(QStringLiteral("SELECT v FROM t WHERE id = ?;"));
    for (int i = 0; i < ReadCount; ++i) {
      Query->BindInt(1, Id(Random));
      if (Query->Step() != SQLITE_ROW) {
        State.SkipWithError("row missing");
        break;
      }
      benchmark::DoNotOptimize(Query->ColumnBytes(0));
      Query->Reset();
    }
  }
  State.SetItemsProcessed(State.iterations() * ReadCount);
}

BENCHMARK(BM_Insert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PointRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  QDir(BenchFolder()).removeRecursively();
  return 0;
}
