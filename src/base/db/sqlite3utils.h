// The two text conversions at the SQLite boundary.
//
// Text inside the program is UTF-16 (QString); SQLite takes and returns UTF-8.
// Every string that crosses into or out of SQLite passes one of these two
// functions, so there is exactly one place where the encoding is decided.
#pragma once

#include <QByteArray>
#include <QString>

// The UTF-8 bytes of Text.
QByteArray ToSQLiteUtf8(const QString &Text);

// Text from UTF-8 bytes: Len < 0 reads up to the terminating zero, Len = 0
// gives the empty string, otherwise exactly Len bytes are read.  A null
// pointer gives the empty string.
QString FromSQLiteUtf8(const char *Bytes, int Len);
