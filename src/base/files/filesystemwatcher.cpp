/*
 * Watches a directory, and optionally its subtree, from a background thread and passes the changes
 * to a handler. The watcher keeps the settings and copies them into the thread it starts; the
 * thread blocks in its monitor and sends each batch through QVSync1 to HandleChanges, which calls
 * back into the watcher and so reaches the handler. A changed directory, filter or subtree setting
 * goes to the running thread in place, while activation or a new handler starts a fresh one. A
 * thread stopped in mid-delivery is set aside and joined later.
 */
#include "base/files/filesystemwatcher.h"

#include <utility>

namespace {

// The change flag of each TNotifyFilter member, in member order.
constexpr uint32_t FilterFlags[] = {
    qvplatform::DirChangeFileName, qvplatform::DirChangeDirName,   qvplatform::DirChangeAttributes,
    qvplatform::DirChangeSize,     qvplatform::DirChangeLastWrite, qvplatform::DirChangeLastAccess,
    qvplatform::DirChangeCreation, qvplatform::DirChangeSecurity};

// Clears a flag when the scope ends, however it ends.
class FlagScope {
public:
  explicit FlagScope(std::atomic<bool> &AFlag) : fFlag(AFlag) { fFlag.store(true); }
  ~FlagScope() { fFlag.store(false); }
  FlagScope(const FlagScope &) = delete;
  FlagScope &operator=(const FlagScope &) = delete;

private:
  std::atomic<bool> &fFlag;
};

} // namespace

// ---------------------------------------------------------------------------
// TShellChangeThread

TShellChangeThread::TShellChangeThread(TQVBaseApp *App, TFileDealMethod ChangeEvent)
    : TQVBaseThread(App), FChangeEvent(std::move(ChangeEvent)) {}

// Execute uses fMonitor and FChangeEvent, so the thread has to end before these members are
// destroyed.
TShellChangeThread::~TShellChangeThread() {
  NotifyTerminate();
  WaitFor();
}

bool TShellChangeThread::SetDirectoryOptions(const QString &Directory, bool Actived,
                                             bool WatchSubTree, uint32_t NotifyOptionFlags) {
  // Stored before the watch is set, so switching delivery off takes effect even when watch fails.
  FActived.store(Actived);
  return fMonitor.watch(Directory, WatchSubTree, NotifyOptionFlags);
}

// The request comes before the wake: woken first, Execute could find no termination asked for and
// block in wait again.
void TShellChangeThread::NotifyTerminate() {
  TQVBaseThread::NotifyTerminate();
  fMonitor.wake();
}

void TShellChangeThread::Execute() {
  while (!Terminated()) {
    std::vector<qvplatform::DirChange> batch;
    const auto result = fMonitor.wait(batch);
    // Tested again after the wait because a wake may have ended it; a batch that arrives with the
    // termination is dropped.
    if (Terminated() || result == qvplatform::DirChangeMonitor::WaitResult::Failed)
      break;
    if (!batch.empty())
      QVSync1(this, [&] { HandleChanges(batch); });
  }
}

// A rename arrives as two entries and is reported once: old name "a.txt", then new name "b.txt",
// gives one foRenamed with both. A new name with no old name before it in the batch reports
// nothing.
void TShellChangeThread::HandleChanges(const std::vector<qvplatform::DirChange> &ABatch) {
  FlagScope delivering(fDelivering);
  TFileOperation renameState = foNone;
  QString renamedFrom;
  for (const qvplatform::DirChange &change : ABatch) {
    switch (change.Action) {
    case qvplatform::DirChangeAction::Added:
      FireChangeEvent(foAdded, change.Path, QString());
      break;
    case qvplatform::DirChangeAction::Removed:
      FireChangeEvent(foRemoved, change.Path, QString());
      break;
    case qvplatform::DirChangeAction::Modified:
      FireChangeEvent(foModified, change.Path, QString());
      break;
    case qvplatform::DirChangeAction::RenamedOldName:
      renamedFrom = change.Path;
      renameState = foRenamed;
      break;
    case qvplatform::DirChangeAction::RenamedNewName:
      if (renameState == foRenamed)
        FireChangeEvent(foRenamed, renamedFrom, change.Path);
      renameState = foNone;
      break;
    }
  }
}

void TShellChangeThread::FireChangeEvent(TFileOperation AOperation, const QString &AFileName1,
                                         const QString &AFileName2) {
  // FActived is read for each change, so clearing it midway through a batch silences the rest.
  if (!FChangeEvent || !FActived.load())
    return;
  try {
    FChangeEvent(AOperation, AFileName1, AFileName2);
  } catch (...) {
    // A failing handler must not end the watch; the next change comes as usual.
  }
}

// ---------------------------------------------------------------------------
// TFileSystemWatcher

TFileSystemWatcher::TFileSystemWatcher(TQVBaseApp *App) : fApp(App) {}

TFileSystemWatcher::~TFileSystemWatcher() {
  StopWatch();
  JoinRetiredThreads();
}

uint32_t TFileSystemWatcher::NotifyOptionFlags() const {
  uint32_t flags = 0;
  // The member's value is also its index in FilterFlags, so the enumeration and the table must
  // keep the same order.
  for (int member = nfFileNameChange; member <= nfSecurityChange; ++member)
    if (FFilters & NotifyFilterBit(static_cast<TNotifyFilter>(member)))
      flags |= FilterFlags[member];
  return flags;
}

void TFileSystemWatcher::SetActived(bool AValue) {
  if (AValue == FActived)
    return;
  FActived = AValue;
  UpdateThreads();
  if (FActived)
    StartWatch();
  else
    StopWatch();
}

void TFileSystemWatcher::SetWatchedDir(const QString &AValue) {
  if (AValue == FWatchedDir)
    return;
  FWatchedDir = AValue;
  UpdateThreads();
}

void TFileSystemWatcher::SetWatchSubTree(bool AValue) {
  if (AValue == FWatchSubTree)
    return;
  FWatchSubTree = AValue;
  UpdateThreads();
}

void TFileSystemWatcher::SetNotifyFilters(TNotifyFilters AValue) {
  if (AValue == FFilters)
    return;
  FFilters = AValue;
  UpdateThreads();
}

// Handlers cannot be compared, so every assignment restarts an active watch, and an empty handler
// ends it.
void TFileSystemWatcher::SetOnChange(TFileDealMethod AValue) {
  FOnChange = std::move(AValue);
  if (FOnChange && FActived)
    StartWatch();
  else
    StopWatch();
  UpdateThreads();
}

void TFileSystemWatcher::DealChange(TFileOperation AOperation, const QString &AFileName1,
                                    const QString &AFileName2) {
  // The copy keeps the running handler alive if it calls SetOnChange, which replaces FOnChange.
  const TFileDealMethod handler = FOnChange;
  if (handler)
    handler(AOperation, AFileName1, AFileName2);
}

void TFileSystemWatcher::StartWatch() {
  StopWatch();
  JoinRetiredThreads();
  if (!FOnChange || FWatchedDir.isEmpty())
    return;
  auto thread = std::make_unique<TShellChangeThread>(
      fApp, [this](TFileOperation AOperation, const QString &AName1, const QString &AName2) {
        DealChange(AOperation, AName1, AName2);
      });
  // The options are set before Start, so the monitor has its directory when Execute first waits.
  thread->SetDirectoryOptions(FWatchedDir, FActived, FWatchSubTree, NotifyOptionFlags());
  if (thread->Start())
    FThreadList.push_back(std::move(thread));
}

void TFileSystemWatcher::StopWatch() {
  // All threads are told to end before any is waited for, so they wind down side by side.
  for (auto it = FThreadList.rbegin(); it != FThreadList.rend(); ++it) {
    (*it)->Deactivate();
    (*it)->NotifyTerminate();
  }
  while (!FThreadList.empty()) {
    std::unique_ptr<TShellChangeThread> thread = std::move(FThreadList.back());
    FThreadList.pop_back();
    // The delivery may be the very handler that called here; waiting for its thread would then
    // wait for this call's own return.
    if (thread->IsDelivering())
      fRetiredThreads.push_back(std::move(thread));
    else
      thread->WaitFor();
  }
}

void TFileSystemWatcher::JoinRetiredThreads() {
  std::vector<std::unique_ptr<TShellChangeThread>> waiting;
  for (std::unique_ptr<TShellChangeThread> &thread : fRetiredThreads) {
    if (thread->IsDelivering())
      waiting.push_back(std::move(thread));
    else
      thread->WaitFor();
  }
  // Drops the joined threads and keeps those still delivering for a later call.
  fRetiredThreads = std::move(waiting);
}

// Retired threads are left out, so a new setting cannot switch their delivery on again.
void TFileSystemWatcher::UpdateThreads() {
  for (std::unique_ptr<TShellChangeThread> &thread : FThreadList)
    thread->SetDirectoryOptions(FWatchedDir, FActived, FWatchSubTree, NotifyOptionFlags());
}
