// Change notifications of one folder (and, when asked, its sub-folders),
// the stand-in for a folder opened for overlapped change reads.
//
// One inotify instance and one eventfd live as long as the object.  A worker
// thread sits in wait(), which blocks in poll() on both:
//
//   wait() --inotify readable--> reads every queued record, answers Changes
//          --eventfd readable--> drains it, answers Woken (wake() was called)
//
// watch() and unwatch() may run on any thread while the worker waits: they
// only add and remove watches on the same inotify instance, under the
// object's lock, so the worker's poll() never loses its descriptor.  Records
// of a watch that was removed are dropped (inotify never reuses a watch
// number within an instance).
//
// Records are turned into the actions of the other platform's change
// records, with the full path of the file:
//   created                       Added
//   deleted                       Removed
//   written, closed after write,  Modified
//   attributes or access changed
//   moved within the tree         RenamedOldName then RenamedNewName
//                                 (a pair with one cookie)
//   moved out of / into the tree  Removed / Added
// Which of them are reported follows the change flags (the other platform's
// FILE_NOTIFY_CHANGE numbers): file-name and folder-name flags select
// created, deleted and moved records of files and of folders; size and
// last-write select written and closed-after-write; attributes, creation and
// security select attribute changes; last-access selects access.
//
// With sub-folders, every folder below the watched one gets a watch of its
// own, also folders made or moved in later; a folder moved away loses its
// watches.  Symbolic links are not followed.  A queue overflow loses records
// without notice.
#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace qvplatform {

enum class DirChangeAction : uint8_t {
  Added = 1,
  Removed = 2,
  Modified = 3,
  RenamedOldName = 4,
  RenamedNewName = 5
};

struct DirChange {
  DirChangeAction Action;
  QString Path; // the full path of the file or folder
};

// Change flags (the other platform's numbers).
enum : uint32_t {
  DirChangeFileName = 0x1,
  DirChangeDirName = 0x2,
  DirChangeAttributes = 0x4,
  DirChangeSize = 0x8,
  DirChangeLastWrite = 0x10,
  DirChangeLastAccess = 0x20,
  DirChangeCreation = 0x40,
  DirChangeSecurity = 0x100
};

class DirChangeMonitor {
public:
  enum class WaitResult { Changes, Woken, Failed };

  DirChangeMonitor();
  ~DirChangeMonitor();
  DirChangeMonitor(const DirChangeMonitor &) = delete;
  DirChangeMonitor &operator=(const DirChangeMonitor &) = delete;

  // Watches ADir in place of what was watched before; false, with nothing
  // watched, when the folder cannot be watched (missing, not a folder, no
  // inotify).
  bool watch(const QString &ADir, bool ASubTree, uint32_t AFlags);
  void unwatch();
  bool isWatching() const;

  // Blocks until records arrive (appended to AOut, possibly none that the
  // flags report) or wake() was called.  Failed when the descriptors could
  // not be made or poll() failed; one thread at a time.
  WaitResult wait(std::vector<DirChange> &AOut);
  // Makes the waiting (or the next) wait() return Woken; any thread.
  void wake();

private:
  struct PendingMove {
    uint32_t Cookie = 0;
    QString Path;
    bool IsDir = false;
    bool Reported = false;
  };

  bool readRecords(std::vector<DirChange> &AOut);
  void handleRecord(int AWatch, uint32_t AMask, uint32_t ACookie, const QString &AName,
                    std::vector<DirChange> &AOut, PendingMove &AMove);
  void flushMove(PendingMove &AMove, std::vector<DirChange> &AOut);
  void addTreeLocked(const QString &ARelativeDir);
  void addWatchLocked(const QString &ARelativeDir);
  void removeTreeLocked(const QString &ARelativeDir);
  void renameTreeLocked(const QString &AOldRelative, const QString &ANewRelative);
  void unwatchLocked();
  bool reports(uint32_t AMask, bool AIsDir) const;
  uint32_t inotifyMask() const;

  int m_inotify = -1;
  int m_wakeup = -1;
  mutable std::mutex m_mutex;
  QString m_root; // ends with '/'; empty when nothing is watched
  bool m_subTree = false;
  uint32_t m_flags = 0;
  std::map<int, QString> m_dirs; // watch -> folder relative to m_root, "" or ending with '/'
};

} // namespace qvplatform
