// The application object's start-up steps on real files: the installation's
// archives unpacked into the data root, and the update and hot-key managers
// made once and freed by the shutdown.
#include "app/tqvapp.h"

#include "base/settings/quivet_folders.h"
#include "testarchive.h"
#include "testenv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Runs the application object's start-up steps on temporary folders. SetUp gives the test a fresh
// data root, set on the application's path object, and a separate folder that plays the
// installation. The archive tests write into the second, call ExtractInstalledArchives and look
// for the results under the first.
class StartUpTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Both paths get a closing slash because the tests append file names to them directly.
    fRoot = qvtest::makeTempDir(QStringLiteral("root")) + u'/';
    fApp.Path()->SetV90AppDataRootPath(fRoot);
    fInstalled = qvtest::makeTempDir(QStringLiteral("share")) + u'/';
  }

  TQVApp fApp{QStringList()};
  QString fRoot;
  QString fInstalled;
};

TEST_F(StartUpTest, TheInstallationsArchivesLandInTheDataRootAndItsAppDataFolder) {
  ASSERT_TRUE(qvtest::writeArchive(fInstalled + "Quivet.7z",
                                   {{"9.0.0.1/Editor/editorc.html", "<html>page</html>"}}));
  ASSERT_TRUE(qvtest::writeArchive(fInstalled + "chromium.7z", {{"chromium/lib.txt", "engine"}}));
  fApp.ExtractInstalledArchives(fInstalled);
  EXPECT_EQ(qvtest::readAll(fRoot + "9.0.0.1/Editor/editorc.html"), "<html>page</html>");
  EXPECT_EQ(qvtest::readAll(fRoot + "AppData/chromium/lib.txt"), "engine");
}

TEST_F(StartUpTest, AnArchiveOthersCanChangeOrThatLeavesItsFolderIsNotUnpacked) {
  // The harmless entry comes first, so its absence shows that the archive is refused as a whole
  // rather than unpacked up to the bad entry.
  ASSERT_TRUE(qvtest::writeArchive(fInstalled + "Quivet.7z",
                                   {{"good.txt", "good"}, {"../outside.txt", "evil"}}));
  fApp.ExtractInstalledArchives(fInstalled);
  EXPECT_FALSE(QFile::exists(fRoot + "good.txt")) << "nothing of a refused archive";
  EXPECT_FALSE(QFile::exists(QDir(fRoot).absoluteFilePath("../outside.txt")));

  ASSERT_TRUE(QFile::remove(fInstalled + "Quivet.7z"));
  ASSERT_TRUE(qvtest::writeArchive(fInstalled + "Quivet.7z", {{"good.txt", "good"}}));
  // The archive now holds only a good entry, so the folder's mode alone decides: 0777 is refused,
  // and the same file is unpacked once the mode is 0755.
  ASSERT_EQ(chmod(QFile::encodeName(fInstalled).constData(), 0777), 0);
  fApp.ExtractInstalledArchives(fInstalled);
  EXPECT_FALSE(QFile::exists(fRoot + "good.txt")) << "a folder every user can write";
  ASSERT_EQ(chmod(QFile::encodeName(fInstalled).constData(), 0755), 0);
  fApp.ExtractInstalledArchives(fInstalled);
  EXPECT_EQ(qvtest::readAll(fRoot + "good.txt"), "good");
}

TEST_F(StartUpTest, TheManagersAreMadeOnceAndFreedByTheShutdown) {
  TQVBaseAppUpdateMgr *update = fApp.GetUpdateMgr();
  TQVBaseAppHotKey *hotKeys = fApp.GetHotKeyMgr();
  ASSERT_NE(update, nullptr);
  ASSERT_NE(hotKeys, nullptr);
  EXPECT_EQ(fApp.GetUpdateMgr(), update);
  EXPECT_EQ(fApp.GetHotKeyMgr(), hotKeys);
  EXPECT_EQ(fApp.BaseAppData().UpdateMgr, update);
  EXPECT_EQ(fApp.BaseAppData().HotKeyMgr, hotKeys);
  // From here on the two local pointers must not be followed, so the checks read the application's
  // fields.
  fApp.Finalize();
  EXPECT_EQ(fApp.BaseAppData().UpdateMgr, nullptr);
  EXPECT_EQ(fApp.BaseAppData().HotKeyMgr, nullptr);
}

} // namespace
