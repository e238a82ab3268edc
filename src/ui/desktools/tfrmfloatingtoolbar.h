// The floating desk toolbar: a small always-on-top tool window whose buttons
// open the logo menu, make a sticky note, start a screen capture, show the
// recent notes, search notes and start a sync.  Dragged by any button;
// placed against the top edge of the screen it folds into a strip at most 3
// pixels high and unfolds when the pointer comes near.
//
// Fold states (TFloatToolBarJuiCtrl; only while the window's top is 10 or
// less):
//   unfolded --pointer leaves (1 s), or 2 s after loading the layout away
//              from the pointer: fold task--> folded (height <= 3, top -2)
//   folded   --pointer entering the strip (the screen's top row), or
//              within the watch zone while the pointer task runs: fold task
//              of 50 ms--> unfolded (height LastHeight, top -6)
// The pointer task watches the pointer only from its entry into the bar
// until it has left (the leave event, or the task seeing it outside the
// zone): a leave swallowed while a pop-up menu is open leaves it running,
// so the bar folds once the menu has closed with the pointer away.  A bar
// the pointer is away from has nothing to watch, and no task wakes the
// client for it.
// The fold and pointer tasks are application timer tasks; both end when
// the controller goes (Shutdown), so no task outlives the toolbar.  While
// folded the layout is not saved, so a fold never becomes the stored
// position, and unfolding always grows the bar back to its full height.
#pragma once

#include "base/bases/tqvbaseapp.h"
#include "ui/formbase/tfrmqvbase.h"
#include "ui/forms/qvuijsonform.h"

#include <QPointer>

#include <memory>

class TDownloadApplicationsThread;
class TFloatBar_Bar;
class TFloatBar_Bar_RecentNotes;
class TFloatBar_Bar_Search;
class TfrmFloatingToolbar;

enum TSnapDirection : uint8_t { sdNone, sdLeft, sdTop, sdRight, sdBottom };

struct TFloatToolBarJuiData {
  bool IsHidden = false; // the bar is, or is to be, folded
  bool IsAutoHide = false;
  bool IsHideAnimating = false;
  bool IsDisableSaveLayout = false;
  std::unique_ptr<TFloatBar_Bar> BarCtrl;
  std::unique_ptr<TFloatBar_Bar_RecentNotes> RecentNotesCtrl;
  std::unique_ptr<TFloatBar_Bar_Search> SearchNotesCtrl;
  TSnapDirection SnapDirection = sdNone;
  int LastHeight = 0; // the unfolded bar's height and width
  int LastWidth = 0;
  PNormalTimerTask CheckAutoHideTimer = nullptr;
  PNormalTimerTask CheckMousePositionTimer = nullptr;
};

class TFloatToolBarJuiCtrl : public TBaseVgJuiFormCtrl {
public:
  static constexpr int FoldDelayMs = 2000;
  static constexpr int LeaveDelayMs = 1000;
  static constexpr int EnterDelayMs = 50;
  static constexpr int PointerPollMs = 250;

  TFloatToolBarJuiCtrl(TfrmFloatingToolbar *AForm, TQVBaseApp *App);
  ~TFloatToolBarJuiCtrl() override;

  TFloatToolBarJuiData &Data() { return fData; }
  bool IsAutoHide() const { return fData.IsAutoHide; }
  void SetIsAutoHide(bool Value);
  void LoadLayoutSet();
  void SaveLayoutSet();
  void CheckSnapToTop();
  void AddCheckAutoHideTimer(int ATick);
  void AddCheckMousePositionTimer();
  void CheckAutoHideTimerProc(PNormalTimerTask ATimerTask);
  void CheckMousePositionTimerProc(PNormalTimerTask ATimerTask);
  // The pointer entered or left the bar.
  void PointerEntered();
  void PointerLeft();
  // Ends both tasks, saves the layout and frees the sub-controllers; the
  // window calls it before it goes.
  void Shutdown();
  bool DoButtonClickEvent(const QString &AButtonName) override;

private:
  bool IsMenuOpen() const;
  static void EndTask(PNormalTimerTask &ATask);

  TfrmFloatingToolbar *fToolbar;
  TFloatToolBarJuiData fData;
};

class TfrmFloatingToolbar : public TfrmQVBase {
public:
  // AJuiFile: the theme's "FloatToolBar" file, loaded when it exists.
  TfrmFloatingToolbar(QWidget *AOwner, TQVBaseApp *App, TQVBaseQuivetUser *AUser,
                      const QString &AThemesPath = {}, const QString &AJuiFile = {});
  ~TfrmFloatingToolbar() override;

  TFloatToolBarJuiCtrl *Ctrl() const { return fCtrl; }
  QWidget *ltMain() const { return fltMain; }
  QWidget *imgToolbar() const { return fimgToolbar; }
  QWidget *Button(const QString &AName) const;
  QWidget *SyncTip() const { return fpnlSyncTip; }
  TDownloadApplicationsThread *DownloadThread() const { return fDownload.get(); }

  void ShowForm(QObject *Sender) override;
  // The button handlers (by the .jui names).
  void ButtonClicked(const QString &AName);

protected:
  void moveEvent(QMoveEvent *AEvent) override;
  void enterEvent(QEnterEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  void BuildDefaultBar();
  void BindButtons();
  void LayoutBar();
  void ShowSyncTip(bool AShow);
  void UpdateMask();

  TFloatToolBarJuiCtrl *fCtrl;
  QWidget *fltMain;
  QWidget *fimgToolbar;
  QWidget *fpnlSyncTip;
  QList<QPointer<QWidget>> fButtons;
  std::unique_ptr<TDownloadApplicationsThread> fDownload;
  // A left press on a button drags the window once the pointer moved.
  QPoint fPressGlobal;
  QPoint fPressWindow;
  bool fPressed = false;
  bool fDragged = false;
};
