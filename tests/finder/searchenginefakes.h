// Fakes for the search client's tests: an account whose data folder is a
// test account folder and whose local store holds a plain list of notes.
#pragma once

#include "base/tqvbaselocalnotestore.h"
#include "base/tqvbaselocalobjectsstore.h"
#include "base/tqvbaseuser.h"

#include <QString>

#include <memory>
#include <vector>

class FakeNoteList : public TQVBaseLocalNoteStore {
public:
  explicit FakeNoteList(TQVBaseLocalObjectsStore *AStore)
      : TQVBaseLocalNoteStore(nullptr, AStore) {}

  PRT_Note Add(int32_t ALocalID, const QString &ATitle) {
    auto note = std::make_unique<TRT_Note>();
    note->BaseObj.ObjType = objNote;
    note->BaseObj.ObjMemID = ALocalID;
    note->RemoteInfo.NoteTitle = ATitle;
    fNotes.push_back(std::move(note));
    return fNotes.back().get();
  }

  int32_t GetNoteCount() override { return int32_t(fNotes.size()); }
  PRT_Note GetNote(int32_t Index) override { return fNotes.at(size_t(Index)).get(); }
  PRT_Note FindNoteByLocalID(int32_t ALocalID) override {
    for (const auto &note : fNotes)
      if (note->BaseObj.ObjMemID == ALocalID)
        return note.get();
    return nullptr;
  }

private:
  std::vector<std::unique_ptr<TRT_Note>> fNotes;
};

class FakeObjectsStore : public TQVBaseLocalObjectsStore {
public:
  FakeObjectsStore() : TQVBaseLocalObjectsStore(nullptr, nullptr) {}
  TQVBaseLocalNoteStore *GetNotes() override { return &Notes; }
  FakeNoteList Notes{this};
};

class FakeSearchUser : public TQVBaseQuivetUser {
public:
  explicit FakeSearchUser(const QString &AAccountFolder) : TQVBaseQuivetUser(nullptr) {
    SetAppV5LocalDataPath(AAccountFolder);
  }

  FakeObjectsStore Store;

  TQVBaseLocalObjectsStore *GetLocalStore() override { return &Store; }
  QString GetAppV9LogFilename() override { return {}; }
  void SetAppV9LogFilename(const QString &) override {}
  TLocalLockStatus GetLocalLockStatus() override { return lockNone; }
  void SaveChanges(TSQLite3Database *, bool) override {}
  void SaveUpdateChanges(TSQLite3Database *) override {}
  void ShowNoteEditForm(PRT_Note) override {}
  bool HasLocalLockPassword() override { return false; }
  void LocalUnlock() override {}
  void ClearLocalLock() override {}
  void LocalLock() override {}
  void QVLog(const QString &, const QString &, bool, int32_t) override {}
  bool GetIsSyncing() override { return false; }
  PUserSettings GetUserSetting() override { return nullptr; }
  QString GetLocalPasswordChecksum() override { return {}; }
  TQVBaseExportMgr *GetExporter() override { return nullptr; }
  TQVBaseImportMgr *GetImporter() override { return nullptr; }
  TQVBaseQuivetSyncAgent *GetSyncAgent() override { return nullptr; }
  void SyncAll(TQVBaseLocalObjectsStore *, TQVBaseRemoteObjectsStore *, const QString &) override {}
  bool LoadUserSetting() override { return true; }
  void ClearAuthToken() override {}
  void SaveUserSetting() override {}
  void ApplyUserSetting() override {}
  void SaveUserSetting_Toolbar() override {}
  void SyncQuivetSubmitNote(int32_t, PRT_Note, PAttachNodeList) override {}
  void SyncQuivetSubmitCategory(int32_t, PRT_Category) override {}
  void StopSyncQuivet() override {}
  void UpdateLoginInfo(PRT_LoginUserInfo) override {}
  QString AuthHeader() override { return {}; }
};
