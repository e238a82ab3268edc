/*
 * Wires a new sync thread to its account: the main thread takes the agent and its two stores once,
 * at construction, and a worker takes its agent from the main thread. With no user or no agent
 * these pointers stay null and nothing is registered.
 */
#include "base/bases/tqvbasesyncthread.h"

#include "base/bases/tqvbasequivetsyncagent.h"
#include "base/bases/tqvbaseuser.h"
#include "base/model/tqvbaseuserstore.h"

namespace {

TQVBaseApp *AppOfUser(TQVBaseQuivetUser *AUser) {
  return AUser && AUser->UserStore() ? AUser->UserStore()->App() : nullptr;
}

TQVBaseQuivetSyncAgent *AgentOfUser(TQVBaseQuivetUser *AUser) {
  return AUser ? AUser->SyncAgent() : nullptr;
}

} // namespace

TQVBaseSyncMainThread::TQVBaseSyncMainThread(TQVBaseQuivetUser *AUser)
    : TQVBaseSyncThread(AppOfUser(AUser)), fUser(AUser) {
  TQVBaseQuivetSyncAgent *agent = AgentOfUser(AUser);
  if (!agent)
    return;
  agent->SetSyncMainThread(this);
  fLocal = agent->LocalStore();
  fRemote = agent->RemoteStore();
  fSyncAgent = agent;
  fRegisteredWith = agent;
}

TQVBaseSyncMainThread::~TQVBaseSyncMainThread() {
  // Goes by the agent kept at construction, because SetSyncAgent can change fSyncAgent without
  // moving the registration.
  if (fRegisteredWith)
    fRegisteredWith->ClearSyncMainThread(this);
}

TQVBaseSyncWorkThread::TQVBaseSyncWorkThread(TQVBaseSyncMainThread *AMainThread)
    : TQVBaseSyncThread(AMainThread ? AppOfUser(AMainThread->User()) : nullptr),
      fMainThread(AMainThread), fSyncAgent(AMainThread ? AMainThread->SyncAgent() : nullptr) {}
