// The window bases; see tfrmqvbase.h.
#include "ui/formbase/tfrmqvbase.h"

#include "ui/controls/tvgmenus.h"
#include "ui/controls/vg_controls_n.h"
#include "ui/theme/tdatamodulenote.h"
#include "ui/theme/windowtranslucency.h"

#include "base/bases/qvbase_formmessages.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/settings/quivet_folders.h"

#include "platform/quivetappcmd.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <utility>

namespace {

constexpr int kCaptionHeight = 26;

// The data module's path wins over the application's. Callers append a relative name directly, so
// the path has to end with a separator; with neither source the name stays relative.
QString ThemesPathOf(TQVBaseApp *App) {
  if (DataModuleNote != nullptr)
    return DataModuleNote->ThemesPath();
  if (App != nullptr && App->Path() != nullptr)
    return App->Path()->GetQVV90AppVerThemeDataPath();
  return {};
}

} // namespace

// --- TfrmQVBase -------------------------------------------------------------

TfrmQVBase::TfrmQVBase(QWidget *AOwner, TQVBaseApp *App, TQVBaseQuivetUser *AUser)
    : QWidget(AOwner), TfrmAppBaseForm(App, AUser) {
  // close() therefore frees the window, which is why code that may outlast it holds a QPointer. A
  // subclass that is to survive closing must clear this attribute.
  setAttribute(Qt::WA_DeleteOnClose);
}

// By now the subclass parts are already destroyed, so OnBeforeFree may use the object as a plain
// TfrmQVBase and no more. An exception leaving a destructor would end the program, hence the
// catch.
TfrmQVBase::~TfrmQVBase() {
  if (OnBeforeFree) {
    try {
      OnBeforeFree(this);
    } catch (...) {
      // The window goes away whatever its watcher does.
    }
  }
}

void TfrmQVBase::CloseForm(QObject *Sender) {
  // Set before hiding, because hideEvent ends a modal run and ShowModalForm then reads the result.
  // A result chosen earlier is kept.
  if (fModalResult == mrNone)
    fModalResult = mrClose;
  try {
    HideForm(Sender);
  } catch (...) {
    // Closing goes on even when hiding failed.
  }
  // The close is posted, not called, so the button whose click led here still exists when its
  // handler returns.
  PostToSelf(QuivetFormClose, 0);
}

void TfrmQVBase::HideForm(QObject *) {
  if (App() != nullptr && App()->UI() != nullptr)
    App()->UI()->CloseVGPopMenu();
  hide();
  PostCheckLockOnMin();
}

// Hides without asking for the lock check: the flag is off while HideForm runs, then gets its
// former value back.
void TfrmQVBase::HideForAMoment() {
  const bool check = std::exchange(fCheckLockOnMin, false);
  HideForm(nullptr);
  fCheckLockOnMin = check;
}

void TfrmQVBase::ShowForm(QObject *) {
  // Qt counts a minimised window as visible, so this branch also brings one back, to the state
  // recorded before minimising.
  if (isVisible()) {
    if (isMinimized())
      ApplyWindowState(LastWindowState());
    return;
  }
  // Changing a window flag hides the window and may recreate its native one, so this is done while
  // it is still hidden and only if the flag is missing.
  if (QVIsTopMost() && !(windowFlags() & Qt::WindowStaysOnTopHint))
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
  if (QScreen *screen = QGuiApplication::primaryScreen(); fCenterOnScreen && screen) {
    // Centres the size without the frame. A 306 x 178 window in a free area of 1920 x 1040 at the
    // origin goes to (807, 431).
    QRect frame(QPoint(), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  ShowAsBefore();
}

void TfrmQVBase::ShowAsBefore() {
  if (isMinimized())
    ApplyWindowState(LastWindowState());
  else
    show();
}

// Outside a modal run the value is merely stored. mrNone clears the result and leaves a running
// loop alone.
void TfrmQVBase::SetModalResult(int AValue) {
  fModalResult = AValue;
  if (AValue != mrNone && fModalLoop != nullptr)
    fModalLoop->quit();
}

void TfrmQVBase::SetCaptionText(const QString &ACaption) {
  setWindowTitle(ACaption);
  SetvgCaption(ACaption);
}

void TfrmQVBase::SetSceneImage(const QPixmap &APicture) {
  fSceneImage = APicture;
  update();
}

void TfrmQVBase::SetSceneTransparent(bool AValue) {
  SetTranslucentBackground(this, AValue);
  update();
}

// A scene image replaces the normal painting and is stretched to the window's size.
void TfrmQVBase::paintEvent(QPaintEvent *AEvent) {
  if (fSceneImage.isNull()) {
    QWidget::paintEvent(AEvent);
    return;
  }
  QPainter painter(this);
  painter.drawPixmap(rect(), fSceneImage);
}

// Runs a nested event loop until a result is set or the window is hidden or closed. The loop lives
// on this stack frame, so fModalLoop must be cleared before returning, or a later hideEvent would
// call into a dead object.
int32_t TfrmQVBase::ShowModalForm(QObject *Sender) {
  TfrmAppBaseForm::ShowModalForm(Sender);
  fModalResult = mrNone;
  QPointer<TfrmQVBase> guard(this);
  // Qt applies modality when a window is shown, so it is set before ShowForm.
  setWindowModality(Qt::ApplicationModal);
  ShowForm(Sender);
  QEventLoop loop;
  fModalLoop = &loop;
  // ShowForm may already have led to a result. SetModalResult found no loop to quit then, so
  // starting one now could leave it running with nobody to end it.
  if (fModalResult == mrNone)
    loop.exec();
  // The window may have been freed during the loop; from here on its members can be touched only
  // if the guard still holds.
  if (!guard)
    return mrClose;
  fModalLoop = nullptr;
  hide(); // a modal run ends with its window out of sight
  return fModalResult;
}

void TfrmQVBase::MinimizeForm(QObject *) {
  if (isMinimized())
    return;
  // The state is recorded before minimising so that ShowForm can return to maximised or normal.
  // The early return above keeps wsMinimized from overwriting it.
  SetLastWindowState(CurrentWindowState());
  showMinimized();
}

void TfrmQVBase::MaximizeForm(QObject *) {
  if (isMaximized())
    showNormal();
  else
    showMaximized();
}

void TfrmQVBase::BringFormToFront(QObject *) {
  // The stacking order stays while a no-focus menu opens, or when locked.
  if (NoZorder() || VgPopupNoFocusOpening)
    return;
  raise();
}

// Sets up a one-shot timer task that hands this window to the application's auto-close routine.
// Returns nullptr without an application or a task.
PNormalTimerTask TfrmQVBase::AddAutoHideTimer(int32_t AInterval) {
  TQVBaseApp *app = App();
  PNormalTimerTask task =
      app != nullptr ? app->AddTimerTask(AInterval, QStringLiteral("AutoHide")) : nullptr;
  if (task == nullptr)
    return nullptr;
  task->IsLoop = false;
  task->CloseFormParam = this;
  QPointer<TfrmQVBase> window(this);
  task->OnTimerEvent = [app, window](PNormalTimerTask ATask) {
    // The window may be gone when the timer fires. CloseFormParam is a raw pointer, so it is
    // nulled before the routine sees it.
    if (window.isNull())
      ATask->CloseFormParam = nullptr;
    app->AutoCloseFormTimerProc(ATask);
  };
  // Armed last, once the handler and the form are in place.
  task->ActiveStatus = TimerTaskArmed;
  return task;
}

// The distance from the frame's corner to the client area's corner; (0, 0) for a frameless window.
QPoint TfrmQVBase::BaseFormGetOffsetPoint() const {
  return geometry().topLeft() - frameGeometry().topLeft();
}

qint64 TfrmQVBase::WndProc(const qvplatform::WindowMessage &Message) {
  if (Message.msg == QuivetFormClose) {
    // close() may free the window, so nothing of it is touched afterwards.
    close();
    return 0;
  }
  if (Message.msg == QuivetFormFocus) {
    FocusForm(this);
    // wParam counts the repeats left: 3 focuses the form four times, with 3, 2, 1 and 0. Each
    // repeat is posted rather than looped, so other messages get their turn in between; the 10 ms
    // sleep blocks this thread.
    if (Message.wParam > 0) {
      QThread::msleep(10);
      PostToSelf(QuivetFormFocus, Message.wParam - 1);
    }
    return 0;
  }
  return TfrmAppBaseForm::WndProc(Message);
}

// Uses the window registry when the form has a handle, else Qt's event queue. The queued call
// checks its QPointer, as the window may be gone by then. CloseForm and the Escape key rely on the
// delay.
void TfrmQVBase::PostToSelf(uint32_t AMsg, qint64 AWParam) {
  if (auto *registry = qvplatform::WindowRegistry::current(); registry && Handle() != 0) {
    registry->postMessage(Handle(), {AMsg, AWParam, 0, {}});
    return;
  }
  QPointer<TfrmQVBase> window(this);
  QMetaObject::invokeMethod(
      this,
      [window, AMsg, AWParam] {
        if (window)
          window->WndProc({AMsg, AWParam, 0, {}});
      },
      Qt::QueuedConnection);
}

// Accepting lets Qt go on to free the window under WA_DeleteOnClose. The modal loop is ended here
// too, so ShowModalForm can return.
void TfrmQVBase::closeEvent(QCloseEvent *AEvent) {
  AEvent->accept();
  if (fModalLoop != nullptr)
    fModalLoop->quit();
}

// The window system's minimise arrives here too, not through MinimizeForm.
void TfrmQVBase::changeEvent(QEvent *AEvent) {
  QWidget::changeEvent(AEvent);
  if (AEvent->type() == QEvent::WindowStateChange && isMinimized())
    PostCheckLockOnMin();
}

// Shared by hiding and minimising; fCheckLockOnMin decides whether the application hears of
// either.
void TfrmQVBase::PostCheckLockOnMin() {
  if (fCheckLockOnMin && App() != nullptr)
    App()->PostMessage(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_CheckLockOnMin, 0);
}

void TfrmQVBase::hideEvent(QHideEvent *AEvent) {
  QWidget::hideEvent(AEvent);
  // A window system may send a hide event when it minimises a window; a modal run must outlast
  // that.
  if (fModalLoop != nullptr && !isMinimized())
    fModalLoop->quit();
}

bool TfrmQVBase::IsFormShowing() const {
  return isVisible() && !isMinimized();
}

TWindowState TfrmQVBase::CurrentWindowState() const {
  // Tested first because Qt can report a window as minimised and maximised at the same time.
  if (isMinimized())
    return wsMinimized;
  return isMaximized() ? wsMaximized : wsNormal;
}

// Each of these calls also makes a hidden window visible, which ShowAsBefore depends on.
void TfrmQVBase::ApplyWindowState(TWindowState AState) {
  if (AState == wsMaximized)
    showMaximized();
  else if (AState == wsMinimized)
    showMinimized();
  else
    showNormal();
}

// --- TfrmBaseVG -------------------------------------------------------------

TfrmBaseVG::TfrmBaseVG(QWidget *AOwner, TQVBaseApp *App, TQVBaseQuivetUser *AUser)
    : TfrmQVBase(AOwner, App, AUser), fScene(new TvgLayout(this)), fRoot(new TvgLayout(fScene)) {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  fScene->setObjectName(QStringLiteral("vg1"));
  fScene->setFocusPolicy(Qt::StrongFocus);
  fRoot->setObjectName(QStringLiteral("vgRoot1"));
  fRoot->SetAlign(TvgAlign::Client);
  fRoot->SetHitTest(false);
  QFont designed = font();
  // Qt takes the first family that is installed; the default one closes the list. The size is in
  // pixels, so it does not vary with the font DPI.
  designed.setFamilies({QStringLiteral("微软雅黑"), QStringLiteral("Noto Sans CJK SC"),
                        QStringLiteral("WenQuanYi Micro Hei"), designed.family()});
  designed.setPixelSize(16);
  setFont(designed);
  resize(306, 178);
  fScene->setFocus();
}

void TfrmBaseVG::resizeEvent(QResizeEvent *AEvent) {
  // No layout manages the scene, so it is fitted to the window by hand on each resize.
  fScene->setGeometry(rect());
  TfrmQVBase::resizeEvent(AEvent);
}

void TfrmBaseVG::FocusForm(QObject *) {
  activateWindow();
  BringFormToFront(this);
  fScene->setFocus(Qt::ActiveWindowFocusReason);
}

void TfrmBaseVG::HudWindowKeyDown(QObject *, uint16_t &Key) {
  // Posted so that the key event finishes on a living window.
  if (IsCloseOnCancelKey() && Key == VK_ESCAPE)
    PostToSelf(QuivetFormClose, 0);
}

void TfrmBaseVG::VGRootKeyDown(QObject *Sender, uint16_t &Key) {
  HudWindowKeyDown(Sender, Key);
}

// Escape is the one key translated. When the form does not close on it, it goes on to the base
// like any other key.
void TfrmBaseVG::keyPressEvent(QKeyEvent *AEvent) {
  uint16_t key = AEvent->key() == Qt::Key_Escape ? VK_ESCAPE : 0;
  if (key == VK_ESCAPE && IsCloseOnCancelKey()) {
    HudWindowKeyDown(this, key);
    return;
  }
  TfrmQVBase::keyPressEvent(AEvent);
}

void TfrmBaseVG::SetSceneTransparent(bool AValue) {
  // Remembered because BaseFormUpdateWindowRgn gives a transparent scene no mask.
  fSceneTransparent = AValue;
  TfrmQVBase::SetSceneTransparent(AValue);
}

// Cuts the window to a rounded shape. ACorner is a diameter: 8 gives a radius of 4. The path is
// one unit larger than the scene each way, 307 x 179 for a scene of 306 x 178. Call it again after
// a size change, since the mask does not follow by itself.
void TfrmBaseVG::BaseFormUpdateWindowRgn(int ACorner) {
  if (fScene == nullptr || fSceneTransparent)
    return;
  fScene->setGeometry(rect()); // a hidden window has not laid its scene out yet
  QPainterPath path;
  path.addRoundedRect(QRectF(0, 0, fScene->width() + 1, fScene->height() + 1), ACorner / 2.0,
                      ACorner / 2.0);
  fUpdateWindowRgn = QRegion(path.toFillPolygon().toPolygon()).translated(BaseFormGetOffsetPoint());
  setMask(fUpdateWindowRgn);
}

// Asks the window system to run the resize. Where it declines, or no native window exists yet, the
// form follows the pointer itself.
void TfrmBaseVG::SystemResize(QWidget *Sender, Qt::MouseButton Button, QPointF AGlobalPos,
                              Qt::Edges AEdges) {
  if (Button != Qt::LeftButton)
    return;
  if (QWindow *handle = windowHandle(); handle != nullptr && handle->startSystemResize(AEdges))
    return;
  BeginPointerTrack(Sender, AEdges, AGlobalPos);
}

// Skips the window system and tracks the pointer directly. A maximised window is not resized.
void TfrmBaseVG::SceneResize(QWidget *Sender, Qt::MouseButton Button, QPointF AGlobalPos,
                             Qt::Edges AEdges) {
  if (Button != Qt::LeftButton || isMaximized())
    return;
  BeginPointerTrack(Sender, AEdges, AGlobalPos);
}

// The strip handlers differ in their edges and their route: left, top and the four corners go
// through SystemResize, right and bottom through SceneResize.
void TfrmBaseVG::ltLeftSizeMouseDown(QWidget *Sender, Qt::MouseButton Button, QPointF AGlobalPos) {
  SystemResize(Sender, Button, AGlobalPos, Qt::LeftEdge);
}
void TfrmBaseVG::ltTopSizeMouseDown(QWidget *Sender, Qt::MouseButton Button, QPointF AGlobalPos) {
  SystemResize(Sender, Button, AGlobalPos, Qt::TopEdge);
}
void TfrmBaseVG::ltTopLeftSizeMouseDown(QWidget *Sender, Qt::MouseButton Button,
                                        QPointF AGlobalPos) {
  SystemResize(Sender, Button, AGlobalPos, Qt::TopEdge | Qt::LeftEdge);
}
void TfrmBaseVG::ltTopRightSizeMouseDown(QWidget *Sender, Qt::MouseButton Button,
                                         QPointF AGlobalPos) {
  SystemResize(Sender, Button, AGlobalPos, Qt::TopEdge | Qt::RightEdge);
}
void TfrmBaseVG::ltBottomLeftSizeMouseDown(QWidget *Sender, Qt::MouseButton Button,
                                           QPointF AGlobalPos) {
  SystemResize(Sender, Button, AGlobalPos, Qt::BottomEdge | Qt::LeftEdge);
}
void TfrmBaseVG::ltBottomRightSizeMouseDown(QWidget *Sender, Qt::MouseButton Button,
                                            QPointF AGlobalPos) {
  SystemResize(Sender, Button, AGlobalPos, Qt::BottomEdge | Qt::RightEdge);
}
void TfrmBaseVG::ltRightSizeMouseDown(QWidget *Sender, Qt::MouseButton Button, QPointF AGlobalPos) {
  SceneResize(Sender, Button, AGlobalPos, Qt::RightEdge);
}
void TfrmBaseVG::ltBottomSizeMouseDown(QWidget *Sender, Qt::MouseButton Button,
                                       QPointF AGlobalPos) {
  SceneResize(Sender, Button, AGlobalPos, Qt::BottomEdge);
}

// Absent strips may be null. The strips are kept in fSides because eventFilter finds the handler
// by comparing pointers.
void TfrmBaseVG::HookResizeBorderSides(const TResizeBorderSides &ASides) {
  fSides = ASides;
  const std::pair<QWidget *, Qt::CursorShape> strips[] = {
      {ASides.Layout_Left, Qt::SizeHorCursor},
      {ASides.Layout_Top, Qt::SizeVerCursor},
      {ASides.Layout_Right, Qt::SizeHorCursor},
      {ASides.Layout_Bottom, Qt::SizeVerCursor},
      {ASides.Layout_TopRight, Qt::SizeBDiagCursor},
      {ASides.Layout_TopLeft, Qt::SizeFDiagCursor},
      {ASides.Layout_BottomRight, Qt::SizeFDiagCursor},
      {ASides.Layout_BottomLeft, Qt::SizeBDiagCursor}};
  for (const auto &[strip, cursor] : strips) {
    if (strip == nullptr)
      continue;
    // A strip that lets the mouse through would get neither the cursor nor the press.
    strip->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    strip->setCursor(cursor);
    strip->installEventFilter(this);
  }
}

// Stores the pointer position and geometry at the press; moves are measured from these, so
// rounding does not add up over a drag. Empty edges mean moving the window. Installing a filter
// twice does no harm, as Qt keeps a single entry.
void TfrmBaseVG::BeginPointerTrack(QWidget *AGrip, Qt::Edges AEdges, QPointF AGlobalPos) {
  fTrackGrip = AGrip;
  fTrackEdges = AEdges;
  fTrackOrigin = AGlobalPos;
  fTrackStart = geometry();
  if (AGrip != nullptr)
    AGrip->installEventFilter(this);
}

// Works in two stages: a press on a border strip starts a resize and is swallowed; after that,
// moves seen by the tracked grip reshape the window until the button is released.
bool TfrmBaseVG::eventFilter(QObject *AWatched, QEvent *AEvent) {
  auto *grip = qobject_cast<QWidget *>(AWatched);
  if (AEvent->type() == QEvent::MouseButtonPress && grip != nullptr) {
    auto *mouse = static_cast<QMouseEvent *>(AEvent);
    using Handler = void (TfrmBaseVG::*)(QWidget *, Qt::MouseButton, QPointF);
    const std::pair<QWidget *, Handler> handlers[] = {
        {fSides.Layout_Left, &TfrmBaseVG::ltLeftSizeMouseDown},
        {fSides.Layout_Top, &TfrmBaseVG::ltTopSizeMouseDown},
        {fSides.Layout_Right, &TfrmBaseVG::ltRightSizeMouseDown},
        {fSides.Layout_Bottom, &TfrmBaseVG::ltBottomSizeMouseDown},
        {fSides.Layout_TopRight, &TfrmBaseVG::ltTopRightSizeMouseDown},
        {fSides.Layout_TopLeft, &TfrmBaseVG::ltTopLeftSizeMouseDown},
        {fSides.Layout_BottomRight, &TfrmBaseVG::ltBottomRightSizeMouseDown},
        {fSides.Layout_BottomLeft, &TfrmBaseVG::ltBottomLeftSizeMouseDown}};
    for (const auto &[strip, handler] : handlers)
      if (strip == grip) {
        (this->*handler)(grip, mouse->button(), mouse->globalPosition());
        return true;
      }
  }
  // The null test matters: with no drag running fTrackGrip is null too, and a watched object that
  // is no widget would match it.
  if (grip == nullptr || grip != fTrackGrip)
    return TfrmQVBase::eventFilter(AWatched, AEvent);
  if (AEvent->type() == QEvent::MouseMove) {
    const QPointF delta = static_cast<QMouseEvent *>(AEvent)->globalPosition() - fTrackOrigin;
    QRect area = fTrackStart;
    if (fTrackEdges == Qt::Edges())
      area.translate(delta.toPoint());
    // The clamp keeps the right edge still. With left 100, right 405 and a minimum width of 200, a
    // drag of +20 gives left 120, and one of +200 stops at 205; unclamped, the minimum size would
    // push the window along.
    if (fTrackEdges & Qt::LeftEdge)
      area.setLeft(qMin(area.left() + int(delta.x()), area.right() - minimumWidth()));
    // No clamp here: the left edge is fixed and setGeometry enforces the minimum size itself.
    if (fTrackEdges & Qt::RightEdge)
      area.setRight(area.right() + int(delta.x()));
    if (fTrackEdges & Qt::TopEdge)
      area.setTop(qMin(area.top() + int(delta.y()), area.bottom() - minimumHeight()));
    if (fTrackEdges & Qt::BottomEdge)
      area.setBottom(area.bottom() + int(delta.y()));
    setGeometry(area);
    return true;
  }
  // Ends the drag but lets the release travel on, so the grip still sees it.
  if (AEvent->type() == QEvent::MouseButtonRelease)
    fTrackGrip = nullptr;
  return TfrmQVBase::eventFilter(AWatched, AEvent);
}

namespace {

// Collects the direct TvgText children whose "TagString" property contains "inputhint". A child
// without the property yields an empty string and is passed over.
QList<QWidget *> InputHintTexts(QObject *ABox) {
  QList<QWidget *> hints;
  for (QObject *child : ABox->children())
    if (auto *text = dynamic_cast<TvgText *>(child);
        text && text->property("TagString").toString().contains(QStringLiteral("inputhint")))
      hints.append(text);
  return hints;
}

} // namespace

void TfrmBaseVG::OnTextBoxEnterFocusInputHint(QObject *Sender) {
  if (qobject_cast<QLineEdit *>(Sender) == nullptr)
    return;
  for (QWidget *hint : InputHintTexts(Sender))
    hint->hide();
}

// The hint returns when focus leaves an empty box; typed text keeps it hidden.
void TfrmBaseVG::OnTextBoxKillFocusInputHint(QObject *Sender) {
  auto *box = qobject_cast<QLineEdit *>(Sender);
  if (box == nullptr || !box->text().isEmpty())
    return;
  for (QWidget *hint : InputHintTexts(Sender))
    hint->show();
}

// Covers text that arrives without focus, such as text set by code. It looks for a direct child
// named "InputHint" and never shows it again; that is left to the loss of focus.
void TfrmBaseVG::OnTextBoxChangeTrackInputHint(QObject *Sender) {
  auto *box = qobject_cast<QLineEdit *>(Sender);
  if (box == nullptr || box->text().isEmpty())
    return;
  if (auto *hint =
          box->findChild<QWidget *>(QStringLiteral("InputHint"), Qt::FindDirectChildrenOnly))
    hint->hide();
}

// --- TfrmBase ---------------------------------------------------------------

TfrmBase::TfrmBase(QWidget *AOwner, TQVBaseApp *App, TQVBaseQuivetUser *AUser)
    : TfrmBaseVG(AOwner, App, AUser), fHudWindow(new TvgRectangle(vgRoot1())),
      fRectBackground(new TvgRectangle(fHudWindow)),
      fCaptionLayout(new TvgRectangle(fRectBackground)),
      fCaptionMostRight(new TvgLayout(fCaptionLayout)),
      fClientLayout(new TvgRectangle(fRectBackground)) {
  setWindowTitle(QStringLiteral("沃叶记事"));
  fHudWindow->setObjectName(QStringLiteral("HudWindow1"));
  fHudWindow->SetAlign(TvgAlign::Client);
  fHudWindow->FillResource = QStringLiteral("brWindowBackground");
  fHudWindow->Radius = 4;
  fRectBackground->setObjectName(QStringLiteral("RectBackground"));
  fRectBackground->SetAlign(TvgAlign::Client);
  fRectBackground->StrokeResource = QStringLiteral("brWindowBorder");
  fRectBackground->Radius = 4;
  fCaptionLayout->setObjectName(QStringLiteral("CaptionLayout"));
  fCaptionLayout->resize(width(), kCaptionHeight);
  fCaptionLayout->SetPadding(QMarginsF(1, 1, 1, 0));
  fCaptionLayout->SetMargins(QMarginsF(1, 0, 1, 1));
  fCaptionLayout->SetAlign(TvgAlign::MostTop);
  // The caption has to receive the mouse, since the filter installed next turns presses on it into
  // window moves.
  fCaptionLayout->SetHitTest(true);
  fCaptionLayout->installEventFilter(this);
  fCaptionMostRight->setObjectName(QStringLiteral("rtCaptionMostRight"));
  // A starting width; AddFormCloseButton and AdjustFormButtonLayout replace it.
  fCaptionMostRight->resize(105, kCaptionHeight);
  fCaptionMostRight->SetAlign(TvgAlign::MostRight);
  fClientLayout->setObjectName(QStringLiteral("ClientLayout"));
  fClientLayout->SetAlign(TvgAlign::Client);
  fClientLayout->SetPadding(QMarginsF(1, 0, 1, 1));
  fClientLayout->FillResource = QStringLiteral("foregroundColor");
  fClientLayout->Radius = 3;
  resize(404, 181);
  // Comes after the resize because centring works from the current size.
  CentreOnAvailableScreen();
  AddAppTitle();
}

void TfrmBase::CentreOnAvailableScreen() {
  const QScreen *screen = QGuiApplication::primaryScreen();
  if (!screen)
    return;
  const QRect area = screen->availableGeometry();
  // A window larger than the free area is shrunk first. 404 x 181 in 1920 x 1040 at the origin
  // then moves to (959 - 201, 519 - 90) = (758, 429).
  resize(size().boundedTo(area.size()));
  move(area.center() - rect().center());
}

QString TfrmBase::GetvgCaption() const {
  auto *caption = dynamic_cast<TvgText *>(FindVgObject(fHudWindow, QStringLiteral("vgcaption")));
  return caption != nullptr ? caption->Text() : QString();
}

void TfrmBase::SetvgCaption(const QString &AValue) {
  if (fFormTitleCaption == nullptr)
    return;
  fFormTitleCaption->SetText(AValue);
  // The label is fitted to its text with 30 to spare, so a text 120 wide gives 150; the caption is
  // then realigned around the new width.
  fFormTitleCaption->resize(int(fFormTitleCaption->TextWidth()) + 30, fFormTitleCaption->height());
  fCaptionLayout->Realign();
}

bool TfrmBase::ShowVarekBeta() const {
  QWidget *logo = FindVgObject(fHudWindow, QStringLiteral("varekbetalogo"));
  // isHidden reads the logo's own flag; isVisible would also be false while the whole window is
  // hidden.
  return logo != nullptr && !logo->isHidden();
}

void TfrmBase::SetShowVarekBeta(bool AValue) {
  if (QWidget *logo = FindVgObject(fHudWindow, QStringLiteral("varekbetalogo")))
    logo->setVisible(AValue);
}

bool TfrmBase::DisableDbClickTitle() const {
  auto *button =
      dynamic_cast<TvgDragWinButton *>(FindVgObject(fHudWindow, QStringLiteral("dragwinbtn")));
  return button != nullptr && button->DisableDoubleClick;
}

void TfrmBase::SetDisableDbClickTitle(bool AValue) {
  auto *button =
      dynamic_cast<TvgDragWinButton *>(FindVgObject(fHudWindow, QStringLiteral("dragwinbtn")));
  if (button == nullptr)
    return;
  button->DisableDoubleClick = AValue;
  // Set for either value, and does nothing if the form has no drag button.
  button->OnDblClick = [this] { UpdateMaxButtonState(); };
}

void TfrmBase::AddAppTitle() {
  AddAppLogo();
  AddAppCaption();
}

// Without a readable picture no logo is made, and the caption text stands alone.
void TfrmBase::AddAppLogo() {
  const QString file = ThemesPathOf(App()) + QStringLiteral("default/images/logo.png");
  QPixmap picture;
  if (!QFileInfo(file).isFile() || !picture.load(file))
    return;
  fFormTitleLogo = new TvgImage(fCaptionLayout);
  fFormTitleLogo->Bitmap = picture;
  fFormTitleLogo->resize(25, kCaptionHeight);
  fFormTitleLogo->SetPadding(QMarginsF(4, 0, 0, 0));
  fFormTitleLogo->SetAlign(TvgAlign::MostLeft);
}

void TfrmBase::AddAppCaption() {
  fFormTitleCaption = new TvgText(fCaptionLayout);
  // Starts from the form's font, so the family list is kept and just size and weight change.
  QFont caption = font();
  caption.setPixelSize(12);
  caption.setBold(true);
  fFormTitleCaption->setFont(caption);
  fFormTitleCaption->ColorResource = QStringLiteral("brToolButtonText");
  fFormTitleCaption->WordWrap = false;
  fFormTitleCaption->SetText(QStringLiteral("沃叶记事 - 永不丢失的云中记事本"));
  fFormTitleCaption->resize(200, kCaptionHeight);
  fFormTitleCaption->SetPadding(QMarginsF(6, 0, 0, 0));
  fFormTitleCaption->SetAlign(TvgAlign::Left);
}

TvgBitmapStateButton *TfrmBase::AddCaptionButton(TvgAlign AAlign, int AWidth, const char *ABitmap,
                                                 const char *AHot, const char *ADown) {
  auto *button = new TvgBitmapStateButton(fCaptionMostRight);
  button->Bitmap = QLatin1String(ABitmap);
  button->BitmapHot = QLatin1String(AHot);
  button->BitmapDown = QLatin1String(ADown);
  button->resize(AWidth, kCaptionHeight);
  button->SetHitTest(true);
  button->SetAlign(AAlign);
  // Qt leaves a child hidden when it is added to a parent already on screen, so it is shown
  // explicitly.
  button->show();
  return button;
}

// A second call changes nothing, as with the other Add methods for caption buttons. The strip is
// set to 40, the close button alone; after adding others, call AdjustFormButtonLayout to make room
// for them.
void TfrmBase::AddFormCloseButton() {
  if (fFormCloseButton != nullptr)
    return;
  fFormCloseButton = AddCaptionButton(TvgAlign::MostRight, 40, "bmpWindow_Close",
                                      "bmpWindow_Close_Hover", "bmpWindow_Close_Active");
  fFormCloseButton->setObjectName(QStringLiteral("btnFormClose"));
  fFormCloseButton->OnClick = [this] { CloseForm(this); };
  fCaptionMostRight->resize(40, kCaptionHeight);
}

void TfrmBase::AddFormMaxButton() {
  if (fFormMaxButton != nullptr)
    return;
  fFormMaxButton = AddCaptionButton(TvgAlign::Right, 30, "bmpWindow_Max", "bmpWindow_Max_Hover",
                                    "bmpWindow_Max_Active");
  fFormMaxButton->setObjectName(QStringLiteral("btnFormMax"));
  fFormMaxButton->OnClick = [this] { MaximizeForm(this); };
}

void TfrmBase::AddFormMinButton() {
  if (fFormMinButton != nullptr)
    return;
  fFormMinButton = AddCaptionButton(TvgAlign::Left, 30, "bmpWindow_Min", "bmpWindow_Min_Hover",
                                    "bmpWindow_Min_Active");
  fFormMinButton->setObjectName(QStringLiteral("btnFormMin"));
  fFormMinButton->OnClick = [this] { MinimizeForm(this); };
}

// No click handler is set here, unlike for the other three buttons.
void TfrmBase::AddFormSystemMenuButton() {
  if (fFormMenuButton != nullptr)
    return;
  fFormMenuButton = AddCaptionButton(TvgAlign::MostLeft, 30, "bmpWindow_Menu",
                                     "bmpWindow_Menu_hover", "bmpWindow_Menu_active");
  fFormMenuButton->setObjectName(QStringLiteral("btnFormMenu"));
  fFormMenuButton->setFocusPolicy(Qt::StrongFocus);
}

// Sums the buttons not hidden: close 40, maximise 30 and minimise 30 give 100. isHidden lets this
// work before the window is shown.
void TfrmBase::AdjustFormButtonLayout() {
  const auto shown = [](TvgBitmapStateButton *AButton) {
    return AButton != nullptr && !AButton->isHidden() ? AButton->width() : 0;
  };
  const int width = (fFormCloseButton != nullptr && !fFormCloseButton->isHidden() ? 40 : 0) +
                    shown(fFormMaxButton) + shown(fFormMinButton) + shown(fFormMenuButton);
  fCaptionMostRight->resize(width, kCaptionHeight);
  fCaptionLayout->Realign();
}

void TfrmBase::CaptionMouseDown(Qt::MouseButton Button, QPointF AGlobalPos) {
  if (Button != Qt::LeftButton)
    return;
  // Starting a move can disturb the focus, so the focused widget is remembered and focused again;
  // the QPointer covers its being freed meanwhile.
  QPointer<QWidget> focused = focusWidget();
  // If the window system does not take over the move, the form tracks the pointer itself, with no
  // edges, which means moving.
  if (!StartWindowMove(this))
    BeginPointerTrack(fCaptionLayout, Qt::Edges(), AGlobalPos);
  if (focused)
    focused->setFocus(Qt::MouseFocusReason);
}

void TfrmBase::SetMaxButtonBitmaps(bool ARestore) {
  // A button with a blank bitmap name is left as it is.
  if (fFormMaxButton == nullptr || fFormMaxButton->Bitmap.trimmed().isEmpty())
    return;
  const char *names[2][3] = {
      {"bmpWindow_Max", "bmpWindow_Max_hover", "bmpWindow_Max_active"},
      {"bmpWindow_Restore", "bmpWindow_Restore_hover", "bmpWindow_Restore_active"}};
  const auto &set = names[ARestore ? 1 : 0];
  fFormMaxButton->Bitmap = QLatin1String(set[0]);
  fFormMaxButton->BitmapHot = QLatin1String(set[1]);
  fFormMaxButton->BitmapDown = QLatin1String(set[2]);
  fFormMaxButton->update();
}

// Returns 0 outside the caption or when it is hidden, 1 on its free area, 2 over a visible child.
// Layouts are skipped as mere containers, but the search is recursive, so the buttons inside them
// still count.
int TfrmBase::BaseFormIsHitCaption(QPoint APoint) const {
  if (fCaptionLayout->isHidden() ||
      !fCaptionLayout->rect().contains(fCaptionLayout->mapFrom(this, APoint)))
    return 0;
  for (QWidget *child : fCaptionLayout->findChildren<QWidget *>()) {
    if (dynamic_cast<TvgLayout *>(child) != nullptr || !child->isVisibleTo(fCaptionLayout))
      continue;
    if (child->rect().contains(child->mapFrom(this, APoint)))
      return 2;
  }
  return 1;
}

bool TfrmBase::eventFilter(QObject *AWatched, QEvent *AEvent) {
  // During a drag that the form tracks itself, events must reach the base filter, which handles
  // the moves and the release.
  if (AWatched == fCaptionLayout && !IsTrackingPointer()) {
    if (AEvent->type() == QEvent::MouseButtonPress) {
      auto *mouse = static_cast<QMouseEvent *>(AEvent);
      CaptionMouseDown(mouse->button(), mouse->globalPosition());
      return true;
    }
    if (AEvent->type() == QEvent::MouseButtonDblClick) {
      CaptionDblClick();
      return true;
    }
  }
  return TfrmBaseVG::eventFilter(AWatched, AEvent);
}

void TfrmBase::changeEvent(QEvent *AEvent) {
  // Hooked here rather than in MaximizeForm, so the button's picture also follows changes made by
  // the window system.
  if (AEvent->type() == QEvent::WindowStateChange)
    SetMaxButtonBitmaps(isMaximized());
  TfrmBaseVG::changeEvent(AEvent);
}
