/*
 * Works out where the client's files lie, building most paths from one data root.
 * EnsureV90AppDataRootPath settles that root from a value already set, the program's folder, the
 * registry or the XDG data folder, in that order. The version folder, system database, log and
 * browser module paths are then derived from it, with the program's folder as a fallback for
 * several of them. Found paths are cached in fields, so the root and the portable mode have to be
 * settled before the getters are called. The log folder and log name sit behind fLogLock, while
 * the other caches have no lock.
 */
#include "base/settings/quivet_folders.h"

#include "base/files/quivet_pathname.h"
#include "base/settings/tsystemsettings.h"
#include "platform/knownfolders.h"
#include "platform/registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <iterator>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

const QString kQuivetKey = QStringLiteral("Software\\Quivet\\");
const QString kAppDataPathValue = QStringLiteral("AppDataPath");

// An empty root stays empty, so callers can test the result instead of receiving the relative path
// "AppData/". A root "/home/u/data" gives "/home/u/data/AppData/".
QString appDataFolder(const QString &root) {
  return root.isEmpty() ? QString() : IncludeTrailingSlash(root) + QStringLiteral("AppData/");
}

// A folder of the same name does not count, and a symbolic link counts when its target is a
// regular file.
bool fileExists(const QString &path) {
  return !path.isEmpty() && QFileInfo(path).isFile();
}

// The folder "沃叶" in the XDG data folder: the data root when no registry
// value names one.
QString defaultDataRoot() {
  const QString data = qvplatform::KnownFolders::dataHome();
  return data.isEmpty() ? QString() : IncludeTrailingSlash(data) + QStringLiteral("沃叶/");
}

// The machine-scope data root is shared by every user of the machine: it is
// taken only when it names a folder of the user who runs the program, so a
// run as another user (root) can never lead this one into that user's data.
bool isOwnFolder(const QString &path) {
  // stat follows symbolic links, so the owner compared is that of the target folder. A path that
  // does not exist fails here as well, which sends the caller on to the user-scope value.
  struct stat st {};
  return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 &&
         S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

bool readSysFlag(const QString &path) {
  // The kernel ends the flag with a newline, hence the trim. A flag file that is missing or cannot
  // be opened reads as "not set".
  QFile f(path);
  return f.open(QIODevice::ReadOnly) && f.readAll().trimmed() == "1";
}

// True when the block device holding `path` (or the disk of its partition)
// is marked removable.
bool isOnRemovableDrive(const QString &path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0)
    return false;
  // The entry named by major and minor number is a link to the device's own folder in sysfs, and
  // canonicalFilePath resolves it. The result is empty when no such entry exists, as for file
  // systems without a block device, and the answer is then "not removable".
  const QString device =
      QFileInfo(QStringLiteral("/sys/dev/block/%1:%2").arg(major(st.st_dev)).arg(minor(st.st_dev)))
          .canonicalFilePath();
  if (device.isEmpty())
    return false;
  // A partition's folder lies inside that of its disk, and the flag belongs to the disk. For a
  // device folder ending in "sdb/sdb1" the first test finds no file and the second reads
  // "sdb/removable".
  return readSysFlag(device + QStringLiteral("/removable")) ||
         readSysFlag(QFileInfo(device).path() + QStringLiteral("/removable"));
}

} // namespace

bool ForceDataFolders(const QString &Path) {
  return qvplatform::KnownFolders::makeFolders(Path);
}

TQVBaseAppPath::TQVBaseAppPath(TProductVersionSource ProductVersion)
    : fProductVersion(std::move(ProductVersion)) {}

// The version folder is built from the root, so its cache is dropped here and
// GetQVV90AppVerDataPath builds it anew. The log folder, indexer and browser module paths are kept
// once found, so the root has to be set before those are asked for.
void TQVBaseAppPath::SetV90AppDataRootPath(const QString &AValue) {
  fV90AppDataRootPath = IncludeTrailingSlash(AValue);
  fV90AppVerDataPath.clear();
}

void TQVBaseAppPath::SetDefaultUserDataRootPath(const QString &AValue) {
  fDefaultUserDataRootPath = IncludeTrailingSlash(AValue);
}

QString TQVBaseAppPath::LogFilePath() const {
  std::lock_guard<std::mutex> lock(fLogLock);
  return fLogFilePath;
}

// A folder set here replaces the default Log folder, and AppV9LogFilenameOn then uses it without
// creating it.
void TQVBaseAppPath::SetLogFilePath(const QString &AValue) {
  std::lock_guard<std::mutex> lock(fLogLock);
  fLogFilePath = IncludeTrailingSlash(AValue);
}

QString TQVBaseAppPath::LogFileName() const {
  std::lock_guard<std::mutex> lock(fLogLock);
  return fLogFileName;
}

// A name set here overrides both the log folder and the daily naming; setting an empty one brings
// the daily name back.
void TQVBaseAppPath::SetLogFileName(const QString &AValue) {
  std::lock_guard<std::mutex> lock(fLogLock);
  fLogFileName = AValue;
}

QString TQVBaseAppPath::ProductVersionFolderName() const {
  // Calling an empty std::function throws, so a missing source is treated like an empty version.
  // Both lead to an empty folder name, and GetQVV90AppVerDataPath then builds no path.
  const QString version = fProductVersion ? fProductVersion() : QString();
  return version.isEmpty() ? QString() : SafePathName(version);
}

QString TQVBaseAppPath::GetShellFolderPath(TShellFolderId CSIDL) {
  QString path;
  switch (CSIDL) {
  case CSIDL_PERSONAL:
    path = qvplatform::KnownFolders::documents();
    break;
  case CSIDL_DESKTOPDIRECTORY:
    path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    break;
  case CSIDL_APPDATA:
    path = qvplatform::KnownFolders::dataHome();
    break;
  case CSIDL_COMMON_APPDATA: {
    // Only the first entry counts. Empty parts are skipped, so ":/usr/share" yields "/usr/share"
    // and not an empty path.
    const QStringList dirs =
        QString::fromLocal8Bit(qgetenv("XDG_DATA_DIRS")).split(u':', Qt::SkipEmptyParts);
    path = dirs.isEmpty() ? QStringLiteral("/usr/local/share") : dirs.first();
    break;
  }
  }
  // Callers such as AppV5SystemDBFilename append text that starts with '/', so trailing slashes
  // are removed here. The size test keeps the root folder "/" from becoming empty.
  while (path.size() > 1 && path.endsWith(u'/'))
    path.chop(1);
  return path;
}

QString TQVBaseAppPath::GetCommonAppDataPath() {
  return IncludeTrailingSlash(GetShellFolderPath(CSIDL_COMMON_APPDATA));
}

// Needs the QCoreApplication object to exist, as do the methods that fall back to this folder.
QString TQVBaseAppPath::ExeFolder() {
  return IncludeTrailingSlash(QCoreApplication::applicationDirPath());
}

void TQVBaseAppPath::CheckIsUDisk() {
  // Only the undecided state 0 starts the device lookup. A mode set through SetIsUDisk or found by
  // an earlier call stands.
  if (fIsUDisk == 0)
    fIsUDisk = isOnRemovableDrive(ExeFolder()) ? 1 : 2;
}

// Stores a value it finds as the data root, and leaves the current root alone when it finds none.
// The result is the text as the registry holds it, while the field gets the form with a trailing
// slash.
QString TQVBaseAppPath::ReadRegQVV90AppDataRootPath() {
  const qvplatform::Registry registry;
  QString value = registry.read(qvplatform::Registry::Scope::Machine, kQuivetKey, kAppDataPathValue)
                      .value_or(QString());
  // The machine value is dropped even when the user scope has nothing to replace it. With a
  // machine folder owned by uid 0 and a program running as uid 1000, the user value is taken, or
  // the result is empty.
  if (!isOwnFolder(value))
    value = registry.read(qvplatform::Registry::Scope::User, kQuivetKey, kAppDataPathValue)
                .value_or(QString());
  if (!value.isEmpty())
    SetV90AppDataRootPath(value);
  return value;
}

void TQVBaseAppPath::WriteRegQVV90AppDataRootPath() {
  // A portable run must leave no trace of its folder in the registry, or a later installed run
  // would take that folder as its root.
  if (fV90AppDataRootPath.isEmpty() || fIsGreenVersion == 1)
    return;
  qvplatform::Registry().write(qvplatform::Registry::Scope::User, kQuivetKey, kAppDataPathValue,
                               fV90AppDataRootPath);
}

QString TQVBaseAppPath::EnsureV90AppDataRootPath() {
  if (!fV90AppDataRootPath.isEmpty())
    return fV90AppDataRootPath;
  // Portable mode is tested before the registry, so the root left there by an installed copy has
  // no effect on it.
  if (fIsGreenVersion == 1) {
    SetV90AppDataRootPath(ExeFolder());
    return fV90AppDataRootPath;
  }
  // The read has already stored the root through SetV90AppDataRootPath, so the field is returned
  // and not the raw registry text.
  if (!ReadRegQVV90AppDataRootPath().isEmpty())
    return fV90AppDataRootPath;
  const QString root = defaultDataRoot();
  // Writing the default back makes the next start find it in the registry. Without an XDG data
  // folder there is nothing worth keeping, and nothing is written.
  if (!root.isEmpty())
    qvplatform::Registry().write(qvplatform::Registry::Scope::User, kQuivetKey, kAppDataPathValue,
                                 root);
  SetV90AppDataRootPath(root);
  return fV90AppDataRootPath;
}

// Builds the path on first use and neither checks nor creates the folder. An empty version is not
// cached as a result, so a later call asks the version source again.
QString TQVBaseAppPath::GetQVV90AppVerDataPath() {
  if (fV90AppVerDataPath.isEmpty() && !fV90AppDataRootPath.isEmpty()) {
    const QString version = ProductVersionFolderName();
    if (!version.isEmpty())
      fV90AppVerDataPath = appDataFolder(fV90AppDataRootPath) + version + u'/';
  }
  return fV90AppVerDataPath;
}

QString TQVBaseAppPath::GetQVV90AppVerThemeDataPath() {
  const QString v = GetQVV90AppVerDataPath();
  const QString inVersion = v.isEmpty() ? QString() : v + QStringLiteral("Themes/");
  if (!inVersion.isEmpty() && QFileInfo(inVersion).isDir())
    return inVersion;
  const QString beside = ExeFolder() + QStringLiteral("Themes/");
  // When neither folder exists the path in the version folder is returned all the same, and it may
  // be empty. Callers therefore cannot take the result as proof that the folder is there.
  return QFileInfo(beside).isDir() ? beside : inVersion;
}

// Plain concatenation: APath has to end with '/', and nothing is checked on disk.
QString TQVBaseAppPath::GetNormalHtmlEditorUrl(const QString &APath) {
  return APath + QStringLiteral("Editor/editorc.html");
}

// The choice is made for each file, not for the Editor folder as a whole, so one page may come
// from the version folder and another from the program's folder. Empty means neither place has the
// page.
QString TQVBaseAppPath::EditorPage(const QString &AFileName) {
  const QString v = GetQVV90AppVerDataPath();
  const QString inVersion = v.isEmpty() ? QString() : v + QStringLiteral("Editor/") + AFileName;
  if (fileExists(inVersion))
    return inVersion;
  const QString beside = ExeFolder() + QStringLiteral("Editor/") + AFileName;
  return fileExists(beside) ? beside : QString();
}

QString TQVBaseAppPath::GetNormalHtmlEditor() {
  return EditorPage(QStringLiteral("editorc.html"));
}

QString TQVBaseAppPath::GetQuickHtmlEditor() {
  return EditorPage(QStringLiteral("quickeditorc.html"));
}

QString TQVBaseAppPath::GetJuiUrl(const QString &ATheme, const QString &AJuiCode) {
  const QString themes = GetQVV90AppVerThemeDataPath();
  // The leading '/' closes the theme name put in front of it. Theme "blue" and code "login" give
  // "blue/zh_cn/login.jui" under the themes folder, then "default/zh_cn/login.jui" when the first
  // file is missing.
  const QString file = QStringLiteral("/zh_cn/") + SafePathName(AJuiCode + QStringLiteral(".jui"));
  if (!ATheme.isEmpty()) {
    const QString themed = themes + SafePathName(ATheme) + file;
    if (fileExists(themed))
      return themed;
  }
  // The default file is not checked, so the caller has to cope with a path that does not open.
  return themes + QStringLiteral("default") + file;
}

QString TQVBaseAppPath::GetChromiumCoreFileUrl(const QString &APath) const {
  // APath takes the place of the whole AppData folder, not of the data root. The result is a name
  // only; GetChromiumCoreFile tests whether the file exists.
  const QString base = APath.isEmpty() ? appDataFolder(fV90AppDataRootPath) : APath;
  if (base.isEmpty())
    return QString();
  return IncludeTrailingSlash(base) + QLatin1String(ChromiumCoreFolder) + u'/' +
         QLatin1String(ChromiumCoreFileName);
}

QString TQVBaseAppPath::GetChromiumCoreFile(const QString &APath) {
  // Once a module is found or set, APath no longer matters. A failed search leaves the field
  // empty, so a later call looks again and can find a module installed in the meantime.
  if (!fChromiumCoreFile.isEmpty())
    return fChromiumCoreFile;
  const QString candidate = GetChromiumCoreFileUrl(APath);
  const QString addOns = GetChromiumCoreFileUrl(ExeFolder() + QStringLiteral("add-ons/"));
  if (fileExists(candidate))
    fChromiumCoreFile = candidate;
  else if (fileExists(addOns))
    fChromiumCoreFile = addOns;
  return fChromiumCoreFile;
}

QString TQVBaseAppPath::FinderFileUrl() {
  if (!fFinderFileUrl.isEmpty())
    return fFinderFileUrl;
  // The version's data folder first (an unpacked installation), then the
  // folder of the program itself (a build or a package).
  const QString v = GetQVV90AppVerDataPath();
  for (const QString &folder : {v, ExeFolder()}) {
    // Without the test an empty version folder would give the bare name "QVFinder", which would be
    // looked up in the current working directory.
    const QString finder = folder.isEmpty() ? QString() : folder + QLatin1String(FinderFileName);
    if (fileExists(finder)) {
      fFinderFileUrl = finder;
      break;
    }
  }
  return fFinderFileUrl;
}

QString TQVBaseAppPath::Lib7ZFileUrl() const {
  const QString name = QStringLiteral("7za.dll");
  return QFileInfo::exists(name) ? name : QString();
}

QString TQVBaseAppPath::AppV90SystemDBFilename() const {
  // Portable mode goes straight to the program's folder, so this answer does not depend on the
  // data root being settled.
  const QString base = fIsGreenVersion == 1 ? ExeFolder() : fV90AppDataRootPath;
  return base.isEmpty() ? QString() : appDataFolder(base) + QStringLiteral("Quivet.sdb");
}

QString TQVBaseAppPath::AppV5SystemDBFilename() const {
  return GetShellFolderPath(CSIDL_APPDATA) + QStringLiteral("/Quivet/V5/System.db");
}

// The date is asked for only when a name is to be made: asking reads the
// zone file's state, and a program without a data folder asks at every line
// it logs.
QString TQVBaseAppPath::AppV9LogFilename() {
  {
    // The inner block releases the lock before AppV9LogFilenameOn takes it. The mutex is not
    // recursive, so holding it across that call would block the thread on itself.
    std::lock_guard<std::mutex> lock(fLogLock);
    if (!fLogFileName.isEmpty() || fV90AppDataRootPath.isEmpty())
      return fLogFileName;
  }
  return AppV9LogFilenameOn(QDate::currentDate());
}

QString TQVBaseAppPath::AppV9LogFilenameOn(const QDate &Day) {
  std::lock_guard<std::mutex> lock(fLogLock);
  // Tested again because another thread may have set the name since AppV9LogFilename let go of the
  // lock, and because this method can be called directly.
  if (!fLogFileName.isEmpty())
    return fLogFileName;
  if (fV90AppDataRootPath.isEmpty())
    return QString();
  if (fLogFilePath.isEmpty()) {
    const QString folder = appDataFolder(fV90AppDataRootPath) + QStringLiteral("Log/");
    // On failure fLogFilePath stays empty, so the next call tries to make the folder again.
    if (!ForceDataFolders(folder))
      return QString();
    fLogFilePath = folder;
  }
  // Only the folder is kept, never this name, so the first call after midnight moves on to a new
  // file.
  return fLogFilePath + QStringLiteral("toviklog") + Day.toString(QStringLiteral("yyyyMMdd")) +
         QStringLiteral(".txt");
}

QString TQVBaseAppPath::GetAppV5UserDataRootPath() {
  return fDefaultUserDataRootPath;
}

// Written digit by digit: every body and attachment path passes here, and
// an import makes hundreds of thousands of them.
QString TQVBaseAppPath::ObjectShardFolder(int64_t Id) {
  // Ids 0 to 511 share bucket 0 and 512 starts bucket 1. Id 1000000 gives 1953, which is 7A1 in
  // hex, and so the folder "07A1/".
  uint64_t bucket = Id < 0 ? 0 : uint64_t(Id) / 512;
  // Room for the 16 hex digits of a 64-bit number and the slash. The text is filled from the end
  // backwards, so no reversal is needed.
  char16_t digits[17];
  char16_t *first = std::end(digits);
  *--first = u'/';
  // The count of 5 includes the slash, which pads small buckets with zeros to four digits. Larger
  // buckets run on until no digits are left.
  do {
    *--first = u"0123456789ABCDEF"[bucket & 15];
    bucket >>= 4;
  } while (bucket != 0 || std::end(digits) - first < 5);
  return QString(reinterpret_cast<const QChar *>(first), std::end(digits) - first);
}

TQVAppPath::TQVAppPath(TProductVersionSource ProductVersion, const TSystemSettings *Settings)
    : TQVBaseAppPath(std::move(ProductVersion)), fSettings(Settings) {}

// Copies DataPath into the base class's field on demand, so a root set explicitly beforehand wins.
// Once the field is filled, later changes to DataPath are not followed; the settings have to be
// loaded before the first call.
QString TQVAppPath::GetAppV5UserDataRootPath() {
  if (DefaultUserDataRootPath().isEmpty() && fSettings)
    SetDefaultUserDataRootPath(fSettings->DataPath);
  return TQVBaseAppPath::GetAppV5UserDataRootPath();
}
