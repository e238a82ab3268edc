// Folders that new files are written into; see writefolder.h.
#include "base/db/writefolder.h"

#include "base/db/heldtempfile.h"
#include "platform/filesync.h"

#include <QFile>
#include <QTextBoundaryFinder>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const QString WriteFolderCannotNameText =
    QStringLiteral("所选文件夹所在的磁盘不能在不覆盖已有文件的情况下保存新文件，因此没有写入");

namespace {

// What a file of the folder is made as: its temporary name is
// ".quivet.XXXXXX.part" (hidden, and told from the person's own files).
const QString TempTarget = QStringLiteral(".quivet");
constexpr const char TempPrefix[] = ".quivet.";
constexpr const char TempSuffix[] = ".part";
// A file the person keeps: what their other programs make (less the umask).
constexpr mode_t PersonsFileMode = 0666;

// A temporary name of ours: the prefix, six letters or digits, the suffix.
bool IsOurTempName(const char *AName) {
  const std::size_t prefix = sizeof TempPrefix - 1;
  const std::size_t suffix = sizeof TempSuffix - 1;
  if (std::strlen(AName) != prefix + 6 + suffix || std::strncmp(AName, TempPrefix, prefix) != 0 ||
      std::strcmp(AName + prefix + 6, TempSuffix) != 0)
    return false;
  for (std::size_t i = prefix; i < prefix + 6; ++i)
    if (!std::isalnum(static_cast<unsigned char>(AName[i])))
      return false;
  return true;
}

// The file system's limit on one name, in bytes of its UTF-8 form.
constexpr qsizetype MaxNameBytes = 255;

// ABase cut after its last whole character that lets it and ATail fit in
// one name, then ATail; empty when not even one character of ABase fits.
// A character is what a person sees as one (a grapheme: a letter with its
// marks, a pair of surrogates, an emoji with its modifiers), so the cut
// never leaves half of one at the end.  No more of ABase than one name
// can hold is looked at (a UTF-16 unit takes a byte at least), and one
// unit beyond, which tells whether the last one ends a character.
QString FitName(const QString &ABase, const QString &ATail) {
  qsizetype room = MaxNameBytes - ATail.toUtf8().size();
  const QString head = ABase.left(MaxNameBytes + 1);
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, head);
  qsizetype end = 0;
  for (qsizetype next = graphemes.toNextBoundary(); next > end;
       next = graphemes.toNextBoundary()) {
    room -= QStringView(head).mid(end, next - end).toUtf8().size();
    if (room < 0)
      break;
    end = next;
  }
  // A name of only an extension (".profile") keeps its empty base.
  return end == 0 && !ABase.isEmpty() ? QString() : ABase.left(end) + ATail;
}

// "B E", "B (n)E", "B (n+1)E", ...
QString NumberedName(const QString &AStem, const QString &AExt, int ANumber) {
  const QString number = ANumber == 0 ? QString() : QStringLiteral(" (%1)").arg(ANumber);
  return FitName(AStem, number + AExt);
}

// A folder of this user, which may be written into (rule 3).
bool IsFolderOfThisUser(int AFd) {
  struct stat st {};
  return ::fstat(AFd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// APath joined with the name AName.
QString InFolder(const QString &APath, const QString &AName) {
  return APath.endsWith(QLatin1Char('/')) ? APath + AName : APath + QLatin1Char('/') + AName;
}

} // namespace

TWriteFolder::TWriteFolder(const QString &APath, int AFirstNumber)
    : fFolder(TOpenFolder::Open(QFile::encodeName(APath))), fFirstNumber(AFirstNumber),
      fPath(APath) {
  if (!fFolder)
    Fail(QStringLiteral("cannot open"));
}

TWriteFolder::TWriteFolder(const TWriteFolder &AParent, const QString &AName) {
  fFirstNumber = AParent.fFirstNumber;
  fPath = InFolder(AParent.Path(), AName);
  if (!AParent.IsOpen()) {
    fError = AParent.Error();
    return;
  }
  for (int n = 0; n < INT_MAX; n = Next(n)) {
    const QString candidate = NumberedName(AName, QString(), n);
    if (candidate.isEmpty()) {
      errno = ENAMETOOLONG;
      break;
    }
    const QByteArray local = QFile::encodeName(candidate);
    if (::mkdirat(AParent.Handle(), local.constData(), 0777) != 0 && errno != EEXIST)
      break;
    const int fd = ::openat(AParent.Handle(), local.constData(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && IsFolderOfThisUser(fd)) {
      fFolder = std::make_shared<const TOpenFolder>(fd);
      fPath = InFolder(AParent.Path(), candidate);
      return;
    }
    if (fd >= 0)
      ::close(fd);
    // A link, a file, or a folder gone again: the next name.
    else if (errno != ELOOP && errno != ENOTDIR && errno != ENOENT)
      break;
  }
  Fail(QStringLiteral("cannot make"));
}

TWriteFolder::~TWriteFolder() = default;

void TWriteFolder::Fail(const QString &AWhat) {
  fError =
      QStringLiteral("%1 %2: %3").arg(AWhat, fPath, QString::fromLocal8Bit(std::strerror(errno)));
}

void TWriteFolder::SyncNames() {
  // The file is whole under its name; a failed sync of the folder only
  // leaves the name less durable, as a crash before it would.
  if (qvplatform::TDeferredSync *later = qvplatform::TDeferredSync::Current())
    later->AddIn(Handle());
  else
    ::fsync(Handle());
}

QString TWriteFolder::Publish(TUnpublishedFile &AFile, const QString &AStem, const QString &AExt) {
  if (!IsOpen() || (!qvplatform::TDeferredSync::Current() && ::fsync(AFile.Handle()) != 0))
    return {};
  const QString wanted = AStem + QLatin1Char('/') + AExt;
  for (int n = fNextNumber.value(wanted, 0); n < INT_MAX; n = Next(n)) {
    const QString name = NumberedName(AStem, AExt, n);
    if (name.isEmpty()) {
      errno = ENAMETOOLONG;
      return {};
    }
    if (AFile.PublishAs(QFile::encodeName(name))) {
      fNextNumber.insert(wanted, Next(n));
      SyncNames();
      return name;
    }
    if (errno == EOPNOTSUPP) {
      fCannotName = true;
      Fail(QStringLiteral("cannot name a file without the risk of replacing one in"));
      errno = EOPNOTSUPP;
    }
    if (errno != EEXIST)
      return {};
  }
  errno = EEXIST;
  return {};
}

void TWriteFolder::RemoveLeftovers() {
  fSwept = true;
  // A descriptor of its own: reading the folder moves its offset.
  const int listing = ::openat(Handle(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR *dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (!dir) {
    if (listing >= 0)
      ::close(listing);
    return;
  }
  while (const dirent *entry = ::readdir(dir))
    if (IsOurTempName(entry->d_name))
      RemoveUnheldFileIn(Handle(), entry->d_name);
  ::closedir(dir);
}

bool TWriteFolder::Create(TUnpublishedFile &AFile) {
  if (!IsOpen())
    return false;
  if (!fSwept)
    RemoveLeftovers();
  return AFile.CreateIn(fFolder, TempTarget, PersonsFileMode);
}

QString TWriteFolder::WriteNew(const QString &AStem, const QString &AExt,
                               const QByteArray &ABytes) {
  TUnpublishedFile file;
  if (!Create(file) || !file.WriteAt(0, ABytes.constData(), ABytes.size()))
    return {};
  return Publish(file, AStem, AExt);
}

bool TWriteFolder::WriteOver(const QString &AName, const QByteArray &ABytes) {
  TUnpublishedFile file;
  if (!Create(file) || !file.WriteAt(0, ABytes.constData(), ABytes.size()) ||
      (!qvplatform::TDeferredSync::Current() && ::fsync(file.Handle()) != 0) ||
      !file.ReplaceAs(QFile::encodeName(AName)))
    return false;
  SyncNames();
  return true;
}
