// Reading and writing the notepad's text files in the encoding they came in.
//
// A file is read whole into memory in chunks (never through a mapped view, so
// another program truncating it cannot fault the notepad), at most
// kMaxFileSize bytes.  Its encoding is the first of these that fits:
//
//   1. UTF-8 byte-order mark EF BB BF (and more bytes after it)
//   2. the whole file is valid UTF-8 (so plain ASCII reads as UTF-8)
//   3. the mark of UTF-32LE (FF FE 00 00), UTF-16LE (FF FE), UTF-32BE
//      (00 00 FE FF) or UTF-16BE (FE FF), then valid text in that encoding;
//      a file that is only the mark is an empty text with its mark
//   4. the legacy encodings of LegacyTextEncodings (base/files/
//      qvtextcharset.h: the one uchardet names, GB18030), the first in which
//      the whole file decodes
//   5. ISO-8859-1, which decodes any bytes; the result is marked Guessed
//
// Every step decodes strictly (never with replacement characters) and only
// counts when the text encodes back to the very same bytes: saving an
// unchanged text gives back the file, in every encoding.
//
// Line breaks become '\n' in the text.  The file's own break (CR LF, CR or
// LF, the first kind found) is kept and written back on save.
//
// Writing encodes the whole text first, strictly: a character the encoding
// cannot hold fails the encoding with its position, before any byte is
// written; the caller then asks the user (or saves in UTF-8 with consent).
// The bytes go to a temporary file beside the target, are synced and renamed
// over it, and the folder is synced: a failed save leaves the old file whole.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

enum class TTextLineBreak { LF, CRLF, CR };

struct TTextEncoding {
  QByteArray Name = "UTF-8"; // iconv's name of the encoding
  bool Bom = false;          // the file starts with the encoding's mark

  bool operator==(const TTextEncoding &) const = default;
  static TTextEncoding Utf8() { return {}; }
};

struct TTextDocument {
  QString Text; // line breaks as '\n'
  TTextEncoding Encoding;
  TTextLineBreak LineBreak = TTextLineBreak::LF;
  bool Guessed = false; // no encoding fitted; read byte for byte as ISO-8859-1
};

struct TTextEncodeError {
  qsizetype Position = -1; // index in the text of the first character that does not fit
  QString Message;
};

class TQVTextFile {
public:
  static constexpr qint64 kMaxFileSize = qint64(512) << 20;

  // The file's text; nullopt with AError set when it cannot be read.
  static std::optional<TTextDocument> Load(const QString &AFileName, QString *AError);
  // The text of bytes already read.
  static TTextDocument Decode(const QByteArray &ABytes);
  // The text of the bytes in the encoding (after its mark when Bom is set);
  // nullopt when they are not text of it that encodes back to the same bytes.
  static std::optional<TTextDocument> DecodeAs(const QByteArray &ABytes,
                                               const TTextEncoding &AEncoding);

  // The bytes of the text in the encoding with its mark and line breaks, or
  // nullopt with AError set when a character does not fit.
  static std::optional<QByteArray> Encode(const QString &AText, const TTextEncoding &AEncoding,
                                          TTextLineBreak ALineBreak, TTextEncodeError *AError);
  // Replaces the file with the bytes (see the head comment); false with
  // AError set when anything failed, the old file then unchanged.
  static bool Write(const QString &AFileName, const QByteArray &ABytes, QString *AError);
};
