// One account known on this machine, as every part of the client sees it.
//
// TQVBaseUser is the account's header: its store, its local id, its data
// folder, the main-window model it owns, its lock and its log.
// TQVBaseQuivetUser adds the service account (ids, names, quotas, token,
// sign-in kind, sync times) and the readers of everything the account owns:
// settings, local store, sync agent, bookmarks, search client, exporter and
// importer.  The one concrete class is the account object; the main window,
// the sync and the editor reach an account only through these slots.
//
// Ideas a reader needs:
//   1. The account store makes every account object and frees it; signing
//      out does not free it.
//   2. The main-window model in UIMain is owned: it is freed with the account
//      or when another one is set.
//   3. The token (AuthToken) is a secret: never log it, never show it.
//   4. The account data is written on the UI thread; worker threads copy what
//      they need (token, ids) when they start.
#pragma once

#include "base/model/qvbase_classtype.h"
#include "base/model/qvbase_userclass.h"

#include <QString>

#include <cstdint>
#include <memory>

class TQVBaseUserStore;
class TQVBaseUserUIMgr;
class TQVUIBaseFormMain;
class TQVUIBaseEditor;
class TQVBaseLocalObjectsStore;
class TQVBaseRemoteObjectsStore;
class TQVBaseBookMarks;
class TQVBaseSearchNoteEngine;
class TQVBaseExportMgr;
class TQVBaseImportMgr;
class TQVBaseQuivetSyncAgent;
class TQVBaseThread;
class TSQLite3Database;
struct TUserSettings;
using PUserSettings = TUserSettings *;

class TQVBaseUser {
public:
  explicit TQVBaseUser(TQVBaseUserStore *AUserStore);
  virtual ~TQVBaseUser();
  TQVBaseUser(const TQVBaseUser &) = delete;
  TQVBaseUser &operator=(const TQVBaseUser &) = delete;

  TQVBaseUserStore *UserStore() const { return fUserStore; }
  TQVUIBaseFormMain *UIMain() const { return fUIMain.get(); }
  void SetUIMain(std::unique_ptr<TQVUIBaseFormMain> AValue);
  int32_t LocalID() const { return fUser.BaseObj.ObjMemID; }
  void SetLocalID(int32_t AValue) { fUser.BaseObj.ObjMemID = AValue; }
  TUser &User() { return fUser; }
  TQVBaseLocalObjectsStore *DefLocal() { return GetDefLocal(); }
  QString AppV5LocalDataPath() { return GetAppV5LocalDataPath(); }
  QString AppV9LogFilename() { return GetAppV9LogFilename(); }
  TLocalLockStatus LocalLockStatus() { return GetLocalLockStatus(); }
  int32_t UINoteEditorCount() { return GetUINoteEditorCount(); }

  virtual QString GetAppV9LogFilename() = 0;
  virtual void SetAppV9LogFilename(const QString &AValue) = 0;
  virtual TQVBaseLocalObjectsStore *GetDefLocal() { return nullptr; }
  virtual QString GetAppV5LocalDataPath() { return fLocalDataPath; }
  virtual void SetAppV5LocalDataPath(const QString &AValue) { fLocalDataPath = AValue; }
  virtual TLocalLockStatus GetLocalLockStatus() = 0;
  virtual int32_t GetUINoteEditorCount() { return 0; }
  virtual TQVUIBaseEditor *GetUINoteEditor(int32_t Index) {
    (void)Index;
    return nullptr;
  }
  virtual void SaveChanges(TSQLite3Database *AUserDB, bool AKeepLogin) = 0;
  virtual void SaveUpdateChanges(TSQLite3Database *AUserDB) = 0;
  virtual void ShowNoteEditForm(PRT_Note ANote) = 0;
  virtual bool HasLocalLockPassword() = 0;
  virtual void LocalUnlock() = 0;
  virtual void ClearLocalLock() = 0;
  virtual void LocalLock() = 0;
  virtual void QVLog(const QString &ASourceFile, const QString &AMsg, bool AIsLogOnRelease,
                     int32_t AMsgFlag) = 0;

private:
  TQVBaseUserStore *fUserStore;
  TUser fUser;
  std::unique_ptr<TQVUIBaseFormMain> fUIMain;
  QString fLocalDataPath;
};

struct TBaseQuivetUserData {
  bool IsVip = false;
  TLoginType LoginType = loginUnknown;
  TSyncSession SyncSession;
  TQVBaseUserUIMgr *UIMgr = nullptr;
  int64_t TotalQuota = 0;
  int64_t UsedQuota = 0;
  int64_t MaxFileSize = 0; // 0 means 25 MB; a small value counts megabytes
  int64_t UserID = 0;
  QString UserIDStr;
  QString NickName;
  QString UniqueName;
  QString UserSID; // identity of the system user that last saved the account's row
  QString AuthToken;
  QString LoginAccount;
};

class TQVBaseQuivetUser : public TQVBaseUser {
public:
  explicit TQVBaseQuivetUser(TQVBaseUserStore *AUserStore) : TQVBaseUser(AUserStore) {}

  const QString &QuivetUserIDStr() const { return fData.UserIDStr; }
  void SetQuivetUserIDStr(const QString &AValue) { fData.UserIDStr = AValue; }
  int64_t QuivetUserID() const { return fData.UserID; }
  void SetQuivetUserID(int64_t AValue) { fData.UserID = AValue; }
  const QString &QuivetNickName() const { return fData.NickName; }
  void SetQuivetNickName(const QString &AValue) { fData.NickName = AValue; }
  const QString &QuivetUniqueName() const { return fData.UniqueName; }
  void SetQuivetUniqueName(const QString &AValue) { fData.UniqueName = AValue; }
  const QString &LoginAccount() const { return fData.LoginAccount; }
  void SetLoginAccount(const QString &AValue) { fData.LoginAccount = AValue; }
  bool IsVip() const { return fData.IsVip; }
  void SetIsVip(bool AValue) { fData.IsVip = AValue; }
  int64_t TotalQuota() const { return fData.TotalQuota; }
  void SetTotalQuota(int64_t AValue) { fData.TotalQuota = AValue; }
  int64_t UsedQuota() const { return fData.UsedQuota; }
  void SetUsedQuota(int64_t AValue) { fData.UsedQuota = AValue; }
  const QString &AuthToken() const { return fData.AuthToken; }
  void SetAuthToken(const QString &AValue) { fData.AuthToken = AValue; }
  const QString &UserSID() const { return fData.UserSID; }
  void SetUserSID(const QString &AValue) { fData.UserSID = AValue; }
  TLoginType LoginType() const { return fData.LoginType; }
  void SetLoginType(TLoginType AValue) { fData.LoginType = AValue; }
  TQVBaseUserUIMgr *UI() const { return fData.UIMgr; }
  void SetUI(TQVBaseUserUIMgr *AValue) { fData.UIMgr = AValue; }
  int64_t MaxFileSize() const { return fData.MaxFileSize; }
  void SetMaxFileSize(int64_t AValue) { fData.MaxFileSize = AValue; }
  PSyncSession SyncSession() { return &fData.SyncSession; }

  // True while the account is locked.  A lock without a stored local
  // password check value cannot be opened again, so reading this property
  // removes such a lock and answers false.
  bool IsLocalLocked();

  TQVBaseBookMarks *Bookmarks() { return GetBookmarks(); }
  TQVBaseSearchNoteEngine *NoteSearchEngine() { return GetNoteSearchEngine(); }
  bool IsSyncing() { return GetIsSyncing(); }
  PUserSettings UserSetting() { return GetUserSetting(); }
  QString LocalPasswordChecksum() { return GetLocalPasswordChecksum(); }
  TQVBaseExportMgr *Exporter() { return GetExporter(); }
  TQVBaseImportMgr *Importer() { return GetImporter(); }
  TQVBaseQuivetSyncAgent *SyncAgent() { return GetSyncAgent(); }
  TQVBaseLocalObjectsStore *LocalStore() { return GetLocalStore(); }

  virtual TQVBaseBookMarks *GetBookmarks() { return nullptr; }
  virtual TQVBaseSearchNoteEngine *GetNoteSearchEngine() { return nullptr; }
  virtual bool GetIsSyncing() = 0;
  virtual PUserSettings GetUserSetting() = 0;
  virtual QString GetLocalPasswordChecksum() = 0;
  virtual TQVBaseExportMgr *GetExporter() = 0;
  virtual TQVBaseImportMgr *GetImporter() = 0;
  virtual TQVBaseQuivetSyncAgent *GetSyncAgent() = 0;
  virtual TQVBaseLocalObjectsStore *GetLocalStore() = 0;
  virtual void SyncAll(TQVBaseLocalObjectsStore *ALocal, TQVBaseRemoteObjectsStore *ARemote,
                       const QString &ASyncMetaParam) = 0;
  virtual bool LoadUserSetting() = 0;
  virtual void ClearAuthToken() = 0;
  virtual void SaveUserSetting() = 0;
  virtual void ApplyUserSetting() = 0;
  virtual void SaveUserSetting_Toolbar() = 0;
  virtual void SyncQuivetAll(const QString &ASyncMetaParam) { (void)ASyncMetaParam; }
  virtual void CheckCloudSpace() {}
  // The account's names and quota as the service has them; a sign-in the
  // service refused reaches the caller as the request's exception.
  virtual void UpdateUserMetaInfo(TQVBaseThread *ARunThread) { (void)ARunThread; }
  virtual void SyncQuivetSubmitNote(int32_t ANoteLocalID, PRT_Note ANote,
                                    PAttachNodeList AttachNodeList) = 0;
  virtual void SyncQuivetSubmitCategory(int32_t ACategoryLocalID, PRT_Category ACategory) = 0;
  virtual void StopSyncQuivet() = 0;
  virtual void UpdateLoginInfo(PRT_LoginUserInfo AUserinfo) = 0;
  virtual QString AuthHeader() = 0;

protected:
  TBaseQuivetUserData &BaseQuivetUserData() { return fData; }

private:
  TBaseQuivetUserData fData;
};
