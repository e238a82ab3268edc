// Autostart entry: set, query and clear, Exec quoting of special characters,
// and hidden or broken entries.
#include "platform/autorun.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using qvplatform::AutoRun;

// The first clear() removes whatever entry is there, so the check for an absent command does not
// depend on an earlier run.
TEST(AutoRun, SetQueryClearRoundTrip) {
  AutoRun entry(QStringLiteral("Quivet"));
  EXPECT_EQ(entry.fileName(),
            qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/Quivet.desktop"));
  ASSERT_TRUE(entry.clear());
  EXPECT_FALSE(entry.command());

  // The blank tests the quoting: a reader that split Exec at blanks alone would return three items
  // here instead of two.
  const QString program = QStringLiteral("/opt/My Apps/沃叶/quivet");
  ASSERT_TRUE(entry.set(program, {QStringLiteral("/tray")}));
  EXPECT_EQ(entry.command(), QStringList({program, QStringLiteral("/tray")}));
  // Qt reports the owner's rights a second time as the current user's, so mode 0600 shows as four
  // flags. Equality also rules out group and other bits.
  EXPECT_EQ(QFileInfo(entry.fileName()).permissions(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                QFileDevice::WriteUser);

  ASSERT_TRUE(entry.clear());
  EXPECT_FALSE(entry.command());
  EXPECT_FALSE(QFileInfo::exists(entry.fileName()));
}

TEST(AutoRun, SpecialCharactersSurviveTheExecQuoting) {
  AutoRun entry(QStringLiteral("Special"));
  // A raw newline would end the Exec line, and the empty argument must come back as an element of
  // its own.
  const QStringList cases[] = {
      {QStringLiteral("/p/a\"b`c$d\\e%f"), QStringLiteral("arg with  blanks")},
      {QStringLiteral("/p/line\nbreak"), QString()},
  };
  for (const QStringList &argv : cases) {
    ASSERT_TRUE(entry.set(argv.first(), argv.mid(1)));
    EXPECT_EQ(entry.command(), argv);
  }
}

TEST(AutoRun, HiddenOrBrokenEntriesCountAsAbsent) {
  AutoRun entry(QStringLiteral("Edited"));
  // set() creates the autostart folder too; QFile::open() below would not.
  ASSERT_TRUE(entry.set(QStringLiteral("/bin/quivet"), {}));
  const struct {
    const char *text;
    bool present;
  } cases[] = {
      {"[Desktop Entry]\nExec=\"/bin/quivet\" /tray\nHidden=true\n", false},
      {"[Desktop Entry]\nExec=\"/bin/quivet\n", false},
      {"[Desktop Entry]\nName=x\n", false},
      {"[Desktop Entry]\nExec=/bin/quivet /tray\n", true},
  };
  for (const auto &c : cases) {
    QFile f(entry.fileName());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(c.text);
    f.close();
    EXPECT_EQ(entry.command().has_value(), c.present) << c.text;
  }
}
