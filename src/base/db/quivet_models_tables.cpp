/*
 * Turns a fixed list of typed fields into the SQL that creates a table, and holds the field list
 * of the cmdat table.
 */
#include "base/db/quivet_models_tables.h"

#include <QStringList>

QString DataFieldTypeSQL(TDataFieldType AType) {
  switch (AType) {
  case dftPrimaryKey:
    return QStringLiteral("INTEGER PRIMARY KEY ASC");
  case dftString:
    return QStringLiteral("TEXT");
  case dftInteger:
    // Rows inserted without this column read 0 rather than NULL.
    return QStringLiteral("INTEGER NOT NULL DEFAULT 0");
  case dftNone:
    break;
  }
  return {};
}

// Names are joined in unquoted, so they must be valid SQL identifiers. Because of IF NOT EXISTS, a
// changed definition does not alter a table that is already there.
QString BuildCreateTableSQL(const QString &TableName, const TDataFields &Fields) {
  if (TableName.isEmpty())
    return {};
  QStringList columns;
  for (const TDataField &field : Fields) {
    if (field.DataFieldName.isEmpty() || field.DataFieldType == dftNone)
      continue;
    // The first cmdat field gives "id INTEGER PRIMARY KEY ASC".
    columns << field.DataFieldName + QLatin1Char(' ') + DataFieldTypeSQL(field.DataFieldType);
  }
  if (columns.isEmpty())
    return {};
  return QStringLiteral("CREATE TABLE IF NOT EXISTS ") + TableName + QStringLiteral(" (") +
         columns.join(QLatin1Char(',')) + QLatin1Char(')');
}

// Built on the first call and shared afterwards. The last of the eight places is empty and is
// skipped when the statement is built.
const TDataFields &CmdatTableFields() {
  static const TDataFields fields{{{dftPrimaryKey, QStringLiteral("id")},
                                   {dftInteger, QStringLiteral("odat")},
                                   {dftInteger, QStringLiteral("oparam")},
                                   {dftInteger, QStringLiteral("edat")},
                                   {dftInteger, QStringLiteral("eparam")},
                                   {dftInteger, QStringLiteral("idat")},
                                   {dftString, QStringLiteral("sdat")},
                                   {}}};
  return fields;
}
