// The text importer; see quivet_import_text.h.
#include "exchange/quivet_import_text.h"

#include "base/bases/tqvbaseuser.h"
#include "base/files/qvtextcharset.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <optional>

namespace {

const char *const TextLogSource = "quivet.import.text";

// Any one of these states is enough. TiedNote then leaves the note as it is and ties a new one to
// the path, so an import never writes a body into an encrypted or deleted note.
bool IsGone(PRT_Note ANote) {
  const TLocalSyncOperation op = ANote->LocalInfo.SyncOp;
  return ANote->RemoteInfo.IsEncrypted || ANote->BaseObj.DataChangeMode == chgInvalidData ||
         ANote->RemoteInfo.IsDeleted || op == soLocalDelete || op == soWaitRemote ||
         op == soInvalidData;
}

} // namespace

namespace {

// The text when every byte decodes in AEncoding; nullopt otherwise.
std::optional<QString> DecodeStrictly(const QByteArray &ABytes, const QByteArray &AEncoding) {
  // Stateless makes a sequence cut off at the end of the bytes an error instead of keeping it for
  // a later call, so UTF-8 text that ends in half a character is not taken as UTF-8.
  QStringDecoder decoder(AEncoding.constData(), QStringConverter::Flag::Stateless);
  if (!decoder.isValid())
    return std::nullopt;
  QString text = decoder.decode(ABytes);
  if (decoder.hasError())
    return std::nullopt;
  return text;
}

} // namespace

QString DecodeText(const QByteArray &ABytes) {
  if (std::optional<QStringConverter::Encoding> bom = QStringConverter::encodingForData(ABytes)) {
    QStringDecoder decoder(*bom, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(ABytes);
    if (text.startsWith(QChar(0xFEFF)))
      text.remove(0, 1);
    return text;
  }
  if (std::optional<QString> text = DecodeStrictly(ABytes, "UTF-8"))
    return *text;
  // The order of the list decides, since the first encoding that takes every byte wins even if a
  // later one would too.
  for (const QByteArray &encoding : LegacyTextEncodings(ABytes)) {
    if (encoding.isEmpty())
      continue;
    if (std::optional<QString> text = DecodeStrictly(ABytes, encoding))
      return *text;
  }
  return QString::fromLatin1(ABytes);
}

QString TextToNoteHtml(const QString &AText) {
  // CR LF stands first among the alternatives so that it counts as one break. "a\r\nb\n" splits
  // into "a", "b" and "", the last is dropped, and two paragraphs result; an empty text gives an
  // empty body.
  static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
  QStringList lines = AText.split(lineBreak);
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast(); // a final line break ends the last line, it opens none
  for (QString &line : lines)
    line = QStringLiteral("<p>") + line + QStringLiteral("</p>");
  return lines.join(QStringLiteral("\r\n"));
}

PRT_Note TQVImportFile_Text::TiedNote(const QString &AFileName) {
  TQVBaseLocalNoteStore *notes = Store()->Notes();
  PRT_Note note = notes->GetLocalUrlNote(nullptr, AFileName);
  if (note && !IsGone(note))
    return note;
  note = notes->NewNote(fCategory);
  if (!note)
    return nullptr;
  note->RemoteInfo.NoteTitle = QFileInfo(AFileName).fileName();
  // Ties the path to the new note, so the next import of this file finds it through
  // GetLocalUrlNote.
  notes->AddLocalUrlNote(nullptr, AFileName, note);
  return note;
}

int32_t TQVImportFile_Text::DoImportFile(TQVBaseThread *, const QString &AFileName,
                                         PRT_Category ACategory) {
  if (ACategory)
    fCategory = ACategory;
  QByteArray bytes;
  if (!ReadWholeFile(AFileName, TextLogSource, bytes))
    return 0;
  const QString html = TextToNoteHtml(DecodeText(bytes));
  {
    // Held to the end of this block: the note is found or made and its body stored under one lock,
    // which is let go before ShowStoredNote.
    auto records = LockRecords();
    PRT_Note note = TiedNote(AFileName);
    if (!note || !StoreNoteBody(note, html, TextLogSource))
      return 0;
  }
  ShowStoredNote();
  return 1;
}
