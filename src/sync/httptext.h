// The two texts of the wire that every service request shares: query values
// and JSON replies.
//
// UrlEncodeAnsi percent-encodes a query value.  The client's text encoding is
// UTF-8, so a character outside ASCII goes out as the %XX form of each of its
// UTF-8 bytes.  Only bytes below 0x20, bytes of 0x80 and above and the
// characters space # % & * + < > are encoded; everything else, including
// '"', '=', '?', '/', ';' and ':', is copied, because the requests put the
// If-Match tag with its literal quotes into the query.  A lone surrogate (the
// one character UTF-8 cannot hold) becomes an unencoded '?'.
//
// ParseJsonReply reads a reply body as a JSON object or array.  A body that
// fails the strict parse is tried once more without its trailing NUL and
// white-space characters (some replies end with a line feed and a NUL); no
// character inside the text is ever removed, so a string value reaches the
// caller exactly as sent.  Anything else that is not JSON gives no value.
//
// A reply that says it is UTF-8 but holds a broken sequence is read once
// more as ValidUtf8 makes it: each broken sequence becomes U+FFFD.  The
// session and the metadata reader share this one decoding.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QString>

QString UrlEncodeAnsi(const QString &AText);

// The object or array in ABody; QJsonValue::Undefined when there is none.
QJsonValue ParseJsonReply(const QByteArray &ABody);

// The length of ABody without its trailing NULs and white space (bytes read
// as Latin-1), the part ParseJsonReply tries again.
qsizetype LengthWithoutTrailingSpace(QByteArrayView ABody);

// The bytes as valid UTF-8: a broken sequence becomes U+FFFD (and a leading
// byte-order mark goes, as it goes when the body is decoded to text).
QByteArray ValidUtf8(QByteArrayView ABytes);

// ParseJsonReply of a UTF-8 reply, read again through ValidUtf8 when its
// bytes are not valid UTF-8.
QJsonValue ParseUtf8JsonReply(const QByteArray &ABody);
