// The floating desk toolbar and its folding controller (see
// tfrmfloatingtoolbar.h).
#include "ui/desktools/tfrmfloatingtoolbar.h"

#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvbaseusersession.h"
#include "base/settings/tusersettings.h"
#include "platform/quivetappcmd.h"
#include "platform/x11/pointerzone.h"
#include "ui/desktools/floatbar_main.h"
#include "ui/desktools/floatbar_notelist.h"
#include "ui/desktools/floatbar_search.h"
#include "ui/desktools/quivet_app_outlink.h"
#include "ui/forms/juicontrols.h"

#include <QAbstractButton>
#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QToolButton>

namespace {

// Size of the built-in bar's background. A theme file that loads replaces it, so layout code reads
// the widget's real size instead of these constants.
constexpr int BarWidth = 192;
constexpr int BarHeight = 37;
constexpr int SnapTop = 9;    // a top at or above this snaps to the top edge
constexpr int FoldTop = 10;   // folding and unfolding act only at or above this
constexpr int FoldedTop = -2; // the folded strip's top
constexpr int FoldedHeight = 3;
// The bar sits 5 pixels below the window's top, so at -6 its first row lands on screen row -1 and
// no gap shows above it.
constexpr int UnfoldedTop = -6;
constexpr int DragThreshold = 3;
// The folded bar's watch zone around its window: 2 pixels either side of
// the bar's width, from 4 above the window's top to 6 below it.
constexpr int ZoneSide = 2;
constexpr int ZoneAbove = 4;
constexpr int ZoneBelow = 6;

// The button names of the bar; the theme's file may call the recent-notes
// button "btnViewRecent".
const char *const ButtonNames[] = {"btnLogo",        "btnNewNote", "btnCaptureScreen",
                                   "btnRecentNotes", "btnSearch",  "btnSync"};

// Both spellings mean the same button, so lookups and click dispatch go through this test and
// don't compare with one name.
bool IsRecentButton(const QString &AName) {
  return AName == QLatin1String("btnRecentNotes") || AName == QLatin1String("btnViewRecent");
}

// Two monitors of 1920x1080 at (0,0) and 1280x1024 at (1920,0) give 3200x1080 at (0,0). Without
// screens the result is an invalid rectangle, which LoadLayoutSet tests for.
QRect VirtualScreen() {
  QRect area;
  for (QScreen *screen : QGuiApplication::screens())
    area = area.united(screen->geometry());
  return area;
}

} // namespace

// ---------------------------------------------------------------------------
// TFloatToolBarJuiCtrl

TFloatToolBarJuiCtrl::TFloatToolBarJuiCtrl(TfrmFloatingToolbar *AForm, TQVBaseApp *App)
    : TBaseVgJuiFormCtrl(AForm, App, true), fToolbar(AForm) {}

TFloatToolBarJuiCtrl::~TFloatToolBarJuiCtrl() {
  Shutdown();
}

// Runs from the form's destructor and again from this class's own; the null fToolbar makes the
// second run stop early. The timers end first so that no handler fires during the teardown, and
// the layout is saved while the toolbar can still be read.
void TFloatToolBarJuiCtrl::Shutdown() {
  EndTask(fData.CheckMousePositionTimer);
  EndTask(fData.CheckAutoHideTimer);
  if (!fToolbar)
    return;
  SaveLayoutSet();
  fData.SearchNotesCtrl.reset();
  fData.RecentNotesCtrl.reset();
  fData.BarCtrl.reset();
  fToolbar = nullptr;
}

// Takes the field by reference so that the caller's pointer becomes null, which lets the
// Add...Timer methods start a new task. Dropping the handler matters because its lambda holds this
// controller. The timer procedures don't call this for their own task, since that would drop the
// lambda while it runs.
void TFloatToolBarJuiCtrl::EndTask(PNormalTimerTask &ATask) {
  if (!ATask)
    return;
  ATask->IsLoop = false;
  ATask->ActiveStatus = TimerTaskFinished;
  ATask->OnTimerEvent = nullptr;
  ATask = nullptr;
}

// Returns true for a bar button even after Shutdown has cleared fToolbar, so such a click doesn't
// reach the base class.
bool TFloatToolBarJuiCtrl::DoButtonClickEvent(const QString &AButtonName) {
  for (const char *name : ButtonNames) {
    if (AButtonName == QLatin1String(name) || IsRecentButton(AButtonName)) {
      if (fToolbar)
        fToolbar->ButtonClicked(AButtonName);
      return true;
    }
  }
  return TBaseVgJuiFormCtrl::DoButtonClickEvent(AButtonName);
}

bool TFloatToolBarJuiCtrl::IsMenuOpen() const {
  TQVBaseAppUIMgr *ui = fApp ? fApp->UI() : nullptr;
  auto *menu = ui ? qobject_cast<QWidget *>(ui->VGPopMenu()) : nullptr;
  return menu && menu->isVisible();
}

// IsHidden alone only says that folding is wanted: it is set before the delay has passed. The
// height and top tests confirm that the window really is the strip.
bool TFloatToolBarJuiCtrl::IsFolded() const {
  return fToolbar && fData.IsHidden && fData.IsAutoHide && fToolbar->height() <= FoldedHeight &&
         fToolbar->y() <= FoldTop;
}

void TFloatToolBarJuiCtrl::FoldStateChanged() {
  if (fToolbar)
    fToolbar->UpdatePointerZone();
}

// The snap check may queue a fold task, so the task is ended after it when auto-hide is switched
// off.
void TFloatToolBarJuiCtrl::SetIsAutoHide(bool Value) {
  fData.IsAutoHide = Value;
  CheckSnapToTop();
  if (!Value)
    EndTask(fData.CheckAutoHideTimer);
}

// A stored position of (0, 0) counts as none and leaves the bar where it is. Otherwise each
// coordinate is clamped to the virtual screen: with a 3200 pixel wide area starting at 0 and a 400
// pixel wide window, a stored left of 5000 becomes 2800. The upper limit for the top is
// UnfoldedTop, so a bar saved in its snapped place at -6 returns there.
void TFloatToolBarJuiCtrl::LoadLayoutSet() {
  TQVBaseQuivetUser *user = SignedInUser(fApp);
  if (fToolbar && user && user->UserSetting()) {
    const TFormInfo &info = user->UserSetting()->ToolbarFormInfo;
    // A position on a monitor that is gone would keep the bar off screen.
    const QRect area = VirtualScreen();
    if (area.isValid() && (info.Left != 0 || info.Top != 0))
      fToolbar->move(
          qBound(area.left(), info.Left, area.right() + 1 - fToolbar->width()),
          qBound(area.top() + UnfoldedTop, info.Top, area.bottom() + 1 - fToolbar->height()));
  }
  CheckSnapToTop();
}

// While the bar is folded IsDisableSaveLayout is set, so the 3 pixel strip never replaces the
// stored size and position.
void TFloatToolBarJuiCtrl::SaveLayoutSet() {
  TQVBaseQuivetUser *user = SignedInUser(fApp);
  if (!fToolbar || fData.IsDisableSaveLayout || !user || !user->UserSetting())
    return;
  TFormInfo &info = user->UserSetting()->ToolbarFormInfo;
  info.Left = fToolbar->x();
  info.Top = fToolbar->y();
  info.Width = fToolbar->width();
  info.Height = fToolbar->height();
}

// Called after a drag, after loading the layout and when auto-hide changes. Tops up to 9 count as
// snapped, and a bar further down gives up a pending wish to fold.
void TFloatToolBarJuiCtrl::CheckSnapToTop() {
  if (!fToolbar)
    return;
  if (fToolbar->y() > SnapTop) {
    if (fData.IsHidden) {
      fData.IsHidden = false;
      AddCheckAutoHideTimer(FoldDelayMs);
      FoldStateChanged();
    }
    return;
  }
  // Set before the pointer test, because PointerLeft ignores a bar that isn't marked as snapped.
  // After a drag the pointer is usually still on the bar, so the fold then waits for it to leave.
  fData.SnapDirection = sdTop;
  if (fToolbar->frameGeometry().contains(QCursor::pos()))
    return;
  fData.IsHidden = true;
  AddCheckAutoHideTimer(FoldDelayMs);
}

// Reached from the window's enter event and, on X11, from the pointer zone around the folded
// strip. It only records that the bar should be open; the timer does the unfolding.
void TFloatToolBarJuiCtrl::PointerEntered() {
  if (fData.SnapDirection != sdTop)
    return;
  fData.IsHidden = false;
  AddCheckAutoHideTimer(EnterDelayMs);
  AddCheckMousePositionTimer();
  FoldStateChanged();
}

// With the popup menu open this does nothing and leaves the position watch running. The watch then
// folds the bar once the menu is closed and the pointer is outside.
void TFloatToolBarJuiCtrl::PointerLeft() {
  if (fData.SnapDirection != sdTop || IsMenuOpen())
    return;
  fData.IsHidden = true;
  AddCheckAutoHideTimer(LeaveDelayMs);
  EndTask(fData.CheckMousePositionTimer);
}

// A pending task is kept with its original delay, not restarted. That is enough because the
// procedure reads IsHidden when it fires: if the pointer returns during the leave delay, the same
// task finds IsHidden false and opens the bar.
void TFloatToolBarJuiCtrl::AddCheckAutoHideTimer(int ATick) {
  if (fData.CheckAutoHideTimer || !fApp)
    return;
  PNormalTimerTask task = fApp->AddTimerTask(ATick, QStringLiteral("FloatToolBar.AutoHide"));
  if (!task)
    return;
  task->IsLoop = true;
  task->ActiveStatus = TimerTaskArmed;
  task->OnTimerEvent = [this](PNormalTimerTask ATask) { CheckAutoHideTimerProc(ATask); };
  fData.CheckAutoHideTimer = task;
}

// At most one watch exists at a time. It polls the pointer until it sees it leave the zone, or
// until PointerLeft or Shutdown ends it.
void TFloatToolBarJuiCtrl::AddCheckMousePositionTimer() {
  if (fData.CheckMousePositionTimer || !fApp)
    return;
  PNormalTimerTask task =
      fApp->AddTimerTask(PointerPollMs, QStringLiteral("FloatToolBar.MousePosition"));
  if (!task)
    return;
  task->IsLoop = true;
  task->ActiveStatus = TimerTaskArmed;
  task->OnTimerEvent = [this](PNormalTimerTask ATask) { CheckMousePositionTimerProc(ATask); };
  fData.CheckMousePositionTimer = task;
}

// Carries out whatever IsHidden asks for at this moment: fold to the strip or open at the top
// edge. The top is tested again because the bar may have been dragged away during the delay.
void TFloatToolBarJuiCtrl::CheckAutoHideTimerProc(PNormalTimerTask ATimerTask) {
  // The task runs once; its handler stays until the timer drops it.
  ATimerTask->IsLoop = false;
  ATimerTask->ActiveStatus = TimerTaskFinished;
  // Cleared before the work below, so that a new request can queue its own task.
  if (ATimerTask == fData.CheckAutoHideTimer)
    fData.CheckAutoHideTimer = nullptr;
  if (!fToolbar || fToolbar->y() > FoldTop)
    return;
  fData.IsHideAnimating = true;
  QWidget *bar = fToolbar;
  if (fData.IsHidden) {
    if (fData.IsAutoHide) {
      // Must be set before the first resize and move, since each move reaches SaveLayoutSet
      // through moveEvent.
      fData.IsDisableSaveLayout = true;
      // The strip ends 3 pixels high, whatever the height's parity: at top
      // -2 its last row is the screen's top row, where the pointer enters it.
      while (bar->height() > FoldedHeight) {
        bar->resize(bar->width(), qMax(FoldedHeight, bar->height() - 2));
        bar->move(bar->x(), FoldedTop);
      }
      bar->move(bar->x(), FoldedTop);
      // Removes the 5 pixel margin above the bar. With it, a 3 pixel high window would show none
      // of the bar, and the mask, which follows ltMain, would lie wholly outside the window.
      fToolbar->ltMain()->move(fToolbar->ltMain()->x(), 0);
    }
  } else {
    bar->raise();
    // Here the flag also tells that the bar was folded. Growth goes in steps of 4 with a cap: from
    // 3 to 7, 11 and so on to 39, then 42 for the built-in bar. A bar that was never folded, say
    // one dropped at top 8, keeps its height and only moves to -6.
    if (fData.IsDisableSaveLayout) {
      while (bar->height() < fData.LastHeight)
        bar->resize(bar->width(), qMin(fData.LastHeight, bar->height() + 4));
    }
    bar->move(bar->x(), UnfoldedTop);
    fToolbar->ltMain()->move(fToolbar->ltMain()->x(), 5);
    fData.IsDisableSaveLayout = false;
    // The move above was not stored because saving was still disabled, so the open position is
    // stored here.
    SaveLayoutSet();
  }
  fData.IsHideAnimating = false;
  FoldStateChanged();
}

// The zone's lower edge depends on the wanted state: for the built-in bar it is 4 when folded at
// top -2, and 37 when open at -6 with LastHeight 42. Only a change between inside and outside
// queues a task.
void TFloatToolBarJuiCtrl::CheckMousePositionTimerProc(PNormalTimerTask ATimerTask) {
  if (!fToolbar)
    return;
  const int left = fToolbar->x(), top = fToolbar->y();
  int bottom = fData.IsHidden ? top + ZoneBelow : top + fData.LastHeight + 1;
  if (!fData.IsHidden && fData.LastHeight < 1)
    bottom = top + 20;
  const QPoint pointer = QCursor::pos();
  const bool inside = pointer.x() >= left - ZoneSide &&
                      pointer.x() <= left + fData.LastWidth + ZoneSide &&
                      pointer.y() >= top - ZoneAbove && pointer.y() <= bottom;
  if (fData.IsHidden && inside) {
    fData.IsHidden = false;
    AddCheckAutoHideTimer(EnterDelayMs);
    FoldStateChanged();
  } else if (!fData.IsHidden && !inside && !IsMenuOpen()) {
    fData.IsHidden = true;
    AddCheckAutoHideTimer(LeaveDelayMs);
    // The pointer has left: the watch ends; its handler stays until the
    // timer drops the task.
    ATimerTask->IsLoop = false;
    ATimerTask->ActiveStatus = TimerTaskFinished;
    if (ATimerTask == fData.CheckMousePositionTimer)
      fData.CheckMousePositionTimer = nullptr;
  }
}

// ---------------------------------------------------------------------------
// TfrmFloatingToolbar

TfrmFloatingToolbar::TfrmFloatingToolbar(QWidget *AOwner, TQVBaseApp *App, TQVBaseQuivetUser *AUser,
                                         const QString &AThemesPath, const QString &AJuiFile)
    : TfrmQVBase(AOwner, App, AUser), fCtrl(new TFloatToolBarJuiCtrl(this, App)) {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_DeleteOnClose, false); // the UI manager frees it
  setWindowTitle(QStringLiteral("沃叶工具条"));
  SetIsTopMost(true);
  SetFormCtrl(fCtrl);
  fltMain = new QWidget(this);
  fltMain->setObjectName(QStringLiteral("ltMain"));
  auto *background = new TvgQVJuiRect(fltMain);
  background->setObjectName(QStringLiteral("imgToolbar"));
  background->SetFillColor(QColor(0x2E, 0x7C, 0xD6));
  background->SetCorner(6);
  background->resize(BarWidth, BarHeight);
  fimgToolbar = background;
  if (!AJuiFile.isEmpty() && QFileInfo(AJuiFile).isFile() &&
      LoadJuiFile(this, fimgToolbar, AThemesPath, AJuiFile))
    fimgToolbar->resize(size()); // the theme's file sizes the bar
  else
    BuildDefaultBar();
  // The tip is a child of the window, not of ltMain, so it can hang below the bar and needs its
  // own part in the mask.
  fpnlSyncTip = new QLabel(QStringLiteral("登录后即可同步"), this);
  fpnlSyncTip->setObjectName(QStringLiteral("pnlSyncTip"));
  fpnlSyncTip->setStyleSheet(
      QStringLiteral("background:#FFFFE1;border:1px solid #A0A0A0;padding:3px;color:#333333;"));
  fpnlSyncTip->adjustSize();
  fpnlSyncTip->hide();
  // Has to come before LayoutBar, which finds the sync button through the list filled here.
  BindButtons();
  LayoutBar();
  fCtrl->Data().BarCtrl = std::make_unique<TFloatBar_Bar>(App, this);
  fCtrl->Data().RecentNotesCtrl = std::make_unique<TFloatBar_Bar_RecentNotes>(App, this);
  fCtrl->Data().SearchNotesCtrl = std::make_unique<TFloatBar_Bar_Search>(App, this);
  fDownload = std::make_unique<TDownloadApplicationsThread>(App);
  fDownload->Start();
  // The pointer zone is made only on Qt's X11 platform; elsewhere fPointerZone stays null and
  // UpdatePointerZone does nothing.
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    fPointerZone = std::make_unique<qvplatform::PointerZone>();
    fPointerZone->OnEntered = [this] { fCtrl->PointerEntered(); };
  }
}

// The zone goes first because its callback uses the controller. Shutdown follows while the
// window's children still exist, since it reads the geometry.
TfrmFloatingToolbar::~TfrmFloatingToolbar() {
  fPointerZone.reset();
  fCtrl->Shutdown();
  fDownload.reset();
}

// Captions and hints follow the order of ButtonNames, so the three arrays must change together.
// Buttons are 30 wide at a pitch of 31: the sixth starts at 157 and ends inside the 192 pixel bar.
void TfrmFloatingToolbar::BuildDefaultBar() {
  const QString captions[] = {QStringLiteral("沃叶"), QStringLiteral("新建"),
                              QStringLiteral("截屏"), QStringLiteral("最近"),
                              QStringLiteral("搜索"), QStringLiteral("同步")};
  const QString hints[] = {QStringLiteral("沃叶记事"), QStringLiteral("新建笔记"),
                           QStringLiteral("截图"),     QStringLiteral("显示最近修改的文档"),
                           QStringLiteral("搜索笔记"), QStringLiteral("同步")};
  for (int i = 0; i < 6; ++i) {
    auto *button = new QToolButton(fimgToolbar);
    button->setObjectName(QLatin1String(ButtonNames[i]));
    button->setText(captions[i]);
    button->setToolTip(hints[i]);
    button->setAutoRaise(true);
    button->setStyleSheet(QStringLiteral("color:white;"));
    button->setGeometry(2 + i * 31, 3, 30, 31);
    const QString name = button->objectName();
    connect(button, &QToolButton::clicked, this, [this, name] { fCtrl->DoButtonClickEvent(name); });
  }
}

// A theme may leave buttons out; those are skipped, so Button can return null for them. The event
// filter gives every bound button dragging as well as its click.
void TfrmFloatingToolbar::BindButtons() {
  for (const char *name : ButtonNames) {
    QWidget *button = fCtrl->FindVgObject(QLatin1String(name));
    if (!button && IsRecentButton(QLatin1String(name)))
      button = fCtrl->FindVgObject(QStringLiteral("btnViewRecent"));
    if (!button)
      continue;
    button->installEventFilter(this);
    fButtons << button;
  }
}

QWidget *TfrmFloatingToolbar::Button(const QString &AName) const {
  for (const QPointer<QWidget> &button : fButtons)
    if (button && (button->objectName() == AName ||
                   (IsRecentButton(AName) && IsRecentButton(button->objectName()))))
      return button;
  return nullptr;
}

// With the built-in bar, ltMain covers rows 5 to 41 and the sync button starts at 157, so the tip
// goes to (154, 37) and overlaps the bar's last 5 rows. The window is sized to hold the tip as
// well, while LastHeight counts only the bar and its margin, here 42.
void TfrmFloatingToolbar::LayoutBar() {
  fimgToolbar->move(0, 0);
  fltMain->setGeometry(2, 5, fimgToolbar->width(), fimgToolbar->height());
  QWidget *sync = Button(QStringLiteral("btnSync"));
  const int syncLeft = sync ? sync->mapTo(fimgToolbar, QPoint(0, 0)).x() : 0;
  fpnlSyncTip->move(fltMain->x() + syncLeft - 5, fltMain->geometry().bottom() + 1 - 5);
  resize(fpnlSyncTip->geometry().right() + 1 + 8, fpnlSyncTip->geometry().bottom() + 1 + 5);
  // The unfolded height covers the bar below its 5-pixel top margin.
  fCtrl->Data().LastHeight = fltMain->geometry().bottom() + 1;
  fCtrl->Data().LastWidth = fltMain->width();
  fltMain->installEventFilter(this);
  UpdateMask();
}

// Uses isHidden because it reflects the tip's own setting even before the window is shown. Call
// this again after the tip or ltMain changes, or the old shape keeps clipping the window.
void TfrmFloatingToolbar::UpdateMask() {
  // Only the bar, and the tip while it shows, belong to the window.
  QRegion shape(fltMain->geometry());
  if (!fpnlSyncTip->isHidden())
    shape += fpnlSyncTip->geometry();
  setMask(shape);
}

// Auto-hide starts here, so a bar shown at the top edge with the pointer elsewhere begins its fold
// delay at once.
void TfrmFloatingToolbar::ShowForm(QObject *Sender) {
  TfrmQVBase::ShowForm(Sender);
  fCtrl->SetIsAutoHide(true);
}

void TfrmFloatingToolbar::ShowSyncTip(bool AShow) {
  fpnlSyncTip->setVisible(AShow);
  if (AShow)
    fpnlSyncTip->raise();
  UpdateMask();
}

// Shared by the buttons' clicks and by a right press on the logo. New notes and captures need a
// signed-in user whose local lock is off.
void TfrmFloatingToolbar::ButtonClicked(const QString &AName) {
  TQVBaseQuivetUser *user = SignedInUser(App());
  TQVBaseAppUIMgr *ui = App() ? App()->UI() : nullptr;
  const bool unlocked = user && !user->IsLocalLocked();
  if (AName == QLatin1String("btnLogo")) {
    ShowSyncTip(false);
    auto *menu = ui ? qobject_cast<QWidget *>(ui->VGPopMenu()) : nullptr;
    // A second click on the logo closes the menu instead of opening it again.
    if (menu && menu->isVisible())
      ui->CloseVGPopMenu();
    else if (fCtrl->Data().BarCtrl)
      fCtrl->Data().BarCtrl->ShowLogoMenu(Button(AName));
  } else if (AName == QLatin1String("btnNewNote")) {
    if (unlocked && ui)
      ui->NewStickNoteForm(user, nullptr);
  } else if (AName == QLatin1String("btnCaptureScreen")) {
    // The bar is no editor: the picture becomes a new note.
    if (unlocked)
      App()->PostMessage(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_CaptureScreen,
                         qvplatform::CaptureFromNoEditor);
  } else if (IsRecentButton(AName)) {
    if (fCtrl->Data().RecentNotesCtrl)
      fCtrl->Data().RecentNotesCtrl->ShowPopup();
  } else if (AName == QLatin1String("btnSearch")) {
    if (fCtrl->Data().SearchNotesCtrl)
      fCtrl->Data().SearchNotesCtrl->ShowPopup();
  } else if (AName == QLatin1String("btnSync")) {
    if (user) {
      ShowSyncTip(false);
      App()->UserSession()->SyncUIEvent(nullptr);
    } else if (ui) {
      ui->ShowAppLoginForm();
    }
  }
}

// Runs for every step of a drag, so the stored position stays current and the pointer zone follows
// the window.
void TfrmFloatingToolbar::moveEvent(QMoveEvent *AEvent) {
  TfrmQVBase::moveEvent(AEvent);
  fCtrl->SaveLayoutSet();
  UpdatePointerZone();
}

void TfrmFloatingToolbar::showEvent(QShowEvent *AEvent) {
  TfrmQVBase::showEvent(AEvent);
  UpdatePointerZone();
}

void TfrmFloatingToolbar::hideEvent(QHideEvent *AEvent) {
  TfrmQVBase::hideEvent(AEvent);
  UpdatePointerZone();
}

// Uses the same margins as the folded case in CheckMousePositionTimerProc; keep both alike, or one
// would open the bar where the other sees the pointer outside. Both corners are included: a 192
// pixel bar gives a zone of 197 by 11.
QRect TfrmFloatingToolbar::FoldedWatchZone() const {
  return QRect(QPoint(x() - ZoneSide, y() - ZoneAbove),
               QPoint(x() + fCtrl->Data().LastWidth + ZoneSide, y() + ZoneBelow));
}

void TfrmFloatingToolbar::UpdatePointerZone() {
  if (!fPointerZone)
    return;
  if (isVisible() && fCtrl->IsFolded())
    fPointerZone->Show(FoldedWatchZone());
  else
    fPointerZone->Hide();
}

void TfrmFloatingToolbar::enterEvent(QEnterEvent *AEvent) {
  TfrmQVBase::enterEvent(AEvent);
  fCtrl->PointerEntered();
}

void TfrmFloatingToolbar::leaveEvent(QEvent *AEvent) {
  TfrmQVBase::leaveEvent(AEvent);
  fCtrl->PointerLeft();
}

// Watches ltMain to keep the mask in step when folding moves it, and the buttons to add the sync
// tip, the logo's right click and window dragging. Returning false lets the button handle the
// event as usual.
bool TfrmFloatingToolbar::eventFilter(QObject *AWatched, QEvent *AEvent) {
  if (AWatched == fltMain) {
    if (AEvent->type() == QEvent::Move)
      UpdateMask();
    return false;
  }
  auto *button = qobject_cast<QWidget *>(AWatched);
  if (!button)
    return false;
  const bool isLogo = button == Button(QStringLiteral("btnLogo"));
  switch (AEvent->type()) {
  case QEvent::Enter:
    if (button == Button(QStringLiteral("btnSync")))
      ShowSyncTip(!SignedInUser(App()));
    return false;
  case QEvent::Leave:
    if (button == Button(QStringLiteral("btnSync")))
      ShowSyncTip(false);
    return false;
  case QEvent::MouseButtonPress: {
    auto *mouse = static_cast<QMouseEvent *>(AEvent);
    if (mouse->button() == Qt::RightButton && isLogo) {
      ButtonClicked(QStringLiteral("btnLogo"));
      return true;
    }
    if (mouse->button() == Qt::LeftButton) {
      fPressed = true;
      fDragged = false;
      // Screen coordinates are needed because the window moves under the pointer, which would
      // shift positions relative to the button.
      fPressGlobal = mouse->globalPosition().toPoint();
      fPressWindow = pos();
    }
    return false;
  }
  case QEvent::MouseMove: {
    if (!fPressed)
      return false;
    const QPoint offset =
        static_cast<QMouseEvent *>(AEvent)->globalPosition().toPoint() - fPressGlobal;
    // The distance is the sum of both axes: (1, 1) is 2 and still a click, (2, 1) is 3 and starts
    // the drag. Once begun, a drag goes on even if the pointer returns to its start.
    if (!fDragged && offset.manhattanLength() < DragThreshold)
      return false;
    fDragged = true;
    move(fPressWindow + offset);
    return true;
  }
  case QEvent::MouseButtonRelease:
    fPressed = false;
    if (!fDragged)
      return false;
    fDragged = false;
    // The button saw the press but won't see this release, so its pressed look must be cleared by
    // hand.
    if (auto *pushButton = qobject_cast<QAbstractButton *>(button))
      pushButton->setDown(false);
    fCtrl->CheckSnapToTop();
    return true; // a drag is no click
  // The first click of a double click may have opened the logo's menu, so it is closed here.
  // Consuming the event keeps the button from taking it as another press, whose release would open
  // the menu again.
  case QEvent::MouseButtonDblClick:
    if (isLogo && App() && App()->UI())
      App()->UI()->CloseVGPopMenu();
    return isLogo;
  default:
    return false;
  }
}
