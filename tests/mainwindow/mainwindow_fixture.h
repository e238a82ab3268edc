// Shared fixture of the main window suites: an account on a real local
// store in a fresh folder (with its real bookmarks list and settings), an
// application whose paths lead to the shipped themes, the theme data module,
// a UI manager and session that record what they are asked, an editor that
// records its calls, and the main window made over them (offscreen).
#pragma once

#include "base/bases/tqvbaseusersession.h"
#include "base/bases/tqvuibaseeditor.h"
#include "base/settings/tusersettings.h"
#include "base/store/quivet_bookmark.h"
#include "base/store/quivet_notestore.h"
#include "base/store/tqvlocalcategorystore.h"
#include "base/store/tqvlocalnotestore.h"
#include "platform/uidispatcher.h"
#include "ui/mainwindow/mainform.h"
#include "ui/mainwindow/mainform_topbar.h"
#include "ui/theme/tdatamodulenote.h"

#include "fakes_ui.h"
#include "fakes_user.h"
#include "signedinsession.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

struct PostedMessage {
  uint32_t Msg;
  int32_t WParam;
  int32_t LParam;
};

class WindowApp : public FakeApp {
public:
  WindowApp();
  // A version of its own, so the version folder (with the shipped themes)
  // lies under the test's data root and nothing is made beside the program.
  QString GetProductVersion() override { return QStringLiteral("9.0.0.1"); }
  void PostMessage(uint32_t Msg, int32_t wParam, int32_t lParam) override {
    Posted.push_back({Msg, wParam, lParam});
  }
  void ExitAppEvent(QObject *) override { ++ExitAsked; }
  std::vector<PostedMessage> Posted;
  int ExitAsked = 0;
};

class WindowUIMgr : public FakeUIMgr {
public:
  using FakeUIMgr::FakeUIMgr;
  void ChangeTheme_GrayEvent(QObject *) override { Themes << QStringLiteral("Gray"); }
  void ChangeTheme_BlueEvent(QObject *) override { Themes << QStringLiteral("Blue"); }
  QStringList Themes;
};

class WindowSession : public qvtest::SignedInSession {
public:
  using qvtest::SignedInSession::SignedInSession;
  void SyncUIEvent(QObject *) override { ++Syncs; }
  void LockUserEvent(QObject *) override { ++Locks; }
  int Syncs = 0;
  int Locks = 0;
};

class WindowEditor : public TQVUIBaseEditor {
public:
  WindowEditor(TQVBaseApp *App, TQVBaseQuivetUser *AUser) : TQVUIBaseEditor(App, AUser, nullptr) {}
  void SetNote(PRT_Note AValue) override { fUIBaseEditorData.EditorSession.EditorNote = AValue; }
  bool InsertImage(PRT_Note, const QImage &, const QString &) override { return false; }
  bool InsertImageFile(PRT_Note, const QString &, const QString &) override { return false; }
  int32_t AddFilesAsNoteAttach(const QStringList &, bool) override { return 0; }
  void SaveCurrentNote(bool) override { ++Saves; }
  void SetContentLoaded(bool AValue) { fUIBaseEditorData.EditorSession.IsContentLoaded = AValue; }
  int Saves = 0;
};

class WindowUser : public FakeQuivetUser {
public:
  WindowUser() : FakeQuivetUser(nullptr) {}
  ~WindowUser() override;
  TQVBaseLocalObjectsStore *GetLocalStore() override { return Store.get(); }
  PUserSettings GetUserSetting() override { return &Settings; }
  TQVBaseBookMarks *GetBookmarks() override { return Marks.get(); }

  std::unique_ptr<TQVLocalObjectsStore> Store;
  std::unique_ptr<TQVBookMarks> Marks;
  TUserSettings Settings;
};

class MainWindowTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  TQVLocalNoteStore &Notes() { return *fUser.Store->NoteStore(); }
  TQVLocalCategoryStore &Categories() { return *fUser.Store->CategoryStore(); }
  PRT_Category MakeCategory(const QString &AName);
  PRT_Note MakeNote(PRT_Category ACategory, const QString &ATitle);
  // Makes the window (shown offscreen at 1000 x 700 unless told otherwise).
  TfrmMain *OpenWindow(bool AShow = true);
  WindowEditor *Editor() const;

  qvplatform::UiDispatcher fDispatcher;
  WindowApp fApp;
  WindowUIMgr fUI{&fApp};
  WindowSession fSession{&fApp};
  WindowUser fUser;
  std::unique_ptr<TDataModuleNote> fThemes;
  QPointer<TfrmMain> fWindow;
};
