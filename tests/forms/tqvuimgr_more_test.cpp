// The UI manager's update window, the user's update check, and what goes
// at sign-out: the settings window and the browser host's token.
#include "app/tqvuimgr.h"

#include "base/bases/tqvbaseappupdatemgr.h"
#include "formsfixture.h"
#include "ui/editor/chrome/tchromeapp.h"
#include "ui/forms/juiwindow.h"
#include "ui/forms/qvuijsonform.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>

using namespace qvtest;

namespace {

// Drives a real TQVUIMgr together with an update manager that only records what it is asked. The
// fixture links both into the app's BaseAppData, which is how they reach each other, and a test
// writes the dialog files it needs before it opens a window. Ownership is what the checks turn on:
// a window or token that should go must really be gone, not just out of sight.
class RecordingUpdateMgr : public TQVBaseAppUpdateMgr {
public:
  using TQVBaseAppUpdateMgr::TQVBaseAppUpdateMgr;
  PUpdateInfo GetUpdateInfo() override { return Info.get(); }
  // Takes ownership and deletes the offer held before, so a pointer got earlier from GetUpdateInfo
  // is stale after this call.
  void SetUpdateInfo(PUpdateInfo AValue) override { Info.reset(AValue); }
  // The new object is not kept in Info, so whoever checks it out has to hand it back or free it.
  PUpdateInfo CheckOutUpdateInfo() override { return new TUpdateInfo; }
  void CheckUpdate(PUpdateInfo) override { ++Checks; }
  std::unique_ptr<TUpdateInfo> Info;
  int Checks = 0;
};

class UIMgrMore : public ::testing::Test {
protected:
  UIMgrMore() {
    fApp.BaseAppData().UIMgr = &fMgr;
    fApp.BaseAppData().UpdateMgr = &fUpdate;
  }
  ~UIMgrMore() override {
    // Finalize runs while both managers are still linked, because it also closes an open update
    // window.
    fMgr.Finalize();
    fApp.BaseAppData().UpdateMgr = nullptr;
    fApp.BaseAppData().UIMgr = nullptr;
  }
  void Dialog(const char *ACode) {
    WriteFile(fApp.Themes() + QStringLiteral("default/zh_cn/%1.jui").arg(QLatin1String(ACode)),
              R"({"width": 200, "height": 100})");
  }

  FormsTestApp fApp;
  TQVUIMgr fMgr{&fApp, {}};
  RecordingUpdateMgr fUpdate{&fApp};
};

TEST_F(UIMgrMore, OneUpdateWindowRegisteredWithTheManager) {
  Dialog("AppCheckUpdate");
  fMgr.ShowAppUpdateForm();
  TfrmAppBaseForm *form = fUpdate.UpdateForm();
  ASSERT_TRUE(form);
  EXPECT_TRUE(dynamic_cast<QWidget *>(form)->isVisible());
  fMgr.ShowAppUpdateForm();
  EXPECT_EQ(fUpdate.UpdateForm(), form);
  delete form;
  EXPECT_FALSE(fUpdate.UpdateForm());

  // An offer still open when the client ends goes with the UI, not leaked.
  fMgr.ShowAppUpdateForm();
  // A QPointer turns null only when the widget is destroyed, so it tells a freed window from one
  // merely unlinked.
  const QPointer<QWidget> open = dynamic_cast<QWidget *>(fUpdate.UpdateForm());
  ASSERT_TRUE(open);
  fMgr.Finalize();
  EXPECT_FALSE(open);
  EXPECT_FALSE(fUpdate.UpdateForm());
}

TEST_F(UIMgrMore, AUserCheckNeitherDownloadsNorInstallsByItself) {
  fMgr.CheckUpdateWithUIEvent(nullptr);
  ASSERT_TRUE(fUpdate.Info);
  EXPECT_FALSE(fUpdate.Info->IsAutoDownloadUpdate);
  EXPECT_FALSE(fUpdate.Info->IsAutoInstallUpdate);
  EXPECT_EQ(fUpdate.Checks, 1);
  // The fake check never finds anything, so the test marks the offer itself; the count then stays
  // at 1.
  fUpdate.Info->IsHasUpdate = true;
  fMgr.CheckUpdateWithUIEvent(nullptr);
  EXPECT_EQ(fUpdate.Checks, 1) << "an offer already there is not checked again";
}

TEST_F(UIMgrMore, SignOutClosesTheSettingsWindow) {
  Dialog("AppSetting");
  fMgr.RegisterDialog(QStringLiteral("AppSetting"), [](TJuiDialogForm *AForm) {
    return new TBaseVgJuiFormCtrl(AForm, AForm->App(), true);
  });
  fMgr.ShowAppSettingForm(nullptr);
  QPointer<TJuiDialogForm> settings =
      dynamic_cast<TJuiDialogForm *>(fMgr.BaseUIData().SettingsForm);
  ASSERT_TRUE(settings);
  settings->show();
  fMgr.DoLogout(nullptr);
  EXPECT_FALSE(fMgr.BaseUIData().SettingsForm);
  EXPECT_TRUE(settings->isHidden());
  // deleteLater needs an event loop, and none runs here, so the pending deletes are delivered by
  // hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(settings.isNull()) << "freed, not only hidden";
}

TEST_F(UIMgrMore, SignOutDropsTheTokenTheBrowserHostAddsToPageRequests) {
  TChromeApp host(&fApp, QStringLiteral("token-of-anna"));
  fMgr.DoLogout(nullptr);
  EXPECT_EQ(host.AuthToken(), QString());
}

} // namespace
