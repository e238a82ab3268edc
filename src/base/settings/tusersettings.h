// The settings of one account and their place in the account's database.
//
// TUserSettings is held by the account object.  It is loaded once, on first
// use, and saved by groups, always as sections and keys of the settings table
// of the account's note database through a TDBIni:
//
//   group        keys (section.key)
//   flags        User.FirstNewNoteHint FirstBookmarkHint FirstNewNoteButtonHint
//                ImportUserTxtFiles UserDBHeader TitleMode CheckV3UpgradingDone
//                (saved also: User.DBFileHeader, never read)
//   main form    MainForm.Left Top Width Height WindowState MainNavigationWidth
//                NoteListWidth MainFormFoldState MainNoteListIncludeChild
//                NavigationTagFoldState MainGroup MainDisplayMode MainSort
//                MainSortTo MainShowBookmark
//   editor/sync  Editor.FontName FontSize BrowserCoreMode
//                Sync.AutoSync AutoSyncTime AutoDownloadAttachments
//   hot keys     HotKeys.ShowQuivet NewNote CaptureScreen Search
//   confirm      Confirmation.ConfirmOn{DeletingCategory, DeletingNote,
//                RestoreAllNotes, EmptyTrash, DeletingAttachment, TxtConvert}
//   lock         User.LockPwdHint User.LocalPassword General.AutoLock
//                General.LockOnMin
//   toolbar      ToolbarForm.Left Top Width Height WindowState
//                General.ShowToolbarForm
//   theme        MainForm.Theme
//   last state   MainForm.LastCategory MainForm.LastNote Last.LastNoteID
//                Sync.SyncLastTime SyncLastBeginTime2 SyncLastEndTime2
//                LastRemoteMeta
//   export       User.DefaultExportPath
//   auto update  System.AutoUpdate (a field of the system settings)
//
// Text forms are TDBIni's: Booleans "1"/"0", numbers in decimal, floats with
// '.' whatever the user's locale.  Last.LastNoteID is a 64-bit decimal text
// (-1 when unreadable).  System.AutoUpdate reads false only for exactly "0"
// or "false".  An empty theme loads as "Green".
//
// Window placement: a load leaves the record as it is when the section holds
// no key; a save puts Left at 0 when it lies off the primary screen (below
// -10 or beyond screen width - window width + 10) and Top at 0 when it is
// below -10 or beyond screen height - window height + 10.  This library has
// no screen: the program tells it the primary screen's size with
// SetPrimaryScreenSizeFunc; until it does, Left is only checked against -10
// and Top against -10 and 600.
//
// The ...ToDB routines take a transaction connection from the account's
// local store, write, and hand it back, also after an exception; they swallow
// every exception and do nothing without a connection.
#pragma once

#include "base/model/qvbase_classtype.h"
#include "base/settings/tsystemsettings.h"

#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>

class TDBIni;
class TQVBaseLocalObjectsStore;

struct TUserSettingDialogConfirm {
  bool DoOnDeletingCategory = true;
  bool DoOnDeletingNote = true;
  bool DoOnRestoreAllNotes = true;
  bool DoOnEmptyTrash = true;
  bool DoOnDeletingAttachment = true;
  bool DoOnTxtConvert = true;
};

struct TUserSettings {
  bool IsSettingLoaded = false;
  bool IsV3UpgradeDone = false;
  bool IsSync_AutoSubmit = false; // copied from the system settings
  bool IsSync_AutoSyncAll = true;
  bool IsSync_AutoDownloadAttach = true;
  bool IsShowToolbarForm = true;
  uint8_t IsMainFormFolded = 0;
  uint8_t IsNavigationTagFolded = 1;
  uint8_t IsIncludeChildCategoryNote = 1;
  TUserSettingDialogConfirm DialogConfirm;
  int32_t ImportUserTxtFiles = 0;
  int32_t FirstNewNoteButtonHint = 0;
  int32_t FirstNewNoteHint = 0;
  int32_t FirstBookmarkHint = 0;
  int32_t SyncAutoSyncTime = 10; // minutes
  int32_t EditorFontSize = 14;
  int32_t EditorBrowserCoreMode = 0;
  int64_t LastNoteID = -1;
  int32_t TitleMode = 0;
  int32_t NavigationWidth = 0;
  int32_t NoteListWidth = 0;
  int32_t MainGroupType = 0;
  int32_t MainDisplayMode = 0;
  int32_t MainSortType = 0;
  int32_t MainSortDirection = 0;
  QString NickName; // not stored here
  int32_t IsVip = 0;
  int64_t TotalQuota = 0;
  int64_t UsedQuota = 0;
  int64_t MaxFileSize = 0;
  int32_t MainShowBookmark = 1;
  float AutoLock = 0; // minutes without use before the store locks; 0 = never
  int32_t LockOnMin = 0;
  int32_t UserDBHeaderTick = 0;
  TFormInfo ToolbarFormInfo;
  TFormInfo MainFormInfo;
  double SyncLastBeginTime2 = 0;
  double SyncLastEndTime2 = 0;
  uint32_t RunTimeLastCheckRemoteMetaLastUpdateTick = 0;
  uint32_t RunTimeLastForceDoSyncTick = 0;
  QString LastRemoteMetaLastUpdateTime;
  QString SyncLastEndTime;
  QString EditorFontName = QStringLiteral("微软雅黑");
  QString HotKeyShowQuivet = QStringLiteral("Ctrl+Shift+F11");
  QString HotKeyNewNote = QStringLiteral("Win+N");
  QString HotKeyCaptureScreen = QStringLiteral("Win+C");
  QString HotKeySearch = QStringLiteral("Win+S");
  QString Theme = QStringLiteral("Green");
  QString LastCategory;
  QString LockPwdHint;
  QString LastNote;
  QString UserDBFileHeader;
  QString DefaultExportPath;
  QString LocalPasswordCheckSum; // check value of the local lock password
};
using PUserSettings = TUserSettings *;

// The size of the primary screen in pixels, for the placement check (an
// invalid size when there is none).
using TScreenSizeFunc = std::function<QSize()>;
void SetPrimaryScreenSizeFunc(TScreenSizeFunc AFunc);

void LoadFormInfoSection(TFormInfo &AInfo, const QString &ASection, TDBIni &Ini);
void SaveFormInfoSection(const TFormInfo &AInfo, const QString &ASection, TDBIni &Ini);

void LoadUserFlags(TUserSettings &Settings, TDBIni &Ini);
void SaveUserFlags(const TUserSettings &Settings, TDBIni &Ini);
void LoadUserMainForm(TUserSettings &Settings, TDBIni &Ini);
void SaveUserMainForm(const TUserSettings &Settings, TDBIni &Ini);
void LoadUserEditorSync(TUserSettings &Settings, TDBIni &Ini);
void SaveUserEditorSync(const TUserSettings &Settings, TDBIni &Ini);
void LoadUserHotKeys(TUserSettings &Settings, TDBIni &Ini);
void SaveUserHotKeys(const TUserSettings &Settings, TDBIni &Ini);
void LoadUserConfirmations(TUserSettings &Settings, TDBIni &Ini);
void SaveUserConfirmations(const TUserSettings &Settings, TDBIni &Ini);
void LoadUserLock(TUserSettings &Settings, TDBIni &Ini);
void SaveUserLock(const TUserSettings &Settings, TDBIni &Ini);
void LoadUserToolbar(TUserSettings &Settings, TDBIni &Ini);
void SaveUserToolbar(const TUserSettings &Settings, TDBIni &Ini);
void LoadUserTheme(TUserSettings &Settings, TDBIni &Ini);
void SaveUserTheme(const TUserSettings &Settings, TDBIni &Ini);
void LoadUserLastState(TUserSettings &Settings, TDBIni &Ini);
void SaveUserLastState(const TUserSettings &Settings, TDBIni &Ini);
void LoadUserDefaultExportPath(TUserSettings &Settings, TDBIni &Ini);
void SaveUserDefaultExportPath(const TUserSettings &Settings, TDBIni &Ini);
void LoadUserAutoUpdate(TSystemSettings &SystemSettings, TDBIni &Ini);
void SaveUserAutoUpdate(const TSystemSettings &SystemSettings, TDBIni &Ini);

// Every group, in the order of the groups above; either record may be
// nullptr.  The load sets IsSettingLoaded.
void LoadUserSettings(TUserSettings *Settings, TSystemSettings *SystemSettings, TDBIni &Ini);
void SaveUserSettings(const TUserSettings *Settings, const TSystemSettings *SystemSettings,
                      TDBIni &Ini);

void SaveUserSettingsToDB(const TUserSettings *Settings, const TSystemSettings *SystemSettings,
                          TQVBaseLocalObjectsStore *LocalStore);
void SaveUserLastStateToDB(const TUserSettings &Settings, TQVBaseLocalObjectsStore *LocalStore);
void SaveUserThemeToDB(const TUserSettings &Settings, TQVBaseLocalObjectsStore *LocalStore);
void SaveUserLockToDB(const TUserSettings &Settings, TQVBaseLocalObjectsStore *LocalStore);
void SaveUserToolbarToDB(const TUserSettings &Settings, TQVBaseLocalObjectsStore *LocalStore);
