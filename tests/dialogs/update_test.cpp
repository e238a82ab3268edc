// The update dialog against a fake update manager: what each step of the
// manager's record shows, what the buttons ask of the manager, and the
// version the user chose to skip.
#include "dialogs_fixture.h"

#include "base/bases/tqvbaseappupdatemgr.h"
#include "base/db/quivet_dbini.h"
#include "base/db/sqlite3wrap.h"
#include "ui/dialogs/dialogbinding.h"
#include "ui/dialogs/tappcheckupdatejuictrl.h"
#include "ui/forms/juicontrols.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTest>

namespace {

// Stands in for the update manager and lets the tests play its part. A test edits the shared
// record in Info, then calls Notify so that the dialog reads it again; in the other direction, the
// dialog's button presses arrive here and are noted in Calls. The fixture puts the fake into the
// application before a dialog opens and takes it out after the base teardown. The record has to be
// filled before Open when the first display is what is tested.
class FakeUpdateMgr : public TQVBaseAppUpdateMgr {
public:
  using TQVBaseAppUpdateMgr::TQVBaseAppUpdateMgr;
  // The record stays owned by Info; the dialog gets a bare pointer, which is null once the record
  // has been checked in.
  PUpdateInfo GetUpdateInfo() override { return Info.get(); }
  void StartDownloadUpdate(PUpdateInfo) override {
    Calls << QStringLiteral("download");
    // The step changes within the call, so the dialog can switch to its download page without a
    // Notify.
    Info->UpdateStep = up_update_downloading;
  }
  void InstallUpdate(PUpdateInfo) override { Calls << QStringLiteral("install"); }
  bool IsUpdateOff() const override { return Off; }
  // Destroys the record and clears the caller's pointer through the reference, so neither side
  // keeps a dangling one.
  void CheckInUpdateInfo(PUpdateInfo &AInfo) override {
    Calls << QStringLiteral("checkin");
    Info.reset();
    AInfo = nullptr;
  }
  std::unique_ptr<TUpdateInfo> Info = std::make_unique<TUpdateInfo>();
  QStringList Calls;
  bool Off = false;
};

class UpdateDialog : public DialogsTest {
protected:
  void SetUp() override {
    DialogsTest::SetUp();
    // Needs the application set up by the base class, and must happen before a dialog looks for
    // its manager.
    fApp.BaseAppData().UpdateMgr = &fManager;
  }
  void TearDown() override {
    DialogsTest::TearDown();
    // Cleared only after the base teardown, so anything closed there still finds a manager. It
    // cannot be left set, because fManager is destroyed before the base fixture's members.
    fApp.BaseAppData().UpdateMgr = nullptr;
  }
  // Hides the base class's template of the same name, hence the qualified call inside.
  TAppCheckUpdateJuiCtrl *Open() {
    return DialogsTest::Open<TAppCheckUpdateJuiCtrl>(QStringLiteral("AppCheckUpdate"), nullptr);
  }
  void Offer(TUpdateStep AStep) {
    fManager.Info->IsHasUpdate = true;
    fManager.Info->version = QStringLiteral("9.1.0.0");
    fManager.Info->newFeatures = QStringLiteral("更快的同步\n新的主题");
    fManager.Info->UpdateStep = AStep;
  }
  static QString Text(QWidget *AControl) { return VgControlText(AControl); }
  // isHidden() is the control's own flag, so this works without the window being on screen. It
  // also means that a control inside a hidden layout still counts as shown. Null counts as not
  // shown.
  static bool Shown(QWidget *AControl) { return AControl && !AControl->isHidden(); }
  // Changes to the record do not reach the dialog by themselves; this message makes it read the
  // record again.
  void Notify(TAppCheckUpdateJuiCtrl *ACtrl) { ACtrl->DoFormMessage(0x514, 0, 0); }

  FakeUpdateMgr fManager{&fApp};
};

TEST_F(UpdateDialog, ACheckThatFindsNothingSaysSoWithoutButtons) {
  fManager.Info->UpdateStep = up_check_ing;
  auto *ctrl = Open();
  const auto &d = ctrl->Data();
  EXPECT_EQ(Text(d.Text_UpdateHint), QStringLiteral("正在检测新版本请稍等..."));
  // While the check runs the button keeps its place but cannot be pressed.
  EXPECT_TRUE(Shown(d.Button_Update));
  EXPECT_FALSE(d.Button_Update->isEnabled());
  fManager.Info->UpdateStep = up_check_end;
  Notify(ctrl);
  EXPECT_EQ(Text(d.Text_UpdateHint), QStringLiteral("您使用的已经是最新版本！"));
  EXPECT_FALSE(Shown(d.Button_Update));
  EXPECT_FALSE(Shown(d.Button_Install));
  EXPECT_FALSE(Shown(d.CheckBox_NotMention));
}

TEST_F(UpdateDialog, AFailedCheckIsTextOnly) {
  fManager.Info->UpdateStep = up_check_ing;
  auto *ctrl = Open();
  fManager.Info->UpdateStep = up_check_error;
  Notify(ctrl);
  EXPECT_EQ(Text(ctrl->Data().Text_UpdateHint), QStringLiteral("检测失败，请检测网络是否正常！"));
  EXPECT_FALSE(Shown(ctrl->Data().Button_Install));
}

// A check that failed before the window opened (the 检查更新 command opens
// it after its check ran) is shown, as "updates are off" for a build that
// takes none; the next check replaces the failure with its own steps.
TEST_F(UpdateDialog, AFailureBeforeTheWindowOpensIsShownUntilTheNextCheck) {
  const struct {
    bool Off;
    QString Shown;
  } cases[] = {{false, QStringLiteral("检测失败，请检测网络是否正常！")},
               {true, QStringLiteral("此版本未开启在线更新")}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Off ? "updates off" : "network failure");
    fManager.Off = c.Off;
    *fManager.Info = TUpdateInfo();
    // Both cases use the same failed step; only IsUpdateOff() decides which text appears.
    fManager.Info->UpdateStep = up_check_error;
    auto *ctrl = Open();
    const auto &d = ctrl->Data();
    EXPECT_EQ(Text(d.Text_UpdateHint), c.Shown);
    EXPECT_TRUE(Shown(d.Layout_Update));
    EXPECT_FALSE(Shown(d.Button_Update));

    // In the second case updates are still off, yet the new step's own text replaces the earlier
    // one.
    fManager.Info->UpdateStep = up_check_ing;
    Notify(ctrl);
    EXPECT_EQ(Text(d.Text_UpdateHint), QStringLiteral("正在检测新版本请稍等..."));
    fManager.Info->UpdateStep = up_check_end;
    Notify(ctrl);
    EXPECT_EQ(Text(d.Text_UpdateHint), QStringLiteral("您使用的已经是最新版本！"));
  }
}

// The whole path: offer, download with a growing bar (sizes above 32 bits),
// downloaded, install.
TEST_F(UpdateDialog, OfferDownloadAndInstall) {
  Offer(up_check_end);
  auto *ctrl = Open();
  const auto &d = ctrl->Data();
  EXPECT_EQ(Text(d.Text_UpdateHint), QStringLiteral("检测到更新："));
  EXPECT_EQ(Text(d.Text_UpdateVersion), QStringLiteral("9.1.0.0"));
  EXPECT_EQ(d.Text_UpdateDetail->Memo()->toPlainText(), QStringLiteral("更快的同步\n新的主题"));
  EXPECT_TRUE(d.Text_UpdateDetail->Memo()->isReadOnly());
  EXPECT_EQ(Text(d.Text_UpdateStatus), QStringLiteral("未下载"));
  EXPECT_TRUE(Shown(d.CheckBox_NotMention));
  ASSERT_TRUE(Shown(d.Button_Update));
  EXPECT_TRUE(d.Button_Update->isEnabled());

  ctrl->DoButtonClickEvent(QStringLiteral("btnUpdate"));
  EXPECT_EQ(fManager.Calls, QStringList{QStringLiteral("download")});
  EXPECT_TRUE(Shown(d.Layout_Download));
  EXPECT_FALSE(Shown(d.Layout_Update));

  // The cast comes before the shift because 4 << 30 does not fit a 32-bit int. Three of four GiB
  // make 3 * 100 / 4 = 75 percent.
  fManager.Info->progressMax = int64_t(4) << 30;
  fManager.Info->progress = int64_t(3) << 30;
  Notify(ctrl);
  EXPECT_EQ(Text(d.Text_DownloadPercent), QStringLiteral("75%"));
  // The bar's width is rounded down by the integer division, in pixels of the surrounding track.
  EXPECT_EQ(d.Rect_DownloadPercent->width(), d.Rect_DownloadProcess->width() * 75 / 100);
  EXPECT_EQ(Text(d.Text_DownloadHint), QStringLiteral("正在下载安装包..."));
  EXPECT_FALSE(d.Button_Install->isEnabled());
  // The event goes straight to the handler, past the disabled button, so the handler itself must
  // refuse. Calls still holds just the download.
  ctrl->DoButtonClickEvent(QStringLiteral("btnInstall"));
  EXPECT_EQ(fManager.Calls.size(), 1) << "no install before the package is there";

  fManager.Info->progress = fManager.Info->progressMax;
  fManager.Info->UpdateStep = up_update_download_waitinstall;
  Notify(ctrl);
  EXPECT_EQ(Text(d.Text_DownloadHint), QStringLiteral("下载完成"));
  EXPECT_EQ(Text(d.Text_DownloadPercent), QStringLiteral("100%"));
  EXPECT_TRUE(d.Button_Install->isEnabled());
  ctrl->DoButtonClickEvent(QStringLiteral("btnInstall"));
  EXPECT_EQ(fManager.Calls.last(), QStringLiteral("install"));
}

TEST_F(UpdateDialog, UnknownSizeAndFailedDownload) {
  Offer(up_update_downloading);
  // Set along with UpdateStep so that the dialog opens on its download page instead of the offer.
  fManager.Info->UpdateUIStep = up_update_downloading;
  auto *ctrl = Open();
  const auto &d = ctrl->Data();
  EXPECT_TRUE(Shown(d.Layout_Download)) << "opened during a download";
  // No size or progress has been set, so the percentage and the bar both have to stay at zero.
  EXPECT_EQ(Text(d.Text_DownloadPercent), QStringLiteral("0%"));
  EXPECT_EQ(d.Rect_DownloadPercent->width(), 0);
  fManager.Info->UpdateStep = up_update_downloaderror;
  Notify(ctrl);
  EXPECT_EQ(Text(d.Text_DownloadHint), QStringLiteral("下载失败"));
  EXPECT_FALSE(d.Button_Install->isEnabled());
}

// A package already there: the bar is played back on a timer and the
// dialog ends ready to install; closing it meanwhile is harmless.
TEST_F(UpdateDialog, PlaybackOfAPackageAlreadyThere) {
  Offer(up_update_download_waitinstall);
  fManager.Info->progressMax = 1000;
  auto *ctrl = Open();
  EXPECT_EQ(Text(ctrl->Data().Text_UpdateStatus), QStringLiteral("已准备好更新包"));
  // With the package already there, the same button starts the playback instead of a download.
  ctrl->DoButtonClickEvent(QStringLiteral("btnUpdate"));
  EXPECT_TRUE(ctrl->IsPlayingBack());
  EXPECT_TRUE(QTest::qWaitFor([ctrl] { return !ctrl->IsPlayingBack(); }, 30000));
  EXPECT_EQ(Text(ctrl->Data().Text_DownloadPercent), QStringLiteral("100%"));
  EXPECT_TRUE(ctrl->Data().Button_Install->isEnabled());

  auto *again = Open();
  again->DoButtonClickEvent(QStringLiteral("btnUpdate"));
  ASSERT_TRUE(again->IsPlayingBack());
  delete FormOf(again);
  // Three timer steps give a tick that outlived the deleted dialog the chance to fire and show
  // itself.
  QTest::qWait(3 * TAppCheckUpdateJuiCtrl::PlaybackStepMs);
}

TEST_F(UpdateDialog, CancelChecksTheRecordInAndCloses) {
  Offer(up_update_downloading);
  auto *ctrl = Open();
  QPointer<TJuiDialogForm> form = FormOf(ctrl);
  // Without this the form would count as hidden from the start and the wait below would prove
  // nothing.
  form->show();
  ctrl->DoButtonClickEvent(QStringLiteral("btnCancelInstall"));
  EXPECT_EQ(fManager.Calls, QStringList{QStringLiteral("checkin")});
  // The form may be deleted or merely hidden on closing; the QPointer lets the test accept either.
  EXPECT_TRUE(QTest::qWaitFor([&form] { return form.isNull() || form->isHidden(); }, 30000));
}

TEST_F(UpdateDialog, ClosingWithNotAgainStoresTheVersionToIgnore) {
  Offer(up_check_end);
  auto *ctrl = Open();
  qobject_cast<QCheckBox *>(ctrl->Data().CheckBox_NotMention.data())->setChecked(true);
  // Ticking the box alone is not what is tested: the version is checked after the form has been
  // destroyed.
  delete FormOf(ctrl);
  EXPECT_EQ(fApp.SystemSettings().IgnoreUpdateVersion, QStringLiteral("9.1.0.0"));
  // Reads the value back from the database, as the check above covers only the settings in memory.
  // The default is empty, so a missing key fails the comparison.
  std::unique_ptr<TSQLite3Database> db = fUserStore->OpenUserDB(fSystemDB);
  TDBIni ini(db.get());
  EXPECT_EQ(ini.ReadString(QStringLiteral("App"), QStringLiteral("IgnoreUpdateVersion"), {}),
            QStringLiteral("9.1.0.0"));
}

} // namespace
