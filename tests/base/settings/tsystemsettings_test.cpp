// Machine-wide settings in the settings table: defaults, round trips, the
// toolbar placement read only, proxy fallbacks, and autorun applied at load.
#include "base/settings/tsystemsettings.h"

#include "base/db/quivet_dbini.h"
#include "base/db/sqlite3wrap.h"
#include "platform/autorun.h"
#include "settingstable_fixture.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Takes TSystemSettings through the settings table and back, using the TDBIni that the base
// fixture opens on a fresh database file. Loading also acts outside the table: it applies the
// autorun flag to the "Quivet" AutoRun entry, so the tests check that entry as well as the loaded
// fields. The entry does not belong to the per-test database, which is why SetUp clears it after
// the base class has created the table and ini.
class SystemSettingsTest : public SettingsTableTest {
protected:
  void SetUp() override {
    SettingsTableTest::SetUp();
    qvplatform::AutoRun(QStringLiteral("Quivet")).clear();
  }

  // Reads the raw text with a marker as the fallback, so a key that was not written can be told
  // from one stored as an empty text or as 0.
  QString stored(const char *section, const char *key) {
    return ini->ReadString(QString::fromLatin1(section), QString::fromLatin1(key),
                           QStringLiteral("<absent>"));
  }
};

} // namespace

TEST_F(SystemSettingsTest, EmptyTableGivesTheDefaults) {
  TSystemSettings s;
  LoadSystemSettings(s, *ini);
  EXPECT_TRUE(s.IsAutoRun);
  EXPECT_TRUE(s.IsSync_AutoSubmit);
  EXPECT_TRUE(s.IsLastUserCheckAutoLogin);
  EXPECT_TRUE(s.IsInstallShellSendTo);
  EXPECT_FALSE(s.IsCheckV3UpgradingDone);
  EXPECT_EQ(s.LastLoginUserEntityID, -1);
  EXPECT_EQ(s.Proxy.ProxyKind, proxyIE);
  EXPECT_EQ(s.Proxy.ProxyType, proxyNone);
  EXPECT_TRUE(s.DataPath.isEmpty());
  EXPECT_EQ(s.ToolbarFormInfo.Width, 0);
  // SetUp removed the entry, so a command found here was registered by the load itself: the
  // default of true is applied even though the table holds no AutoRun key.
  EXPECT_TRUE(qvplatform::AutoRun(QStringLiteral("Quivet")).command().has_value());
}

TEST_F(SystemSettingsTest, SavedSettingsLoadBack) {
  TSystemSettings out;
  out.IsAutoRun = false;
  out.IsLastUserCheckAutoLogin = false;
  out.IsInstallShellSendTo = false;
  out.IsCheckV3UpgradingDone = true;
  out.LastLoginUserEntityID = 42;
  out.LastLoginTabFunction = 3;
  out.EditorBrowserCoreMode = 1;
  out.NavigationWidth = 210;
  out.NoteListWidth = 330;
  out.ImportTxt = 1;
  // Differs from CurrentUserSid below, so the checks after loading can tell which of the two was
  // written.
  out.LastLoginUserSID = QStringLiteral("loaded-earlier");
  out.CurrentUserSid = QStringLiteral("uid-1000");
  out.TempDeletedUserSID = QStringLiteral(",17,23,");
  out.DataPath = QStringLiteral("/home/ann/沃叶/");
  out.LastUserName = QStringLiteral("ann");
  out.IgnoreUpdateVersion = QStringLiteral("9.1.0.0");
  out.LastTovikUserName = QStringLiteral("ann@example.com");
  // The %1 would be replaced if this text passed through QString::arg on its way to the table.
  out.CustomDataPath = QStringLiteral("/mnt/data_%1/");
  out.Proxy.ProxyKind = proxyCustom;
  out.Proxy.ProxyType = proxySocks5;
  out.Proxy.ProxyServer = QStringLiteral("proxy.example");
  out.Proxy.ProxyServerIp = QStringLiteral("192.0.2.1");
  out.Proxy.ProxyPort = QStringLiteral("1080");
  out.Proxy.ProxyUserName = QStringLiteral("ann");
  // Both kinds of quote would end a quoted SQL text early if the value were pasted into a
  // statement unescaped.
  out.Proxy.ProxyPassword = QStringLiteral("p'w\"d");
  SaveSystemSettings(out, *ini);

  TSystemSettings in;
  LoadSystemSettings(in, *ini);
  EXPECT_FALSE(in.IsAutoRun);
  EXPECT_FALSE(in.IsLastUserCheckAutoLogin);
  EXPECT_FALSE(in.IsInstallShellSendTo);
  EXPECT_TRUE(in.IsCheckV3UpgradingDone);
  EXPECT_EQ(in.LastLoginUserEntityID, 42);
  EXPECT_EQ(in.LastLoginTabFunction, 3);
  EXPECT_EQ(in.EditorBrowserCoreMode, 1);
  EXPECT_EQ(in.NavigationWidth, 210);
  EXPECT_EQ(in.NoteListWidth, 330);
  EXPECT_EQ(in.ImportTxt, 1);
  EXPECT_EQ(in.LastLoginUserSID, QStringLiteral("uid-1000")); // written from the running user
  EXPECT_TRUE(in.CurrentUserSid.isEmpty());
  EXPECT_EQ(in.TempDeletedUserSID, out.TempDeletedUserSID);
  EXPECT_EQ(in.DataPath, out.DataPath);
  EXPECT_EQ(in.LastUserName, out.LastUserName);
  EXPECT_EQ(in.IgnoreUpdateVersion, out.IgnoreUpdateVersion);
  EXPECT_EQ(in.LastTovikUserName, out.LastTovikUserName);
  EXPECT_EQ(in.CustomDataPath, out.CustomDataPath);
  EXPECT_EQ(in.Proxy.ProxyKind, proxyCustom);
  EXPECT_EQ(in.Proxy.ProxyType, proxySocks5);
  EXPECT_EQ(in.Proxy.ProxyServer, out.Proxy.ProxyServer);
  // The address was set before saving but does not come back: only the server name makes the round
  // trip.
  EXPECT_TRUE(in.Proxy.ProxyServerIp.isEmpty());
  EXPECT_EQ(in.Proxy.ProxyPort, out.Proxy.ProxyPort);
  EXPECT_EQ(in.Proxy.ProxyUserName, out.Proxy.ProxyUserName);
  EXPECT_EQ(in.Proxy.ProxyPassword, out.Proxy.ProxyPassword);
  // The entry was already cleared in SetUp, so this shows that loading a stored false does not
  // create one.
  EXPECT_FALSE(qvplatform::AutoRun(QStringLiteral("Quivet")).command().has_value());
}

TEST_F(SystemSettingsTest, ToolbarPlacementIsReadButNeverWritten) {
  TSystemSettings s;
  SaveSystemSettings(s, *ini);
  EXPECT_FALSE(ini->SectionExists(QStringLiteral("ToolbarForm")));

  ini->WriteInteger(QStringLiteral("ToolbarForm"), QStringLiteral("Left"), 10);
  ini->WriteInteger(QStringLiteral("ToolbarForm"), QStringLiteral("Width"), 300);
  ini->WriteInteger(QStringLiteral("ToolbarForm"), QStringLiteral("WindowState"), 2);
  LoadSystemSettings(s, *ini);
  EXPECT_EQ(s.ToolbarFormInfo.Left, 10);
  // Top has no stored key here, so a partly stored placement still loads, with 0 for the gap.
  EXPECT_EQ(s.ToolbarFormInfo.Top, 0);
  EXPECT_EQ(s.ToolbarFormInfo.Width, 300);
  EXPECT_EQ(s.ToolbarFormInfo.WindowState, 2);
  // Changed in memory only. The next save must leave the stored 10 alone and must not add the Top
  // key either.
  s.ToolbarFormInfo.Left = 99;
  SaveSystemSettings(s, *ini);
  EXPECT_EQ(stored("ToolbarForm", "Left"), QStringLiteral("10"));
  EXPECT_EQ(stored("ToolbarForm", "Top"), QStringLiteral("<absent>"));
}

TEST_F(SystemSettingsTest, UnknownProxyKindsFallBackToTheDefaults) {
  // Both numbers parse as integers but name no known kind or type, so the load gives the same
  // values as an empty table.
  ini->WriteString(QStringLiteral("Proxy"), QStringLiteral("Kind"), QStringLiteral("7"));
  ini->WriteString(QStringLiteral("Proxy"), QStringLiteral("Type"), QStringLiteral("-1"));
  TSystemSettings s;
  LoadSystemProxy(s, *ini);
  EXPECT_EQ(s.Proxy.ProxyKind, proxyIE);
  EXPECT_EQ(s.Proxy.ProxyType, proxyNone);
}

TEST_F(SystemSettingsTest, AutorunThatCannotBeAppliedIsStoredBack) {
  const QString entry = qvplatform::AutoRun(QStringLiteral("Quivet")).fileName();
  // A directory with something in it now sits where the autorun entry's file belongs, so the entry
  // cannot be written there.
  ASSERT_TRUE(QDir().mkpath(entry + QStringLiteral("/blocker")));
  ini->WriteBool(QStringLiteral("General"), QStringLiteral("AutoRun"), true);
  TSystemSettings s;
  LoadSystemSettings(s, *ini);
  EXPECT_FALSE(s.IsAutoRun);
  // The failed attempt is written over the stored true, so table and loaded flag agree again.
  EXPECT_EQ(stored("General", "AutoRun"), QStringLiteral("0"));
  // The entry's path is shared with the other tests, and the blocked directory would make their
  // autorun fail too. It has to be removed recursively because it is not empty.
  QDir(entry).removeRecursively();
}
