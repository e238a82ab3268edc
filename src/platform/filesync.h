// Making a rename durable.
//
// rename(2) replaces a file atomically, but the new directory entry reaches
// the disk only when the folder itself is synced.  Every writer that moves a
// finished temporary file over its target syncs the folder through this one
// function, so a power loss leaves either the old or the new file, never none.
//
// Files that can be made again from the store (exports) need to be whole or
// absent under their names, not durable one by one: a writer inside a
// TDeferredSync scope on its thread renames without syncing and hands the
// file to the scope, whose Finish() makes them all durable with one
// syncfs(2) per file system.  A power loss before that can leave such a
// file empty or cut, which its reader detects; the store is untouched.
#pragma once

#include <QString>

#include <sys/types.h>

#include <vector>

namespace qvplatform {

// fsyncs the folder that holds fileName; false (errno set) when the folder
// cannot be opened, synced or closed.
bool syncFolderOf(const QString &fileName);

class TDeferredSync {
public:
  TDeferredSync();
  // Finishes when the owner did not.
  ~TDeferredSync();
  TDeferredSync(const TDeferredSync &) = delete;
  TDeferredSync &operator=(const TDeferredSync &) = delete;

  // The scope open on the calling thread, or nullptr.
  static TDeferredSync *Current();
  // A file renamed into place unsynced.
  void Add(const QString &AFileName);
  // A file linked into place unsynced in the folder open as AFolder; the
  // scope keeps a descriptor of its own, so nothing is looked up by path.
  void AddIn(int AFolder);
  // Syncs every file system the files live on; false when one failed.
  // Ends the scope.
  bool Finish();

private:
  // One file of each file system: by name, or by a folder descriptor the
  // scope owns (-1 when by name).
  struct TPending {
    dev_t Device;
    QString FileName;
    int Folder = -1;
  };
  bool Known(dev_t ADevice) const;
  std::vector<TPending> fPending;
  QString fLastFolder;
  TDeferredSync *fOuter = nullptr;
  bool fOpen = true;
};

} // namespace qvplatform
