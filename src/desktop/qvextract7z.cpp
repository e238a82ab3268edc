// The archive unpacker (qvextract7z.h).
#include "desktop/qvextract7z.h"

#include "desktop/qvextract7zheader.h"

#include "base/bases/tqvbaseapp.h"
#include "base/files/quivet_pathname.h"
#include "platform/filesync.h"
#include "platform/knownfolders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kStagingPrefix = QStringLiteral(".qvunpack-");

// One entry that passed the check phase.
struct TStagedEntry {
  QString Path; // relative to the target, '/'-separated
  bool IsFolder = false;
  QString Staged; // the staged file; empty for folders and in test mode
  int64_t Size = 0;
  int64_t MTime = 0;  // seconds since the epoch; 0 when the archive has none
  mode_t Mode = 0644; // files only: folders are made 0700
};

struct TArchiveCloser {
  void operator()(archive *a) const { archive_read_free(a); }
};
using TArchivePtr = std::unique_ptr<archive, TArchiveCloser>;

void Fail(TExtract7Z &Job, int32_t Code, const QString &Text) {
  if (Job.ErrCode == extractOK) {
    Job.ErrCode = Code;
    Job.ErrorText = Text;
  }
}

QString ErrnoText(const QString &What, const QString &Path) {
  return What + QStringLiteral(" ") + Path + QStringLiteral(": ") +
         QString::fromLocal8Bit(std::strerror(errno));
}

// Invariant 1: a relative path whose every component is a safe name.
bool IsSafeEntryPath(const QString &Path) {
  if (Path.isEmpty() || Path.startsWith(u'/'))
    return false;
  const QStringList parts = Path.split(u'/');
  for (const QString &part : parts) {
    if (!IsSafePathName(part))
      return false;
  }
  return true;
}

int32_t DataErrorCode(archive *a) {
  const QString text = QString::fromUtf8(archive_error_string(a));
  if (text.contains(QStringLiteral("crc"), Qt::CaseInsensitive))
    return extractCrcError;
  if (text.contains(QStringLiteral("unsupported"), Qt::CaseInsensitive) ||
      text.contains(QStringLiteral("encrypt"), Qt::CaseInsensitive))
    return extractUnsupported;
  return extractDataError;
}

// The permission bits a file lands with: no set-id or sticky bits, nobody
// but the owner writes, and no write bit at all for a read-only entry.
mode_t LandingMode(mode_t Archived) {
  mode_t mode = Archived & 0755;
  if (!(Archived & 0200))
    mode &= ~mode_t(0222);
  return mode | 0400;
}

// Reads the entry's data whole; into Fd when it is not -1.
bool ReadEntryData(archive *a, int Fd, TExtract7Z &Job, const QString &Name) {
  char buffer[64 * 1024];
  for (;;) {
    if (Job.MainCancel.load()) {
      Fail(Job, extractCancelled, QStringLiteral("cancelled"));
      return false;
    }
    const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
    if (n == 0)
      return true;
    if (n < 0) {
      Fail(Job, DataErrorCode(a),
           Name + QStringLiteral(": ") + QString::fromUtf8(archive_error_string(a)));
      return false;
    }
    for (la_ssize_t done = 0; Fd >= 0 && done < n;) {
      const ssize_t w = ::write(Fd, buffer + done, size_t(n - done));
      if (w < 0 && errno == EINTR)
        continue;
      if (w <= 0) {
        Fail(Job, extractOutputFailed, ErrnoText(QStringLiteral("cannot write"), Name));
        return false;
      }
      done += w;
    }
  }
}

bool StageFile(archive *a, const QString &Staged, TStagedEntry &Entry, TExtract7Z &Job) {
  const QByteArray path = QFile::encodeName(Staged);
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    Fail(Job, extractOutputFailed, ErrnoText(QStringLiteral("cannot make"), Staged));
    return false;
  }
  bool ok = ReadEntryData(a, fd, Job, Entry.Path);
  if (ok && Entry.MTime != 0) {
    const timespec times[2] = {{Entry.MTime, 0}, {Entry.MTime, 0}};
    ok = ::futimens(fd, times) == 0;
  }
  ok = ok && ::fchmod(fd, Entry.Mode) == 0 && ::fsync(fd) == 0;
  if (::close(fd) != 0)
    ok = false;
  if (!ok)
    Fail(Job, extractOutputFailed, ErrnoText(QStringLiteral("cannot write"), Entry.Path));
  return ok;
}

// The check phase: every entry judged and, outside test mode, staged.
bool CheckArchive(TExtract7Z &Job, const QString &Staging, std::vector<TStagedEntry> &Entries) {
  TArchivePtr a(archive_read_new());
  if (!a || archive_read_support_format_7zip(a.get()) != ARCHIVE_OK) {
    Fail(Job, extractOpenFailed, QStringLiteral("the archive reader could not be made"));
    return false;
  }
  // The reader allocates what the header names before it checks it.
  QString refused;
  if (!Judge7zHeader(Job.ArchiveFile, refused)) {
    Fail(Job, extractOpenFailed, refused);
    return false;
  }
  const QByteArray file = QFile::encodeName(Job.ArchiveFile);
  if (archive_read_open_filename(a.get(), file.constData(), 64 * 1024) != ARCHIVE_OK) {
    Fail(Job, extractOpenFailed, QString::fromUtf8(archive_error_string(a.get())));
    return false;
  }
  archive_entry *e = nullptr;
  for (int index = 0;; ++index) {
    const int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF)
      return true;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      Fail(Job, index == 0 ? extractOpenFailed : DataErrorCode(a.get()),
           QString::fromUtf8(archive_error_string(a.get())));
      return false;
    }
    const char *name = archive_entry_pathname_utf8(e);
    TStagedEntry entry;
    entry.Path = QString::fromUtf8(name ? name : "");
    while (entry.Path.endsWith(u'/'))
      entry.Path.chop(1);
    const mode_t type = archive_entry_filetype(e);
    entry.IsFolder = type == AE_IFDIR;
    if (!IsSafeEntryPath(entry.Path) || archive_entry_hardlink(e) ||
        (type != AE_IFREG && type != AE_IFDIR)) {
      Fail(Job, extractUnsafeEntry,
           QStringLiteral("the entry \"%1\" would leave the target folder").arg(entry.Path));
      return false;
    }
    if (archive_entry_is_encrypted(e)) {
      Fail(Job, extractUnsupported, entry.Path + QStringLiteral(": encrypted"));
      return false;
    }
    entry.Size = archive_entry_size(e);
    entry.MTime = archive_entry_mtime_is_set(e) ? int64_t(archive_entry_mtime(e)) : 0;
    entry.Mode = LandingMode(archive_entry_perm(e));
    if (!entry.IsFolder) {
      if (Staging.isEmpty()) {
        if (!ReadEntryData(a.get(), -1, Job, entry.Path))
          return false;
      } else {
        entry.Staged = Staging + QStringLiteral("f%1").arg(index);
        if (!StageFile(a.get(), entry.Staged, entry, Job))
          return false;
      }
    }
    Entries.push_back(entry);
  }
}

// The folders above an entry, nearest the target first.
QStringList FoldersAbove(const QString &Path) {
  QStringList folders;
  for (qsizetype slash = Path.indexOf(u'/'); slash >= 0; slash = Path.indexOf(u'/', slash + 1))
    folders << Path.left(slash);
  return folders;
}

enum class TPathState { Missing, Folder, Other, Unreachable };

// What stands at Path (not following a final link); Unreachable when the
// path cannot even be looked at (a name too long, a file above it), errno
// then saying why.
TPathState PathStateAt(const QString &Path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(Path).constData(), &st) == 0)
    return S_ISDIR(st.st_mode) ? TPathState::Folder : TPathState::Other;
  return errno == ENOENT ? TPathState::Missing : TPathState::Unreachable;
}

// The paths the entries need as folders: folder entries and the folders
// above every entry.
QSet<QString> FoldersNeeded(const std::vector<TStagedEntry> &Entries) {
  QSet<QString> folders;
  for (const TStagedEntry &entry : Entries) {
    for (const QString &folder : FoldersAbove(entry.Path))
      folders.insert(folder);
    if (entry.IsFolder)
      folders.insert(entry.Path);
  }
  return folders;
}

// False, with the job failed, when the path cannot be looked at or holds
// what Refused names.
bool CheckTargetPath(TExtract7Z &Job, const QString &Path, TPathState Refused, int32_t Code,
                     const QString &Why) {
  const TPathState state = PathStateAt(Path);
  if (state == TPathState::Unreachable)
    Fail(Job, extractOutputFailed, ErrnoText(QStringLiteral("cannot reach"), Path));
  else if (state == Refused)
    Fail(Job, Code, Path + Why);
  return state != TPathState::Unreachable && state != Refused;
}

// Invariant 5: no path is both a file entry and a needed folder; under Root
// (when given) every needed folder is a real folder or nothing, every file
// entry's target anything but a folder, or nothing, and every one of these
// paths can be looked at.
bool CheckConflicts(TExtract7Z &Job, const QString &Root,
                    const std::vector<TStagedEntry> &Entries) {
  const QSet<QString> folders = FoldersNeeded(Entries);
  for (const TStagedEntry &entry : Entries) {
    if (!entry.IsFolder && folders.contains(entry.Path)) {
      Fail(Job, extractUnsafeEntry,
           QStringLiteral("\"%1\" is both a file and a folder in the archive").arg(entry.Path));
      return false;
    }
  }
  if (Root.isEmpty())
    return true;
  for (const QString &folder : folders)
    if (!CheckTargetPath(Job, Root + folder, TPathState::Other, extractUnsafeEntry,
                         QStringLiteral(" is not a folder")))
      return false;
  for (const TStagedEntry &entry : Entries)
    if (!entry.IsFolder && !CheckTargetPath(Job, Root + entry.Path, TPathState::Folder,
                                            extractOutputFailed, QStringLiteral(" is a folder")))
      return false;
  return true;
}

// Makes every missing folder of Relative under Root (which ends with '/');
// false when a component exists as anything but a real folder.
bool EnsureRealFolder(const QString &Root, const QString &Relative, TExtract7Z &Job) {
  QString path = Root;
  for (const QString &part : Relative.split(u'/', Qt::SkipEmptyParts)) {
    // Without a trailing '/': lstat would follow a link named so.
    path += part;
    const QByteArray native = QFile::encodeName(path);
    path += u'/';
    struct stat st {};
    if (::lstat(native.constData(), &st) == 0) {
      if (S_ISDIR(st.st_mode))
        continue;
      Fail(Job, extractUnsafeEntry, path + QStringLiteral(" is not a folder"));
      return false;
    }
    if (errno != ENOENT || ::mkdir(native.constData(), 0700) != 0) {
      Fail(Job, extractOutputFailed, ErrnoText(QStringLiteral("cannot make"), path));
      return false;
    }
  }
  return true;
}

bool IsUnchanged(const QString &Target, const TStagedEntry &Entry) {
  struct stat st {};
  if (::lstat(QFile::encodeName(Target).constData(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  const int64_t drift = int64_t(st.st_mtime) - Entry.MTime;
  return st.st_size == Entry.Size && drift >= -2 && drift <= 2;
}

QString PathDigest(const QString &Target) {
  return QString::fromLatin1(
      QCryptographicHash::hash(Target.toUtf8(), QCryptographicHash::Md5).toHex());
}

// The apply phase (invariants 2 and 3).
void ApplyEntries(TExtract7Z &Job, const QString &Root, const std::vector<TStagedEntry> &Entries) {
  for (const TStagedEntry &entry : Entries) {
    const QString target = Root + entry.Path;
    Job.ExtractFiles.append(PathDigest(target));
    const qsizetype slash = entry.Path.lastIndexOf(u'/');
    const QString folder = entry.IsFolder ? entry.Path : entry.Path.left(qMax<qsizetype>(slash, 0));
    if (!EnsureRealFolder(Root, folder, Job))
      return;
    if (entry.IsFolder || IsUnchanged(target, entry))
      continue;
    if (::rename(QFile::encodeName(entry.Staged).constData(),
                 QFile::encodeName(target).constData()) != 0) {
      Fail(Job, extractOutputFailed, ErrnoText(QStringLiteral("cannot replace"), target));
      return;
    }
    qvplatform::syncFolderOf(target);
    ++Job.WrittenFiles;
  }
}

void RemoveStaleStaging(const QString &Root) {
  const QDir dir(Root);
  const QStringList stale =
      dir.entryList({kStagingPrefix + u'*'}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
  for (const QString &name : stale)
    QDir(Root + name).removeRecursively();
}

// The canonical target folder with a trailing '/', made when missing.
QString PrepareTarget(TExtract7Z &Job) {
  if (Job.ExtractDir.isEmpty()) {
    Fail(Job, extractOutputFailed, QStringLiteral("no target folder"));
    return {};
  }
  if (!qvplatform::KnownFolders::makeFolders(Job.ExtractDir)) {
    Fail(Job, extractOutputFailed, QStringLiteral("cannot make ") + Job.ExtractDir);
    return {};
  }
  return IncludeTrailingSlash(QFileInfo(Job.ExtractDir).canonicalFilePath());
}

} // namespace

int32_t Extract7ZArchive(TExtract7Z &Job, bool TestMode) {
  Job.ErrCode = extractOK;
  Job.ErrorText.clear();
  std::vector<TStagedEntry> entries;
  if (TestMode) {
    const QString root = Job.ExtractDir.isEmpty()
                             ? QString()
                             : IncludeTrailingSlash(QFileInfo(Job.ExtractDir).absoluteFilePath());
    if (CheckArchive(Job, QString(), entries))
      CheckConflicts(Job, root, entries);
  } else {
    const QString root = PrepareTarget(Job);
    if (root.isEmpty())
      return Job.ErrCode;
    RemoveStaleStaging(root);
    QByteArray pattern = QFile::encodeName(root + kStagingPrefix + QStringLiteral("XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
      Fail(Job, extractOutputFailed, ErrnoText(QStringLiteral("cannot make"), root));
      return Job.ErrCode;
    }
    const QString staging = QFile::decodeName(pattern) + u'/';
    if (CheckArchive(Job, staging, entries) && CheckConflicts(Job, root, entries))
      ApplyEntries(Job, root, entries);
    QDir(staging).removeRecursively();
  }
  Job.MainCancel = false;
  return Job.ErrCode;
}

bool IsTrustedArchiveSource(const QString &ArchiveFile, QString *Why) {
  const auto refuse = [Why](const QString &Text) {
    if (Why)
      *Why = Text;
    return false;
  };
  const uid_t me = ::geteuid();
  struct stat st {};
  if (::lstat(QFile::encodeName(ArchiveFile).constData(), &st) != 0 || !S_ISREG(st.st_mode))
    return refuse(ArchiveFile + QStringLiteral(" is not a plain file"));
  const auto writableByOthers = [me](const struct stat &s) {
    return (s.st_uid != me && s.st_uid != 0) || (s.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  };
  if (writableByOthers(st))
    return refuse(ArchiveFile + QStringLiteral(" can be changed by another user"));
  const QString folder = QFileInfo(ArchiveFile).absolutePath();
  if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || writableByOthers(st))
    return refuse(folder + QStringLiteral(" can be changed by another user"));
  return true;
}

int32_t ExtractArchiveToFolder(TQVBaseApp *App, const QString &ArchiveFile,
                               const QString &TargetFolder) {
  TExtract7Z job;
  job.ArchiveFile = ArchiveFile;
  job.ExtractDir = TargetFolder;
  QString why;
  if (!IsTrustedArchiveSource(ArchiveFile, &why))
    Fail(job, extractUntrustedSource, why);
  else
    Extract7ZArchive(job, false);
  if (job.ErrCode != extractOK && App) {
    App->QVLog(
        QStringLiteral("QVExtract7z"),
        QStringLiteral("[ExtractArchiveToFolder] error %1: %2").arg(job.ErrCode).arg(job.ErrorText),
        true, 0);
  }
  return job.ErrCode;
}
