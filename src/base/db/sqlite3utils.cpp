/*
 * Converts text between QString and SQLite's UTF-8; null or zero-length input gives a null
 * QString.
 */
#include "base/db/sqlite3utils.h"

#include <cstring>

QByteArray ToSQLiteUtf8(const QString &Text) {
  return Text.toUtf8();
}

QString FromSQLiteUtf8(const char *Bytes, int Len) {
  if (!Bytes || Len == 0)
    return QString();
  return QString::fromUtf8(Bytes, Len < 0 ? qsizetype(std::strlen(Bytes)) : qsizetype(Len));
}
