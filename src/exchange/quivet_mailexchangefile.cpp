// The mail exchange file's writer and reader (layout and the two encodings
// that keep every text exact: quivet_mailexchangefile.h).
//
// A third one is needed because an XML reader turns every CR LF and lone CR
// into LF, CDATA sections included: a CR of a title, body or name is written
// as the reference "&#13;" (outside CDATA, between two sections in the body),
// which the reader returns as the CR it was.

#include "exchange/quivet_mailexchangefile.h"

#include "base/files/quivet_pathname.h"

#include "platform/knownfolders.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <QXmlStreamReader>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kEncodingAttr = QStringLiteral("encoding");
const QString kUtf16Base64 = QStringLiteral("utf-16le-base64");

// The characters XML 1.0 allows. NeedsBase64 passes single UTF-16 units, so the range above U+FFFF
// is not reached from there; it steps over whole surrogate pairs itself.
bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// A high surrogate followed by a low one is a valid character and is skipped as a pair; a
// surrogate left alone, or a forbidden character, sends the whole text to Base64. An empty text
// needs none.
bool NeedsBase64(const QString &AText) {
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const QChar c = AText.at(i);
    if (c.isHighSurrogate() && i + 1 < AText.size() && AText.at(i + 1).isLowSurrogate()) {
      ++i;
      continue;
    }
    if (c.isSurrogate() || !IsXmlChar(c.unicode()))
      return true;
  }
  return false;
}

// Each code unit goes in low byte first, whatever the machine's order. "A" (U+0041) gives the
// bytes 41 00 and so "QQA=". Lone surrogates survive because no conversion to UTF-8 takes place.
QByteArray Base64Of(const QString &AText) {
  QByteArray units;
  units.reserve(AText.size() * 2);
  for (QChar c : AText) {
    units.append(char(c.unicode() & 0xFF));
    units.append(char(c.unicode() >> 8));
  }
  return units.toBase64();
}

bool TextOfBase64(QStringView ABase64, QString &AText) {
  // ABase64 may view AText's own characters, as in ReadText, so the Latin-1 copy must be taken
  // before AText is resized. Trimming removes the line breaks and tabs ContentElement puts around
  // the Base64.
  auto decoded = QByteArray::fromBase64Encoding(ABase64.trimmed().toLatin1(),
                                                QByteArray::AbortOnBase64DecodingErrors);
  // Two bytes make one code unit, so an odd count cannot come from Base64Of. AText is left as it
  // was on failure.
  if (!decoded || decoded.decoded.size() % 2 != 0)
    return false;
  const QByteArray &units = decoded.decoded;
  AText.resize(units.size() / 2);
  // The casts to uchar keep a byte of 0x80 or more from being sign-extended into the other half of
  // the unit.
  for (qsizetype i = 0; i < AText.size(); ++i)
    AText[i] = QChar(char16_t(uchar(units[2 * i]) | (uchar(units[2 * i + 1]) << 8)));
  return true;
}

QByteArray EscapedText(const QString &AText) {
  QByteArray out;
  // Going byte by byte is enough: the four characters replaced are ASCII, and no byte of a longer
  // UTF-8 sequence has an ASCII value.
  for (char c : AText.toUtf8()) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '\r':
      out += "&#13;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

// The body as CDATA sections, split at "]]>" and around each CR.
QByteArray CDataSections(const QString &ABody) {
  QByteArray body = ABody.toUtf8();
  // For "a]]>b" the first section ends up holding "a]]" and the second ">b". This must run before
  // the CR replacement, whose own inserted "]]>" would otherwise be split as if it were text.
  body.replace("]]>", "]]]]><![CDATA[>");
  body.replace("\r", "]]>&#13;<![CDATA[");
  return "<![CDATA[" + body + "]]>";
}

QByteArray TextElement(const char *AName, const QString &AText) {
  const QByteArray name(AName);
  if (NeedsBase64(AText))
    return "<" + name + " encoding=\"utf-16le-base64\">" + Base64Of(AText) + "</" + name + ">";
  return "<" + name + ">" + EscapedText(AText) + "</" + name + ">";
}

QByteArray ContentElement(const QString &ABody) {
  if (NeedsBase64(ABody))
    return "<content encoding=\"utf-16le-base64\">\r\n\t\t" + Base64Of(ABody) + "\r\n\t</content>";
  return "<content>\r\n\t\t" + CDataSections(ABody) + "\r\n\t</content>";
}

class MailExchangeReader {
public:
  explicit MailExchangeReader(const QByteArray &ABytes) : fXml(ABytes) {}
  bool Read(TMailExchangeData &AData, QString &AError);

private:
  bool NextStart();
  bool ReadText(QString &AText);
  bool ReadContent(QString &AText);
  bool ReadAttachments(QStringList &ANames);
  bool Fail(const QString &AWhy);

  QXmlStreamReader fXml;
  QString fError;
};

bool MailExchangeReader::Fail(const QString &AWhy) {
  // The first reason is kept, so a later and vaguer one, such as that of the root check in Read,
  // does not hide it. The constant false lets callers return the call itself.
  if (fError.isEmpty())
    fError = AWhy;
  return false;
}

// The next start element inside the current one; false at its end, on a
// DTD or on broken XML.
bool MailExchangeReader::NextStart() {
  while (!fXml.atEnd()) {
    switch (fXml.readNext()) {
    case QXmlStreamReader::DTD:
      return Fail(QStringLiteral("a DTD is not accepted"));
    case QXmlStreamReader::StartElement:
      return true;
    case QXmlStreamReader::EndElement:
      return false;
    default:
      break;
    }
  }
  return false;
}

bool MailExchangeReader::ReadText(QString &AText) {
  // The attribute must be looked at first, because readElementText moves the reader on to the end
  // element. That call also raises an XML error when the element has a child.
  const bool base64 = fXml.attributes().value(kEncodingAttr) == kUtf16Base64;
  AText = fXml.readElementText();
  if (fXml.hasError())
    return false;
  return !base64 || TextOfBase64(AText, AText) || Fail(QStringLiteral("bad Base64 text"));
}

// Every CDATA section and every text that is not layout whitespace.
bool MailExchangeReader::ReadContent(QString &AText) {
  if (fXml.attributes().value(kEncodingAttr) == kUtf16Base64)
    return ReadText(AText);
  AText.clear();
  while (!fXml.atEnd()) {
    fXml.readNext();
    // A child element is refused below, so the first end element met here is that of "content"
    // itself.
    if (fXml.isEndElement())
      return true;
    if (fXml.isStartElement())
      return Fail(QStringLiteral("an element inside \"content\""));
    // The line breaks and tabs the writer lays out around the sections are dropped, while
    // whitespace inside a CDATA section belongs to the body and is kept.
    if (fXml.isCharacters() && (fXml.isCDATA() || !fXml.isWhitespace()))
      AText += fXml.text();
  }
  return false;
}

// The inner loop ends with each "attachment", the outer one with "attachments"; unknown elements
// are skipped whole. NextStart also answers false on broken XML or a DTD, so the last line tells a
// normal end from a failure.
bool MailExchangeReader::ReadAttachments(QStringList &ANames) {
  while (NextStart()) {
    if (fXml.name() != QLatin1String("attachment")) {
      fXml.skipCurrentElement();
      continue;
    }
    while (NextStart()) {
      if (fXml.name() != QLatin1String("file")) {
        fXml.skipCurrentElement();
        continue;
      }
      QString name;
      if (!ReadText(name))
        return false;
      if (!IsSafePathName(name))
        return Fail(QStringLiteral("attachment name \"%1\" is not a plain file name").arg(name));
      ANames << name;
    }
  }
  return fError.isEmpty() && !fXml.hasError();
}

bool MailExchangeReader::Read(TMailExchangeData &AData, QString &AError) {
  AData = {};
  bool ok = NextStart() && fXml.name() == QLatin1String("quivet");
  if (!ok)
    Fail(QStringLiteral("the root element is not \"quivet\""));
  while (ok && NextStart()) {
    if (fXml.name() == QLatin1String("title"))
      ok = ReadText(AData.Title);
    else if (fXml.name() == QLatin1String("content"))
      ok = ReadContent(AData.Content);
    else if (fXml.name() == QLatin1String("attachments"))
      ok = ReadAttachments(AData.Attachments);
    else
      fXml.skipCurrentElement();
  }
  // Reads on past the root's end to the end of the bytes, since the stream reader reports broken
  // or extra content there only when it gets to it.
  while (ok && !fXml.atEnd())
    ok = fXml.readNext() != QXmlStreamReader::DTD || Fail(QStringLiteral("a DTD is not accepted"));
  if (ok && fError.isEmpty() && !fXml.hasError())
    return true;
  AError = !fError.isEmpty() ? fError : fXml.errorString();
  if (AError.isEmpty())
    AError = QStringLiteral("not a mail exchange file");
  // Whatever was read before the failure is thrown away, so a caller never sees half a mail.
  AData = {};
  return false;
}

} // namespace

QByteArray WriteMailExchangeXml(const TMailExchangeData &AData) {
  QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<quivet>\r\n\t";
  xml += TextElement("title", AData.Title) + "\r\n\t";
  xml += ContentElement(AData.Content) + "\r\n\t";
  xml += "<attachments>";
  for (const QString &name : AData.Attachments)
    xml += "\r\n\t\t<attachment>\r\n\t\t\t" + TextElement("file", name) + "\r\n\t\t</attachment>";
  xml += "\r\n\t</attachments>\r\n</quivet>";
  return xml;
}

bool ReadMailExchangeXml(const QByteArray &ABytes, TMailExchangeData &AData, QString &AError) {
  if (ABytes.size() > kMailExchangeFileMax) {
    AError = QStringLiteral("the exchange file is too large");
    AData = {};
    return false;
  }
  return MailExchangeReader(ABytes).Read(AData, AError);
}

QString NewMailExchangeFolder(QString &AError) {
  const QString temp = qvplatform::KnownFolders::privateTemp();
  if (temp.isEmpty()) {
    AError = QStringLiteral("no private temporary folder");
    return {};
  }
  const QString folder = JoinPath(temp, QUuid::createUuid().toString(QUuid::WithBraces).toUpper());
  // mkdir fails when the name already exists, so an existing folder or link is never taken over,
  // and the mode is given at creation, leaving no moment with wider access. MailExchangeFolderOf
  // later asks for exactly this mode.
  if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) {
    AError = QStringLiteral("create temp directory failed");
    return {};
  }
  return IncludeTrailingSlash(folder);
}

// Checks the form of the path first, then what lies on the disk; the first test that fails ends it
// with an empty result.
QString MailExchangeFolderOf(const QString &AExchangeFile) {
  const QString temp = qvplatform::KnownFolders::privateTemp();
  const QFileInfo file(AExchangeFile);
  if (temp.isEmpty() || !file.isAbsolute() || file.fileName() != kMailExchangeFileName)
    return {};
  // A path with "..", "." or doubled slashes changes when cleaned and is refused, so the folder
  // and parent taken from it below are the ones written in it.
  if (QDir::cleanPath(AExchangeFile) != AExchangeFile)
    return {};
  const QString folder = file.path();
  const QString name = QFileInfo(folder).fileName();
  // The parents are compared in canonical form, so a temporary folder reached through a link still
  // matches. The GUID folder itself is left out of that and is tested by lstat below, which does
  // not follow a link.
  if (!name.startsWith(QLatin1Char('{')) || QUuid::fromString(name).isNull() ||
      QFileInfo(QFileInfo(folder).path()).canonicalFilePath() !=
          QFileInfo(temp).canonicalFilePath())
    return {};
  struct stat dirStat {
  }, fileStat{};
  // The mask takes in the set-id and sticky bits too: mode 01700 is refused just as 0750 is.
  if (::lstat(QFile::encodeName(folder).constData(), &dirStat) != 0 || !S_ISDIR(dirStat.st_mode) ||
      dirStat.st_uid != ::getuid() || (dirStat.st_mode & 07777) != 0700)
    return {};
  if (::lstat(QFile::encodeName(AExchangeFile).constData(), &fileStat) != 0 ||
      !S_ISREG(fileStat.st_mode) || fileStat.st_uid != ::getuid())
    return {};
  return IncludeTrailingSlash(folder);
}
