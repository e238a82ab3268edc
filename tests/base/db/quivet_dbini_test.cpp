// Ini sections and keys over the settings table: text forms of typed values,
// locale-free floats, and section names matched whole and literally.
#include "base/db/quivet_dbini.h"

#include "base/db/sqlite3wrap.h"
#include "settingstable_fixture.h"

#include <gtest/gtest.h>

namespace {

class DBIniTest : public SettingsTableTest {
protected:
  // A result of -1 means the query gave no row, so a failed count can't pass for an empty table.
  int rowCount() {
    auto stmt = db.Prepare(QStringLiteral("SELECT count(*) FROM Settings"));
    return stmt->Step() == SQLITE_ROW ? stmt->ColumnInt(0) : -1;
  }

  // Sorts the keys so that the expected lists don't depend on the order in which ReadSection
  // delivers them.
  QStringList section(const QString &name) {
    QStringList keys;
    ini->ReadSection(name, keys);
    keys.sort();
    return keys;
  }
};

} // namespace

TEST_F(DBIniTest, StringsRoundTripAndAbsentKeysGiveTheDefault) {
  EXPECT_EQ(
      ini->ReadString(QStringLiteral("MainForm"), QStringLiteral("Theme"), QStringLiteral("d")),
      QStringLiteral("d"));
  // A stored empty string counts as a value: the next read must give it back and not the default.
  // QString() compares equal to any empty string, so null and empty aren't told apart here.
  ini->WriteString(QStringLiteral("MainForm"), QStringLiteral("Theme"), QString());
  EXPECT_EQ(
      ini->ReadString(QStringLiteral("MainForm"), QStringLiteral("Theme"), QStringLiteral("d")),
      QString());
  ini->WriteString(QStringLiteral("MainForm"), QStringLiteral("Theme"), QStringLiteral("dark"));
  // The quote and dashes would end a literal and start a comment if the value were pasted into the
  // SQL text.
  ini->WriteString(QStringLiteral("MainForm"), QStringLiteral("Theme"),
                   QStringLiteral("沃叶'; --"));
  EXPECT_EQ(ini->ReadString(QStringLiteral("MainForm"), QStringLiteral("Theme"), {}),
            QStringLiteral("沃叶'; --"));
  // Section names are case-sensitive, so mainform doesn't find the row of MainForm.
  EXPECT_EQ(
      ini->ReadString(QStringLiteral("mainform"), QStringLiteral("Theme"), QStringLiteral("d")),
      QStringLiteral("d"));
  // Three writes to one key leave one row: a write replaces the value, and reading an absent key
  // adds nothing.
  EXPECT_EQ(rowCount(), 1);
  EXPECT_EQ(IniReadText(*ini, QStringLiteral("A"), QStringLiteral("missing")), QString());
}

TEST_F(DBIniTest, TypedReadsFollowTheIniTextForms) {
  // Text that isn't a number gives the default, 7 or false, and so does 0x without valid digits
  // after it. Hex values wrap to 32 bits, so 0xFFFFFFFF comes back as -1. Nonzero numbers read as
  // true, 2 and -5 included.
  const struct {
    const char *stored;
    int asInt;   // default 7
    bool asBool; // default false
  } cases[] = {
      {"42", 42, true}, {"-5", -5, true},   {"0x10", 16, true},       {"0XfF", 255, true},
      {"0x", 7, false}, {"0xZZ", 7, false}, {"abc", 7, false},        {"", 7, false},
      {"2", 2, true},   {"0", 0, false},    {"0xFFFFFFFF", -1, true},
  };
  for (const auto &c : cases) {
    ini->WriteString(QStringLiteral("T"), QStringLiteral("v"), QString::fromLatin1(c.stored));
    EXPECT_EQ(ini->ReadInteger(QStringLiteral("T"), QStringLiteral("v"), 7), c.asInt) << c.stored;
    EXPECT_EQ(ini->ReadBool(QStringLiteral("T"), QStringLiteral("v"), false), c.asBool) << c.stored;
  }
  // With false as the default, the loop can't tell a parsed false from a fallback; here true can
  // only come from the caller.
  EXPECT_TRUE(ini->ReadBool(QStringLiteral("T"), QStringLiteral("absent"), true));
  ini->WriteBool(QStringLiteral("T"), QStringLiteral("b"), true);
  ini->WriteInteger(QStringLiteral("T"), QStringLiteral("i"), -123);
  EXPECT_EQ(ini->ReadString(QStringLiteral("T"), QStringLiteral("b"), {}), QStringLiteral("1"));
  EXPECT_EQ(ini->ReadString(QStringLiteral("T"), QStringLiteral("i"), {}), QStringLiteral("-123"));
}

TEST_F(DBIniTest, FloatsAreStoredWithAPointUnderACommaLocale) {
  // Stays in scope to the end of the test, so both the writes and the reads run under it.
  CommaLocale comma;
  ini->WriteFloat(QStringLiteral("User"), QStringLiteral("AutoLock"), 1.5);
  EXPECT_EQ(ini->ReadString(QStringLiteral("User"), QStringLiteral("AutoLock"), {}),
            QStringLiteral("1.5"));
  EXPECT_DOUBLE_EQ(ini->ReadFloat(QStringLiteral("User"), QStringLiteral("AutoLock"), 0), 1.5);
  ini->WriteFloat(QStringLiteral("User"), QStringLiteral("Third"), 1.0 / 3.0);
  // The tolerance leaves room for a stored text with fewer digits than the double:
  // 0.333333333333333 would still pass.
  EXPECT_NEAR(ini->ReadFloat(QStringLiteral("User"), QStringLiteral("Third"), 0), 1.0 / 3.0, 1e-14);
  // Reading accepts a comma as the decimal sign too, though WriteFloat stores a point.
  ini->WriteString(QStringLiteral("User"), QStringLiteral("Comma"), QStringLiteral("2,25"));
  EXPECT_DOUBLE_EQ(ini->ReadFloat(QStringLiteral("User"), QStringLiteral("Comma"), 0), 2.25);
  ini->WriteString(QStringLiteral("User"), QStringLiteral("Bad"), QStringLiteral("x"));
  EXPECT_DOUBLE_EQ(ini->ReadFloat(QStringLiteral("User"), QStringLiteral("Bad"), 9.5), 9.5);
}

TEST_F(DBIniTest, SectionsMatchWholeNamesAndWildcardsLiterally) {
  // The names are chosen to collide under a careless match: MainForm is a prefix of MainFormX, and
  // as LIKE patterns A_B would match AxB, and P% would match Pq. The split below is at the first
  // dot, so MainForm.Theme becomes section MainForm, key Theme.
  for (const char *key : {"MainForm.Theme", "MainForm.LastNote", "MainFormX.Theme", "A_B.k1",
                          "AxB.k2", "P%.k3", "Pq.k4", "P\\.k5"}) {
    const QString full = QString::fromLatin1(key);
    const int dot = full.indexOf(u'.');
    ini->WriteString(full.left(dot), full.mid(dot + 1), QStringLiteral("v"));
  }
  EXPECT_EQ(section(QStringLiteral("MainForm")),
            (QStringList{QStringLiteral("LastNote"), QStringLiteral("Theme")}));
  EXPECT_EQ(section(QStringLiteral("A_B")), QStringList{QStringLiteral("k1")});
  EXPECT_EQ(section(QStringLiteral("P%")), QStringList{QStringLiteral("k3")});
  EXPECT_EQ(section(QStringLiteral("P\\")), QStringList{QStringLiteral("k5")});
  EXPECT_FALSE(ini->SectionExists(QStringLiteral("Main")));
  EXPECT_TRUE(ini->SectionExists(QStringLiteral("AxB")));

  ini->EraseSection(QStringLiteral("A_B"));
  EXPECT_FALSE(ini->SectionExists(QStringLiteral("A_B")));
  EXPECT_TRUE(ini->SectionExists(QStringLiteral("AxB")));
  ini->EraseSection(QStringLiteral("P%"));
  EXPECT_TRUE(ini->SectionExists(QStringLiteral("Pq")));
  // Eight keys were written and each erase may take just one, which leaves 8 - 2 = 6.
  EXPECT_EQ(rowCount(), 6);
}

TEST_F(DBIniTest, OtherTableAndUnusableNames) {
  ASSERT_TRUE(db.Execute(QStringLiteral("CREATE TABLE Cfg (K TEXT PRIMARY KEY, V TEXT)")));
  TDBIni other(&db, QStringLiteral("Cfg"), QStringLiteral("K"), QStringLiteral("V"));
  other.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("x"));
  EXPECT_EQ(other.ReadString(QStringLiteral("S"), QStringLiteral("k"), {}), QStringLiteral("x"));
  EXPECT_EQ(rowCount(), 0);

  // A table name that isn't a plain identifier makes the object inert: the write stores nothing
  // and doesn't throw, and the read gives the default.
  TDBIni bad(&db, QStringLiteral("Settings; DROP TABLE Cfg"), QStringLiteral("Key"),
             QStringLiteral("Value"));
  bad.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("x"));
  EXPECT_EQ(bad.ReadString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("d")),
            QStringLiteral("d"));
  // The row is still there, so the DROP inside the table name didn't run.
  EXPECT_EQ(other.ReadString(QStringLiteral("S"), QStringLiteral("k"), {}), QStringLiteral("x"));
}

TEST_F(DBIniTest, AClosedConnectionRaises) {
  db.Close();
  // A lost connection must not look like an absent key, so the read throws instead of returning
  // the default.
  EXPECT_THROW(ini->ReadString(QStringLiteral("S"), QStringLiteral("k"), {}), ESQLite3Error);
}
