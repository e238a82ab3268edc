// A local objects store over a real database file with the settings table
// only, for the tests of what the account keeps in that table (user
// settings, bookmarks).
//
// Every connection it hands out is a new one on the same file, as the real
// store's are; EndTransactionDB commits.  The note and category stores it
// answers find records that the test registers by local id.
#pragma once

#include "base/db/quivet_dbini.h"
#include "base/db/sqlite3wrap.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "testenv.h"

#include <map>
#include <memory>
#include <utility>

class FindingNoteStore : public TQVBaseLocalNoteStore {
public:
  FindingNoteStore() : TQVBaseLocalNoteStore(nullptr, nullptr) {}
  PRT_Note FindNoteByLocalID(int32_t ALocalID) override {
    const auto it = Notes.find(ALocalID);
    return it == Notes.end() ? nullptr : it->second;
  }
  std::map<int32_t, PRT_Note> Notes;
};

class FindingCategoryStore : public TQVBaseLocalCategoryStore {
public:
  FindingCategoryStore() : TQVBaseLocalCategoryStore(nullptr, nullptr) {}
  PRT_Category FindCategoryByID(int32_t ALocalID) override {
    const auto it = Categories.find(ALocalID);
    return it == Categories.end() ? nullptr : it->second;
  }
  std::map<int32_t, PRT_Category> Categories;
};

class SettingsDBStore : public TQVBaseLocalObjectsStore {
public:
  SettingsDBStore()
      : TQVBaseLocalObjectsStore(nullptr, nullptr),
        fFile(qvtest::makeTempDir(QStringLiteral("settingsdb")) + QStringLiteral("/Quivet.db")) {
    auto db = OpenObjectsDB();
    if (db)
      TDBIni::CreateDefaultTable(*db);
  }

  std::unique_ptr<TSQLite3Database> OpenObjectsDB() override {
    if (Unavailable)
      return nullptr;
    auto db = std::make_unique<TSQLite3Database>();
    if (!db->Open(fFile, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE))
      return nullptr;
    return db;
  }
  std::unique_ptr<TSQLite3Database> BeginTransactionDB() override {
    auto db = OpenObjectsDB();
    if (!db || !db->BeginTransaction())
      return nullptr;
    ++Begun;
    return db;
  }
  void EndTransactionDB(std::unique_ptr<TSQLite3Database> ADB) override {
    if (!ADB)
      return;
    ++Ended;
    ADB->Commit();
    ADB->Close();
  }
  TQVBaseLocalNoteStore *GetNotes() override { return &NoteStore; }
  TQVBaseLocalCategoryStore *GetCategories() override { return &CategoryStore; }

  // The stored text of Section.Ident, or "<absent>".
  QString Stored(const QString &AKey) {
    auto db = OpenObjectsDB();
    auto row = db->Prepare(QStringLiteral("SELECT Value FROM Settings WHERE Key=?"));
    row->BindText(1, AKey);
    return row->Step() == SQLITE_ROW ? row->ColumnText(0) : QStringLiteral("<absent>");
  }
  void Store(const QString &AKey, const QString &AValue) {
    auto db = OpenObjectsDB();
    auto row =
        db->Prepare(QStringLiteral("INSERT OR REPLACE INTO Settings(Key,Value) VALUES(?,?)"));
    row->BindText(1, AKey);
    row->BindText(2, AValue);
    row->Step();
  }

  bool Unavailable = false;
  int Begun = 0;
  int Ended = 0;
  FindingNoteStore NoteStore;
  FindingCategoryStore CategoryStore;

private:
  QString fFile;
};
