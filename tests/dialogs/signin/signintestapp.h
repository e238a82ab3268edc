// What the sign-in suites share: an application pointed at the local note
// service (TestNetApp) with a version folder whose themes are the shipped
// ones, the real account store on a private system database, the real
// sign-in controller made on first use, a UI manager that keeps the hints
// it was asked to show, and the commands posted and lines logged.
#pragma once

#include "noteservicefixture.h"

#include "base/bases/tqvbaseappuimgr.h"
#include "base/settings/quivet_folders.h"
#include "base/store/quivet_userstore.h"
#include "platform/quivetappcmd.h"
#include "platform/uidispatcher.h"
#include "session/tqvuserlogin.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

class HintKeepingUIMgr : public TQVBaseAppUIMgr {
public:
  using TQVBaseAppUIMgr::TQVBaseAppUIMgr;
  void ShowAppMsgHint(const QString &AHint, int32_t AShowTick, TfrmAppBaseForm *) override {
    Hints.emplace_back(AHint, AShowTick);
  }
  void ShowNetSettingForm(TQVBaseQuivetUser *) override { ++NetSettings; }
  QString DoCaptureScreenFile() override { return {}; }
  QString DoSaveTempGraphicFile(const QByteArray &) override { return {}; }
  bool TryAskUserConfirmDeleteNormalNote(bool &) override { return false; }
  bool TryAskUserConfirmDeleteTrashNote() override { return false; }
  bool TryAskUserConfirmEmptyTrash() override { return false; }
  bool TryAskUserConfirmDeleteCategory() override { return false; }
  bool TryAskUserConfirm(const QString &, bool &) override { return false; }

  std::vector<std::pair<QString, int32_t>> Hints;
  int NetSettings = 0;
};

class SignInTestApp : public TestNetApp {
public:
  explicit SignInTestApp(const LocalNoteService &AService, QString AChannel = {})
      : TestNetApp(AService), fUI(this), fChannel(std::move(AChannel)) {
    Path()->SetV90AppDataRootPath(qvtest::makeTempDir(QStringLiteral("root")) + u'/');
    QDir().mkpath(Path()->GetQVV90AppVerDataPath());
    QFile::link(QStringLiteral(QVTEST_THEMES),
                Path()->GetQVV90AppVerDataPath() + QStringLiteral("Themes"));
    BaseAppData().UIMgr = &fUI;
    SystemSettings().CurrentUserSid = GetCurrentUserSid();
  }
  ~SignInTestApp() override {
    fLogin.reset();
    BaseAppData().UIMgr = nullptr;
  }

  QString GetProductVersion() override { return QStringLiteral("9.0.0.1"); }
  QString GetInstallationChannel() override { return fChannel; }
  QString GetCurrentUserSid() override { return QStringLiteral("uid:1000"); }
  TQVBaseUserLogin *GetUserLogin() override {
    if (!fLogin) {
      fLogin = std::make_unique<TQVUserLogin>(this);
      fLogin->SetTimeoutMs(qvtest::kSignInTimeoutMs);
    }
    return fLogin.get();
  }
  void FreeUserLogin() { fLogin.reset(); }
  TQVUserLogin *Login() const { return fLogin.get(); }

  void PostMessage(uint32_t Msg, int32_t wParam, int32_t) override {
    if (Msg == qvplatform::QuivetAppCmd)
      Posts.push_back(wParam);
  }
  bool Posted(uint32_t ACode) const {
    return std::find(Posts.begin(), Posts.end(), int32_t(ACode)) != Posts.end();
  }
  void QVLog(const QString &ASource, const QString &AMsg, bool, int32_t) override {
    Logged << ASource + u' ' + AMsg;
  }

  HintKeepingUIMgr &UI() { return fUI; }
  QString Themes() { return Path()->GetQVV90AppVerThemeDataPath(); }

  std::vector<int32_t> Posts;
  QStringList Logged;

private:
  qvplatform::UiDispatcher fDispatcher; // the attempt threads' way back
  HintKeepingUIMgr fUI;
  QString fChannel;
  std::unique_ptr<TQVUserLogin> fLogin;
};
