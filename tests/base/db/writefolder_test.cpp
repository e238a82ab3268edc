// The folder writer's temporary names: a write killed before its file was
// named leaves nothing under a name the person sees, and what it left under
// a temporary name of ours goes with the next write into the folder, unless
// a live writer holds it or it is not ours.
#include "base/db/writefolder.h"

#include "testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QStringList Entries(const QString &AFolder) {
  return QDir(AFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                 QDir::NoDotAndDotDot);
}

void Plant(const QString &AFile) {
  QFile file(AFile);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write("left"), 4);
}

// A writer in a child process killed after writing its file, before it
// named it.
void KilledWrite(const QString &AFolder) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TWriteFolder folder(AFolder);
    TUnpublishedFile file;
    if (folder.Create(file) && file.WriteAt(0, "partial", 7))
      ::raise(SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
}

} // namespace

TEST(WriteFolder, AKilledWriteLeavesNothingThePersonSeesAndTheNextWriteTidies) {
  const QString dir = qvtest::makeTempDir(QStringLiteral("out"));
  KilledWrite(dir);
  for (const QString &name : Entries(dir))
    EXPECT_TRUE(name.startsWith(".quivet.") && name.endsWith(".part")) << name.toStdString();
  // Leftovers of ours, and names that only look like them.
  Plant(dir + "/.quivet.Ab12Cd.part");
  Plant(dir + "/.quivet.held01.part");
  Plant(dir + "/.quivet.short.part");
  Plant(dir + "/quivet.Ab12Cd.part");
  Plant(dir + "/.quivet.Ab12Cd.partial");
  const QString elsewhere = qvtest::makeTempDir(QStringLiteral("elsewhere"));
  Plant(elsewhere + "/victim");
  ASSERT_TRUE(QFile::link(elsewhere + "/victim", dir + "/.quivet.link01.part"));
  // Held by a live writer (heldtempfile.h).
  const int held = ::open(QFile::encodeName(dir + "/.quivet.held01.part").constData(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  QStringList kept = {".quivet.Ab12Cd.partial",
                      ".quivet.held01.part",
                      ".quivet.link01.part",
                      ".quivet.short.part",
                      "next.txt",
                      "quivet.Ab12Cd.part"};
  if (::geteuid() == 0) {
    Plant(dir + "/.quivet.other1.part");
    ASSERT_EQ(::chown(QFile::encodeName(dir + "/.quivet.other1.part").constData(), 65534, 65534),
              0);
    kept << ".quivet.other1.part";
  }
  TWriteFolder folder(dir);
  EXPECT_EQ(folder.WriteNew(QStringLiteral("next"), QStringLiteral(".txt"), "whole"),
            QStringLiteral("next.txt"));
  ::close(held);
  QStringList left = Entries(dir);
  left.sort();
  kept.sort();
  EXPECT_EQ(left, kept);
  QFile victim(elsewhere + "/victim");
  ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
  EXPECT_EQ(victim.readAll(), "left");
}

// A save over a name the person chose after a killed one: the chosen name
// holds the new file and nothing else is left.
TEST(WriteFolder, ASaveOverAChosenNameAfterAKilledOneLeavesOnlyIt) {
  const QString dir = qvtest::makeTempDir(QStringLiteral("out"));
  Plant(dir + "/chosen");
  KilledWrite(dir);
  ASSERT_TRUE(TWriteFolder(dir).WriteOver(QStringLiteral("chosen"), "saved"));
  EXPECT_EQ(Entries(dir), QStringList{"chosen"});
  QFile chosen(dir + "/chosen");
  ASSERT_TRUE(chosen.open(QIODevice::ReadOnly));
  EXPECT_EQ(chosen.readAll(), "saved");
}
