// Machine identity: every field filled, the kept seed without a machine id, and
// no source at all.
#include "platform/machineid.h"

#include "testenv.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

using qvplatform::MachineId;

namespace {

// Checks that a machine identity comes out as 255 lowercase hex digits and a closing zero, made
// from a source file or, where that is missing, from a seed file that is created once. Each test
// makes a temporary folder and hands both paths to the constructor. writeFile lays down the source
// files and, in the last test, a plain file that blocks the seed's folder.
QString writeFile(const QString &dir, const char *name, const QByteArray &text) {
  const QString path = dir + QLatin1Char('/') + QLatin1String(name);
  QFile f(path);
  if (f.open(QIODevice::WriteOnly))
    f.write(text);
  return path;
}

} // namespace

TEST(MachineId, FillsAll256BytesWithAStableHexTextThatHidesTheSource) {
  const QString dir = qvtest::makeTempDir(QStringLiteral("mid"));
  const QString source = writeFile(dir, "machine-id", "0123456789abcdef0123456789abcdef\n");
  MachineId id(source, dir + QStringLiteral("/seed"));

  MachineId::Buffer buffer;
  // Filled with 'x' first, so the zero checked at index 255 must come from fill().
  buffer.fill('x');
  ASSERT_EQ(id.fill(buffer), 0);
  EXPECT_EQ(buffer[255], '\0');
  const QString text = QString::fromLatin1(buffer.data());
  EXPECT_EQ(text.size(), 255);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{255}$")).match(text).hasMatch());
  EXPECT_FALSE(text.contains(QStringLiteral("0123456789abcdef")));
  EXPECT_EQ(MachineId(source, QString()).text(), text);
  EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/seed")));

  const QString other = writeFile(dir, "other-id", "fedcba9876543210fedcba9876543210");
  EXPECT_NE(MachineId(other, QString()).text(), text);
}

TEST(MachineId, WithoutMachineIdASeedIsMadeOnceAndKept) {
  const QString dir = qvtest::makeTempDir(QStringLiteral("mid"));
  // Neither cfg nor cfg/Quivet exists yet, so the first text() has to make the folders too.
  const QString seed = dir + QStringLiteral("/cfg/Quivet/machine-seed");
  const QString missing = dir + QStringLiteral("/no-machine-id");

  const QString first = MachineId(missing, seed).text();
  ASSERT_EQ(first.size(), 255);
  EXPECT_TRUE(QFileInfo::exists(seed));
  EXPECT_EQ(QFileInfo(seed).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadUser | QFileDevice::WriteUser);
  // A new object has to read the seed back from disk; a fresh seed would give another text.
  EXPECT_EQ(MachineId(missing, seed).text(), first);
}

TEST(MachineId, NoSourceGivesMinusOneAndAZeroBuffer) {
  const QString dir = qvtest::makeTempDir(QStringLiteral("mid"));
  // A folder cannot be made below a plain file, not even by root, whom permission bits would not
  // stop.
  const QString blocker = writeFile(dir, "blocker", "x");
  MachineId id(dir + QStringLiteral("/none"), blocker + QStringLiteral("/sub/seed"));
  MachineId::Buffer buffer;
  buffer.fill('x');
  EXPECT_EQ(id.fill(buffer), -1);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == '\0'; }));
  EXPECT_TRUE(id.text().isEmpty());
}
