// An account that does nothing, for tests to derive their fake accounts
// from: every operation of the account interface is here as a no-op (or
// the "nothing there" answer), so a fake overrides only what its test
// looks at.
#pragma once

#include "base/bases/tqvbaseuser.h"

#include <QString>

class StubQuivetUser : public TQVBaseQuivetUser {
public:
  explicit StubQuivetUser(TQVBaseUserStore *AUserStore) : TQVBaseQuivetUser(AUserStore) {}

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
  TQVBaseLocalObjectsStore *GetLocalStore() override { return nullptr; }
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
