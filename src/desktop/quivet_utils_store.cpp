// The data folder move (quivet_utils_store.h).
#include "desktop/quivet_utils_store.h"

#include "base/bases/tqvbaseapp.h"
#include "base/db/quivet_dbini.h"
#include "base/db/sqlite3wrap.h"
#include "base/files/quivet_pathname.h"
#include "base/model/tqvbaseuserstore.h"
#include "base/settings/quivet_folders.h"
#include "base/settings/tsystemsettings.h"
#include "platform/diskspace.h"
#include "platform/filesync.h"
#include "platform/filewriters.h"
#include "platform/knownfolders.h"
#include "platform/registry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSource = QStringLiteral("quivet.utils.store");
// Written into the new root before the first file is copied, with the old root's path as its text.
// It lets a repeated copy recognise its own half-filled target, and after the switch it tells the
// next start which old folder is still to be released.
const QString kMarker = QStringLiteral(".quivet-move");
// Hidden brings in dot files and System brings in broken links; without them the copy would
// silently lack such entries, and VerifyTree, which lists with the same filter, would not notice.
constexpr QDir::Filters kAll =
    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

QString SystemError(const QString &AWhat, const QString &APath) {
  return AWhat + u' ' + APath + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// The canonical form of a path that may not exist yet: its deepest
// existing folder resolved, the rest appended; no trailing '/'.
QString CanonicalPath(const QString &APath) {
  QString rest;
  QString probe =
      QDir::cleanPath(QDir::isAbsolutePath(APath) ? APath : QDir::current().filePath(APath));
  // Example: with only "/home/u" existing, "/home/u/a/b/" is cleaned to "/home/u/a/b"; the loop
  // moves "/b" and then "/a" into rest and stops at "/home/u", giving "/home/u/a/b" with the links
  // in the existing part resolved.
  while (!QFileInfo::exists(probe) && probe != u"/") {
    rest = u'/' + QFileInfo(probe).fileName() + rest;
    probe = QFileInfo(probe).path();
  }
  const QString base = QFileInfo(probe).canonicalFilePath();
  // A base of "/" already ends in the slash that rest begins with; joining them plainly would give
  // "//a".
  return base == u"/" && !rest.isEmpty() ? rest : base + rest;
}

// Expects canonical paths without a trailing slash. The added '/' keeps "/data2" from counting as
// inside "/data", and a folder is not inside itself, so callers test equality separately.
bool IsInside(const QString &AInner, const QString &AOuter) {
  return AOuter == u"/" || AInner.startsWith(AOuter + u'/');
}

// A folder whose device number differs from its parent's is where another file system is mounted.
// If either lstat fails the answer is false.
bool IsMountRoot(const QString &APath) {
  struct stat self {
  }, parent{};
  if (APath == u"/")
    return true;
  return ::lstat(QFile::encodeName(APath).constData(), &self) == 0 &&
         ::lstat(QFile::encodeName(QFileInfo(APath).path()).constData(), &parent) == 0 &&
         self.st_dev != parent.st_dev;
}

// A folder that is not empty passes only with the marker in it, which is how a target left by a
// failed copy is accepted again.
bool IsEmptyOrOurs(const QString &AFolder) {
  const QStringList entries = QDir(AFolder).entryList(kAll);
  return entries.isEmpty() || entries.contains(kMarker);
}

qint64 TreeSize(const QString &AFolder) {
  qint64 total = 0;
  for (const QFileInfo &info : QDir(AFolder).entryInfoList(kAll)) {
    // A link takes no data of its own into the copy, and following it could count outside files or
    // run in a circle.
    if (info.isSymLink())
      continue;
    total += info.isDir() ? TreeSize(info.filePath()) : info.size();
  }
  return total;
}

// The link's own text: a relative link stays relative to its new place.
QByteArray LinkText(const QString &ALink) {
  char buffer[4096];
  const ssize_t n = ::readlink(QFile::encodeName(ALink).constData(), buffer, sizeof buffer);
  // readlink adds no terminating NUL, so the length comes from n. An empty result means failure,
  // and CopyTree treats it so.
  return n < 0 ? QByteArray() : QByteArray(buffer, n);
}

bool CopyFile(const QString &ASource, const QString &ATarget, QString &AError) {
  const int in = ::open(QFile::encodeName(ASource).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (in < 0 || ::fstat(in, &st) != 0) {
    AError = SystemError(QStringLiteral("cannot read"), ASource);
    if (in >= 0)
      ::close(in);
    return false;
  }
  // Only the owner's bits are kept: 0644 becomes 0600 and 0755 becomes 0700. A read-only source
  // (0400) still works, since the mode given at creation does not limit this descriptor.
  const int out = ::open(QFile::encodeName(ATarget).constData(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0700);
  bool ok = out >= 0;
  char buffer[64 * 1024];
  while (ok) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    // Zero is the end of the file and leaves ok true; a negative count is a read error, EINTR
    // having been retried above.
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      // write may take less than it was given: of 65536 bytes read it may take 40000, and the next
      // round then offers the remaining 25536 from buffer + 40000.
      const ssize_t w = ::write(out, buffer + done, size_t(n - done));
      if (w < 0 && errno == EINTR)
        continue;
      ok = w > 0;
      done += qMax<ssize_t>(w, 0);
    }
  }
  const timespec times[2] = {st.st_atim, st.st_mtim};
  // The times are set after the last write, which would otherwise change the modification time
  // again, and before fsync, so that the flush covers them too.
  ok = ok && ::futimens(out, times) == 0 && ::fsync(out) == 0;
  if (!ok)
    AError = SystemError(QStringLiteral("cannot copy"), ASource);
  ::close(in);
  // close can still report a failed write. The test of ok keeps an earlier error message from
  // being replaced.
  if (out >= 0 && ::close(out) != 0 && ok) {
    AError = SystemError(QStringLiteral("cannot copy"), ASource);
    ok = false;
  }
  return ok;
}

bool CopyTree(const QString &ASource, const QString &ATarget, const std::atomic<bool> &AStop,
              QString &AError) {
  for (const QFileInfo &info : QDir(ASource).entryInfoList(kAll)) {
    // Checked once per entry, so a stop request takes effect after the current file is finished,
    // not in the middle of it.
    if (AStop.load()) {
      AError = QStringLiteral("stopped");
      return false;
    }
    const QString target = ATarget + u'/' + info.fileName();
    bool ok = true;
    // Links are tested first because isDir and isFile follow them; a link to a folder would
    // otherwise be copied as a whole tree. Sockets, pipes and devices match no branch and are
    // passed over without an error.
    if (info.isSymLink()) {
      const QByteArray text = LinkText(info.filePath());
      ok = (!text.isEmpty() &&
            ::symlink(text.constData(), QFile::encodeName(target).constData()) == 0) ||
           (AError = QStringLiteral("cannot copy the link ") + info.filePath(), false);
    } else if (info.isDir()) {
      // An existing target folder makes mkdir fail, so the tree must start out empty apart from
      // the marker; CopyDataFolder sees to that. The comma expression records the message and
      // yields false.
      ok = (::mkdir(QFile::encodeName(target).constData(), 0700) == 0 ||
            (AError = SystemError(QStringLiteral("cannot make"), target), false)) &&
           CopyTree(info.filePath(), target, AStop, AError);
    } else if (info.isFile()) {
      ok = CopyFile(info.filePath(), target, AError);
    }
    if (!ok)
      return false;
  }
  // With "/." appended, ATarget itself is the folder part of the path. This comes after the loop,
  // when its entries have been made.
  qvplatform::syncFolderOf(ATarget + QStringLiteral("/."));
  return true;
}

// Null means the file could not be read; an empty file still has a 32-byte digest, so the two
// cases stay apart.
QByteArray Digest(const QString &AFile) {
  QFile file(AFile);
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
    return {};
  return hash.result();
}

bool VerifyTree(const QString &ASource, const QString &ATarget, QString &AError) {
  // Walks the source only, so extra entries in the target, such as the marker, do not count as
  // differences.
  for (const QFileInfo &info : QDir(ASource).entryInfoList(kAll)) {
    const QFileInfo copy(ATarget + u'/' + info.fileName());
    bool same = true;
    // Size is compared before the digests to spare reading files that plainly differ. The last
    // isNull test is needed because two unreadable files would both give a null digest and compare
    // equal.
    if (info.isSymLink())
      same = copy.isSymLink() && LinkText(copy.filePath()) == LinkText(info.filePath());
    else if (info.isDir())
      same =
          copy.isDir() && !copy.isSymLink() && VerifyTree(info.filePath(), copy.filePath(), AError);
    else if (info.isFile())
      same = copy.isFile() && copy.size() == info.size() &&
             Digest(copy.filePath()) == Digest(info.filePath()) &&
             !Digest(info.filePath()).isNull();
    if (!same) {
      // A nested call has already named the exact file; its message is kept rather than replaced
      // by that of the enclosing folder.
      if (AError.isEmpty())
        AError = QStringLiteral("the copy of ") + info.filePath() + QStringLiteral(" differs");
      return false;
    }
  }
  return true;
}

QString MachineDataRoot() {
  const QString value =
      qvplatform::Registry()
          .read(qvplatform::Registry::Scope::Machine, QStringLiteral("Software\\Quivet\\"),
                QStringLiteral("AppDataPath"))
          .value_or(QString());
  const QFileInfo info(value);
  // A value that is no folder, or one another user owns, is treated as no setting at all, which
  // turns off the machine-wide check in JudgeDataMove.
  return !value.isEmpty() && info.isDir() && info.ownerId() == ::geteuid() ? value : QString();
}

// Writes the settings as they stand in memory into ADBFile, which need not be the database in use:
// the move passes the copy's file here. A missing store, a failed open or a failed begin all
// answer false.
bool SaveUserData(TQVBaseApp &App, const QString &ADBFile) {
  TQVBaseUserStore *store = App.UserStore();
  std::unique_ptr<TSQLite3Database> db = store ? store->OpenUserDB(ADBFile) : nullptr;
  if (!db || !db->BeginTransaction())
    return false;
  {
    TDBIni ini(db.get());
    SaveSystemUserData(App.SystemSettings(), ini);
  }
  const bool saved = db->Commit();
  db->Close();
  return saved;
}

void Log(TQVBaseApp &App, const QString &AText) {
  App.QVLog(kSource, QStringLiteral("[TQVApp.CheckDataStorePath] ") + AText, true, 0);
}

void Step(const TDataMoveHooks &AHooks, const char *AStep) {
  if (AHooks.OnStep)
    AHooks.OnStep(AStep);
}

// Runs the copy on its worker while the UI loop goes on.
bool RunMoveThread(TQVBaseApp &App, const QString &AOld, const QString &ANew, QString &AError) {
  TMoveAllUserDataThread thread(&App);
  thread.SrcPath = AOld;
  thread.DestPath = ANew;
  QEventLoop loop;
  // The quit is queued because QEventLoop::quit does nothing before exec runs. If the copy ends
  // that early, the queued call waits and is delivered once the loop starts.
  thread.setFinishedCallback(
      [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
  if (!thread.Start()) {
    AError = QStringLiteral("the copy could not start");
    return false;
  }
  loop.exec();
  // The worker must have ended before its error text and status are read here.
  thread.WaitFor();
  AError = thread.Error();
  return thread.QVThreadStatus() == TMoveAllUserDataThread::StatusCopied;
}

// The system database the copy holds: the file read at this start, at the
// same place under the new folder when it lay under the old one.
QString SystemDBOfCopy(TQVBaseApp &App, const QString &AOld, const QString &ANew) {
  const QString current = App.UserStore() ? App.UserStore()->UserDBFile() : QString();
  // With old root "/d/old/" and new root "/d/new/", "/d/old/x/u.db" becomes "/d/new/x/u.db"; a
  // file outside the old root keeps its path. Both roots need their trailing slash, or
  // "/d/older/u.db" would match as well.
  return current.startsWith(AOld) ? ANew + current.mid(AOld.size()) : current;
}

// A move killed after it switched leaves its marker in the new root, naming
// the old folder: the release step is done now.
bool FinishInterruptedMove(TQVBaseApp &App, const QString &ARoot) {
  const QString root = CanonicalPath(ARoot);
  QFile marker(root + u'/' + kMarker);
  if (!marker.open(QIODevice::ReadOnly))
    return false;
  const QString old = QString::fromUtf8(marker.readAll());
  marker.close();
  // The old path comes from a file, so it is checked again: releasing a folder that equals,
  // contains or lies in the current root would put live data into the trash.
  const bool release = !old.isEmpty() && old != root && !IsInside(old, root) &&
                       !IsInside(root, old) && QFileInfo(old).isDir();
  if (release && !ReleaseOldDataFolder(old, root))
    Log(App, QStringLiteral("some of the old folder could not be moved to the trash: ") + old);
  // ReleaseOldDataFolder removes the marker itself; this covers the case where there is nothing to
  // release, so that the next start does not look again.
  if (!release)
    QFile::remove(marker.fileName());
  return release;
}

} // namespace

TDataMoveJudgement JudgeDataMove(const QString &AOld, const QString &ANew,
                                 const QString &AProgramFolder, const QString &AMachineRoot) {
  if (ANew.trimmed().isEmpty())
    return {TDataMoveVerdict::Drop, QStringLiteral("no folder named")};
  // Comparing canonical forms makes a trailing slash or a link to the current folder count as the
  // same folder.
  const QString from = CanonicalPath(AOld);
  const QString to = CanonicalPath(ANew);
  if (to == from)
    return {TDataMoveVerdict::Drop, QStringLiteral("the folder is the current one")};
  if (QFileInfo(to).isDir() && IsMountRoot(to))
    return {TDataMoveVerdict::Drop, QStringLiteral("the folder is the root of a drive")};
  if (IsInside(to, from) || IsInside(from, to))
    return {TDataMoveVerdict::Refuse, QStringLiteral("one folder lies inside the other")};
  // A successful move ends by putting the contents of the old folder into the trash, and the
  // running program would go with them.
  const QString program = CanonicalPath(AProgramFolder);
  if (program == from || IsInside(program, from))
    return {TDataMoveVerdict::Refuse, QStringLiteral("the program runs from the data folder")};
  if (from == CanonicalPath(QDir::homePath()) || !QFileInfo(from).isDir())
    return {TDataMoveVerdict::Refuse, QStringLiteral("the data folder cannot be moved")};
  if (QFileInfo(to).exists() && !IsEmptyOrOurs(to))
    return {TDataMoveVerdict::Refuse, QStringLiteral("the new folder is not empty")};
  // An empty AMachineRoot skips this check; otherwise the move goes on only if the machine-wide
  // folder is the very one asked for.
  if (!AMachineRoot.isEmpty() && CanonicalPath(AMachineRoot) != to)
    return {TDataMoveVerdict::Refuse,
            QStringLiteral("a machine-wide setting names the data folder")};
  return {TDataMoveVerdict::Proceed, {}};
}

// Expects a pair of folders JudgeDataMove has let through. The marker is still in the new folder
// when this succeeds; it goes only with ReleaseOldDataFolder.
bool CopyDataFolder(const QString &AOld, const QString &ANew, const std::atomic<bool> &AStop,
                    QString &AError) {
  const QString from = CanonicalPath(AOld);
  const QString to = CanonicalPath(ANew);
  if (!QFileInfo(from).isDir() || !qvplatform::KnownFolders::makeFolders(to)) {
    AError = QStringLiteral("the folders cannot be reached");
    return false;
  }
  // An interrupted copy of ours is started over.
  if (QFileInfo::exists(to + u'/' + kMarker)) {
    for (const QFileInfo &info : QDir(to).entryInfoList(kAll)) {
      // The marker stays while the rest is deleted, so being interrupted here still leaves a
      // folder that is recognised as ours.
      if (info.fileName() == kMarker)
        continue;
      // A link to a folder is removed as a single entry; removing it recursively could reach into
      // the folder it points to.
      if (info.isDir() && !info.isSymLink() ? !QDir(info.filePath()).removeRecursively()
                                            : !QFile::remove(info.filePath())) {
        AError = QStringLiteral("cannot empty ") + to;
        return false;
      }
    }
  } else if (!qvplatform::WriteFileAtomically(to + u'/' + kMarker, from.toUtf8(),
                                              qvplatform::OwnerOnlyPermissions, &AError)) {
    return false;
  }
  // Measured after the emptying, so the space of an earlier partial copy counts as free again.
  // When the free space is unknown the copy is simply tried.
  const std::optional<qint64> free = qvplatform::DiskSpace::freeBytes(to);
  if (free && *free < TreeSize(from)) {
    AError = QStringLiteral("not enough free space in ") + to;
    return false;
  }
  return CopyTree(from, to, AStop, AError) && VerifyTree(from, to, AError);
}

bool ReleaseOldDataFolder(const QString &AOld, const QString &ANew) {
  const QString to = CanonicalPath(ANew);
  // The marker goes first; from then on a later start finds nothing left to finish in this root.
  QFile::remove(to + u'/' + kMarker);
  qvplatform::syncFolderOf(to + u'/' + kMarker);
  bool all = true;
  // moveToTrash stands left of &&, so one failure does not keep the remaining entries from being
  // tried. The old folder itself stays, emptied.
  for (const QFileInfo &info : QDir(CanonicalPath(AOld)).entryInfoList(kAll))
    all = QFile::moveToTrash(info.filePath()) && all;
  return all;
}

TMoveAllUserDataThread::TMoveAllUserDataThread(TQVBaseApp *App) : TQVBaseThread(App) {}

TMoveAllUserDataThread::~TMoveAllUserDataThread() {
  // Must precede the join: CopyTree polls this flag, and without it the destructor would wait for
  // the whole copy.
  fStop = true;
  stopAndJoin();
}

void TMoveAllUserDataThread::Execute() {
  // Failure is the starting state, so the branch that copies nothing needs to set only the error
  // text.
  SetQVThreadStatus(StatusFailed);
  if (!DestPath.isEmpty() && QFileInfo(SrcPath).isDir()) {
    SetQVThreadStatus(StatusCopying);
    const bool copied = CopyDataFolder(SrcPath, DestPath, fStop, fError);
    SetQVThreadStatus(copied ? StatusCopied : StatusFailed);
  } else {
    fError = QStringLiteral("the data folder does not exist");
  }
  fIsFinished = true;
}

// Settles the data root, then judges, copies, saves, registers and releases, in that order. The
// old folder is given up only in the last step, so an earlier failure leaves its files in place.
TDataMoveOutcome CheckDataStorePath(TQVBaseApp &App, const TDataMoveHooks &AHooks) {
  TQVBaseAppPath *path = App.Path();
  if (!path || path->IsGreenVersion() == 1)
    return TDataMoveOutcome::NoRequest;
  TSystemSettings &settings = App.SystemSettings();
  if (settings.DataPath.isEmpty())
    settings.DataPath = path->V90AppDataRootPath();
  // A relative path would depend on the working directory, so it is replaced as an empty one is;
  // only the empty case also hands the default back to path.
  if (settings.DataPath.isEmpty() || QDir::isRelativePath(settings.DataPath)) {
    const bool wasEmpty = settings.DataPath.isEmpty();
    settings.DataPath =
        IncludeTrailingSlash(qvplatform::KnownFolders::documents()) + QStringLiteral("沃叶/");
    if (wasEmpty)
      path->SetV90AppDataRootPath(settings.DataPath);
  }
  // Without a new request there may still be a marker from a move that ended before its release
  // step.
  if (settings.CustomDataPath.isEmpty())
    return FinishInterruptedMove(App, settings.DataPath) ? TDataMoveOutcome::Moved
                                                         : TDataMoveOutcome::NoRequest;

  const QString oldRoot = IncludeTrailingSlash(settings.DataPath);
  const QString newRoot = IncludeTrailingSlash(settings.CustomDataPath);
  const TDataMoveJudgement judgement =
      JudgeDataMove(oldRoot, newRoot, TQVBaseAppPath::ExeFolder(), MachineDataRoot());
  if (judgement.Verdict != TDataMoveVerdict::Proceed) {
    Log(App, QStringLiteral("request for %1 cleared: %2").arg(newRoot, judgement.Why));
    // Clearing and saving the request keeps it from being judged again at each start, unlike a
    // failed copy, which keeps it for another try.
    settings.CustomDataPath.clear();
    if (App.UserStore())
      SaveUserData(App, App.UserStore()->UserDBFile());
    return judgement.Verdict == TDataMoveVerdict::Drop ? TDataMoveOutcome::Dropped
                                                       : TDataMoveOutcome::Refused;
  }

  if (AHooks.ShowDialog)
    AHooks.ShowDialog();
  QString error;
  const bool copied = RunMoveThread(App, oldRoot, newRoot, error);
  if (AHooks.CloseDialog)
    AHooks.CloseDialog();
  if (!copied) {
    Log(App, QStringLiteral("copy failed, tried again at the next start: ") + error);
    return TDataMoveOutcome::CopyFailed;
  }
  Step(AHooks, "copied");

  const QString newDB = SystemDBOfCopy(App, oldRoot, newRoot);
  // Changed before the save because SaveUserData writes these settings: the copy's database must
  // name the new root and hold no request.
  settings.DataPath = newRoot;
  settings.CustomDataPath.clear();
  if (!SaveUserData(App, newDB)) {
    Log(App, QStringLiteral("the settings could not be saved into ") + newDB);
    // Puts the values in memory back, so this session goes on with the old root and the request
    // stays pending.
    settings.DataPath = oldRoot;
    settings.CustomDataPath = newRoot;
    return TDataMoveOutcome::CopyFailed;
  }
  if (App.UserStore())
    App.UserStore()->SetUserDBFile(newDB);
  Step(AHooks, "saved");

  // The root is registered only once the copy's database has been committed, so it does not point
  // to a folder with outdated settings.
  path->SetV90AppDataRootPath(newRoot);
  path->WriteRegQVV90AppDataRootPath();
  // Read back rather than assumed: if a different root comes out, both the old folder and the
  // marker in the new one are left alone.
  const QString effective = IncludeTrailingSlash(path->ReadRegQVV90AppDataRootPath());
  Step(AHooks, "registered");
  if (CanonicalPath(effective) != CanonicalPath(newRoot)) {
    Log(App, QStringLiteral("another data root is in force; the old folder is kept"));
    return TDataMoveOutcome::Moved;
  }
  if (!ReleaseOldDataFolder(oldRoot, newRoot))
    Log(App, QStringLiteral("some of the old folder could not be moved to the trash: ") + oldRoot);
  return TDataMoveOutcome::Moved;
}
