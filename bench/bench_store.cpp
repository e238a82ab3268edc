// Cost of the account's local store.
//
// Loading: opening an account of 20,000 notes in 200 categories (rows only,
// no bodies) through the objects store, against the bare SQLite queries that
// read the same rows and columns.  Budget: 3 times the bare figure.  Closing
// the account (freeing the records) is not timed.
//
// Saving: one changed note saved through the objects store (one transaction
// over the category and note stores) in an account of 20,000 notes and in
// one of 100.  Budget: the large account within 2 times the small one.
//
// Accounts are built once per size in the private temp folder (TMPDIR).
#include "base/db/sqlite3wrap.h"
#include "base/model/qvbase_nodelist.h"
#include "base/store/quivet_notestore.h"
#include "base/store/tqvlocalnotestore.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <map>
#include <memory>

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
      "HasLocalUrl,gi,IsTemplate,generator) values (?,0,?,'3',?,?,1700000000000,1700000000000,?,"
      "'http://example.com/',NULL,NULL,?,0,0,0,1234,0,'0123456789abcdef0123456789abcdef',"
      "'0123456789abcdef0123456789abcdef',0,'Z1NG0000000000000000000000000000000000',0,'')"));
  for (int i = 0; i < ANotes; ++i) {
    note->Reset();
    note->BindInt(1, 1000 + i);
    note->BindText(2, QStringLiteral("rn%1").arg(i));
    note->BindInt(3, 100 + i % CategoryCount);
    note->BindText(4, QStringLiteral("Note title number %1").arg(i));
    note->BindText(5, i % 10 == 0 ? QStringLiteral("tag%1").arg(i % 50) : QString());
    note->BindInt(6, i % 100 == 0 ? 1 : 0);
    note->Step();
  }
  Exec(db, QStringLiteral("COMMIT;"));
  made.emplace(ANotes, folder);
  return folder;
}

void BM_LoadAccountThroughStore(benchmark::State &state) {
  const QString folder = Account(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto store = std::make_unique<TQVLocalObjectsStore>(nullptr, nullptr);
    store->SetDataPath(folder);
    store->Initialize();
    benchmark::DoNotOptimize(store->NoteStore()->NoteCount());
    // Closing the account is not loading it.
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
}

void BM_LoadAccountBareQueries(benchmark::State &state) {
  const QString folder = Account(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TSQLite3Database db;
    db.Open(folder + QStringLiteral("Data/Quivet.db"), SQLITE_OPEN_READWRITE);
    auto categories = db.Prepare(QStringLiteral(
        " select id,SyncOperation,RemoteID,RemoteVersion,ParentID,Name,AccessLevel,Type,"
        "IsDeleted,gi from Categories"));
    int64_t sum = 0;
    while (categories->Step() == SQLITE_ROW) {
      for (int c = 0; c < 10; ++c)
        sum += (c == 2 || c == 3 || c == 5 || c == 9) ? categories->ColumnText(c).size()
                                                      : categories->ColumnInt64(c);
    }
    auto notes = db.Prepare(QStringLiteral(
        " select id,SyncOperation,RemoteID,RemoteVersion,CategoryID,Name,CreatedTime,UpdatedTime,"
        "Tags,SourceUrl,Password,PasswordHint,IsStarred,IsEncrypted,IsDeleted,IsContentChanged,"
        "ContentSummary,ContentSize,ContentTypes,ContentChecksum,LastRemoteContentChecksum,"
        "HasLocalUrl,gi,IsTemplate,generator from Notes"));
    static const bool isText[25] = {false, false, true, true,  false, true,  false, false, true,
                                    true,  true,  true, false, false, false, false, true,  false,
                                    false, true,  true, false, true,  false, true};
    while (notes->Step() == SQLITE_ROW) {
      for (int c = 0; c < 25; ++c)
        sum += isText[c] ? notes->ColumnText(c).size() : notes->ColumnInt64(c);
    }
    auto attachments =
        db.Prepare(QStringLiteral(" select id,NoteID,Name,Type from Attachments order by NoteID"));
    while (attachments->Step() == SQLITE_ROW)
      sum += attachments->ColumnInt64(0);
    benchmark::DoNotOptimize(sum);
  }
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

BENCHMARK(BM_LoadAccountThroughStore)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAccountBareQueries)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveOneChangedNote)->Arg(100)->Arg(20000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
