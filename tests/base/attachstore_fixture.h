// A real attachment store on a real account database, for tests.
//
// AttachTestObjects is an objects store whose data folder is a fresh
// temporary folder and whose database holds the Attachments and Settings
// tables of an account (same schema as the account's Quivet.db).  Its note
// store knows the notes a test registers and counts their saves; its
// category store has the fixed category "with attachments".  FailOpen makes
// every connection fail, as a database that does not open.
#pragma once

#include "base/db/sqlite3wrap.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/store/tqvlocalattachstore.h"

#include "testenv.h"

#include <QString>

#include <map>
#include <memory>

class AttachTestNotes : public TQVBaseLocalNoteStore {
public:
  explicit AttachTestNotes(TQVBaseLocalObjectsStore *AStore)
      : TQVBaseLocalNoteStore(nullptr, AStore) {}
  PRT_Note FindNoteByLocalID(int32_t ALocalID) override {
    auto it = fNotes.find(ALocalID);
    return it == fNotes.end() ? nullptr : it->second;
  }
  void SaveChange(TSQLite3Database *ADB, PRT_Note ANote, bool) override {
    if (ADB && ANote)
      ++SaveCount[ANote->BaseObj.ObjMemID];
  }
  void Register(PRT_Note ANote) { fNotes[ANote->BaseObj.ObjMemID] = ANote; }
  std::map<int32_t, int> SaveCount;

private:
  std::map<int32_t, PRT_Note> fNotes;
};

class AttachTestCategories : public TQVBaseLocalCategoryStore {
public:
  explicit AttachTestCategories(TQVBaseLocalObjectsStore *AStore)
      : TQVBaseLocalCategoryStore(nullptr, AStore) {}
  ~AttachTestCategories() override { ClearNoteNodeList(HasAttach.Notes); }
  PRT_Category GetCategory_HasAttach() override { return &HasAttach; }
  TRT_Category HasAttach;
};

class AttachTestObjects : public TQVBaseLocalObjectsStore {
public:
  explicit AttachTestObjects(TQVBaseApp *App = nullptr, QString ADataPath = {})
      : TQVBaseLocalObjectsStore(App, nullptr),
        fDataPath(ADataPath.isEmpty() ? qvtest::makeTempDir(QStringLiteral("acct")) + "/"
                                      : ADataPath),
        fNotes(this), fCategories(this) {
    auto db = OpenObjectsDB();
    db->Execute(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS Attachments (id INTEGER PRIMARY KEY,lvr INTEGER NOT NULL "
        "DEFAULT 0,gi TEXT,SyncOperation INTEGER NOT NULL,RemoteID TEXT,RemoteVersion TEXT,NoteID "
        "INTEGER NOT NULL,Name TEXT,Type INTEGER,Size TEXT,Url TEXT,Checksum TEXT,LocalSource "
        "TEXT,IsDeleted INTEGER,IsDataReady INTEGER,IsDataChanged INTEGER,CreatedTime "
        "INTEGER,UpdatedTime INTEGER);"
        "CREATE TABLE IF NOT EXISTS Settings (Key TEXT PRIMARY KEY,Value TEXT);"));
  }

  QString DataPath() override { return fDataPath; }
  std::unique_ptr<TSQLite3Database> OpenObjectsDB() override {
    if (FailOpen)
      return nullptr;
    auto db = std::make_unique<TSQLite3Database>();
    if (!db->Open(fDataPath + "Quivet.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE))
      return nullptr;
    return db;
  }
  std::unique_ptr<TSQLite3Database> BeginTransactionDB() override {
    auto db = OpenObjectsDB();
    if (db && !db->BeginTransaction())
      return nullptr;
    return db;
  }
  void EndTransactionDB(std::unique_ptr<TSQLite3Database> ADB) override {
    if (ADB)
      ADB->Commit();
  }
  TQVBaseLocalNoteStore *GetNotes() override { return &fNotes; }
  TQVBaseLocalCategoryStore *GetCategories() override { return &fCategories; }

  // One integer column of one attachment row; -1 when there is no row.
  int64_t RowValue(int32_t AID, const QString &AColumn) {
    auto db = OpenObjectsDB();
    auto stat = db->Prepare(QStringLiteral("select %1 from Attachments where id=?").arg(AColumn));
    stat->BindInt(1, AID);
    return stat->Step() == SQLITE_ROW ? stat->ColumnInt64(0) : -1;
  }
  void Exec(const QString &ASQL) { OpenObjectsDB()->Execute(ASQL); }

  AttachTestNotes &TestNotes() { return fNotes; }
  AttachTestCategories &TestCategories() { return fCategories; }
  bool FailOpen = false;

private:
  QString fDataPath;
  AttachTestNotes fNotes;
  AttachTestCategories fCategories;
};
