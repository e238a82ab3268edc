// The exporter base; see quivet_export_base.h.
#include "exchange/quivet_export_base.h"

#include "base/db/writefolder.h"

#include "base/bases/tqvbaseuser.h"
#include "base/files/quivet_utils.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"

// Holds the steps the HTML and text exporters share: CopyNoteHtml takes the body out under the
// store's record lock, and WriteUtf8WithBom writes the finished text once that lock is gone.
const QString UntitledExportName = QStringLiteral("未命名笔记");

TQVBaseLocalObjectsStore *TQVBaseExportFile::Store() const {
  return fUser ? fUser->LocalStore() : nullptr;
}

bool TQVBaseExportFile::CopyNoteHtml(PRT_Note ANote, QString &AHtml) {
  TQVBaseLocalObjectsStore *store = Store();
  if (!store || !store->Notes() || !ANote)
    return false;
  TQVBaseLocalNoteStore *notes = store->Notes();
  // A sync thread's upload loads and unloads the same body.
  auto records = store->LockRecordsServingUi();
  if (ANote->RemoteInfo.ContentAccess) {
    AHtml = ANote->RemoteInfo.ContentAccess->NoteContent;
    return true;
  }
  // Both the result and the pointer are checked before the body is read, and the failing path
  // unloads too, so each load here is paired with an unload.
  if (!notes->LoadNoteContent(ANote) || !ANote->RemoteInfo.ContentAccess) {
    notes->UnLoadNoteContent(ANote);
    return false;
  }
  AHtml = ANote->RemoteInfo.ContentAccess->NoteContent;
  notes->UnLoadNoteContent(ANote);
  return true;
}

bool TQVBaseExportFile::DoExportNote(PRT_Note ANote, const QString &AFileName) {
  // "out/a.b.txt" gives the folder "out/", the stem "a.b" and the extension ".txt". Without a
  // slash the index is -1, so mid(0) keeps the whole name and the folder is ".".
  const qsizetype slash = AFileName.lastIndexOf(QLatin1Char('/'));
  const QString file = AFileName.mid(slash + 1);
  const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
  TWriteFolder folder(slash < 0 ? QStringLiteral(".") : AFileName.left(slash + 1));
  return ExportNoteTo(ANote, folder, dot < 0 ? file : file.left(dot),
                      dot < 0 ? QString() : file.mid(dot));
}

bool TQVBaseExportFile::WriteUtf8WithBom(TWriteFolder &AFolder, const QString &AStem,
                                         const QString &AExt, const QString &AText) {
  return !AFolder.WriteNew(AStem, AExt, QByteArray("\xEF\xBB\xBF") + AText.toUtf8()).isEmpty();
}

QString RemoveInvalidFileNameChars(const QString &AText) {
  return RemoveCharsInSet(AText);
}
