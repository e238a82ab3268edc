/*
 * Runs thumbnail threads for the store and keeps them in one list guarded by fThumbThreadsLock. A
 * request first drops the finished threads, then adds its own; stopping joins and drops them all,
 * so a second stop finds an empty list.
 */
#include "base/model/tqvbaselocalattachstore.h"

#include "base/model/tcreatethumbthread.h"

#include <QPointer>

TQVBaseLocalAttachStore::TQVBaseLocalAttachStore(TQVBaseApp *App,
                                                 TQVBaseLocalObjectsStore *ALocalObjectsStore)
    : TQVBaseLocalObjectStore(App, ALocalObjectsStore) {}

// A last defence: the owner has normally stopped the threads in Finalize.
TQVBaseLocalAttachStore::~TQVBaseLocalAttachStore() {
  StopThumbThreads();
}

void TQVBaseLocalAttachStore::Finalize() {
  StopThumbThreads();
}

void TQVBaseLocalAttachStore::ThreadCreateThumb(PRT_Attach Attach, QObject *AContext,
                                                std::function<void()> AOnMade) {
  if (Attach == nullptr)
    return;
  // The pointer is made and read on the UI thread only: the thread merely
  // posts the call.
  std::function<void()> made;
  // Stays empty without a callback, so the thread then posts nothing.
  if (AOnMade)
    made = [context = QPointer<QObject>(AContext), onMade = std::move(AOnMade)] {
      if (context)
        onMade();
    };
  auto thread = std::make_unique<TCreateThumbThread>(App(), this, *Attach, std::move(made));
  std::lock_guard<std::mutex> lock(fThumbThreadsLock);
  ReapFinishedThumbThreads();
  if (thread->Start())
    fThumbThreads.push_back(std::move(thread));
}

// The caller must hold fThumbThreadsLock. WaitFor is reached only for a finished thread, so a
// running one never delays the request.
void TQVBaseLocalAttachStore::ReapFinishedThumbThreads() {
  std::erase_if(fThumbThreads, [](const std::unique_ptr<TCreateThumbThread> &thread) {
    return thread->Finished() && thread->WaitFor();
  });
}

void TQVBaseLocalAttachStore::StopThumbThreads() {
  std::lock_guard<std::mutex> lock(fThumbThreadsLock);
  // All threads are told to stop before the first is joined, so their start delays end together
  // instead of one after another.
  for (const auto &thread : fThumbThreads)
    thread->NotifyTerminate();
  for (const auto &thread : fThumbThreads)
    thread->WaitFor();
  fThumbThreads.clear();
}
