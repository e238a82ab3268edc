// Encoding detection and the strict conversions of the notepad's files (see
// tqvtextfile.h).  Every conversion goes through iconv, strictly: an invalid
// or cut sequence, or a character the target cannot hold, fails the whole
// conversion and says where.
#include "notepad/tqvtextfile.h"

#include "base/files/qvtextcharset.h"
#include "platform/filesync.h"

#include <QFile>
#include <QHash>
#include <QSaveFile>

#include <array>
#include <cerrno>
#include <iconv.h>

namespace {

constexpr qint64 kReadChunk = 1 << 20;

const QByteArray kUtf8Bom("\xEF\xBB\xBF", 3);
const QByteArray kUtf16LeBom("\xFF\xFE", 2);
const QByteArray kUtf16BeBom("\xFE\xFF", 2);
const QByteArray kUtf32LeBom("\xFF\xFE\0\0", 4);
const QByteArray kUtf32BeBom("\0\0\xFE\xFF", 4);

// Converts AIn from AFrom to ATo; false with *AFailedAt (a byte offset into
// AIn) when a sequence is invalid, cut short or cannot be represented.
bool Convert(const char *AFrom, const char *ATo, const QByteArray &AIn, QByteArray *AOut,
             qsizetype *AFailedAt) {
  *AFailedAt = 0;
  iconv_t cd = iconv_open(ATo, AFrom);
  if (cd == reinterpret_cast<iconv_t>(-1))
    return false;
  AOut->clear();
  QByteArray buffer(64 * 1024, Qt::Uninitialized);
  char *in = const_cast<char *>(AIn.constData());
  size_t inLeft = size_t(AIn.size());
  bool ok = true;
  for (;;) {
    char *out = buffer.data();
    size_t outLeft = size_t(buffer.size());
    // Once the input is used up, a null input flushes what the converter
    // still holds: the shift state of stateful encodings, and the last
    // letter of code pages that wait to see whether a combining mark follows.
    const bool flushing = inLeft == 0;
    const size_t r = flushing ? iconv(cd, nullptr, nullptr, &out, &outLeft)
                              : iconv(cd, &in, &inLeft, &out, &outLeft);
    AOut->append(buffer.constData(), buffer.size() - qsizetype(outLeft));
    if (r == size_t(-1) && errno == E2BIG)
      continue;
    // A positive count means characters were converted irreversibly.
    if (r != 0) {
      ok = false;
      *AFailedAt = in - AIn.constData();
    }
    if (!ok || flushing)
      break;
  }
  iconv_close(cd);
  return ok;
}

QString FromUtf16Le(const QByteArray &AUtf16) {
  return QString(reinterpret_cast<const QChar *>(AUtf16.constData()), AUtf16.size() / 2);
}

QByteArray ToUtf16Le(const QString &AText) {
  return QByteArray(reinterpret_cast<const char *>(AText.utf16()), AText.size() * 2);
}

// The converters of these code pages join a letter and the combining mark
// after it into one precomposed character, which encodes back to other
// bytes; their files are decoded byte by byte instead, each byte to the one
// character it stands for.
bool JoinsCombiningMarks(const QByteArray &AEncoding) {
  return AEncoding == "WINDOWS-1255" || AEncoding == "WINDOWS-1258";
}

std::optional<QString> DecodeByteByByte(const QByteArray &ABytes, const QByteArray &AEncoding) {
  std::array<std::optional<QChar>, 256> table;
  for (int byte = 0; byte < 256; ++byte) {
    QByteArray utf16;
    qsizetype failedAt = 0;
    if (Convert(AEncoding.constData(), "UTF-16LE", QByteArray(1, char(byte)), &utf16, &failedAt) &&
        utf16.size() == 2)
      table[byte] = FromUtf16Le(utf16).at(0);
  }
  QString text(ABytes.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < ABytes.size(); ++i) {
    const auto &c = table[uchar(ABytes[i])];
    if (!c)
      return std::nullopt;
    text[i] = *c;
  }
  return text;
}

std::optional<QString> DecodeStrict(const QByteArray &ABytes, const QByteArray &AEncoding) {
  if (JoinsCombiningMarks(AEncoding))
    return DecodeByteByByte(ABytes, AEncoding);
  QByteArray utf16;
  qsizetype failedAt = 0;
  if (!Convert(AEncoding.constData(), "UTF-16LE", ABytes, &utf16, &failedAt))
    return std::nullopt;
  return FromUtf16Le(utf16);
}

TTextLineBreak FirstLineBreak(const QString &AText) {
  for (qsizetype i = 0; i < AText.size(); ++i) {
    if (AText[i] == u'\n')
      return TTextLineBreak::LF;
    if (AText[i] == u'\r')
      return i + 1 < AText.size() && AText[i + 1] == u'\n' ? TTextLineBreak::CRLF
                                                           : TTextLineBreak::CR;
  }
  return TTextLineBreak::LF;
}

TTextDocument MakeDocument(QString AText, TTextEncoding AEncoding, bool AGuessed = false) {
  TTextDocument doc;
  doc.LineBreak = FirstLineBreak(AText);
  doc.Text = AText.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
  doc.Encoding = std::move(AEncoding);
  doc.Guessed = AGuessed;
  return doc;
}

QByteArray BomOf(const TTextEncoding &AEncoding) {
  if (!AEncoding.Bom)
    return {};
  static const QHash<QByteArray, QByteArray> marks{{"UTF-8", kUtf8Bom},
                                                   {"UTF-16LE", kUtf16LeBom},
                                                   {"UTF-16BE", kUtf16BeBom},
                                                   {"UTF-32LE", kUtf32LeBom},
                                                   {"UTF-32BE", kUtf32BeBom}};
  return marks.value(AEncoding.Name);
}

// The detector names UTF-16 and UTF-32 only for their marks, which the steps
// before it read in their byte order; its converters would write the
// machine's order instead.
bool IsDetectorCandidate(const QByteArray &AName) {
  return !AName.isEmpty() && AName != "UTF-16" && AName != "UTF-32";
}

} // namespace

std::optional<TTextDocument> TQVTextFile::DecodeAs(const QByteArray &ABytes,
                                                   const TTextEncoding &AEncoding) {
  const QByteArray bom = BomOf(AEncoding);
  if (AEncoding.Bom && (bom.isEmpty() || !ABytes.startsWith(bom)))
    return std::nullopt;
  const QByteArray body = ABytes.mid(bom.size());
  const auto text = DecodeStrict(body, AEncoding.Name);
  if (!text)
    return std::nullopt;
  // Some converters map two byte sequences to one character; such a file
  // would change on an unchanged save, so it does not count as this encoding.
  QByteArray again;
  qsizetype failedAt = 0;
  if (!Convert("UTF-16LE", AEncoding.Name.constData(), ToUtf16Le(*text), &again, &failedAt) ||
      again != body)
    return std::nullopt;
  return MakeDocument(*text, AEncoding);
}

TTextDocument TQVTextFile::Decode(const QByteArray &ABytes) {
  if (ABytes.size() > kUtf8Bom.size())
    if (auto doc = DecodeAs(ABytes, {"UTF-8", true}))
      return *doc;
  if (auto doc = DecodeAs(ABytes, TTextEncoding::Utf8()))
    return *doc;
  // UTF-32LE's mark begins with UTF-16LE's, so it is tried first.  A mark
  // alone is an empty text that keeps its mark.
  for (const char *unicode : {"UTF-32LE", "UTF-16LE", "UTF-32BE", "UTF-16BE"})
    if (auto doc = DecodeAs(ABytes, {unicode, true}))
      return *doc;
  for (const QByteArray &name : LegacyTextEncodings(ABytes))
    if (IsDetectorCandidate(name))
      if (auto doc = DecodeAs(ABytes, {name, false}))
        return *doc;
  return MakeDocument(QString::fromLatin1(ABytes), {"ISO-8859-1", false}, true);
}

std::optional<TTextDocument> TQVTextFile::Load(const QString &AFileName, QString *AError) {
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly)) {
    *AError = file.errorString();
    return std::nullopt;
  }
  QByteArray bytes;
  // The size is read as the file is, chunk by chunk: a file that shrinks
  // meanwhile just ends earlier, one that grows past the cap is refused.
  for (;;) {
    const QByteArray chunk = file.read(kReadChunk);
    if (chunk.isEmpty()) {
      if (file.error() != QFileDevice::NoError) {
        *AError = file.errorString();
        return std::nullopt;
      }
      break;
    }
    bytes += chunk;
    if (bytes.size() > kMaxFileSize) {
      *AError = QStringLiteral("文件太大，无法打开");
      return std::nullopt;
    }
  }
  return Decode(bytes);
}

std::optional<QByteArray> TQVTextFile::Encode(const QString &AText, const TTextEncoding &AEncoding,
                                              TTextLineBreak ALineBreak, TTextEncodeError *AError) {
  QString text = AText;
  if (ALineBreak == TTextLineBreak::CRLF)
    text.replace(u'\n', QLatin1String("\r\n"));
  else if (ALineBreak == TTextLineBreak::CR)
    text.replace(u'\n', u'\r');
  QByteArray bytes;
  qsizetype failedAt = 0;
  if (!Convert("UTF-16LE", AEncoding.Name.constData(), ToUtf16Le(text), &bytes, &failedAt)) {
    // Map the position back to the text without the widened line breaks.
    const QString before = text.left(failedAt / 2);
    AError->Position =
        failedAt / 2 - (ALineBreak == TTextLineBreak::CRLF ? before.count(u'\r') : 0);
    AError->Message = QStringLiteral("编码 %1 无法保存字符 “%2”")
                          .arg(QString::fromLatin1(AEncoding.Name), text.mid(failedAt / 2, 1));
    return std::nullopt;
  }
  return BomOf(AEncoding) + bytes;
}

bool TQVTextFile::Write(const QString &AFileName, const QByteArray &ABytes, QString *AError) {
  QSaveFile file(AFileName);
  file.setDirectWriteFallback(false);
  if (!file.open(QIODevice::WriteOnly) || file.write(ABytes) != ABytes.size() || !file.commit()) {
    *AError = file.errorString();
    file.cancelWriting();
    return false;
  }
  if (!qvplatform::syncFolderOf(AFileName)) {
    *AError = QStringLiteral("无法同步文件夹: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    return false;
  }
  return true;
}
