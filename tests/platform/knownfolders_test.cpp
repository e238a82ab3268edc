// Known folders: XDG variables, private folders and their modes, the runtime
// fallback, and symlinks refused.
#include "platform/diskspace.h"
#include "platform/knownfolders.h"

#include "testenv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using qvplatform::DiskSpace;
using qvplatform::KnownFolders;

namespace {

// lstat() does not follow a symlink, so a link would show its own mode. The mask keeps the setuid,
// setgid and sticky bits, and a failure gives 0, which no check for 0700 accepts.
mode_t modeOf(const QString &path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
    return 0;
  return st.st_mode & 07777;
}

} // namespace

TEST(KnownFolders, FollowXdgVariables) {
  EXPECT_EQ(KnownFolders::configHome(), qEnvironmentVariable("XDG_CONFIG_HOME"));
  EXPECT_EQ(KnownFolders::dataHome(), qEnvironmentVariable("XDG_DATA_HOME"));
  EXPECT_EQ(KnownFolders::cacheHome(), qEnvironmentVariable("XDG_CACHE_HOME"));
  EXPECT_TRUE(KnownFolders::documents().startsWith(QDir::homePath()));
}

TEST(KnownFolders, PrivateFoldersAre0700) {
  const QString temp = KnownFolders::privateTemp();
  ASSERT_FALSE(temp.isEmpty());
  EXPECT_TRUE(temp.startsWith(qEnvironmentVariable("TMPDIR")));
  EXPECT_EQ(modeOf(temp), 0700u);

  const QString run = KnownFolders::runtime();
  EXPECT_EQ(run, qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/quivet"));
  EXPECT_EQ(modeOf(run), 0700u);
}

TEST(KnownFolders, RuntimeFallsBackToAPrivateFolderUnderTheUsersHome) {
  // Both variables are process-wide, so they are put back right after the call and before any
  // check.
  const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
  const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
  qunsetenv("XDG_RUNTIME_DIR");
  // The fallback lies below the cache folder, so this one is unset too; the path then starts at
  // .cache in the home folder.
  qunsetenv("XDG_CACHE_HOME");
  const QString run = KnownFolders::runtime();
  qputenv("XDG_RUNTIME_DIR", savedRuntime);
  qputenv("XDG_CACHE_HOME", savedCache);
  EXPECT_EQ(run, QDir::homePath() + QStringLiteral("/.cache/quivet/run"));
  EXPECT_TRUE(run.startsWith(QDir::homePath() + u'/')) << qPrintable(run);
  EXPECT_FALSE(run.startsWith(QDir::tempPath())) << "another user could take a name there";
  EXPECT_EQ(modeOf(run), 0700u);
}

TEST(KnownFolders, EnsurePrivateDirTightensModeAndRefusesSymlinksAndFiles) {
  const QString dir = qvtest::makeTempDir(QStringLiteral("kf"));
  const QString open = dir + QStringLiteral("/open");
  ASSERT_EQ(::mkdir(QFile::encodeName(open).constData(), 0777), 0);
  // The umask cuts the mode given to mkdir(), for example to 0755 under 022. chmod() is not
  // subject to it and really opens the folder to all.
  ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
  EXPECT_TRUE(KnownFolders::ensurePrivateDir(open));
  EXPECT_EQ(modeOf(open), 0700u);

  const QString link = dir + QStringLiteral("/link");
  // The target is a folder that was accepted just above, so the refusal can only be due to the
  // link.
  ASSERT_TRUE(QFile::link(open, link));
  EXPECT_FALSE(KnownFolders::ensurePrivateDir(link));

  const QString file = dir + QStringLiteral("/file");
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  EXPECT_FALSE(KnownFolders::ensurePrivateDir(file));
  // Missing parents are created as well, and each level must be private, not just the last.
  EXPECT_TRUE(KnownFolders::ensurePrivateDir(dir + QStringLiteral("/a/b/c")));
  for (const char *level : {"/a", "/a/b", "/a/b/c"})
    EXPECT_EQ(modeOf(dir + QLatin1String(level)), 0700u) << level;
}

TEST(DiskSpace, AnswersForExistingPathsOnly) {
  const auto free = DiskSpace::freeBytes(qvtest::rootDir());
  ASSERT_TRUE(free.has_value());
  EXPECT_GT(*free, 0);
  // The root folder exists, yet a missing path below it gives no value; the answer is not taken
  // from the nearest existing parent.
  EXPECT_FALSE(DiskSpace::freeBytes(qvtest::rootDir() + QStringLiteral("/missing/x")));
}
