// Folder layout: object-id buckets, the data root from XDG, the registry or the
// program folder, and the files under it.
#include "base/settings/quivet_folders.h"

#include "base/settings/tsystemsettings.h"
#include "platform/knownfolders.h"
#include "platform/registry.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kKey = QStringLiteral("Software\\Quivet\\");

class FoldersTest : public ::testing::Test {
protected:
  // Both registry files are deleted before each test, so a root remembered by one test can't
  // decide the result of the next.
  void SetUp() override {
    QFile::remove(qvplatform::Registry::defaultMachineFile());
    QFile::remove(qvplatform::Registry::defaultUserFile());
  }

  // A fixed version makes the versioned folder names predictable.
  static TQVBaseAppPath::TProductVersionSource version() {
    return [] { return QStringLiteral("9.1.2.3"); };
  }

  // Gives an empty string when no root is stored.
  static QString registryRoot() {
    return qvplatform::Registry().read(kKey, QStringLiteral("AppDataPath")).value_or(QString());
  }

  // Creates the missing parent folders and an empty file. A failed ASSERT here leaves only this
  // helper; the calling test goes on.
  static void touch(const QString &path) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }

  // Returns the permission bits together with the setuid, setgid and sticky bits. A failed stat
  // gives 0, which can't match the expected 0700.
  static mode_t modeOf(const QString &path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }
};

} // namespace

// The folder is the id divided by 512, in upper-case hex padded to four digits: 5120 / 512 = 10
// gives 000A, and 1048576 / 512 = 2048 gives 0800. Longer numbers keep all their digits, and -1
// falls into the first bucket.
TEST_F(FoldersTest, BucketFolderOfObjectIds) {
  const struct {
    int64_t id;
    const char *folder;
  } cases[] = {{0, "0000/"},    {511, "0000/"},     {512, "0001/"},
               {5120, "000A/"}, {1048576, "0800/"}, {512LL * 0x12345, "12345/"},
               {-1, "0000/"}};
  for (const auto &c : cases)
    EXPECT_EQ(TQVBaseAppPath::ObjectShardFolder(c.id), QString::fromLatin1(c.folder)) << c.id;
}

// With no stored root, EnsureV90AppDataRootPath picks the default and also writes it to the
// registry.
TEST_F(FoldersTest, DataRootDefaultsToXdgDataAndIsRemembered) {
  TQVBaseAppPath path(version());
  const QString expected = qvplatform::KnownFolders::dataHome() + QStringLiteral("/沃叶/");
  EXPECT_EQ(path.EnsureV90AppDataRootPath(), expected);
  EXPECT_EQ(registryRoot(), expected);
}

TEST_F(FoldersTest, DataRootComesFromTheRegistryWhenSet) {
  const QString root = qvtest::makeTempDir(QStringLiteral("root"));
  ASSERT_TRUE(qvplatform::Registry().write(qvplatform::Registry::Scope::User, kKey,
                                           QStringLiteral("AppDataPath"), root));
  TQVBaseAppPath path(version());
  // The root is stored without a closing slash and comes back with one, so callers can append
  // names directly.
  EXPECT_EQ(path.EnsureV90AppDataRootPath(), root + u'/');
}

TEST_F(FoldersTest, DataRootIsRememberedForThisUserOnly) {
  using qvplatform::Registry;
  const QString appDataPath = QStringLiteral("AppDataPath");
  TQVBaseAppPath path(version());
  const QString root = path.EnsureV90AppDataRootPath();
  path.WriteRegQVV90AppDataRootPath();
  EXPECT_EQ(Registry().read(Registry::Scope::User, kKey, appDataPath), root);
  EXPECT_EQ(Registry().read(Registry::Scope::Machine, kKey, appDataPath), std::nullopt)
      << "the machine file is writable here, yet no user's folder belongs in it";
}

TEST_F(FoldersTest, AMachineDataRootOfAnotherUserIsIgnored) {
  using qvplatform::Registry;
  const QString appDataPath = QStringLiteral("AppDataPath");
  // A folder of another user: made and handed over when running as root,
  // else the root folder, which root owns.
  QString foreign = QStringLiteral("/");
  // When the test runs as root, "/" would count as its own folder, so a temporary folder is handed
  // to another user id instead.
  if (::geteuid() == 0) {
    foreign = qvtest::makeTempDir(QStringLiteral("foreign"));
    ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 4242, 4242), 0);
  }
  const QString own = qvtest::makeTempDir(QStringLiteral("own"));
  ASSERT_TRUE(Registry().write(Registry::Scope::Machine, kKey, appDataPath, foreign));
  ASSERT_TRUE(Registry().write(Registry::Scope::User, kKey, appDataPath, own));
  // The machine entry is read first but skipped because of its owner, so the user entry decides.
  EXPECT_EQ(TQVBaseAppPath(version()).EnsureV90AppDataRootPath(), own + u'/');

  // An empty user entry counts as unset. With the machine entry still foreign, only the default is
  // left.
  ASSERT_TRUE(Registry().write(Registry::Scope::User, kKey, appDataPath, QString()));
  EXPECT_EQ(TQVBaseAppPath(version()).EnsureV90AppDataRootPath(),
            qvplatform::KnownFolders::dataHome() + QStringLiteral("/沃叶/"));

  const QString mine = qvtest::makeTempDir(QStringLiteral("mine"));
  ASSERT_TRUE(Registry().write(Registry::Scope::Machine, kKey, appDataPath, mine));
  EXPECT_EQ(TQVBaseAppPath(version()).EnsureV90AppDataRootPath(), mine + u'/')
      << "a machine-scope folder of this user is still taken first";
}

// In this mode neither finding the root nor the explicit write call stores anything, so the
// registry still has no root at the end.
TEST_F(FoldersTest, GreenModeUsesTheProgramFolderAndLeavesTheRegistryAlone) {
  TQVBaseAppPath path(version());
  path.SetIsGreenVersion(1);
  EXPECT_EQ(path.EnsureV90AppDataRootPath(), TQVBaseAppPath::ExeFolder());
  EXPECT_EQ(path.AppV90SystemDBFilename(),
            TQVBaseAppPath::ExeFolder() + QStringLiteral("AppData/Quivet.sdb"));
  path.WriteRegQVV90AppDataRootPath();
  EXPECT_TRUE(registryRoot().isEmpty());
}

TEST_F(FoldersTest, LocationsUnderTheDataRoot) {
  const QString r = qvtest::makeTempDir(QStringLiteral("root")) + u'/';
  TQVAppPath path(version(), nullptr);
  path.SetV90AppDataRootPath(r);
  // The text from the version source becomes a folder name under AppData.
  const QString v = r + QStringLiteral("AppData/9.1.2.3/");
  EXPECT_EQ(path.GetQVV90AppVerDataPath(), v);
  EXPECT_EQ(path.GetQVV90AppVerThemeDataPath(), v + QStringLiteral("Themes/"));
  // The system database lies beside the version folders, not inside one, so its path doesn't
  // depend on the version.
  EXPECT_EQ(path.AppV90SystemDBFilename(), r + QStringLiteral("AppData/Quivet.sdb"));
  EXPECT_EQ(TQVBaseAppPath::GetNormalHtmlEditorUrl(v), v + QStringLiteral("Editor/editorc.html"));
  EXPECT_EQ(path.GetChromiumCoreFileUrl(QString()),
            r + QStringLiteral("AppData/chromium/libqvbrowser.so"));
  // This path comes from the XDG data folder and is unaffected by the root set above.
  EXPECT_EQ(path.AppV5SystemDBFilename(),
            qvplatform::KnownFolders::dataHome() + QStringLiteral("/Quivet/V5/System.db"));

  // The lookup gives an empty string until the file exists, while GetNormalHtmlEditorUrl above
  // builds its path without needing the file.
  EXPECT_TRUE(path.GetNormalHtmlEditor().isEmpty());
  touch(v + QStringLiteral("Editor/editorc.html"));
  EXPECT_EQ(path.GetNormalHtmlEditor(), v + QStringLiteral("Editor/editorc.html"));

  // The finder follows the same rule, and the earlier miss doesn't stop it from being found once
  // the file is there.
  EXPECT_TRUE(path.FinderFileUrl().isEmpty());
  touch(v + QStringLiteral("QVFinder"));
  EXPECT_EQ(path.FinderFileUrl(), v + QStringLiteral("QVFinder"));
}

TEST_F(FoldersTest, DialogFilesFallBackToTheDefaultThemeAndStayInside) {
  const QString r = qvtest::makeTempDir(QStringLiteral("root")) + u'/';
  TQVBaseAppPath path(version());
  path.SetV90AppDataRootPath(r);
  const QString themes = r + QStringLiteral("AppData/9.1.2.3/Themes/");
  // Neither theme has the file yet, and the default theme's path is returned all the same, so a
  // result doesn't prove that the file exists.
  EXPECT_EQ(path.GetJuiUrl(QStringLiteral("dark"), QStringLiteral("Login")),
            themes + QStringLiteral("default/zh_cn/Login.jui"));
  touch(themes + QStringLiteral("dark/zh_cn/Login.jui"));
  EXPECT_EQ(path.GetJuiUrl(QStringLiteral("dark"), QStringLiteral("Login")),
            themes + QStringLiteral("dark/zh_cn/Login.jui"));
  // The theme ".." is replaced by the default one, and the slashes in the dialog name become
  // underscores. "../../x" thus turns into the plain file name ".._.._x" and can't climb out of
  // the theme folder.
  EXPECT_EQ(path.GetJuiUrl(QStringLiteral(".."), QStringLiteral("../../x")),
            themes + QStringLiteral("default/zh_cn/.._.._x.jui"));
}

TEST_F(FoldersTest, BrowserLibraryIsLookedForAgainUntilFound) {
  const QString r = qvtest::makeTempDir(QStringLiteral("root")) + u'/';
  TQVBaseAppPath path(version());
  path.SetV90AppDataRootPath(r);
  // This miss must not be remembered, or the file created on the next line would never be found by
  // the same object.
  EXPECT_TRUE(path.GetChromiumCoreFile(QString()).isEmpty());
  touch(path.GetChromiumCoreFileUrl(QString()));
  EXPECT_EQ(path.GetChromiumCoreFile(QString()), path.GetChromiumCoreFileUrl(QString()));
}

TEST_F(FoldersTest, DailyLogNameLivesInAPrivateLogFolder) {
  // The added "new" folder doesn't exist yet, so its mode below comes from the tested code and not
  // from the temporary folder.
  const QString r = qvtest::makeTempDir(QStringLiteral("root")) + QStringLiteral("/new/");
  TQVBaseAppPath path(version());
  // Without a data root there is no place for a log, and the name is empty.
  EXPECT_TRUE(path.AppV9LogFilename().isEmpty());
  path.SetV90AppDataRootPath(r);
  // The day is written as yyyymmdd, so the change from 2015 to 2016 gives a new file name in the
  // same folder.
  const QString dec31 = path.AppV9LogFilenameOn(QDate(2015, 12, 31));
  EXPECT_EQ(dec31, r + QStringLiteral("AppData/Log/toviklog20151231.txt"));
  EXPECT_EQ(path.AppV9LogFilenameOn(QDate(2016, 1, 1)),
            r + QStringLiteral("AppData/Log/toviklog20160101.txt"));
  // Each level, from the new root down to Log, must be open to its owner only.
  for (const QString &folder :
       {r, r + QStringLiteral("AppData"), r + QStringLiteral("AppData/Log")})
    EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();
  // A name set explicitly replaces the dated one and is returned unchanged.
  path.SetAppV9LogFilename(QStringLiteral("/elsewhere/own.txt"));
  EXPECT_EQ(path.AppV9LogFilename(), QStringLiteral("/elsewhere/own.txt"));
}

TEST_F(FoldersTest, AccountRootComesFromTheSystemSettingsOnce) {
  TSystemSettings settings;
  settings.DataPath = QStringLiteral("/data/accounts");
  TQVAppPath path(version(), &settings);
  EXPECT_EQ(path.AppV5UserDataRootPath(), QStringLiteral("/data/accounts/"));
  // The first read fixed the root, so a later change in the settings has no effect on this object;
  // only the setter moves it. Both ways add the closing slash.
  settings.DataPath = QStringLiteral("/other");
  EXPECT_EQ(path.AppV5UserDataRootPath(), QStringLiteral("/data/accounts/"));
  path.SetAppV5UserDataRootPath(QStringLiteral("/moved"));
  EXPECT_EQ(path.AppV5UserDataRootPath(), QStringLiteral("/moved/"));
}
