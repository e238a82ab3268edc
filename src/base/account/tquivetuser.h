// The account object: one signed-in or remembered account and everything it
// owns.
//
// TQuivetUser is the one concrete account class.  The account store makes it
// (from a Users row or a sign-in result) and keeps it until exit.  It holds
// the account's settings record and the local lock state with its two
// timers, and makes on first use, through its service makers, the account's
// local store, sync agent, bookmarks, search client, exporter and importer.
// It writes its own row of the system database and forwards its log lines to
// the application.
//
// Service makers (TQuivetUserServices): the services whose concrete classes
// live outside this library (sync agent, the metadata request) are made
// through makers the program sets; the others default to the classes of this
// library and the registered export and import factories.  The default search
// client starts the indexer program that the application's folder object
// names (FinderFileUrl), so every note save reaches the indexer.  A service
// whose maker is empty stays null.
//
// Destruction, in this order (each step's failure is swallowed):
//   1. both timers are finished, so the scheduler never calls back;
//   2. the editor lists are emptied (their windows own the controllers),
//      and the main UI model is freed (its editor touches note records);
//   3. exporter, importer, search client and bookmarks are freed;
//   4. the account leaves its store's list;
//   5. the sync agent is stopped, waited for and freed, BEFORE the local
//      store, because its threads work on that store;
//   6. the local store is finalised and freed; the settings are cleared.
// Invariant: a field is cleared before the object it pointed to is freed,
// so nothing reached through the account during its destruction is a freed
// object.
//
// Threads: everything runs on the UI thread except UpdateUserMetaInfo, which
// a worker may call; it applies what it fetched through the thread's
// synchronise call.  The token is never logged; AuthHeader refuses a token
// that holds a control character, so it can never add a header line.
#pragma once

#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseuser.h"
#include "base/settings/tusersettings.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class TQVBaseApp;
class TQVUIBaseEditor;

struct TQuivetUserServices {
  std::function<std::unique_ptr<TQVBaseLocalObjectsStore>(TQVBaseApp *, TQVBaseQuivetUser *)>
      MakeLocalStore;
  std::function<std::unique_ptr<TQVBaseQuivetSyncAgent>(TQVBaseApp *, TQVBaseQuivetUser *)>
      MakeSyncAgent;
  std::function<std::unique_ptr<TQVBaseBookMarks>(TQVBaseApp *, TQVBaseQuivetUser *)> MakeBookmarks;
  std::function<std::unique_ptr<TQVBaseSearchNoteEngine>(TQVBaseApp *, TQVBaseQuivetUser *)>
      MakeSearchEngine;
  std::function<std::unique_ptr<TQVBaseExportMgr>(TQVBaseApp *, TQVBaseQuivetUser *)> MakeExporter;
  std::function<std::unique_ptr<TQVBaseImportMgr>(TQVBaseApp *, TQVBaseQuivetUser *)> MakeImporter;
  // The body of the account's metadata request ("/v1/account/metadata" on
  // the sync host, with AuthHeader), empty on a failure; a 401 is thrown
  // (ETokenInvalid) through UpdateUserMetaInfo to its caller.
  std::function<QByteArray(TQVBaseQuivetUser *)> FetchUserMetaInfo;
};

// The makers of this library's classes (local store with its attachment
// store, bookmarks, search client, registered exporter and importer); no sync
// agent or metadata request.
TQuivetUserServices DefaultQuivetUserServices();

// Copies a sign-in result into an account's fields (nothing for null).
void CopyLoginUserInfo(TQVBaseQuivetUser &AUser, PRT_LoginUserInfo AUserinfo);

struct TQuivetUserData {
  PNormalTimerTask AutoSyncTimerTask = nullptr;
  PNormalTimerTask AutoLockTimerTask = nullptr;
  TLocalLockStatus LockStatus = lockNone;
  TUserSettings UserSetting;
  std::unique_ptr<TQVBaseBookMarks> UserBookmarks;
  std::unique_ptr<TQVBaseSearchNoteEngine> UserNoteSearchEngine;
  std::unique_ptr<TQVBaseExportMgr> Exporter;
  std::unique_ptr<TQVBaseImportMgr> Importer;
  std::unique_ptr<TQVBaseQuivetSyncAgent> SyncAgent;
  std::unique_ptr<TQVBaseLocalObjectsStore> LocalStore;
  std::vector<TQVUIBaseEditor *> StickyNoteEditCtrlList; // owned by their windows
  std::vector<TQVUIBaseEditor *> SingleNoteEditCtrlList; // owned by their windows
  QString LogFileName;
};

class TQuivetUser : public TQVBaseQuivetUser {
public:
  static constexpr int StopSyncRounds = 201;
  static constexpr const char *CloudSpaceHintTitle = "提示";
  static constexpr const char *CloudSpaceHintText =
      "云端空间不足, 新笔记将无法保存云端, 点击查看详情.";

  TQuivetUser(TQVBaseUserStore *AUserStore, TQVBaseApp *App,
              TQuivetUserServices AServices = DefaultQuivetUserServices());
  ~TQuivetUser() override;

  TQVBaseApp *App() const { return fApp; }
  // The services made so far, without making them.
  TQVBaseQuivetSyncAgent *MadeSyncAgent() const { return fQuivetUserData.SyncAgent.get(); }
  TQVBaseLocalObjectsStore *MadeLocalStore() const { return fQuivetUserData.LocalStore.get(); }
  PNormalTimerTask AutoSyncTimerTask() const { return fQuivetUserData.AutoSyncTimerTask; }
  PNormalTimerTask AutoLockTimerTask() const { return fQuivetUserData.AutoLockTimerTask; }
  std::vector<TQVUIBaseEditor *> &StickyNoteEditCtrlList() {
    return fQuivetUserData.StickyNoteEditCtrlList;
  }
  std::vector<TQVUIBaseEditor *> &SingleNoteEditCtrlList() {
    return fQuivetUserData.SingleNoteEditCtrlList;
  }
  // True once a settings load succeeded.
  bool IsSettingLoaded() const { return fQuivetUserData.UserSetting.IsSettingLoaded; }

  QString GetAppV9LogFilename() override;
  void SetAppV9LogFilename(const QString &AValue) override;
  TQVBaseLocalObjectsStore *GetDefLocal() override { return GetLocalStore(); }
  QString GetAppV5LocalDataPath() override;
  TLocalLockStatus GetLocalLockStatus() override { return fQuivetUserData.LockStatus; }
  int32_t GetUINoteEditorCount() override;
  TQVUIBaseEditor *GetUINoteEditor(int32_t Index) override;
  void SaveChanges(TSQLite3Database *AUserDB, bool AKeepLogin) override;
  void SaveUpdateChanges(TSQLite3Database *AUserDB) override;
  void ShowNoteEditForm(PRT_Note ANote) override;
  bool HasLocalLockPassword() override;
  void LocalUnlock() override { fQuivetUserData.LockStatus = lockNone; }
  void ClearLocalLock() override;
  void LocalLock() override { fQuivetUserData.LockStatus = locked; }
  void QVLog(const QString &ASourceFile, const QString &AMsg, bool AIsLogOnRelease,
             int32_t AMsgFlag) override;

  TQVBaseBookMarks *GetBookmarks() override;
  TQVBaseSearchNoteEngine *GetNoteSearchEngine() override;
  bool GetIsSyncing() override;
  PUserSettings GetUserSetting() override;
  QString GetLocalPasswordChecksum() override;
  TQVBaseExportMgr *GetExporter() override;
  TQVBaseImportMgr *GetImporter() override;
  TQVBaseQuivetSyncAgent *GetSyncAgent() override;
  TQVBaseLocalObjectsStore *GetLocalStore() override;
  void SyncAll(TQVBaseLocalObjectsStore *ALocal, TQVBaseRemoteObjectsStore *ARemote,
               const QString &ASyncMetaParam) override;
  bool LoadUserSetting() override;
  void ClearAuthToken() override;
  void SaveUserSetting() override;
  void ApplyUserSetting() override;
  void SaveUserSetting_Toolbar() override;
  void SyncQuivetAll(const QString &ASyncMetaParam) override;
  void CheckCloudSpace() override;
  void UpdateUserMetaInfo(TQVBaseThread *ARunThread) override;
  void SyncQuivetSubmitNote(int32_t ANoteLocalID, PRT_Note ANote,
                            PAttachNodeList AttachNodeList) override;
  void SyncQuivetSubmitCategory(int32_t ACategoryLocalID, PRT_Category ACategory) override;
  void StopSyncQuivet() override;
  void UpdateLoginInfo(PRT_LoginUserInfo AUserinfo) override;
  QString AuthHeader() override;

private:
  struct TMetaInfo {
    QString NickName;
    int64_t UsedQuota = 0;
    int64_t TotalQuota = 0;
    int64_t MaxFileSize = 0;
  };

  // Runs AWork on AUserDB, or on an own connection to the system database.
  void WithUserDB(TSQLite3Database *AUserDB, const std::function<void(TSQLite3Database &)> &AWork);
  bool InsertUserRow(TSQLite3Database &ADB, bool AKeepLogin);
  bool UpdateUserRow(TSQLite3Database &ADB, bool AKeepLogin, bool AWithLogin);
  void SaveLoginType(TSQLite3Database &ADB);
  void LoadSettingsFrom(TSQLite3Database &ADB);
  void StopTimers();
  PNormalTimerTask AddLoopTimer(int32_t AInterval, const QString &AHint, TNormalTimerEvent AEvent);
  TQVBaseQuivetSyncAgent *AgentWithStores(TQVBaseLocalObjectsStore *ALocal,
                                          TQVBaseRemoteObjectsStore *ARemote);
  bool ParseUserMetaInfo(const QByteArray &ABody, TMetaInfo &AInfo) const;
  void SyncUpdateUserMetaInfo();
  void FreeServices();

  TQVBaseApp *fApp;
  TQuivetUserServices fServices;
  TQuivetUserData fQuivetUserData;
  // fQuivetUserData's engine once made, read by workers without the UI thread.
  std::atomic<TQVBaseSearchNoteEngine *> fSearchEngine{nullptr};
  QString fDataPath;
  QString fUpdateing_nickName;
  int64_t fUpdateing_usedQuota = 0;
  int64_t fUpdateing_totalQuota = 0;
  int64_t fUpdateing_MaxFileSize = 0;
};
