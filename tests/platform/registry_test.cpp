// Registry stand-in files: XDG locations, machine before user scope, foreign
// lines kept, value round trips and refused names.
#include "platform/registry.h"

#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using qvplatform::Registry;

namespace {

// Checks how values are stored in two ini-like files, one for the machine and one for the user, by
// writing through Registry and comparing both what read() returns and the exact bytes on disk.
// Tests that need existing content put it there with writeText, behind the object's back, and then
// let Registry edit it. The key constant ends in a backslash, while the section header in the file
// has none, so the tests that use it also cover that trimming.
const QString kKey = QStringLiteral("Software\\Quivet\\");

struct Files {
  QString machine;
  QString user;
};

// Only builds the paths: neither the files nor their folders are made. A test that calls writeText
// on them needs an earlier write() or a mkpath first.
Files makeFiles() {
  const QString dir = qvtest::makeTempDir(QStringLiteral("reg"));
  return {dir + QStringLiteral("/machine/Quivet/registry.ini"),
          dir + QStringLiteral("/user/Quivet/registry.ini")};
}

void writeText(const QString &path, const QByteArray &text) {
  QFile f(path);
  // ASSERT_TRUE returns from the function it stands in, so this helper has to return void. A
  // failure ends writeText but not the test that called it.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
}

QByteArray readText(const QString &path) {
  QFile f(path);
  // A file that cannot be opened looks the same as an empty one here.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The expected path is the whole variable plus a suffix, which holds only while XDG_CONFIG_DIRS
// names a single folder and not a colon-separated list.
TEST(Registry, DefaultFilesFollowXdg) {
  // The shared test main points both variables into the private test root.
  EXPECT_EQ(Registry::defaultMachineFile(),
            qEnvironmentVariable("XDG_CONFIG_DIRS") + QStringLiteral("/Quivet/registry.ini"));
  EXPECT_EQ(Registry::defaultUserFile(),
            qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Quivet/registry.ini"));
}

TEST(Registry, MachineScopeIsReadBeforeUserScope) {
  const Files f = makeFiles();
  Registry reg(f.machine, f.user);
  // Neither file exists yet. A missing value tests as false, while a stored one compares equal to
  // its text.
  EXPECT_FALSE(reg.read(kKey, QStringLiteral("AppDataPath")));

  ASSERT_TRUE(reg.write(Registry::Scope::User, kKey, QStringLiteral("AppDataPath"), "/u"));
  EXPECT_EQ(reg.read(kKey, QStringLiteral("AppDataPath")), QStringLiteral("/u"));

  ASSERT_TRUE(reg.write(Registry::Scope::Machine, kKey, QStringLiteral("AppDataPath"), "/m"));
  // The user file still holds /u; the machine value hides it without replacing it.
  EXPECT_EQ(reg.read(kKey, QStringLiteral("AppDataPath")), QStringLiteral("/m"));
  // Names compare without regard to case, as registry names do.
  EXPECT_EQ(reg.read(QStringLiteral("software\\QUIVET"), QStringLiteral("appdatapath")),
            QStringLiteral("/m"));
}

TEST(Registry, MachineWriteFallsBackToUserWhenMachineIsNotWritable) {
  const QString dir = qvtest::makeTempDir(QStringLiteral("reg"));
  // A plain file where the machine folder should be: no one can create it,
  // not even root, which the tests may run as.
  writeText(dir + QStringLiteral("/blocked"), "x");
  const QString machine = dir + QStringLiteral("/blocked/Quivet/registry.ini");
  const QString user = dir + QStringLiteral("/user/Quivet/registry.ini");
  Registry reg(machine, user);

  // The write reports success although the machine file cannot be made, because the value goes to
  // the user file instead. Callers are not told by the return value which scope took it.
  ASSERT_TRUE(reg.write(Registry::Scope::Machine, kKey, QStringLiteral("zrmid"), "abc"));
  EXPECT_EQ(reg.read(kKey, QStringLiteral("zrmid")), QStringLiteral("abc"));
  EXPECT_TRUE(readText(user).contains("zrmid=abc"));
  EXPECT_EQ(QFileInfo(user).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadUser | QFileDevice::WriteUser);
}

TEST(Registry, WriteKeepsForeignLinesAndReplacesOnlyTheValue) {
  const Files f = makeFiles();
  Registry reg(f.machine, f.user);
  // This write is here to create the user folder, which writeText does not do. The file's content
  // is replaced as a whole right after.
  ASSERT_TRUE(reg.write(Registry::Scope::User, kKey, QStringLiteral("a"), "1"));
  // The file changes outside the object, so the writes below must start from what is on disk now;
  // a copy kept from the write above would lose the comment and [Other].
  writeText(f.user, "; kept comment\n[Software\\Quivet]\na = 1\nnot a value line\n\n"
                    "[Other]\nb=2\n");

  // The name matches without regard to case and the line is rewritten in place with the name as
  // passed: "a = 1" becomes "A=3".
  ASSERT_TRUE(reg.write(Registry::Scope::User, kKey, QStringLiteral("A"), "3"));
  // A name new to its section goes after the last line that is not blank, so c=4 lands ahead of
  // the gap before [Other].
  ASSERT_TRUE(reg.write(Registry::Scope::User, kKey, QStringLiteral("c"), "4"));
  // A key without a section gets one at the end of the file, set off by a blank line.
  ASSERT_TRUE(reg.write(Registry::Scope::User, QStringLiteral("New\\Key"), "d", "5"));

  EXPECT_EQ(readText(f.user), "; kept comment\n[Software\\Quivet]\nA=3\nnot a value line\nc=4\n\n"
                              "[Other]\nb=2\n\n[New\\Key]\nd=5\n");
  EXPECT_EQ(reg.read(QStringLiteral("Other"), QStringLiteral("b")), QStringLiteral("2"));
}

TEST(Registry, ValuesRoundTripWithLineBreaksBackslashesAndChinese) {
  const Files f = makeFiles();
  Registry reg(f.machine, f.user);
  // The value holds a real line feed and carriage return, and near its end a backslash followed by
  // the letter n. Escaping must keep the two apart. The outer blanks are not kept, hence trimmed()
  // below.
  const QString value = QStringLiteral(" C:\\path\\沃叶\nsecond\rline\\n ");
  ASSERT_TRUE(reg.write(Registry::Scope::User, kKey, QStringLiteral("v"), value));
  ASSERT_TRUE(reg.write(Registry::Scope::User, kKey, QStringLiteral("empty"), QString()));
  EXPECT_EQ(reg.read(kKey, QStringLiteral("v")), value.trimmed());
  EXPECT_EQ(reg.read(kKey, QStringLiteral("empty")), QString());
}

TEST(Registry, UnusableNamesAreRefusedAndNothingIsWritten) {
  const Files f = makeFiles();
  Registry reg(f.machine, f.user);
  ASSERT_TRUE(reg.write(Registry::Scope::User, kKey, QStringLiteral("keep"), "1"));
  const QByteArray before = readText(f.user);
  // Each entry would break the line format: "a=b" would read back as the name a, a line break
  // would split the line, "[x" looks like a header, "]" would end the header early, and a lone
  // backslash leaves no key once trimmed.
  const struct {
    QString key;
    QString name;
  } bad[] = {
      {kKey, QString()},
      {kKey, QStringLiteral("a=b")},
      {kKey, QStringLiteral("a\nb")},
      {kKey, QStringLiteral("[x")},
      {QStringLiteral("a]b"), "v"},
      {QStringLiteral("\\"), "v"},
  };
  for (const auto &c : bad) {
    EXPECT_FALSE(reg.write(Registry::Scope::User, c.key, c.name, "x")) << c.key.toStdString();
    EXPECT_FALSE(reg.errorString().isEmpty());
  }
  EXPECT_EQ(readText(f.user), before);
}

TEST(Registry, WriteFailsWhenNoScopeIsWritable) {
  const QString dir = qvtest::makeTempDir(QStringLiteral("reg"));
  writeText(dir + QStringLiteral("/blocked"), "x");
  const QString blocked = dir + QStringLiteral("/blocked/Quivet/registry.ini");
  // Both scopes get the same blocked path, so the fallback from machine to user fails as well.
  Registry reg(blocked, blocked);
  EXPECT_FALSE(reg.write(Registry::Scope::Machine, kKey, QStringLiteral("a"), "1"));
  EXPECT_FALSE(reg.errorString().isEmpty());
}

TEST(Registry, RemoveKeyTakesItsSubkeysAndLeavesParentsAndNeighbours) {
  const Files files = makeFiles();
  Registry registry(files.machine, files.user);
  QDir().mkpath(QFileInfo(files.user).path());
  // The Sub section is spelled in lower case and must still go with X. XY only shares the first
  // letters, so a match has to end at a backslash or at the end of the key.
  writeText(files.user, "; kept\n[Software\\Classes]\na=1\n\n[Software\\Classes\\X]\n@=x\n\n"
                        "[software\\classes\\x\\Sub]\nb=2\n\n[Software\\Classes\\XY]\nc=3\n");
  ASSERT_TRUE(registry.removeKey(Registry::Scope::User, "Software\\Classes\\X\\"));
  EXPECT_EQ(readText(files.user),
            "; kept\n[Software\\Classes]\na=1\n\n[Software\\Classes\\XY]\nc=3\n");
  // Removing a key that is not there counts as success.
  EXPECT_TRUE(registry.removeKey(Registry::Scope::User, "Software\\Classes\\Missing"));
  // Adding the section and removing it again must give back the same bytes, so the blank line that
  // came with it has to go too.
  ASSERT_TRUE(registry.write(Registry::Scope::User, "Software\\Classes\\X", "@", "again"));
  ASSERT_TRUE(registry.removeKey(Registry::Scope::User, "Software\\Classes\\X"));
  EXPECT_EQ(readText(files.user),
            "; kept\n[Software\\Classes]\na=1\n\n[Software\\Classes\\XY]\nc=3\n");
  EXPECT_FALSE(registry.removeKey(Registry::Scope::User, "[bad]"));
}
