/*
 * Keeps typed settings as text rows in one SQLite table, with section and key name joined into a
 * single key. The integer, boolean and float methods convert to or from text and go through
 * ReadString and WriteString, the two places where single values reach the database. Section calls
 * match a key prefix with LIKE instead. Methods that run SQL first check the flag set by the
 * constructor, so a null connection or an odd table name gives defaults and no writes.
 */
#include "base/db/quivet_dbini.h"

#include "base/db/sqlite3wrap.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

bool isPlainIdentifier(const QString &name) {
  static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  return identifier.match(name).hasMatch();
}

// The dot is not escaped, so section "A.B" with "C" and section "A" with "B.C" name the same row.
QString fullKey(const QString &Section, const QString &Ident) {
  return Section + u'.' + Ident;
}

// Section + ".%" as a LIKE pattern whose section part matches literally
// (escape character '\').
QString sectionPattern(const QString &Section) {
  // For example, "a_b" becomes "a\_b.%", so it cannot also match keys of a section "axb".
  QString escaped;
  escaped.reserve(Section.size() + 4);
  for (const QChar c : Section) {
    if (c == u'\\' || c == u'%' || c == u'_')
      escaped += u'\\';
    escaped += c;
  }
  return escaped + QStringLiteral(".%");
}

// Decimal, or hexadecimal after "0x"/"0X" (a 32-bit pattern, so "0xFFFFFFFF"
// is -1); false leaves value as it was.
bool parseInteger(const QString &text, int &value) {
  // Checked separately because toUInt in base 16 takes a sign or a second "0x" itself, which would
  // let "0x+1" or "0x0x10" through.
  static const QRegularExpression hexDigits(QStringLiteral("^[0-9A-Fa-f]+$"));
  bool ok = false;
  int parsed = 0;
  // A bare "0x" falls to the decimal branch and fails there. More than 32 bits, as in
  // "0x1FFFFFFFF", makes toUInt fail.
  if (text.size() > 2 && (text.startsWith(u"0x") || text.startsWith(u"0X"))) {
    const QString digits = text.mid(2);
    if (hexDigits.match(digits).hasMatch())
      parsed = static_cast<int>(digits.toUInt(&ok, 16));
  } else {
    parsed = text.toInt(&ok, 10);
  }
  if (ok)
    value = parsed;
  return ok;
}

} // namespace

TDBIni::TDBIni(TSQLite3Database *ADB)
    : TDBIni(ADB, QStringLiteral("Settings"), QStringLiteral("Key"), QStringLiteral("Value")) {}

bool TDBIni::CreateDefaultTable(TSQLite3Database &ADB) {
  return ADB.Execute(
      QStringLiteral("CREATE TABLE IF NOT EXISTS Settings (Key TEXT PRIMARY KEY,Value TEXT)"));
}

// The names go into the SQL text unquoted, so they are checked once here and the result is kept
// for every later call.
TDBIni::TDBIni(TSQLite3Database *ADB, const QString &TableName, const QString &KeyColumn,
               const QString &ValueColumn)
    : fDB(ADB), fTable(TableName), fKeyColumn(KeyColumn), fValueColumn(ValueColumn),
      fNamesUsable(ADB && isPlainIdentifier(TableName) && isPlainIdentifier(KeyColumn) &&
                   isPlainIdentifier(ValueColumn)) {}

QString TDBIni::ReadString(const QString &Section, const QString &Ident, const QString &Default) {
  if (!NamesAreUsable())
    return Default;
  auto stmt = fDB->Prepare(
      QStringLiteral("SELECT %2 FROM %1 WHERE %3=:Key").arg(fTable, fValueColumn, fKeyColumn));
  if (!stmt->BindUnicodeText(1, fullKey(Section, Ident)))
    return Default;
  // No row, a lock that outlasts the retry and any other error all end in the default.
  if (StepRetryLocked(*stmt) != SQLITE_ROW)
    return Default;
  return stmt->ColumnText(0);
}

// Replacing an old value relies on the key column being unique, as the default table's primary key
// is. In a table without that, each write would add another row.
void TDBIni::WriteString(const QString &Section, const QString &Ident, const QString &Value) {
  if (!NamesAreUsable())
    return;
  // Kept on the connection: a caller writes several keys at once (a sync
  // run's end writes its last state inside its closing transaction), and
  // parsing the statement again for each key cost more than the write.
  TSQLite3CachedStatement stmt =
      fDB->PrepareCached(QStringLiteral("INSERT OR REPLACE INTO %1(%2, %3) VALUES(:Key, :Value)")
                             .arg(fTable, fKeyColumn, fValueColumn));
  // Silent by design: the code stays in the connection's LastError.
  if (stmt->BindUnicodeText(1, fullKey(Section, Ident)) && stmt->BindUnicodeText(2, Value))
    static_cast<void>(StepRetryLocked(*stmt));
}

// An absent key arrives as empty text, which parseInteger refuses, so value keeps the default.
// Stored empty text acts the same.
int TDBIni::ReadInteger(const QString &Section, const QString &Ident, int Default) {
  int value = Default;
  parseInteger(ReadString(Section, Ident, QString()), value);
  return value;
}

void TDBIni::WriteInteger(const QString &Section, const QString &Ident, int Value) {
  WriteString(Section, Ident, QString::number(Value));
}

// The default travels as 1 or 0, so unreadable text such as "true" gives the default, while "2" or
// "-1" gives true.
bool TDBIni::ReadBool(const QString &Section, const QString &Ident, bool Default) {
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TDBIni::WriteBool(const QString &Section, const QString &Ident, bool Value) {
  WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

double TDBIni::ReadFloat(const QString &Section, const QString &Ident, double Default) {
  const QString text = ReadString(Section, Ident, QString()).trimmed();
  if (text.isEmpty())
    return Default;
  bool ok = false;
  // The user's locale is tried only for text the C locale refuses, so what WriteFloat stored reads
  // the same under any locale.
  double value = QLocale::c().toDouble(text, &ok);
  if (!ok)
    value = QLocale().toDouble(text, &ok);
  return ok ? value : Default;
}

// Fifteen digits do not hold every double exactly: 1.0/3 is stored as "0.333333333333333" and may
// read back slightly different.
void TDBIni::WriteFloat(const QString &Section, const QString &Ident, double Value) {
  WriteString(Section, Ident, QString::number(Value, 'g', 15));
}

void TDBIni::ReadSection(const QString &Section, QStringList &Strings) {
  if (!NamesAreUsable())
    return;
  auto stmt = fDB->Prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %1 LIKE :Section ESCAPE '\\'")
                               .arg(fKeyColumn, fTable));
  if (!stmt->BindUnicodeText(1, sectionPattern(Section)))
    return;
  // Strings is not cleared first. With section "Main", the key "Main.Width" is cut after 5
  // characters to "Width", and "Main.Sub.X" matches too and gives "Sub.X".
  while (StepRetryLocked(*stmt) == SQLITE_ROW)
    Strings.append(stmt->ColumnText(0).mid(Section.size() + 1));
}

bool TDBIni::SectionExists(const QString &Section) {
  QStringList keys;
  ReadSection(Section, keys);
  return !keys.isEmpty();
}

// The prefix match also removes rows of dotted sections below this one: erasing "Main" deletes
// "Main.Sub.X" as well.
void TDBIni::EraseSection(const QString &Section) {
  if (!NamesAreUsable())
    return;
  auto stmt = fDB->Prepare(
      QStringLiteral("DELETE FROM %1 WHERE %2 LIKE :Key ESCAPE '\\'").arg(fTable, fKeyColumn));
  if (stmt->BindUnicodeText(1, sectionPattern(Section)))
    stmt->Step();
}

QString IniReadText(TDBIni &Ini, const QString &Section, const QString &Ident) {
  return Ini.ReadString(Section, Ident, QString());
}

void IniWriteText(TDBIni &Ini, const QString &Section, const QString &Ident, const QString &Value) {
  Ini.WriteString(Section, Ident, Value);
}
