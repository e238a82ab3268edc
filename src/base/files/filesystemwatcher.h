// Reports changes of the files in a folder to one handler on the
// user-interface thread: a file added, removed, modified or renamed.
//
// TFileSystemWatcher holds the options and one TShellChangeThread for its
// folder.  The thread waits for the folder's change notifications
// (platform/dirchangemonitor.h) and hands each batch to the UI thread
// (QVSync1), waiting until the handler has seen it; the handler may therefore
// touch UI and store objects directly.
//
// Watcher states:
//
//   inactive, no thread --Actived := true with a handler--> active, one thread
//        ^                                                       |
//        +--- Actived := false, or OnChange := empty: StopWatch -+
//
// A change of WatchedDir, WatchSubTree or NotifyFilters re-aims the running
// thread at once (UpdateThreads): the next change in the new folder is seen.
// StartWatch first stops any running thread, so one folder never has two.
// An empty WatchedDir watches nothing (the system always names a folder).
//
// Stopping: the thread's Actived flag is cleared first (it reports nothing
// more), then it is asked to end and woken; the watcher joins it on the UI
// thread while serving its pending hand-off.  A thread stopped from inside
// its own handler cannot be joined there (it waits for that handler): it is
// kept aside and joined at the next start or stop, or with the watcher.  The
// watcher must not be destroyed from inside its own handler.
//
// Names: a reported name is the folder (with a trailing '/') followed by the
// file's name relative to it; file names are used exactly as the file system
// has them.
#pragma once

#include "base/model/tqvbasethread.h"
#include "platform/dirchangemonitor.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TQVBaseApp;

enum TFileOperation : uint8_t { foAdded, foRemoved, foModified, foRenamed, foNone };

using TFileDealMethod = std::function<void(TFileOperation FileOperation, const QString &FileName1,
                                           const QString &FileName2)>;

enum TNotifyFilter : uint8_t {
  nfFileNameChange,
  nfDirNameChange,
  nfAttributeChange,
  nfSizeChange,
  nfWriteChange,
  nfAccessChange,
  nfCreationDateChange,
  nfSecurityChange
};
// A set of TNotifyFilter: bit i = member i.
using TNotifyFilters = uint8_t;

constexpr TNotifyFilters NotifyFilterBit(TNotifyFilter AFilter) {
  return static_cast<TNotifyFilters>(1u << AFilter);
}

class TShellChangeThread : public TQVBaseThread {
public:
  TShellChangeThread(TQVBaseApp *App, TFileDealMethod ChangeEvent);
  ~TShellChangeThread() override;

  // Aims the thread at Directory (effective at once, running or not); false
  // when the folder cannot be watched, and then nothing is reported.
  bool SetDirectoryOptions(const QString &Directory, bool Actived, bool WatchSubTree,
                           uint32_t NotifyOptionFlags);
  // Stops reporting at once (the Actived option alone).
  void Deactivate() { FActived.store(false); }
  // Asks the thread to end and wakes it.
  void NotifyTerminate() override;
  // True while a batch is with the handler on the UI thread.
  bool IsDelivering() const { return fDelivering.load(); }

protected:
  void Execute() override;

private:
  void HandleChanges(const std::vector<qvplatform::DirChange> &ABatch);
  void FireChangeEvent(TFileOperation AOperation, const QString &AFileName1,
                       const QString &AFileName2);

  std::atomic<bool> FActived{false};
  std::atomic<bool> fDelivering{false};
  TFileDealMethod FChangeEvent;
  qvplatform::DirChangeMonitor fMonitor;
};

class TFileSystemWatcher {
public:
  explicit TFileSystemWatcher(TQVBaseApp *App);
  ~TFileSystemWatcher();
  TFileSystemWatcher(const TFileSystemWatcher &) = delete;
  TFileSystemWatcher &operator=(const TFileSystemWatcher &) = delete;

  bool Actived() const { return FActived; }
  void SetActived(bool AValue);
  const QString &WatchedDir() const { return FWatchedDir; }
  void SetWatchedDir(const QString &AValue);
  bool WatchSubTree() const { return FWatchSubTree; }
  void SetWatchSubTree(bool AValue);
  TNotifyFilters NotifyFilters() const { return FFilters; }
  void SetNotifyFilters(TNotifyFilters AValue);
  const TFileDealMethod &OnChange() const { return FOnChange; }
  void SetOnChange(TFileDealMethod AValue);

  // The change flags the filters ask for (the other platform's numbers).
  uint32_t NotifyOptionFlags() const;
  int32_t ThreadCount() const { return static_cast<int32_t>(FThreadList.size()); }

private:
  void StartWatch();
  void StopWatch();
  void UpdateThreads();
  void JoinRetiredThreads();
  // Calls the current handler with a copy, so the handler may replace it.
  void DealChange(TFileOperation AOperation, const QString &AFileName1, const QString &AFileName2);

  TQVBaseApp *fApp;
  bool FActived = false;
  QString FWatchedDir;
  std::vector<std::unique_ptr<TShellChangeThread>> FThreadList;
  std::vector<std::unique_ptr<TShellChangeThread>> fRetiredThreads;
  TFileDealMethod FOnChange;
  bool FWatchSubTree = true;
  TNotifyFilters FFilters = NotifyFilterBit(nfFileNameChange) | NotifyFilterBit(nfDirNameChange);
};
