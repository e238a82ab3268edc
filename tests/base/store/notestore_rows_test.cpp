// Note rows as the store writes them: every column where it belongs, on
// insert and on update, for several rows of one transaction (the statement
// is reused from row to row).
#include "base/db/sqlite3wrap.h"
#include "base/model/qvbase_datetime.h"
#include "base/store/quivet_notestore.h"
#include "base/store/tqvlocalattachstore.h"
#include "base/store/tqvlocalcategorystore.h"
#include "base/store/tqvlocalnotestore.h"

#include "fakes_user.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace {

using TRow = std::map<QString, QString>;

// Holds a real store in a temporary folder, a category for the notes, and the two views that the
// tests compare: Expected computes a row from the seed given to Fill, and Stored reads the row
// back from the database.
class NoteRowsTest : public ::testing::Test {
protected:
  void SetUp() override {
    fUser.SetQuivetUserID(4243);
    fUser.SetQuivetUserIDStr(QStringLiteral("4243"));
    fStore = std::make_unique<TQVLocalObjectsStore>(&fApp, &fUser);
    fStore->SetDataPath(qvtest::makeTempDir(QStringLiteral("rows")) + QLatin1Char('/'));
    fStore->SetAttachStoreFactory([](TQVBaseApp *AApp, TQVBaseLocalObjectsStore *AStore) {
      return std::make_unique<TQVLocalAttachStore>(AApp, AStore);
    });
    fStore->Initialize();
    // The category comes after Initialize, because a store without an open database hands out no
    // new categories.
    fCategory = fStore->CategoryStore()->NewCategory(fStore->CategoryStore()->PrivateRoot());
  }

  TQVLocalNoteStore &Notes() { return *fStore->NoteStore(); }

  // In one transaction, as the sync run saves the rows it changed.
  void SaveInOneTransaction(const std::vector<PRT_Note> &ANotes) {
    // Ownership of the connection passes out of the store here and back in by the move below; the
    // saves in between borrow it through the raw pointer and so share one transaction.
    std::unique_ptr<TSQLite3Database> db = fStore->BeginTransactionDB();
    ASSERT_NE(db, nullptr);
    for (PRT_Note note : ANotes)
      Notes().SaveChange(db.get(), note, false);
    fStore->EndTransactionDB(std::move(db));
  }

  // Distinct values in every written field; ASeed tells notes and saves apart.
  PRT_Note Fill(PRT_Note ANote, int ASeed) {
    // Text fields carry the seed behind a prefix of their own, so two swapped columns show. The
    // flags alternate in column order: seed 1 gives starred 1, encrypted 0, deleted 1, template 0,
    // and seed 2 the reverse.
    const QString n = QString::number(ASeed);
    TNoteQVRemoteInfo &remote = ANote->RemoteInfo;
    TNoteLocalInfo &local = ANote->LocalInfo;
    local.SyncOp = ASeed % 2 ? soLocalUpdate : soLocalCreate;
    remote.QuivetRemoteID = QStringLiteral("rid-") + n;
    remote.QuivetRemoteVersion = QStringLiteral("ver-") + n;
    remote.NoteTitle = QStringLiteral("标题 ") + n;
    // The two times grow at different rates: seed 2 gives 1600000002000 and 1700000014000.
    remote.CreatedTime = UnixMsToDateTime(1600000000000 + ASeed * 1000);
    remote.UpdatedTime = UnixMsToDateTime(1700000000000 + ASeed * 7000);
    remote.Tags = QStringLiteral("tag") + n;
    remote.SourceUrl = QStringLiteral("https://example.org/") + n;
    remote.Password = QStringLiteral("pw") + n;
    remote.PasswordHint = QStringLiteral("hint") + n;
    remote.IsStarred = ASeed % 2 == 1;
    remote.IsEncrypted = ASeed % 2 == 0;
    remote.IsDeleted = ASeed % 2 == 1;
    remote.IsTemplate = ASeed % 2 == 0;
    remote.Generator = QStringLiteral("gen") + n;
    local.IsNoteChangeFlag = static_cast<uint8_t>(ASeed % 7);
    local.ContentSize = 100 + ASeed;
    local.ContentTypes = static_cast<uint32_t>(ASeed % 2);
    local.ContentChecksum = QStringLiteral("sum") + n;
    local.LastRemoteContentChecksum = QStringLiteral("last") + n;
    ANote->Global_ID = QStringLiteral("gi-") + n;
    // The store id decides between insert and update, so a second Fill of the same note asks for
    // an update just when the first save has set ObjStoreID.
    ANote->BaseObj.DataChangeMode = ANote->BaseObj.ObjStoreID ? chgUpdate : chgNew;
    return ANote;
  }

  // The row the note should have after Fill(ASeed).
  TRow Expected(PRT_Note ANote, int ASeed) {
    // Apart from the two ids, the values are computed from the seed and not read from the note, so
    // a save that altered the record's fields could not hide it. ContentSummary and HasLocalUrl
    // are not set by Fill; their values here are what an unset field has to store.
    const QString n = QString::number(ASeed);
    const QString odd = QString::number(ASeed % 2);
    const QString even = QString::number(1 - ASeed % 2);
    return {{QStringLiteral("id"), QString::number(ANote->BaseObj.ObjMemID)},
            {QStringLiteral("SyncOperation"),
             QString::number(ASeed % 2 ? soLocalUpdate : soLocalCreate)},
            {QStringLiteral("RemoteID"), QStringLiteral("rid-") + n},
            {QStringLiteral("RemoteVersion"), QStringLiteral("ver-") + n},
            {QStringLiteral("CategoryID"), QString::number(fCategory->BaseObj.ObjMemID)},
            {QStringLiteral("Name"), QStringLiteral("标题 ") + n},
            {QStringLiteral("CreatedTime"), QString::number(1600000000000 + ASeed * 1000)},
            {QStringLiteral("UpdatedTime"), QString::number(1700000000000 + ASeed * 7000)},
            {QStringLiteral("Tags"), QStringLiteral("tag") + n},
            {QStringLiteral("SourceUrl"), QStringLiteral("https://example.org/") + n},
            {QStringLiteral("Password"), QStringLiteral("pw") + n},
            {QStringLiteral("PasswordHint"), QStringLiteral("hint") + n},
            {QStringLiteral("IsStarred"), odd},
            {QStringLiteral("IsEncrypted"), even},
            {QStringLiteral("IsDeleted"), odd},
            {QStringLiteral("IsTemplate"), even},
            {QStringLiteral("IsContentChanged"), QString::number(ASeed % 7)},
            {QStringLiteral("ContentSummary"), QStringLiteral("null")},
            {QStringLiteral("ContentSize"), QString::number(100 + ASeed)},
            {QStringLiteral("ContentTypes"), odd},
            {QStringLiteral("ContentChecksum"), QStringLiteral("sum") + n},
            {QStringLiteral("LastRemoteContentChecksum"), QStringLiteral("last") + n},
            {QStringLiteral("HasLocalUrl"), QStringLiteral("0")},
            {QStringLiteral("gi"), QStringLiteral("gi-") + n},
            {QStringLiteral("generator"), QStringLiteral("gen") + n}};
  }

  // Every column of the stored row of ANote, as text ("null" for NULL).
  TRow Stored(PRT_Note ANote) {
    // An absent row gives an empty map, which the hold test relies on. The query takes all
    // columns, so a column added to the table breaks the comparison until Expected names it; lvr
    // is left out.
    TRow row;
    std::unique_ptr<TSQLite3Database> db = fStore->OpenObjectsDB();
    auto stat = db->Prepare(QStringLiteral("select * from Notes where id=") +
                            QString::number(ANote->BaseObj.ObjMemID));
    if (stat->Step() != SQLITE_ROW)
      return row;
    for (int i = 0; i < stat->ColumnCount(); ++i) {
      const QString name = stat->ColumnName(i);
      // NULL is kept apart from an empty text, which ColumnText alone might not do.
      if (name != QStringLiteral("lvr"))
        row[name] = sqlite3_column_type(stat->Handle(), i) == SQLITE_NULL ? QStringLiteral("null")
                                                                          : stat->ColumnText(i);
    }
    return row;
  }

  // The store is given pointers to the application and the user, so it is declared after them and
  // destroyed before them.
  FakeApp fApp;
  FakeQuivetUser fUser{nullptr};
  std::unique_ptr<TQVLocalObjectsStore> fStore;
  PRT_Category fCategory = nullptr;
};

} // namespace

TEST_F(NoteRowsTest, EveryColumnLandsInPlaceOnInsertAndUpdateOfSeveralRows) {
  std::vector<PRT_Note> notes;
  for (int i = 0; i < 3; ++i)
    notes.push_back(Fill(Notes().NewNote(fCategory), i + 1));
  SaveInOneTransaction(notes);
  for (int i = 0; i < 3; ++i) {
    // A row that was written resets the mode to chgNone; without that the next save would insert
    // the same id again.
    EXPECT_EQ(notes[i]->BaseObj.DataChangeMode, chgNone);
    EXPECT_EQ(Stored(notes[i]), Expected(notes[i], i + 1)) << "insert " << i;
  }
  // Updated in the other order, with the odd and even values swapped.
  std::vector<PRT_Note> again(notes.rbegin(), notes.rend());
  // In reverse order the notes get seeds 10, 11 and 12 where they had 3, 2 and 1, so each flag
  // flips. A value left bound from the row before would show.
  for (int i = 0; i < 3; ++i)
    Fill(again[i], 10 + i);
  SaveInOneTransaction(again);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Stored(again[i]), Expected(again[i], 10 + i)) << "update " << i;
}

// An import keeps its notes' rows until their files are in place; a save of
// every changed note meanwhile must not write them.
TEST_F(NoteRowsTest, AHeldNoteGetsNoRowUntilReleased) {
  PRT_Note held = Fill(Notes().NewNote(fCategory), 1);
  PRT_Note other = Fill(Notes().NewNote(fCategory), 2);
  // The hold is tested against both ways of saving: SaveChanges, which picks the changed notes
  // itself, and SaveChange, which is handed this note within a transaction.
  Notes().HoldRow(held);
  Notes().SaveChanges(nullptr);
  SaveInOneTransaction({held});
  EXPECT_TRUE(Stored(held).empty());
  // The note must stay marked as new. If the skipped save had cleared the mark, the save after
  // ReleaseRow would find nothing to write.
  EXPECT_EQ(held->BaseObj.DataChangeMode, chgNew);
  EXPECT_EQ(Stored(other), Expected(other, 2));
  Notes().ReleaseRow(held);
  Notes().SaveChanges(nullptr);
  EXPECT_EQ(Stored(held), Expected(held, 1));
}
