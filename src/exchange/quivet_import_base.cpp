// The importer base; see quivet_import_base.h.
#include "exchange/quivet_import_base.h"

#include "base/bases/qvbase_formmessages.h"
#include "base/bases/tfrmappbaseform.h"
#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbaseuser.h"
#include "base/files/quivet_pathname.h"
#include "base/files/quivet_utils.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalattachstore.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/model/tqvbasethread.h"
#include "base/settings/tqvbasenet.h"
#include "platform/windowregistry.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// Gives the importers their shared steps: reading a source file within the account's limit,
// storing a note's body, copying a file into an attachment, refreshing the window and reporting
// errors. The user object leads to both the limit and the store. An importer makes a note and
// stores its body under the record lock, gives the lock back, then copies attachments and shows
// the note. Failures of reading, storing and copying go through ReportError, which keeps the first
// message for the caller.
constexpr qint64 CopyBlock = 65536;
constexpr int64_t DefaultMaxFileSize = 26214400; // 25 MiB
constexpr int64_t MegabyteLimitBound = 65565;
// The limit comes from the service: a value in bytes is held to the largest
// the megabyte form can name, so that no sum or product of it overflows.
constexpr int64_t LargestLimit = (MegabyteLimitBound - 1) * 1024 * 1024;

} // namespace

// The unit depends on the value's size: 10 gives 10 * 1024 * 1024 = 10485760 bytes, and 65564
// gives 68748836864, while 65565 is already taken as bytes. Negative values get the default, as 0
// does.
int64_t MaxImportFileSize(int64_t AMaxFileSize) {
  if (AMaxFileSize <= 0)
    return DefaultMaxFileSize;
  if (AMaxFileSize < MegabyteLimitBound)
    return AMaxFileSize * 1024 * 1024;
  return std::min(AMaxFileSize, LargestLimit);
}

// Takes the account's raw limit, not the result of MaxImportFileSize, and tests the same bounds so
// that the text agrees with the limit applied: 0 says 25 MB and 10 says 10 MB.
QString FileSizeLimitMessage(int64_t AMaxFileSize) {
  const QString prefix = QStringLiteral("提醒：您能上传的最大附件大小为 ");
  if (AMaxFileSize <= 0)
    return prefix + QStringLiteral("25 MB");
  if (AMaxFileSize < MegabyteLimitBound)
    return prefix + QString::number(AMaxFileSize) + QStringLiteral(" MB");
  return prefix + FormatFileSizeText(MaxImportFileSize(AMaxFileSize));
}

int64_t WriteAttachFile(TQVBaseLocalObjectsStore &AStore, PRT_Attach AAttach, QIODevice &ASource,
                        int64_t AMax) {
  TQVBaseLocalAttachStore *attachs = AStore.Attachs();
  // From here on the function leaves only at its end, so that the access is checked in again
  // whether the copy worked or not; a return inside the loop would skip that.
  PAttachFileAccess access = attachs->CheckOutAttachFileAccess(AAttach);
  if (!access)
    return -1;
  int64_t written = -1;
  if (QIODevice *writer = attachs->OpenAttachWriter(access)) {
    written = 0;
    QByteArray buffer(CopyBlock, Qt::Uninitialized);
    for (;;) {
      const qint64 got = ASource.read(buffer.data(), CopyBlock);
      // The sum is tested before the write, so the attachment never receives more than AMax bytes.
      // A source of exactly AMax bytes passes, since the last read adds 0. A short write counts as
      // a failure.
      if (got < 0 || written + got > AMax ||
          (got > 0 && writer->write(buffer.constData(), got) != got)) {
        written = -1;
        break;
      }
      written += got;
      if (got == 0)
        break;
    }
    attachs->CloseAttachWriter(access);
  }
  attachs->CheckInAttachFileAccess(access);
  return written;
}

void ShowImportProblem(TQVBaseApp *App, const QString &AMessage) {
  TQVBaseAppUIMgr *ui = App ? App->UI() : nullptr;
  if (ui && !AMessage.isEmpty())
    ui->TellProblem(AMessage);
}

TQVBaseImportFile::TQVBaseImportFile(TQVBaseApp *App, TQVBaseThread *AThread,
                                     TQVBaseQuivetUser *AUser, const QString &AFileName,
                                     PRT_Category ACategory)
    : fApp(App), fThread(AThread), fUser(AUser), fCategory(ACategory), fFileName(AFileName) {}

bool TQVBaseImportFile::StopRequested() const {
  return fThread && fThread->QVIsTerminated();
}

TQVBaseLocalObjectsStore *TQVBaseImportFile::Store() const {
  return fUser ? fUser->LocalStore() : nullptr;
}

void TQVBaseImportFile::DoRefreshMainForm() {
  try {
    TQVBaseAppUIMgr *ui = fApp ? fApp->UI() : nullptr;
    TfrmAppBaseForm *mainForm = ui ? ui->MainForm() : nullptr;
    qvplatform::WindowRegistry *windows = qvplatform::WindowRegistry::current();
    if (!mainForm || !windows)
      return;
    for (int32_t code : {QuivetMainFormCmd_RefreshUICategory, QuivetMainFormCmd_UpdateUINoteList}) {
      qvplatform::WindowMessage message;
      message.msg = QuivetMainFormCmd;
      message.wParam = code;
      message.lParam = 0;
      windows->sendMessage(mainForm->Handle(), message);
    }
  } catch (...) {
    // A window that fails to refresh does not stop the import.
  }
}

// Without a thread the refresh runs directly on the caller. The lambda holds a bare pointer to
// this importer, so it relies on QVSync1 returning only after it has run.
void TQVBaseImportFile::RefreshMainForm() {
  if (fThread)
    fThread->QVSync1(fThread, [this] { DoRefreshMainForm(); });
  else
    DoRefreshMainForm();
}

bool TQVBaseImportFile::ReadWholeFile(const QString &AFileName, const QString &ASource,
                                      QByteArray &ABytes) {
  // The raw limit is kept beside the converted one because the message works out its own unit from
  // it.
  const int64_t maxFileSize = fUser ? fUser->MaxFileSize() : 0;
  const int64_t limit = MaxImportFileSize(maxFileSize);
  QFile file(AFileName);
  if (!Store() || !Store()->Notes() || !file.exists())
    return false;
  if (!file.open(QIODevice::ReadOnly)) {
    ReportError(ASource, QStringLiteral("cannot read ") + AFileName);
    return false;
  }
  if (file.size() > limit) {
    ReportError(ASource, FileSizeLimitMessage(maxFileSize));
    return false;
  }
  // Read as the file holds it, never asking for the limit up front: the
  // limit can be tens of gigabytes, the file a few bytes.  It may have
  // grown since its size was checked, so the limit holds while it is read.
  constexpr qint64 Piece = 1 << 20;
  ABytes.clear();
  ABytes.reserve(file.size());
  while (ABytes.size() <= limit) {
    // Asks for at most one byte beyond the limit. With 26214400 bytes allowed, 25 full pieces may
    // be followed by a read of 1 byte: if it comes, the size passes the limit and the file is
    // refused below; if not, the file fits exactly.
    const QByteArray piece = file.read(std::min<qint64>(Piece, limit + 1 - ABytes.size()));
    if (piece.isEmpty())
      break;
    ABytes += piece;
  }
  // An empty piece means either the end of the file or a failed read, and only error() tells them
  // apart. On failure ABytes may hold part of the file.
  if (file.error() != QFileDevice::NoError || ABytes.size() > limit) {
    ReportError(ASource, QStringLiteral("cannot read ") + AFileName);
    return false;
  }
  return true;
}

bool TQVBaseImportFile::StoreNoteBody(PRT_Note ANote, const QString &AHtml,
                                      const QString &ASource) {
  // Not tested for null here: callers check Store() and Notes() before they make the note.
  TQVBaseLocalObjectsStore *store = Store();
  MarkNoteSyncUpdate(ANote, true);
  // Must come before the next line, which writes through ContentAccess.
  EnsureNoteContentAccess(ANote->RemoteInfo, ANote);
  ANote->RemoteInfo.ContentAccess->NoteContent = AHtml;
  MarkNoteContentChanged(ANote);
  if (!store->Notes()->SaveNoteContent(ANote, true, int32_t(AHtml.size()))) {
    ReportError(ASource, QStringLiteral("cannot store the note of ") + fFileName);
    return false;
  }
  // Reached only once the body is saved. A store without categories still counts as success.
  if (store->Categories())
    store->Categories()->SetNoteCategory(ANote, fCategory);
  return true;
}

QString TQVBaseImportFile::FilesSite() const {
  TQVBaseNet *net = fApp ? fApp->Net() : nullptr;
  return net ? net->DefApiProto() + net->quivet_files_site() : QString();
}

PRT_Attach TQVBaseImportFile::AttachFile(TAttachNodeList &AList, PRT_Note ANote,
                                         const QString &APath, const QString &ASource) {
  TQVBaseLocalObjectsStore *store = Store();
  const int64_t maxFileSize = fUser ? fUser->MaxFileSize() : 0;
  const int64_t limit = MaxImportFileSize(maxFileSize);
  QFile file(APath);
  // A missing file has size 0 and passes this test; it then fails to open and is reported as
  // unreadable.
  if (file.size() > limit) {
    ReportError(ASource, FileSizeLimitMessage(maxFileSize));
    return nullptr;
  }
  // The file is opened before NewAttach is called, so an unreadable file leaves no attachment
  // record behind.
  PRT_Attach attach = store && store->Attachs() && file.open(QIODevice::ReadOnly)
                          ? store->Attachs()->NewAttach(ANote, chgNew, 0)
                          : nullptr;
  if (!attach) {
    ReportError(ASource, QStringLiteral("cannot read ") + APath);
    return nullptr;
  }
  attach->RemoteInfo.AttachName = SafePathName(QFileInfo(APath).fileName());
  attach->RemoteInfo.AttachType = attAttachment;
  MarkAttachChanged(attach);
  // Added before the copy, so AList holds the attachment even when the copy fails and nullptr is
  // returned.
  AddAttachNode(AList, attach);
  const int64_t size = WriteAttachFile(*store, attach, file, limit);
  if (size < 0) {
    ReportError(ASource, QStringLiteral("cannot copy ") + APath);
    return nullptr;
  }
  // The size is the count of bytes copied, not file.size(), which may have changed meanwhile. It
  // is set before SaveChange so that the saved record carries it.
  attach->RemoteInfo.RemoteSize = int32_t(size);
  attach->LocalInfo.LocalSize = int32_t(size);
  store->Attachs()->SaveChange(nullptr, attach);
  return attach;
}

void TQVBaseImportFile::ShowStoredNote() {
  RefreshMainForm();
  NoteMade();
}

// Without a store the returned lock owns no mutex, so callers can hold it either way.
std::unique_lock<std::recursive_mutex> TQVBaseImportFile::LockRecords() const {
  TQVBaseLocalObjectsStore *store = Store();
  return store ? store->LockRecordsServingUi() : std::unique_lock<std::recursive_mutex>();
}

void TQVBaseImportFile::ReportError(const QString &ASource, const QString &AMessage) {
  // An empty message does not take the place of the first error; the next one that has text does.
  if (fErrorMessage.isEmpty())
    fErrorMessage = AMessage;
  if (fUser)
    fUser->QVLog(ASource, AMessage, false, 0);
}
