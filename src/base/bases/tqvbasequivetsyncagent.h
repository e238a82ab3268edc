// The sync agent of one account, as the sync threads and the account see it.
//
// The agent starts full syncs, queues single notes and categories for
// upload, and offers the remote create, update, delete and download
// operations that the sync threads call.  The one concrete agent belongs to
// the sync services.  Every remote operation takes the thread that runs it
// (for its stop flags), an HTTP session it may reuse and a response record
// that it fills with the last answer; it answers true on success.
//
// SyncMainThread points at the sync main thread (or submit thread) created
// last, and is cleared by that thread's destruction only while it still
// points at it (tqvbasesyncthread.h).  It is atomic because the UI thread
// reads it while a thread that is ending clears it.
#pragma once

#include "base/model/qvbase_classtype.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>

class TQVBaseApp;
class TQVBaseLocalObjectsStore;
class TQVBaseQuivetUser;
class TQVBaseRemoteObjectsStore;
class TQVBaseSyncMainThread;
class TQVBaseSyncThread;

// Base of the HTTP session that the remote operations take.
class TBaseHttpSession {
public:
  virtual ~TBaseHttpSession() = default;
};

struct THttpResponse {
  int32_t ResponseCode = 0; // HTTP status of the last request
  QString ResponseText;     // its body
};
using PHttpResponse = THttpResponse *;

void ClearHttpResponse(THttpResponse &AResponse);

struct TQVBaseQuivetSyncData {
  TDateTime SyncLastBeginDateTime = 0;
  TDateTime SyncLastEndDateTime = 0;
  TDateTime SyncBeginDateTime = 0;
  TDateTime SyncEndDateTime = 0;
  uint32_t SyncBeginTick = 0;
  uint32_t SyncEndTick = 0;
  // 1: show the error text of the run's end in a tray balloon, then back to 0.
  uint8_t IsShowBallonHint = 0;
};

class TQVBaseQuivetSyncAgent {
public:
  explicit TQVBaseQuivetSyncAgent(TQVBaseQuivetUser *AUser);
  virtual ~TQVBaseQuivetSyncAgent() = default;
  TQVBaseQuivetSyncAgent(const TQVBaseQuivetSyncAgent &) = delete;
  TQVBaseQuivetSyncAgent &operator=(const TQVBaseQuivetSyncAgent &) = delete;

  TQVBaseSyncMainThread *SyncMainThread() const { return fSyncMainThread.load(); }
  void SetSyncMainThread(TQVBaseSyncMainThread *AValue) { fSyncMainThread.store(AValue); }
  // Clears SyncMainThread only while it still is AThread.
  void ClearSyncMainThread(TQVBaseSyncMainThread *AThread);
  TQVBaseLocalObjectsStore *LocalStore() const { return fLocalStore; }
  void SetLocalStore(TQVBaseLocalObjectsStore *AValue) { fLocalStore = AValue; }
  TQVBaseRemoteObjectsStore *RemoteStore() const { return fRemoteStore; }
  void SetRemoteStore(TQVBaseRemoteObjectsStore *AValue) { fRemoteStore = AValue; }
  TQVBaseQuivetUser *User() const { return fUser; }
  TQVBaseApp *App() const { return fApp; }
  TSyncSession &SyncSession() { return fSyncSession; }
  TQVBaseQuivetSyncData &SyncData() { return fSyncData; }
  int32_t SyncWorkThreadCount() { return GetSyncWorkThreadCount(); }

  virtual int32_t GetSyncWorkThreadCount() { return 0; }
  virtual TQVBaseSyncThread *GetSyncWorkThread(int32_t Index) {
    (void)Index;
    return nullptr;
  }
  virtual void SyncAll(const QString &ASyncMetaParam) { (void)ASyncMetaParam; }
  virtual void SyncUploadNew() {}
  virtual bool EmptyTrash(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                          PHttpResponse AHttpResponse) {
    (void)ARunThread;
    (void)ASession;
    (void)AHttpResponse;
    return false;
  }
  virtual void SyncSubmitNotes(PNoteNodeList ANoteList) { (void)ANoteList; }
  virtual void SyncSubmitNote(int32_t ANoteLocalID, PRT_Note ANote,
                              PAttachNodeList AttachNodeList) {
    (void)ANoteLocalID;
    (void)ANote;
    (void)AttachNodeList;
  }
  virtual void SyncSubmitCategory(int32_t ACategoryLocalID, PRT_Category ACategory) {
    (void)ACategoryLocalID;
    (void)ACategory;
  }
  virtual void StopSync() {}
  // True while a submission outside a run holds an item on its way up.
  virtual bool IsSubmitting() { return false; }
  virtual bool CreateRemoteCategory(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                                    PHttpResponse AHttpResponse, PRT_Category ACategory) = 0;
  virtual bool UpdateRemoteCategory(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                                    PHttpResponse AHttpResponse, PRT_Category ACategory) = 0;
  virtual bool DeleteRemoteCategory(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                                    PHttpResponse AHttpResponse, PRT_Category ACategory) = 0;
  virtual bool CreateRemoteNote(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                                PHttpResponse AHttpResponse, PRT_Note ANote) = 0;
  virtual bool UpdateRemoteNote(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                                PHttpResponse AHttpResponse, PRT_Note ANote) = 0;
  virtual bool DownloadRemoteNotes(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                                   PHttpResponse AHttpResponse, const QString &ANoteRemoteIds,
                                   QStringList *ANotes) = 0;
  virtual bool DeleteRemoteNote(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                                PHttpResponse AHttpResponse, PRT_Note ANote) = 0;
  virtual bool CreateRemoteAttach(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                                  PQVSyncTaskInfo ASyncTask, PHttpResponse AHttpResponse,
                                  PRT_Attach Attach, PLocalMetaAttachInfo AttachMeta) = 0;
  virtual bool UpdateRemoteAttach(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                                  PQVSyncTaskInfo ASyncTask, PHttpResponse AHttpResponse,
                                  PRT_Attach Attach) = 0;
  virtual bool DeleteRemoteAttach(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                                  PHttpResponse AHttpResponse, PRT_Attach Attach) = 0;
  virtual bool DownloadRemoteAttach(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                                    PQVSyncTaskInfo ASyncTask, PHttpResponse AHttpResponse,
                                    const QString &AUrl, int32_t AttachLocalID) = 0;

protected:
  // The running submit thread, null when none (kept by the concrete agent).
  std::atomic<TQVBaseSyncMainThread *> fSubmitThread{nullptr};

private:
  std::atomic<TQVBaseSyncMainThread *> fSyncMainThread{nullptr};
  TQVBaseLocalObjectsStore *fLocalStore = nullptr;
  TQVBaseRemoteObjectsStore *fRemoteStore = nullptr;
  TQVBaseQuivetUser *fUser;
  TQVBaseApp *fApp;
  TSyncSession fSyncSession;
  TQVBaseQuivetSyncData fSyncData;
};
