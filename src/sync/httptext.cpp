// Query encoding and the reply parser of the HTTP session (httptext.h).
#include "sync/httptext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Percent-encodes query text and reads reply bytes as JSON, keeping no state between calls.
// Encoding first turns the text into UTF-8, then decides byte by byte. Parsing falls back in
// steps, from the strict parse to one without the tail and then to repaired UTF-8, with Undefined
// as the signal to try the next.
bool mustEncode(unsigned char c) {
  switch (c) {
  case ' ':
  case '#':
  case '%':
  case '&':
  case '*':
  case '+':
  case '<':
  case '>':
    return true;
  default:
    return c < 0x20 || c >= 0x80;
  }
}

// UTF-8 bytes of AText with each lone surrogate replaced by '?'.
QByteArray utf8WithQuestionMarks(const QString &AText) {
  QByteArray bytes;
  bytes.reserve(AText.size());
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const QChar c = AText.at(i);
    // A valid pair is converted as one unit and the index skips its second half; converted singly,
    // the halves would be lone surrogates.
    if (c.isHighSurrogate() && i + 1 < AText.size() && AText.at(i + 1).isLowSurrogate()) {
      bytes += AText.mid(i, 2).toUtf8();
      ++i;
    } else if (c.isSurrogate()) {
      bytes += '?';
    } else {
      bytes += QString(c).toUtf8();
    }
  }
  return bytes;
}

QJsonValue parseStrict(const QByteArray &ABody) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(ABody, &error);
  if (error.error != QJsonParseError::NoError)
    return QJsonValue(QJsonValue::Undefined);
  if (doc.isArray())
    return doc.array();
  if (doc.isObject())
    return doc.object();
  return QJsonValue(QJsonValue::Undefined);
}

} // namespace

QString UrlEncodeAnsi(const QString &AText) {
  static const char hex[] = "0123456789ABCDEF";
  QByteArray out;
  for (const char ch : utf8WithQuestionMarks(AText)) {
    // Plain char may be signed; the cast keeps the table index in range. For "é" the bytes C3 A9
    // give "%C3%A9".
    const auto c = static_cast<unsigned char>(ch);
    if (mustEncode(c)) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0x0F];
    } else {
      out += ch;
    }
  }
  return QString::fromLatin1(out);
}

QJsonValue ParseJsonReply(const QByteArray &ABody) {
  const QJsonValue first = parseStrict(ABody);
  if (!first.isUndefined() || ABody.isEmpty())
    return first;
  const qsizetype end = LengthWithoutTrailingSpace(ABody);
  // Nothing was trimmed, so a second parse would fail the same way. A body of "{}", line feed and
  // NUL shrinks from 4 bytes to 2.
  if (end == ABody.size())
    return first;
  return parseStrict(ABody.left(end));
}

qsizetype LengthWithoutTrailingSpace(QByteArrayView ABody) {
  qsizetype end = ABody.size();
  while (end > 0 && (ABody[end - 1] == '\0' || QChar::isSpace(uchar(ABody[end - 1]))))
    --end;
  return end;
}

QByteArray ValidUtf8(QByteArrayView ABytes) {
  return QString::fromUtf8(ABytes).toUtf8();
}

QJsonValue ParseUtf8JsonReply(const QByteArray &ABody) {
  const QJsonValue value = ParseJsonReply(ABody);
  // Valid UTF-8 would come back unchanged apart from a byte-order mark, so only broken bytes are
  // repaired and retried.
  if (!value.isUndefined() || ABody.isValidUtf8())
    return value;
  return ParseJsonReply(ValidUtf8(ABody));
}
