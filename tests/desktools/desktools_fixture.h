// What the desktop tools' suites share: an application whose timer tasks
// the test runs by hand and whose posted commands it records, a UI manager
// that shows nothing, and one signed-in account on a real local store.
#pragma once

#include "base/account/tquivetuser.h"
#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbasesearchnoteengine.h"
#include "base/store/quivet_notestore.h"
#include "base/store/quivet_userstore.h"
#include "fakes_ui.h"
#include "manualtimertasks.h"
#include "session/tqvusersession.h"
#include "testenv.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class DesktoolsApp : public TQVBaseApp {
public:
  DesktoolsApp();
  QString GetProductVersion() override { return QStringLiteral("9.0.0.1"); }
  int16_t GetAppUIRunMode() override { return 3; }
  void SetAppUIRunMode(int16_t) override {}
  void PostMessage(uint32_t Msg, int32_t wParam, int32_t lParam) override {
    Posts << QStringLiteral("%1/%2/%3").arg(Msg).arg(wParam).arg(lParam);
  }
  // Tasks are kept here and run by RunTimerTasks only, each armed task
  // once per call, whatever its interval.
  PNormalTimerTask AddTimerTask(int32_t AInterval, const QString &ADebugHint) override;
  void RunTimerTasks() { fTimers.Run(); }
  int LiveTimerTasks() const { return fTimers.Live(); }

  QStringList Posts;

private:
  qvtest::ManualTimerTasks fTimers;
};

class DesktoolsTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Signs in a new account on a fresh store; AMakeSearchEngine, when set,
  // makes its search engine.
  void SignIn(std::function<std::unique_ptr<TQVBaseSearchNoteEngine>(TQVBaseQuivetUser *)>
                  AMakeSearchEngine = {});
  TQVLocalObjectsStore &Store() {
    return *static_cast<TQVLocalObjectsStore *>(fUser->LocalStore());
  }
  // A stored note with this title; its update time set in memory.
  PRT_Note Note(const QString &ATitle, double AUpdated);
  static QString ThemesPath() { return QStringLiteral(QVTEST_THEMES "/"); }
  static QString JuiFile(const QString &AJuiCode) {
    return ThemesPath() + QStringLiteral("default/zh_cn/") + AJuiCode + QStringLiteral(".jui");
  }

  DesktoolsApp fApp;
  FakeUIMgr fUI{&fApp};
  std::unique_ptr<TQVUserStore> fUserStore;
  std::unique_ptr<TQVUserSession> fSession;
  std::unique_ptr<TQuivetUser> fUser;
};
