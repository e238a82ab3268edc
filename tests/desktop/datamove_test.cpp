/*
 * Runs JudgeDataMove and CheckDataStorePath on real folders in a temporary directory. The fixture
 * fills an old data root, names it in the user registry and stores a request for the new root in
 * the system database, so a test begins where a start with a pending move begins. A StartedClient
 * stands for one program run: it finds the root through the registry and the settings in the
 * database under that root, which is why lasting results are checked in a second client after the
 * first is gone.
 */
#include "desktop/quivet_utils_store.h"

#include "movefixture.h"
#include "testarchive.h"
#include "testenv.h"

#include "platform/registry.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

const QString kKey = QStringLiteral("Software\\Quivet\\");
const QString kRootValue = QStringLiteral("AppDataPath");

// The files of a data folder besides its system database.
const struct {
  // Relative to the data root, so the same table fills the old folder and checks either one.
  const char *path;
  const char *bytes;
} kFiles[] = {{"1001/notes/a.qvn", "note a"},
              {"1001/attach/0000/big.bin", "0123456789abcdef0123456789abcdef"},
              {".hidden", "dot file"},
              {"empty", ""}};

struct MoveFixture : ::testing::Test {
  QString base = qvtest::makeTempDir(QStringLiteral("move"));
  QString oldRoot = base + QStringLiteral("/old/");
  QString newRoot = base + QStringLiteral("/new/");

  void SetUp() override { makeOldData(); }
  // Runs again for each round of the kill test, so it first removes both roots: a round ends with
  // the data in newRoot and the registry naming it. The registry must name oldRoot again before
  // requestMoveTo, whose StartedClient finds the database through it.
  void makeOldData() {
    QDir(oldRoot).removeRecursively();
    QDir(newRoot).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(oldRoot + "AppData"));
    for (const auto &f : kFiles) {
      ASSERT_TRUE(QDir().mkpath(QFileInfo(oldRoot + f.path).path()));
      ASSERT_TRUE(qvtest::writeAll(oldRoot + f.path, f.bytes));
    }
    // The link text is relative, so a copied link resolves inside the new folder: new/notes-link
    // leads to new/1001/notes. An absolute text would still lead into the old one.
    ASSERT_TRUE(QFile::link(QStringLiteral("1001/notes"), oldRoot + "notes-link"));
    ASSERT_TRUE(
        qvplatform::Registry().write(qvplatform::Registry::Scope::User, kKey, kRootValue, oldRoot));
    requestMoveTo(newRoot);
  }
  // The machine file's place does not depend on base, so a root written there would otherwise
  // reach later tests.
  void TearDown() override { QFile::remove(qvplatform::Registry::defaultMachineFile()); }

  void requestMoveTo(const QString &folder) {
    qvtest::StartedClient client;
    client.app.SystemSettings().DataPath = oldRoot;
    client.app.SystemSettings().CustomDataPath = folder;
    ASSERT_TRUE(client.saveSettings());
  }
  static QString registryRoot() {
    return qvplatform::Registry().read(kKey, kRootValue).value_or(QString());
  }
  static void expectDataIn(const QString &root) {
    for (const auto &f : kFiles)
      EXPECT_EQ(qvtest::readAll(root + f.path), QByteArray(f.bytes)) << f.path;
    EXPECT_EQ(QFileInfo(root + "notes-link").symLinkTarget(),
              QFileInfo(root + "1001/notes").absoluteFilePath());
    // Its bytes are not compared, because clearing the request changes the settings stored in it.
    EXPECT_TRUE(QFileInfo(root + "AppData/Quivet.sdb").isFile());
  }
  // A later start finds the move done and nothing pending.
  void expectMovedAndSettled() {
    EXPECT_EQ(registryRoot(), newRoot);
    expectDataIn(newRoot);
    qvtest::StartedClient next;
    EXPECT_EQ(next.app.SystemSettings().DataPath, newRoot);
    EXPECT_TRUE(next.app.SystemSettings().CustomDataPath.isEmpty());
    EXPECT_EQ(CheckDataStorePath(next.app), TDataMoveOutcome::NoRequest);
    EXPECT_FALSE(QFileInfo::exists(newRoot + ".quivet-move"));
  }
};

// Drop is expected where there is nothing to move: no target, the file system root, or the old
// folder under another spelling or through a link. Refuse is for a target that differs but cannot
// be used, such as base/old/sub/ inside base/old/.
TEST_F(MoveFixture, JudgesRequests) {
  const QString program = base + QStringLiteral("/prog");
  ASSERT_TRUE(QFile::link(base + "/old", base + "/old-link"));
  ASSERT_TRUE(QDir().mkpath(base + "/full"));
  ASSERT_TRUE(qvtest::writeAll(base + "/full/x", "x"));
  const struct {
    const char *name;
    QString target, programFolder, machineRoot;
    TDataMoveVerdict verdict;
  } cases[] = {
      {"empty", "", program, "", TDataMoveVerdict::Drop},
      {"same, other spelling", base + "/old", program, "", TDataMoveVerdict::Drop},
      {"same through a link", base + "/old-link/", program, "", TDataMoveVerdict::Drop},
      {"root", "/", program, "", TDataMoveVerdict::Drop},
      {"inside the old", oldRoot + "sub/", program, "", TDataMoveVerdict::Refuse},
      {"around the old", base + "/", program, "", TDataMoveVerdict::Refuse},
      {"program inside", newRoot, oldRoot + "bin", "", TDataMoveVerdict::Refuse},
      {"not empty", base + "/full/", program, "", TDataMoveVerdict::Refuse},
      {"machine root elsewhere", newRoot, program, oldRoot, TDataMoveVerdict::Refuse},
      {"fresh", newRoot, program, "", TDataMoveVerdict::Proceed},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JudgeDataMove(oldRoot, c.target, c.programFolder, c.machineRoot).Verdict, c.verdict);
  }
}

TEST_F(MoveFixture, CopiesVerifiesSwitchesAndThenTrashesTheOldFolder) {
  {
    qvtest::StartedClient client;
    int shown = 0;
    EXPECT_EQ(CheckDataStorePath(client.app, {[&] { ++shown; }, {}, {}}), TDataMoveOutcome::Moved);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(client.app.Path()->V90AppDataRootPath(), newRoot);
  }
  expectMovedAndSettled();
  EXPECT_TRUE(QDir(oldRoot).isEmpty());
  // The old contents went to the trash, not away.
  const QString trash = qvtest::rootDir() + "/data/Trash/files/";
  EXPECT_TRUE(QFileInfo(trash + "1001").isDir());
}

TEST_F(MoveFixture, ARefusedRequestIsClearedAndNotTriedAgain) {
  requestMoveTo(oldRoot + "inner/");
  {
    qvtest::StartedClient client;
    EXPECT_EQ(CheckDataStorePath(client.app), TDataMoveOutcome::Refused);
  }
  // A second start reads the settings from disk again, which shows that the cleared request was
  // saved and not just dropped in memory.
  qvtest::StartedClient next;
  EXPECT_TRUE(next.app.SystemSettings().CustomDataPath.isEmpty());
  EXPECT_EQ(CheckDataStorePath(next.app), TDataMoveOutcome::NoRequest);
  EXPECT_EQ(registryRoot(), oldRoot);
  expectDataIn(oldRoot);
  EXPECT_FALSE(QFileInfo::exists(oldRoot + "inner"));
}

TEST_F(MoveFixture, AFailedCopyKeepsTheDataAndTheRequest) {
  // A regular file in the place of a parent folder makes creating blocker/new/ fail whatever
  // permissions the user has.
  ASSERT_TRUE(qvtest::writeAll(base + "/blocker", "a file where a folder must be"));
  const QString blocked = base + QStringLiteral("/blocker/new/");
  requestMoveTo(blocked);
  {
    qvtest::StartedClient client;
    EXPECT_EQ(CheckDataStorePath(client.app), TDataMoveOutcome::CopyFailed);
  }
  qvtest::StartedClient next;
  EXPECT_EQ(next.app.SystemSettings().CustomDataPath, blocked);
  EXPECT_EQ(registryRoot(), oldRoot);
  expectDataIn(oldRoot);
}

TEST_F(MoveFixture, AMachineWideRootThatWouldOverrideTheMoveRefusesIt) {
  const QString machineRoot = base + QStringLiteral("/machine/");
  ASSERT_TRUE(QDir().mkpath(machineRoot));
  const QString machineFile = qvplatform::Registry::defaultMachineFile();
  ASSERT_TRUE(QDir().mkpath(QFileInfo(machineFile).path()));
  ASSERT_TRUE(qvtest::writeAll(machineFile,
                               "[Software\\Quivet]\nAppDataPath=" + machineRoot.toUtf8() + "\n"));
  {
    qvtest::StartedClient client;
    // Set in memory, because this start resolves its root with the machine file in place and may
    // not have read the database that holds the request.
    client.app.SystemSettings().DataPath = oldRoot;
    client.app.SystemSettings().CustomDataPath = newRoot;
    EXPECT_EQ(CheckDataStorePath(client.app), TDataMoveOutcome::Refused);
  }
  expectDataIn(oldRoot);
  EXPECT_FALSE(QFileInfo::exists(newRoot));
}

// A process killed at any step leaves working data, and the next start
// finishes the move.
TEST_F(MoveFixture, KilledAtEachStepTheNextStartFinishes) {
  for (const char *step : {"copied", "saved", "registered"}) {
    SCOPED_TRACE(step);
    makeOldData();
    ASSERT_TRUE(qvtest::runKilledChild(QStringLiteral("move"), QString::fromLatin1(step),
                                       {qvtest::rootDir()}));
    // Whichever root is in force holds every file.
    expectDataIn(registryRoot());
    // Holds for all three kill points, "registered" included, so the old folder may go to the
    // trash only after that step.
    expectDataIn(oldRoot);
    {
      qvtest::StartedClient next;
      const TDataMoveOutcome outcome = CheckDataStorePath(next.app);
      // A late kill can leave the new root in force with no request to act on, so NoRequest is
      // accepted as well as Moved; the check after this block is the same for both.
      EXPECT_TRUE(outcome == TDataMoveOutcome::Moved || outcome == TDataMoveOutcome::NoRequest);
    }
    expectMovedAndSettled();
  }
}

} // namespace
