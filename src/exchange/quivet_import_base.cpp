// The importer base; see quivet_import_base.h.
#include "exchange/quivet_import_base.h"

#include "base/bases/qvbase_formmessages.h"
#include "base/bases/tfrmappbaseform.h"
#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbaseuser.h"
#include "base/files/quivet_utils.h"
#include "base/model/tqvbasethread.h"
#include "platform/windowregistry.h"

namespace {

constexpr int64_t DefaultMaxFileSize = 26214400; // 25 MiB
constexpr int64_t MegabyteLimitBound = 65565;

} // namespace

int64_t MaxImportFileSize(int64_t AMaxFileSize) {
  if (AMaxFileSize <= 0)
    return DefaultMaxFileSize;
  if (AMaxFileSize < MegabyteLimitBound)
    return AMaxFileSize * 1024 * 1024;
  return AMaxFileSize;
}

QString FileSizeLimitMessage(int64_t AMaxFileSize) {
  const QString prefix = QStringLiteral("提醒：您能上传的最大附件大小为 ");
  if (AMaxFileSize <= 0)
    return prefix + QStringLiteral("25 MB");
  if (AMaxFileSize < MegabyteLimitBound)
    return prefix + QString::number(AMaxFileSize) + QStringLiteral(" MB");
  return prefix + FormatFileSizeText(AMaxFileSize);
}

TQVBaseImportFile::TQVBaseImportFile(TQVBaseApp *App, TQVBaseThread *AThread,
                                     TQVBaseQuivetUser *AUser, const QString &AFileName,
                                     PRT_Category ACategory)
    : fApp(App), fThread(AThread), fUser(AUser), fCategory(ACategory), fFileName(AFileName) {}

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

void TQVBaseImportFile::RefreshMainForm() {
  if (fThread)
    fThread->QVSync1(fThread, [this] { DoRefreshMainForm(); });
  else
    DoRefreshMainForm();
}

void TQVBaseImportFile::ReportError(const QString &ASource, const QString &AMessage) {
  if (fErrorMessage.isEmpty())
    fErrorMessage = AMessage;
  if (fUser)
    fUser->QVLog(ASource, AMessage, false, 0);
}
