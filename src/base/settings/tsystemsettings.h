// The machine-wide settings of the client and their place in the system
// database.
//
// TSystemSettings is one record held by the application for the life of the
// process.  It is loaded once at start-up and saved at sign-in, at shutdown
// and when the settings dialog is confirmed, always as sections and keys of
// the system database's settings table through a TDBIni:
//
//   General.AutoRun  General.CheckAutoLogin  General.InstallShellSendTo
//   General.BrowserCoreMode
//   LastLogin.UserEntityID  LastLogin.UserSID  LastLogin.DeletedUserSID
//   LastLogin.LoginFunction
//   UserData.DataPath  UserData.LastUserName  UserData.LastTovikUserName
//   UserData.CustomDataPath  UserData.CheckV3UpgradingDone  UserData.ImportTxt
//   App.IgnoreUpdateVersion
//   MainForm.NavigationWidth  MainForm.NoteListWidth
//   ToolbarForm.Left/Top/Width/Height/WindowState (read only, never written)
//   Proxy.Kind  Proxy.Type  Proxy.Server  Proxy.Port  Proxy.UserName
//   Proxy.Password
//
// Fields that are not stored (IsSync_AutoSubmit, IsAutoDownloadUpdate,
// IsAutoInstallUpdate, LastThirdUserName, ProxyServerIp) are set by the
// application.  LastLogin.UserSID is read into LastLoginUserSID but written
// from CurrentUserSid, the identity of the user running the program now.
//
// The proxy password is a secret: nothing here logs it, and callers must not
// either.
#pragma once

#include "base/model/qvbase_classtype.h"

#include <QString>

#include <cstdint>

class TDBIni;
class TQVBaseUserStore;

enum TProxyKind : uint8_t { proxyKindNone, proxyIE, proxyCustom };

enum TProxyType : uint8_t { proxyNone, proxyHttp, proxySocks4, proxySocks4A, proxySocks5 };

struct TProxySettings {
  TObjectType ObjType = objUnknown;
  TProxyKind ProxyKind = proxyKindNone;
  TProxyType ProxyType = proxyNone;
  QString ProxyServer;
  QString ProxyServerIp;
  QString ProxyPort;
  QString ProxyUserName;
  QString ProxyPassword;
};

// A saved window placement; WindowState 0 normal, 1 minimised, 2 maximised.
struct TFormInfo {
  TObjectType ObjType = objUnknown;
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t WindowState = 0;
};

struct TSystemSettings {
  bool IsAutoRun = false;
  bool IsSync_AutoSubmit = false;
  bool IsLastUserCheckAutoLogin = false;
  bool IsInstallShellSendTo = false;
  bool IsCheckV3UpgradingDone = false;
  bool IsAutoDownloadUpdate = false;
  bool IsAutoInstallUpdate = false;
  int64_t LastLoginUserEntityID = 0;
  int32_t LastLoginTabFunction = 0;
  int32_t EditorBrowserCoreMode = 0;
  TProxySettings Proxy;
  int32_t NavigationWidth = 0;
  int32_t NoteListWidth = 0;
  int32_t ImportTxt = 0;
  TFormInfo ToolbarFormInfo;
  QString LastLoginUserSID;
  QString TempDeletedUserSID;
  QString DataPath;
  QString LastUserName;
  QString IgnoreUpdateVersion;
  QString LastTovikUserName;
  QString LastThirdUserName;
  QString CustomDataPath;
  QString CurrentUserSid;
};

// Loads every stored field (defaults for absent keys), sets
// IsSync_AutoSubmit, and applies General.AutoRun to the autostart entry
// (SetAutoRun); when that fails the unchanged IsAutoRun is written back.
void LoadSystemSettings(TSystemSettings &Settings, TDBIni &Ini);
// The same fields as stored, IsAutoRun included, without touching the
// autostart entry: for programs other than the client, whose entry it is.
void ReadSystemSettings(TSystemSettings &Settings, TDBIni &Ini);
void LoadSystemLastLogin(TSystemSettings &Settings, TDBIni &Ini);
void LoadSystemUserData(TSystemSettings &Settings, TDBIni &Ini);
void LoadSystemIgnoreUpdateVersion(TSystemSettings &Settings, TDBIni &Ini);
void LoadSystemToolbarForm(TSystemSettings &Settings, TDBIni &Ini);
void LoadSystemProxy(TSystemSettings &Settings, TDBIni &Ini);

void SaveSystemSettings(const TSystemSettings &Settings, TDBIni &Ini);
void SaveSystemLastLogin(const TSystemSettings &Settings, TDBIni &Ini);
void SaveSystemUserData(const TSystemSettings &Settings, TDBIni &Ini);
void SaveSystemIgnoreUpdateVersion(const TSystemSettings &Settings, TDBIni &Ini);
void SaveSystemProxy(const TSystemSettings &Settings, TDBIni &Ini);

// Open the account store's system database (OpenUserDB), write, close.
// SaveSystemSettingsToDB and SaveSystemIgnoreUpdateVersionToDB write inside
// one transaction and answer whether it was committed; all answer false when
// the database cannot be opened.
bool SaveSystemSettingsToDB(const TSystemSettings &Settings, TQVBaseUserStore &UserStore);
bool SaveSystemLastLoginToDB(const TSystemSettings &Settings, TQVBaseUserStore &UserStore);
bool SaveSystemIgnoreUpdateVersionToDB(const TSystemSettings &Settings,
                                       TQVBaseUserStore &UserStore);
