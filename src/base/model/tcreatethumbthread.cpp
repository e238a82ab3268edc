/*
 * Sleeps on a condition variable, so that a stop request can end the delay early, then has the
 * store make the thumbnail and posts the callback.
 */
#include "base/model/tcreatethumbthread.h"

#include "base/model/tqvbaselocalattachstore.h"

#include <QCoreApplication>

TCreateThumbThread::TCreateThumbThread(TQVBaseApp *App, TQVBaseLocalAttachStore *AStore,
                                       const TRT_Attach &AAttach, std::function<void()> AOnMade)
    : TQVBaseThread(App), fStore(AStore), fAttach(AAttach), fOnMade(std::move(AOnMade)) {
  fAttach.Note = nullptr;
  fAttach.AttachListUINode = nullptr;
}

void TCreateThumbThread::NotifyTerminate() {
  {
    // The flag changes under the lock the waiter holds while testing it; otherwise the
    // notification could fall between test and sleep and be lost.
    std::lock_guard<std::mutex> lock(fWaitLock);
    TQVBaseThread::NotifyTerminate();
  }
  fWakeUp.notify_all();
}

bool TCreateThumbThread::WaitStartDelay() {
  std::unique_lock<std::mutex> lock(fWaitLock);
  // wait_for returns the predicate's last value, so true means stopped, hence the negation.
  return !fWakeUp.wait_for(lock, StartDelay, [this] { return Terminated() || QVIsTerminated(); });
}

void TCreateThumbThread::Execute() {
  if (!WaitStartDelay())
    return;
  bool made = false;
  try {
    made = fStore->CreateThumbForImageAttach(&fAttach);
  } catch (...) {
    // A picture that cannot be made leaves no thumbnail and no message.
  }
  if (made && fOnMade && QCoreApplication::instance())
    QMetaObject::invokeMethod(QCoreApplication::instance(), fOnMade, Qt::QueuedConnection);
}
