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
//   folded   --pointer coming into the watch zone (from the window's left
//              minus 2 to its left plus LastWidth plus 2, from its top
//              minus 4 to its top plus 6): fold task of 50 ms--> unfolded
//              (height LastHeight, top -6)
// While folded the watch zone is an input-only X window over it
// (qvplatform::PointerZone), whose enter event stands for the pointer
// coming near: nothing polls the pointer of a folded bar, so it wakes the
// client only when the pointer does come.  Unfolded, the pointer task
// watches the pointer from its entry (into the bar or the zone) until it
// has left (the leave event, or the task seeing it outside the unfolded
// zone): a leave swallowed while a pop-up menu is open leaves it running,
// so the bar folds once the menu has closed with the pointer away.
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

namespace qvplatform {
class PointerZone;
}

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
  // Folded: the strip at the top edge, waiting for the pointer.
  bool IsFolded() const;
  // The pointer entered or left the bar (entering its watch zone while
  // folded counts as entering it).
  void PointerEntered();
  void PointerLeft();
  // Ends both tasks, saves the layout and frees the sub-controllers; the
  // window calls it before it goes.
  void Shutdown();
  bool DoButtonClickEvent(const QString &AButtonName) override;

private:
  bool IsMenuOpen() const;
  static void EndTask(PNormalTimerTask &ATask);
  void FoldStateChanged();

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
  // Shows the watch zone of a folded bar, or hides it.
  void UpdatePointerZone();

protected:
  void moveEvent(QMoveEvent *AEvent) override;
  void showEvent(QShowEvent *AEvent) override;
  void hideEvent(QHideEvent *AEvent) override;
  void enterEvent(QEnterEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  void BuildDefaultBar();
  void BindButtons();
  void LayoutBar();
  void ShowSyncTip(bool AShow);
  void UpdateMask();
  // Where the folded bar watches for the pointer (screen coordinates).
  QRect FoldedWatchZone() const;

  TFloatToolBarJuiCtrl *fCtrl;
  QWidget *fltMain;
  QWidget *fimgToolbar;
  QWidget *fpnlSyncTip;
  QList<QPointer<QWidget>> fButtons;
  std::unique_ptr<TDownloadApplicationsThread> fDownload;
  // Only on an X display (none offscreen or on Wayland).
  std::unique_ptr<qvplatform::PointerZone> fPointerZone;
  // A left press on a button drags the window once the pointer moved.
  QPoint fPressGlobal;
  QPoint fPressWindow;
  bool fPressed = false;
  bool fDragged = false;
};
