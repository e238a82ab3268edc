// Shared fixture of the main-window model suites: an account on a real
// local store in a fresh folder, with an application that records what is
// posted and keeps its timer tasks for the test to fire, a UI manager that
// records its questions, a session, an editor controller, an exporter and
// an importer that record their calls, and the main model wired over them.
//
// The view is played by the test through the models' callbacks: Selected
// is what the list has selected (first entry first).
#pragma once

#include "base/bases/tqvbaseexportmgr.h"
#include "base/bases/tqvbaseimportmgr.h"
#include "base/bases/tqvbasesearchnoteengine.h"
#include "base/bases/tqvbaseusersession.h"
#include "base/bases/tqvuibaseeditor.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/settings/tusersettings.h"
#include "base/store/quivet_notestore.h"
#include "base/store/tqvlocalcategorystore.h"
#include "base/store/tqvlocalnotestore.h"
#include "platform/quivetappcmd.h"
#include "platform/uidispatcher.h"
#include "ui/mainmodel/qvui_main.h"

#include "base/store/tqvlocalattachstore.h"

#include "fakes_ui.h"
#include "fakes_user.h"
#include "testenv.h"

#include <QPointer>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

inline void PrintTo(const QString &AText, std::ostream *AOut) {
  *AOut << AText.toStdString();
}

struct PostedMessage {
  uint32_t Msg;
  int32_t WParam;
  int32_t LParam;
  bool operator==(const PostedMessage &) const = default;
};

inline void PrintTo(const PostedMessage &AMsg, std::ostream *AOut) {
  *AOut << "{" << AMsg.Msg << "," << AMsg.WParam << "," << AMsg.LParam << "}";
}

class ModelApp : public FakeApp {
public:
  PNormalTimerTask AddTimerTask(int32_t AInterval, const QString &) override {
    Tasks.push_back(std::make_unique<TNormalTimerTask>());
    Tasks.back()->Interval = AInterval;
    return Tasks.back().get();
  }
  void PostMessage(uint32_t Msg, int32_t wParam, int32_t lParam) override {
    Posted.push_back({Msg, wParam, lParam});
  }
  // Runs every armed task once, as the timer does when their time has come;
  // answers how many ran.
  int FireTimers();
  std::vector<PostedMessage> TakePosted() { return std::exchange(Posted, {}); }

  std::vector<std::unique_ptr<TNormalTimerTask>> Tasks;
  std::vector<PostedMessage> Posted;
};

class ModelUIMgr : public FakeUIMgr {
public:
  using FakeUIMgr::FakeUIMgr;
  bool TryAskUserConfirmDeleteNormalNote(bool &) override { return Ask(QStringLiteral("normal")); }
  bool TryAskUserConfirmDeleteTrashNote() override { return Ask(QStringLiteral("trash")); }
  bool TryAskUserConfirmDeleteCategory() override { return Ask(QStringLiteral("category")); }
  void ShowDecryptNoteForm(PRT_Note, TNoteProc AOnAfterDecryptNote) override {
    Asked << QStringLiteral("decrypt");
    OnDecrypted = std::move(AOnAfterDecryptNote);
  }
  void ShowTrayBalloonHint(const QString &ATitle, const QString &AMsg, TNotifyEvent) override {
    Asked << ATitle + QLatin1Char(':') + AMsg;
  }
  void ShowUserInfoForm(int32_t, int32_t) override { Asked << QStringLiteral("userinfo"); }

  bool Ask(const QString &AWhat) {
    Asked << AWhat;
    return Confirm;
  }

  QStringList Asked;
  bool Confirm = true;
  TNoteProc OnDecrypted;
};

// Records the calls the models make, in order, into a shared journal.
class ModelSession : public TQVBaseUserSession {
public:
  ModelSession(TQVBaseApp *App, QStringList &AJournal)
      : TQVBaseUserSession(App), fJournal(AJournal) {}
  void Login(TQVBaseQuivetUser *) override {}
  void Login() override {}
  void Logout(TQVBaseQuivetUser *) override {}
  void DoLogoutUserEvent() override {}
  void LockUser() override {}
  void UnLockUser() override {}
  bool CheckUserLocalPassword(TQVBaseQuivetUser *, const QString &) override { return false; }
  void SyncUIEvent(QObject *) override { fJournal << QStringLiteral("sync"); }
  void StopSync(TQVBaseQuivetUser *) override {}
  void ScreenSnapShotEvent(QObject *) override {}
  void LockUserEvent(QObject *) override {}
  void DoCheckLockOnMin() override {}
  void CheckCloudSpace() override { fJournal << QStringLiteral("cloudspace"); }
  void UnLockUserEvent(QObject *) override {}
  void LogoutUserEvent(QObject *) override {}
  void DoAutoSyncTimerEvent(TNormalTimerTask *) override {}
  void DoAutoLockTimerEvent(TNormalTimerTask *) override {}
  void ForceUserRelogin(TQVBaseQuivetUser *, int32_t) override {}
  void ForceUserLogout(TQVBaseQuivetUser *, int32_t) override {}
  void EmptyTrashEvent(QObject *) override { fJournal << QStringLiteral("emptytrash"); }
  void RestoreAllTrashNoteEvent(QObject *) override { fJournal << QStringLiteral("restoreall"); }

private:
  QStringList &fJournal;
};

class ModelEditor : public TQVUIBaseEditor {
public:
  ModelEditor(TQVBaseApp *App, TQVBaseQuivetUser *AUser, QStringList &AJournal, bool *AFreed)
      : TQVUIBaseEditor(App, AUser, nullptr), fJournal(AJournal), fFreed(AFreed) {}
  ~ModelEditor() override {
    if (fFreed)
      *fFreed = true;
  }
  void SetNote(PRT_Note AValue) override { fUIBaseEditorData.EditorSession.EditorNote = AValue; }
  bool InsertImage(PRT_Note, const QImage &, const QString &) override { return false; }
  bool InsertImageFile(PRT_Note, const QString &, const QString &) override { return false; }
  int32_t AddFilesAsNoteAttach(const QStringList &, bool) override { return 0; }
  void SaveCurrentNote(bool ASubmit) override {
    fJournal << QStringLiteral("save:%1").arg(ASubmit);
  }
  void NotifySyncStatusChange() override { fJournal << QStringLiteral("editor-sync"); }
  void PrintNoteEvent(QObject *) override { fJournal << QStringLiteral("print"); }

private:
  QStringList &fJournal;
  bool *fFreed;
};

class ModelExporter : public TQVBaseExportMgr {
public:
  using TQVBaseExportMgr::TQVBaseExportMgr;
  ~ModelExporter() override;
  QString GetDefaultExportPath() override { return DefaultPath; }
  void SetDefaultExportPath(const QString &AValue) override { DefaultPath = AValue; }
  void ExportNotes(PNoteNodeList, const QString &, const QString &, TImExportFileType) override {}
  PExportTask NewExportTask() override;
  PExportTaskNode AddExportTaskNode(PExportTask ATask, PRT_Note, int32_t ANoteLocalID,
                                    const QString &AFileName, const QString &ARelativeDir) override;
  void Execute() override { ++Executed; }

  QString DefaultPath;
  std::vector<std::unique_ptr<TExportTask>> Tasks;
  QStringList Nodes; // "<id>:<file name>"
  int Executed = 0;
};

class ModelImporter : public TQVBaseImportMgr {
public:
  using TQVBaseImportMgr::TQVBaseImportMgr;
  void ImportFiles(const QStringList &AFiles, PRT_Category ACategory, int32_t) override {
    Files = AFiles;
    Target = ACategory;
  }
  QStringList Files;
  PRT_Category Target = nullptr;
};

class ModelUser : public FakeQuivetUser {
public:
  ModelUser() : FakeQuivetUser(nullptr) {}
  TQVBaseLocalObjectsStore *GetLocalStore() override { return Store.get(); }
  PUserSettings GetUserSetting() override { return &Settings; }
  TQVBaseExportMgr *GetExporter() override { return Exporter.get(); }
  TQVBaseImportMgr *GetImporter() override { return Importer.get(); }
  TQVBaseSearchNoteEngine *GetNoteSearchEngine() override { return SearchEngine; }

  std::unique_ptr<TQVLocalObjectsStore> Store;
  TUserSettings Settings;
  std::unique_ptr<ModelExporter> Exporter;
  std::unique_ptr<ModelImporter> Importer;
  TQVBaseSearchNoteEngine *SearchEngine = nullptr; // none unless a test sets one
};

class MainModelTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  TQVLocalNoteStore &Notes() { return *fUser.Store->NoteStore(); }
  TQVLocalCategoryStore &Categories() { return *fUser.Store->CategoryStore(); }
  TQVUIMain_NoteList &List() { return *fMain->NoteList(); }
  TQVUIMain_Category &Tree() { return *fMain->Category(); }
  PRT_Category DefaultPrivate() { return Categories().DefaultPrivate(); }

  // A stored category named AName under AParent.
  PRT_Category MakeCategory(PRT_Category AParent, const QString &AName);
  // A stored note of ACategory; AUpdated days since 1899-12-30.
  PRT_Note MakeNote(PRT_Category ACategory, const QString &ATitle, double AUpdated = 45000);
  // The titles of the order index, entry 0 first.
  QStringList ListedTitles();
  // Plays the tree view: the focused node of ACategory (made when missing).
  void Focus(PRT_Category ACategory);
  // Plays the list view: these notes are selected.
  void Select(std::vector<PRT_Note> ANotes);
  // The note the list view shows at AIndex (nullptr for none).
  PRT_Note ViewNote(int32_t AIndex);

  qvplatform::UiDispatcher fDispatcher;
  ModelApp fApp;
  ModelUIMgr fUI{&fApp};
  QStringList fJournal;
  ModelSession fSession{&fApp, fJournal};
  ModelUser fUser;
  bool fEditorFreed = false;
  QPointer<TQVUIMain> fMain;
  ModelEditor *fEditor = nullptr;
  std::vector<PRT_Note> Selected;
  int ListUpdates = 0;
};
