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
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

QString UrlEncodeAnsi(const QString &AText);

// The object or array in ABody; QJsonValue::Undefined when there is none.
QJsonValue ParseJsonReply(const QByteArray &ABody);
