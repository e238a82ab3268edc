#include "base/model/tqvbaselocalattachstore.h"

#include "base/model/tcreatethumbthread.h"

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

void TQVBaseLocalAttachStore::ThreadCreateThumb(PRT_Attach Attach) {
  if (Attach == nullptr)
    return;
  auto thread = std::make_unique<TCreateThumbThread>(App(), this, *Attach);
  std::lock_guard<std::mutex> lock(fThumbThreadsLock);
  ReapFinishedThumbThreads();
  if (thread->Start())
    fThumbThreads.push_back(std::move(thread));
}

void TQVBaseLocalAttachStore::ReapFinishedThumbThreads() {
  std::erase_if(fThumbThreads, [](const std::unique_ptr<TCreateThumbThread> &thread) {
    return thread->Finished() && thread->WaitFor();
  });
}

void TQVBaseLocalAttachStore::StopThumbThreads() {
  std::lock_guard<std::mutex> lock(fThumbThreadsLock);
  for (const auto &thread : fThumbThreads)
    thread->NotifyTerminate();
  for (const auto &thread : fThumbThreads)
    thread->WaitFor();
  fThumbThreads.clear();
}
