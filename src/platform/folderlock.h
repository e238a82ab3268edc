// An exclusive hold on a folder that every process sees, on this machine
// and on any other machine that mounts the folder: the store of an account
// is owned by one process at a time.
//
// The hold is a write lock on the whole of the file <folder>/<name>, taken
// with fcntl's open-file-description lock (F_OFD_SETLK).  Unlike flock(),
// which a network file system may keep on the client alone, a record lock
// is forwarded to the server (NFS, CIFS), so a second machine is refused
// too.  A kernel without descriptor locks falls back to the process lock
// (F_SETLK), forwarded the same way.  The kernel (or the server, once the
// client is gone) drops the lock when the holder ends, however it ends, so
// a killed holder never leaves the folder taken.  The file carries no data
// and stays.
//
// The descriptor is close-on-exec: a program the holder starts does not keep
// the folder taken.  Two FolderLock objects exclude each other even inside
// one process (the lock belongs to the open file description).
#pragma once

#include <QString>

namespace qvplatform {

class FolderLock {
public:
  enum class Result { Acquired, HeldElsewhere, Unopenable, Failed };

  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock &) = delete;
  FolderLock &operator=(const FolderLock &) = delete;

  // Takes the lock file AName in AFolder without waiting.  Unopenable (with
  // errorString()) when the file cannot be made or opened there, Failed
  // when the file system refuses locks.
  Result tryAcquire(const QString &AFolder, const QString &AName);
  void release();
  bool isHeld() const { return m_fd >= 0; }
  QString errorString() const { return m_error; }

private:
  QString m_error;
  int m_fd = -1;
};

} // namespace qvplatform
