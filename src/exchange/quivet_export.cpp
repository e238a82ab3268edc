// The export manager and its thread; see quivet_export.h.
#include "exchange/quivet_export.h"

#include "exchange/exportfolder.h"
#include "exchange/quivet_export_html.h"
#include "exchange/quivet_export_quivetv1.h"
#include "exchange/quivet_export_text.h"

#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbaseuser.h"
#include "base/files/quivet_pathname.h"
#include "base/files/quivet_utils.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/settings/tusersettings.h"
#include "platform/filesync.h"

#include <QStandardPaths>

#include <thread>

namespace {

// Writes notes to files on a background thread. A caller makes a task, adds its nodes and calls
// Execute, which moves the pending tasks to a queue and starts a thread unless one is running. The
// thread takes the tasks in order, picks an exporter by type, writes the notes through it and
// records the counts. The pending list, the queue, the results and fThreadRunning are shared by
// both sides and guarded by fLock.
QString WithTrailingSlash(const QString &APath) {
  return APath.endsWith(QLatin1Char('/')) ? APath : APath + QLatin1Char('/');
}

} // namespace

// An unknown type gets the same exporter as impQuivetV1. A type with no case here gives null, on
// which ExecuteTask returns before it opens a folder or counts a note.
std::unique_ptr<TQVBaseExportFile> NewExporter(TImExportFileType AType, TQVBaseApp *App,
                                               TQVBaseQuivetUser *AUser) {
  switch (AType) {
  case impUnknown:
  case impQuivetV1:
    return std::make_unique<TQVExportFile_QuivetV1>(App, AUser);
  case impText:
    return std::make_unique<TQVExportFile_Text>(App, AUser);
  case impHtml:
    return std::make_unique<TQVExportFile_Html>(App, AUser);
  default:
    return nullptr;
  }
}

// The node's own file name wins; the title, output path and extension are used only when it is
// blank. With "/out", "Plan" and "txt" the name is "/out/Plan.txt", returned as "/out/", "Plan"
// and ".txt". With neither a file name nor an output path the result is empty, which
// ExecuteTaskNode treats as a failure.
TExportFileName ExportFileName(const QString &ANodeFileName, const QString &AOutputPath,
                               const QString &ATitle, const QString &AExt) {
  QString name = ANodeFileName.trimmed();
  if (name.isEmpty() && !AOutputPath.isEmpty())
    name = WithTrailingSlash(AOutputPath) + RemoveInvalidFileNameChars(ATitle) + QLatin1Char('.') +
           AExt;
  if (name.isEmpty())
    return {};
  // Without a slash lastIndexOf gives -1, so the whole name is the file and the folder is empty.
  // Only the file part is cleaned below; the folder is kept as given.
  const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
  QString file = name.mid(slash + 1);
  file.remove(QChar(0x00BB)).remove(QChar(0x2122));
  file = RemoveInvalidFileNameChars(file);
  // The last dot splits the name, so "v1.2.txt" gives "v1.2" and ".txt". The extension keeps its
  // dot, and a name that is only an extension gets the untitled stem.
  const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot < 0 ? file : file.left(dot);
  return {name.left(slash + 1), stem.isEmpty() ? UntitledExportName : stem,
          dot < 0 ? QString() : file.mid(dot)};
}

// ---------------------------------------------------------------------------
// Manager

TNoteExportManager::TNoteExportManager(TQVBaseApp *App, TQVBaseQuivetUser *AUser)
    : TQVBaseExportMgr(App, AUser) {}

// The thread is joined before fLock is taken, because it needs that lock in TakeTask and TaskDone
// to finish. Tasks still listed afterwards, such as those never passed to Execute, belong to the
// manager and are freed here.
TNoteExportManager::~TNoteExportManager() {
  if (fExportThread) {
    fExportThread->NotifyTerminate();
    fExportThread->WaitFor();
    fExportThread.reset();
  }
  std::lock_guard<std::mutex> lock(fLock);
  for (TExportTask *task : fPending)
    FreeTask(task);
  for (TExportTask *task : fQueue)
    FreeTask(task);
  fPending.clear();
  fQueue.clear();
}

void TNoteExportManager::FreeTask(TExportTask *ATask) {
  ClearExportTask(*ATask);
  delete ATask;
}

// Falls back to the desktop folder when there is no user, no settings or an empty saved path.
QString TNoteExportManager::GetDefaultExportPath() {
  PUserSettings settings = fUser ? fUser->UserSetting() : nullptr;
  if (settings && !settings->DefaultExportPath.isEmpty())
    return settings->DefaultExportPath;
  return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

void TNoteExportManager::SetDefaultExportPath(const QString &AValue) {
  if (PUserSettings settings = fUser ? fUser->UserSetting() : nullptr)
    settings->DefaultExportPath = AValue;
}

void TNoteExportManager::ExportNotes(PNoteNodeList ANotes, const QString &, const QString &,
                                     TImExportFileType) {
  PExportTask task = NewExportTask();
  for (PRT_NoteNode node = ANotes ? ANotes->FirstNote : nullptr; node; node = node->NextSibling)
    AddExportTaskNode(task, node->Note, node->Note ? node->Note->BaseObj.ObjMemID : 0, {}, {});
  Execute();
}

// The manager keeps ownership of the returned task. It stays pending, out of the thread's reach,
// until Execute queues it.
PExportTask TNoteExportManager::NewExportTask() {
  auto *task = new TExportTask{};
  std::lock_guard<std::mutex> lock(fLock);
  fPending.push_back(task);
  return task;
}

// Nodes must be added before Execute, since the task is changed here without the lock and the
// thread may be reading it once it is queued.
PExportTaskNode TNoteExportManager::AddExportTaskNode(PExportTask AExportTask, PRT_Note ANote,
                                                      int32_t ANoteLocalID,
                                                      const QString &AFileName,
                                                      const QString &relativeDir) {
  if (!AExportTask)
    return nullptr;
  PExportTaskNode node = ::AddExportTaskNode(*AExportTask);
  node->Note = ANote;
  node->NoteID = ANoteLocalID;
  node->FileName = AFileName;
  node->RelativeDir = relativeDir;
  return node;
}

void TNoteExportManager::Execute() {
  // Declared outside the locked block so that the old thread object outlives the lock. It stays
  // null on the first run.
  std::unique_ptr<TNoteExportThread> finished;
  {
    std::lock_guard<std::mutex> lock(fLock);
    fQueue.insert(fQueue.end(), fPending.begin(), fPending.end());
    fPending.clear();
    // A running thread will find the new tasks by itself: TakeTask clears this flag under the same
    // lock in which it sees the queue empty, so no task can slip in between.
    if (fThreadRunning)
      return;
    finished = std::move(fExportThread);
    fExportThread = std::make_unique<TNoteExportThread>(fApp, this, fUser);
    // If the thread does not start, the flag stays false and the tasks wait in the queue for the
    // next Execute.
    fThreadRunning = fExportThread->Start();
  }
  // The last thread has cleared fThreadRunning and is at most returning
  // from Execute; it is joined outside the lock.
  if (finished)
    finished->WaitFor();
}

bool TNoteExportManager::Busy() {
  std::lock_guard<std::mutex> lock(fLock);
  return fThreadRunning;
}

// Returns a copy, so the caller can read it while the thread adds results. Entries stand in the
// order the tasks ended.
std::vector<TNoteExportManager::TTaskResult> TNoteExportManager::DoneTasks() {
  std::lock_guard<std::mutex> lock(fLock);
  return fDone;
}

std::unique_ptr<TExportTask> TNoteExportManager::TakeTask() {
  std::lock_guard<std::mutex> lock(fLock);
  if (fQueue.empty()) {
    fThreadRunning = false;
    return nullptr;
  }
  // Ownership passes from the queue to the caller here, so the destructor will not free this task
  // again.
  std::unique_ptr<TExportTask> task(fQueue.front());
  fQueue.pop_front();
  return task;
}

void TNoteExportManager::TaskDone(const TExportTask &ATask) {
  std::lock_guard<std::mutex> lock(fLock);
  fDone.push_back({ATask.SuccessCount, ATask.FailCount});
}

// ---------------------------------------------------------------------------
// Thread

TNoteExportThread::TNoteExportThread(TQVBaseApp *App, TNoteExportManager *AManager,
                                     TQVBaseQuivetUser *AUser)
    : TQVBaseThread(App), fExporterMgr(AManager), fUser(AUser) {}

// Joins here as well as in the manager, because Execute uses this class's members, which are gone
// by the time a base destructor runs.
TNoteExportThread::~TNoteExportThread() {
  WaitFor();
}

void TNoteExportThread::Execute() {
  for (;;) {
    std::unique_ptr<TExportTask> task = fExporterMgr->TakeTask();
    if (!task)
      return;
    // Termination still goes through TakeTask until the queue is empty, so each remaining task is
    // cleared without being run or reported.
    if (QVIsTerminated()) {
      ClearExportTask(*task);
      continue; // drops the rest of the queue, leaving fThreadRunning cleared
    }
    try {
      ExecuteTask(*task);
    } catch (...) {
      // A task that fails as a whole is dropped; the next one runs.
    }
    fExporterMgr->TaskDone(*task);
    ClearExportTask(*task);
  }
}

// Notes not reached because of termination count neither as done nor as failed: if 10 are listed
// and the run stops after 4, the two counts add up to 4.
void TNoteExportThread::ExecuteTask(TExportTask &AExportTask) {
  TImExportFileType type = AExportTask.ExportFileType;
  // A task without a type of its own takes that of its first node, and one exporter then serves
  // all its nodes.
  if (type == impUnknown && AExportTask.FirstTaskNode)
    type = AExportTask.FirstTaskNode->ExportFileType;
  std::unique_ptr<TQVBaseExportFile> exporter = NewExporter(type, App(), fUser);
  if (!exporter)
    return;
  TExportFolders folders(AExportTask.OutputPath);
  // Exported files are copies: made durable together when the task ends,
  // before it is reported done, instead of one sync per file.
  qvplatform::TDeferredSync syncAtEnd;
  QString firstFailed;
  exporter->BeginRun();
  for (PExportTaskNode node = AExportTask.FirstTaskNode; node && !QVIsTerminated();
       node = node->NextSibling) {
    QString failed;
    if (ExecuteTaskNode(*exporter, AExportTask, folders, *node, failed)) {
      ++AExportTask.SuccessCount;
    } else {
      ++AExportTask.FailCount;
      if (firstFailed.isEmpty())
        firstFailed = failed;
    }
    // Gives way to the other threads between notes without a timed pause.
    std::this_thread::yield();
  }
  exporter->EndRun();
  if (!syncAtEnd.Finish())
    Log(QStringLiteral("[ExportNote][Error] the exported files could not be synced"));
  if (AExportTask.FailCount > 0)
    TellFailures(AExportTask.FailCount, firstFailed, folders.CannotName());
}

// AFailed names the note for the message to the user: its local ID while the note is not found,
// then its title. Ordinary failures return false so that the loop goes on.
bool TNoteExportThread::ExecuteTaskNode(TQVBaseExportFile &AExporter, TExportTask &AExportTask,
                                        TExportFolders &AFolders, TExportTaskNode &AExportTaskNode,
                                        QString &AFailed) {
  TQVBaseLocalObjectsStore *store = fUser ? fUser->LocalStore() : nullptr;
  PRT_Note note = AExportTaskNode.Note;
  // The note pointer is used when the node has one; the ID is looked up only without it.
  if (!note && store && store->Notes())
    note = store->Notes()->FindNoteByLocalID(AExportTaskNode.NoteID);
  if (!note) {
    AFailed = QString::number(AExportTaskNode.NoteID);
    Log(QStringLiteral("[ExportNote][Error][%1] the note is gone").arg(AFailed));
    return false;
  }
  AFailed = note->RemoteInfo.NoteTitle.isEmpty() ? UntitledExportName : note->RemoteInfo.NoteTitle;
  const QString id = QString::number(note->BaseObj.ObjMemID);
  const TExportFileName name = ExportFileName(AExportTaskNode.FileName, AExportTask.OutputPath,
                                              note->RemoteInfo.NoteTitle, AExporter.DefFileExt());
  TWriteFolder *folder =
      name.Stem.isEmpty() ? nullptr : AFolders.For(name.Folder, AExportTaskNode.RelativeDir);
  if (!folder) {
    Log(QStringLiteral("[ExportNote][Error][%1] no file name").arg(id));
    return false;
  }
  if (!folder->IsOpen()) {
    Log(QStringLiteral("[ExportNote][Error][%1] %2").arg(id, folder->Error()));
    return false;
  }
  // Only standard exceptions are turned into a failed note. Anything else leaves ExecuteTask and
  // is caught in Execute, ending this task but not the thread.
  try {
    if (AExporter.ExportNoteTo(note, *folder, name.Stem, name.Ext))
      return true;
    Log(QStringLiteral("[ExportNote][Error][%1] %2%3 was not written")
            .arg(id, IncludeTrailingSlash(folder->Path()), name.Stem + name.Ext));
  } catch (const std::exception &e) {
    Log(QStringLiteral("[ExportNote][Error][%1] %2").arg(id, QString::fromStdString(e.what())));
  }
  return false;
}

void TNoteExportThread::Log(const QString &AMessage) {
  if (fUser)
    fUser->QVLog(QStringLiteral("quivet.export"), AMessage, true, 0);
}

// The person hears of notes left out of an export once per task, over the
// main window; the log holds each note's cause.  A folder whose disk cannot
// take a new file safely is said so: exporting again there would not help.
void TNoteExportThread::TellFailures(int32_t ACount, const QString &AFirstTitle, bool ACannotName) {
  QString message = ACount == 1
                        ? QStringLiteral("笔记《%1》未能导出").arg(AFirstTitle)
                        : QStringLiteral("笔记《%1》等 %2 篇未能导出").arg(AFirstTitle).arg(ACount);
  if (ACannotName)
    message += QStringLiteral("：") + WriteFolderCannotNameText;
  // The lambda holds message by reference, so it has to run before this method returns.
  QVSync1(this, [this, &message] {
    TQVBaseAppUIMgr *ui = App() ? App()->UI() : nullptr;
    if (ui)
      ui->TellProblem(message);
  });
}
