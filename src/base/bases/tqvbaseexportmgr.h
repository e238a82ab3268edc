// The export manager base of one account, and the export task records.
//
// An export task lists the notes to write (a doubly linked chain of task
// nodes that the task owns) with the output folder and the counts of the
// run.  The concrete manager lives in the import and export subsystem, which
// this library cannot link: the program that links it registers a factory
// (SetExportMgrFactory), and the account object makes its manager on first
// use through NewExportMgr.
#pragma once

#include "base/bases/tqvmanagerfactory.h"
#include "base/model/qvbase_classtype.h"

#include <QString>

#include <memory>

class TQVBaseApp;
class TQVBaseQuivetUser;

enum TImExportFileType : uint8_t { impUnknown, impEvernote, impText, impQuivetV1, impHtml };

struct TExportTaskNode;
using PExportTaskNode = TExportTaskNode *;

struct TExportTaskNode {
  TImExportFileType ExportFileType = impUnknown;
  PExportTaskNode PrevSibling = nullptr;
  PExportTaskNode NextSibling = nullptr;
  int32_t NoteID = 0;
  PRT_Note Note = nullptr;
  QString FileName;
  QString RelativeDir;
};

// The task owns its nodes; ClearExportTask frees them.
struct TExportTask {
  TImExportFileType ExportFileType = impUnknown;
  int32_t TaskNodeCount = 0;
  int32_t SuccessCount = 0;
  int32_t FailCount = 0;
  PExportTaskNode FirstTaskNode = nullptr;
  PExportTaskNode LastTaskNode = nullptr;
  QString OutputPath;
};
using PExportTask = TExportTask *;

// A new empty node appended to Task; the task owns it.
PExportTaskNode AddExportTaskNode(TExportTask &Task);
// Appends Node at the end of Task's chain.
void LinkExportTaskNode(TExportTask &Task, PExportTaskNode Node);
// Empties the node's note link and texts.
void ClearExportTaskNode(TExportTaskNode &Node);
// Frees every node and empties the task's chain and OutputPath; the counts
// of the run are kept.  Used right before the task is freed.
void ClearExportTask(TExportTask &Task);

class TQVBaseExportMgr {
public:
  TQVBaseExportMgr(TQVBaseApp *App, TQVBaseQuivetUser *AUser) : fApp(App), fUser(AUser) {}
  virtual ~TQVBaseExportMgr() = default;
  TQVBaseExportMgr(const TQVBaseExportMgr &) = delete;
  TQVBaseExportMgr &operator=(const TQVBaseExportMgr &) = delete;

  TQVBaseApp *App() const { return fApp; }
  TQVBaseQuivetUser *User() const { return fUser; }
  QString DefaultExportPath() { return GetDefaultExportPath(); }

  virtual QString GetDefaultExportPath() = 0;
  virtual void SetDefaultExportPath(const QString &AValue) = 0;
  virtual void ExportNotes(PNoteNodeList ANotes, const QString &AExportDir,
                           const QString &AExportPackageFileName,
                           TImExportFileType AExportFileType) = 0;
  virtual PExportTask NewExportTask() = 0;
  virtual PExportTaskNode AddExportTaskNode(PExportTask AExportTask, PRT_Note ANote,
                                            int32_t ANoteLocalID, const QString &AFileName,
                                            const QString &relativeDir) = 0;
  virtual void Execute() = 0;

protected:
  TQVBaseApp *fApp;
  TQVBaseQuivetUser *fUser;
};

using TExportMgrFactory = TQVManagerFactory<TQVBaseExportMgr>::TMaker;

// Registers the maker of the concrete export manager (empty: none).
void SetExportMgrFactory(TExportMgrFactory AFactory);
// A new export manager of AUser from the registered factory; nullptr when
// none is registered.
std::unique_ptr<TQVBaseExportMgr> NewExportMgr(TQVBaseApp *App, TQVBaseQuivetUser *AUser);
