/*
 * Derives the agent's application from its account and lets an ending thread withdraw its own
 * pointer.
 */
#include "base/bases/tqvbasequivetsyncagent.h"

#include "base/bases/tqvbaseuser.h"
#include "base/model/tqvbaseuserstore.h"

void ClearHttpResponse(THttpResponse &AResponse) {
  AResponse.ResponseCode = 0;
  AResponse.ResponseText.clear();
}

TQVBaseQuivetSyncAgent::TQVBaseQuivetSyncAgent(TQVBaseQuivetUser *AUser)
    : fUser(AUser), fApp(AUser && AUser->UserStore() ? AUser->UserStore()->App() : nullptr) {}

// Comparing and clearing are one atomic step, so a newer thread stored meanwhile is not erased.
void TQVBaseQuivetSyncAgent::ClearSyncMainThread(TQVBaseSyncMainThread *AThread) {
  fSyncMainThread.compare_exchange_strong(AThread, nullptr);
}
