// The lenient JSON reader of .jui files; see juijson.h for what it accepts.
#include "ui/forms/juijson.h"

#include <QStringDecoder>
#include <QStringList>

#include <algorithm>

namespace {

bool HasHighByte(const QByteArray &ABytes) {
  return std::any_of(ABytes.begin(), ABytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 128; });
}

// The conversion to QString is what runs the decoder, so hasError tells something only after it.
// Stateless makes a sequence cut off at the end an error instead of holding it back for a next
// chunk.
bool IsValidUtf8(const QByteArray &ABytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(ABytes);
  return !decoder.hasError() && !text.isNull();
}

bool IsNameChar(QChar c) {
  return c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.' || c == u'$';
}

class Parser {
public:
  explicit Parser(const QString &AText) : fText(AText) {}

  // AError is written only on failure, so a caller that reuses its string must clear it after a
  // success.
  std::shared_ptr<TJuiValue> ParseDocument(QString *AError) {
    auto value = ParseValue(0);
    if (value) {
      SkipBlanks();
      if (fPos < fText.size())
        value = Fail(QStringLiteral("text after the value"));
    }
    if (!value && AError)
      *AError = fError;
    return value;
  }

private:
  std::shared_ptr<TJuiValue> Fail(const QString &AWhy) {
    if (fError.isEmpty()) {
      int line = 1, column = 1;
      for (qsizetype i = 0; i < fPos && i < fText.size(); ++i) {
        if (fText[i] == u'\n') {
          ++line;
          column = 1;
        } else {
          ++column;
        }
      }
      fError = QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(AWhy);
    }
    return nullptr;
  }

  bool AtEnd() const { return fPos >= fText.size(); }
  // The null character at the end equals no bracket, quote or comma, so a text cut short ends in
  // an "expected" error instead of a read past the end.
  QChar Peek() const { return AtEnd() ? QChar() : fText[fPos]; }

  // False on an unterminated block comment.
  bool SkipBlanks() {
    while (!AtEnd()) {
      const QChar c = fText[fPos];
      if (c.isSpace()) {
        ++fPos;
      } else if (c == u'/' && fPos + 1 < fText.size() && fText[fPos + 1] == u'/') {
        // Stops at the newline without taking it; the next round skips it as a space.
        while (!AtEnd() && fText[fPos] != u'\n')
          ++fPos;
      } else if (c == u'/' && fPos + 1 < fText.size() && fText[fPos + 1] == u'*') {
        const qsizetype end = fText.indexOf(QStringLiteral("*/"), fPos + 2);
        if (end < 0) {
          fPos = fText.size();
          Fail(QStringLiteral("unterminated comment"));
          return false;
        }
        fPos = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  // Depth counts from 0 at the document's value and grows by one for each array or object around a
  // value. With the limit of 64, 65 brackets nested in each other still parse when the innermost
  // is empty; a 66th is at depth 65 and fails.
  std::shared_ptr<TJuiValue> ParseValue(int ADepth) {
    if (ADepth > MaxJuiDepth)
      return Fail(QStringLiteral("nested too deeply"));
    if (!SkipBlanks())
      return nullptr;
    if (AtEnd())
      return Fail(QStringLiteral("a value is missing"));
    const QChar c = Peek();
    if (c == u'{')
      return ParseObject(ADepth);
    if (c == u'[')
      return ParseArray(ADepth);
    if (c == u'"' || c == u'\'') {
      auto value = std::make_shared<TJuiValue>();
      value->kind = TJuiValue::String;
      return ParseString(value->text) ? value : nullptr;
    }
    return ParseWord();
  }

  std::shared_ptr<TJuiValue> ParseWord() {
    const qsizetype start = fPos;
    // '+' is no name character but is needed here for numbers such as "+5" and "1e+5".
    while (!AtEnd() && (IsNameChar(Peek()) || Peek() == u'+'))
      ++fPos;
    const QString word = fText.mid(start, fPos - start);
    if (word.isEmpty())
      return Fail(QStringLiteral("unexpected character '%1'").arg(Peek()));
    auto value = std::make_shared<TJuiValue>();
    const QString lower = word.toLower();
    if (lower == QLatin1String("true") || lower == QLatin1String("false")) {
      value->kind = TJuiValue::Bool;
      value->boolean = lower == QLatin1String("true");
      return value;
    }
    // A new value is already of kind Null.
    if (lower == QLatin1String("null"))
      return value;
    bool ok = false;
    (void)word.toDouble(&ok);
    if (!ok) {
      // Goes back so that the error points at the start of the word, not behind it.
      fPos = start;
      return Fail(QStringLiteral("'%1' is not a value").arg(word));
    }
    value->kind = TJuiValue::Number;
    value->text = word;
    return value;
  }

  // Expects fPos on the opening quote and appends to AOut, so the caller passes an empty string.
  // The other kind of quote is ordinary text inside.
  bool ParseString(QString &AOut) {
    const QChar quote = fText[fPos++];
    while (!AtEnd()) {
      const QChar c = fText[fPos++];
      if (c == quote)
        return true;
      if (c != u'\\') {
        AOut += c;
        continue;
      }
      if (AtEnd())
        break;
      const QChar e = fText[fPos++];
      switch (e.unicode()) {
      case 'n':
        AOut += u'\n';
        break;
      case 't':
        AOut += u'\t';
        break;
      case 'r':
        AOut += u'\r';
        break;
      case 'b':
        AOut += u'\b';
        break;
      case 'f':
        AOut += u'\f';
        break;
      case 'u': {
        bool ok = false;
        const ushort code = fText.mid(fPos, 4).toUShort(&ok, 16);
        // The length is checked as well, because mid returns fewer than four characters near the
        // end of the text and those may still read as a number. An escape is one UTF-16 unit; a
        // character beyond 16 bits takes two escapes in a row.
        if (!ok || fPos + 4 > fText.size()) {
          Fail(QStringLiteral("bad \\u escape"));
          return false;
        }
        AOut += QChar(code);
        fPos += 4;
        break;
      }
      // Any other escaped character stands for itself, which covers the quotes, the backslash and
      // '/'.
      default:
        AOut += e;
        break;
      }
    }
    Fail(QStringLiteral("unterminated string"));
    return false;
  }

  bool ParseName(QString &AOut) {
    if (Peek() == u'"' || Peek() == u'\'')
      return ParseString(AOut);
    const qsizetype start = fPos;
    while (!AtEnd() && IsNameChar(Peek()))
      ++fPos;
    AOut = fText.mid(start, fPos - start);
    if (AOut.isEmpty()) {
      Fail(QStringLiteral("a member name is missing"));
      return false;
    }
    return true;
  }

  // Consumes ',' or the closing bracket; false with an error otherwise.
  bool NextOrClose(QChar AClose, bool &AClosed) {
    if (!SkipBlanks())
      return false;
    if (Peek() == u',') {
      ++fPos;
      if (!SkipBlanks())
        return false;
      // After "[1," a ']' closes the array here; otherwise the caller's loop goes on with the next
      // element, blanks already skipped.
      AClosed = Peek() == AClose; // a trailing comma
    } else if (Peek() == AClose) {
      AClosed = true;
    } else {
      Fail(QStringLiteral("',' or '%1' expected").arg(AClose));
      return false;
    }
    if (AClosed)
      ++fPos;
    return true;
  }

  std::shared_ptr<TJuiValue> ParseObject(int ADepth) {
    ++fPos;
    auto object = std::make_shared<TJuiValue>();
    object->kind = TJuiValue::Object;
    if (!SkipBlanks())
      return nullptr;
    bool closed = Peek() == u'}';
    if (closed)
      ++fPos;
    while (!closed) {
      QString name;
      if (!ParseName(name) || !SkipBlanks())
        return nullptr;
      if (Peek() != u':')
        return Fail(QStringLiteral("':' expected after \"%1\"").arg(name));
      ++fPos;
      auto value = ParseValue(ADepth + 1);
      if (!value)
        return nullptr;
      // Names are compared with case. {"a":1,"b":2,"a":3} ends as a=3, b=2, while "A" would be a
      // member of its own.
      auto same = std::find_if(object->members.begin(), object->members.end(),
                               [&](const TJuiMember &m) { return m.first == name; });
      if (same != object->members.end())
        same->second = value;
      else
        object->members.emplace_back(name, value);
      if (!NextOrClose(u'}', closed))
        return nullptr;
    }
    return object;
  }

  std::shared_ptr<TJuiValue> ParseArray(int ADepth) {
    ++fPos;
    auto array = std::make_shared<TJuiValue>();
    array->kind = TJuiValue::Array;
    if (!SkipBlanks())
      return nullptr;
    bool closed = Peek() == u']';
    if (closed)
      ++fPos;
    while (!closed) {
      auto value = ParseValue(ADepth + 1);
      if (!value)
        return nullptr;
      array->items.push_back(value);
      if (!NextOrClose(u']', closed))
        return nullptr;
    }
    return array;
  }

  const QString &fText;
  qsizetype fPos = 0;
  QString fError;
};

} // namespace

// The pointer belongs to the tree and is valid only as long as the tree is.
const TJuiValue *TJuiValue::Member(const QString &AName) const {
  for (const TJuiMember &m : members)
    if (m.first == AName)
      return m.second.get();
  return nullptr;
}

QString TJuiValue::AsText() const {
  switch (kind) {
  case Bool:
    return boolean ? QStringLiteral("true") : QStringLiteral("false");
  case Number:
  case String:
    return text;
  case Array: {
    // Nested arrays recurse and a null item leaves an empty part, so [1,null,[2,3]] reads
    // "[1,,[2,3]]".
    QStringList parts;
    for (const auto &item : items)
      parts << item->AsText();
    return u'[' + parts.join(u',') + u']';
  }
  default:
    return {};
  }
}

QString DecodeJuiBytes(const QByteArray &ABytes) {
  if (ABytes.startsWith("\xEF\xBB\xBF"))
    return QString::fromUtf8(ABytes.mid(3));
  // The bytes C3 A9 are valid UTF-8 and become one "é"; a lone E9 is not valid and becomes the
  // same "é" through Latin-1.
  if (HasHighByte(ABytes) && IsValidUtf8(ABytes))
    return QString::fromUtf8(ABytes);
  return QString::fromLatin1(ABytes);
}

std::shared_ptr<TJuiValue> ParseJuiText(const QString &AText, QString *AError) {
  return Parser(AText).ParseDocument(AError);
}

uint32_t JuiMemberHash(const QString &AName) {
  // Unsigned arithmetic gives the wrap modulo 2^32. "a" hashes to 0x9E370062 and "b" to
  // 0x9E370063, so "b" is visited before "a". An empty name hashes to 0.
  uint32_t h = 0;
  for (QChar c : AName)
    h = h * 129u + c.unicode() + 0x9E370001u;
  return h;
}

// The pointers refer into AObject.members: AObject must outlive the result and its members must
// not change meanwhile.
std::vector<const TJuiMember *> JuiMemberOrder(const TJuiValue &AObject) {
  std::vector<const TJuiMember *> order;
  for (const TJuiMember &m : AObject.members)
    order.push_back(&m);
  std::sort(order.begin(), order.end(), [](const TJuiMember *a, const TJuiMember *b) {
    const uint32_t ha = JuiMemberHash(a->first), hb = JuiMemberHash(b->first);
    if (ha != hb)
      return ha > hb;
    return a->first < b->first;
  });
  return order;
}
