// Encoding detection and the strict conversions of the notepad's files (see
// tqvtextfile.h).  Every conversion goes through iconv, strictly: an invalid
// or cut sequence, or a character the target cannot hold, fails the whole
// conversion and says where.
#include "notepad/tqvtextfile.h"

#include "base/files/qvtextcharset.h"
#include "platform/filesync.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <iconv.h>

namespace {

constexpr qint64 kReadChunk = 1 << 20;

const QByteArray kUtf8Bom("\xEF\xBB\xBF", 3);
const QByteArray kUtf16LeBom("\xFF\xFE", 2);
const QByteArray kUtf16BeBom("\xFE\xFF", 2);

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
    // A null input flushes the shift state of stateful encodings at the end.
    const size_t r = inLeft ? iconv(cd, &in, &inLeft, &out, &outLeft)
                            : iconv(cd, nullptr, nullptr, &out, &outLeft);
    AOut->append(buffer.constData(), buffer.size() - qsizetype(outLeft));
    if (r == size_t(-1) && errno == E2BIG)
      continue;
    // A positive count means characters were converted irreversibly.
    if (r != 0) {
      ok = false;
      *AFailedAt = in - AIn.constData();
    }
    if (!ok || inLeft == 0)
      break;
  }
  iconv_close(cd);
  return ok;
}

std::optional<QString> DecodeStrict(const QByteArray &ABytes, const QByteArray &AEncoding) {
  QByteArray utf16;
  qsizetype failedAt = 0;
  if (!Convert(AEncoding.constData(), "UTF-16LE", ABytes, &utf16, &failedAt))
    return std::nullopt;
  return QString(reinterpret_cast<const QChar *>(utf16.constData()), utf16.size() / 2);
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

std::optional<TTextDocument> DecodeWithBom(const QByteArray &ABytes, const QByteArray &ABom,
                                           const QByteArray &AEncoding) {
  if (ABytes.size() <= ABom.size() || !ABytes.startsWith(ABom))
    return std::nullopt;
  const auto text = DecodeStrict(ABytes.mid(ABom.size()), AEncoding);
  if (!text)
    return std::nullopt;
  return MakeDocument(*text, {AEncoding, true});
}

QByteArray BomOf(const TTextEncoding &AEncoding) {
  if (!AEncoding.Bom)
    return {};
  if (AEncoding.Name == "UTF-8")
    return kUtf8Bom;
  if (AEncoding.Name == "UTF-16LE")
    return kUtf16LeBom;
  if (AEncoding.Name == "UTF-16BE")
    return kUtf16BeBom;
  return {};
}

} // namespace

TTextDocument TQVTextFile::Decode(const QByteArray &ABytes) {
  if (auto doc = DecodeWithBom(ABytes, kUtf8Bom, "UTF-8"))
    return *doc;
  if (auto text = DecodeStrict(ABytes, "UTF-8"))
    return MakeDocument(*text, TTextEncoding::Utf8());
  if (auto doc = DecodeWithBom(ABytes, kUtf16LeBom, "UTF-16LE"))
    return *doc;
  if (auto doc = DecodeWithBom(ABytes, kUtf16BeBom, "UTF-16BE"))
    return *doc;
  for (const QByteArray &name : LegacyTextEncodings(ABytes))
    if (!name.isEmpty())
      if (auto text = DecodeStrict(ABytes, name))
        return MakeDocument(*text, {name, false});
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
  const QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
  QByteArray bytes;
  qsizetype failedAt = 0;
  if (!Convert("UTF-16LE", AEncoding.Name.constData(), utf16, &bytes, &failedAt)) {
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
