// The thread bases of the sync.
//
// TQVBaseSyncThread names any sync thread.  TQVBaseSyncMainThread runs one
// sync of an account (the submit thread derives from it too);
// TQVBaseSyncWorkThread is a worker owned by a main thread.
//
// Registration: a main thread (or submit thread) registers itself as its
// agent's SyncMainThread when it is made, so the last one made is the
// registered one; its destruction clears the registration only while the
// agent still points at it (an atomic compare-and-clear), so a thread that
// was replaced leaves the newer registration alone.
#pragma once

#include "base/model/qvbase_classtype.h"
#include "base/model/tqvbasethread.h"

#include <QString>

class TQVBaseLocalObjectsStore;
class TQVBaseQuivetSyncAgent;
class TQVBaseQuivetUser;
class TQVBaseRemoteObjectsStore;

class TQVBaseSyncThread : public TQVBaseThread {
public:
  using TQVBaseThread::TQVBaseThread;
};

class TQVBaseSyncMainThread : public TQVBaseSyncThread {
public:
  explicit TQVBaseSyncMainThread(TQVBaseQuivetUser *AUser);
  ~TQVBaseSyncMainThread() override;

  TQVBaseLocalObjectsStore *Local() const { return fLocal; }
  TQVBaseRemoteObjectsStore *Remote() const { return fRemote; }
  TQVBaseQuivetUser *User() const { return fUser; }
  TQVSyncMode SyncMode() const { return fSyncMode; }
  void SetSyncMode(TQVSyncMode AValue) { fSyncMode = AValue; }
  TQVBaseQuivetSyncAgent *SyncAgent() const { return fSyncAgent; }
  virtual void SetSyncAgent(TQVBaseQuivetSyncAgent *AValue) { fSyncAgent = AValue; }
  const QString &SyncMetaParam() const { return fSyncMetaParam; }
  void SetSyncMetaParam(const QString &AValue) { fSyncMetaParam = AValue; }

private:
  TQVBaseLocalObjectsStore *fLocal = nullptr;
  TQVBaseRemoteObjectsStore *fRemote = nullptr;
  TQVBaseQuivetUser *fUser;
  TQVSyncMode fSyncMode = syncModeNone;
  TQVBaseQuivetSyncAgent *fSyncAgent = nullptr;
  TQVBaseQuivetSyncAgent *fRegisteredWith = nullptr;
  QString fSyncMetaParam;
};

class TQVBaseSyncWorkThread : public TQVBaseSyncThread {
public:
  explicit TQVBaseSyncWorkThread(TQVBaseSyncMainThread *AMainThread);

  TQVBaseSyncMainThread *MainThread() const { return fMainThread; }
  TQVBaseQuivetSyncAgent *SyncAgent() const { return fSyncAgent; }

private:
  TQVBaseSyncMainThread *fMainThread;
  TQVBaseQuivetSyncAgent *fSyncAgent;
};
