// A sync agent that talks to no service: every remote operation fails.
// Tests use it where an account needs an agent (thread registration, the
// account's readers).
#pragma once

#include "base/bases/tqvbasequivetsyncagent.h"

// Each override returns false at once and reads none of its arguments, so a test may pass null for
// the thread, session, response or record. Nothing is written either: after a failed call the
// response holds what the caller put there, and the records keep their state. The inherited
// constructors leave the set-up to the base class, and the class adds no state of its own.
class FakeSyncAgent : public TQVBaseQuivetSyncAgent {
public:
  using TQVBaseQuivetSyncAgent::TQVBaseQuivetSyncAgent;

  bool CreateRemoteCategory(TQVBaseSyncThread *, TBaseHttpSession *, PHttpResponse,
                            PRT_Category) override {
    return false;
  }
  bool UpdateRemoteCategory(TQVBaseSyncThread *, TBaseHttpSession *, PHttpResponse,
                            PRT_Category) override {
    return false;
  }
  bool DeleteRemoteCategory(TQVBaseSyncThread *, TBaseHttpSession *, PHttpResponse,
                            PRT_Category) override {
    return false;
  }
  bool CreateRemoteNote(TQVBaseSyncThread *, TBaseHttpSession *, PHttpResponse, PRT_Note) override {
    return false;
  }
  bool UpdateRemoteNote(TQVBaseSyncThread *, TBaseHttpSession *, PHttpResponse, PRT_Note) override {
    return false;
  }
  // The list is not cleared or filled, so entries the caller had in it before the call are still
  // there afterwards.
  bool DownloadRemoteNotes(TQVBaseSyncThread *, TBaseHttpSession *, PHttpResponse, const QString &,
                           QStringList *) override {
    return false;
  }
  bool DeleteRemoteNote(TQVBaseSyncThread *, TBaseHttpSession *, PHttpResponse, PRT_Note) override {
    return false;
  }
  bool CreateRemoteAttach(TQVBaseSyncThread *, TBaseHttpSession *, PQVSyncTaskInfo, PHttpResponse,
                          PRT_Attach, PLocalMetaAttachInfo) override {
    return false;
  }
  bool UpdateRemoteAttach(TQVBaseSyncThread *, TBaseHttpSession *, PQVSyncTaskInfo, PHttpResponse,
                          PRT_Attach) override {
    return false;
  }
  bool DeleteRemoteAttach(TQVBaseSyncThread *, TBaseHttpSession *, PHttpResponse,
                          PRT_Attach) override {
    return false;
  }
  // No file is created, so code under test meets a failed download with nothing on disk from it.
  bool DownloadRemoteAttach(TQVBaseSyncThread *, TBaseHttpSession *, PQVSyncTaskInfo, PHttpResponse,
                            const QString &, int32_t) override {
    return false;
  }
};
