// Held temporary files; the locking rule is described in heldtempfile.h.
#include "base/db/heldtempfile.h"

#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A remover that got the lock first may have unlinked the name (invariant 3).
bool StillLinked(int AFd) {
  struct stat st {};
  return ::fstat(AFd, &st) == 0 && st.st_nlink > 0;
}

QByteArray FolderOf(const QByteArray &APath) {
  const qsizetype slash = APath.lastIndexOf('/');
  if (slash < 0)
    return QByteArrayLiteral(".");
  return slash == 0 ? QByteArrayLiteral("/") : APath.left(slash);
}

// Before Linux 6.10, linkat(2) can name an O_TMPFILE file only through /proc
// without a capability.  The process's descriptor folder there is opened
// once, so a publish looks up one name in it instead of walking from /proc.
// -1 without /proc, and in a forked child, whose descriptors are not the
// ones listed there: both take the fall-back.
std::atomic<int> gProcFdFolder{-1};

void ForgetProcFdFolder() {
  const int folder = gProcFdFolder.exchange(-1);
  if (folder >= 0)
    ::close(folder);
}

int ProcFdFolder() {
  static const bool opened = [] {
    gProcFdFolder = ::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ::pthread_atfork(nullptr, nullptr, ForgetProcFdFolder);
    return true;
  }();
  static_cast<void>(opened);
  return gProcFdFolder.load(std::memory_order_relaxed);
}

// A file opened by the process itself can be linked by its descriptor
// (AT_EMPTY_PATH) on a kernel of 6.10 or later, which saves the walk through
// /proc (a tenth of a publish); an older kernel asks a capability for that
// and answers ENOENT.  Once /proc linked what the descriptor could not, the
// descriptor is not tried again.
std::atomic<bool> gLinkByDescriptorRefused{false};

bool LinkOpenFile(int AFd, int AFolder, const char *AName) {
  if (!gLinkByDescriptorRefused.load(std::memory_order_relaxed)) {
    if (::linkat(AFd, "", AFolder, AName, AT_EMPTY_PATH) == 0)
      return true;
    if (errno != ENOENT && errno != EPERM)
      return false;
  }
  // Nothing allocated: a batch links on short-lived threads, and the first
  // allocation of each would keep memory in a heap of its own.
  char self[16] = {};
  std::to_chars(self, self + sizeof self - 1, AFd);
  if (::linkat(ProcFdFolder(), self, AFolder, AName, AT_SYMLINK_FOLLOW) != 0)
    return false;
  gLinkByDescriptorRefused.store(true, std::memory_order_relaxed);
  return true;
}

// The "XXXXXX" of a template, as mkstemp(3) fills it; a name taken that
// many times in a row means the folder is not usable.
constexpr qsizetype RandomLength = 6;
constexpr int MaxNameTries = 1000;

void FillRandom(char *AAt) {
  static constexpr char Letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (qsizetype i = 0; i < RandomLength; ++i)
    AAt[i] = Letters[QRandomGenerator::global()->bounded(int(sizeof Letters - 1))];
}

// Takes the writer's lock on AFd (invariant 1); 0, or -1 with errno set.
int Hold(int AFd) {
  int rc;
  do
    rc = ::flock(AFd, LOCK_EX);
  while (rc != 0 && errno == EINTR);
  return rc;
}

// A file system without hard links (FAT, exFAT, some network shares)
// answers link(2) so.
bool HardLinksRefused(int AErrno) {
  return AErrno == EPERM || AErrno == EOPNOTSUPP || AErrno == ENOSYS;
}

// Gives the file named AFrom in AFolder the name ATo there as well, never
// replacing what holds ATo: a link, then the temporary name goes; where the
// file system has no hard links, a rename that refuses a taken name.
// False with errno set: EEXIST when ATo is taken, EOPNOTSUPP when the file
// system offers neither.
bool NameWithoutReplacing(int AFolder, const char *AFrom, const char *ATo) {
  if (::linkat(AFolder, AFrom, AFolder, ATo, 0) == 0) {
    ::unlinkat(AFolder, AFrom, 0);
    return true;
  }
  if (!HardLinksRefused(errno))
    return false;
  if (::renameat2(AFolder, AFrom, AFolder, ATo, RENAME_NOREPLACE) == 0)
    return true;
  if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
    errno = EOPNOTSUPP;
  return false;
}

} // namespace

int CreateHeldTempFile(QByteArray &ATemplate, int ASuffixLength) {
  return CreateHeldTempFileIn(AT_FDCWD, ATemplate, ASuffixLength);
}

int CreateHeldTempFileIn(int AFolder, QByteArray &ATemplate, int ASuffixLength, mode_t AMode) {
  const qsizetype random = ATemplate.size() - ASuffixLength - RandomLength;
  if (random < 0 || ATemplate.mid(random, RandomLength) != QByteArray(RandomLength, 'X')) {
    errno = EINVAL;
    return -1;
  }
  for (int tries = 0; tries < MaxNameTries;) {
    FillRandom(ATemplate.data() + random);
    // O_EXCL makes the name here or fails, and never follows a link.
    const int fd = ::openat(AFolder, ATemplate.constData(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, AMode);
    if (fd < 0) {
      if (errno != EEXIST)
        return -1;
      ++tries;
      continue;
    }
    const int rc = Hold(fd);
    if (rc == 0 && StillLinked(fd))
      return fd;
    const int err = errno;
    ::close(fd);
    if (rc != 0) {
      ::unlinkat(AFolder, ATemplate.constData(), 0);
      errno = err;
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

namespace {

// Removes AName relative to AFolder, and AWithIt before it, when it is a
// file of this user that no writer holds.
bool RemoveUnheld(int AFolder, const char *AName, const char *AWithIt) {
  const int fd = ::openat(AFolder, AName, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0)
    return false;
  struct stat st {};
  bool removed = false;
  // Invariant 2: only under the lock, and only the file that was opened.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    if (AWithIt)
      ::unlinkat(AFolder, AWithIt, 0);
    removed = ::unlinkat(AFolder, AName, 0) == 0;
  }
  ::close(fd);
  return removed;
}

} // namespace

bool RemoveUnheldFile(const QString &AFile, const QString &AWithIt) {
  const QByteArray withIt = QFile::encodeName(AWithIt);
  return RemoveUnheld(AT_FDCWD, QFile::encodeName(AFile).constData(),
                      AWithIt.isEmpty() ? nullptr : withIt.constData());
}

bool RemoveUnheldFileIn(int AFolder, const char *AName) {
  return RemoveUnheld(AFolder, AName, nullptr);
}

int RemoveUnheldFiles(const QString &AFolder, const QRegularExpression &AName) {
  int removed = 0;
  QDirIterator it(AFolder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    if (AName.match(it.fileName()).hasMatch() && RemoveUnheldFile(it.filePath()))
      ++removed;
  }
  return removed;
}

std::shared_ptr<const TOpenFolder> TOpenFolder::Open(const QByteArray &APath) {
  const int fd = ::open(APath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  return std::make_shared<const TOpenFolder>(fd);
}

TOpenFolder::~TOpenFolder() {
  ::close(fFd);
}

TUnpublishedFile::~TUnpublishedFile() {
  if (fFd >= 0)
    ::close(fFd);
  if (!fPublished && !fTempName.isEmpty())
    ::unlinkat(fFolder->Fd(), fTempName.constData(), 0);
}

bool TUnpublishedFile::Create(const QString &ATarget, mode_t AMode) {
  const QByteArray target = QFile::encodeName(ATarget);
  TFolderRef folder = TOpenFolder::Open(FolderOf(target));
  return folder ? Make(std::move(folder), target, AMode) : false;
}

bool TUnpublishedFile::CreateIn(TFolderRef AFolder, const QString &ATarget, mode_t AMode) {
  return Make(std::move(AFolder), QFile::encodeName(ATarget), AMode);
}

QByteArray TUnpublishedFile::TempTemplate() const {
  return fTarget.mid(fTarget.lastIndexOf('/') + 1) + QByteArrayLiteral(".XXXXXX.part");
}

bool TUnpublishedFile::Make(TFolderRef AFolder, const QByteArray &ATarget, mode_t AMode) {
  if (fFd >= 0 || ATarget.isEmpty() || !AFolder) {
    errno = EINVAL;
    return false;
  }
  fTarget = ATarget;
  fFolder = std::move(AFolder);
  if (ProcFdFolder() >= 0) {
    fFd = ::openat(fFolder->Fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, AMode);
    if (fFd >= 0)
      return true;
  }
  // The temporary name lives in the same folder, reached the same way.
  QByteArray name = TempTemplate();
  fFd = CreateHeldTempFileIn(fFolder->Fd(), name, 5, AMode);
  if (fFd < 0)
    return false;
  fTempName = name;
  return true;
}

bool TUnpublishedFile::WriteAt(std::int64_t AOffset, const char *AData, std::int64_t ACount) {
  while (ACount > 0) {
    const ssize_t put = ::pwrite(fFd, AData, size_t(ACount), off_t(AOffset));
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      return false;
    AData += put;
    AOffset += put;
    ACount -= put;
  }
  return true;
}

bool TUnpublishedFile::Publish() {
  return PublishAs(fTarget.mid(fTarget.lastIndexOf('/') + 1));
}

bool TUnpublishedFile::PublishAs(const QByteArray &AName) {
  if (fFd < 0 || fPublished) {
    errno = EINVAL;
    return false;
  }
  if (fTempName.isEmpty()) {
    fPublished = LinkOpenFile(fFd, fFolder->Fd(), AName.constData());
    return fPublished;
  }
  fPublished = NameWithoutReplacing(fFolder->Fd(), fTempName.constData(), AName.constData());
  if (fPublished)
    fTempName.clear();
  return fPublished;
}

bool TUnpublishedFile::ReplaceAs(const QByteArray &AName) {
  if (fFd < 0 || fPublished) {
    errno = EINVAL;
    return false;
  }
  // An unnamed file gets a temporary name first, held (invariant 1) before
  // it is linked so that no remover of leftovers takes it.
  if (fTempName.isEmpty()) {
    if (Hold(fFd) != 0)
      return false;
    QByteArray name = TempTemplate();
    const qsizetype random = name.size() - 5 - RandomLength;
    for (int tries = 0; fTempName.isEmpty(); ++tries) {
      FillRandom(name.data() + random);
      if (LinkOpenFile(fFd, fFolder->Fd(), name.constData()))
        fTempName = name;
      else if (errno != EEXIST || tries + 1 >= MaxNameTries)
        return false;
    }
  }
  if (::renameat(fFolder->Fd(), fTempName.constData(), fFolder->Fd(), AName.constData()) != 0)
    return false;
  fPublished = true;
  fTempName.clear();
  return true;
}

TFolderRef TFolderHandles::Of(const QByteArray &AFolder) {
  const auto open = fOpen.constFind(AFolder);
  if (open != fOpen.cend())
    return *open;
  TFolderRef folder = TOpenFolder::Open(AFolder);
  if (folder)
    fOpen.insert(AFolder, folder);
  return folder;
}
