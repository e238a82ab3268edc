// The import manager of one account and its thread.
//
// ImportFiles queues the paths as one job and returns; the thread imports
// the jobs in order, each file by the importer its extension picks (the
// first that holds: "quivet", "enex", "ynote", "txt", "html" contained in
// the lower-cased extension), any other file as an attachment within the
// account's size limit.  When the queue is empty the thread saves the note
// store, asks for a sync, and on the user-interface thread asks again for a
// sync, has the main window refresh its tag tree and shows a balloon with
// the outcome: the first message a file gave, else the success text of the
// import type.  A file's message is also shown as a notice over the main
// window, since a desktop without a tray or a notification service shows
// no balloon.
//
// Progress and cancel: every note an importer makes counts in
// NotesImported (from 0 at each new run); CancelImport empties the queue and
// tells the thread to stop, which it does at the file's next note, keeping
// the notes made (they are committed as usual); a cancelled run shows no
// balloon.  OnRunStarted runs on the caller of ImportFiles (the
// user-interface thread) each time a call starts a new run, so a view can
// follow the run through NotesImported and Busy.
//
// Queue and thread (under fLock): fThreadRunning is set when ImportFiles
// starts a thread and cleared by the thread in the same locked step in
// which it finds the queue empty, so a job is either taken by the running
// thread or starts a new one.  The manager owns the thread object; a
// finished thread is joined by the next ImportFiles or by the destructor.
#pragma once

#include "base/bases/tqvbaseimportmgr.h"
#include "base/model/tqvbasethread.h"

#include <QStringList>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class TQVBaseImportFile;
class TNoteImportThread;

struct TNoteImportJob {
  QStringList Files;
  PRT_Category Category = nullptr;
};

class TNoteImportManager : public TQVBaseImportMgr {
public:
  TNoteImportManager(TQVBaseApp *App, TQVBaseQuivetUser *AUser);
  ~TNoteImportManager() override;

  void ImportFiles(const QStringList &AFiles, PRT_Category AImportCategory,
                   int32_t AImportType) override;
  // True while a thread runs the queue or finishes its run.
  bool Busy();
  int32_t NotesImported() override { return fNotesImported.load(); }
  void CancelImport() override;

  // Told of a new run and its import type (see TNoteImportThread).
  std::function<void(int32_t AImportType)> OnRunStarted;

private:
  friend class TNoteImportThread;
  std::unique_ptr<TNoteImportJob> TakeJob();
  void ThreadDone();
  PRT_Category TargetCategory(PRT_Category ACategory);
  void WaitForCancelledRun();

  std::mutex fLock;
  std::deque<std::unique_ptr<TNoteImportJob>> fQueue;
  bool fThreadRunning = false;
  bool fThreadFinishing = false;
  std::unique_ptr<TNoteImportThread> fImportThread;
  std::atomic<int32_t> fNotesImported{0};
};

class TNoteImportThread : public TQVBaseThread {
public:
  TNoteImportThread(TQVBaseApp *App, TNoteImportManager *AImporter, int32_t AImportSrcType);
  ~TNoteImportThread() override;

protected:
  void Execute() override;

private:
  void ImportJob(const TNoteImportJob &AJob);
  void SyncDoImportDone();

  TNoteImportManager *fImporter;
  QString fErrorMsg;
  int32_t fImportSrcType;
};

// The importer of APath (nullptr when none applies, AMessage saying why
// when that is the size limit).
std::unique_ptr<TQVBaseImportFile> NewImporter(TQVBaseApp *App, TQVBaseThread *AThread,
                                               TQVBaseQuivetUser *AUser, const QString &APath,
                                               PRT_Category ACategory, QString &AMessage);
// Imports one file; AMessage is the first error it gave, else empty.
// AOnNote runs for every note made.
void ImportOneFile(TQVBaseApp *App, TQVBaseThread *AThread, TQVBaseQuivetUser *AUser,
                   const QString &APath, PRT_Category ACategory, QString &AMessage,
                   const std::function<void()> &AOnNote = {});
