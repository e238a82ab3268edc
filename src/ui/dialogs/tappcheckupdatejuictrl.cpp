// The update dialog; see tappcheckupdatejuictrl.h.
#include "ui/dialogs/tappcheckupdatejuictrl.h"

#include "base/bases/qvbase_formmessages.h"
#include "base/bases/tfrmappbaseform.h"
#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseappupdatemgr.h"
#include "base/settings/tsystemsettings.h"
#include "ui/dialogs/dialogbinding.h"
#include "ui/forms/juicontrols.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QPlainTextEdit>
#include <QTimer>

#include <algorithm>

namespace {

const QString kChecking = QStringLiteral("正在检测新版本请稍等...");
const QString kCheckFailed = QStringLiteral("检测失败，请检测网络是否正常！");
const QString kUpdateOff = QStringLiteral("此版本未开启在线更新");
const QString kFound = QStringLiteral("检测到更新：");
const QString kLatest = QStringLiteral("您使用的已经是最新版本！");
const QString kNotDownloaded = QStringLiteral("未下载");
const QString kReady = QStringLiteral("已准备好更新包");
const QString kDownloading = QStringLiteral("正在下载安装包...");
const QString kDownloadFailed = QStringLiteral("下载失败");
const QString kDownloaded = QStringLiteral("下载完成");

// A widget holds one graphics effect, and setting another deletes the former, so an opacity effect
// already there is reused.
void SetOpacity(QWidget *AControl, double AOpacity) {
  if (!AControl)
    return;
  auto *effect = qobject_cast<QGraphicsOpacityEffect *>(AControl->graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(AControl);
    AControl->setGraphicsEffect(effect);
  }
  effect->setOpacity(AOpacity);
}

bool IsInside(const QWidget *AChild, const QWidget *AParent) {
  return AChild && AParent && AParent->isAncestorOf(AChild);
}

} // namespace

TAppCheckUpdateJuiCtrl::TAppCheckUpdateJuiCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App,
                                               bool AIsOwned)
    : TBaseVgJuiFormCtrl(AForm, App, AIsOwned) {}

// The timer goes first, as its callback uses this object. The "not again" choice is stored here,
// so it counts whichever way the dialog was closed.
TAppCheckUpdateJuiCtrl::~TAppCheckUpdateJuiCtrl() {
  fPlayback.reset();
  RememberIgnoredVersion();
}

void TAppCheckUpdateJuiCtrl::RememberIgnoredVersion() {
  auto *check = qobject_cast<QCheckBox *>(fAppCheckUpdateJuiData.CheckBox_NotMention.data());
  TUpdateInfo *info = Record();
  // The box is hidden at loading and appears only with an offer, so a box the theme ticks in
  // advance ignores nothing. A record also proves that App() is not null, since Record() reaches
  // it through the application.
  if (!check || check->isHidden() || !check->isChecked() || !info || info->version.isEmpty())
    return;
  App()->SystemSettings().IgnoreUpdateVersion = info->version;
  if (TQVBaseUserStore *store = App()->UserStore())
    SaveSystemIgnoreUpdateVersionToDB(App()->SystemSettings(), *store);
}

TQVBaseAppUpdateMgr *TAppCheckUpdateJuiCtrl::Manager() const {
  return App() ? App()->BaseAppData().UpdateMgr : nullptr;
}

// Callers fetch the record for each use and keep no pointer to it between events; null means no
// application, no manager or no record.
TUpdateInfo *TAppCheckUpdateJuiCtrl::Record() const {
  TQVBaseAppUpdateMgr *manager = Manager();
  return manager ? manager->UpdateInfo() : nullptr;
}

// The running timer is the whole playback state; before the first playback there is no timer,
// which counts as not playing.
bool TAppCheckUpdateJuiCtrl::IsPlayingBack() const {
  return fPlayback && fPlayback->isActive();
}

void TAppCheckUpdateJuiCtrl::AfterLoadJui() {
  TBaseVgJuiFormCtrl::AfterLoadJui();
  TAppCheckUpdateJuiData &d = fAppCheckUpdateJuiData;
  auto bind = [this](const char *AName) { return FindVgObject(QLatin1String(AName)); };
  auto text = [this](const char *AName) {
    return BindVgControl<TvgQVJuiText>(*this, QLatin1String(AName));
  };
  d.Button_Install = bind("btnInstall");
  d.Button_Update = bind("btnUpdate");
  d.Button_Close = bind("btnCancel");
  d.Layout_Update = bind("UpdateLayout");
  d.Layout_Download = bind("DownloadLayout");
  d.Text_UpdateHint = text("txtUpdateHint");
  d.Text_UpdateStatus = text("txtUpdateStatus");
  d.Text_UpdateVersion = text("txtUpdateVersion");
  d.Text_LabelUpdateVersion = text("lblUpdateVersion");
  d.Text_UpdateDetail = BindVgControl<TvgQVJuiMemo>(*this, QStringLiteral("txtUpdateDetail"));
  d.Rect_DownloadProcess = bind("rtDownloadProcess");
  d.Rect_DownloadPercent = bind("rtDownloadPercent");
  d.Text_DownloadHint = text("txtDownloadHint");
  d.Text_DownloadPercent = text("txtDownloadPercent");
  d.CheckBox_NotMention = BindVgControl<QCheckBox>(*this, QStringLiteral("chkNotMention"));
  // Everything that depends on the state starts hidden, and the Redraw at the end shows what the
  // current record calls for.
  for (QWidget *hidden :
       {d.Button_Install.data(), d.Button_Update.data(), d.Layout_Update.data(),
        d.Layout_Download.data(), d.Text_UpdateVersion.data(), d.Text_LabelUpdateVersion.data(),
        d.Rect_DownloadPercent.data(), d.CheckBox_NotMention.data()})
    SetVgVisible(hidden, false);
  if (d.Rect_DownloadPercent)
    d.Rect_DownloadPercent->resize(0, d.Rect_DownloadPercent->height());
  if (TvgQVJuiMemo *memo = d.Text_UpdateDetail) {
    // An edit is made only when the loader gave the memo none; the memo is its parent.
    if (!memo->Memo()) {
      auto *edit = new QPlainTextEdit(memo);
      edit->setReadOnly(true);
      edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      memo->SetMemo(edit);
    }
    memo->setVisible(true);
  }
  if (auto *version = text("txtVersion"))
    version->SetText(version->Text() + App()->GetProductVersion());
  Redraw();
}

// The message's values are not used for drawing: any form message makes the dialog read the record
// again, so Redraw has to be harmless when nothing changed.
void TAppCheckUpdateJuiCtrl::DoFormMessage(uint32_t Msg, int32_t WParam, int32_t LParam) {
  TBaseVgJuiFormCtrl::DoFormMessage(Msg, WParam, LParam);
  Redraw();
}

bool TAppCheckUpdateJuiCtrl::DoButtonClickEvent(const QString &AButtonName) {
  const bool handled = TBaseVgJuiFormCtrl::DoButtonClickEvent(AButtonName);
  TQVBaseAppUpdateMgr *manager = Manager();
  TUpdateInfo *info = Record();
  // The window is not modal: a modal result alone would leave it open.
  if (AButtonName.compare(QLatin1String("btnCancel"), Qt::CaseInsensitive) == 0) {
    if (Form())
      Form()->CloseForm(nullptr);
    return true;
  }
  if (AButtonName.compare(QLatin1String("btnCancelInstall"), Qt::CaseInsensitive) == 0) {
    // The playback ends before the record is handed back, so no timer step writes to it
    // afterwards. A record implies a manager, hence no separate test of manager here or below.
    fPlayback.reset();
    if (info)
      manager->CheckInUpdateInfo(info);
    if (Form())
      Form()->CloseForm(nullptr);
    return handled;
  }
  if (AButtonName.compare(QLatin1String("btnUpdate"), Qt::CaseInsensitive) == 0) {
    // One button, two meanings: after a check it starts the download; with the package already
    // there it only plays the progress bar from the start and downloads nothing.
    if (info && info->UpdateStep == up_check_end) {
      manager->StartDownloadUpdate(info);
      // In a theme without a download page the update page stays, as ShowPage(false) would leave
      // the window empty.
      if (fAppCheckUpdateJuiData.Layout_Download)
        ShowPage(false);
    } else if (info && info->UpdateStep == up_update_download_waitinstall) {
      StartPlayback(*info);
    }
    return true;
  }
  if (AButtonName.compare(QLatin1String("btnInstall"), Qt::CaseInsensitive) == 0) {
    // Install works only once the package waits and the playback has ended; an earlier click is
    // swallowed.
    if (info && info->UpdateStep == up_update_download_waitinstall && !IsPlayingBack())
      manager->InstallUpdate(info);
    return true;
  }
  return handled;
}

void TAppCheckUpdateJuiCtrl::StartPlayback(TUpdateInfo &AInfo) {
  AInfo.progress = 0;
  fPlaybackStep = 0;
  if (!fPlayback) {
    fPlayback = std::make_unique<QTimer>();
    fPlayback->setInterval(PlaybackStepMs);
    // The connection has no context object; it is sound because the controller owns the timer and
    // destroys it before itself.
    QObject::connect(fPlayback.get(), &QTimer::timeout, [this] { PlaybackStep(); });
  }
  fPlayback->start();
  Redraw();
}

// One step of the playback; the record is read anew, as the manager may
// have dropped it meanwhile.
void TAppCheckUpdateJuiCtrl::PlaybackStep() {
  TUpdateInfo *info = Record();
  // Steps 0 to PlaybackSteps are all drawn, the last one at the full amount; the tick after that
  // ends the playback.
  if (!info || fPlaybackStep > PlaybackSteps) {
    // Stopped before Redraw, which would otherwise still find the playback active and draw the bar
    // instead of the finished page.
    fPlayback->stop();
    if (info && info->UpdateStep == up_update_download_waitinstall)
      info->UpdateUIStep = up_update_download_waitinstall;
    Redraw();
    return;
  }
  // Multiplied before dividing, so the last step gives exactly progressMax with no rounding left
  // over.
  info->progress = info->progressMax * fPlaybackStep / PlaybackSteps;
  ++fPlaybackStep;
  Redraw();
}

void TAppCheckUpdateJuiCtrl::ShowPage(bool AUpdatePage) {
  TAppCheckUpdateJuiData &d = fAppCheckUpdateJuiData;
  SetVgVisible(d.Layout_Update, AUpdatePage);
  // Notes placed outside the update layout stay readable during the download. Notes inside it are
  // hidden explicitly, so showing the layout again does not bring them back; ShowOffer does.
  if (!AUpdatePage && IsInside(d.Text_UpdateDetail, d.Layout_Update))
    SetVgVisible(d.Text_UpdateDetail, false);
  SetVgVisible(d.Layout_Download, !AUpdatePage);
}

// Shows the button in both cases; a disabled one is drawn at half opacity. Hiding is left to the
// caller.
void TAppCheckUpdateJuiCtrl::ShowButton(QWidget *AButton, bool AEnabled) {
  if (!AButton)
    return;
  AButton->setVisible(true);
  AButton->setEnabled(AEnabled);
  SetOpacity(AButton, AEnabled ? 1.0 : 0.5);
}

void TAppCheckUpdateJuiCtrl::HideBar() {
  SetVgVisible(fAppCheckUpdateJuiData.Rect_DownloadProcess, false);
  SetVgVisible(fAppCheckUpdateJuiData.Rect_DownloadPercent, false);
}

// The offer: version, release notes, the "not again" box.
void TAppCheckUpdateJuiCtrl::ShowOffer(const TUpdateInfo &AInfo) {
  TAppCheckUpdateJuiData &d = fAppCheckUpdateJuiData;
  ShowPage(true);
  SetVgControlText(d.Text_UpdateHint, kFound);
  SetVgVisible(d.Text_LabelUpdateVersion, true);
  SetVgControlText(d.Text_UpdateVersion, AInfo.version);
  SetVgVisible(d.Text_UpdateVersion, true);
  if (TvgQVJuiMemo *memo = d.Text_UpdateDetail) {
    if (memo->Memo())
      memo->Memo()->setPlainText(AInfo.newFeatures);
    memo->setVisible(true);
  }
  SetVgVisible(d.CheckBox_NotMention, true);
}

// The bar; the percentage is worked out in 64 bits (sizes above 21 MB
// overflow 32).
void TAppCheckUpdateJuiCtrl::DrawProgress(const TUpdateInfo &AInfo) {
  TAppCheckUpdateJuiData &d = fAppCheckUpdateJuiData;
  // The percentage text is the condition for the whole drawing: without it the bar is not touched
  // either.
  if (!d.Text_DownloadPercent)
    return;
  QWidget *full = d.Rect_DownloadProcess;
  QWidget *part = d.Rect_DownloadPercent;
  if (AInfo.progressMax > 0) {
    // For 30000000 of 40000000 bytes the product is 3000000000, beyond a signed 32-bit number, and
    // the result 75; a bar 300 wide is then filled to 225. Progress above the maximum is held at
    // 100.
    const int64_t percent = std::min<int64_t>(AInfo.progress * 100 / AInfo.progressMax, 100);
    SetVgControlText(d.Text_DownloadPercent, QString::number(percent) + QLatin1Char('%'));
    if (full && part) {
      full->setVisible(true);
      part->setVisible(true);
      const int width = percent > 99 ? full->width() : int(percent * full->width() / 100);
      part->resize(width, part->height());
    }
  } else {
    if (part)
      part->resize(0, part->height());
    SetVgControlText(d.Text_DownloadPercent, QStringLiteral("0%"));
  }
}

// Brings the window in line with the record. UpdateStep is how far the work is, UpdateUIStep how
// far the display is; the display step follows in the tests below. They are separate ifs in stage
// order, so one call can pass several stages: from up_check_ing with the package already waiting
// it moves to up_check_end and shows the offer with the Install button.
void TAppCheckUpdateJuiCtrl::Redraw() {
  if (!Manager())
    return;
  TAppCheckUpdateJuiData &d = fAppCheckUpdateJuiData;
  TUpdateInfo *info = Record();
  // A failure shown earlier is stale once a new check has started.
  if (info && info->UpdateUIStep == up_check_error && info->UpdateStep != up_check_error)
    info->UpdateUIStep = up_check_none;
  // With no record the page is left blank and without buttons; with one, this clears old contents
  // before the stages below fill it.
  if (!info || info->UpdateUIStep == up_check_none) {
    ShowPage(true);
    SetVgVisible(d.Button_Update, false);
    SetVgVisible(d.Button_Install, false);
    SetVgControlText(d.Text_UpdateHint, {});
    if (!info)
      return;
  }
  // Has to come before the stages: during the playback the package is already waiting, and they
  // would show the finished state at once.
  if (IsPlayingBack()) {
    ShowPage(false);
    DrawProgress(*info);
    SetVgVisible(d.Button_Update, false);
    ShowButton(d.Button_Install, false);
    return;
  }
  const TUpdateStep s = info->UpdateStep;
  // A reference, so each step taken below is stored in the record and the next Redraw, even from a
  // newly opened dialog, goes on from there.
  TUpdateStep &u = info->UpdateUIStep;
  if (u == up_check_none) {
    if (s == up_check_ing || s == up_check_end || s == up_check_error)
      u = s;
    else if (s == up_update_download_waitinstall)
      u = up_check_end;
  }
  if (u == up_check_ing) {
    ShowPage(true);
    ShowButton(d.Button_Update, false);
    SetVgControlText(d.Text_UpdateHint, kChecking);
    // The result is only noted here; the blocks below draw it within the same call.
    if (s == up_check_end || s == up_check_error)
      u = s;
    else if (s == up_update_download_waitinstall)
      u = up_check_end;
  }
  if (u == up_check_error) {
    ShowPage(true);
    // Updates being switched off arrives as a check error too; the manager tells the two apart, so
    // the person is not sent to look at the network.
    SetVgControlText(d.Text_UpdateHint, Manager()->IsUpdateOff() ? kUpdateOff : kCheckFailed);
    SetVgControlText(d.Text_UpdateStatus, {});
    HideBar();
  }
  if (u == up_check_end) {
    if (s == up_check_end) {
      ShowPage(true);
      if (info->IsHasUpdate) {
        ShowOffer(*info);
        ShowButton(d.Button_Update, true);
        SetVgControlText(d.Text_UpdateStatus, kNotDownloaded);
      } else {
        SetVgVisible(d.Button_Update, false);
        SetVgControlText(d.Text_UpdateHint, kLatest);
        SetVgControlText(d.Text_UpdateStatus, {});
      }
      HideBar();
    } else if (s == up_check_error) {
      // The display step stays at up_check_end, so what the page already says is kept and only the
      // bar goes.
      HideBar();
    } else if (s == up_update_downloading) {
      // No drawing here: the next block sees the new step and draws the download page in this same
      // call.
      u = up_update_downloading;
    } else if (s == up_update_download_waitinstall) {
      HideBar();
      if (info->IsHasUpdate) {
        ShowOffer(*info);
        // Install takes the place of Update, as there is nothing left to download.
        SetVgVisible(d.Button_Update, false);
        ShowButton(d.Button_Install, true);
        SetVgControlText(d.Text_UpdateStatus, kReady);
      }
    }
  }
  if (u == up_update_downloading) {
    if (s == up_update_downloading) {
      ShowPage(false);
      SetVgVisible(d.Button_Update, false);
      // Install is visible but disabled during the download, and enabled in the
      // up_update_download_waitinstall block.
      ShowButton(d.Button_Install, false);
      DrawProgress(*info);
      SetVgControlText(d.Text_DownloadHint, kDownloading);
    } else if (s == up_update_downloaderror) {
      u = up_update_downloaderror;
    } else if (s == up_update_download_waitinstall) {
      u = up_update_download_waitinstall;
    }
  }
  if (u == up_update_downloaderror) {
    ShowPage(false);
    ShowButton(d.Button_Install, false);
    SetVgControlText(d.Text_DownloadPercent, QStringLiteral("0%"));
    // The failure is written on both pages' hint lines, so a theme that has only one of them still
    // tells it.
    SetVgControlText(d.Text_UpdateHint, kDownloadFailed);
    SetVgControlText(d.Text_DownloadHint, kDownloadFailed);
  }
  // Reached straight from a finished download or after the last playback step.
  if (u == up_update_download_waitinstall) {
    ShowPage(false); // also for a dialog opened again after the download
    SetVgControlText(d.Text_DownloadHint, kDownloaded);
    SetVgControlText(d.Text_DownloadPercent, QStringLiteral("100%"));
    if (d.Button_Update && !d.Button_Update->isHidden())
      d.Button_Update->setVisible(false);
    // Enabled under the same step that the btnInstall click requires.
    ShowButton(d.Button_Install, true);
  }
  // Nothing above sets this step; it comes in with the record. Buttons and texts are left as they
  // were.
  if (u == up_update_installing)
    ShowPage(false);
}
