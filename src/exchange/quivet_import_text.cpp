// The text importer; see quivet_import_text.h.
#include "exchange/quivet_import_text.h"

#include "base/bases/tqvbaseuser.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

const char *const LogSource = "quivet.import.text";

bool IsGone(PRT_Note ANote) {
  const TLocalSyncOperation op = ANote->LocalInfo.SyncOp;
  return ANote->RemoteInfo.IsEncrypted || ANote->BaseObj.DataChangeMode == chgInvalidData ||
         ANote->RemoteInfo.IsDeleted || op == soLocalDelete || op == soWaitRemote ||
         op == soInvalidData;
}

} // namespace

QString DecodeText(const QByteArray &ABytes) {
  std::optional<QStringConverter::Encoding> bom = QStringConverter::encodingForData(ABytes);
  QStringDecoder decoder(bom.value_or(QStringConverter::Utf8), QStringConverter::Flag::Stateless);
  QString text = decoder.decode(ABytes);
  if (text.startsWith(QChar(0xFEFF)))
    text.remove(0, 1);
  return text;
}

QString TextToNoteHtml(const QString &AText) {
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
  notes->AddLocalUrlNote(nullptr, AFileName, note);
  return note;
}

int32_t TQVImportFile_Text::DoImportFile(TQVBaseThread *, const QString &AFileName,
                                         PRT_Category ACategory) {
  if (ACategory)
    fCategory = ACategory;
  TQVBaseLocalObjectsStore *store = Store();
  QFile file(AFileName);
  if (!store || !store->Notes() || !file.open(QIODevice::ReadOnly))
    return 0;
  const int64_t limit = MaxImportFileSize(fUser->MaxFileSize());
  if (file.size() > limit) {
    ReportError(LogSource, FileSizeLimitMessage(fUser->MaxFileSize()));
    return 0;
  }
  const QByteArray bytes = file.read(limit + 1);
  if (file.error() != QFileDevice::NoError || bytes.size() > limit) {
    ReportError(LogSource, QStringLiteral("cannot read ") + AFileName);
    return 0;
  }
  PRT_Note note = TiedNote(AFileName);
  if (!note)
    return 0;
  const QString html = TextToNoteHtml(DecodeText(bytes));
  MarkNoteSyncUpdate(note, true);
  EnsureNoteContentAccess(note->RemoteInfo, note);
  note->RemoteInfo.ContentAccess->NoteContent = html;
  MarkNoteContentChanged(note);
  if (!store->Notes()->SaveNoteContent(note, true, int32_t(html.size()))) {
    ReportError(LogSource, QStringLiteral("cannot store the note of ") + AFileName);
    return 0;
  }
  if (store->Categories())
    store->Categories()->SetNoteCategory(note, fCategory);
  RefreshMainForm();
  return 1;
}
