// Ini-style sections and keys kept in one table of an SQLite database.
//
// Storage: one row per value in the table (by default
//   Settings(Key TEXT PRIMARY KEY, Value TEXT), made by the database's owner);
// the key column holds Section + "." + Ident, the value column the value as
// text.  Typed values use these text forms:
//   Integer  decimal with an optional '-'; read also as hex after "0x"/"0X"
//   Boolean  "1" / "0"; read as an integer, any non-zero number is true
//   Float    shortest form with up to 15 significant digits and '.' as the
//            decimal point whatever the user's locale; read with '.' first,
//            then with the user's decimal separator
// An absent key or an unreadable text gives the caller's default.
//
// Key lookups (=) are case-sensitive.  Section lookups (LIKE) ignore the
// case of ASCII letters, but '_' and '%' in a section name match only
// themselves.  Every name and value is bound, never spliced into SQL; the
// table and column names are program constants and must be plain
// identifiers (a TDBIni with any other name reads defaults and writes
// nothing).
//
// The object does not own the connection: the caller opens it (usually in a
// transaction), makes a TDBIni, reads or writes, drops it and commits.  A
// statement that answers SQLITE_LOCKED is reset and stepped once more; after
// that the connection's busy handler applies.  SQL failures are silent
// (reads give defaults, writes do nothing); only a closed connection raises
// the access layer's ESQLite3Error.
#pragma once

#include <QString>
#include <QStringList>

class TSQLite3Database;
class TSQLite3Statement;

class TDBIni {
public:
  explicit TDBIni(TSQLite3Database *ADB);
  TDBIni(TSQLite3Database *ADB, const QString &TableName, const QString &KeyColumn,
         const QString &ValueColumn);

  // Makes the default table when it is missing; false when it could not be
  // made.  For the owners of the databases that hold one.
  static bool CreateDefaultTable(TSQLite3Database &ADB);

  QString ReadString(const QString &Section, const QString &Ident, const QString &Default);
  void WriteString(const QString &Section, const QString &Ident, const QString &Value);
  int ReadInteger(const QString &Section, const QString &Ident, int Default);
  void WriteInteger(const QString &Section, const QString &Ident, int Value);
  bool ReadBool(const QString &Section, const QString &Ident, bool Default);
  void WriteBool(const QString &Section, const QString &Ident, bool Value);
  double ReadFloat(const QString &Section, const QString &Ident, double Default);
  void WriteFloat(const QString &Section, const QString &Ident, double Value);

  // Appends the key names of Section (without "Section.") to Strings.
  void ReadSection(const QString &Section, QStringList &Strings);
  bool SectionExists(const QString &Section);
  void EraseSection(const QString &Section);

  // Writes reach the table at once; the system never lists sections or
  // deletes single keys, so these do nothing.
  void ReadSections(QStringList &) {}
  void ReadSectionValues(const QString &, QStringList &) {}
  void DeleteKey(const QString &, const QString &) {}
  void UpdateFile() {}

  TSQLite3Database *Database() const { return fDB; }

private:
  bool NamesAreUsable() const { return fNamesUsable; }

  TSQLite3Database *fDB;
  QString fTable;
  QString fKeyColumn;
  QString fValueColumn;
  bool fNamesUsable;
};

// ReadString with an empty default, and WriteString.
QString IniReadText(TDBIni &Ini, const QString &Section, const QString &Ident);
void IniWriteText(TDBIni &Ini, const QString &Section, const QString &Ident, const QString &Value);
