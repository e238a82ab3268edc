// The HTML importer; see quivet_import_html.h.
#include "exchange/quivet_import_html.h"

#include "exchange/quivet_import_text.h"

#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"

#include <QFileInfo>
#include <QStringDecoder>

namespace {

const char *const HtmlLogSource = "quivet.import.html";

// Without a mark or a meta charset, Qt's answer for HTML is UTF-8 whatever
// the bytes: only a named encoding is taken from it.
QString DecodeHtml(const QByteArray &ABytes) {
  const QByteArray head = ABytes.left(1024).toLower();
  const bool named =
      QStringConverter::encodingForData(ABytes).has_value() || head.contains("charset");
  QStringDecoder decoder = QStringDecoder::decoderForHtml(ABytes);
  if (!named || !decoder.isValid())
    return DecodeText(ABytes);
  return decoder.decode(ABytes);
}

} // namespace

int32_t TQVImportFile_Html::DoImportFile(TQVBaseThread *, const QString &AFileName,
                                         PRT_Category ACategory) {
  if (ACategory)
    fCategory = ACategory;
  QByteArray bytes;
  if (!ReadWholeFile(AFileName, HtmlLogSource, bytes))
    return 0;
  const QString html = DecodeHtml(bytes);
  {
    auto records = LockRecords();
    PRT_Note note = Store()->Notes()->NewNote(fCategory);
    if (!note) {
      ReportError(HtmlLogSource, QStringLiteral("no new note can be made for ") + AFileName);
      return 0;
    }
    note->RemoteInfo.NoteTitle = QFileInfo(AFileName).fileName();
    if (!StoreNoteBody(note, html, HtmlLogSource))
      return 0;
  }
  ShowStoredNote();
  return 1;
}
