// The window bases every visible window of the client is built on.
//
//   TfrmQVBase  showing, hiding, closing through the posted QuivetFormClose,
//               minimise and maximise, top-most, auto-close, QuivetFormFocus;
//               the lock-on-minimise check of the windows that show notes
//   TfrmBaseVG  a frameless tool window (no taskbar button of its own) whose
//               client is one drawn scene "vg1" with its root "vgRoot1";
//               rounded window region, Esc, edge resizing, input hints
//   TfrmBase    TfrmBaseVG with a drawn caption bar: logo, caption, close,
//               maximise, minimise and menu buttons, drag to move
//
// Life of a window: made hidden, filled, ShowForm, HideForm, and ended only
// by CloseForm, Esc or an auto-close task, each of which posts
// QuivetFormClose to the window's handle; its handling closes the window,
// which frees itself (WA_DeleteOnClose: after the event that closed it is
// over, never inside one of its own handlers).  OnBeforeFree runs in the
// destructor.
//
// Moving and resizing ask the window system for its move and resize loops;
// where it has none (no window manager), the window follows the pointer
// itself.
#pragma once

#include "ui/controls/tvgobjects.h"

#include "base/bases/tfrmappbaseform.h"
#include "ui/forms/juiwindow.h"

#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <functional>

enum TQVFormStatus { qvform_none, qvform_initializing, qvform_running, qvform_closeing };

// The modal results are the .jui loader's (juiwindow.h); mrClose is its
// mrClosed under this base's older name.
constexpr int mrClose = mrClosed;

class TfrmQVBase : public QWidget, public TfrmAppBaseForm, public TJuiWindow {
public:
  TfrmQVBase(QWidget *AOwner, TQVBaseApp *App, TQVBaseQuivetUser *AUser);
  ~TfrmQVBase() override;

  std::function<void(TfrmQVBase *Sender)> OnBeforeFree;
  bool QVIsTopMost() const { return IsTopMost(); }
  // Takes effect at the next ShowForm of a hidden window.
  void SetQVIsTopMost(bool AValue) { SetIsTopMost(AValue); }
  bool NoZorder() const { return fIsNoZorder; }
  void SetNoZorder(bool AValue) { fIsNoZorder = AValue; }
  TQVFormStatus QVFormStatus() const { return fQVFormStatus; }
  void SetQVFormStatus(TQVFormStatus AValue) { fQVFormStatus = AValue; }
  // The .jui loader's view of the window (TJuiWindow): a non-zero modal
  // result ends a modal run; the caption goes to the title and to a drawn
  // caption bar; a scene picture is drawn stretched behind the scene.
  QWidget *JuiWidget() override { return this; }
  int ModalResult() const override { return fModalResult; }
  void SetModalResult(int AValue) override;
  void SetCaptionText(const QString &ACaption) override;
  void SetSceneImage(const QPixmap &APicture) override;
  void SetSceneTransparent(bool AValue) override;
  void SetCenterOnScreen(bool AValue) override { fCenterOnScreen = AValue; }
  // Set on the windows that show the account's notes (the main window, the
  // note windows): hiding or minimising one, by its caption button or by the
  // window manager, asks the command window whether the account locks now.
  void SetCheckLockOnMin(bool AValue) { fCheckLockOnMin = AValue; }
  // Hides the window for something the person started with it showing (a
  // screen capture): not a minimise, so the account's lock is not asked.
  void HideForAMoment();
  virtual QString GetvgCaption() const { return {}; }
  virtual void SetvgCaption(const QString &) {}

  void CloseForm(QObject *Sender) override;
  void HideForm(QObject *Sender) override;
  void ShowForm(QObject *Sender) override;
  // Shows a hidden window again; one hidden while minimised (an account
  // locked on minimising) comes back in the state it had before, not as an
  // icon.
  void ShowAsBefore();
  int32_t ShowModalForm(QObject *Sender) override;
  void MinimizeForm(QObject *Sender) override;
  void MaximizeForm(QObject *Sender) override;
  void BringFormToFront(QObject *Sender) override;
  bool IsFormShowing() const override;
  bool Initialize() override { return true; }
  void DoUIShow(QObject *) { ShowForm(nullptr); }
  void DoUIClose(QObject *Sender) { CloseForm(Sender); }
  // An application timer task that closes the window after AInterval ms;
  // nullptr without a timer.  A task that fires after the window is gone
  // only ends itself.
  PNormalTimerTask AddAutoHideTimer(int32_t AInterval);
  // Where the client area starts inside the window's frame.
  QPoint BaseFormGetOffsetPoint() const;

protected:
  qint64 WndProc(const qvplatform::WindowMessage &Message) override;
  void closeEvent(QCloseEvent *AEvent) override;
  void changeEvent(QEvent *AEvent) override;
  void hideEvent(QHideEvent *AEvent) override;
  void paintEvent(QPaintEvent *AEvent) override;
  // Posts a message to the window itself (queued when no registry runs).
  void PostToSelf(uint32_t AMsg, qint64 AWParam);

private:
  TWindowState CurrentWindowState() const;
  void ApplyWindowState(TWindowState AState);
  void PostCheckLockOnMin();

  bool fIsNoZorder = false;
  TQVFormStatus fQVFormStatus = qvform_none;
  int fModalResult = mrNone;
  class QEventLoop *fModalLoop = nullptr;
  QPixmap fSceneImage;
  bool fCenterOnScreen = false;
  bool fCheckLockOnMin = false;
};

// The strips along a window's edges and corners that resize it.
struct TResizeBorderSides {
  QWidget *Layout_Left = nullptr;
  QWidget *Layout_Top = nullptr;
  QWidget *Layout_Right = nullptr;
  QWidget *Layout_Bottom = nullptr;
  QWidget *Layout_TopRight = nullptr;
  QWidget *Layout_TopLeft = nullptr;
  QWidget *Layout_BottomRight = nullptr;
  QWidget *Layout_BottomLeft = nullptr;
};

class TfrmBaseVG : public TfrmQVBase {
public:
  TfrmBaseVG(QWidget *AOwner, TQVBaseApp *App, TQVBaseQuivetUser *AUser);

  TvgLayout *vg1() const { return fScene; }
  TvgLayout *vgRoot1() const { return fRoot; }
  bool ShowSizeGrip() const { return fIsShowSizeGrip; }
  virtual void SetShowSizeGrip(bool AValue) { fIsShowSizeGrip = AValue; }
  // A transparent scene gets no rounded region.
  bool IsSceneTransparent() const { return fSceneTransparent; }
  void SetSceneTransparent(bool AValue) override;

  void FocusForm(QObject *Sender) override;
  // Esc (27) posts QuivetFormClose when the window closes on it.
  void HudWindowKeyDown(QObject *Sender, uint16_t &Key);
  void VGRootKeyDown(QObject *Sender, uint16_t &Key);
  // Rounds the window's corners (ACorner: the corner ellipse's size).
  void BaseFormUpdateWindowRgn(int ACorner);
  const QRegion &UpdateWindowRgn() const { return fUpdateWindowRgn; }

  // The resize handlers, for a left press on a grip strip.
  void ltLeftSizeMouseDown(QWidget *Sender, Qt::MouseButton Button, QPointF AGlobalPos);
  void ltTopSizeMouseDown(QWidget *Sender, Qt::MouseButton Button, QPointF AGlobalPos);
  void ltRightSizeMouseDown(QWidget *Sender, Qt::MouseButton Button, QPointF AGlobalPos);
  void ltBottomSizeMouseDown(QWidget *Sender, Qt::MouseButton Button, QPointF AGlobalPos);
  void ltTopLeftSizeMouseDown(QWidget *Sender, Qt::MouseButton Button, QPointF AGlobalPos);
  void ltTopRightSizeMouseDown(QWidget *Sender, Qt::MouseButton Button, QPointF AGlobalPos);
  void ltBottomLeftSizeMouseDown(QWidget *Sender, Qt::MouseButton Button, QPointF AGlobalPos);
  void ltBottomRightSizeMouseDown(QWidget *Sender, Qt::MouseButton Button, QPointF AGlobalPos);
  // Hooks the strips a window laid along its edges to the handlers above.
  void HookResizeBorderSides(const TResizeBorderSides &ASides);

  // Input hints of a text box (a QLineEdit; other senders are ignored):
  // its child texts whose "TagString" holds "inputhint".
  void OnTextBoxEnterFocusInputHint(QObject *Sender) override;
  void OnTextBoxKillFocusInputHint(QObject *Sender) override;
  void OnTextBoxChangeTrackInputHint(QObject *Sender) override;

protected:
  void resizeEvent(QResizeEvent *AEvent) override;
  void keyPressEvent(QKeyEvent *AEvent) override;
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
  // Starts following the pointer from AGrip (resize by AEdges, or move when
  // AEdges is empty).
  void BeginPointerTrack(QWidget *AGrip, Qt::Edges AEdges, QPointF AGlobalPos);
  bool IsTrackingPointer() const { return !fTrackGrip.isNull(); }

private:
  void SystemResize(QWidget *Sender, Qt::MouseButton Button, QPointF AGlobalPos, Qt::Edges AEdges);
  void SceneResize(QWidget *Sender, Qt::MouseButton Button, QPointF AGlobalPos, Qt::Edges AEdges);

  TvgLayout *fScene;
  TvgLayout *fRoot;
  bool fIsShowSizeGrip = false;
  bool fSceneTransparent = false;
  QRegion fUpdateWindowRgn;
  TResizeBorderSides fSides;
  // The pointer track under way.
  QPointer<QWidget> fTrackGrip;
  Qt::Edges fTrackEdges;
  QPointF fTrackOrigin;
  QRect fTrackStart;
};

class TfrmBase : public TfrmBaseVG {
public:
  TfrmBase(QWidget *AOwner, TQVBaseApp *App, TQVBaseQuivetUser *AUser);

  TvgRectangle *HudWindow1() const { return fHudWindow; }
  TvgRectangle *RectBackground() const { return fRectBackground; }
  TvgRectangle *CaptionLayout() const { return fCaptionLayout; }
  TvgLayout *rtCaptionMostRight() const { return fCaptionMostRight; }
  TvgRectangle *ClientLayout() const { return fClientLayout; }
  TvgImage *FormTitleLogo() const { return fFormTitleLogo; }
  TvgText *FormTitleCaption() const { return fFormTitleCaption; }
  TvgBitmapStateButton *FormCloseButton() const { return fFormCloseButton; }
  TvgBitmapStateButton *FormMaxButton() const { return fFormMaxButton; }
  TvgBitmapStateButton *FormMinButton() const { return fFormMinButton; }
  TvgBitmapStateButton *FormMenuButton() const { return fFormMenuButton; }

  QString GetvgCaption() const override;
  void SetvgCaption(const QString &AValue) override;
  bool ShowVarekBeta() const;
  void SetShowVarekBeta(bool AValue);
  bool DisableDbClickTitle() const;
  void SetDisableDbClickTitle(bool AValue);

  void AddAppTitle();
  void AddAppLogo();
  void AddAppCaption();
  void AddFormCloseButton();
  void AddFormMaxButton();
  void AddFormMinButton();
  void AddFormSystemMenuButton();
  void AdjustFormButtonLayout();
  void CaptionMouseDown(Qt::MouseButton Button, QPointF AGlobalPos);
  void CaptionDblClick() { MaximizeForm(nullptr); }
  void UpdateMaxButtonState() { SetMaxButtonBitmaps(CurrentIsNormal()); }
  void SetMaxButtonBitmaps(bool ARestore);
  // 0 outside the caption bar (or when it is hidden), 2 over a visible
  // button, the logo or the caption text, 1 over the empty bar; APoint is
  // in window coordinates.
  int BaseFormIsHitCaption(QPoint APoint) const;
  // Fits the window's size into the primary screen's available area and
  // centres it there; a window that sizes itself after construction calls
  // it again, or its first place was centred for the smaller design size.
  void CentreOnAvailableScreen();

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
  void changeEvent(QEvent *AEvent) override;

private:
  bool CurrentIsNormal() const { return !isMaximized() && !isMinimized() && !isFullScreen(); }
  TvgBitmapStateButton *AddCaptionButton(TvgAlign AAlign, int AWidth, const char *ABitmap,
                                         const char *AHot, const char *ADown);

  TvgRectangle *fHudWindow;
  TvgRectangle *fRectBackground;
  TvgRectangle *fCaptionLayout;
  TvgLayout *fCaptionMostRight;
  TvgRectangle *fClientLayout;
  TvgImage *fFormTitleLogo = nullptr;
  TvgText *fFormTitleCaption = nullptr;
  TvgBitmapStateButton *fFormCloseButton = nullptr;
  TvgBitmapStateButton *fFormMaxButton = nullptr;
  TvgBitmapStateButton *fFormMinButton = nullptr;
  TvgBitmapStateButton *fFormMenuButton = nullptr;
};
