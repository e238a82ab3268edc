// Indexer throughput: 10,000 notes of about 4 KB of HTML each are indexed
// through the update worker (pauses off), then 100 keyword searches run
// through the search worker's query.  Each search is compared with one bare
// SQL scan of the same texts with the same LIKE pattern on a second
// connection, so the ratio shows what the indexer adds to the scan itself.
#include "base/db/quivet_datafilestorage.h"
#include "base/settings/quivet_folders.h"
#include "finder/tfindersearchdb.h"
#include "finder/tsearchtaskthread.h"
#include "finder/tupdatetaskthread.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

namespace {

constexpr int kNotes = 10000;
constexpr int kSearches = 100;

const QStringList kWords = {
    QStringLiteral("meeting"), QStringLiteral("budget"),  QStringLiteral("review"),
    QStringLiteral("travel"),  QStringLiteral("recipe"),  QStringLiteral("garden"),
    QStringLiteral("project"), QStringLiteral("invoice"), QStringLiteral("会议"),
    QStringLiteral("纪要"),    QStringLiteral("计划"),    QStringLiteral("旅行"),
    QStringLiteral("预算"),    QStringLiteral("读书"),    QStringLiteral("笔记"),
    QStringLiteral("周报"),
};

QString makeHtml(std::mt19937 &random, int id) {
  QString html = QStringLiteral("<html><body><h1>Note %1</h1>").arg(id);
  std::uniform_int_distribution<int> pick(0, int(kWords.size()) - 1);
  while (html.size() * 2 < 4096) {
    html += QStringLiteral("<p class=\"para\">");
    for (int w = 0; w < 12; ++w)
      html += kWords[pick(random)] + QStringLiteral("%1 ").arg(pick(random));
    html += QStringLiteral("&nbsp;<b>tag</b></p>\r\n");
  }
  return html + QStringLiteral("</body></html>");
}

struct Corpus {
  QTemporaryDir root;
  QString account;
  QString database;

  Corpus() {
    account = root.path() + QStringLiteral("/user/");
    database = account + QStringLiteral("Data/QVSearch.db");
    QDir().mkpath(account + QStringLiteral("Data"));
    std::mt19937 random(42);
    for (int id = 1; id <= kNotes; ++id) {
      const QString html = makeHtml(random, id);
      const QString file = account + QStringLiteral("Notes/") +
                           TQVBaseAppPath::ObjectShardFolder(id) + QString::number(id) +
                           QStringLiteral(".db");
      QVWriteDataFile(file, QV_DATATYPE_NOTE,
                      QByteArray(reinterpret_cast<const char *>(html.utf16()), html.size() * 2));
    }
  }
};

Corpus &corpus() {
  static Corpus c;
  return c;
}

void BM_IndexNotes(benchmark::State &state) {
  Corpus &c = corpus();
  for (auto _ : state) {
    state.PauseTiming();
    QFile::remove(c.database);
    TFinderSearchDB db(c.root.path());
    db.OpenSearchDB(c.database);
    TUpdateTaskThread updates(db, {std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
    state.ResumeTiming();
    for (int id = 1; id <= kNotes; ++id)
      updates.QueueUpdateTask(id, utkIndex);
    while (updates.IsBusy())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  state.counters["notes_per_s"] =
      benchmark::Counter(double(kNotes) * double(state.iterations()), benchmark::Counter::kIsRate);
}

double bareScanMs(sqlite3 *raw, const QString &pattern) {
  QElapsedTimer timer;
  timer.start();
  sqlite3_stmt *statement = nullptr;
  sqlite3_prepare_v2(raw, "SELECT DISTINCT OBJID FROM NOTECONTENT WHERE (CONTENT like ?1)", -1,
                     &statement, nullptr);
  const QByteArray utf8 = pattern.toUtf8();
  sqlite3_bind_text(statement, 1, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
  int rows = 0;
  while (sqlite3_step(statement) == SQLITE_ROW)
    rows += sqlite3_column_int(statement, 0) > 0;
  sqlite3_finalize(statement);
  benchmark::DoNotOptimize(rows);
  return double(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_Search(benchmark::State &state) {
  Corpus &c = corpus();
  TFinderSearchDB db(c.root.path());
  db.OpenSearchDB(c.database);
  TSearchTaskThread searches(db, {}, {});
  sqlite3 *raw = nullptr;
  sqlite3_open_v2(QFile::encodeName(c.database).constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
  std::vector<double> searchMs, scanMs;
  for (auto _ : state) {
    for (int i = 0; i < kSearches; ++i) {
      TSearchTask task;
      task.SearchSession = i;
      task.SearchText = kWords[i % kWords.size()] + QString::number(i % 16);
      QElapsedTimer timer;
      timer.start();
      benchmark::DoNotOptimize(searches.SearchNotes(task));
      searchMs.push_back(double(timer.nsecsElapsed()) / 1e6);
      scanMs.push_back(bareScanMs(raw, QLatin1Char('%') + task.SearchText + QLatin1Char('%')));
    }
  }
  sqlite3_close(raw);
  state.counters["median_search_ms"] = median(searchMs);
  state.counters["median_scan_ms"] = median(scanMs);
  state.counters["search_to_scan"] = median(searchMs) / median(scanMs);
}

BENCHMARK(BM_IndexNotes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
