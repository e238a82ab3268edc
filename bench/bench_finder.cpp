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
// BM_SearchEndToEnd/B: the whole road from a search box's keystroke to its
// list, through the real QVFinder process and back through the client's
// command window, at 50,000 notes of about B bytes of HTML (4 KB, and 1 KB,
// where the scan is short and the fixed costs weigh most).  The search
// client (TQVSearchNoteEngine) runs the indexer, which opens a database
// filled beforehand (the same HTML, extracted, plus topic words that
// shares of the notes hold: a rare word in about one note in 2,000, words in
// 2% to 20%, a word in every note, and a word in none, whose search is the
// round trip that every search pays: the titles, the request, a reply and
// the end notice).  A word in every note is searched at both ends of the
// notes: the topic words close each note, so the scan's LIKE reads every
// text to its end for them, while "tag", which every paragraph of the
// corpus holds, stands near each note's start, where the scan stops early;
// the list holds every note, one in a
// hundred titles holds a topic word (never the rare one nor the one in every
// note, which the bodies alone give).  A search runs from the
// call to its end notice, the title scan and every answer handled on this
// (the UI) thread; its floor is one bare LIKE scan of the same texts on a
// connection of this process with SQLite's defaults.  The indexer maps its
// database into memory; the same scan on a mapped connection is timed too,
// and the ratio to it printed beside (the verdict is on the bare scan); the
// database's size is given as a counter.  The two are timed in
// alternating pairs (five per keyword, the order swapped each time), the notes found are checked to
// be the scan's plus the title matches, and a 1 ms timer notes the longest stall of the UI thread
// during each search.  Each side's CPU is taken beside its time (pairedratio.h): the search's is
// this process's (the UI thread, the title scan) and the indexer's, every thread of it; the scan's
// is this process's.  Printed per keyword: the ratio search / scan as min/median/max, by the
// clock and in CPU, and the verdict against 0.2x, computed from that keyword's median ratios (both
// must be within); every keyword must be within
// (the pooled figure of all keywords is printed too, but judges nothing); and the longest stall
// against a frame of 16 ms.
//
// BM_FillTextIndex/N: a database of an earlier indexer (no text index) with
// N notes is opened, which upgrades it, and its rows are added to the text
// index slice by slice, as the update worker does.
#include "base/db/quivet_datafilestorage.h"
#include "base/db/sqlite3wrap.h"
#include "base/model/qvbase_nodelist.h"
#include "base/settings/quivet_folders.h"
#include "benchmarkoptions.h"
#include "finder/extractindextext.h"
#include "finder/tfindersearchdb.h"
#include "finder/tsearchtaskthread.h"
#include "finder/tupdatetaskthread.h"
#include "realindexer.h"
#include "searchenginefakes.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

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

constexpr int kNoteBytes = 4096;

// A note's HTML of about Bytes bytes (UTF-16, as the body file holds it).
QString makeHtml(std::mt19937 &random, int id, int bytes = kNoteBytes) {
  const QStringList &words = vocabulary();
  QString html = QStringLiteral("<html><body><h1>Note %1</h1>").arg(id);
  while (html.size() * 2 < bytes) {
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
  TSearchTaskThread searches(db, {}, {}, {});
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

// Words that realistic shares of the notes hold, each with its share.
struct TopicWord {
  const char *Word;
  double Share;
};
const TopicWord kTopics[] = {{"zeppelin", 0.0005}, {"budget", 0.02}, {"meeting", 0.05},
                             {"project", 0.10},    {"review", 0.20}, {"项目组", 0.05},
                             {"会议纪要", 0.10},   {"memo", 1.0},    {"nowhere", 0.0}};
// Titles take kTopics[1] to kTopics[6]: the rare word, the word in every
// note and the word in none are in bodies alone.
constexpr int kTitleTopics = 6;
// The word in every note near its start (makeHtml's paragraphs).
constexpr const char *kLeadingWord = "tag";

// The keywords searched end to end: the topic words, then kLeadingWord.
std::vector<const char *> endToEndKeywords() {
  std::vector<const char *> words;
  for (const TopicWord &topic : kTopics)
    words.push_back(topic.Word);
  words.push_back(kLeadingWord);
  return words;
}
constexpr int kEndToEndNotes = 50000;
constexpr int kPairs = 5;
constexpr double kEndToEndBudget = 0.2;

QString topicParagraph(std::mt19937 &random) {
  QString paragraph = QStringLiteral("<p>");
  for (const TopicWord &topic : kTopics)
    if (std::uniform_real_distribution<double>(0, 1)(random) < topic.Share)
      paragraph += QString::fromUtf8(topic.Word) + QLatin1Char(' ');
  return paragraph + QStringLiteral("</p>");
}

QString endToEndTitle(int id) {
  return id % 100 == 0 ? QStringLiteral("Note %1 %2")
                             .arg(id)
                             .arg(QString::fromUtf8(kTopics[1 + (id / 100) % kTitleTopics].Word))
                       : QStringLiteral("Note %1").arg(id);
}

// The search database of the end-to-end account, notes of about ANoteBytes.
void writeEndToEndDatabase(const QString &AFolder, int ANoteBytes) {
  TFinderSearchDB db(QDir(AFolder + QStringLiteral("..")).absolutePath());
  if (!db.OpenSearchDB(AFolder + QStringLiteral("Data/QVSearch.db")).Accepted)
    std::abort();
  std::mt19937 random(42);
  const uint64_t generation = db.CurrentLocation().Generation;
  for (int id = 1; id <= kEndToEndNotes;) {
    db.BeginBatch();
    for (int n = 0; n < 1000 && id <= kEndToEndNotes; ++n, ++id)
      db.StoreNoteText(generation, id, 4096,
                       ExtractIndexText(makeHtml(random, id, ANoteBytes) + topicParagraph(random)));
    db.CommitBatch();
  }
  db.MarkIndexBuilt();
}

// The bare scan's notes: the floor's query, every row read.
std::vector<int> bareScanIds(sqlite3 *raw, const QString &pattern) {
  sqlite3_stmt *statement = nullptr;
  sqlite3_prepare_v2(raw, "SELECT DISTINCT OBJID FROM NOTECONTENT WHERE (CONTENT like ?1)", -1,
                     &statement, nullptr);
  const QByteArray utf8 = pattern.toUtf8();
  sqlite3_bind_text(statement, 1, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
  std::vector<int> ids;
  while (sqlite3_step(statement) == SQLITE_ROW)
    ids.push_back(sqlite3_column_int(statement, 0));
  sqlite3_finalize(statement);
  return ids;
}

// What the search must list: the scan's notes and the title matches.
std::vector<int> expectedIds(std::vector<int> scan, const QString &keyword) {
  for (int id = 1; id <= kEndToEndNotes; ++id)
    if (endToEndTitle(id).contains(keyword, Qt::CaseInsensitive))
      scan.push_back(id);
  std::sort(scan.begin(), scan.end());
  scan.erase(std::unique(scan.begin(), scan.end()), scan.end());
  return scan;
}

// A note list's search task that keeps what it is given.
struct BenchList {
  TQVSearchTask Task;
  std::vector<int> Found;
  BenchList() {
    Task.SearchTaskID = 1;
    Task.DoOnClearSearchNoteList = [this] { Found.clear(); };
    Task.DoOnBeginUpdateSearchNoteList = [] {};
    Task.DoOnEndUpdateSearchNoteList = [] {};
    Task.DoOnAddSearchNote = [this](PRT_Note note) { Found.push_back(note->BaseObj.ObjMemID); };
    Task.DoOnSearchEnd = [](PQVSearchTask) {};
  }
  ~BenchList() { ClearNoteNodeList(Task.CacheSearchNoteList); }
  std::vector<int> Sorted() const {
    std::vector<int> ids = Found;
    std::sort(ids.begin(), ids.end());
    return ids;
  }
};

// The signed-in account of the end-to-end search: its search client is
// the one the client's command window hands the indexer's replies to.
class EndToEndUser : public FakeSearchUser {
public:
  using FakeSearchUser::FakeSearchUser;
  TQVBaseSearchNoteEngine *GetNoteSearchEngine() override {
    return Client ? Client->Engine.get() : nullptr;
  }
  IndexerClient *Client = nullptr;
};

void BM_SearchEndToEnd(benchmark::State &state) {
  const int noteBytes = int(state.range(0));
  const QString folder = NewBenchAccountFolder();
  writeEndToEndDatabase(folder, noteBytes);
  EndToEndUser user(folder);
  for (int id = 1; id <= kEndToEndNotes; ++id)
    user.Store.Notes.Add(id, endToEndTitle(id));
  BenchList list;
  for (int i = 0; i < kEndToEndNotes; ++i)
    AddNoteNode(list.Task.CacheSearchNoteList, user.Store.Notes.GetNote(i));
  IndexerClient client(&user, QStringLiteral(QVFINDER_PATH));
  user.Client = &client;
  const QByteArray file = QFile::encodeName(folder + QStringLiteral("Data/QVSearch.db"));
  sqlite3 *raw = nullptr, *mapped = nullptr;
  sqlite3_open_v2(file.constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_open_v2(file.constData(), &mapped, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_exec(mapped, "PRAGMA mmap_size=1073741824;", nullptr, nullptr, nullptr);
  if (!SearchToEnd(*client.Engine, list.Task, QStringLiteral("warm up")))
    std::abort();
  const pid_t finder = pid_t(client.Engine->FinderProcessId());
  std::vector<double> allRatios, allMappedRatios;
  double worstStall = 0, worstStallCpu = 0;
  bool identical = true;
  bool everyKeywordWithin = true;
  for (auto _ : state) {
    for (const char *word : endToEndKeywords()) {
      const QString keyword = QString::fromUtf8(word);
      const QString pattern = QLatin1Char('%') + keyword + QLatin1Char('%');
      TPairedRatio pairs;
      std::vector<double> mappedRatios, mappedMs;
      std::vector<int> scanned;
      TCost search, scan;
      for (int pair = 0; pair < kPairs; ++pair) {
        pairs.TimeCostPair(
            [&] {
              StallMeter meter;
              search = CostWithProcess(finder, [&] {
                if (!SearchToEnd(*client.Engine, list.Task, keyword))
                  std::abort();
              });
              worstStall = std::max(worstStall, meter.WorstMs());
              worstStallCpu = std::max(worstStallCpu, meter.WorstCpuMs());
              return search;
            },
            [&] { return scan = CostOf([&] { scanned = bareScanIds(raw, pattern); }); });
        allRatios.push_back(search.Seconds / scan.Seconds);
        // Beside the pair, not in it: the figure only informs.
        mappedMs.push_back(1000 * WallSeconds([&] { bareScanIds(mapped, pattern); }));
        mappedRatios.push_back(search.Seconds * 1000 / mappedMs.back());
      }
      const std::vector<int> expected = expectedIds(scanned, keyword);
      const bool same = list.Sorted() == expected;
      identical = identical && same;
      const Spread mappedRatio = Spread::Of(mappedRatios);
      everyKeywordWithin = everyKeywordWithin && pairs.Median() <= kEndToEndBudget &&
                           pairs.CpuMedian() <= kEndToEndBudget;
      pairs.Print(QStringLiteral("end-to-end %1 B %2").arg(noteBytes).arg(keyword).toStdString(),
                  kEndToEndBudget);
      std::printf("%-28s in %5.1f%% of notes; mapped scan %6.1f ms, ratio to it %.3f/%.3f/%.3f; "
                  "results %s\n",
                  "", 100.0 * double(expected.size()) / kEndToEndNotes, Spread::Of(mappedMs).Median,
                  mappedRatio.Min, mappedRatio.Median, mappedRatio.Max,
                  same ? "identical" : "DIFFERENT");
      allMappedRatios.insert(allMappedRatios.end(), mappedRatios.begin(), mappedRatios.end());
    }
  }
  sqlite3_close(raw);
  sqlite3_close(mapped);
  const Spread ratio = Spread::Of(allRatios);
  const Spread mappedRatio = Spread::Of(allMappedRatios);
  std::printf("end-to-end %d B all keywords pooled: ratio min/median/max %.3f/%.3f/%.3f (to the "
              "mapped scan %.3f/%.3f/%.3f); each keyword's median: %s 0.2x; longest UI stall "
              "%.1f ms: %s 16 ms (%.1f ms of the UI thread's CPU: %s 16 ms)\n",
              noteBytes, ratio.Min, ratio.Median, ratio.Max, mappedRatio.Min, mappedRatio.Median,
              mappedRatio.Max, everyKeywordWithin ? "every one within" : "some OVER", worstStall,
              worstStall <= 16 ? "within" : "OVER", worstStallCpu,
              worstStallCpu <= 16 ? "within" : "OVER");
  std::fflush(stdout);
  state.counters["ratio_min"] = ratio.Min;
  state.counters["ratio_median"] = ratio.Median;
  state.counters["ratio_max"] = ratio.Max;
  state.counters["worst_stall_ms"] = worstStall;
  state.counters["worst_stall_cpu_ms"] = worstStallCpu;
  state.counters["database_mb"] = double(QFileInfo(QFile::decodeName(file)).size()) / 1e6;
  if (!identical)
    state.SkipWithError("the search's notes differ from the scan's");
}

BENCHMARK(BM_IndexNotes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Search)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FillTextIndex)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SearchEndToEnd)
    ->Arg(kNoteBytes)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv) {
  if (!InitializeBenchmarks(&argc, argv))
    return 2;
  const BenchEnvironment environment;
  QCoreApplication app(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
