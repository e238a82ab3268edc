// The export manager of one account and its thread.
//
// Callers make a task (NewExportTask), fill its type and output folder, add
// its notes (AddExportTaskNode) and call Execute.  The thread runs the
// queued tasks one after another: for each note it makes the file name and
// hands the note to the exporter of the task's type, counting successes and
// failures in the task.
//
// Queue and thread (all under fLock):
//   1. A new task waits in fPending until Execute moves it to fQueue, so the
//      thread never takes a task its caller is still filling.
//   2. fThreadRunning is set by Execute when it starts a thread, and cleared
//      by the thread in the same locked step in which it finds fQueue empty.
//      Execute therefore either hands its tasks to a thread that will still
//      look at the queue, or starts a new one: no task is left waiting.
//   3. The manager owns the thread object; a finished thread is joined and
//      freed by the next Execute or by the destructor, never by itself.
//
// Files and folders.  A task opens each folder it writes into once and
// makes every file relative to it (exportfolder.h): a node's name that
// carries a folder goes there, one without goes to the task's OutputPath,
// and a node's RelativeDir is a folder made for the task under that folder
// (the category export's).  A file never replaces one, nor goes where a
// link planted under its name leads: a taken name gets " (1)", " (2)" and
// on, with no end, so every note of a task is written.  A title that
// leaves no name names the file "未命名笔记".  Each failed note is logged
// with its cause, and the person is told once per task how many notes were
// left out.  A stop asked of the thread ends the task at the next note.
#pragma once

#include "base/bases/tqvbaseexportmgr.h"
#include "base/model/tqvbasethread.h"

#include <deque>
#include <memory>
#include <mutex>

class TExportFolders;
class TQVBaseExportFile;
class TNoteExportThread;

class TNoteExportManager : public TQVBaseExportMgr {
public:
  TNoteExportManager(TQVBaseApp *App, TQVBaseQuivetUser *AUser);
  ~TNoteExportManager() override;

  QString GetDefaultExportPath() override;
  void SetDefaultExportPath(const QString &AValue) override;
  // Queues ANotes as one task with no names, folder or type (no caller
  // gives this a meaning yet), and starts the thread.
  void ExportNotes(PNoteNodeList ANotes, const QString &AExportDir,
                   const QString &AExportPackageFileName,
                   TImExportFileType AExportFileType) override;
  PExportTask NewExportTask() override;
  PExportTaskNode AddExportTaskNode(PExportTask AExportTask, PRT_Note ANote, int32_t ANoteLocalID,
                                    const QString &AFileName, const QString &relativeDir) override;
  void Execute() override;

  // True while a thread runs the queue.
  bool Busy();
  // The counts of the tasks done so far, oldest first.
  struct TTaskResult {
    int32_t SuccessCount;
    int32_t FailCount;
  };
  std::vector<TTaskResult> DoneTasks();

private:
  friend class TNoteExportThread;
  // The next task to run, or nullptr after clearing fThreadRunning.
  std::unique_ptr<TExportTask> TakeTask();
  void TaskDone(const TExportTask &ATask);
  static void FreeTask(TExportTask *ATask);

  std::mutex fLock;
  std::deque<TExportTask *> fPending;
  std::deque<TExportTask *> fQueue;
  std::vector<TTaskResult> fDone;
  bool fThreadRunning = false;
  std::unique_ptr<TNoteExportThread> fExportThread;
};

class TNoteExportThread : public TQVBaseThread {
public:
  TNoteExportThread(TQVBaseApp *App, TNoteExportManager *AManager, TQVBaseQuivetUser *AUser);
  ~TNoteExportThread() override;

protected:
  void Execute() override;

private:
  void ExecuteTask(TExportTask &AExportTask);
  // Exports one note; on failure logs the cause and names the note in
  // AFailed (its title, or its id when it is gone).
  bool ExecuteTaskNode(TQVBaseExportFile &AExporter, TExportTask &AExportTask,
                       TExportFolders &AFolders, TExportTaskNode &AExportTaskNode,
                       QString &AFailed);
  void Log(const QString &AMessage);
  void TellFailures(int32_t ACount, const QString &AFirstTitle, bool ACannotName);

  TNoteExportManager *fExporterMgr;
  TQVBaseQuivetUser *fUser;
};

// The exporter of a file type (0 and impQuivetV1 the own file); nullptr for
// a type with none.
std::unique_ptr<TQVBaseExportFile> NewExporter(TImExportFileType AType, TQVBaseApp *App,
                                               TQVBaseQuivetUser *AUser);
// The name a note's file is to take: its folder (empty: the task's output
// folder), and the stem and extension (with its dot) that the export
// folder numbers when the name is taken.
struct TExportFileName {
  QString Folder;
  QString Stem;
  QString Ext;
};
// The file name of ANote in a task: the node's name, else the output folder
// plus the cleaned title and AExt; then cleaned (see the head comment).  An
// empty Stem when the note gets no usable name.
TExportFileName ExportFileName(const QString &ANodeFileName, const QString &AOutputPath,
                               const QString &ATitle, const QString &AExt);
