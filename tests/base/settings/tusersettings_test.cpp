// Account settings by group in the account's settings table: defaults, stored
// texts, window placement and round trips under a comma locale.
#include "base/settings/tusersettings.h"

#include "base/db/quivet_dbini.h"
#include "fakes_settingsdb.h"
#include "settingstable_fixture.h"

#include <gtest/gtest.h>

namespace {

// Checks account settings in both directions against a SettingsDBStore. Loads go through loadFrom,
// which opens the store's database, puts a TDBIni on it for the length of the call and fills a new
// TUserSettings, so what a test sees comes from the table or from the defaults. Saves go through
// the store itself, and the tests then compare the raw texts under "Section.Key" names. The
// automatic update flag is kept in the account's table but belongs to TSystemSettings, hence the
// optional second target. The screen size function is state outside the fixture's store and is
// reset after each test.
TUserSettings loadFrom(SettingsDBStore &AStore, TSystemSettings *ASystem = nullptr) {
  TUserSettings settings;
  auto db = AStore.OpenObjectsDB();
  TDBIni ini(db.get());
  LoadUserSettings(&settings, ASystem, ini);
  return settings;
}

class UserSettingsTest : public ::testing::Test {
protected:
  // The placement test installs a lambda that refers to its loop variable. Left installed, it
  // would be called with a dangling reference by a later save.
  void TearDown() override { SetPrimaryScreenSizeFunc({}); }
  SettingsDBStore store;
};

} // namespace

TEST_F(UserSettingsTest, AnEmptyTableGivesTheDefaults) {
  TSystemSettings system;
  const TUserSettings s = loadFrom(store, &system);
  EXPECT_TRUE(s.IsSettingLoaded);
  EXPECT_TRUE(s.IsSync_AutoSyncAll);
  EXPECT_EQ(s.SyncAutoSyncTime, 10);
  EXPECT_TRUE(s.IsSync_AutoDownloadAttach);
  EXPECT_TRUE(s.IsShowToolbarForm);
  EXPECT_EQ(s.EditorFontName, QStringLiteral("微软雅黑"));
  EXPECT_EQ(s.EditorFontSize, 14);
  EXPECT_EQ(s.Theme, QStringLiteral("Green"));
  EXPECT_EQ(s.HotKeyShowQuivet, QStringLiteral("Ctrl+Shift+F11"));
  EXPECT_EQ(s.HotKeyNewNote, QStringLiteral("Win+N"));
  EXPECT_EQ(s.HotKeyCaptureScreen, QStringLiteral("Win+C"));
  EXPECT_EQ(s.HotKeySearch, QStringLiteral("Win+S"));
  // Gathered in an array because the six confirmations share one default: each question is asked
  // until the user turns it off.
  const bool confirms[] = {s.DialogConfirm.DoOnDeletingCategory,   s.DialogConfirm.DoOnDeletingNote,
                           s.DialogConfirm.DoOnRestoreAllNotes,    s.DialogConfirm.DoOnEmptyTrash,
                           s.DialogConfirm.DoOnDeletingAttachment, s.DialogConfirm.DoOnTxtConvert};
  for (bool confirm : confirms)
    EXPECT_TRUE(confirm);
  EXPECT_EQ(s.LastNoteID, -1);
  EXPECT_EQ(s.MainShowBookmark, 1);
  EXPECT_EQ(s.IsNavigationTagFolded, 1);
  EXPECT_EQ(s.IsIncludeChildCategoryNote, 1);
  EXPECT_EQ(s.AutoLock, 0.0f);
  EXPECT_TRUE(system.IsAutoDownloadUpdate);
  // The first load stamps the database header tick and writes it at once.
  EXPECT_NE(s.UserDBHeaderTick, 0);
  EXPECT_EQ(store.Stored(QStringLiteral("User.UserDBHeader")), QString::number(s.UserDBHeaderTick));
  // The header bytes are checked only for their upper size, since the tick they go with differs
  // from run to run.
  EXPECT_LE(s.UserDBFileHeader.size(), 4);
  // A second load must find the tick that the first one wrote. If it stamped a new one, the value
  // would change with each load.
  EXPECT_EQ(loadFrom(store).UserDBHeaderTick, s.UserDBHeaderTick);
}

TEST_F(UserSettingsTest, StoredTextsReadAsTheirRulesSay) {
  struct Case {
    QString Key;
    QString Text;
    // Takes both structures because the System.AutoUpdate cases land in the system settings and
    // the others in the account's.
    std::function<void(const TUserSettings &, const TSystemSettings &)> Check;
  };
  // Each row stores one text under one key and states what a load makes of it. An empty theme
  // counts as not set and gives Green, and a note id that is not a number gives the default -1.
  const Case cases[] = {
      {QStringLiteral("MainForm.Theme"), QString(),
       [](const TUserSettings &s, const TSystemSettings &) {
         EXPECT_EQ(s.Theme, QStringLiteral("Green"));
       }},
      {QStringLiteral("MainForm.Theme"), QStringLiteral("Blue"),
       [](const TUserSettings &s, const TSystemSettings &) {
         EXPECT_EQ(s.Theme, QStringLiteral("Blue"));
       }},
      {QStringLiteral("Last.LastNoteID"), QStringLiteral("abc"),
       [](const TUserSettings &s, const TSystemSettings &) { EXPECT_EQ(s.LastNoteID, -1); }},
      {QStringLiteral("Last.LastNoteID"), QStringLiteral("3000000000"),
       [](const TUserSettings &s, const TSystemSettings &) {
         // Above 2147483647, the largest 32-bit signed value, so the id has to be parsed and held
         // in 64 bits.
         EXPECT_EQ(s.LastNoteID, 3000000000LL);
       }},
      {QStringLiteral("System.AutoUpdate"), QStringLiteral("False"),
       [](const TUserSettings &, const TSystemSettings &y) {
         // The match on the word is case-sensitive: "False" reads as true, while "false" and "0"
         // in the next rows read as false.
         EXPECT_TRUE(y.IsAutoDownloadUpdate);
       }},
      {QStringLiteral("System.AutoUpdate"), QStringLiteral("false"),
       [](const TUserSettings &, const TSystemSettings &y) {
         EXPECT_FALSE(y.IsAutoDownloadUpdate);
       }},
      {QStringLiteral("System.AutoUpdate"), QStringLiteral("0"),
       [](const TUserSettings &, const TSystemSettings &y) {
         EXPECT_FALSE(y.IsAutoDownloadUpdate);
       }},
      {QStringLiteral("User.UserDBHeader"), QStringLiteral("123456"),
       [](const TUserSettings &s, const TSystemSettings &) {
         // A tick that is already stored is kept as it is, and the header bytes stay empty, unlike
         // the first load of an empty table.
         EXPECT_EQ(s.UserDBHeaderTick, 123456);
         EXPECT_TRUE(s.UserDBFileHeader.isEmpty());
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE((c.Key + QStringLiteral("=") + c.Text).toStdString());
    // A store of its own for each row, so a key stored by an earlier row cannot influence this
    // one.
    SettingsDBStore fresh;
    fresh.Store(c.Key, c.Text);
    TSystemSettings system;
    // Starts as false so that the row expecting true passes only if the load really sets the flag.
    system.IsAutoDownloadUpdate = false;
    const TUserSettings s = loadFrom(fresh, &system);
    c.Check(s, system);
  }
}

TEST_F(UserSettingsTest, EverySettingRoundTripsUnderACommaDecimalLocale) {
  // Stays in force for the whole test, so saving and loading both run with a decimal comma. A
  // conversion that followed the locale would write "1,25" for the lock time.
  CommaLocale comma;
  TUserSettings s;
  s.IsV3UpgradeDone = true;
  // This flag and the two after it default to true. Set to false, they would come back true if the
  // save or the load dropped them.
  s.IsSync_AutoSyncAll = false;
  s.IsSync_AutoDownloadAttach = false;
  s.IsShowToolbarForm = false;
  s.IsMainFormFolded = 1;
  s.IsNavigationTagFolded = 0;
  s.IsIncludeChildCategoryNote = 0;
  // The values alternate over the first five flags, so two neighbours stored under each other's
  // keys would be noticed.
  s.DialogConfirm = {false, true, false, true, false, false};
  s.ImportUserTxtFiles = 2;
  s.FirstNewNoteButtonHint = 3;
  s.FirstNewNoteHint = 4;
  s.FirstBookmarkHint = 5;
  s.SyncAutoSyncTime = 30;
  s.EditorFontSize = 18;
  s.EditorBrowserCoreMode = 1;
  // Needs more than 32 bits, and is also compared as text after the save.
  s.LastNoteID = 5000000000LL;
  s.TitleMode = 1;
  s.NavigationWidth = 210;
  s.NoteListWidth = 330;
  s.MainGroupType = 2;
  s.MainDisplayMode = 3;
  s.MainSortType = 4;
  s.MainSortDirection = 1;
  s.MainShowBookmark = 0;
  // 1.25 is exact in binary, so it can be compared for equality after its trip through text.
  s.AutoLock = 1.25f;
  s.LockOnMin = 1;
  s.UserDBHeaderTick = 987654;
  // After the object kind come left, top, width, height and window state. Both windows lie near
  // the top left corner, so the placement check made on saving leaves their coordinates as they
  // are.
  s.ToolbarFormInfo = {objUnknown, 5, 6, 300, 40, 0};
  s.MainFormInfo = {objUnknown, 100, 50, 1024, 700, 2};
  // Has fourteen significant digits. A text form with only six would store 45123.7 and lose the
  // time of day.
  s.SyncLastBeginTime2 = 45123.678901234;
  s.SyncLastEndTime2 = 45123.5;
  s.LastRemoteMetaLastUpdateTime = QStringLiteral("2024-05-01T10:00:00Z");
  s.SyncLastEndTime = QStringLiteral("2024-05-01 10:00");
  s.EditorFontName = QStringLiteral("Noto Sans CJK SC");
  s.HotKeyShowQuivet = QStringLiteral("Ctrl+Alt+Q");
  s.HotKeyNewNote = QStringLiteral("Ctrl+Alt+N");
  s.HotKeyCaptureScreen = QStringLiteral("Ctrl+Alt+C");
  s.HotKeySearch = QStringLiteral("Ctrl+Alt+S");
  s.Theme = QStringLiteral("Dark");
  s.LastCategory = QStringLiteral("工作");
  s.LockPwdHint = QStringLiteral("生日");
  s.LastNote = QStringLiteral("N-1");
  s.DefaultExportPath = QStringLiteral("/home/u/导出");
  s.LocalPasswordCheckSum = QStringLiteral("0123abcd");
  TSystemSettings system;
  system.IsAutoDownloadUpdate = false;

  SaveUserSettingsToDB(&s, &system, &store);
  // The groups are saved inside one begin and end pair, not one pair per group.
  EXPECT_EQ(store.Begun, 1);
  EXPECT_EQ(store.Ended, 1);
  // Checks the text itself, because a save and a load that both used a comma would agree with each
  // other and hide the mistake.
  EXPECT_EQ(store.Stored(QStringLiteral("General.AutoLock")), QStringLiteral("1.25"));
  EXPECT_EQ(store.Stored(QStringLiteral("Last.LastNoteID")), QStringLiteral("5000000000"));
  // Booleans are written as digits, a form the load reads as false whatever the letter case rules
  // are.
  EXPECT_EQ(store.Stored(QStringLiteral("System.AutoUpdate")), QStringLiteral("0"));

  // A new object, so the false expected below can only come from the table and not from the one
  // that was saved.
  TSystemSettings loadedSystem;
  const TUserSettings t = loadFrom(store, &loadedSystem);
  EXPECT_FALSE(loadedSystem.IsAutoDownloadUpdate);
  EXPECT_EQ(t.IsV3UpgradeDone, s.IsV3UpgradeDone);
  EXPECT_EQ(t.IsSync_AutoSyncAll, s.IsSync_AutoSyncAll);
  EXPECT_EQ(t.IsSync_AutoDownloadAttach, s.IsSync_AutoDownloadAttach);
  EXPECT_EQ(t.IsShowToolbarForm, s.IsShowToolbarForm);
  EXPECT_EQ(t.IsMainFormFolded, s.IsMainFormFolded);
  EXPECT_EQ(t.IsNavigationTagFolded, s.IsNavigationTagFolded);
  EXPECT_EQ(t.IsIncludeChildCategoryNote, s.IsIncludeChildCategoryNote);
  // The flags are compared with literals in the order of the braced list above, which also pins
  // which position belongs to which name.
  EXPECT_EQ(t.DialogConfirm.DoOnDeletingCategory, false);
  EXPECT_EQ(t.DialogConfirm.DoOnDeletingNote, true);
  EXPECT_EQ(t.DialogConfirm.DoOnRestoreAllNotes, false);
  EXPECT_EQ(t.DialogConfirm.DoOnEmptyTrash, true);
  EXPECT_EQ(t.DialogConfirm.DoOnDeletingAttachment, false);
  EXPECT_EQ(t.DialogConfirm.DoOnTxtConvert, false);
  EXPECT_EQ(t.ImportUserTxtFiles, s.ImportUserTxtFiles);
  EXPECT_EQ(t.FirstNewNoteButtonHint, s.FirstNewNoteButtonHint);
  EXPECT_EQ(t.FirstNewNoteHint, s.FirstNewNoteHint);
  EXPECT_EQ(t.FirstBookmarkHint, s.FirstBookmarkHint);
  EXPECT_EQ(t.SyncAutoSyncTime, s.SyncAutoSyncTime);
  EXPECT_EQ(t.EditorFontSize, s.EditorFontSize);
  EXPECT_EQ(t.EditorBrowserCoreMode, s.EditorBrowserCoreMode);
  EXPECT_EQ(t.LastNoteID, s.LastNoteID);
  EXPECT_EQ(t.TitleMode, s.TitleMode);
  EXPECT_EQ(t.NavigationWidth, s.NavigationWidth);
  EXPECT_EQ(t.NoteListWidth, s.NoteListWidth);
  EXPECT_EQ(t.MainGroupType, s.MainGroupType);
  EXPECT_EQ(t.MainDisplayMode, s.MainDisplayMode);
  EXPECT_EQ(t.MainSortType, s.MainSortType);
  EXPECT_EQ(t.MainSortDirection, s.MainSortDirection);
  EXPECT_EQ(t.MainShowBookmark, s.MainShowBookmark);
  EXPECT_EQ(t.AutoLock, s.AutoLock);
  EXPECT_EQ(t.LockOnMin, s.LockOnMin);
  EXPECT_EQ(t.UserDBHeaderTick, s.UserDBHeaderTick);
  // Compares the place of each window field by field. The object kind, the first member of the
  // braced lists, is left out.
  for (const auto &[a, b] : {std::pair{t.ToolbarFormInfo, s.ToolbarFormInfo},
                             std::pair{t.MainFormInfo, s.MainFormInfo}}) {
    EXPECT_EQ(a.Left, b.Left);
    EXPECT_EQ(a.Top, b.Top);
    EXPECT_EQ(a.Width, b.Width);
    EXPECT_EQ(a.Height, b.Height);
    EXPECT_EQ(a.WindowState, b.WindowState);
  }
  // Compared within a few units in the last place, which allows for rounding in the decimal text
  // but not for lost digits.
  EXPECT_DOUBLE_EQ(t.SyncLastBeginTime2, s.SyncLastBeginTime2);
  EXPECT_DOUBLE_EQ(t.SyncLastEndTime2, s.SyncLastEndTime2);
  EXPECT_EQ(t.LastRemoteMetaLastUpdateTime, s.LastRemoteMetaLastUpdateTime);
  EXPECT_EQ(t.SyncLastEndTime, s.SyncLastEndTime);
  EXPECT_EQ(t.EditorFontName, s.EditorFontName);
  EXPECT_EQ(t.HotKeyShowQuivet, s.HotKeyShowQuivet);
  EXPECT_EQ(t.HotKeyNewNote, s.HotKeyNewNote);
  EXPECT_EQ(t.HotKeyCaptureScreen, s.HotKeyCaptureScreen);
  EXPECT_EQ(t.HotKeySearch, s.HotKeySearch);
  EXPECT_EQ(t.Theme, s.Theme);
  EXPECT_EQ(t.LastCategory, s.LastCategory);
  EXPECT_EQ(t.LockPwdHint, s.LockPwdHint);
  EXPECT_EQ(t.LastNote, s.LastNote);
  EXPECT_EQ(t.DefaultExportPath, s.DefaultExportPath);
  EXPECT_EQ(t.LocalPasswordCheckSum, s.LocalPasswordCheckSum);
}

// A window's place is kept while it lies on the primary screen, a desk
// toolbar left low on a tall screen included; without a screen known, the
// top is kept up to 600.
TEST_F(UserSettingsTest, WindowPlacementOffTheScreenIsSavedAtZero) {
  struct Case {
    QSize Screen;
    int32_t Left, Top, Width;
    QString StoredLeft, StoredTop;
  };
  const QSize fullHd(1920, 1080);
  // The saved window is 500 high. On a 1920 by 1080 screen Left is kept up to 1920 - 800 + 10 =
  // 1130 and Top up to 1080 - 500 + 10 = 590, and both down to -10. One step further and that
  // coordinate is stored as 0 while the other keeps its value. On the 1440 high screen the limit
  // for Top is 950, so 900 stays. An empty QSize stands for no known screen.
  const Case cases[] = {
      {fullHd, 2000, 100, 800, QStringLiteral("0"), QStringLiteral("100")},
      {fullHd, 1130, 100, 800, QStringLiteral("1130"), QStringLiteral("100")},
      {fullHd, 1131, 100, 800, QStringLiteral("0"), QStringLiteral("100")},
      {fullHd, -10, -10, 800, QStringLiteral("-10"), QStringLiteral("-10")},
      {fullHd, -11, -11, 800, QStringLiteral("0"), QStringLiteral("0")},
      {QSize(2560, 1440), 10, 900, 800, QStringLiteral("10"), QStringLiteral("900")},
      {fullHd, 10, 590, 800, QStringLiteral("10"), QStringLiteral("590")},
      {fullHd, 10, 591, 800, QStringLiteral("10"), QStringLiteral("0")},
      {QSize(), 10, 600, 800, QStringLiteral("10"), QStringLiteral("600")},
      {QSize(), 10, 601, 800, QStringLiteral("10"), QStringLiteral("0")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Top);
    // Refers to the current row, so it has to be installed anew for each one before the save asks
    // for the size.
    SetPrimaryScreenSizeFunc([&c] { return c.Screen; });
    TUserSettings s;
    s.MainFormInfo = {objUnknown, c.Left, c.Top, c.Width, 500, 0};
    // The system settings may be null; the account's groups are still saved. The store is shared
    // by the rows, and each save overwrites the keys read below.
    SaveUserSettingsToDB(&s, nullptr, &store);
    EXPECT_EQ(store.Stored(QStringLiteral("MainForm.Left")), c.StoredLeft);
    EXPECT_EQ(store.Stored(QStringLiteral("MainForm.Top")), c.StoredTop);
    // The width is stored unchanged even where the position was reset.
    EXPECT_EQ(store.Stored(QStringLiteral("MainForm.Width")), QString::number(c.Width));
  }
}

TEST_F(UserSettingsTest, GroupSavesWriteOnlyTheirGroupAndNeedAConnection) {
  TUserSettings s;
  s.Theme = QStringLiteral("Orange");
  s.LastNoteID = 12;
  s.AutoLock = 0.5f;
  s.IsShowToolbarForm = false;
  // While the store has no connection a save gives up without writing or failing. The call after
  // it passes no store at all and must be just as harmless.
  store.Unavailable = true;
  SaveUserThemeToDB(s, &store);
  SaveUserSettingsToDB(&s, nullptr, nullptr);
  store.Unavailable = false;
  EXPECT_EQ(store.Stored(QStringLiteral("MainForm.Theme")), QStringLiteral("<absent>"));

  SaveUserThemeToDB(s, &store);
  EXPECT_EQ(store.Stored(QStringLiteral("MainForm.Theme")), QStringLiteral("Orange"));
  // The note id was set in the same structure, so its absence shows that the theme save touched
  // only its own group.
  EXPECT_EQ(store.Stored(QStringLiteral("Last.LastNoteID")), QStringLiteral("<absent>"));
  SaveUserLastStateToDB(s, &store);
  EXPECT_EQ(store.Stored(QStringLiteral("Last.LastNoteID")), QStringLiteral("12"));
  SaveUserLockToDB(s, &store);
  EXPECT_EQ(store.Stored(QStringLiteral("General.AutoLock")), QStringLiteral("0.5"));
  // The lock and the toolbar flag share the General section but are saved by different calls, so a
  // group is not the same as a section.
  EXPECT_EQ(store.Stored(QStringLiteral("General.ShowToolbarForm")), QStringLiteral("<absent>"));
  SaveUserToolbarToDB(s, &store);
  EXPECT_EQ(store.Stored(QStringLiteral("General.ShowToolbarForm")), QStringLiteral("0"));
  // Also counts the attempt made without a connection: no save may leave a transaction open.
  EXPECT_EQ(store.Begun, store.Ended);

  // A load after a save keeps what the user chose.
  store.Store(QStringLiteral("MainForm.MainDisplayMode"), QStringLiteral("2"));
  // Takes a value put straight into the table through a load and a full save. If the load missed
  // the key, the save would overwrite the 2 with a default.
  TUserSettings loaded = loadFrom(store);
  SaveUserSettingsToDB(&loaded, nullptr, &store);
  EXPECT_EQ(store.Stored(QStringLiteral("MainForm.MainDisplayMode")), QStringLiteral("2"));
}
