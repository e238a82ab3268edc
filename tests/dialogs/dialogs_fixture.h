// What the dialog suites share: an application with a system database, a
// user session and one account on a real local store, a timer whose tasks
// the test runs by hand, and the loading of a shipped .jui file into a
// window with a given controller.
#pragma once

#include "base/account/tquivetuser.h"
#include "base/bases/tqvbaseapp.h"
#include "base/store/quivet_notestore.h"
#include "base/store/quivet_userstore.h"
#include "fakes_ui.h"
#include "manualtimertasks.h"
#include "session/tqvusersession.h"
#include "testenv.h"
#include "ui/forms/juiwindow.h"
#include "ui/forms/qvuijsonform.h"

#include <QPointer>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

inline void PrintTo(const QString &AText, std::ostream *AOut) {
  *AOut << AText.toStdString();
}

class DialogsApp : public TQVBaseApp {
public:
  DialogsApp();
  QString GetProductVersion() override { return QStringLiteral("9.0.0.1"); }
  // The device the local note service's request log is read for.
  QString GetLocalMachineID() override { return QStringLiteral("dev-test"); }
  int16_t GetAppUIRunMode() override { return RunMode; }
  void SetAppUIRunMode(int16_t AValue) override { RunMode = AValue; }
  void QVLog(const QString &, const QString &AMsg, bool, int32_t) override { Logged << AMsg; }
  void PostMessage(uint32_t Msg, int32_t wParam, int32_t lParam) override {
    Posts << QStringLiteral("%1/%2/%3").arg(Msg).arg(wParam).arg(lParam);
  }
  // Tasks are kept here and run by RunTimerTasks only.
  PNormalTimerTask AddTimerTask(int32_t AInterval, const QString &ADebugHint) override;
  // Runs every armed task once; finished and one-shot tasks are dropped.
  void RunTimerTasks() { fTimers.Run(); }
  int LiveTimerTasks() const { return fTimers.Live(); }
  // Counts AMs on every armed task's clock, then runs them (RunTimerTasks).
  void AdvanceTimerTasks(int32_t AMs);

  int16_t RunMode = 3;
  QStringList Logged;
  QStringList Posts;

private:
  qvtest::ManualTimerTasks fTimers;
};

// A UI manager that records what it was asked to show.
class DialogsUIMgr : public FakeUIMgr {
public:
  using FakeUIMgr::FakeUIMgr;
  void ShowAppMsgHint(const QString &AHint, int32_t ATick, TfrmAppBaseForm *) override {
    Shown << QStringLiteral("hint:%1/%2").arg(AHint).arg(ATick);
  }
  void ShowUserMainForm(TQVBaseQuivetUser *) override { Shown << QStringLiteral("main"); }
  void DoUpdateTrayMode(TAppTrayMode AMode) override {
    Shown << QStringLiteral("tray:%1").arg(int(AMode));
  }
  void ShowThankFeedBack() override { Shown << QStringLiteral("thanks"); }
  void ShowHintMailSent() override { Shown << QStringLiteral("mail sent"); }
  QStringList Shown;
};

class DialogsTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // A window for AUser with a controller of type T over the shipped file
  // AJuiCode of the default theme; the window owns the controller.
  template <typename T> T *Open(const QString &AJuiCode, TQVBaseQuivetUser *AUser) {
    auto *form = new TJuiDialogForm(&fApp, AUser);
    fForms << form;
    auto *ctrl = new T(form, &fApp, true);
    form->SetFormCtrl(ctrl);
    EXPECT_TRUE(ctrl->LoadFromJUI(form->ClientLayout(), ThemesPath(), JuiFile(AJuiCode)))
        << ctrl->LoadError().toStdString();
    return ctrl;
  }
  TJuiDialogForm *FormOf(TBaseFormCtrl *ACtrl) {
    return dynamic_cast<TJuiDialogForm *>(ACtrl->Form());
  }
  static QString ThemesPath();
  static QString JuiFile(const QString &AJuiCode);

  TQVLocalObjectsStore &Store() {
    return *static_cast<TQVLocalObjectsStore *>(fUser->LocalStore());
  }
  // A stored note with ABody in the default private category.
  PRT_Note MakeNote(const QString &ATitle, const QString &ABody);
  // The note's body as stored on disk, read anew.
  QString StoredBody(PRT_Note ANote);

  // What the next start would read: the system database's proxy, data
  // folder and autorun keys, and the account's stored settings.
  TSystemSettings StoredSystem();
  bool StoredAutoRun();
  TUserSettings StoredUser();

  DialogsApp fApp;
  DialogsUIMgr fUI{&fApp};
  std::unique_ptr<TQVUserStore> fUserStore;
  std::unique_ptr<TQVUserSession> fSession;
  std::unique_ptr<TQuivetUser> fUser;
  QString fDataPath;
  QString fSystemDB;
  QList<QPointer<TJuiDialogForm>> fForms;
};
