// Folders that new files are written into; see writefolder.h.
#include "base/db/writefolder.h"

#include "base/db/heldtempfile.h"
#include "platform/filesync.h"

#include <QFile>
#include <QTextBoundaryFinder>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
    : fFirstNumber(AFirstNumber), fPath(APath) {
  fFd = ::open(QFile::encodeName(APath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fFd < 0)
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
      fFd = fd;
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

TWriteFolder::~TWriteFolder() {
  if (fFd >= 0)
    ::close(fFd);
}

void TWriteFolder::Fail(const QString &AWhat) {
  fError =
      QStringLiteral("%1 %2: %3").arg(AWhat, fPath, QString::fromLocal8Bit(std::strerror(errno)));
}

QString TWriteFolder::Publish(TUnpublishedFile &AFile, const QString &AStem, const QString &AExt) {
  qvplatform::TDeferredSync *later = qvplatform::TDeferredSync::Current();
  if (fFd < 0 || (!later && ::fsync(AFile.Handle()) != 0))
    return {};
  const QString wanted = AStem + QLatin1Char('/') + AExt;
  for (int n = fNextNumber.value(wanted, 0); n < INT_MAX; n = Next(n)) {
    const QString name = NumberedName(AStem, AExt, n);
    if (name.isEmpty()) {
      errno = ENAMETOOLONG;
      return {};
    }
    if (AFile.PublishAs(fFd, QFile::encodeName(name))) {
      fNextNumber.insert(wanted, Next(n));
      // The file is whole under its name; a failed sync of the folder only
      // leaves the name less durable, as a crash before it would.
      if (later)
        later->AddIn(fFd);
      else
        ::fsync(fFd);
      return name;
    }
    if (errno != EEXIST)
      return {};
  }
  errno = EEXIST;
  return {};
}

bool TWriteFolder::Create(TUnpublishedFile &AFile) const {
  // The name only names the fall-back's temporary file, which a long title
  // would take past the file system's limit.
  return fFd >= 0 && AFile.CreateIn(fFd, QStringLiteral(".export"));
}

QString TWriteFolder::WriteNew(const QString &AStem, const QString &AExt,
                               const QByteArray &ABytes) {
  TUnpublishedFile file;
  if (!Create(file) || !file.WriteAt(0, ABytes.constData(), ABytes.size()))
    return {};
  return Publish(file, AStem, AExt);
}

bool TWriteFolder::WriteOver(const QString &AName, const QByteArray &ABytes) {
  const QString temp = WriteNew(QLatin1Char('.') + AName, QStringLiteral(".part"), ABytes);
  if (temp.isEmpty())
    return false;
  const QByteArray from = QFile::encodeName(temp);
  if (::renameat(fFd, from.constData(), fFd, QFile::encodeName(AName).constData()) != 0) {
    const int error = errno;
    ::unlinkat(fFd, from.constData(), 0);
    errno = error;
    return false;
  }
  if (qvplatform::TDeferredSync *later = qvplatform::TDeferredSync::Current())
    later->AddIn(fFd);
  else
    ::fsync(fFd);
  return true;
}
