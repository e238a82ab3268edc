// Table definitions: a table described as eight typed fields, turned into its
// "CREATE TABLE IF NOT EXISTS" statement.
//
// A definition is exactly eight places; a place with an empty name or the
// type dftNone is empty and left out of the statement.  The objects database
// of an account makes its cmdat table from CmdatTableFields.
#pragma once

#include <QString>

#include <array>

enum TDataFieldType : uint8_t { dftNone, dftPrimaryKey, dftString, dftInteger };

struct TDataField {
  TDataFieldType DataFieldType = dftNone;
  QString DataFieldName;
};

using TDataFields = std::array<TDataField, 8>;

// The SQL type text of a field type; empty for dftNone.
QString DataFieldTypeSQL(TDataFieldType AType);

// "CREATE TABLE IF NOT EXISTS <TableName> (<name> <type>,...)", or the empty
// text for an empty table name or a definition without one usable field.
QString BuildCreateTableSQL(const QString &TableName, const TDataFields &Fields);

// The definition of the cmdat table of the objects database.
const TDataFields &CmdatTableFields();
