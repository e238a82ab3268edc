// The exporter base; see quivet_export_base.h.
#include "exchange/quivet_export_base.h"

#include "base/bases/tqvbaseuser.h"
#include "base/files/quivet_utils.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/store/tqvlocalattachstore.h"
#include "platform/filesync.h"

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
  if (!notes->LoadNoteContent(ANote) || !ANote->RemoteInfo.ContentAccess) {
    notes->UnLoadNoteContent(ANote);
    return false;
  }
  AHtml = ANote->RemoteInfo.ContentAccess->NoteContent;
  notes->UnLoadNoteContent(ANote);
  return true;
}

bool TQVBaseExportFile::WriteUtf8WithBom(const QString &AFileName, const QString &AText) {
  if (!TQVLocalAttachStore::SaveBytesToFile(QByteArray("\xEF\xBB\xBF") + AText.toUtf8(), AFileName))
    return false;
  qvplatform::syncFolderOf(AFileName);
  return true;
}

QString RemoveInvalidFileNameChars(const QString &AText) {
  return RemoveCharsInSet(AText);
}
