// The account's local store on real files: schema, reopening, the note
// lifecycle, body files, id allocation, failed opens, category cycles,
// damaged input and the installed note template list.
#include "base/bases/tqvbasesearchnoteengine.h"
#include "base/db/heldtempfile.h"
#include "base/db/quivet_models_tables.h"
#include "base/db/sqlite3wrap.h"
#include "base/files/quivet_utils.h"
#include "base/model/global_id.h"
#include "base/model/qvbase_nodelist.h"
#include "base/settings/quivet_folders.h"
#include "base/settings/tqvbasenet.h"
#include "base/store/quivet_notestore.h"
#include "base/store/quivet_storedb.h"
#include "base/store/tqvlocalattachstore.h"
#include "base/store/tqvlocalcategorystore.h"
#include "base/store/tqvlocalnotestore.h"
#include "base/store/tqvnotecontentfiles.h"
#include "platform/uidispatcher.h"

#include "allocatorsettings_spy.h"
#include "fakes_user.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Keeps the removal notices the store gives the account's search client.
class RemovalRecorder : public TQVBaseSearchNoteEngine {
public:
  // The base class gets no application or user here; this engine searches nothing, and the
  // overrides below are empty but for the removal notice.
  RemovalRecorder() : TQVBaseSearchNoteEngine(nullptr) {}
  bool Search(PQVSearchTask, const QString &) override { return false; }
  void InitSearchDB() override {}
  void NotifyFinderSearchEnd(PQVSearchTask) override {}
  void UpdateSearchResult(PQVSearchTask, const QString &) override {}
  void NotifyCancelLastSearch(PQVSearchTask) override {}
  void NotifyUpdateSearchFlush(int32_t, const QString &) override {}
  // Appending and copying both happen under fLock, so the list can be read while another thread
  // reports a removal.
  void NotifyNoteRemoved(int32_t ANoteLocalID) override {
    std::lock_guard<std::mutex> lock(fLock);
    fRemoved.push_back(ANoteLocalID);
  }
  // Returns a copy, so the caller can compare it after the lock is released.
  std::vector<int32_t> Removed() {
    std::lock_guard<std::mutex> lock(fLock);
    return fRemoved;
  }

private:
  std::mutex fLock;
  std::vector<int32_t> fRemoved;
};

// A user whose search engine is the recorder, which is how the store's removal notices come to be
// visible in the tests.
class SearchingUser : public FakeQuivetUser {
public:
  using FakeQuivetUser::FakeQuivetUser;
  TQVBaseSearchNoteEngine *GetNoteSearchEngine() override { return &Search; }
  RemovalRecorder Search;
};

// Each test has an account folder of its own that stays the same from one Open to the next, so a
// second Open acts as a restart of the program on the files the first run left.
class LocalStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    fUser.SetQuivetUserID(4242);
    fUser.SetQuivetUserIDStr(QStringLiteral("4242"));
    // The folder ends with a slash because the paths below are made by plain concatenation.
    fFolder = qvtest::makeTempDir(QStringLiteral("acct")) + QLatin1Char('/');
  }

  TQVLocalObjectsStore &Open() {
    // The old store has to be gone before the new one is built. With the assignment alone,
    // make_unique would run first and the new store would open the files while the old one still
    // held them. Ids, not record pointers, are carried across this call.
    fStore.reset();
    fStore = std::make_unique<TQVLocalObjectsStore>(&fApp, &fUser);
    fStore->SetDataPath(fFolder);
    // A short limit makes the tests with a held database give up quickly; the copy test that waits
    // for another connection raises it.
    fStore->SetUIBusyTimeout(std::chrono::milliseconds(50));
    fStore->SetAttachStoreFactory([](TQVBaseApp *AApp, TQVBaseLocalObjectsStore *AStore) {
      return std::make_unique<TQVLocalAttachStore>(AApp, AStore);
    });
    fStore->Initialize();
    return *fStore;
  }

  // Follows fStore, so it may be used only after Open, and a reference kept from before a reopen
  // is stale.
  TQVLocalCategoryStore &Cats() { return *fStore->CategoryStore(); }
  TQVLocalNoteStore &Notes() { return *fStore->NoteStore(); }
  QString DBFile() const { return fFolder + QStringLiteral("Data/Quivet.db"); }

  // Breaks the page of the database that holds the text "MARK-0020-": a scan
  // of that table stops there, with the rows behind it unread.
  void DamagePageOfRow20() {
    // A failed assertion in a void helper leaves just the helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    QFile file(DBFile());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Searches the main database file, so the rows must have reached it and not just the WAL. They
    // have once Exec's connection, the last one on the file, has closed and folded the WAL in.
    const qsizetype at = file.readAll().indexOf("MARK-0020-");
    ASSERT_GT(at, 0);
    // Integer division drops the offset within the page: a hit at 10000 gives 10000 / 4096 * 4096
    // = 8192, where that page begins and its type byte lies.
    ASSERT_TRUE(file.seek(at / 4096 * 4096));
    file.write(QByteArray(8, '\xEE')); // no valid b-tree page type
  }

  PRT_Note NoteWithBody(PRT_Category ACategory, const QString &ATitle, const QString &ABody) {
    PRT_Note note = Notes().NewNote(ACategory);
    note->RemoteInfo.NoteTitle = ATitle;
    // A note without a loaded body may have no ContentAccess, so it is made before the text is
    // set. The text is in memory only until a save writes it.
    EnsureNoteContentAccess(note->RemoteInfo, note);
    note->RemoteInfo.ContentAccess->NoteContent = ABody;
    return note;
  }

  QString LoadBody(PRT_Note ANote) {
    Notes().UnLoadNoteContent(ANote);
    Notes().LoadNoteContent(ANote);
    return ANote->RemoteInfo.ContentAccess ? ANote->RemoteInfo.ContentAccess->NoteContent
                                           : QStringLiteral("<none>");
  }

  QString SyncDBFile() const { return fFolder + QStringLiteral("Data/QVSync.db"); }

  static QString JournalMode(const QString &AFile) {
    TSQLite3Database db;
    if (!db.Open(AFile, SQLITE_OPEN_READWRITE))
      return QStringLiteral("<cannot open>");
    auto mode = db.Prepare(QStringLiteral("PRAGMA journal_mode;"));
    return mode->Step() == SQLITE_ROW ? mode->ColumnText(0) : QStringLiteral("<failed>");
  }

  // Runs SQL on the database file outside the store.
  void Exec(const QString &ASQL) {
    // May create the file, which the migration test needs. The connection closes on return, so
    // call this with the store closed when the change has to be in the main file or the journal
    // mode is to switch.
    TSQLite3Database db;
    ASSERT_TRUE(db.Open(DBFile(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
    ASSERT_TRUE(db.Execute(ASQL)) << ASQL.toStdString();
  }

  bool LogHas(const QString &AText) {
    for (const QString &line : fApp.LogLines()) {
      if (line.contains(AText))
        return true;
    }
    return false;
  }

  // The store is given pointers to the application and the user, so it is declared last and
  // destroyed first.
  FakeApp fApp;
  SearchingUser fUser{nullptr};
  QString fFolder;
  std::unique_ptr<TQVLocalObjectsStore> fStore;
};

TEST(TableDefinitions, BuildCreateTableSQL) {
  EXPECT_EQ(BuildCreateTableSQL(QStringLiteral("cmdat"), CmdatTableFields()),
            QStringLiteral("CREATE TABLE IF NOT EXISTS cmdat (id INTEGER PRIMARY KEY ASC,odat "
                           "INTEGER NOT NULL DEFAULT 0,oparam INTEGER NOT NULL DEFAULT 0,edat "
                           "INTEGER NOT NULL DEFAULT 0,eparam INTEGER NOT NULL DEFAULT 0,idat "
                           "INTEGER NOT NULL DEFAULT 0,sdat TEXT)"));
  // No usable field gives no statement at all, because a table without columns is not valid SQL.
  // An empty table name below gives the same result.
  TDataFields fields{};
  EXPECT_EQ(BuildCreateTableSQL(QStringLiteral("t"), fields), QString());
  // A field without a type or without a name is skipped. Only b is left, and no stray comma may
  // stand in its place.
  fields[0] = {dftNone, QStringLiteral("a")};
  fields[1] = {dftString, QString()};
  fields[2] = {dftInteger, QStringLiteral("b")};
  EXPECT_EQ(BuildCreateTableSQL(QStringLiteral("t"), fields),
            QStringLiteral("CREATE TABLE IF NOT EXISTS t (b INTEGER NOT NULL DEFAULT 0)"));
  EXPECT_EQ(BuildCreateTableSQL(QString(), CmdatTableFields()), QString());
}

TEST(StoreTimes, RoundTripThroughUtcMilliseconds) {
  // A time kept as a fraction of a day cannot hold a value such as 123 ms exactly, so the way back
  // has to round to the nearest millisecond for the two to be equal.
  for (int64_t ms : {int64_t(0), int64_t(1700000000123), int64_t(951782400000)})
    EXPECT_EQ(DateTimeToUnixMs(UnixMsToDateTime(ms)), ms);
}

TEST_F(LocalStoreTest, FreshAccountGetsSchemaVersionAndDefaults) {
  TQVLocalObjectsStore &store = Open();
  ASSERT_TRUE(store.IsObjInitialized());
  EXPECT_TRUE(store.IsSyncInitialized());
  EXPECT_TRUE(QFileInfo::exists(fFolder + QStringLiteral("Data/QVSync.db")));
  // A connection of the test's own, beside the open store, sees just what the store has committed.
  TSQLite3Database db;
  ASSERT_TRUE(db.Open(DBFile(), SQLITE_OPEN_READWRITE));
  auto tables = db.Prepare(
      QStringLiteral("select count(*) from sqlite_master where type='table' and name in "
                     "('Categories','Notes','localurl','Attachments','Settings','cmdat')"));
  ASSERT_EQ(tables->Step(), SQLITE_ROW);
  EXPECT_EQ(tables->ColumnInt(0), 6);
  // In a LIKE pattern the underscore matches any one character. The indexes SQLite makes for
  // itself begin with "sqlite_" and are not counted.
  auto indexes =
      db.Prepare(QStringLiteral("select count(*) from sqlite_master where type='index' and name "
                                "like 'Idx_%'"));
  ASSERT_EQ(indexes->Step(), SQLITE_ROW);
  EXPECT_EQ(indexes->ColumnInt(0), 4);
  auto version = db.Prepare(QStringLiteral("select Value from Settings where Key='DB.Version'"));
  ASSERT_EQ(version->Step(), SQLITE_ROW);
  EXPECT_EQ(version->ColumnText(0), QStringLiteral("5.0"));
  // The defaults come from opening the empty account, one below each root; no test code creates
  // them.
  ASSERT_NE(Cats().DefaultPrivate(), nullptr);
  ASSERT_NE(Cats().DefaultPublic(), nullptr);
  EXPECT_EQ(Cats().DefaultPrivate()->ParentCategory, Cats().PrivateRoot());
  EXPECT_EQ(Cats().DefaultPublic()->ParentCategory, Cats().PublicRoot());
  EXPECT_EQ(Cats().DefaultPrivate()->RemoteInfo.CategoryName, QStringLiteral("默认分类"));
}

TEST_F(LocalStoreTest, OlderNotesTableIsMigratedAndKeepsRows) {
  // The account starts with a database that has a Notes table and nothing else. The table lacks
  // IsTemplate, gi and generator, so opening has to add those columns to it and create the other
  // tables beside it.
  ASSERT_TRUE(QDir().mkpath(fFolder + QStringLiteral("Data")));
  Exec(QStringLiteral("CREATE TABLE Notes (id INTEGER PRIMARY KEY,lvr INTEGER NOT NULL DEFAULT "
                      "0,SyncOperation INTEGER NOT NULL,RemoteID TEXT,RemoteVersion TEXT,"
                      "CategoryID INTEGER NOT NULL,Name TEXT,Tags TEXT,SourceUrl TEXT,Password "
                      "TEXT,PasswordHint TEXT,IsStarred INTEGER,IsEncrypted INTEGER,IsDeleted "
                      "INTEGER,IsContentChanged INTEGER,ContentSummary TEXT,ContentSize "
                      "INTEGER,ContentTypes INTEGER,ContentChecksum TEXT,"
                      "LastRemoteContentChecksum TEXT,HasLocalUrl INTEGER,CreatedTime "
                      "INTEGER,UpdatedTime INTEGER)"));
  Exec(QStringLiteral("insert into Notes(id,SyncOperation,CategoryID,Name) values (7,0,0,'old')"));
  Open();
  PRT_Note note = Notes().FindNoteByLocalID(7);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->RemoteInfo.NoteTitle, QStringLiteral("old"));
  // Row 7 predates the column, so its value comes from the migration and has to read as false.
  EXPECT_FALSE(note->RemoteInfo.IsTemplate);
  // The old table had no place for this value. Finding it after another reopen proves that the
  // column is in the file and not just in the loaded record.
  note->RemoteInfo.Generator = QStringLiteral("gen.a");
  MarkNoteChanged(note);
  fStore->SaveChanges();
  Open();
  EXPECT_EQ(Notes().FindNoteByLocalID(7)->RemoteInfo.Generator, QStringLiteral("gen.a"));
}

TEST_F(LocalStoreTest, ReopenedStoreLoadsEverythingBack) {
  Open();
  PRT_Category work = Cats().NewCategory(Cats().PrivateRoot());
  ASSERT_NE(work, nullptr);
  work->RemoteInfo.CategoryName = QStringLiteral("Work");
  PRT_Category sub = Cats().NewCategory(work);
  // The body has a two-byte character and one outside the first plane, to test both the size and
  // the way through the file.
  const QString body = QStringLiteral("<p>h\u00e9llo \U0001F600</p>");
  PRT_Note kept = NoteWithBody(sub, QStringLiteral("kept"), body);
  kept->RemoteInfo.Tags = QStringLiteral("a,b");
  // Setting Tags changes just the text; this call files the note under the tag categories that are
  // counted after the reopen.
  Cats().SetNoteTags(kept, false);
  Notes().SetNoteIsStared(kept, true);
  const TDateTime created = kept->RemoteInfo.CreatedTime;
  PRT_Note trashed = NoteWithBody(work, QStringLiteral("trashed"), QStringLiteral("x"));
  Notes().DeleteNote(trashed);
  fStore->SaveChanges();
  // The size counts UTF-16 units, not characters or bytes: the emoji counts as two, so this body
  // has 15.
  EXPECT_EQ(kept->LocalInfo.ContentSize, body.size());
  EXPECT_EQ(kept->LocalInfo.ContentChecksum, StringMD5Hex(body));
  const int32_t keptID = kept->BaseObj.ObjMemID;
  const int32_t trashedID = trashed->BaseObj.ObjMemID;
  const int32_t subID = sub->BaseObj.ObjMemID;

  Open();
  // Two defaults, Work and its child. The roots, the trash, the starred list and the tags are not
  // in this count.
  EXPECT_EQ(Cats().CategoryCount(), 4);
  PRT_Category loadedSub = Cats().FindCategoryByID(subID);
  ASSERT_NE(loadedSub, nullptr);
  ASSERT_NE(loadedSub->ParentCategory, nullptr);
  EXPECT_EQ(loadedSub->ParentCategory->RemoteInfo.CategoryName, QStringLiteral("Work"));
  EXPECT_EQ(loadedSub->ParentCategory->ParentCategory, Cats().PrivateRoot());
  PRT_Note k = Notes().FindNoteByLocalID(keptID);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->NoteCategory, loadedSub);
  EXPECT_EQ(k->RemoteInfo.NoteTitle, QStringLiteral("kept"));
  EXPECT_TRUE(k->RemoteInfo.IsStarred);
  // The time may be off by rounding. The unit is days, so the tolerance of 2 / 86400000 is two
  // milliseconds.
  EXPECT_NEAR(k->RemoteInfo.CreatedTime, created, 2.0 / 86400000.0);
  EXPECT_EQ(Cats().Category_Stared()->TotalNoteCount, 1);
  ASSERT_NE(Cats().FindTagCategory(QStringLiteral("a")), nullptr);
  EXPECT_EQ(Cats().FindTagCategory(QStringLiteral("b"))->TotalNoteCount, 1);
  EXPECT_EQ(LoadBody(k), body);
  PRT_Note t = Notes().FindNoteByLocalID(trashedID);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->RemoteInfo.IsDeleted);
  // The note was made in Work, but a deleted note is filed under the trash on load as well.
  EXPECT_EQ(t->NoteCategory, Cats().Trash());
  EXPECT_EQ(Cats().Trash()->TotalNoteCount, 1);
}

// Loaded titles and service ids are shared strings over the load's blocks:
// a copy taken from a record stays whole after the store is gone.
TEST_F(LocalStoreTest, TextsTakenFromLoadedNotesOutliveTheStore) {
  Open();
  const QStringList titles = {QStringLiteral("plain title"), QStringLiteral("标题 \U0001F600")};
  std::vector<int32_t> ids;
  for (const QString &title : titles) {
    PRT_Note note = NoteWithBody(Cats().PrivateRoot(), title, QStringLiteral("<p>x</p>"));
    // The service id is the second of the two texts taken from the record, so both kinds are
    // covered, each with a plain and a Chinese title.
    note->RemoteInfo.QuivetRemoteID = QStringLiteral("remote-") + title;
    MarkNoteChanged(note);
    ids.push_back(note->BaseObj.ObjMemID);
  }
  fStore->SaveChanges();
  Open();
  QStringList kept;
  for (const int32_t id : ids) {
    PRT_Note note = Notes().FindNoteByLocalID(id);
    ASSERT_NE(note, nullptr);
    kept << note->RemoteInfo.NoteTitle << note->RemoteInfo.QuivetRemoteID;
  }
  // From here on the records are gone and the copies in kept have to hold their characters by
  // themselves.
  fStore.reset();
  // Appending makes this string take a buffer of its own; the other three are read from whatever
  // they shared with the load.
  kept[0].append(QStringLiteral(" changed"));
  EXPECT_EQ(kept, QStringList({titles[0] + QStringLiteral(" changed"),
                               QStringLiteral("remote-") + titles[0], titles[1],
                               QStringLiteral("remote-") + titles[1]}));
}

// A load large enough to have tuned the allocator once leaves no setting behind
// that would slow every later allocation of the process.
TEST_F(LocalStoreTest, ALargeLoadLeavesTheAllocatorSettingsAlone) {
  // Opening and closing once creates the tables that the insert below needs.
  Open();
  fStore.reset();
  // One recursive query makes the ids 1 to 14000 and a row for each, which is much quicker than as
  // many inserts.
  Exec(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < "
                      "14000) insert into Notes(id, SyncOperation, CategoryID, Name) select i, 0, "
                      "0, 'n' || i from n"));
  // The counter covers the whole process, so it is read just before the load and compared with its
  // value after it.
  const int before = qvtest::allocatorSettingCalls.load();
  Open();
  EXPECT_EQ(Notes().GetNoteCount(), 14000);
  EXPECT_EQ(qvtest::allocatorSettingCalls.load(), before);
}

TEST_F(LocalStoreTest, NoteLifecycle) {
  Open();
  PRT_Category a = Cats().NewCategory(Cats().PrivateRoot());
  PRT_Category b = Cats().NewCategory(Cats().PrivateRoot());
  PRT_Note note = NoteWithBody(a, QStringLiteral("n"), QStringLiteral("<p>body</p>"));
  Notes().SetNoteIsStared(note, true);
  fStore->SaveChanges();

  // The copy gets an id and a title of its own, but stays in the same category. Its body is read
  // from disk, which shows that the file was copied too.
  PRT_Note copy = Notes().CopyNoteAsNew(note);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->BaseObj.ObjMemID, note->BaseObj.ObjMemID);
  EXPECT_EQ(copy->RemoteInfo.NoteTitle, QStringLiteral("n[副本]"));
  EXPECT_EQ(copy->NoteCategory, a);
  EXPECT_EQ(LoadBody(copy), QStringLiteral("<p>body</p>"));

  Cats().SetNoteCategory(note, b);
  EXPECT_EQ(note->NoteCategory, b);
  // Category a held the note and its copy, so one is left there after the move. The starred count
  // of 1 shows that the copy did not take over the star.
  EXPECT_EQ(a->TotalNoteCount, 1);
  EXPECT_EQ(b->TotalNoteCount, 1);
  EXPECT_EQ(Cats().Category_Stared()->TotalNoteCount, 1);
  Cats().SetNoteCategory(note, Cats().Trash());
  EXPECT_EQ(note->NoteCategory, b) << "a virtual destination changes nothing";

  // The first delete moves the note to the trash and takes it off the counts of its category and
  // of the starred list.
  Notes().DeleteNote(note);
  EXPECT_TRUE(note->RemoteInfo.IsDeleted);
  EXPECT_EQ(note->NoteCategory, Cats().Trash());
  EXPECT_EQ(b->TotalNoteCount, 0);
  EXPECT_EQ(Cats().Category_Stared()->TotalNoteCount, 0);

  TNoteNodeList list;
  AddNoteNode(list, note);
  Notes().RestoreDeletedNotes(&list);
  EXPECT_FALSE(note->RemoteInfo.IsDeleted);
  // Restoring puts the note back where it was before the trash, so the deletion has to keep that
  // category somewhere.
  EXPECT_EQ(note->NoteCategory, b);
  EXPECT_EQ(Cats().Category_Stared()->TotalNoteCount, 1);
  // Clears the nodes of the list; the note itself is used further on.
  ClearNoteNodeList(list);

  // The note was restored, so the first of these calls puts it in the trash again and the second
  // deletes it for good. It then belongs to no category, but row and body stay until the service
  // has been told.
  Notes().DeleteNote(note);
  Notes().DeleteNote(note);
  EXPECT_EQ(note->LocalInfo.SyncOp, soLocalDelete);
  EXPECT_EQ(note->NoteCategory, nullptr);
  fStore->SaveChanges();

  const QString bodyFile = Notes().GetNoteLocalUrl(note);
  EXPECT_TRUE(QFileInfo::exists(bodyFile));
  EXPECT_TRUE(fUser.Search.Removed().empty()) << "the body is still there until the sync";
  // This mode is what makes SaveChange remove the row and the body file. The record ends as
  // chgInvalidData, so that nobody saves it again.
  note->BaseObj.DataChangeMode = chgDelete;
  Notes().SaveChange(nullptr, note, true);
  EXPECT_EQ(note->BaseObj.DataChangeMode, chgInvalidData);
  EXPECT_FALSE(QFileInfo::exists(bodyFile));
  const int32_t removedID = note->BaseObj.ObjMemID;
  EXPECT_EQ(fUser.Search.Removed(), std::vector<int32_t>{removedID})
      << "the indexer is told to drop the removed note's text";

  Open();
  EXPECT_EQ(Notes().FindNoteByLocalID(removedID), nullptr);
  // The copy is the one note left.
  EXPECT_EQ(Notes().NoteCount(), 1);
}

// A note removed for good takes its attachments with it; another note's
// stay.
TEST_F(LocalStoreTest, RemovingANoteRemovesItsAttachmentsRowsAndFiles) {
  Open();
  auto &attachs = *static_cast<TQVLocalAttachStore *>(fStore->GetAttachs());
  PRT_Note gone = NoteWithBody(nullptr, QStringLiteral("gone"), QStringLiteral("g"));
  PRT_Note kept = NoteWithBody(nullptr, QStringLiteral("kept"), QStringLiteral("k"));
  fStore->SaveChanges();
  // Maps each attachment id to its note. Two belong to the note that goes and one to the note that
  // stays, so removing too few or too many shows.
  std::map<int32_t, PRT_Note> owners;
  for (PRT_Note owner : {gone, gone, kept}) {
    PRT_Attach attach = attachs.NewAttach(owner, chgNew, 0);
    // NewAttach takes the note, yet the test sets the row's NoteID by hand before the row is
    // saved; the removal has to find the attachments by it.
    attach->LocalInfo.NoteID = owner->BaseObj.ObjMemID;
    attach->RemoteInfo.AttachName = QStringLiteral("a.bin");
    ASSERT_TRUE(attachs.WriteAttachData(attach->BaseObj.ObjMemID, QByteArray("bytes")));
    attachs.SaveChange(nullptr, attach);
    owners[attach->BaseObj.ObjMemID] = owner;
    attachs.FreeAttach(nullptr, attach);
  }

  // Two deletes and a save bring the note to the state from which chgDelete removes it: first the
  // trash, then deleted for good.
  Notes().DeleteNote(gone);
  Notes().DeleteNote(gone);
  fStore->SaveChanges();
  gone->BaseObj.DataChangeMode = chgDelete;
  Notes().SaveChange(nullptr, gone, true);
  ASSERT_EQ(gone->BaseObj.DataChangeMode, chgInvalidData);

  for (const auto &[id, owner] : owners) {
    const bool stays = owner == kept;
    EXPECT_EQ(QFileInfo::exists(attachs.GetAttachLocalUrl(id)), stays) << id;
    // A removed attachment is looked up by its id and must give null, so that no row is left
    // pointing to a missing file.
    PRT_Attach row = attachs.GetAttachByID(nullptr, owner, id);
    EXPECT_EQ(row != nullptr, stays) << id;
    attachs.FreeAttach(nullptr, row);
  }
}

// Bodies of notes never stored (a crash between body and row) lie under ids
// that are handed out again, in the first fresh id's bucket folder or a
// later one; none of them shows in a new note, and stored bodies stay.
TEST_F(LocalStoreTest, LeftoverBodiesUnderFreshIdsNeverShowInNewNotes) {
  Open();
  PRT_Note stored = NoteWithBody(nullptr, QStringLiteral("kept"), QStringLiteral("kept body"));
  fStore->SaveChanges();
  const int32_t base = stored->BaseObj.ObjMemID;
  // The flag tells whether the leftover is a pending body or a normal one. The offsets 2 and 3 lie
  // near the stored note, and 600 is far enough away to fall into another bucket folder.
  const std::map<int32_t, bool> leftovers{{base + 2, true}, {base + 3, false}, {base + 600, true}};
  for (const auto &[id, pending] : leftovers) {
    const QString file = pending ? NotePendingBodyFile(fFolder, id) : NoteBodyFile(fFolder, id);
    QString error;
    ASSERT_TRUE(WriteNoteBodyFile(file, QStringLiteral("stale"), false, &error))
        << error.toStdString();
  }

  Open();
  for (int32_t i = 1; i <= 600; ++i) {
    PRT_Note fresh = Notes().NewNote(Cats().DefaultPrivate());
    ASSERT_NE(fresh, nullptr);
    if (leftovers.count(fresh->BaseObj.ObjMemID)) {
      EXPECT_EQ(LoadBody(fresh), QStringLiteral("<none>")) << fresh->BaseObj.ObjMemID;
    }
  }
  // The stored note's body lies among the leftovers and must not be taken for one of them.
  EXPECT_EQ(LoadBody(Notes().FindNoteByLocalID(base)), QStringLiteral("kept body"));
}

TEST_F(LocalStoreTest, IdsOfRemovedNotesAreNeverHandedOutAgain) {
  Open();
  PRT_Note first = NoteWithBody(nullptr, QStringLiteral("1"), QStringLiteral("one"));
  PRT_Note last = NoteWithBody(nullptr, QStringLiteral("2"), QStringLiteral("two"));
  fStore->SaveChanges();
  // This is the highest id in the table. Once its row is gone, an allocator that took the highest
  // stored id plus one would hand it out again.
  const int32_t lastID = last->BaseObj.ObjMemID;
  EnsureNoteContentAccess(last->RemoteInfo, last);
  last->RemoteInfo.ContentAccess->NoteContent = QStringLiteral("pending of the removed note");
  // Gives the note a pending body beside the normal one, so the removal has two files to delete.
  ASSERT_TRUE(Notes().SaveNoteUpdateContent(last, true, 0));
  last->BaseObj.DataChangeMode = chgDelete;
  Notes().SaveChange(nullptr, last, true);
  ASSERT_EQ(last->BaseObj.DataChangeMode, chgInvalidData);
  (void)first;

  Open();
  PRT_Note fresh = Notes().NewNote(Cats().DefaultPrivate());
  ASSERT_NE(fresh, nullptr);
  EXPECT_GT(fresh->BaseObj.ObjMemID, lastID);
  EXPECT_EQ(LoadBody(fresh), QStringLiteral("<none>"));
}

TEST_F(LocalStoreTest, PendingBodyWinsUntilTheNextNormalSave) {
  Open();
  PRT_Note note = NoteWithBody(nullptr, QStringLiteral("p"), QStringLiteral("saved"));
  fStore->SaveChanges();
  const QString normal = Notes().GetNoteLocalUrl(note);
  const QString pending = Notes().GetNoteLocalUpdateUrl(note);
  // Id 1 would give Notes/0000/1.db: the bucket folder comes first, then the bare id.
  EXPECT_TRUE(normal.endsWith(QStringLiteral("/Notes/0000/") +
                              QString::number(note->BaseObj.ObjMemID) + QStringLiteral(".db")));

  EnsureNoteContentAccess(note->RemoteInfo, note);
  note->RemoteInfo.ContentAccess->NoteContent = QStringLiteral("pending");
  // This save goes to the pending file and leaves the normal one alone. As long as the pending
  // file exists, a load prefers it.
  ASSERT_TRUE(Notes().SaveNoteUpdateContent(note, true, 0));
  EXPECT_TRUE(QFileInfo::exists(pending));
  EXPECT_EQ(LoadBody(note), QStringLiteral("pending"));
  // A normal save has to remove the pending file as well. If it stayed, the next load would show
  // the older pending text instead of what was just saved.
  ASSERT_TRUE(Notes().SaveNoteContent(note, false, 0));
  EXPECT_FALSE(QFileInfo::exists(pending));
  EXPECT_EQ(LoadBody(note), QStringLiteral("pending"));

  // An empty body is stored as a single blank. The size counts that blank, while the checksum is
  // the MD5 of the empty text, so size and checksum do not describe the same string.
  note->RemoteInfo.ContentAccess->NoteContent = QString();
  ASSERT_TRUE(Notes().SaveNoteContent(note, false, 0));
  EXPECT_EQ(note->LocalInfo.ContentSize, 1);
  EXPECT_EQ(note->LocalInfo.ContentChecksum, QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
  EXPECT_EQ(LoadBody(note), QStringLiteral(" "));

  // A crash after the pending write: the next run reads the pending body.
  note->RemoteInfo.ContentAccess->NoteContent = QStringLiteral("typed before the crash");
  ASSERT_TRUE(Notes().SaveNoteUpdateContent(note, true, 0));
  const int32_t id = note->BaseObj.ObjMemID;
  Open();
  EXPECT_EQ(LoadBody(Notes().FindNoteByLocalID(id)), QStringLiteral("typed before the crash"));
}

// What a kill leaves in the middle of a lock (the row stored as locked, the
// body still plain) or of an unlock (the plain body written as pending, the
// row still locked with the cipher's size): the next load finds the note
// unlocked with its text and that text's size, to go up; a note locked whole
// stays locked.  Bodies of every form a person can lock: HTML, plain text
// and an empty note (stored as a blank).
TEST_F(LocalStoreTest, ALockOrUnlockCutShortIsRepairedOnLoad) {
  for (const QString &plain :
       {QStringLiteral("<p>日记 plain</p>"), QStringLiteral("日记 plain text"), QString()}) {
    SCOPED_TRACE(plain.toStdString());
    fFolder = qvtest::makeTempDir(QStringLiteral("acct")) + QLatin1Char('/');
    Open();
    // The form in which the body is stored: an empty text becomes one blank, so later comparisons
    // use this value and not the original.
    const QString stored = plain.isEmpty() ? QStringLiteral(" ") : plain;
    PRT_Note cutLock = NoteWithBody(nullptr, QStringLiteral("lock"), plain);
    PRT_Note cutUnlock = NoteWithBody(nullptr, QStringLiteral("unlock"), plain);
    PRT_Note locked = NoteWithBody(nullptr, QStringLiteral("locked"), plain);
    fStore->SaveChanges();
    // Two notes are locked properly here. One of them is then taken back halfway; the other stays
    // whole as the control.
    ASSERT_TRUE(Notes().EncryptNote(cutUnlock, QStringLiteral("pw"), QStringLiteral("hint")));
    ASSERT_TRUE(Notes().EncryptNote(locked, QStringLiteral("pw"), QString()));
    // Marks the note as having nothing to send, so the operation found after the load must have
    // been set by the repair.
    SetNoteSyncOp(cutLock->LocalInfo, soLocalNone);
    // Builds the half-done lock by hand: the row says encrypted and has a password value, while
    // the body file is still the plain text written above.
    cutLock->RemoteInfo.IsEncrypted = true;
    cutLock->RemoteInfo.Password = Notes().EncodePassword(QStringLiteral("pw"));
    MarkNoteChanged(cutLock);
    Notes().SaveChange(nullptr, cutLock, true);
    EnsureNoteContentAccess(cutUnlock->RemoteInfo, cutUnlock);
    // Builds the half-done unlock: the plain text goes to the pending file only, and the stored
    // row still describes the cipher.
    cutUnlock->RemoteInfo.ContentAccess->NoteContent = plain;
    cutUnlock->RemoteInfo.IsEncrypted = false;
    ASSERT_TRUE(Notes().SaveNoteUpdateContent(cutUnlock, true, 0));
    cutUnlock->BaseObj.DataChangeMode = chgNone; // killed before its row was stored
    const int32_t ids[] = {cutLock->BaseObj.ObjMemID, cutUnlock->BaseObj.ObjMemID};
    const int32_t lockedId = locked->BaseObj.ObjMemID;

    // The second run starts from what the first one repaired. It shows that the repair was stored
    // and that a mended note is not changed again.
    for (int run = 0; run < 2; ++run) {
      Open();
      for (const int32_t id : ids) {
        PRT_Note note = Notes().FindNoteByLocalID(id);
        ASSERT_NE(note, nullptr);
        EXPECT_FALSE(note->RemoteInfo.IsEncrypted) << id;
        EXPECT_TRUE(note->RemoteInfo.Password.isEmpty());
        EXPECT_NE(note->LocalInfo.SyncOp, soLocalNone) << "the change is to go up";
        EXPECT_TRUE(note->LocalInfo.IsNoteChangeFlag & noteChangeBody);
        // The row of the cut unlock had the cipher's size. The repaired value is that of the plain
        // text: 15 for the HTML body and 1 for the empty one.
        EXPECT_EQ(note->LocalInfo.ContentSize, stored.size()) << id;
        EXPECT_EQ(LoadBody(note), stored);
      }
      PRT_Note note = Notes().FindNoteByLocalID(lockedId);
      EXPECT_TRUE(note->RemoteInfo.IsEncrypted);
      // The locked note's body is still cipher text, so the repair did not mistake it for a plain
      // body.
      EXPECT_NE(LoadBody(note), stored);
      EXPECT_TRUE(Notes().DecryptNote(note, QStringLiteral("pw")));
      EXPECT_EQ(LoadBody(note), stored);
      // Locks the note again so that the next run finds it in the same state as this one did.
      ASSERT_TRUE(Notes().EncryptNote(note, QStringLiteral("pw"), QString()));
    }
  }
}

// A lock killed after its cipher body was written but before the row took
// that body's size and checksum: the next load gives the row the cipher's,
// and the note stays locked with its text.
TEST_F(LocalStoreTest, ALockKilledBeforeItsRowTookTheCipherIsMendedOnLoad) {
  Open();
  const QString plain = QStringLiteral("<p>日记 plain</p>");
  PRT_Note note = NoteWithBody(nullptr, QStringLiteral("lock"), plain);
  fStore->SaveChanges();
  // The values of the plain body are kept so that they can be put back into the row after the lock
  // has replaced them.
  const QString plainSum = note->LocalInfo.ContentChecksum;
  const int32_t plainSize = note->LocalInfo.ContentSize;
  ASSERT_TRUE(Notes().EncryptNote(note, QStringLiteral("pw"), QString()));
  const QString cipherSum = note->LocalInfo.ContentChecksum;
  const int32_t cipherSize = note->LocalInfo.ContentSize;
  // If both sums were equal, the mended row could not be told from the stale one.
  ASSERT_NE(cipherSum, plainSum);
  note->LocalInfo.ContentChecksum = plainSum; // the row as the lock's first save left it
  note->LocalInfo.ContentSize = plainSize;
  MarkNoteChanged(note);
  // After this save the file holds the cipher while the row describes the plain body, although
  // both say the note is locked.
  Notes().SaveChange(nullptr, note, true);
  const int32_t id = note->BaseObj.ObjMemID;

  Open();
  PRT_Note loaded = Notes().FindNoteByLocalID(id);
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->RemoteInfo.IsEncrypted);
  EXPECT_EQ(loaded->LocalInfo.ContentChecksum.toStdString(), cipherSum.toStdString());
  EXPECT_EQ(loaded->LocalInfo.ContentSize, cipherSize);
  EXPECT_TRUE(loaded->LocalInfo.IsNoteChangeFlag & noteChangeBody) << "the lock is to go up";
  EXPECT_TRUE(Notes().DecryptNote(loaded, QStringLiteral("pw")));
  EXPECT_EQ(LoadBody(loaded), plain);
}

// A file in WAL mode stops its readers only while another connection holds
// it exclusively; an older file in rollback mode cannot switch while another
// connection holds its lock.
TEST_F(LocalStoreTest, BusyDatabaseIsLeftAloneAndNothingIsCreated) {
  // Prepare sets the journal mode of the file, and Hold is what the other connection runs to keep
  // the store out.
  struct Case {
    const char *Name;
    const char *Prepare;
    const char *Hold;
  } const cases[] = {
      {"WAL file held exclusively", "SELECT 1;", "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;"},
      {"rollback file held", "PRAGMA journal_mode=DELETE;", "BEGIN EXCLUSIVE;"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    fFolder = qvtest::makeTempDir(QStringLiteral("acct")) + QLatin1Char('/');
    Open();
    PRT_Note note = NoteWithBody(nullptr, QStringLiteral("n"), QStringLiteral("body"));
    fStore->SaveChanges();
    const QString body = Notes().GetNoteLocalUrl(note);
    fStore.reset();
    // Runs after the store has closed, because SQLite changes the journal mode of a WAL file only
    // for a connection that has it alone.
    Exec(QString::fromLatin1(c.Prepare));
    TSQLite3Database holder;
    ASSERT_TRUE(holder.Open(DBFile(), SQLITE_OPEN_READWRITE));
    // In WAL mode an exclusive transaction still lets readers in; the exclusive locking mode
    // before it is what shuts them out. In rollback mode the transaction alone is enough.
    ASSERT_TRUE(holder.Execute(QString::fromLatin1(c.Hold)));

    TQVLocalObjectsStore &store = Open();
    // Busy has to be told apart from damaged: the file is sound, so it must not be renamed,
    // replaced or swept.
    EXPECT_EQ(store.ObjDBState(), TObjectsDBState::Busy);
    EXPECT_FALSE(store.IsObjInitialized());
    // With the rows unread the store knows neither which ids are taken nor where to save, so
    // nothing new may be handed out.
    EXPECT_EQ(Notes().NewNote(chgNew, 0), nullptr);
    EXPECT_EQ(Notes().NewNote(Cats().DefaultPrivate()), nullptr);
    EXPECT_EQ(Cats().NewCategory(Cats().PrivateRoot()), nullptr);
    EXPECT_TRUE(QFileInfo::exists(body));
    EXPECT_TRUE(QDir(fFolder + QStringLiteral("Data"))
                    .entryList({QStringLiteral("*damaged*")}, QDir::Files)
                    .isEmpty());
    // Once the other connection is gone the same files open normally. The rollback file is then
    // switched to WAL, which it could not be while it was held.
    holder.Close();
    Open();
    EXPECT_EQ(fStore->ObjDBState(), TObjectsDBState::Open);
    EXPECT_EQ(Notes().NoteCount(), 1);
    EXPECT_EQ(JournalMode(DBFile()), QStringLiteral("wal"));
  }
}

// An operation's connection closes without a checkpoint (the store's idle
// one keeps the WAL), and closing the store folds the WAL into the database.
TEST_F(LocalStoreTest, TheWALLastsWhileTheStoreIsOpen) {
  Open();
  NoteWithBody(nullptr, QStringLiteral("n"), QStringLiteral("body"));
  fStore->SaveChanges();
  const QString suffixes[] = {QStringLiteral("-wal"), QStringLiteral("-shm")};
  for (const QString &database : {DBFile(), SyncDBFile()}) {
    EXPECT_EQ(JournalMode(database), QStringLiteral("wal")) << database.toStdString();
    for (const QString &suffix : suffixes) {
      const QFileInfo file(database + suffix);
      EXPECT_TRUE(file.exists()) << file.filePath().toStdString();
      // The files beside the database hold note data too, so group and others must not be able to
      // read them.
      EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0)
          << file.filePath().toStdString();
    }
  }
  // A checkpoint on close by the last connection would have removed the file, so a WAL with
  // content shows that the save left it in place.
  EXPECT_GT(QFileInfo(DBFile() + QStringLiteral("-wal")).size(), 0);

  // Closing the store closes the last connection, at which SQLite folds the WAL into the database
  // and deletes both side files.
  fStore.reset();
  for (const QString &database : {DBFile(), SyncDBFile()}) {
    for (const QString &suffix : suffixes)
      EXPECT_FALSE(QFileInfo::exists(database + suffix)) << (database + suffix).toStdString();
  }
  Open();
  EXPECT_EQ(Notes().NoteCount(), 1);
}

// Operations borrow the store's connections in turn instead of opening
// their own, and a second one at once gets another.  A connection still out
// when the store closes stays usable to its holder and is closed, not
// pooled, when it comes back: its uncommitted row is rolled back and the
// WAL is folded in as it goes.
TEST_F(LocalStoreTest, OperationsBorrowTheStoresConnectionsAndAllCloseWithIt) {
  Open();
  sqlite3 *first = nullptr;
  {
    auto db = fStore->OpenObjectsDB();
    ASSERT_NE(db, nullptr);
    // Kept just to compare addresses: the same handle later means the same connection was lent
    // again.
    first = db->Handle();
  }
  auto held = fStore->BeginTransactionDB();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->Handle(), first);
  // The first connection is out, so this call must not return it. The second one goes back at the
  // end of the statement.
  EXPECT_NE(fStore->OpenObjectsDB()->Handle(), first);
  // Written but not committed, so that it can be seen later whether closing rolled it back.
  ASSERT_TRUE(
      held->Execute(QStringLiteral("insert into Settings(Key, Value) values('held', 'row')")));

  fStore.reset();
  // The borrowed connection still has the database open, so the WAL cannot be folded in yet.
  EXPECT_TRUE(QFileInfo::exists(DBFile() + QStringLiteral("-wal")));
  EXPECT_TRUE(held->TransactionOpen());
  // With the store gone there is no pool to return to: the connection closes here and, being the
  // last, takes the WAL files with it.
  held.reset();
  EXPECT_FALSE(QFileInfo::exists(DBFile() + QStringLiteral("-wal")));

  Open();
  auto db = fStore->OpenObjectsDB();
  auto row = db->Prepare(QStringLiteral("select count(*) from Settings where Key='held'"));
  ASSERT_EQ(row->Step(), SQLITE_ROW);
  EXPECT_EQ(row->ColumnInt(0), 0);
}

TEST_F(LocalStoreTest, UnopenableDatabaseChangesNothing) {
  // A folder in the place of the database file makes opening fail for a reason other than damage
  // or a lock.
  ASSERT_TRUE(QDir().mkpath(DBFile()));
  TQVLocalObjectsStore &store = Open();
  EXPECT_EQ(store.ObjDBState(), TObjectsDBState::Failed);
  EXPECT_EQ(Notes().NewNote(chgNew, 0), nullptr);
  // The obstacle is not moved aside as a damaged file would be.
  EXPECT_TRUE(QFileInfo(DBFile()).isDir());
  // A save on a store that never opened has to return without harm.
  store.SaveChanges();
}

TEST_F(LocalStoreTest, DamagedDatabaseIsSetAsideAndOldFilesKeepTheirIds) {
  ASSERT_TRUE(QDir().mkpath(fFolder + QStringLiteral("Data")));
  QFile garbage(DBFile());
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  // A page of x has no SQLite header, so the file is recognized as no database at all.
  const QByteArray junk(4096, 'x');
  garbage.write(junk);
  garbage.close();
  // The body of a note that only the unreadable database knew. The new database is empty and would
  // start counting from the beginning.
  const QString oldBody = fFolder + QStringLiteral("Notes/0000/37.db");
  ASSERT_TRUE(QDir().mkpath(fFolder + QStringLiteral("Notes/0000")));
  QFile oldFile(oldBody);
  ASSERT_TRUE(oldFile.open(QIODevice::WriteOnly));
  oldFile.write("old body");
  oldFile.close();

  TQVLocalObjectsStore &store = Open();
  EXPECT_EQ(store.ObjDBState(), TObjectsDBState::SetAside);
  ASSERT_TRUE(store.IsObjInitialized());
  QFile aside(store.SetAsideFile());
  ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
  // The damaged file is kept byte for byte under its new name, so that its content can still be
  // rescued.
  EXPECT_EQ(aside.readAll(), junk);
  PRT_Note note = Notes().NewNote(Cats().DefaultPrivate());
  ASSERT_NE(note, nullptr);
  // The id has to be above 37, the highest one found among the body files, or the new note would
  // write over the old body.
  EXPECT_GT(note->BaseObj.ObjMemID, 37);
  EXPECT_TRUE(QFileInfo::exists(oldBody));
}

TEST_F(LocalStoreTest, LoopingParentChainsLoadUnderTheirRoots) {
  Open();
  fStore.reset();
  // Categories 10 and 11 name each other as parent and 12 names itself; 13 and 14 have no local
  // parent.
  Exec(QStringLiteral(
      "insert into Categories(id,SyncOperation,RemoteID,ParentID,Name,AccessLevel,Type,IsDeleted) "
      "values (10,0,'r10',11,'ten',1,1,0),(11,0,'r11',10,'eleven',1,1,0),"
      "(12,0,'r12',12,'self',2,1,0),(13,0,'r13',-1,'by remote',1,1,0),"
      "(14,0,'r14',-1,'by remote too',1,1,0)"));
  Exec(QStringLiteral("update Categories set RemoteID='r13' where id=13"));
  Open();
  Cats().FindCategoryByID(13)->RemoteInfo.ParentQuivetRemoteID = QStringLiteral("r14");
  for (int32_t id : {10, 11, 12}) {
    PRT_Category category = Cats().FindCategoryByID(id);
    ASSERT_NE(category, nullptr);
    // Five categories and a root cannot make a chain of ten, so reaching that depth means a loop.
    // The limit also ends a walk that would otherwise run for ever.
    int depth = 0;
    for (PRT_Category c = category; c; c = c->ParentCategory)
      ASSERT_LT(++depth, 10) << "parent chain of " << id << " loops";
  }
  // The row has access level 2, so the category goes below the public root when its own link is
  // cut.
  EXPECT_EQ(Cats().FindCategoryByID(12)->ParentCategory, Cats().PublicRoot());
  EXPECT_TRUE(LogHas(QStringLiteral("names itself or a category below it")));
  PRT_Category ten = Cats().FindCategoryByID(10);
  PRT_Category eleven = Cats().FindCategoryByID(11);
  // Either link of the pair may be the one that was cut, so the test first finds out which
  // category ended below the other.
  PRT_Category child = eleven->ParentCategory == ten ? eleven : ten;
  PRT_Category parent = child == eleven ? ten : eleven;
  // The first argument is the new parent. Accepting this would rebuild the loop that the load has
  // just undone.
  EXPECT_FALSE(AddChildCategory(child, parent)) << "a move under a descendant is refused";
}

TEST_F(LocalStoreTest, DamagedOrMissingBodyAndOrphanRowStayPerNote) {
  Open();
  PRT_Note good = NoteWithBody(nullptr, QStringLiteral("good"), QStringLiteral("fine"));
  PRT_Note corrupt = NoteWithBody(nullptr, QStringLiteral("corrupt"), QStringLiteral("soon bad"));
  PRT_Note missing = NoteWithBody(nullptr, QStringLiteral("missing"), QStringLiteral("gone"));
  fStore->SaveChanges();
  QFile bad(Notes().GetNoteLocalUrl(corrupt));
  // Overwrites the body with bytes that are not a body file, while the row stays correct.
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
  bad.write("not a container at all, just bytes");
  bad.close();
  ASSERT_TRUE(QFile::remove(Notes().GetNoteLocalUrl(missing)));
  const int32_t goodID = good->BaseObj.ObjMemID;
  const int32_t corruptID = corrupt->BaseObj.ObjMemID;
  const int32_t missingID = missing->BaseObj.ObjMemID;
  fStore.reset();
  // The row names a category that does not exist. It is inserted with the store closed, so the
  // next load is the first to see it.
  Exec(QStringLiteral("insert into Notes(id,SyncOperation,CategoryID,Name) values "
                      "(500,0,999,'orphan')"));

  Open();
  PRT_Note c = Notes().FindNoteByLocalID(corruptID);
  // A damaged body makes the load return false; a missing one lets it return true. In both cases
  // ContentAccess stays null and ContentError has the reason, so the return value alone does not
  // say that there is a text.
  EXPECT_FALSE(Notes().LoadNoteContent(c));
  EXPECT_EQ(c->RemoteInfo.ContentAccess, nullptr);
  EXPECT_FALSE(Notes().ContentError(corruptID).isEmpty());
  PRT_Note m = Notes().FindNoteByLocalID(missingID);
  EXPECT_TRUE(Notes().LoadNoteContent(m));
  EXPECT_EQ(m->RemoteInfo.ContentAccess, nullptr);
  EXPECT_TRUE(Notes().ContentError(missingID).contains(QStringLiteral("missing")));
  EXPECT_EQ(LoadBody(Notes().FindNoteByLocalID(goodID)), QStringLiteral("fine"));
  EXPECT_TRUE(Notes().ContentError(goodID).isEmpty());
  PRT_Note orphan = Notes().FindNoteByLocalID(500);
  ASSERT_NE(orphan, nullptr);
  // A note with an unknown category is moved to the default one, so it stays visible instead of
  // being dropped.
  EXPECT_EQ(orphan->NoteCategory, Cats().DefaultPrivate());
  EXPECT_TRUE(LogHas(QStringLiteral("refers to category 999")));
}

TEST(NoteTags, SplitAndDeleteExactTags) {
  // The control character and the blank around "red" go, the wide comma separates like the narrow
  // one, empty parts are dropped, and the thirty x are cut to twenty.
  EXPECT_EQ(SplitNoteTagText(QStringLiteral(" red\u0001,blue\uFF0Cgreen,,") + QString(30, u'x')),
            QStringList({QStringLiteral("red"), QStringLiteral("blue"), QStringLiteral("green"),
                         QString(20, u'x')}));
  struct Case {
    const char16_t *tags;
    const char16_t *remove;
    bool removed;
    const char16_t *after;
  };
  // Tags are compared whole: removing b leaves "ab" alone. The separator goes with the tag, so no
  // comma or blank is left at the end.
  const Case cases[] = {{u"a,ab", u"b", false, u"a,ab"},
                        {u"a,ab", u"ab", true, u"a"},
                        {u"only", u"only", true, u""},
                        {u"x, y", u"y", true, u"x"}};
  // Built without application or user, which is enough here because deleting a tag works on the
  // record alone.
  TQVLocalNoteStore store(nullptr, nullptr);
  for (const Case &c : cases) {
    TRT_Note note{};
    note.RemoteInfo.Tags = QString::fromUtf16(c.tags);
    EXPECT_EQ(store.DeleteNoteTag(&note, QString::fromUtf16(c.remove)), c.removed);
    EXPECT_EQ(note.RemoteInfo.Tags, QString::fromUtf16(c.after));
  }
}

// A tag text made of the tags splits into the same tags, as the next sync
// round and the other client split it: blanks, wide blanks and characters
// beyond the first plane at and around the cut, separators of both widths.
TEST(NoteTags, TagsSplitAgainIntoThemselves) {
  // Cutting at 20 units leaves 19 letters and a blank, and the blank must be trimmed after the
  // cut. If it stayed, splitting the result again would give a shorter tag.
  EXPECT_EQ(SplitNoteTagText(QStringLiteral("abcdefghijklmnopqrs tuv")),
            QStringList{QStringLiteral("abcdefghijklmnopqrs")});
  const char16_t *const pieces[] = {u"a", u"b",      u" ",      u"\u3000",     u"\t",
                                    u",", u"\uFF0C", u"\u0001", u"\U0001F600", u"\u00A0"};
  // The fixed seed gives the same 3000 texts on every run, so a failure can be repeated; the trace
  // shows the text concerned.
  std::mt19937 random(12);
  for (int round = 0; round < 3000; ++round) {
    QString text;
    for (int length = int(random() % 50); length > 0; --length)
      text += QString::fromUtf16(pieces[random() % std::size(pieces)]);
    SCOPED_TRACE(text.toStdString());
    const QStringList tags = SplitNoteTagText(text);
    ASSERT_EQ(SplitNoteTagText(tags.join(u',')), tags);
    for (const QString &tag : tags) {
      ASSERT_TRUE(!tag.isEmpty() && tag == tag.trimmed() && tag.size() <= 20);
      // A cut at 20 units can fall between the halves of an emoji; leaving one half behind would
      // make the tag invalid.
      ASSERT_TRUE(tag.isValidUtf16());
    }
  }
}

TEST_F(LocalStoreTest, LocalUrlMapKeepsOneRowPerPath) {
  Open();
  PRT_Note one = NoteWithBody(nullptr, QStringLiteral("1"), QStringLiteral("a"));
  PRT_Note two = NoteWithBody(nullptr, QStringLiteral("2"), QStringLiteral("b"));
  fStore->SaveChanges();
  // The file has to exist, because a path without a file is refused further down.
  const QString path = qvtest::makeTempDir(QStringLiteral("src")) + QStringLiteral("/Doc.txt");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  Notes().AddLocalUrlNote(nullptr, path, one);
  Notes().AddLocalUrlNote(nullptr, path, one);
  EXPECT_EQ(Notes().GetLocalUrlNote(nullptr, path), one);
  // The path already belongs to the first note; the new owner replaces it instead of adding a
  // second row.
  Notes().AddLocalUrlNote(nullptr, path, two);
  EXPECT_EQ(Notes().GetLocalUrlNote(nullptr, path), two);
  Notes().AddLocalUrlNote(nullptr, path + QStringLiteral(".absent"), one);
  TSQLite3Database db;
  ASSERT_TRUE(db.Open(DBFile(), SQLITE_OPEN_READWRITE));
  auto count = db.Prepare(QStringLiteral("select count(*) from localurl"));
  ASSERT_EQ(count->Step(), SQLITE_ROW);
  // Four calls were made: the repeated one added nothing, the one for the other note replaced the
  // row, and the one with the absent file was ignored.
  EXPECT_EQ(count->ColumnInt(0), 1);
}

TEST_F(LocalStoreTest, PublicUrlNeedsAServiceIdAndKeepsItInsideThePath) {
  Open();
  TQVBaseNet net(&fApp);
  // The application borrows this local object, so the pointer is cleared before the test returns.
  fApp.BaseAppData().Network = &net;
  PRT_Note note = Notes().NewNote(Cats().DefaultPrivate());
  // A note that the service has not given an id has no public address, so the result is empty and
  // not a half-built link.
  EXPECT_TRUE(Notes().GetNotePublicUrl(note).isEmpty());
  const QString site = net.DefApiProto() + net.quivet_main_site() + QStringLiteral("/U/4242/N/");
  const struct {
    // Left as they are, a slash would add a path level, a question mark would start the query and
    // a hash the fragment, so the id would be cut short.
    const char *id;
    const char *inUrl;
  } cases[] = {{"9f3a-01", "9f3a-01"}, {"a/b?x=1#y", "a%2Fb%3Fx%3D1%23y"}};
  for (const auto &c : cases) {
    note->RemoteInfo.QuivetRemoteID = QString::fromLatin1(c.id);
    // The number behind r= is not fixed, so just its form is checked; the part before it is
    // escaped and has to match exactly.
    const QRegularExpression expected(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(site + QString::fromLatin1(c.inUrl)) +
        QStringLiteral("\\?r=\\d+")));
    EXPECT_TRUE(expected.match(Notes().GetNotePublicUrl(note)).hasMatch())
        << Notes().GetNotePublicUrl(note).toStdString();
  }
  fApp.BaseAppData().Network = nullptr;
}

// Adds a program folder with an empty template folder to the account of the base class. The list
// is read from there, not from the account.
class NoteTemplateTest : public LocalStoreTest {
protected:
  void SetUp() override {
    // The base class has to run first, since it makes the account folder that Open uses.
    LocalStoreTest::SetUp();
    fRoot = qvtest::makeTempDir(QStringLiteral("root")) + QLatin1Char('/');
    fApp.Path()->SetV90AppDataRootPath(fRoot);
    ASSERT_TRUE(QDir().mkpath(Templates()));
  }

  QString Templates() const { return fRoot + QStringLiteral("AppData/Templates/"); }

  void Write(const QString &AFile, const QByteArray &ABytes) {
    QFile file(AFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(ABytes), ABytes.size());
  }

  QString fRoot;
};

// Adds nothing to its base; its type alone shows, through dynamic_cast, that the list was built by
// the maker the test installed.
class MadeLink : public TBaseNoteTemplateLink {};

TEST_F(NoteTemplateTest, ListIsReadUntilTheFirstUnnamedSection) {
  Open();
  EXPECT_EQ(Notes().NoteTemplateCount(), 0) << "no template.ini yet";
  Write(Templates() + QStringLiteral("todo.html"), "<p>todo</p>");
  // The file really exists, so the entry that names it is refused for its place and not because
  // the file is missing.
  Write(fRoot + QStringLiteral("AppData/secret.html"), "outside");
  // The first section tests leniency: a byte order mark, CR LF line ends, capitals in section and
  // key names, blanks around the equals sign and a quoted value. The fourth has neither file nor
  // name and ends the list, so the fifth is not read although it is valid.
  Write(Templates() + QStringLiteral("template.ini"),
        "\xEF\xBB\xBF; installed templates\r\n"
        "[Template1]\r\nFile = todo.html\r\nnotename=\"%date% \xE5\xBE\x85\xE5\x8A\x9E\"\r\n"
        "generator=Q.Todo\r\ntag=todo\r\nfunc=newnote\r\n"
        "[template2]\nname=Plan\nfile=missing.html\ngenerator=q.todo\n"
        "[template3]\nfile=..\\secret.html\n"
        "[template4]\ncomment=neither file nor name\n"
        "[template5]\nname=never read\n");
  Notes().SetNoteTemplateLinkMaker([] { return std::make_unique<MadeLink>(); });

  ASSERT_EQ(Notes().NoteTemplateCount(), 3);
  TBaseNoteTemplateLink *todo = Notes().GetNoteTemplate(0);
  ASSERT_NE(dynamic_cast<MadeLink *>(todo), nullptr);
  // Without a name key the name is taken from the file, less its extension.
  EXPECT_EQ(todo->Name(), QStringLiteral("todo"));
  EXPECT_EQ(todo->PathUrl() + todo->FileName(), Templates() + QStringLiteral("todo.html"));
  EXPECT_EQ(todo->NoteName(), QStringLiteral("%date% \u5F85\u529E"));
  EXPECT_EQ(todo->Generator(), QStringLiteral("Q.Todo"));
  EXPECT_EQ(todo->NoteTag(), QStringLiteral("todo"));
  EXPECT_EQ(todo->Func(), QStringLiteral("newnote"));
  TBaseNoteTemplateLink *plan = Notes().GetNoteTemplate(1);
  EXPECT_EQ(plan->Name(), QStringLiteral("Plan"));
  // The file named by this section is not in the folder. The entry stays in the list under its own
  // name, but without a file to open.
  EXPECT_TRUE(plan->FileName().isEmpty());
  TBaseNoteTemplateLink *outside = Notes().GetNoteTemplate(2);
  // The backslash counts as a path separator too, so "..\secret.html" leads out of the folder.
  // Just the name remains of it.
  EXPECT_EQ(outside->Name(), QStringLiteral("secret"));
  EXPECT_TRUE(outside->PathUrl().isEmpty()) << "a file outside the folder is never named";
  EXPECT_TRUE(LogHas(QStringLiteral("outside its folder")));
  EXPECT_EQ(Notes().GetNoteTemplate(-1), nullptr);
  EXPECT_EQ(Notes().GetNoteTemplate(3), nullptr);

  EXPECT_EQ(Notes().GetNoteTemplateByGenerator(QStringLiteral("Q.TODO")), plan) << "the last wins";
  EXPECT_EQ(Notes().GetNoteTemplateByGenerator(QStringLiteral("q.other")), nullptr);
  EXPECT_EQ(Notes().GetNoteTemplateByGenerator(QString()), nullptr);
}

TEST_F(NoteTemplateTest, NinetyNineSectionsAtMostAndBadFilesListNothing) {
  Open();
  // FF and FE do not occur in UTF-8, so the whole file is refused instead of listing a damaged
  // name.
  Write(Templates() + QStringLiteral("template.ini"), "[template1]\nname=\xFF\xFE\n");
  EXPECT_EQ(Notes().NoteTemplateCount(), 0);
  EXPECT_TRUE(LogHas(QStringLiteral("not UTF-8")));
  QByteArray ini;
  // Writes one section more than the limit; the hundredth is valid and is still not listed.
  for (int i = 1; i <= 100; ++i)
    ini += QStringLiteral("[template%1]\nname=t%1\n").arg(i).toUtf8();
  Write(Templates() + QStringLiteral("template.ini"), ini);
  EXPECT_EQ(Notes().NoteTemplateCount(), 99) << "an empty list is read again";
  // Index 98 is the section numbered 99, as the sections count from 1.
  EXPECT_EQ(Notes().GetNoteTemplate(98)->Name(), QStringLiteral("t99"));
}

TEST_F(LocalStoreTest, NoteFromATemplateKeepsItsGeneratorAndMark) {
  Open();
  PRT_Note note = NoteWithBody(nullptr, QStringLiteral("t"), QStringLiteral("<p>x</p>"));
  note->RemoteInfo.Generator = QStringLiteral("q.todo");
  note->RemoteInfo.IsTemplate = true;
  fStore->SaveChanges();
  const int32_t id = note->BaseObj.ObjMemID;
  fStore.reset();
  // The store writes 0 or 1 here, but another value may be found: anything but zero counts as a
  // template, and NULL counts as none.
  Exec(QStringLiteral("insert into Notes(id,SyncOperation,CategoryID,Name,IsTemplate) values "
                      "(900,0,0,'two',2),(901,0,0,'null',NULL)"));
  Open();
  EXPECT_EQ(Notes().FindNoteByLocalID(id)->RemoteInfo.Generator, QStringLiteral("q.todo"));
  EXPECT_TRUE(Notes().FindNoteByLocalID(id)->RemoteInfo.IsTemplate);
  EXPECT_TRUE(Notes().FindNoteByLocalID(900)->RemoteInfo.IsTemplate);
  EXPECT_FALSE(Notes().FindNoteByLocalID(901)->RemoteInfo.IsTemplate);
}

} // namespace

// ---------------------------------------------------------------------------
// Crashes, partial scans and leftovers

// A child saves the one note's body in a loop, alternating pending and normal
// saves, and reports each save that returned; it is killed at random moments.
// The body read back is always the last reported one or a newer one.
TEST_F(LocalStoreTest, AKilledSaverNeverLosesABodyWhoseSaveReturned) {
  Open();
  PRT_Note note = NoteWithBody(nullptr, QStringLiteral("k"), QStringLiteral("0"));
  fStore->SaveChanges();
  const int32_t id = note->BaseObj.ObjMemID;
  // The seed fixes the random choices, though not the exact moment at which each kill lands.
  std::mt19937 random(20261213);
  // The highest number whose save is known to have returned. What is on disk may be newer, but not
  // older.
  int acknowledged = 0;
  for (int round = 0; round < 25; ++round) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeFds[0]);
      EnsureNoteContentAccess(note->RemoteInfo, note);
      // Odd numbers go to the pending file and even ones to the normal file, so a kill can also
      // land while a normal save is removing the pending body. The numbers rise, which lets the
      // parent tell older from newer.
      for (int k = acknowledged + 1;; ++k) {
        note->RemoteInfo.ContentAccess->NoteContent = QString::number(k);
        const bool saved = k % 2 ? Notes().SaveNoteUpdateContent(note, false, 0)
                                 : Notes().SaveNoteContent(note, false, 0);
        // The number is sent after the save has returned, so each one read by the parent stands
        // for a finished save. _exit leaves without running destructors on the store copied from
        // the parent.
        if (!saved || write(pipeFds[1], &k, sizeof k) != sizeof k)
          _exit(1);
      }
    }
    // The parent has to close its own write end. Otherwise the pipe would not end with the child,
    // and the loop that drains it would wait for ever.
    close(pipeFds[1]);
    int k = 0;
    // One to four reports are awaited, so the child is known to be in the middle of its loop when
    // it is killed.
    const int before = std::uniform_int_distribution<int>(1, 4)(random);
    for (int i = 0; i < before && read(pipeFds[0], &k, sizeof k) == sizeof k; ++i)
      acknowledged = k;
    // The kill lands anywhere in the save that follows.
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child that left through _exit had a failed save or write, and the round would then prove
    // nothing about a kill.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saver stopped by itself";
    // Reports sent before the kill may still be in the pipe; without reading them the lower bound
    // would be too low.
    while (read(pipeFds[0], &k, sizeof k) == sizeof k)
      acknowledged = k;
    close(pipeFds[0]);
    const TNoteBodyRead body = ReadNoteBody(fFolder, id);
    ASSERT_TRUE(body.Ok) << body.Error.toStdString();
    // The body may be newer than the last report: a save can finish just before the kill and not
    // be reported.
    ASSERT_GE(body.Text.toInt(), acknowledged) << "round " << round;
    // The next child counts on from what is on disk, so its numbers stay above those of this
    // round.
    acknowledged = body.Text.toInt();
  }
}

// A damaged page in the middle of Notes stops the scan there; the notes
// behind it are not listed, but no new note takes one of their ids (nor
// removes their bodies as leftovers).
TEST_F(LocalStoreTest, APartialScanHandsOutNoIdOfAnUnreadRow) {
  Open();
  fStore.reset();
  QString rows;
  // A row has about 1500 characters of text, so a page of 4096 bytes holds two of them. Sixty rows
  // then spread over many pages, and the damaged one lies in the middle with rows on both sides.
  for (int i = 1; i <= 60; ++i)
    rows += QStringLiteral("%1(%2,0,1,'MARK-%3-%4')")
                .arg(i > 1 ? QStringLiteral(",") : QString())
                .arg(i)
                .arg(i, 4, 10, QLatin1Char('0'))
                .arg(QString(1500, QLatin1Char('x')));
  Exec(QStringLiteral("insert into Notes(id,SyncOperation,CategoryID,Name) values ") + rows);
  ASSERT_NO_FATAL_FAILURE(DamagePageOfRow20());

  Open();
  ASSERT_TRUE(fStore->IsObjInitialized());
  // Fewer than 60 notes prove that the scan really stopped at the damaged page.
  EXPECT_LT(Notes().NoteCount(), 60);
  EXPECT_TRUE(LogHas(QStringLiteral("loading the notes stopped early")));
  PRT_Note fresh = Notes().NewNote(Cats().DefaultPrivate());
  ASSERT_NE(fresh, nullptr);
  // The loaded notes end well below 60, so the next id cannot come from them alone; it has to be
  // above the rows that were not read.
  EXPECT_GT(fresh->BaseObj.ObjMemID, 60);
}

// The same for categories.
TEST_F(LocalStoreTest, APartialCategoryScanHandsOutNoIdOfAnUnreadRow) {
  Open();
  fStore.reset();
  QString rows;
  for (int i = 1; i <= 60; ++i)
    rows += QStringLiteral("%1(%2,0,'',-1,'MARK-%3-%4',1,1,0)")
                .arg(i > 1 ? QStringLiteral(",") : QString())
                .arg(1000 + i)
                .arg(i, 4, 10, QLatin1Char('0'))
                .arg(QString(1500, QLatin1Char('x')));
  Exec(QStringLiteral("insert into Categories(id,SyncOperation,RemoteID,ParentID,Name,AccessLevel,"
                      "Type,IsDeleted) values ") +
       rows);
  ASSERT_NO_FATAL_FAILURE(DamagePageOfRow20());

  Open();
  ASSERT_TRUE(fStore->IsObjInitialized());
  EXPECT_TRUE(LogHas(QStringLiteral("loading the categories stopped early")));
  PRT_Category fresh = Cats().NewCategory(Cats().PrivateRoot());
  ASSERT_NE(fresh, nullptr);
  // The last of the unread rows has id 1060, and a new category must not take an id up to it.
  EXPECT_GT(fresh->BaseObj.ObjMemID, 1060);
}

// The rows behind a damaged page are not read, so the load cannot tell
// their files from leftovers: every body and attachment file stays.
TEST_F(LocalStoreTest, APartialScanRemovesNoFileOfAnUnreadRow) {
  struct Case {
    const char *Table;
    const char *Insert; // %1 id, %2 the row's text
    const char *Folder;
  } const cases[] = {
      {"Notes", "(%1,0,1,'%2')", "Notes"},
      {"Attachments", "(%1,0,1,'%2')", "Files"},
  };
  // The same damage is tested in the table of the notes and in that of the attachments, since each
  // decides about the files of its own folder.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Table);
    fFolder = qvtest::makeTempDir(QStringLiteral("acct")) + QLatin1Char('/');
    Open();
    fStore.reset();
    const QString table = QString::fromLatin1(c.Table);
    QStringList rows;
    QStringList files;
    for (int i = 1; i <= 60; ++i) {
      rows << QString::fromLatin1(c.Insert).arg(i).arg(
          QStringLiteral("MARK-%1-").arg(i, 4, 10, QLatin1Char('0')) +
          QString(1500, QLatin1Char('x')));
      // Gives each row a file at the place where the store looks for it; otherwise the sweep would
      // pass it over for its name and the test would show nothing.
      const QString folder = fFolder + QLatin1String(c.Folder) + QLatin1Char('/') +
                             TQVBaseAppPath::ObjectShardFolder(i);
      ASSERT_TRUE(QDir().mkpath(folder));
      files << folder + QString::number(i) + QStringLiteral(".db");
      QFile file(files.back());
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("stored");
    }
    // The two tables differ in the name of the owner's column, while the order of the values is
    // the same.
    const QString columns = table == QLatin1String("Notes")
                                ? QStringLiteral("(id,SyncOperation,CategoryID,Name)")
                                : QStringLiteral("(id,SyncOperation,NoteID,Name)");
    Exec(QStringLiteral("insert into ") + table + columns + QStringLiteral(" values ") +
         rows.join(u','));
    ASSERT_NO_FATAL_FAILURE(DamagePageOfRow20());

    Open();
    ASSERT_TRUE(fStore->IsObjInitialized());
    fStore.reset(); // the sweep is done once the store is gone
    for (const QString &file : files)
      EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
  }
}

TEST_F(LocalStoreTest, EncryptingLeavesNoPlainBodyOnDisk) {
  Open();
  const QString secret = QStringLiteral("<p>私人 secret diary</p>");
  PRT_Note note = NoteWithBody(nullptr, QStringLiteral("e"), secret);
  fStore->SaveChanges();
  // Adds a pending body, so that two files hold the plain text before the note is locked.
  EnsureNoteContentAccess(note->RemoteInfo, note);
  note->RemoteInfo.ContentAccess->NoteContent = secret + QStringLiteral(" pending");
  ASSERT_TRUE(Notes().SaveNoteUpdateContent(note, true, 0));

  ASSERT_TRUE(Notes().EncryptNote(note, QStringLiteral("pw"), QString()));
  // Both places are read: the lock has to replace the saved body and must not leave the pending
  // one behind. A file that is absent gives no text and passes.
  for (const QString &file : {Notes().GetNoteLocalUrl(note), Notes().GetNoteLocalUpdateUrl(note)}) {
    const TNoteBodyRead body = ReadNoteBodyFile(file);
    EXPECT_FALSE(body.Text.contains(QStringLiteral("secret"))) << file.toStdString();
  }
  EXPECT_TRUE(note->RemoteInfo.IsEncrypted);
  ASSERT_TRUE(Notes().DecryptNote(note, QStringLiteral("pw")));
  // The newer, pending text is the one that was locked. Encrypting the saved body instead would
  // have lost the last changes.
  EXPECT_EQ(LoadBody(note), secret + QStringLiteral(" pending"));
}

// A sync thread's upload loads and unloads a note's body under the record
// lock: a lock, unlock or save of the note waits for it instead of changing
// the body and the flag under that thread.  That thread may hold the lock
// across a save whose search index flush waits for a call on the UI thread:
// a move waiting on the UI thread serves that call, or the two would wait on
// each other for ever.
TEST_F(LocalStoreTest, LockUnlockAndSaveWaitForTheRecordLock) {
  // Made on the test's thread, which plays the UI thread: calls passed to the dispatcher run here,
  // while a move waits or in processEvents.
  qvplatform::UiDispatcher dispatcher;
  Open();
  PRT_Note note = NoteWithBody(nullptr, QStringLiteral("e"), QStringLiteral("<p>body</p>"));
  fStore->SaveChanges();
  // Returns whether the row was written, which shows in the mode going back to chgNone.
  const auto save = [&] {
    note->RemoteInfo.NoteTitle = QStringLiteral("saved");
    note->BaseObj.DataChangeMode = chgUpdate;
    Notes().SaveChange(nullptr, note, false);
    return note->BaseObj.DataChangeMode == chgNone;
  };
  // The order matters: the unlock needs the note that the lock has just encrypted, and the save
  // then works on a plain note.
  const std::pair<const char *, std::function<bool()>> moves[] = {
      {"lock", [&] { return Notes().EncryptNote(note, QStringLiteral("pw"), QString()); }},
      {"unlock", [&] { return Notes().DecryptNote(note, QStringLiteral("pw")); }},
      {"save", save},
  };
  for (const auto &[name, move] : moves) {
    SCOPED_TRACE(name);
    std::promise<void> held;
    bool changedWhileHeld = false;
    bool servedWhileHeld = false;
    // Declared outside the thread, so that a call not served in time can still be finished after
    // the join.
    std::future<bool> uiCall;
    std::thread sync([&] {
      std::unique_lock<std::recursive_mutex> records(fStore->RecordLock());
      const bool encrypted = note->RemoteInfo.IsEncrypted;
      // Signals after the lock is taken. The move starts on this signal, so it surely meets a held
      // lock.
      held.set_value();
      // Long enough for a move that ignores the lock to land meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      changedWhileHeld = note->RemoteInfo.IsEncrypted != encrypted;
      // A move that waits for the lock without serving this call would wait
      // on this thread for ever: after a while the lock goes anyway, so
      // that the test ends and says why.
      uiCall = std::async(std::launch::async, [&] { return dispatcher.invokeAndWait([] {}); });
      // The wait is limited to ten seconds, and the lock goes when this function returns. A move
      // that does not serve the call therefore makes the test fail, not hang.
      servedWhileHeld = uiCall.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    });
    held.get_future().wait();
    EXPECT_TRUE(move());
    sync.join();
    // If the move did not serve the call, it is still waiting for this thread; running the events
    // here lets it finish before the future is destroyed.
    while (uiCall.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
      QCoreApplication::processEvents();
    EXPECT_FALSE(changedWhileHeld);
    EXPECT_TRUE(servedWhileHeld) << "the move waited for the lock without serving the UI calls "
                                    "of the thread that held it";
  }
  EXPECT_EQ(LoadBody(note), QStringLiteral("<p>body</p>"));
}

// Leftovers of writers and a rekey killed in an earlier run go when the
// account opens; files a live writer holds and files of other folders stay.
// The databases are private whatever the folder's mode, and so are the WAL
// files an earlier run left with a wider mode.
TEST_F(LocalStoreTest, OpeningTheAccountSweepsCrashLeftoversAndKeepsDatabasesPrivate) {
  Open();
  PRT_Note note = NoteWithBody(nullptr, QStringLiteral("n"), QStringLiteral("body"));
  fStore->SaveChanges();
  const QString body = Notes().GetNoteLocalUrl(note);
  // Still open when the store closes, it keeps the WAL files there.
  TSQLite3Database survivor;
  ASSERT_TRUE(survivor.Open(DBFile(), SQLITE_OPEN_READWRITE));
  // Opening alone does not touch the file. The query makes this connection take part in the WAL,
  // so closing the store no longer closes the last user.
  ASSERT_TRUE(survivor.Execute(QStringLiteral("SELECT count(*) FROM Notes;")));
  fStore.reset();
  const QStringList objectFiles = {DBFile(), DBFile() + QStringLiteral("-wal"),
                                   DBFile() + QStringLiteral("-shm")};
  // Widens the rights of the database and its WAL files, so the narrow ones found later must have
  // been set by the next open.
  for (const QString &file : objectFiles)
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadOther))
        << file.toStdString();
  // One leftover of each kind: a body and an attachment file with a six-character part before
  // .tmp, and a rekey copy with its journal.
  const QStringList left = {body + QStringLiteral(".a1B2c3.tmp"),
                            fFolder + QStringLiteral("Files/0000/7.db.Zz9Yy8.tmp"),
                            DBFile() + QStringLiteral("-rekey-Q1w2E3"),
                            DBFile() + QStringLiteral("-rekey-Q1w2E3-journal")};
  // The first has the name of a leftover but lies in a folder that is not swept; the second lies
  // in a swept folder but has no random part in its name.
  const QStringList kept = {fFolder + QStringLiteral("Caches/report.abcdef.tmp"),
                            fFolder + QStringLiteral("Notes/0000/notes.tmp")};
  for (const QString &file : left + kept) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old content of a deleted note");
  }
  // The X are replaced by the name chosen, so live is the real path afterwards. The 4 is the
  // length of ".tmp", which stays behind them.
  QByteArray live = QFile::encodeName(body + QStringLiteral(".XXXXXX.tmp"));
  const int liveFd = CreateHeldTempFile(live, 4);
  ASSERT_GE(liveFd, 0);

  Open();
  // The body and file folders are swept beside the load.
  EXPECT_TRUE(qvtest::waitUntil([&] {
    return std::none_of(left.begin(), left.end(),
                        [](const QString &AFile) { return QFileInfo::exists(AFile); });
  }));
  for (const QString &file : left)
    EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
  for (const QString &file : kept)
    EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
  // The open descriptor is what sets this file apart from the leftovers, which have the same form
  // of name. It is closed after this check for that reason.
  EXPECT_TRUE(QFileInfo::exists(QFile::decodeName(live))) << "a live writer's file";
  close(liveFd);
  const QString syncDB = SyncDBFile();
  ASSERT_TRUE(QFileInfo::exists(syncDB));
  // The masked bits have to be off on the database, its WAL files and the sync database alike.
  for (const QString &database : objectFiles + QStringList{syncDB})
    EXPECT_EQ(QFileInfo(database).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
              0)
        << database.toStdString();
}

TEST_F(LocalStoreTest, DeleteNotesMovesToTrashThenRemovesAndSkipsLockedOnes) {
  Open();
  struct Case {
    const char *name;
    bool encrypted;
    bool inTrash;
    bool password; // the note's password is known in this run
    bool deletedAfter;
    TLocalSyncOperation syncOpAfter;
  };
  // A plain note goes to the trash, and from there it is marked as deleted for good. An encrypted
  // note whose password is not known is not touched at all, and one already in the trash stays
  // there instead of being removed.
  const Case cases[] = {
      {"plain", false, false, false, true, soLocalCreate},
      {"plain in trash", false, true, false, true, soLocalDelete},
      {"encrypted, password known", true, false, true, true, soLocalCreate},
      {"encrypted, locked", true, false, false, false, soLocalCreate},
      {"encrypted in trash", true, true, true, true, soLocalCreate},
  };
  TNoteNodeList list;
  std::vector<PRT_Note> notes;
  for (const Case &c : cases) {
    PRT_Note note = Notes().NewNote(Cats().DefaultPrivate());
    note->RemoteInfo.IsEncrypted = c.encrypted;
    note->RemoteInfo.IsDeleted = c.inTrash;
    // Any non-empty text will do here: that the field is filled is what tells the deletion the
    // password is known.
    if (c.password)
      note->RemoteInfo.Password = QStringLiteral("check value");
    AddNoteNode(list, note);
    notes.push_back(note);
  }
  Notes().DeleteNotes(&list);
  // A missing list is accepted and changes nothing.
  Notes().DeleteNotes(nullptr);
  for (size_t i = 0; i < notes.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(notes[i]->RemoteInfo.IsDeleted, cases[i].deletedAfter);
    EXPECT_EQ(notes[i]->LocalInfo.SyncOp, cases[i].syncOpAfter);
  }
  // The nodes belong to the test, so it clears them; the notes stay with the store.
  ClearNoteNodeList(list);
}

// ---------------------------------------------------------------------------
// Category operations the sync leans on

TEST_F(LocalStoreTest, DeletingACategoryTrashesItsNotesAndDeletesItsSubtree) {
  Open();
  // Builds top, synced and local, each below the one before, with notes at both ends of the chain.
  PRT_Category top = Cats().NewCategory(Cats().PrivateRoot());
  PRT_Category synced = Cats().NewCategory(top);
  synced->RemoteInfo.QuivetRemoteID = QStringLiteral("r-synced");
  PRT_Category local = Cats().NewCategory(synced);
  PRT_Note inTop = NoteWithBody(top, QStringLiteral("t"), QStringLiteral("t"));
  PRT_Note deep = NoteWithBody(local, QStringLiteral("d"), QStringLiteral("d"));
  PRT_Note elsewhere = NoteWithBody(Cats().DefaultPrivate(), QStringLiteral("e"), QString());
  fStore->SaveChanges();

  Cats().DeleteCategory(top);
  struct Expect {
    PRT_Category category;
    TDataChangeMode mode; // a category the service knows is changed, else deleted
  };
  // The category in the middle has a service id, so its row has to stay as a change until the
  // service is told of the deletion. The other two were never sent and their rows can go at once.
  for (const Expect &e :
       {Expect{top, chgDelete}, Expect{synced, chgUpdate}, Expect{local, chgDelete}}) {
    EXPECT_TRUE(e.category->LocalInfo.IsDeleted);
    EXPECT_EQ(e.category->LocalInfo.SyncOp, soLocalDelete);
    EXPECT_EQ(e.category->BaseObj.DataChangeMode, e.mode);
  }
  for (PRT_Note note : {inTop, deep}) {
    EXPECT_TRUE(note->RemoteInfo.IsDeleted);
    EXPECT_EQ(note->NoteCategory, Cats().Trash());
  }
  EXPECT_FALSE(elsewhere->RemoteInfo.IsDeleted);

  // The default category gives up its notes but stays, and so do children
  // of a default category and virtual categories.
  Cats().DeleteCategory(Cats().DefaultPrivate());
  EXPECT_TRUE(elsewhere->RemoteInfo.IsDeleted);
  EXPECT_FALSE(Cats().DefaultPrivate()->LocalInfo.IsDeleted);
  Cats().DeleteCategory(Cats().Trash());
  Cats().DeleteCategory(nullptr);
  // The three notes of this test are all in the trash, and deleting the trash category removed
  // none of them.
  EXPECT_EQ(Cats().Trash()->TotalNoteCount, 3);
}

// A kill between the writes of a category tree's delete (its categories'
// rows stored, its notes' rows not yet) leaves the tree with its notes, or
// neither: never subcategories whose notes are in the trash.
TEST_F(LocalStoreTest, AKilledTreeDeleteLeavesTheWholeTreeOrNone) {
  Open();
  PRT_Category top = Cats().NewCategory(Cats().PrivateRoot());
  const int32_t topId = top->BaseObj.ObjMemID;
  // Each of the three subcategories gets two notes. Ids are kept, since the records are gone after
  // the store is closed.
  std::map<int32_t, std::vector<int32_t>> tree; // the notes of each subcategory
  for (int i = 0; i < 3; ++i) {
    PRT_Category sub = Cats().NewCategory(top);
    // With a service id the deleted subcategory is kept as a changed row, which makes it possible
    // to find a category without its notes.
    sub->RemoteInfo.QuivetRemoteID = QStringLiteral("r-%1").arg(i);
    for (int n = 0; n < 2; ++n)
      tree[sub->BaseObj.ObjMemID].push_back(
          NoteWithBody(sub, QStringLiteral("n"), QStringLiteral("b"))->BaseObj.ObjMemID);
  }
  fStore->SaveChanges();
  // Closed before the fork, because an open SQLite connection must not be carried into a child
  // process. Parent and child each open their own.
  fStore.reset();
  const pid_t child = fork();
  if (child == 0) {
    Open();
    PRT_Category doomed = Cats().FindCategoryByID(topId);
    if (!doomed)
      _exit(1);
    // Set in the child and after its load, so the parent is not affected and the kill can strike
    // only during the delete. Reaching _exit(0) means that the point was not passed, and the
    // parent then fails the test.
    setenv("QV_KILL_POINT", "category-delete-rows", 1);
    Cats().DeleteAndStoreCategory(doomed);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "the delete never reached its kill point";
  Open();
  int kept = 0;
  for (const auto &[sub, notes] : tree) {
    PRT_Category category = Cats().FindCategoryByID(sub);
    // A subcategory counts as gone whether its row is missing or is still there and marked as
    // deleted.
    const bool listed = category && !category->LocalInfo.IsDeleted;
    kept += listed;
    for (const int32_t id : notes) {
      PRT_Note note = Notes().FindNoteByLocalID(id);
      ASSERT_NE(note, nullptr);
      // Within a subcategory the notes must share its fate: in the trash if it is deleted, outside
      // if it is listed.
      EXPECT_EQ(note->RemoteInfo.IsDeleted, !listed);
    }
  }
  // The subcategories have to agree with each other as well: none of the three or all of them.
  EXPECT_TRUE(kept == 0 || kept == int(tree.size())) << kept << " subcategories kept";
}

TEST_F(LocalStoreTest, ATreeOfAnyDepthIsDeletedWithoutRecursion) {
  Open();
  // A recursive walk would need a stack frame for each of the 100000 levels and could run out of
  // stack.
  constexpr int Depth = 100000;
  PRT_Category top = Cats().NewCategory(Cats().PrivateRoot());
  PRT_Category bottom = top;
  for (int i = 1; i < Depth; ++i) {
    // Linked by hand: AddChildCategory's cycle check walks the whole chain.
    PRT_Category child = Cats().NewCategory(chgNew, 0);
    child->RemoteInfo.CatType = ctNormal;
    // The link has two sides, the child's parent pointer and the parent's list of children. Both
    // have to be set, since the delete goes downwards.
    child->ParentCategory = bottom;
    AddCategoryNode(bottom->ChildCategorys, child);
    Cats().AddCategory(child);
    bottom = child;
  }
  Cats().DeleteCategory(top);
  // Both ends of the chain are checked; reaching the bottom means that the walk went through the
  // levels between.
  EXPECT_TRUE(top->LocalInfo.IsDeleted);
  EXPECT_TRUE(bottom->LocalInfo.IsDeleted);
}

TEST_F(LocalStoreTest, RenameOnlyNormalCategoriesWithATrimmedNonEmptyName) {
  Open();
  PRT_Category category = Cats().NewCategory(Cats().PrivateRoot());
  // A null in after means that the name must stay what it was before the call.
  const struct {
    PRT_Category target;
    const char *name;
    const char *after;
  } cases[] = {
      {category, "  旅行 notes ", "旅行 notes"},
      {category, "   ", "旅行 notes"},
      {Cats().DefaultPrivate(), "renamed default", nullptr},
      {Cats().Trash(), "renamed trash", nullptr},
  };
  for (const auto &c : cases) {
    const QString before = c.target->RemoteInfo.CategoryName;
    Cats().RenameCategory(c.target, QString::fromUtf8(c.name));
    EXPECT_EQ(c.target->RemoteInfo.CategoryName, c.after ? QString::fromUtf8(c.after) : before)
        << c.name;
  }
  const int32_t id = category->BaseObj.ObjMemID;
  // No save is called between the rename and this reopen.
  Open();
  ASSERT_NE(Cats().FindCategoryByID(id), nullptr) << "the rename saved the category";
  EXPECT_EQ(Cats().FindCategoryByID(id)->RemoteInfo.CategoryName, QStringLiteral("旅行 notes"));
}

TEST_F(LocalStoreTest, ServiceIdsAreFoundAfterUpdateAndForgottenWhenCleared) {
  Open();
  PRT_Category category = Cats().NewCategory(Cats().PrivateRoot());
  EXPECT_EQ(Cats().FindCategoryByRemoteID(QString()), nullptr);
  EXPECT_EQ(Cats().FindCategoryByRemoteID(QStringLiteral("r1")), nullptr);
  // The field is set without telling the store, so no index can have the id yet and the search has
  // to look at the categories themselves.
  category->RemoteInfo.QuivetRemoteID = QStringLiteral("r1");
  EXPECT_EQ(Cats().FindCategoryByRemoteID(QStringLiteral("r1")), category) << "found by a walk";
  Cats().UpdateCategory(category);
  EXPECT_EQ(Cats().FindCategoryByRemoteID(QStringLiteral("r1")), category);
  category->RemoteInfo.QuivetRemoteID.clear();
  Cats().UpdateCategory(category);
  // An entry left under the old id would still lead to this category, so an update has to drop it
  // when the id is cleared.
  EXPECT_EQ(Cats().FindCategoryByRemoteID(QStringLiteral("r1")), nullptr);
  Cats().UpdateCategory(nullptr);
}

// A loaded category that learns its service id without the store being told
// (as a create reply gives it) is still found as the parent of a category
// that the service files under it.
TEST_F(LocalStoreTest, AParentKnownOnlyByItsNewServiceIdTakesItsChild) {
  Open();
  PRT_Category parent = Cats().NewCategory(Cats().PrivateRoot());
  PRT_Category child = Cats().NewCategory(Cats().PrivateRoot());
  Cats().SaveChanges(nullptr);
  const int32_t parentID = parent->BaseObj.ObjMemID;
  const int32_t childID = child->BaseObj.ObjMemID;
  // Both categories are loaded afresh, so whatever the load indexed was built while the parent had
  // no service id.
  Open();
  parent = Cats().FindCategoryByID(parentID);
  child = Cats().FindCategoryByID(childID);
  ASSERT_NE(parent, nullptr);
  ASSERT_NE(child, nullptr);
  // Set directly and without UpdateCategory, which is the case this test is about.
  parent->RemoteInfo.QuivetRemoteID = QStringLiteral("svc-parent");
  // The service moved the child under it, as the category sync files it.
  RemoveChildCategory(child->ParentCategory, child);
  // Takes away the local link, so that the parent can be found through its service id alone.
  child->LocalInfo.ParentID = 0;
  child->RemoteInfo.ParentQuivetRemoteID = QStringLiteral("svc-parent");
  Cats().FixCategorys();
  EXPECT_EQ(child->ParentCategory, parent);
  // The local parent id is filled in as well; the next load then no longer depends on the service
  // id.
  EXPECT_EQ(child->LocalInfo.ParentID, parentID);
}

// One default category per access level: at load the one with a service id
// wins, and the other becomes an ordinary category.
TEST_F(LocalStoreTest, DefaultSlotsPreferTheCategoryTheServiceKnows) {
  Open();
  fStore.reset();
  Exec(QStringLiteral("delete from Categories"));
  // For the private level the category with a service id comes second, for the public level it
  // comes first. A load that simply took the first or the last row would get one of them wrong.
  Exec(QStringLiteral(
      "insert into Categories(id,SyncOperation,RemoteID,ParentID,Name,AccessLevel,Type,IsDeleted) "
      "values (10,0,'',-1,'local private',1,2,0),(11,0,'r11',-1,'synced private',1,2,0),"
      "(12,0,'r12',-1,'synced public',2,2,0),(13,0,'',-1,'local public',2,2,0)"));
  Open();
  ASSERT_NE(Cats().DefaultPrivate(), nullptr);
  ASSERT_NE(Cats().DefaultPublic(), nullptr);
  EXPECT_EQ(Cats().DefaultPrivate()->BaseObj.ObjMemID, 11);
  EXPECT_EQ(Cats().DefaultPublic()->BaseObj.ObjMemID, 12);
  // The two losers lose their default type, so that a later load does not find two candidates
  // again.
  EXPECT_EQ(Cats().FindCategoryByID(10)->RemoteInfo.CatType, ctNormal);
  EXPECT_EQ(Cats().FindCategoryByID(13)->RemoteInfo.CatType, ctNormal);
}

TEST_F(LocalStoreTest, CategoryPublicUrlNeedsTheNetworkAndNamesUserAndCategory) {
  Open();
  PRT_Category category = Cats().NewCategory(Cats().PrivateRoot());
  category->RemoteInfo.QuivetRemoteID = QStringLiteral("c77");
  // Asked before a network object is set: without it the site's name is not known, and the result
  // has to be empty.
  EXPECT_TRUE(Cats().GetCategoryPublicUrl(category).isEmpty()) << "no network object";
  TQVBaseNet net(&fApp);
  fApp.BaseAppData().Network = &net;
  EXPECT_EQ(Cats().GetCategoryPublicUrl(category),
            net.DefApiProto() + net.quivet_main_site() + QStringLiteral("/u/4242#c/c77"));
  EXPECT_TRUE(Cats().GetCategoryPublicUrl(nullptr).isEmpty());
  // The application must not keep a pointer to the local object beyond this test.
  fApp.BaseAppData().Network = nullptr;
}

TEST_F(LocalStoreTest, ClearNoteTagsTakesTheNoteOutOfEveryTag) {
  Open();
  PRT_Note note = Notes().NewNote(Cats().DefaultPrivate());
  note->RemoteInfo.Tags = QStringLiteral("旅行,work");
  Cats().SetNoteTags(note, false);
  ASSERT_NE(Cats().FindTagCategory(QStringLiteral("work")), nullptr);
  EXPECT_EQ(Cats().FindTagCategory(QStringLiteral("work"))->TotalNoteCount, 1);
  Cats().ClearNoteTags(note, false);
  Cats().ClearNoteTags(nullptr, false);
  // The tag categories stay with a count of 0; clearing takes out the note and does not remove the
  // tags.
  for (const QString &tag : {QStringLiteral("旅行"), QStringLiteral("work")}) {
    ASSERT_NE(Cats().FindTagCategory(tag), nullptr);
    EXPECT_EQ(Cats().FindTagCategory(tag)->TotalNoteCount, 0) << tag.toStdString();
  }
  EXPECT_EQ(note->RemoteInfo.Tags, QStringLiteral("旅行,work")) << "the text is the note's own";
}

// ---------------------------------------------------------------------------
// Copies

// The sync writes an attachment's row back (the reply of its upload) while
// a copy of its note is being made: the copy still gets the attachment.
// The other connection holds the write lock from before the copy and
// commits once the copy opens the original's file, so the commit lands
// after the copy read the rows and before it can insert the copy's.
TEST_F(LocalStoreTest, ACopyGetsTheAttachmentsWhileTheSyncWritesTheirRowsBack) {
  Open();
  // The copy has to wait for the write lock until the other thread commits, which takes longer
  // than the 50 ms set by Open.
  fStore->SetUIBusyTimeout(std::chrono::seconds(30));
  auto &attachs = *static_cast<TQVLocalAttachStore *>(fStore->GetAttachs());
  PRT_Note note = NoteWithBody(nullptr, QStringLiteral("报告"), QStringLiteral("<p>报告</p>"));
  fStore->SaveChanges();
  PRT_Attach attach = attachs.NewAttach(note, chgNew, 0);
  attach->LocalInfo.NoteID = note->BaseObj.ObjMemID;
  attach->RemoteInfo.AttachName = QStringLiteral("报告.txt");
  const QByteArray content(4600, 'x');
  ASSERT_TRUE(attachs.WriteAttachData(attach->BaseObj.ObjMemID, content));
  attachs.SaveChange(nullptr, attach);
  const int32_t id = attach->BaseObj.ObjMemID;
  attachs.FreeAttach(nullptr, attach);

  // The watch is added after the attachment has been written, so the first open it reports is the
  // one made by the copy.
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(attachs.GetAttachLocalUrl(id)).constData(),
                              IN_OPEN),
            0);
  TSQLite3Database sync;
  ASSERT_TRUE(sync.Open(DBFile(), SQLITE_OPEN_READWRITE));
  // Takes the write lock at once instead of at the first change. In WAL mode the copy can still
  // read the rows as they were before.
  ASSERT_TRUE(sync.Execute(QStringLiteral("begin immediate")));
  ASSERT_TRUE(sync.Execute(
      QStringLiteral("update Attachments set RemoteID='r1',SyncOperation=0 where id=%1").arg(id)));
  std::thread reply([&] {
    // Wakes when the copy opens the original's file, or after 30 seconds. The commit follows in
    // either case, so the copy is not left waiting on the lock.
    pollfd opened{watch, POLLIN, 0};
    (void)::poll(&opened, 1, 30000); // a copy that never reads the file still ends the test
    sync.Execute(QStringLiteral("commit"));
  });
  PRT_Note copy = Notes().CopyNoteAsNew(note);
  // The connection is used by the other thread until here, so it is joined before the results are
  // checked.
  reply.join();
  ::close(watch);

  ASSERT_NE(copy, nullptr);
  TAttachNodeList copied;
  attachs.LoadNoteValidAttachs(copy, &copied);
  // The copy read the rows before the commit and writes its own after it. A transaction that began
  // with the read could not go on to write then, and the attachment would be missing.
  ASSERT_EQ(copied.NodeCount, 1);
  QByteArray read;
  EXPECT_TRUE(attachs.ReadAttachData(copied.FirstAttach->Attach->BaseObj.ObjMemID, read));
  EXPECT_EQ(read, content);
  ClearAttachNodeList(copied, true);
}

TEST_F(LocalStoreTest, ACopyGetsTheAttachmentsWhoseContentCouldBeCopiedAndNoEmptyRows) {
  Open();
  auto &attachs = *static_cast<TQVLocalAttachStore *>(fStore->GetAttachs());
  PRT_Note note = NoteWithBody(nullptr, QStringLiteral("with files"), QString());
  fStore->SaveChanges();
  QStringList keys;
  const QByteArray content("%PDF-1.4 report bytes");
  // The first attachment has a row and a file, the second just a row, so there is nothing to copy
  // for it.
  for (const bool withFile : {true, false}) {
    PRT_Attach attach = attachs.NewAttach(note, chgNew, 0);
    attach->LocalInfo.NoteID = note->BaseObj.ObjMemID;
    attach->RemoteInfo.AttachName = withFile ? QStringLiteral("报告.pdf") : QStringLiteral("x.bin");
    if (withFile) {
      ASSERT_TRUE(attachs.WriteAttachData(attach->BaseObj.ObjMemID, content));
    }
    attachs.SaveChange(nullptr, attach);
    // The key is taken before the record is freed; the body refers to its attachments by these
    // keys.
    keys << attach->Global_ID;
    attachs.FreeAttach(nullptr, attach);
  }
  EnsureNoteContentAccess(note->RemoteInfo, note);
  note->RemoteInfo.ContentAccess->NoteContent =
      QStringLiteral("<a href=\"%1\">a</a><a href=\"%2\">b</a>").arg(keys[0], keys[1]);
  ASSERT_TRUE(Notes().SaveNoteContent(note, false, 0));

  PRT_Note copy = Notes().CopyNoteAsNew(note);
  ASSERT_NE(copy, nullptr);
  TAttachNodeList copied;
  attachs.LoadNoteValidAttachs(copy, &copied);
  ASSERT_EQ(copied.NodeCount, 1) << "no row for the attachment without content";
  PRT_Attach only = copied.FirstAttach->Attach;
  EXPECT_EQ(only->RemoteInfo.AttachName, QStringLiteral("报告.pdf"));
  EXPECT_EQ(only->RemoteInfo.AttachType, attAttachment);
  EXPECT_EQ(only->RemoteInfo.RemoteSize, content.size()) << "the stored size is the copied bytes'";
  // The copied attachment has a key of its own, so the two notes do not share one attachment.
  EXPECT_NE(only->Global_ID, keys[0]);
  QByteArray read;
  ASSERT_TRUE(attachs.ReadAttachData(only->BaseObj.ObjMemID, read));
  EXPECT_EQ(read, content);
  const QString body = LoadBody(copy);
  // The copied body has to name the new key in place of the old one, or it would still point to
  // the original's attachment.
  EXPECT_TRUE(body.contains(only->Global_ID));
  EXPECT_FALSE(body.contains(keys[0]));
  EXPECT_TRUE(body.contains(keys[1])) << "the reference of the uncopied one is left as it was";
  EXPECT_TRUE(LogHas(QStringLiteral("not every attachment")));
  ClearAttachNodeList(copied, true);
}

// Files that no row names (an import killed between publishing its files
// and committing their rows) go at the next load, whatever their id: in a
// gap between rows, above every row and into buckets beyond, pending bodies,
// attachments' files and thumbnails.  Every file a row names stays, and so
// does anything that is not an object's file.  New ids come above every file
// that was there.  While a damaged database set aside lies beside, its
// files stay.
TEST_F(LocalStoreTest, TheLoadRemovesTheFilesNoRowNamesAndNothingElse) {
  Open();
  std::vector<int32_t> noteIDs;
  for (int i = 0; i < 40; ++i) {
    PRT_Note note = NoteWithBody(nullptr, QString::number(i), QStringLiteral("<p>%1</p>").arg(i));
    noteIDs.push_back(note->BaseObj.ObjMemID);
  }
  fStore->SaveChanges();
  fStore.reset();
  // Builds the path that the store uses for an object: the folder, the bucket of the id, the id
  // and the extension.
  const auto file = [&](const char *AFolder, int32_t AID, const char *AExt) {
    return fFolder + QLatin1String(AFolder) + QLatin1Char('/') +
           TQVBaseAppPath::ObjectShardFolder(AID) + QString::number(AID) + QLatin1String(AExt);
  };
  // Makes a small file together with the folders above it. A failed assertion in here leaves just
  // this lambda.
  const auto plant = [&](const QString &AFile) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(AFile).path()));
    QFile out(AFile);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("left");
  };
  // A fixed seed deletes the same pattern of rows on each run, which leaves gaps of different
  // lengths between the ids.
  std::mt19937 random(20261217);
  QStringList named, unnamed;
  // The first notes keep their rows: the files planted below name them.
  for (const int32_t id : noteIDs) {
    // About one in three of the later notes loses its row while its file stays. The first three
    // are spared, because files planted below need their rows.
    if (id > noteIDs[2] && random() % 3 == 0) {
      Exec(QStringLiteral("delete from Notes where id=%1").arg(id));
      unnamed << file("Notes", id, ".db");
    } else {
      named << file("Notes", id, ".db");
    }
  }
  const int32_t top = noteIDs.back();
  // A pending body of a note that has a row; it has to stay although its extension differs from
  // that of the normal body.
  named << file("Notes", noteIDs[1], ".up");
  // Ids above every row: next to the last one, a little further on, and far enough to lie in
  // another bucket folder.
  for (const int32_t id : {top + 1, top + 9, top + 700})
    unnamed << file("Notes", id, ".db") << file("Notes", id, ".up");
  for (int32_t id = 1; id <= 30; ++id) {
    // About two in three of the attachments get a row. The file and the thumbnail of an id share
    // that row, so they stay or go together.
    const bool stored = random() % 3 != 0;
    if (stored)
      Exec(QStringLiteral("insert into Attachments(id,SyncOperation,NoteID,Name,Type) values "
                          "(%1,0,%2,'a.png',1)")
               .arg(id)
               .arg(noteIDs[1]));
    for (const auto &[folder, ext] : {std::pair{"Files", ".db"}, std::pair{"Thumbs", ".bmp"}})
      (stored ? named : unnamed) << file(folder, id, ext);
  }
  for (const int32_t id : {31, 40, 900})
    unnamed << file("Files", id, ".db") << file("Thumbs", id, ".bmp");
  // Names that come close to an object's file: an extra extension, a wrong one, an id with a
  // leading zero, and a name that is no id. The sweep must match the name exactly and leave these
  // alone.
  QStringList others = {file("Notes", noteIDs[2], ".db.bak"), file("Files", 3, ".txt"),
                        fFolder + QStringLiteral("Notes/") + TQVBaseAppPath::ObjectShardFolder(12) +
                            QStringLiteral("012.db"),
                        fFolder + QStringLiteral("Files/readme")};
  for (const QStringList *files : {&named, &unnamed, &others})
    for (const QString &planted : *files)
      if (!QFileInfo::exists(planted))
        plant(planted);

  // Beside such a file the load cannot tell whether an unnamed body belongs to a note in it, so it
  // must not remove any.
  const QString setAside = fFolder + QStringLiteral("Data/Quivet.db.damaged-1");
  plant(setAside);
  Open();
  PRT_Note fresh = Notes().NewNote(Cats().DefaultPrivate());
  ASSERT_NE(fresh, nullptr);
  // The highest file lies at top + 700. A new id below that could take over a file that is still
  // there.
  EXPECT_GT(fresh->BaseObj.ObjMemID, top + 700);
  PRT_Attach attach = fStore->GetAttachs()->NewAttach(fresh, chgNew, 0);
  ASSERT_NE(attach, nullptr);
  EXPECT_GT(attach->BaseObj.ObjMemID, 900);
  // The record was never saved and belongs to the test, which therefore deletes it itself.
  delete attach;
  fStore.reset(); // ends the sweep
  for (const QString &kept : unnamed)
    EXPECT_TRUE(QFileInfo::exists(kept))
        << "may belong to the database set aside: " << kept.toStdString();
  // With the set-aside database gone, the files that no row names have no possible owner left, and
  // the next load may remove them.
  ASSERT_TRUE(QFile::remove(setAside));

  Open();
  fStore.reset();
  for (const QString &gone : unnamed)
    EXPECT_FALSE(QFileInfo::exists(gone)) << gone.toStdString();
  for (const QStringList *files : {&named, &others})
    for (const QString &kept : *files)
      EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();
  // The removal is reported in the log.
  EXPECT_TRUE(LogHas(QStringLiteral("that no row names")));
}
