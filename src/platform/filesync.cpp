/*
 * Makes renamed files durable, either at once by an fsync of their folder or later by one syncfs
 * per file system. A TDeferredSync registers itself in a thread-local pointer when built and
 * gathers one entry per device through Add and AddIn. Finish, which the destructor also runs, puts
 * the outer scope back and syncs what was gathered. Scopes nest, so they must end in reverse order
 * on the thread that built them.
 */
#include "platform/filesync.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvplatform {

bool syncFolderOf(const QString &fileName) {
  const QByteArray folder = QFile::encodeName(QFileInfo(fileName).absolutePath());
  const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return false;
  const bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

namespace {
thread_local TDeferredSync *tCurrent = nullptr;
}

TDeferredSync::TDeferredSync() : fOuter(tCurrent) {
  tCurrent = this;
}

TDeferredSync::~TDeferredSync() {
  Finish();
}

TDeferredSync *TDeferredSync::Current() {
  return tCurrent;
}

void TDeferredSync::Add(const QString &AFileName) {
  // A task writes its files into one folder: its file system is known.
  const QString folder = AFileName.left(AFileName.lastIndexOf(QLatin1Char('/')) + 1);
  // A name without a slash gives an empty folder (-1 + 1 = 0 characters), which says nothing about
  // the device, so such a name goes on to the stat.
  if (!folder.isEmpty() && folder == fLastFolder)
    return;
  fLastFolder = folder;
  struct stat st {};
  if (::stat(QFile::encodeName(AFileName).constData(), &st) != 0)
    return; // gone already: nothing to make durable
  if (!Known(st.st_dev))
    fPending.push_back({st.st_dev, AFileName});
}

void TDeferredSync::AddIn(int AFolder) {
  struct stat st {};
  if (::fstat(AFolder, &st) != 0 || Known(st.st_dev))
    return;
  // Finish() closes this duplicate, so the caller stays the owner of AFolder and may close it
  // before the scope ends.
  const int own = ::fcntl(AFolder, F_DUPFD_CLOEXEC, 0);
  if (own >= 0)
    fPending.push_back({st.st_dev, QString(), own});
}

bool TDeferredSync::Known(dev_t ADevice) const {
  return std::any_of(fPending.begin(), fPending.end(),
                     [ADevice](const TPending &APending) { return APending.Device == ADevice; });
}

bool TDeferredSync::Finish() {
  if (!fOpen)
    return true;
  fOpen = false;
  tCurrent = fOuter;
  bool synced = true;
  for (const TPending &pending : fPending) {
    const int fd = pending.Folder >= 0 ? pending.Folder
                                       : ::open(QFile::encodeName(pending.FileName).constData(),
                                                O_RDONLY | O_CLOEXEC);
    // The old value of synced stands last, so one failure does not keep the remaining file systems
    // from being synced.
    synced = fd >= 0 && ::syncfs(fd) == 0 && synced;
    if (fd >= 0)
      ::close(fd);
  }
  fPending.clear();
  return synced;
}

} // namespace qvplatform
