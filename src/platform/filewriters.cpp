// Whole-file writes and whether a file is still open; see filewriters.h.
#include "platform/filewriters.h"

#include "platform/filesync.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>

namespace qvplatform {
namespace {

struct DirCloser {
  void operator()(DIR *dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool IsNumber(const char *name) {
  // An empty name would pass the loop below without a single digit being seen.
  if (*name == '\0')
    return false;
  for (; *name; ++name) {
    // isdigit is undefined for negative values, which a plain char may hold, hence the cast.
    if (!std::isdigit(static_cast<unsigned char>(*name)))
      return false;
  }
  return true;
}

// The "flags:" line of /proc/<pid>/fdinfo/<fd> says how the file was opened.
bool OpenedForWriting(const std::string &fdinfoPath) {
  QFile info(QString::fromStdString(fdinfoPath));
  // Files of /proc report size 0: read to the end instead of trusting atEnd().
  if (!info.open(QIODevice::ReadOnly))
    return false;
  const QList<QByteArray> lines = info.readAll().split('\n');
  for (const QByteArray &line : lines) {
    if (!line.startsWith("flags:"))
      continue;
    // The kernel prints the flags in octal. For "flags:\t0100002" the parse starts after the six
    // characters of the label, strtol skips the tab, and the access bits come out as 2, which is
    // O_RDWR.
    const long flags = std::strtol(line.constData() + 6, nullptr, 8);
    // O_RDONLY is 0 and cannot be tested as a bit, so the access mode is masked out and compared;
    // O_WRONLY and O_RDWR both count as writing.
    return (flags & O_ACCMODE) != O_RDONLY;
  }
  return false;
}

enum class OpenMode { Any, Writing };

// A process that has ended, or whose fd folder may not be read, counts as not holding the file.
bool ProcessHoldsFile(const char *pid, dev_t device, ino_t inode, OpenMode mode) {
  const std::string base = std::string("/proc/") + pid;
  DirHandle fds(opendir((base + "/fd").c_str()));
  if (!fds)
    return false;
  while (dirent *entry = readdir(fds.get())) {
    if (!IsNumber(entry->d_name))
      continue;
    struct stat target {};
    // stat follows the link to the open file itself; it fails when the descriptor was closed since
    // readdir named it.
    if (stat((base + "/fd/" + entry->d_name).c_str(), &target) != 0)
      continue;
    // The access mode is read after the identity matches, which spares opening fdinfo for
    // unrelated descriptors. A read-only match does not end the scan, since the same process may
    // hold the file a second time for writing.
    if (target.st_dev == device && target.st_ino == inode &&
        (mode == OpenMode::Any || OpenedForWriting(base + "/fdinfo/" + entry->d_name)))
      return true;
  }
  return false;
}

bool AnyProcessHoldsFile(const QString &Path, OpenMode mode) {
  struct stat file {};
  if (stat(QFile::encodeName(Path).constData(), &file) != 0)
    return false;
  DirHandle proc(opendir("/proc"));
  if (!proc)
    return false;
  while (dirent *entry = readdir(proc.get())) {
    // Numeric names in /proc are the process folders; the rest of its entries are skipped.
    if (IsNumber(entry->d_name) && ProcessHoldsFile(entry->d_name, file.st_dev, file.st_ino, mode))
      return true;
  }
  return false;
}

} // namespace

bool IsFileOpenForWriting(const QString &Path) {
  return AnyProcessHoldsFile(Path, OpenMode::Writing);
}

bool IsFileOpenByAnyProcess(const QString &Path) {
  return AnyProcessHoldsFile(Path, OpenMode::Any);
}

bool WriteFileAtomically(const QString &Path, const QByteArray &Bytes,
                         QFileDevice::Permissions Permissions, QString *Error) {
  // The steps are chained so that the first failure skips the rest: commit(), which does the
  // rename, is reached only after every byte was accepted.
  QSaveFile out(Path);
  QString failure;
  if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(Permissions) ||
      out.write(Bytes) != Bytes.size() || !out.commit())
    failure = out.errorString();
  else if (!syncFolderOf(Path))
    failure = QStringLiteral("cannot sync the folder");
  if (failure.isEmpty())
    return true;
  // Discards the temporary file of a write that failed before commit(); once commit() has closed
  // the file, this has no effect.
  out.cancelWriting();
  if (Error)
    *Error = QStringLiteral("cannot write %1: %2").arg(Path, failure);
  return false;
}

} // namespace qvplatform
