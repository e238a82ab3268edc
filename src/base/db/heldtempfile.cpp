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

} // namespace

int CreateHeldTempFile(QByteArray &ATemplate, int ASuffixLength) {
  return CreateHeldTempFileIn(AT_FDCWD, ATemplate, ASuffixLength);
}

int CreateHeldTempFileIn(int AFolder, QByteArray &ATemplate, int ASuffixLength) {
  const qsizetype random = ATemplate.size() - ASuffixLength - RandomLength;
  if (random < 0 || ATemplate.mid(random, RandomLength) != QByteArray(RandomLength, 'X')) {
    errno = EINVAL;
    return -1;
  }
  for (int tries = 0; tries < MaxNameTries;) {
    FillRandom(ATemplate.data() + random);
    // O_EXCL makes the name here or fails, and never follows a link.
    const int fd = ::openat(AFolder, ATemplate.constData(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno != EEXIST)
        return -1;
      ++tries;
      continue;
    }
    int rc;
    do
      rc = ::flock(fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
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

bool RemoveUnheldFile(const QString &AFile, const QString &AWithIt) {
  const QByteArray name = QFile::encodeName(AFile);
  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0)
    return false;
  struct stat st {};
  bool removed = false;
  // Invariant 2: only under the lock, and only the file that was opened.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    if (!AWithIt.isEmpty())
      ::unlink(QFile::encodeName(AWithIt).constData());
    removed = ::unlink(name.constData()) == 0;
  }
  ::close(fd);
  return removed;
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

TUnpublishedFile::~TUnpublishedFile() {
  if (fFd >= 0)
    ::close(fFd);
  if (!fPublished && !fTempName.isEmpty())
    ::unlinkat(fTempFolder, fTempName.constData(), 0);
}

bool TUnpublishedFile::Create(const QString &ATarget) {
  const QByteArray target = QFile::encodeName(ATarget);
  return Make(AT_FDCWD, FolderOf(target), target);
}

bool TUnpublishedFile::CreateIn(int AFolder, const QString &ATarget) {
  return Make(AFolder, QByteArrayLiteral("."), QFile::encodeName(ATarget));
}

bool TUnpublishedFile::Make(int AFolder, const QByteArray &APath, const QByteArray &ATarget) {
  if (fFd >= 0 || ATarget.isEmpty()) {
    errno = EINVAL;
    return false;
  }
  fTarget = ATarget;
  if (ProcFdFolder() >= 0) {
    fFd = ::openat(AFolder, APath.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fFd >= 0)
      return true;
  }
  // The temporary name lives in the same folder, reached the same way.
  QByteArray name = (AFolder == AT_FDCWD ? fTarget : fTarget.mid(fTarget.lastIndexOf('/') + 1)) +
                    QByteArrayLiteral(".XXXXXX.part");
  fFd = CreateHeldTempFileIn(AFolder, name, 5);
  if (fFd < 0)
    return false;
  fTempName = name;
  fTempFolder = AFolder;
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
  return LinkTo(AT_FDCWD, fTarget.constData());
}

bool TUnpublishedFile::PublishIn(int AFolder) {
  return LinkTo(AFolder, fTarget.constData() + fTarget.lastIndexOf('/') + 1);
}

bool TUnpublishedFile::PublishAs(int AFolder, const QByteArray &AName) {
  return LinkTo(AFolder, AName.constData());
}

bool TUnpublishedFile::LinkTo(int AFolder, const char *AName) {
  if (fFd < 0 || fPublished) {
    errno = EINVAL;
    return false;
  }
  if (fTempName.isEmpty()) {
    fPublished = LinkOpenFile(fFd, AFolder, AName);
    return fPublished;
  }
  if (::linkat(fTempFolder, fTempName.constData(), AFolder, AName, 0) != 0)
    return false;
  fPublished = true;
  ::unlinkat(fTempFolder, fTempName.constData(), 0);
  return true;
}

TFolderHandles::~TFolderHandles() {
  for (const int fd : std::as_const(fOpen))
    ::close(fd);
}

int TFolderHandles::Of(const QByteArray &AFolder) {
  const auto open = fOpen.constFind(AFolder);
  if (open != fOpen.cend())
    return *open;
  const int fd = ::open(AFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0)
    fOpen.insert(AFolder, fd);
  return fd;
}

bool TFolderHandles::Sync(QByteArray &AFailed) const {
  for (auto folder = fOpen.cbegin(); folder != fOpen.cend(); ++folder) {
    if (::fsync(folder.value()) != 0) {
      AFailed = folder.key();
      return false;
    }
  }
  return true;
}
