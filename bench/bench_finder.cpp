// Indexer throughput and search cost.
//
// BM_IndexNotes: 10,000 notes of about 4 KB of HTML each, written as body
// files, are indexed through the update worker (pauses off); the text index
// is kept up by its triggers as each text is stored.
//
// BM_Search/N: N notes' texts (the same HTML, extracted) are stored in a
// fresh database, then searches run through the search worker's query, each
// timed against one bare SQL scan of the same texts with the same LIKE
// pattern on a second connection.  The words are drawn from a vocabulary of
// 20,000 made-up words and 3,000 Chinese words, so a keyword of two words is
// in a few notes, as in real notes; counters give the medians of keywords
// of three or more characters (the text index answers them) and of shorter
// ones (they scan), and the ratio of each to the bare scan; and the ratio
// for a keyword found in every note.
//
// BM_FillTextIndex/N: a database of an earlier indexer (no text index) with
// N notes is opened, which upgrades it, and its rows are added to the text
// index slice by slice, as the update worker does.
#include "base/db/quivet_datafilestorage.h"
#include "base/db/sqlite3wrap.h"
#include "base/settings/quivet_folders.h"
#include "finder/extractindextext.h"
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

constexpr int kIndexedNotes = 10000;
constexpr int kSearches = 100;

QStringList makeVocabulary() {
  std::mt19937 random(1);
  const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
  QStringList words;
  for (int i = 0; i < 20000; ++i) {
    QString word;
    const int length = std::uniform_int_distribution<int>(3, 10)(random);
    for (int c = 0; c < length; ++c)
      word += letters[int(random() % 26)];
    words << word;
  }
  for (int i = 0; i < 3000; ++i)
    words << QString(QChar(0x4E00 + int(random() % 6000))) + QChar(0x4E00 + int(random() % 6000));
  return words;
}

const QStringList &vocabulary() {
  static const QStringList words = makeVocabulary();
  return words;
}

QString makeHtml(std::mt19937 &random, int id) {
  const QStringList &words = vocabulary();
  QString html = QStringLiteral("<html><body><h1>Note %1</h1>").arg(id);
  while (html.size() * 2 < 4096) {
    html += QStringLiteral("<p class=\"para\">");
    for (int w = 0; w < 12; ++w)
      html += words[int(random() % words.size())] + QLatin1Char(' ');
    html += QStringLiteral("&nbsp;<b>tag</b></p>\r\n");
  }
  return html + QStringLiteral("</body></html>");
}

struct Account {
  QTemporaryDir root;
  QString folder = root.path() + QStringLiteral("/user/");
  QString database = folder + QStringLiteral("Data/QVSearch.db");

  Account() { QDir().mkpath(folder + QStringLiteral("Data")); }
};

// Body files of kIndexedNotes notes, written once.
Account &bodyFiles() {
  static Account account;
  static const bool written = [] {
    std::mt19937 random(42);
    for (int id = 1; id <= kIndexedNotes; ++id) {
      const QString html = makeHtml(random, id);
      const QString file = account.folder + QStringLiteral("Notes/") +
                           TQVBaseAppPath::ObjectShardFolder(id) + QString::number(id) +
                           QStringLiteral(".db");
      QVWriteDataFile(file, QV_DATATYPE_NOTE,
                      QByteArray(reinterpret_cast<const char *>(html.utf16()), html.size() * 2));
    }
    return true;
  }();
  (void)written;
  return account;
}

// Stores the texts of notes 1..count through the database's own writes.
void storeTexts(TFinderSearchDB &db, int count) {
  std::mt19937 random(42);
  const uint64_t generation = db.CurrentLocation().Generation;
  for (int id = 1; id <= count;) {
    db.BeginBatch();
    for (int n = 0; n < 1000 && id <= count; ++n, ++id)
      db.StoreNoteText(generation, id, 4096, ExtractIndexText(makeHtml(random, id)));
    db.CommitBatch();
  }
}

// Writes what an earlier indexer left: the texts without a text index.
void writeEarlierDatabase(const QString &path, int count) {
  TSQLite3Database raw;
  raw.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  raw.Execute(QStringLiteral(
      "CREATE TABLE NOTECONTENT(ID INTEGER PRIMARY KEY AUTOINCREMENT,OBJID INTEGER NOT NULL "
      "DEFAULT 0,CONTENTTYPE INTEGER NOT NULL DEFAULT 0,CONTENTSIZE INTEGER NOT NULL DEFAULT "
      "0,CONTENT TEXT); CREATE INDEX IDX_OBJID ON NOTECONTENT (OBJID);"));
  std::mt19937 random(42);
  raw.BeginTransaction();
  for (int id = 1; id <= count; ++id) {
    auto insert = raw.Prepare(QStringLiteral(
        "INSERT INTO NOTECONTENT(OBJID, CONTENTTYPE, CONTENTSIZE, CONTENT) VALUES (?1,1,4096,?2)"));
    insert->BindInt(1, id);
    insert->BindUnicodeText(2, ExtractIndexText(makeHtml(random, id)));
    insert->Step();
  }
  raw.Commit();
}

void BM_IndexNotes(benchmark::State &state) {
  Account &account = bodyFiles();
  for (auto _ : state) {
    state.PauseTiming();
    QFile::remove(account.database);
    TFinderSearchDB db(account.root.path());
    db.OpenSearchDB(account.database);
    TUpdateTaskThread updates(db, {std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
    state.ResumeTiming();
    for (int id = 1; id <= kIndexedNotes; ++id)
      updates.QueueUpdateTask(id, utkIndex);
    while (updates.IsBusy())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  state.counters["notes_per_s"] = benchmark::Counter(
      double(kIndexedNotes) * double(state.iterations()), benchmark::Counter::kIsRate);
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
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Keywords of the corpus: two neighbouring words (long), one made-up word,
// a Chinese word (two characters, scanned) and a word's first two letters.
QString keyword(int i) {
  const QStringList &words = vocabulary();
  const QString word = words[(i * 7919) % 20000];
  switch (i % 4) {
  case 0:
    return word + QLatin1Char(' ') + words[(i * 104729) % 20000];
  case 1:
    return word;
  case 2:
    return words[20000 + (i * 31) % 3000];
  default:
    return word.left(2);
  }
}

void BM_Search(benchmark::State &state) {
  const int notes = int(state.range(0));
  Account account;
  TFinderSearchDB db(account.root.path());
  db.OpenSearchDB(account.database);
  storeTexts(db, notes);
  TSearchTaskThread searches(db, {}, {});
  sqlite3 *raw = nullptr;
  sqlite3_open_v2(QFile::encodeName(account.database).constData(), &raw, SQLITE_OPEN_READONLY,
                  nullptr);
  std::vector<double> longMs, longScanMs, shortMs, shortScanMs;
  for (auto _ : state) {
    for (int i = 0; i < kSearches; ++i) {
      TSearchTask task;
      task.SearchSession = i;
      task.SearchText = keyword(i);
      QElapsedTimer timer;
      timer.start();
      benchmark::DoNotOptimize(searches.SearchNotes(task));
      const double searchMs = double(timer.nsecsElapsed()) / 1e6;
      const double scanMs = bareScanMs(raw, QLatin1Char('%') + task.SearchText + QLatin1Char('%'));
      const bool indexed = task.SearchText.toUcs4().size() >= 3;
      (indexed ? longMs : shortMs).push_back(searchMs);
      (indexed ? longScanMs : shortScanMs).push_back(scanMs);
    }
  }
  // A keyword in every note: the index cannot narrow, both read every text.
  TSearchTask common;
  common.SearchText = QStringLiteral("tag");
  QElapsedTimer timer;
  timer.start();
  benchmark::DoNotOptimize(searches.SearchNotes(common));
  state.counters["everywhere_to_scan"] =
      double(timer.nsecsElapsed()) / 1e6 / bareScanMs(raw, QStringLiteral("%tag%"));
  sqlite3_close(raw);
  state.counters["long_search_ms"] = median(longMs);
  state.counters["long_scan_ms"] = median(longScanMs);
  state.counters["long_to_scan"] = median(longMs) / median(longScanMs);
  state.counters["short_search_ms"] = median(shortMs);
  state.counters["short_to_scan"] = median(shortMs) / median(shortScanMs);
  state.counters["scan_ms_per_1000"] = median(longScanMs) * 1000 / notes;
}

void BM_FillTextIndex(benchmark::State &state) {
  const int notes = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Account account;
    writeEarlierDatabase(account.database, notes);
    TFinderSearchDB db(account.root.path());
    state.ResumeTiming();
    QElapsedTimer open;
    open.start();
    db.OpenSearchDB(account.database);
    state.counters["open_ms"] = double(open.nsecsElapsed()) / 1e6;
    while (db.FillTextIndex(TUpdateTaskThread::TextFillRows)) {
    }
  }
  state.counters["notes_per_s"] =
      benchmark::Counter(double(notes) * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_IndexNotes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Search)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FillTextIndex)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
