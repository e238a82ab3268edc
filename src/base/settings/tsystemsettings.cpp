/*
 * Moves the system settings between a TSystemSettings record and the named sections of a TDBIni.
 * The read and save functions are split by section, so one group, such as the last login, can be
 * stored without touching the rest. The functions ending in ToDB open the system database through
 * the account store and run such a save over it. LoadSystemSettings goes further than reading: it
 * also brings the desktop's autostart entry in line with the stored value.
 */
#include "base/settings/tsystemsettings.h"

#include "base/db/quivet_dbini.h"
#include "base/db/sqlite3wrap.h"
#include "base/model/tqvbaseuserstore.h"
#include "base/settings/tqvbasenet.h"
#include "base/settings/tusersettings.h"

namespace {

// Loading and saving share these section names. Changing one makes the values already stored under
// it unreachable, and the next load falls back to the defaults.
const QString General = QStringLiteral("General");
const QString LastLogin = QStringLiteral("LastLogin");
const QString UserData = QStringLiteral("UserData");
const QString MainForm = QStringLiteral("MainForm");
const QString ToolbarForm = QStringLiteral("ToolbarForm");
const QString Proxy = QStringLiteral("Proxy");
const QString App = QStringLiteral("App");

// The number comes from the database and may be anything, so it is checked before the cast. Only
// the two ends are compared; a number outside them becomes proxyIE, the same value a missing entry
// gets.
TProxyKind proxyKindFrom(int value) {
  return value >= proxyKindNone && value <= proxyCustom ? static_cast<TProxyKind>(value) : proxyIE;
}

// Works like proxyKindFrom, except that a number out of range means no proxy type at all.
TProxyType proxyTypeFrom(int value) {
  return value >= proxyNone && value <= proxySocks5 ? static_cast<TProxyType>(value) : proxyNone;
}

// Opens the system database of the account store and runs Save over a
// TDBIni, inside a transaction when asked; false when the database did not
// open or the transaction could not begin or commit.
template <typename SaveFn>
bool saveToSystemDB(TQVBaseUserStore &UserStore, bool InTransaction, SaveFn Save) {
  std::unique_ptr<TSQLite3Database> db = UserStore.OpenUserDB(UserStore.UserDBFile());
  if (!db)
    return false;
  // Leaving here skips Save entirely, so nothing is written without the transaction that was asked
  // for.
  if (InTransaction && !db->BeginTransaction())
    return false;
  {
    // The inner block ends the TDBIni, which works on the raw database pointer, before the commit
    // and the close.
    TDBIni ini(db.get());
    Save(ini);
  }
  // Save returns nothing, so the result speaks only for opening, beginning and committing. Without
  // a transaction it is true as soon as the database has opened.
  const bool saved = !InTransaction || db->Commit();
  db->Close();
  return saved;
}

} // namespace

// Fills the record and changes nothing outside it; use LoadSystemSettings when the autostart entry
// should follow.
void ReadSystemSettings(TSystemSettings &Settings, TDBIni &Ini) {
  LoadSystemLastLogin(Settings, Ini);
  // Fixed at true on every read; no stored value is consulted.
  Settings.IsSync_AutoSubmit = true;
  Settings.EditorBrowserCoreMode = Ini.ReadInteger(General, QStringLiteral("BrowserCoreMode"), 0);
  Settings.NavigationWidth = Ini.ReadInteger(MainForm, QStringLiteral("NavigationWidth"), 0);
  Settings.NoteListWidth = Ini.ReadInteger(MainForm, QStringLiteral("NoteListWidth"), 0);
  LoadSystemUserData(Settings, Ini);
  LoadSystemIgnoreUpdateVersion(Settings, Ini);
  // Defaults to true, so with no stored value LoadSystemSettings tries to create the autostart
  // entry.
  Settings.IsAutoRun = Ini.ReadBool(General, QStringLiteral("AutoRun"), true);
  Settings.IsInstallShellSendTo = Ini.ReadBool(General, QStringLiteral("InstallShellSendTo"), true);
  LoadSystemToolbarForm(Settings, Ini);
  LoadSystemProxy(Settings, Ini);
}

void LoadSystemSettings(TSystemSettings &Settings, TDBIni &Ini) {
  // SetAutoRun changes IsAutoRun only on success, so the field is put back to this value before
  // the call and afterwards shows what was achieved.
  const bool before = Settings.IsAutoRun;
  ReadSystemSettings(Settings, Ini);
  const bool autoRun = Settings.IsAutoRun;
  Settings.IsAutoRun = before; // what stays when the entry cannot be changed
  SetAutoRun(Settings, autoRun);
  // Records the real state when the entry could not be changed. With false before, true stored and
  // a failed attempt, the field stays false and false is written. If the earlier value already
  // equals the stored one, a failure shows no difference and nothing is written.
  if (Settings.IsAutoRun != autoRun)
    Ini.WriteBool(General, QStringLiteral("AutoRun"), Settings.IsAutoRun);
}

void LoadSystemLastLogin(TSystemSettings &Settings, TDBIni &Ini) {
  // The default -1 stands for no stored user.
  Settings.LastLoginUserEntityID = Ini.ReadInteger(LastLogin, QStringLiteral("UserEntityID"), -1);
  Settings.LastLoginUserSID = Ini.ReadString(LastLogin, QStringLiteral("UserSID"), QString());
  Settings.TempDeletedUserSID = Ini.ReadString(LastLogin, QStringLiteral("DeletedUserSID"), {});
  Settings.LastLoginTabFunction = Ini.ReadInteger(LastLogin, QStringLiteral("LoginFunction"), 0);
  // Kept in the General section although it is loaded and saved with the login values, so both
  // halves have to name that section.
  Settings.IsLastUserCheckAutoLogin = Ini.ReadBool(General, QStringLiteral("CheckAutoLogin"), true);
}

void LoadSystemUserData(TSystemSettings &Settings, TDBIni &Ini) {
  // TQVAppPath takes its account-folder root from this field, so it has to be loaded before that
  // root is first asked for.
  Settings.DataPath = Ini.ReadString(UserData, QStringLiteral("DataPath"), QString());
  Settings.LastUserName = Ini.ReadString(UserData, QStringLiteral("LastUserName"), QString());
  Settings.LastTovikUserName = Ini.ReadString(UserData, QStringLiteral("LastTovikUserName"), {});
  Settings.CustomDataPath = Ini.ReadString(UserData, QStringLiteral("CustomDataPath"), QString());
  Settings.IsCheckV3UpgradingDone =
      Ini.ReadBool(UserData, QStringLiteral("CheckV3UpgradingDone"), false);
  Settings.ImportTxt = Ini.ReadInteger(UserData, QStringLiteral("ImportTxt"), 0);
}

void LoadSystemIgnoreUpdateVersion(TSystemSettings &Settings, TDBIni &Ini) {
  Settings.IgnoreUpdateVersion = Ini.ReadString(App, QStringLiteral("IgnoreUpdateVersion"), {});
}

void LoadSystemToolbarForm(TSystemSettings &Settings, TDBIni &Ini) {
  LoadFormInfoSection(Settings.ToolbarFormInfo, ToolbarForm, Ini);
}

void LoadSystemProxy(TSystemSettings &Settings, TDBIni &Ini) {
  TProxySettings &proxy = Settings.Proxy;
  // Both numbers pass the range checks above, so the record never holds a value beyond the ends of
  // either enumeration.
  proxy.ProxyKind = proxyKindFrom(Ini.ReadInteger(Proxy, QStringLiteral("Kind"), proxyIE));
  proxy.ProxyType = proxyTypeFrom(Ini.ReadInteger(Proxy, QStringLiteral("Type"), proxyNone));
  proxy.ProxyServer = Ini.ReadString(Proxy, QStringLiteral("Server"), QString());
  proxy.ProxyPort = Ini.ReadString(Proxy, QStringLiteral("Port"), QString());
  proxy.ProxyUserName = Ini.ReadString(Proxy, QStringLiteral("UserName"), QString());
  proxy.ProxyPassword = Ini.ReadString(Proxy, QStringLiteral("Password"), QString());
}

// Opens no transaction of its own; SaveSystemSettingsToDB wraps it in one so that the values are
// stored together.
void SaveSystemSettings(const TSystemSettings &Settings, TDBIni &Ini) {
  SaveSystemLastLogin(Settings, Ini);
  SaveSystemUserData(Settings, Ini);
  SaveSystemIgnoreUpdateVersion(Settings, Ini);
  Ini.WriteInteger(General, QStringLiteral("BrowserCoreMode"), Settings.EditorBrowserCoreMode);
  Ini.WriteInteger(MainForm, QStringLiteral("NavigationWidth"), Settings.NavigationWidth);
  Ini.WriteInteger(MainForm, QStringLiteral("NoteListWidth"), Settings.NoteListWidth);
  // Only records the wish. The desktop entry itself changes through SetAutoRun.
  Ini.WriteBool(General, QStringLiteral("AutoRun"), Settings.IsAutoRun);
  Ini.WriteBool(General, QStringLiteral("InstallShellSendTo"), Settings.IsInstallShellSendTo);
  SaveSystemProxy(Settings, Ini);
}

void SaveSystemLastLogin(const TSystemSettings &Settings, TDBIni &Ini) {
  Ini.WriteInteger(LastLogin, QStringLiteral("UserEntityID"),
                   static_cast<int>(Settings.LastLoginUserEntityID));
  // The current user's SID is written under the name that LoadSystemLastLogin reads into
  // LastLoginUserSID, so whoever is current now is the last login at the next load.
  // LastLoginUserSID itself is not written.
  Ini.WriteString(LastLogin, QStringLiteral("UserSID"), Settings.CurrentUserSid);
  Ini.WriteString(LastLogin, QStringLiteral("DeletedUserSID"), Settings.TempDeletedUserSID);
  Ini.WriteInteger(LastLogin, QStringLiteral("LoginFunction"), Settings.LastLoginTabFunction);
  Ini.WriteBool(General, QStringLiteral("CheckAutoLogin"), Settings.IsLastUserCheckAutoLogin);
}

void SaveSystemUserData(const TSystemSettings &Settings, TDBIni &Ini) {
  Ini.WriteString(UserData, QStringLiteral("DataPath"), Settings.DataPath);
  Ini.WriteString(UserData, QStringLiteral("LastUserName"), Settings.LastUserName);
  Ini.WriteString(UserData, QStringLiteral("LastTovikUserName"), Settings.LastTovikUserName);
  Ini.WriteString(UserData, QStringLiteral("CustomDataPath"), Settings.CustomDataPath);
  Ini.WriteBool(UserData, QStringLiteral("CheckV3UpgradingDone"), Settings.IsCheckV3UpgradingDone);
  Ini.WriteInteger(UserData, QStringLiteral("ImportTxt"), Settings.ImportTxt);
}

void SaveSystemIgnoreUpdateVersion(const TSystemSettings &Settings, TDBIni &Ini) {
  Ini.WriteString(App, QStringLiteral("IgnoreUpdateVersion"), Settings.IgnoreUpdateVersion);
}

void SaveSystemProxy(const TSystemSettings &Settings, TDBIni &Ini) {
  const TProxySettings &proxy = Settings.Proxy;
  // The enumerations are stored as plain numbers, so renumbering their members would change the
  // meaning of settings already saved.
  Ini.WriteInteger(Proxy, QStringLiteral("Kind"), proxy.ProxyKind);
  Ini.WriteInteger(Proxy, QStringLiteral("Type"), proxy.ProxyType);
  Ini.WriteString(Proxy, QStringLiteral("Server"), proxy.ProxyServer);
  Ini.WriteString(Proxy, QStringLiteral("Port"), proxy.ProxyPort);
  Ini.WriteString(Proxy, QStringLiteral("UserName"), proxy.ProxyUserName);
  Ini.WriteString(Proxy, QStringLiteral("Password"), proxy.ProxyPassword);
}

bool SaveSystemSettingsToDB(const TSystemSettings &Settings, TQVBaseUserStore &UserStore) {
  // The transaction makes the many single writes take effect together at the commit; a false
  // result means they were not committed.
  return saveToSystemDB(UserStore, true, [&](TDBIni &ini) { SaveSystemSettings(Settings, ini); });
}

bool SaveSystemLastLoginToDB(const TSystemSettings &Settings, TQVBaseUserStore &UserStore) {
  // Runs without a transaction, so each value stands by itself and the result tells only whether
  // the database opened.
  return saveToSystemDB(UserStore, false, [&](TDBIni &ini) { SaveSystemLastLogin(Settings, ini); });
}

bool SaveSystemIgnoreUpdateVersionToDB(const TSystemSettings &Settings,
                                       TQVBaseUserStore &UserStore) {
  // Stores this one value alone, leaving the other settings in the database as they are.
  return saveToSystemDB(UserStore, true,
                        [&](TDBIni &ini) { SaveSystemIgnoreUpdateVersion(Settings, ini); });
}
