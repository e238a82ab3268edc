// The import manager and its thread; see quivet_import.h.
#include "exchange/quivet_import.h"

#include "exchange/quivet_import_asattach.h"
#include "exchange/quivet_import_evernote.h"
#include "exchange/quivet_import_html.h"
#include "exchange/quivet_import_quivetv1.h"
#include "exchange/quivet_import_text.h"

#include "base/bases/qvbase_formmessages.h"
#include "base/bases/tfrmappbaseform.h"
#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbaseuser.h"
#include "base/files/quivet_utils.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "platform/quivetappcmd.h"
#include "platform/windowregistry.h"

#include <QFileInfo>

namespace {

// Imports files in the background: the manager queues jobs of paths, and its thread takes them in
// order and picks an importer by each file's extension. TakeJob clears fThreadRunning in the same
// locked step that finds fQueue empty, so ImportFiles either reaches a thread that will look again
// or starts a new one. After the last job the thread saves the notes, shows the outcome on the UI
// thread unless cancelled, and calls ThreadDone.
constexpr int32_t SyncKindAuto = 2;

template <class TImporter>
std::unique_ptr<TQVBaseImportFile> Make(TQVBaseApp *App, TQVBaseThread *AThread,
                                        TQVBaseQuivetUser *AUser, const QString &APath,
                                        PRT_Category ACategory) {
  return std::make_unique<TImporter>(App, AThread, AUser, APath, ACategory);
}

} // namespace

std::unique_ptr<TQVBaseImportFile> NewImporter(TQVBaseApp *App, TQVBaseThread *AThread,
                                               TQVBaseQuivetUser *AUser, const QString &APath,
                                               PRT_Category ACategory, QString &AMessage) {
  // Just the last suffix counts, in lower case: "a.tar.TXT" gives ".txt". The tests look for a
  // part of it, so ".xhtml" goes to the HTML importer, while ".htm" matches none and becomes an
  // attachment.
  const QString suffix = QFileInfo(APath).suffix();
  const QString ext = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix.toLower();
  if (ext.contains(QLatin1String("quivet")))
    return Make<TQVImportFile_QuivetV1>(App, AThread, AUser, APath, ACategory);
  if (ext.contains(QLatin1String("enex")) || ext.contains(QLatin1String("ynote")))
    return Make<TQVImportFile_Evernote>(App, AThread, AUser, APath, ACategory);
  if (ext.contains(QLatin1String("txt")))
    return Make<TQVImportFile_Text>(App, AThread, AUser, APath, ACategory);
  if (ext.contains(QLatin1String("html")))
    return Make<TQVImportFile_Html>(App, AThread, AUser, APath, ACategory);
  // A folder or missing path gives nullptr without a message, a file over the limit gives nullptr
  // with one, and a file of exactly the limit still passes.
  const QFileInfo info(APath);
  if (!info.isFile())
    return nullptr;
  const int64_t maxFileSize = AUser ? AUser->MaxFileSize() : 0;
  if (info.size() > MaxImportFileSize(maxFileSize)) {
    AMessage = FileSizeLimitMessage(maxFileSize);
    return nullptr;
  }
  return Make<TQVImportFile_AsAttach>(App, AThread, AUser, APath, ACategory);
}

// The outcome is told through AMessage alone, and it also stays empty for a path that is no file.
// Exceptions not derived from std::exception, and whatever NewImporter raises, pass on to the
// caller; ImportJob catches them.
void ImportOneFile(TQVBaseApp *App, TQVBaseThread *AThread, TQVBaseQuivetUser *AUser,
                   const QString &APath, PRT_Category ACategory, QString &AMessage,
                   const std::function<void()> &AOnNote) {
  AMessage.clear();
  std::unique_ptr<TQVBaseImportFile> importer =
      NewImporter(App, AThread, AUser, APath, ACategory, AMessage);
  if (!importer)
    return;
  importer->SetOnNote(AOnNote);
  try {
    importer->DoImportFile(AThread, APath, ACategory);
  } catch (const std::exception &e) {
    AMessage = QString::fromStdString(e.what());
    return;
  }
  AMessage = importer->ErrorMessage();
}

// ---------------------------------------------------------------------------
// Manager

TNoteImportManager::TNoteImportManager(TQVBaseApp *App, TQVBaseQuivetUser *AUser)
    : TQVBaseImportMgr(App, AUser) {}

// Termination is asked for before the join, so jobs still queued are dropped rather than run.
// fLock is taken only after the join, because the ending thread needs it in TakeJob and
// ThreadDone.
TNoteImportManager::~TNoteImportManager() {
  if (fImportThread) {
    fImportThread->NotifyTerminate();
    fImportThread->WaitFor();
    fImportThread.reset();
  }
  std::lock_guard<std::mutex> lock(fLock);
  fQueue.clear();
}

// A null category, or one whose type lies outside ctNormal to ctSystem, is replaced by the default
// private one; the result is null when there is no store to ask.
PRT_Category TNoteImportManager::TargetCategory(PRT_Category ACategory) {
  if (ACategory && ACategory->RemoteInfo.CatType >= ctNormal &&
      ACategory->RemoteInfo.CatType <= ctSystem)
    return ACategory;
  TQVBaseLocalObjectsStore *store = fUser ? fUser->LocalStore() : nullptr;
  return store && store->Categories() ? store->Categories()->DefaultPrivate() : nullptr;
}

// A cancelled thread drops every job it takes: files queued after a cancel
// wait until it has ended, and a new thread takes them.
void TNoteImportManager::WaitForCancelledRun() {
  TNoteImportThread *cancelled = nullptr;
  {
    // The lock covers just the look at the flags: waiting with it held would block the cancelled
    // thread in TakeJob.
    std::lock_guard<std::mutex> lock(fLock);
    if (fThreadRunning && fImportThread && fImportThread->QVIsTerminated())
      cancelled = fImportThread.get();
  }
  // Only this thread replaces fImportThread, so it stays while waited for.
  if (cancelled)
    cancelled->WaitFor();
}

void TNoteImportManager::ImportFiles(const QStringList &AFiles, PRT_Category AImportCategory,
                                     int32_t AImportType) {
  WaitForCancelledRun();
  std::unique_ptr<TNoteImportThread> finishing;
  bool started = false;
  {
    std::lock_guard<std::mutex> lock(fLock);
    // An empty list queues nothing but still starts a thread when none runs; unless jobs are left
    // in the queue, it goes straight to saving and the outcome.
    if (!AFiles.isEmpty()) {
      auto job = std::make_unique<TNoteImportJob>();
      job->Files = AFiles;
      job->Category = TargetCategory(AImportCategory);
      fQueue.push_back(std::move(job));
    }
    // The running thread will call TakeJob again, so the job needs no start. The run keeps its
    // first import type and its note count.
    if (fThreadRunning)
      return;
    fNotesImported = 0;
    // Moved out instead of overwritten, because the thread's destructor joins, and joining under
    // fLock would block a thread that still has to enter ThreadDone.
    finishing = std::move(fImportThread);
    fImportThread = std::make_unique<TNoteImportThread>(fApp, this, AImportType);
    // Set with fLock still held, so the new thread's first TakeJob waits for it; otherwise that
    // call could clear the flag before this line sets it. A failed start leaves the job queued for
    // the next call.
    fThreadRunning = fImportThread->Start();
    fThreadFinishing = fThreadRunning;
    started = fThreadRunning;
  }
  // A thread that found the queue empty may still be saving and showing its
  // outcome, and takes fLock once more at its end: it is joined (serving
  // its call to the UI thread) only after the lock is released.
  if (finishing)
    finishing->WaitFor();
  if (started && OnRunStarted)
    OnRunStarted(AImportType);
}

// Queued jobs go at once, and the current one ends before its next file at the latest.
// fThreadRunning is left for the thread to clear in TakeJob.
void TNoteImportManager::CancelImport() {
  std::lock_guard<std::mutex> lock(fLock);
  fQueue.clear();
  if (fThreadRunning && fImportThread)
    fImportThread->NotifyTerminate();
}

// fThreadFinishing covers the time after TakeJob has cleared fThreadRunning, while the thread
// still saves and shows its outcome.
bool TNoteImportManager::Busy() {
  std::lock_guard<std::mutex> lock(fLock);
  return fThreadRunning || fThreadFinishing;
}

std::unique_ptr<TNoteImportJob> TNoteImportManager::TakeJob() {
  std::lock_guard<std::mutex> lock(fLock);
  if (fQueue.empty()) {
    fThreadRunning = false;
    return nullptr;
  }
  std::unique_ptr<TNoteImportJob> job = std::move(fQueue.front());
  fQueue.pop_front();
  return job;
}

// If ImportFiles has started another thread meanwhile, fThreadRunning is true again and the flag
// is left set for that run.
void TNoteImportManager::ThreadDone() {
  std::lock_guard<std::mutex> lock(fLock);
  if (!fThreadRunning)
    fThreadFinishing = false;
}

// ---------------------------------------------------------------------------
// Thread

TNoteImportThread::TNoteImportThread(TQVBaseApp *App, TNoteImportManager *AImporter,
                                     int32_t AImportSrcType)
    : TQVBaseThread(App), fImporter(AImporter), fImportSrcType(AImportSrcType) {}

// Joins before the members go, as Execute uses fErrorMsg and fImporter until it returns.
TNoteImportThread::~TNoteImportThread() {
  WaitFor();
}

void TNoteImportThread::Execute() {
  while (std::unique_ptr<TNoteImportJob> job = fImporter->TakeJob()) {
    // The loop goes on instead of breaking off, because fThreadRunning is cleared only when
    // TakeJob finds the queue empty; left set, it would keep ImportFiles from starting a new
    // thread.
    if (QVIsTerminated())
      continue; // the rest of the queue is dropped
    try {
      ImportJob(*job);
    } catch (...) {
      // A job that fails as a whole is dropped; the next one runs.
    }
  }
  TQVBaseQuivetUser *user = fImporter->User();
  TQVBaseLocalObjectsStore *store = user ? user->LocalStore() : nullptr;
  try {
    // Reached after a cancel as well, so notes from files already imported are saved.
    if (store && store->Notes())
      store->Notes()->SaveChanges(nullptr);
  } catch (...) {
    // The notes stay changed in memory and are saved with the next save.
  }
  if (!QVIsTerminated())
    QVSync1(this, [this] { SyncDoImportDone(); });
  fImporter->ThreadDone();
}

// One failing file does not stop the rest, and the first message of the whole run is kept, across
// jobs. A cancel returns before the sync command is posted.
void TNoteImportThread::ImportJob(const TNoteImportJob &AJob) {
  for (const QString &path : AJob.Files) {
    if (QVIsTerminated())
      return;
    QString message;
    try {
      ImportOneFile(App(), this, fImporter->User(), path, AJob.Category, message,
                    [this] { ++fImporter->fNotesImported; });
    } catch (...) {
      message.clear();
    }
    if (!message.isEmpty() && fErrorMsg.isEmpty())
      fErrorMsg = message;
  }
  if (App())
    App()->PostMessage(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_Sync, SyncKindAuto);
}

void TNoteImportThread::SyncDoImportDone() {
  TQVBaseApp *app = App();
  if (!app)
    return;
  app->PostMessage(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_Sync, SyncKindAuto);
  TQVBaseAppUIMgr *ui = app->UI();
  qvplatform::WindowRegistry *windows = qvplatform::WindowRegistry::current();
  // The main form may be absent or its window gone by now, so the handle is checked before the
  // message is posted.
  if (ui && ui->MainForm() && windows && windows->isWindow(ui->MainForm()->Handle())) {
    qvplatform::WindowMessage message;
    message.msg = QuivetMainFormCmd;
    message.wParam = QuivetMainFormCmd_UpdateUITagsCategory;
    message.lParam = 0;
    windows->postMessage(ui->MainForm()->Handle(), std::move(message));
  }
  // A single error in the run takes the place of the success hint, even when other files were
  // imported.
  if (!fErrorMsg.isEmpty()) {
    ShowImportProblem(app, fErrorMsg);
    return;
  }
  QString text;
  // Types other than 0 and 1 leave the text empty, and their run ends without a hint.
  if (fImportSrcType == 0)
    text = QStringLiteral("导入成功");
  else if (fImportSrcType == 1)
    text = QStringLiteral("保存到云端成功");
  if (!text.isEmpty() && ui)
    ui->ShowTrayBalloonHint(QStringLiteral("提示"), text, nullptr);
}
