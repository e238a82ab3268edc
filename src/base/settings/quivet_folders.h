// Where every file of the client lives.
//
// TQVBaseAppPath answers every location; TQVAppPath, its one concrete class,
// takes the account-folder root from the system settings.  The application
// owns one path object for the life of the process and settles the start-up
// modes (green = portable, loader, removable drive) before asking for paths.
//
// Layout (R = data root, V = version folder, E = the executable's folder,
// U = root of the account folders; every folder path ends with '/'):
//
//   R AppData/Quivet.sdb                    system database (green: E AppData/Quivet.sdb)
//   R AppData/Log/toviklogYYYYMMDD.txt      daily log file
//   R AppData/chromium/libqvbrowser.so      browser engine module
//                                           (fallback E add-ons/chromium/..., where the build puts
//                                           it)
//   V = R AppData/<product version>/        files of the running version
//   V Editor/editorc.html, quickeditorc.html   editor pages (fallback E Editor/)
//   V Themes/<theme>/zh_cn/<code>.jui       dialog descriptions (fallback theme "default";
//                                           fallback E Themes/ when V has no Themes folder)
//   V QVFinder                              search indexer
//   <XDG data>/Quivet/V5/System.db          older version's system database
//   U <user id>/                            one account's folder
//   <bucket>/ = ObjectShardFolder(id)       bucket folder of a stored object
//
// The data root R comes from the registry value AppDataPath of
// "Software\Quivet\" (machine scope, then user scope); a machine-scope
// folder that the current user does not own is ignored.  When it is not set,
// R is the folder "沃叶" in the XDG data folder and that is written back to
// the registry, in the user scope only: it is this user's value.  Folders made here (the log folder
// and the levels above it) are created with mode 0700, as every data folder of the client is
// (ForceDataFolders).
//
// Every name from outside that becomes part of a path (theme, dialog code,
// user id, product version) passes SafePathName.
//
// Cached values (R, V, the indexer, the browser library, the log folder) are
// settled on the UI thread during start-up; the log-name getter, which any
// thread's log call may reach, keeps its state under a lock.
#pragma once

#include <QDate>
#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>

struct TSystemSettings;

// Shell folders the code asks for by their Windows ids.
enum TShellFolderId : int {
  CSIDL_PERSONAL = 0x05,
  CSIDL_DESKTOPDIRECTORY = 0x10,
  CSIDL_APPDATA = 0x1a,
  CSIDL_COMMON_APPDATA = 0x23,
};

// Makes Path and every missing level above it with mode 0700; existing
// folders are left as they are.  True when Path is a folder afterwards.
bool ForceDataFolders(const QString &Path);

class TQVBaseAppPath {
public:
  using TProductVersionSource = std::function<QString()>;

  static constexpr const char *ChromiumCoreFolder = "chromium";
  static constexpr const char *ChromiumCoreFileName = "libqvbrowser.so";
  static constexpr const char *FinderFileName = "QVFinder";

  // ProductVersion answers the running program's version ("a.b.c.d").
  explicit TQVBaseAppPath(TProductVersionSource ProductVersion);
  virtual ~TQVBaseAppPath() = default;
  TQVBaseAppPath(const TQVBaseAppPath &) = delete;
  TQVBaseAppPath &operator=(const TQVBaseAppPath &) = delete;

  // --- modes: 0 not yet decided, 1 yes, 2 no -----------------------------
  uint8_t IsGreenVersion() const { return fIsGreenVersion; }
  void SetIsGreenVersion(uint8_t AValue) { fIsGreenVersion = AValue; }
  uint8_t IsLoaderMode() const { return fIsLoaderMode; }
  void SetIsLoaderMode(uint8_t AValue) { fIsLoaderMode = AValue; }
  uint8_t IsUDisk() const { return fIsUDisk; }
  void SetIsUDisk(uint8_t AValue) { fIsUDisk = AValue; }

  // --- plain fields -----------------------------------------------------
  QString V90AppDataRootPath() const { return fV90AppDataRootPath; }
  void SetV90AppDataRootPath(const QString &AValue);
  QString DefaultUserDataRootPath() const { return fDefaultUserDataRootPath; }
  void SetDefaultUserDataRootPath(const QString &AValue);
  QString LogFilePath() const;
  void SetLogFilePath(const QString &AValue);
  QString LogFileName() const;
  void SetLogFileName(const QString &AValue);
  QString ChromiumCoreFile() const { return fChromiumCoreFile; }
  void SetChromiumCoreFile(const QString &AValue) { fChromiumCoreFile = AValue; }

  // --- computed ---------------------------------------------------------
  QString AppV5SystemDBFilename() const;
  QString AppV90SystemDBFilename() const;
  QString FinderFileUrl();
  QString Lib7ZFileUrl() const;
  // The set log name, else the daily file of today (the log folder is made
  // on first use); empty while R is empty.
  QString AppV9LogFilename();
  QString AppV9LogFilenameOn(const QDate &Day);
  void SetAppV9LogFilename(const QString &AValue) { SetLogFileName(AValue); }
  QString AppV5UserDataRootPath() { return GetAppV5UserDataRootPath(); }
  void SetAppV5UserDataRootPath(const QString &AValue) { SetDefaultUserDataRootPath(AValue); }

  virtual QString GetAppV5UserDataRootPath();

  // --- operations -------------------------------------------------------
  // A shell folder without a trailing '/'; empty for an unknown id.
  static QString GetShellFolderPath(TShellFolderId CSIDL);
  static QString GetCommonAppDataPath();
  // The executable's folder E.
  static QString ExeFolder();
  void CheckIsUDisk();
  QString ReadRegQVV90AppDataRootPath();
  void WriteRegQVV90AppDataRootPath();
  QString EnsureV90AppDataRootPath();
  QString GetQVV90AppVerDataPath();
  QString GetQVV90AppVerThemeDataPath();
  static QString GetNormalHtmlEditorUrl(const QString &APath);
  QString GetNormalHtmlEditor();
  QString GetQuickHtmlEditor();
  QString GetJuiUrl(const QString &ATheme, const QString &AJuiCode);
  QString GetChromiumCoreFileUrl(const QString &APath) const;
  QString GetChromiumCoreFile(const QString &APath);

  // The bucket folder of a stored object: Id / 512 in upper-case hex,
  // at least four digits, and '/' (negative ids fall into "0000/").
  static QString ObjectShardFolder(int64_t Id);

private:
  QString EditorPage(const QString &AFileName);
  QString ProductVersionFolderName() const;

  TProductVersionSource fProductVersion;
  uint8_t fIsGreenVersion = 0;
  uint8_t fIsLoaderMode = 0;
  uint8_t fIsUDisk = 0;
  QString fDefaultUserDataRootPath;
  mutable std::mutex fLogLock; // guards fLogFilePath and fLogFileName
  QString fLogFilePath;
  QString fLogFileName;
  QString fFinderFileUrl;
  QString fV90AppDataRootPath;
  QString fV90AppVerDataPath;
  QString fChromiumCoreFile;
};

class TQVAppPath : public TQVBaseAppPath {
public:
  // Settings is the application's system settings record (not owned); its
  // DataPath becomes the account-folder root on first use.
  TQVAppPath(TProductVersionSource ProductVersion, const TSystemSettings *Settings);

  QString GetAppV5UserDataRootPath() override;

private:
  const TSystemSettings *fSettings;
};
