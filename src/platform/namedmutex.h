// A mutex that other processes of this user can see by name, standing in
// for a Windows named mutex (the single-instance check of the client and of
// the indexer).
//
// The mutex is a FolderLock (folderlock.h) on the file
// <runtime folder>/<name>.lock (see KnownFolders::runtime(), a 0700 folder
// of this user).  The kernel drops the lock when the holding process ends,
// however it ends, so a crashed holder never leaves the name taken.  The
// file itself stays; it carries no data.
//
// The descriptor is close-on-exec, so a child process started by the holder
// does not keep the name taken after the holder is gone.  Locks are per open
// file: two NamedMutex objects of one name exclude each other even inside
// one process.
#pragma once

#include "platform/folderlock.h"

#include <QString>

namespace qvplatform {

class NamedMutex {
public:
  enum class Result { Acquired, HeldElsewhere, Failed };

  explicit NamedMutex(QString name);
  NamedMutex(const NamedMutex &) = delete;
  NamedMutex &operator=(const NamedMutex &) = delete;

  // Takes the mutex without waiting.  Failed (with errorString()) when the
  // name is not a plain file name or the lock file cannot be opened.
  Result tryAcquire();
  void release();
  bool isHeld() const { return m_lock.isHeld(); }
  QString errorString() const { return m_error; }

private:
  QString m_name;
  QString m_error;
  FolderLock m_lock;
};

} // namespace qvplatform
