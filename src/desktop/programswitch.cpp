// The program folder switch (programswitch.h).
#include "desktop/programswitch.h"

#include "desktop/qvextract7z.h"
#include "platform/filesync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void Step(const TSwitchStepHook &AHook, const char *AStep) {
  if (AHook)
    AHook(AStep);
}

// Reads errno at the moment of the call, so it has to follow the failed system call directly,
// before another one can overwrite the cause.
QString SystemError(const QString &AWhat) {
  return AWhat + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// Removes the siblings an interrupted switch left.
void RemoveStaleSiblings(const QString &AParent, const QString &APrefix) {
  // The prefix starts with a dot, hence Hidden; NoSymLinks keeps a link whose name happens to
  // match from being taken for a leftover folder.
  const QStringList stale =
      QDir(AParent).entryList({APrefix + u'*'}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
  for (const QString &name : stale)
    QDir(AParent + u'/' + name).removeRecursively();
}

bool IsOwnFolder(const QString &AFolder) {
  struct stat st {};
  return ::lstat(QFile::encodeName(AFolder).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::geteuid();
}

// A link under the program's name does not count, because lstat judges the entry itself; the
// owner's execute bit must be set.
bool HoldsProgram(const QString &AFolder, const QString &AProgramFile) {
  struct stat st {};
  const QByteArray path = QFile::encodeName(AFolder + u'/' + AProgramFile);
  return ::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

} // namespace

bool SwitchProgramFolder(const QString &APackage, const QString &AProgramFolder,
                         const QString &AProgramFile, QString &AError,
                         const TSwitchStepHook &AHook) {
  // Resolves links, so that the exchange swaps the real folder and not a link to it. The result is
  // empty for a path that does not exist, which the next check refuses.
  const QString folder = QFileInfo(AProgramFolder).canonicalFilePath();
  if (folder.isEmpty() || folder == u"/" || !IsOwnFolder(folder)) {
    AError = QStringLiteral("the program folder is not this user's own folder");
    return false;
  }
  const QString parent = QFileInfo(folder).path();
  const QString prefix = u'.' + QFileInfo(folder).fileName() + QStringLiteral(".new-");
  RemoveStaleSiblings(parent, prefix);

  // For P = "/opt/q/App" the pattern is "/opt/q/.App.new-XXXXXX". mkdtemp writes the final name
  // into this buffer, so pattern later serves as the path for chmod and the exchange.
  QByteArray pattern = QFile::encodeName(parent + u'/' + prefix + QStringLiteral("XXXXXX"));
  if (!::mkdtemp(pattern.data())) {
    AError = SystemError(QStringLiteral("cannot make the new program folder"));
    return false;
  }
  const QString fresh = QFile::decodeName(pattern);
  TExtract7Z job;
  job.ArchiveFile = APackage;
  job.ExtractDir = fresh;
  const bool unpacked =
      IsTrustedArchiveSource(APackage, &AError) && Extract7ZArchive(job, false) == extractOK;
  if (!unpacked && AError.isEmpty())
    AError = QStringLiteral("the package could not be unpacked: ") + job.ErrorText;
  bool ok = unpacked;
  if (ok) {
    Step(AHook, "unpacked");
    // mkdtemp creates the folder with mode 0700; the wider mode is set before the exchange so that
    // P has it from the moment of the swap.
    ok = HoldsProgram(fresh, AProgramFile) && ::chmod(pattern.constData(), 0755) == 0;
    if (!ok)
      AError = QStringLiteral("the package holds no program file");
  }
  if (ok && ::renameat2(AT_FDCWD, pattern.constData(), AT_FDCWD,
                        QFile::encodeName(folder).constData(), RENAME_EXCHANGE) != 0) {
    AError = SystemError(QStringLiteral("cannot switch the program folder"));
    ok = false;
  }
  if (ok) {
    qvplatform::syncFolderOf(folder);
    Step(AHook, "switched");
  }
  // Either the unused new folder or, after the exchange, the old version.
  QDir(fresh).removeRecursively();
  return ok;
}
