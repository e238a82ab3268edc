// The update dialog ("AppCheckUpdate"): shows the update manager's current
// check and download, and lets the user download, install, cancel, or skip
// the offered version.
//
// The dialog draws from the manager's record (TUpdateInfo) and alone writes
// its UpdateUIStep, the step it shows; the manager notifies the window
// (QuivetUpdateFormNotify), and the window hands that to DoFormMessage,
// which redraws.  The manager changes the record on the UI thread only and
// posts its notices, so a redraw never races a thread and a cancel never
// waits on a thread that waits on the UI.
//
// Redraw runs the steps in one pass in this order, so one redraw may move
// the shown step forward and draw the new state:
//   0 none -> the check's step (1, 2, 3, or 2 for a package already there):
//     a check that ended or failed before the window opened is shown too
//   1 checking -> 2 or 3 with the check's end
//   3 check failed: text only ("updates are off" for a build that takes
//     none); a new check comes from the UI manager, and once it runs the
//     failure is stale and the shown step starts again from 0
//   2 check ended: the offer with its notes, or "latest already"; -> 4
//   4 downloading: the bar; -> 5 failed, 6 downloaded
//   6 downloaded: "btnInstall" enabled
//
// "btnUpdate" on a package that is already there plays the bar back from 0
// to 100 in 21 steps of a timer the controller owns, never by turning the
// loop inside the click (a window closed meanwhile simply ends the timer).
#pragma once

#include "ui/forms/juicontrols.h"
#include "ui/forms/qvuijsonform.h"

#include <QPointer>

#include <memory>

class QTimer;
class TQVBaseAppUpdateMgr;
struct TUpdateInfo;

struct TAppCheckUpdateJuiData {
  QPointer<QWidget> Button_Install;
  QPointer<QWidget> Button_Update;
  QPointer<QWidget> Button_Close;
  QPointer<QWidget> Layout_Update;
  QPointer<QWidget> Layout_Download;
  QPointer<QWidget> Text_UpdateHint;
  QPointer<QWidget> Text_UpdateStatus;
  QPointer<QWidget> Text_UpdateVersion;
  QPointer<QWidget> Text_LabelUpdateVersion;
  QPointer<TvgQVJuiMemo> Text_UpdateDetail;
  QPointer<QWidget> Rect_DownloadProcess;
  QPointer<QWidget> Rect_DownloadPercent;
  QPointer<QWidget> Text_DownloadHint;
  QPointer<QWidget> Text_DownloadPercent;
  QPointer<QWidget> CheckBox_NotMention;
};

class TAppCheckUpdateJuiCtrl : public TBaseVgJuiFormCtrl {
public:
  static constexpr int PlaybackSteps = 20;
  static constexpr int PlaybackStepMs = 70;

  TAppCheckUpdateJuiCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App, bool AIsOwned);
  ~TAppCheckUpdateJuiCtrl() override;

  const TAppCheckUpdateJuiData &Data() const { return fAppCheckUpdateJuiData; }
  bool IsPlayingBack() const;

  void AfterLoadJui() override;
  void DoFormMessage(uint32_t Msg, int32_t WParam, int32_t LParam) override;
  bool DoButtonClickEvent(const QString &AButtonName) override;
  void Redraw();

private:
  TQVBaseAppUpdateMgr *Manager() const;
  TUpdateInfo *Record() const;
  void ShowPage(bool AUpdatePage);
  void ShowOffer(const TUpdateInfo &AInfo);
  void ShowButton(QWidget *AButton, bool AEnabled);
  void HideBar();
  void DrawProgress(const TUpdateInfo &AInfo);
  void StartPlayback(TUpdateInfo &AInfo);
  void PlaybackStep();
  void RememberIgnoredVersion();

  TAppCheckUpdateJuiData fAppCheckUpdateJuiData;
  std::unique_ptr<QTimer> fPlayback;
  int fPlaybackStep = 0;
};
