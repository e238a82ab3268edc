#include "base/model/tcreatethumbthread.h"

#include "base/model/tqvbaselocalattachstore.h"

TCreateThumbThread::TCreateThumbThread(TQVBaseApp *App, TQVBaseLocalAttachStore *AStore,
                                       const TRT_Attach &AAttach)
    : TQVBaseThread(App), fStore(AStore), fAttach(AAttach) {
  fAttach.Note = nullptr;
  fAttach.AttachListUINode = nullptr;
}

void TCreateThumbThread::NotifyTerminate() {
  {
    std::lock_guard<std::mutex> lock(fWaitLock);
    TQVBaseThread::NotifyTerminate();
  }
  fWakeUp.notify_all();
}

bool TCreateThumbThread::WaitStartDelay() {
  std::unique_lock<std::mutex> lock(fWaitLock);
  return !fWakeUp.wait_for(lock, StartDelay, [this] { return Terminated() || QVIsTerminated(); });
}

void TCreateThumbThread::Execute() {
  if (!WaitStartDelay())
    return;
  try {
    fStore->CreateThumbForImageAttach(&fAttach);
  } catch (...) {
    // A picture that cannot be made leaves no thumbnail and no message.
  }
}
