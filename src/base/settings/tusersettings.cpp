/*
 * Moves the settings of one account between their records and the account's settings table, group
 * by group: a Load routine fills the fields of its group, and the matching Save routine writes
 * them back under the same section and key names. LoadUserSettings and SaveUserSettings run all
 * the groups over a TDBIni that the caller already has. The ToDB routines instead borrow a
 * transaction connection from the local store and pass one Save routine through saveToLocalStore.
 * Saving a window placement also depends on the screen size function, which is shared by the whole
 * process and should be set before the first save.
 */
#include "base/settings/tusersettings.h"

#include "base/db/quivet_dbini.h"
#include "base/db/sqlite3wrap.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "platform/tickclock.h"

#include <memory>
#include <utility>

namespace {

// These texts are the section names as stored, so changing one hides the existing values and the
// next load falls back to defaults. Several groups share a section: MainForm also holds the theme
// and the last category and note, and User holds flags, lock texts and the export path. A key name
// added to a section must therefore be new to every group that uses it.
const QString User = QStringLiteral("User");
const QString UserMainFormSection = QStringLiteral("MainForm");
const QString Editor = QStringLiteral("Editor");
const QString Sync = QStringLiteral("Sync");
const QString HotKeys = QStringLiteral("HotKeys");
const QString Confirmation = QStringLiteral("Confirmation");
const QString UserGeneralSection = QStringLiteral("General");
const QString UserToolbarFormSection = QStringLiteral("ToolbarForm");
const QString Last = QStringLiteral("Last");
const QString System = QStringLiteral("System");
// The initialiser of TUserSettings::Theme holds the same text; change both together, or a record
// that was never loaded will differ from one loaded from an empty table.
const QString DefaultTheme = QStringLiteral("Green");

// Tolerance in pixels on both sides of the screen, so a window that sticks out by up to 10 pixels
// keeps its position.
constexpr int32_t PlacementSlack = 10;
// The lowest top kept when the screen is not known.
constexpr int32_t HighestTop = 600;

// The holder is a local static, built on first use, so the setter works even when it is called
// during the start-up of another source file. The reference returned lets the setter replace the
// function in place.
TScreenSizeFunc &screenSizeFunc() {
  static TScreenSizeFunc func;
  return func;
}

QSize primaryScreenSize() {
  const TScreenSizeFunc &size = screenSizeFunc();
  // A default QSize is invalid (-1 by -1), so "no function set" and "the function knows no screen"
  // look the same to the callers, which both test isValid().
  return size ? size() : QSize();
}

// With a screen 1920 wide and a window 800 wide the limit is 1920 - 800 + 10 = 1130: Left 1130 is
// kept and 1131 counts as off screen. On the other side -10 is kept and -11 is not. Without a
// valid screen size only the lower bound applies.
bool leftIsOffScreen(const TFormInfo &AInfo) {
  if (AInfo.Left < -PlacementSlack)
    return true;
  const QSize screen = primaryScreenSize();
  return screen.isValid() && AInfo.Left > screen.width() - AInfo.Width + PlacementSlack;
}

// A top below the screen's height less the window's own, like a left beyond
// its width: a fixed bound took every window placed in the lower part of a
// screen taller than 600 pixels back to the top at the next start.
bool topIsOffScreen(const TFormInfo &AInfo) {
  if (AInfo.Top < -PlacementSlack)
    return true;
  const QSize screen = primaryScreenSize();
  // For a screen 1080 high and a window 600 high the limit is 1080 - 600 + 10 = 490. With no valid
  // size the window's height plays no part: a top of 600 is kept and 601 is not.
  return screen.isValid() ? AInfo.Top > screen.height() - AInfo.Height + PlacementSlack
                          : AInfo.Top > HighestTop;
}

// The four digits of a tick's decimal text that end one before its last.
QString dbFileHeaderOf(uint32_t ATick) {
  // For 123456789 the end is index 8 and the start index 4, which gives "5678". A short number
  // gives fewer digits because the start is held at 0: 123 gives "12", and a single digit gives an
  // empty text.
  const QString digits = QString::number(ATick);
  const qsizetype end = digits.size() - 1;
  const qsizetype start = qMax<qsizetype>(0, end - 4);
  return digits.mid(start, end - start);
}

// The id is read as text because it may need 64 bits. An absent key yields the empty default,
// which fails to parse, as does a text such as "12abc"; both give -1. A stored "-1" parses
// normally and gives the same result.
int64_t readLastNoteID(TDBIni &Ini) {
  bool ok = false;
  const int64_t id = Ini.ReadString(Last, QStringLiteral("LastNoteID"), QString()).toLongLong(&ok);
  return ok ? id : -1;
}

// Runs ASave over a transaction connection of the local store; see the head
// comment of the header.
template <typename SaveFn>
void saveToLocalStore(TQVBaseLocalObjectsStore *ALocalStore, SaveFn ASave) {
  // Without a store, or when no connection is given out, ASave is not called and there is nothing
  // to hand back. The caller gets no result in any case, so it cannot tell a skipped or failed
  // save from a completed one.
  if (!ALocalStore)
    return;
  try {
    std::unique_ptr<TSQLite3Database> db = ALocalStore->BeginTransactionDB();
    if (!db)
      return;
    // The inner try keeps a failing save from jumping past EndTransactionDB; the outer one catches
    // what BeginTransactionDB or EndTransactionDB throw. Its block also ends the life of ini,
    // which works on the raw pointer, before ownership of the connection moves back to the store.
    try {
      TDBIni ini(db.get());
      ASave(ini);
    } catch (...) {
      // Handed back below all the same; the save's failure stays silent.
    }
    ALocalStore->EndTransactionDB(std::move(db));
  } catch (...) {
    // Settings writes never stop their caller.
  }
}

} // namespace

void SetPrimaryScreenSizeFunc(TScreenSizeFunc AFunc) {
  // Takes effect from the next placement save. Passing an empty function returns to the state
  // where the screen is unknown and the fixed bounds apply.
  screenSizeFunc() = std::move(AFunc);
}

void LoadFormInfoSection(TFormInfo &AInfo, const QString &ASection, TDBIni &Ini) {
  // Keeps the values already in the record when nothing was stored. Once the section exists, each
  // absent key reads as 0 instead. For MainForm that includes a section holding only keys of
  // another group, such as Theme: the placement then loads as all zeros.
  if (!Ini.SectionExists(ASection))
    return;
  AInfo.Left = Ini.ReadInteger(ASection, QStringLiteral("Left"), 0);
  AInfo.Top = Ini.ReadInteger(ASection, QStringLiteral("Top"), 0);
  AInfo.Width = Ini.ReadInteger(ASection, QStringLiteral("Width"), 0);
  AInfo.Height = Ini.ReadInteger(ASection, QStringLiteral("Height"), 0);
  AInfo.WindowState = Ini.ReadInteger(ASection, QStringLiteral("WindowState"), 0);
}

// Left and Top are judged separately, so Left -500 with Top 200 is stored as 0 and 200. Only the
// stored values are corrected: the record in memory keeps its position, and LoadFormInfoSection
// does no check of its own.
void SaveFormInfoSection(const TFormInfo &AInfo, const QString &ASection, TDBIni &Ini) {
  Ini.WriteInteger(ASection, QStringLiteral("Left"), leftIsOffScreen(AInfo) ? 0 : AInfo.Left);
  Ini.WriteInteger(ASection, QStringLiteral("Top"), topIsOffScreen(AInfo) ? 0 : AInfo.Top);
  Ini.WriteInteger(ASection, QStringLiteral("Width"), AInfo.Width);
  Ini.WriteInteger(ASection, QStringLiteral("Height"), AInfo.Height);
  Ini.WriteInteger(ASection, QStringLiteral("WindowState"), AInfo.WindowState);
}

// Unlike the other group loads this one can write: when no tick is stored it creates one and saves
// it at once, so the table behind Ini must be writable here.
void LoadUserFlags(TUserSettings &Settings, TDBIni &Ini) {
  Settings.FirstNewNoteHint = Ini.ReadInteger(User, QStringLiteral("FirstNewNoteHint"), 0);
  Settings.FirstBookmarkHint = Ini.ReadInteger(User, QStringLiteral("FirstBookmarkHint"), 0);
  Settings.FirstNewNoteButtonHint =
      Ini.ReadInteger(User, QStringLiteral("FirstNewNoteButtonHint"), 0);
  Settings.ImportUserTxtFiles = Ini.ReadInteger(User, QStringLiteral("ImportUserTxtFiles"), 0);
  Settings.UserDBHeaderTick = Ini.ReadInteger(User, QStringLiteral("UserDBHeader"), 0);
  // Cleared before the test so that the text can only come from a tick created in this very call,
  // not from an earlier use of the record.
  Settings.UserDBFileHeader.clear();
  if (Settings.UserDBHeaderTick == 0) {
    const uint32_t tick = qvplatform::TickClock().now();
    // The tick is unsigned but the field is signed, so values from 2147483648 up are kept as
    // negative numbers: 3000000000 becomes -1294967296. That still differs from 0 and so counts as
    // present at the next load. The header digits are taken from the unsigned value and never
    // contain a minus sign.
    Settings.UserDBHeaderTick = static_cast<int32_t>(tick);
    Settings.UserDBFileHeader = dbFileHeaderOf(tick);
    Ini.WriteInteger(User, QStringLiteral("UserDBHeader"), Settings.UserDBHeaderTick);
  }
  Settings.TitleMode = Ini.ReadInteger(User, QStringLiteral("TitleMode"), 0);
  Settings.IsV3UpgradeDone = Ini.ReadBool(User, QStringLiteral("CheckV3UpgradingDone"), false);
}

void SaveUserFlags(const TUserSettings &Settings, TDBIni &Ini) {
  Ini.WriteInteger(User, QStringLiteral("FirstNewNoteHint"), Settings.FirstNewNoteHint);
  Ini.WriteInteger(User, QStringLiteral("FirstBookmarkHint"), Settings.FirstBookmarkHint);
  Ini.WriteInteger(User, QStringLiteral("FirstNewNoteButtonHint"), Settings.FirstNewNoteButtonHint);
  Ini.WriteInteger(User, QStringLiteral("ImportUserTxtFiles"), Settings.ImportUserTxtFiles);
  // A record that was never loaded still has tick 0; saving it would overwrite the stored tick,
  // and the next load would then create a new one.
  Ini.WriteInteger(User, QStringLiteral("UserDBHeader"), Settings.UserDBHeaderTick);
  Ini.WriteString(User, QStringLiteral("DBFileHeader"), Settings.UserDBFileHeader);
  Ini.WriteInteger(User, QStringLiteral("TitleMode"), Settings.TitleMode);
  Ini.WriteBool(User, QStringLiteral("CheckV3UpgradingDone"), Settings.IsV3UpgradeDone);
}

// Only the placement is left alone when the section is missing; the fields read after it are
// always set, to the stored value or the default given here.
void LoadUserMainForm(TUserSettings &Settings, TDBIni &Ini) {
  LoadFormInfoSection(Settings.MainFormInfo, UserMainFormSection, Ini);
  Settings.NavigationWidth =
      Ini.ReadInteger(UserMainFormSection, QStringLiteral("MainNavigationWidth"), 0);
  Settings.NoteListWidth = Ini.ReadInteger(UserMainFormSection, QStringLiteral("NoteListWidth"), 0);
  // The narrowing to one byte keeps the low eight bits, so a stored 256 would load as 0. The
  // values written by SaveUserMainForm come from the same byte fields and fit.
  Settings.IsMainFormFolded = static_cast<uint8_t>(
      Ini.ReadInteger(UserMainFormSection, QStringLiteral("MainFormFoldState"), 0));
  Settings.IsIncludeChildCategoryNote = static_cast<uint8_t>(
      Ini.ReadInteger(UserMainFormSection, QStringLiteral("MainNoteListIncludeChild"), 1));
  Settings.IsNavigationTagFolded = static_cast<uint8_t>(
      Ini.ReadInteger(UserMainFormSection, QStringLiteral("NavigationTagFoldState"), 1));
  Settings.MainGroupType = Ini.ReadInteger(UserMainFormSection, QStringLiteral("MainGroup"), 0);
  Settings.MainDisplayMode =
      Ini.ReadInteger(UserMainFormSection, QStringLiteral("MainDisplayMode"), 0);
  Settings.MainSortType = Ini.ReadInteger(UserMainFormSection, QStringLiteral("MainSort"), 0);
  Settings.MainSortDirection =
      Ini.ReadInteger(UserMainFormSection, QStringLiteral("MainSortTo"), 0);
  Settings.MainShowBookmark =
      Ini.ReadInteger(UserMainFormSection, QStringLiteral("MainShowBookmark"), 1);
}

void SaveUserMainForm(const TUserSettings &Settings, TDBIni &Ini) {
  SaveFormInfoSection(Settings.MainFormInfo, UserMainFormSection, Ini);
  // The key differs from the field name: MainNavigationWidth belongs to NavigationWidth. Load and
  // save must use the same spelling, since a mismatch raises no error and simply loads the
  // default.
  Ini.WriteInteger(UserMainFormSection, QStringLiteral("MainNavigationWidth"),
                   Settings.NavigationWidth);
  Ini.WriteInteger(UserMainFormSection, QStringLiteral("NoteListWidth"), Settings.NoteListWidth);
  Ini.WriteInteger(UserMainFormSection, QStringLiteral("MainFormFoldState"),
                   Settings.IsMainFormFolded);
  Ini.WriteInteger(UserMainFormSection, QStringLiteral("MainNoteListIncludeChild"),
                   Settings.IsIncludeChildCategoryNote);
  Ini.WriteInteger(UserMainFormSection, QStringLiteral("NavigationTagFoldState"),
                   Settings.IsNavigationTagFolded);
  Ini.WriteInteger(UserMainFormSection, QStringLiteral("MainGroup"), Settings.MainGroupType);
  Ini.WriteInteger(UserMainFormSection, QStringLiteral("MainDisplayMode"),
                   Settings.MainDisplayMode);
  Ini.WriteInteger(UserMainFormSection, QStringLiteral("MainSort"), Settings.MainSortType);
  Ini.WriteInteger(UserMainFormSection, QStringLiteral("MainSortTo"), Settings.MainSortDirection);
  Ini.WriteInteger(UserMainFormSection, QStringLiteral("MainShowBookmark"),
                   Settings.MainShowBookmark);
}

// The defaults repeat the initialisers in TUserSettings, so a change to one belongs in the other
// as well. The group spans two sections, Editor and Sync; the Sync section also holds the times
// that LoadUserLastState reads.
void LoadUserEditorSync(TUserSettings &Settings, TDBIni &Ini) {
  Settings.EditorFontName =
      Ini.ReadString(Editor, QStringLiteral("FontName"), QStringLiteral("微软雅黑"));
  Settings.EditorFontSize = Ini.ReadInteger(Editor, QStringLiteral("FontSize"), 14);
  Settings.EditorBrowserCoreMode = Ini.ReadInteger(Editor, QStringLiteral("BrowserCoreMode"), 0);
  Settings.IsSync_AutoSyncAll = Ini.ReadBool(Sync, QStringLiteral("AutoSync"), true);
  Settings.SyncAutoSyncTime = Ini.ReadInteger(Sync, QStringLiteral("AutoSyncTime"), 10);
  Settings.IsSync_AutoDownloadAttach =
      Ini.ReadBool(Sync, QStringLiteral("AutoDownloadAttachments"), true);
}

void SaveUserEditorSync(const TUserSettings &Settings, TDBIni &Ini) {
  Ini.WriteString(Editor, QStringLiteral("FontName"), Settings.EditorFontName);
  Ini.WriteInteger(Editor, QStringLiteral("FontSize"), Settings.EditorFontSize);
  Ini.WriteInteger(Editor, QStringLiteral("BrowserCoreMode"), Settings.EditorBrowserCoreMode);
  Ini.WriteBool(Sync, QStringLiteral("AutoSync"), Settings.IsSync_AutoSyncAll);
  Ini.WriteInteger(Sync, QStringLiteral("AutoSyncTime"), Settings.SyncAutoSyncTime);
  Ini.WriteBool(Sync, QStringLiteral("AutoDownloadAttachments"),
                Settings.IsSync_AutoDownloadAttach);
}

// Each default applies to its own key, so an account that has stored only some of its hot keys
// gets the standard ones for the rest. The same texts stand as initialisers in TUserSettings.
void LoadUserHotKeys(TUserSettings &Settings, TDBIni &Ini) {
  Settings.HotKeyShowQuivet =
      Ini.ReadString(HotKeys, QStringLiteral("ShowQuivet"), QStringLiteral("Ctrl+Shift+F11"));
  Settings.HotKeyNewNote =
      Ini.ReadString(HotKeys, QStringLiteral("NewNote"), QStringLiteral("Win+N"));
  Settings.HotKeyCaptureScreen =
      Ini.ReadString(HotKeys, QStringLiteral("CaptureScreen"), QStringLiteral("Win+C"));
  Settings.HotKeySearch =
      Ini.ReadString(HotKeys, QStringLiteral("Search"), QStringLiteral("Win+S"));
}

void SaveUserHotKeys(const TUserSettings &Settings, TDBIni &Ini) {
  Ini.WriteString(HotKeys, QStringLiteral("ShowQuivet"), Settings.HotKeyShowQuivet);
  Ini.WriteString(HotKeys, QStringLiteral("NewNote"), Settings.HotKeyNewNote);
  Ini.WriteString(HotKeys, QStringLiteral("CaptureScreen"), Settings.HotKeyCaptureScreen);
  Ini.WriteString(HotKeys, QStringLiteral("Search"), Settings.HotKeySearch);
}

// Every default is true: a question whose key was never stored is asked until the user turns it
// off.
void LoadUserConfirmations(TUserSettings &Settings, TDBIni &Ini) {
  TUserSettingDialogConfirm &confirm = Settings.DialogConfirm;
  confirm.DoOnDeletingCategory =
      Ini.ReadBool(Confirmation, QStringLiteral("ConfirmOnDeletingCategory"), true);
  confirm.DoOnDeletingNote =
      Ini.ReadBool(Confirmation, QStringLiteral("ConfirmOnDeletingNote"), true);
  confirm.DoOnRestoreAllNotes =
      Ini.ReadBool(Confirmation, QStringLiteral("ConfirmOnRestoreAllNotes"), true);
  confirm.DoOnEmptyTrash = Ini.ReadBool(Confirmation, QStringLiteral("ConfirmOnEmptyTrash"), true);
  confirm.DoOnDeletingAttachment =
      Ini.ReadBool(Confirmation, QStringLiteral("ConfirmOnDeletingAttachment"), true);
  confirm.DoOnTxtConvert = Ini.ReadBool(Confirmation, QStringLiteral("ConfirmOnTxtConvert"), true);
}

void SaveUserConfirmations(const TUserSettings &Settings, TDBIni &Ini) {
  const TUserSettingDialogConfirm &confirm = Settings.DialogConfirm;
  Ini.WriteBool(Confirmation, QStringLiteral("ConfirmOnDeletingCategory"),
                confirm.DoOnDeletingCategory);
  Ini.WriteBool(Confirmation, QStringLiteral("ConfirmOnDeletingNote"), confirm.DoOnDeletingNote);
  Ini.WriteBool(Confirmation, QStringLiteral("ConfirmOnRestoreAllNotes"),
                confirm.DoOnRestoreAllNotes);
  Ini.WriteBool(Confirmation, QStringLiteral("ConfirmOnEmptyTrash"), confirm.DoOnEmptyTrash);
  Ini.WriteBool(Confirmation, QStringLiteral("ConfirmOnDeletingAttachment"),
                confirm.DoOnDeletingAttachment);
  Ini.WriteBool(Confirmation, QStringLiteral("ConfirmOnTxtConvert"), confirm.DoOnTxtConvert);
}

void LoadUserLock(TUserSettings &Settings, TDBIni &Ini) {
  Settings.LockPwdHint = Ini.ReadString(User, QStringLiteral("LockPwdHint"), QString());
  Settings.LocalPasswordCheckSum = Ini.ReadString(User, QStringLiteral("LocalPassword"), QString());
  // AutoLock is a float in the record, so the value read is narrowed and may lose digits.
  // Fractions such as 2.5 survive exactly. An absent key gives 0, which means no automatic lock.
  Settings.AutoLock =
      static_cast<float>(Ini.ReadFloat(UserGeneralSection, QStringLiteral("AutoLock"), 0));
  Settings.LockOnMin = Ini.ReadInteger(UserGeneralSection, QStringLiteral("LockOnMin"), 0);
}

void SaveUserLock(const TUserSettings &Settings, TDBIni &Ini) {
  Ini.WriteString(User, QStringLiteral("LockPwdHint"), Settings.LockPwdHint);
  // What is stored is the check value of the lock password, not the password itself. The hint
  // beside it is written as the plain text it holds in the record.
  Ini.WriteString(User, QStringLiteral("LocalPassword"), Settings.LocalPasswordCheckSum);
  Ini.WriteFloat(UserGeneralSection, QStringLiteral("AutoLock"), Settings.AutoLock);
  Ini.WriteInteger(UserGeneralSection, QStringLiteral("LockOnMin"), Settings.LockOnMin);
}

void LoadUserToolbar(TUserSettings &Settings, TDBIni &Ini) {
  // With no stored placement the toolbar record keeps what it held before, while the visibility
  // below always gets a value, true by default.
  LoadFormInfoSection(Settings.ToolbarFormInfo, UserToolbarFormSection, Ini);
  Settings.IsShowToolbarForm =
      Ini.ReadBool(UserGeneralSection, QStringLiteral("ShowToolbarForm"), true);
}

void SaveUserToolbar(const TUserSettings &Settings, TDBIni &Ini) {
  SaveFormInfoSection(Settings.ToolbarFormInfo, UserToolbarFormSection, Ini);
  Ini.WriteBool(UserGeneralSection, QStringLiteral("ShowToolbarForm"), Settings.IsShowToolbarForm);
}

void LoadUserTheme(TUserSettings &Settings, TDBIni &Ini) {
  const QString theme = Ini.ReadString(UserMainFormSection, QStringLiteral("Theme"), DefaultTheme);
  // The default passed to ReadString covers an absent key; this test covers a key stored with an
  // empty text, which SaveUserTheme can produce because it writes the field unchecked.
  Settings.Theme = theme.isEmpty() ? DefaultTheme : theme;
}

void SaveUserTheme(const TUserSettings &Settings, TDBIni &Ini) {
  Ini.WriteString(UserMainFormSection, QStringLiteral("Theme"), Settings.Theme);
}

void LoadUserLastState(TUserSettings &Settings, TDBIni &Ini) {
  Settings.LastCategory =
      Ini.ReadString(UserMainFormSection, QStringLiteral("LastCategory"), QString());
  Settings.LastNote = Ini.ReadString(UserMainFormSection, QStringLiteral("LastNote"), QString());
  Settings.LastNoteID = readLastNoteID(Ini);
  // The end of the last sync is kept twice, as text under SyncLastTime and as a number under
  // SyncLastEndTime2. They are separate fields with separate keys, and nothing here derives one
  // from the other.
  Settings.SyncLastEndTime = Ini.ReadString(Sync, QStringLiteral("SyncLastTime"), QString());
  Settings.SyncLastBeginTime2 = Ini.ReadFloat(Sync, QStringLiteral("SyncLastBeginTime2"), 0);
  Settings.SyncLastEndTime2 = Ini.ReadFloat(Sync, QStringLiteral("SyncLastEndTime2"), 0);
  Settings.LastRemoteMetaLastUpdateTime =
      Ini.ReadString(Sync, QStringLiteral("LastRemoteMeta"), QString());
}

void SaveUserLastState(const TUserSettings &Settings, TDBIni &Ini) {
  Ini.WriteString(UserMainFormSection, QStringLiteral("LastCategory"), Settings.LastCategory);
  Ini.WriteString(UserMainFormSection, QStringLiteral("LastNote"), Settings.LastNote);
  // Written as decimal text to match readLastNoteID, so that ids beyond 32 bits, such as
  // 5000000000, come back unchanged.
  Ini.WriteString(Last, QStringLiteral("LastNoteID"), QString::number(Settings.LastNoteID));
  Ini.WriteString(Sync, QStringLiteral("SyncLastTime"), Settings.SyncLastEndTime);
  Ini.WriteFloat(Sync, QStringLiteral("SyncLastBeginTime2"), Settings.SyncLastBeginTime2);
  Ini.WriteFloat(Sync, QStringLiteral("SyncLastEndTime2"), Settings.SyncLastEndTime2);
  Ini.WriteString(Sync, QStringLiteral("LastRemoteMeta"), Settings.LastRemoteMetaLastUpdateTime);
}

void LoadUserDefaultExportPath(TUserSettings &Settings, TDBIni &Ini) {
  Settings.DefaultExportPath = Ini.ReadString(User, QStringLiteral("DefaultExportPath"), QString());
}

void SaveUserDefaultExportPath(const TUserSettings &Settings, TDBIni &Ini) {
  Ini.WriteString(User, QStringLiteral("DefaultExportPath"), Settings.DefaultExportPath);
}

void LoadUserAutoUpdate(TSystemSettings &SystemSettings, TDBIni &Ini) {
  // Read as text rather than with ReadBool so that just two exact spellings turn the download off.
  // The comparison is case-sensitive: "0" and "false" give false, while "False", "no" and an empty
  // text give true.
  const QString text = Ini.ReadString(System, QStringLiteral("AutoUpdate"), QStringLiteral("1"));
  SystemSettings.IsAutoDownloadUpdate = text != u"0" && text != u"false";
}

void SaveUserAutoUpdate(const TSystemSettings &SystemSettings, TDBIni &Ini) {
  Ini.WriteBool(System, QStringLiteral("AutoUpdate"), SystemSettings.IsAutoDownloadUpdate);
}

// The two records are independent: with Settings null only the auto update flag is read, and with
// both null nothing is.
void LoadUserSettings(TUserSettings *Settings, TSystemSettings *SystemSettings, TDBIni &Ini) {
  if (Settings) {
    LoadUserFlags(*Settings, Ini);
    LoadUserMainForm(*Settings, Ini);
    LoadUserEditorSync(*Settings, Ini);
    LoadUserHotKeys(*Settings, Ini);
    LoadUserConfirmations(*Settings, Ini);
    LoadUserLock(*Settings, Ini);
    LoadUserToolbar(*Settings, Ini);
    LoadUserTheme(*Settings, Ini);
    LoadUserLastState(*Settings, Ini);
    LoadUserDefaultExportPath(*Settings, Ini);
    // Set after the last group, so a load that ends in an exception does not set it, although some
    // groups may already have been filled.
    Settings->IsSettingLoaded = true;
  }
  if (SystemSettings)
    LoadUserAutoUpdate(*SystemSettings, Ini);
}

void SaveUserSettings(const TUserSettings *Settings, const TSystemSettings *SystemSettings,
                      TDBIni &Ini) {
  // The order differs from that of the load without effect, because no two groups write the same
  // key. IsSettingLoaded is not checked here: saving a record that was never loaded replaces the
  // stored values with the record's initial ones.
  if (Settings) {
    SaveUserFlags(*Settings, Ini);
    SaveUserConfirmations(*Settings, Ini);
    SaveUserLock(*Settings, Ini);
    SaveUserLastState(*Settings, Ini);
    SaveUserTheme(*Settings, Ini);
    SaveUserToolbar(*Settings, Ini);
    SaveUserEditorSync(*Settings, Ini);
    SaveUserHotKeys(*Settings, Ini);
    SaveUserMainForm(*Settings, Ini);
    SaveUserDefaultExportPath(*Settings, Ini);
  }
  if (SystemSettings)
    SaveUserAutoUpdate(*SystemSettings, Ini);
  // Called once after all groups, and also when both records are null.
  Ini.UpdateFile();
}

void SaveUserSettingsToDB(const TUserSettings *Settings, const TSystemSettings *SystemSettings,
                          TQVBaseLocalObjectsStore *LocalStore) {
  // All groups go through one borrowed transaction connection. The lambda may capture by reference
  // because saveToLocalStore runs it before returning; if the save were ever queued for later,
  // these references could outlive what they refer to.
  saveToLocalStore(LocalStore,
                   [&](TDBIni &ini) { SaveUserSettings(Settings, SystemSettings, ini); });
}

void SaveUserLastStateToDB(const TUserSettings &Settings, TQVBaseLocalObjectsStore *LocalStore) {
  // Writes just the last state keys, so a frequent small save leaves the other groups in the table
  // as they were, even if their fields have changed in memory.
  saveToLocalStore(LocalStore, [&](TDBIni &ini) { SaveUserLastState(Settings, ini); });
}

void SaveUserThemeToDB(const TUserSettings &Settings, TQVBaseLocalObjectsStore *LocalStore) {
  saveToLocalStore(LocalStore, [&](TDBIni &ini) { SaveUserTheme(Settings, ini); });
}

void SaveUserLockToDB(const TUserSettings &Settings, TQVBaseLocalObjectsStore *LocalStore) {
  saveToLocalStore(LocalStore, [&](TDBIni &ini) { SaveUserLock(Settings, ini); });
}

void SaveUserToolbarToDB(const TUserSettings &Settings, TQVBaseLocalObjectsStore *LocalStore) {
  // The placement check calls the screen size function while the transaction connection is held,
  // up to once for Left and once for Top, so that function should be quick and should not itself
  // use the local store.
  saveToLocalStore(LocalStore, [&](TDBIni &ini) { SaveUserToolbar(Settings, ini); });
}
