// The screen-capture window (see tformcapturescr.h).
#include "ui/desktools/tformcapturescr.h"

#include "base/db/writefolder.h"
#include "platform/pickerfolder.h"

#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QToolButton>

namespace {

// Freezes the whole desktop into a bright and a dimmed picture, lets the user click a window or
// drag a rectangle on it, and hands the selection out as JPEG bytes, a clipboard picture or a
// saved file. ShowForm takes the pictures while the window is still hidden; the mouse events then
// lead from hovering to a selection, after which FCaptureImg handles the dragging and calls back
// to place the tool bar. Finish, Save and Cancel end in EndCapture. Positions are relative to this
// window, except the rectangles in wndinfo_list, which are shifted by the corner of FMaxScrRect.
constexpr int ToolbarWidth = 289;
constexpr int OperRowHeight = 30;
constexpr int StyleRowHeight = 35;
constexpr int MoveThreshold = 3;

struct TColorButton {
  const char *Name;
  QRgb Color;
};
// The order is the layout: BuildToolbar puts the first six in the upper row and the rest in the
// lower one.
constexpr TColorButton ColorButtons[] = {
    {"btnsColorWhite", 0xFFFFFFFF},      {"btnsColorGray", 0xFFC0C0C0},
    {"btnsColorBrown", 0xFFC00000},      {"btnsColorRed", 0xFFFF0000},
    {"btnsColorOrange", 0xFFFFC000},     {"btnsColorYellow", 0xFFFFFF00},
    {"btnsColorLightGreen", 0xFF92D050}, {"btnsColorDarkGreen", 0xFF00B050},
    {"btnsColorLightBlue", 0xFF00B0F0},  {"btnsColorDarkBlue", 0xFF0070C0},
    {"btnsColorDeepBlue", 0xFF002060},   {"btnsColorPurple", 0xFF7030A0}};

// Both arrays are indexed by the filter number minus one, so their order must match the filters in
// AskSaveFile.
const char *const SaveFormats[] = {"JPG", "PNG", "BMP"};
const char *const SaveExtensions[] = {".jpg", ".png", ".bmp"};

QString SwatchStyle(const QColor &AColor) {
  return QStringLiteral("background:%1;border:1px solid #808080;").arg(AColor.name());
}

} // namespace

TCaptureToolbarPlace PlaceCaptureToolbar(const QRect &ASelection, const QRect &AWindow,
                                         QSize AToolbar, QSize ASizePanel) {
  TCaptureToolbarPlace place;
  const int L = ASelection.left(), T = ASelection.top();
  const int W = ASelection.width(), H = ASelection.height();
  // Below the selection is tried first, then above, then inside. With a window 1080 high and a bar
  // of 65, a selection at top 100 and height 900 puts the bar at 1005. Height 950 would need 1120,
  // so it goes above, to 30. At top 40 and height 1030 neither fits, as above would be -30, and it
  // goes inside at 41.
  int top = T + H + 5;
  if (AWindow.top() + AWindow.height() < top + AToolbar.height())
    top = T - AToolbar.height() - 5;
  if (top < 0) {
    top = T + 1;
    place.IsOperPnlOverflow = true;
  }
  // The bar's right end follows the selection's right edge, but a narrow selection near the left
  // border does not push it out of the window.
  place.Toolbar = QPoint(qMax(AWindow.left(), L + W - AToolbar.width() - 1), top);
  // The size box goes above the selection, or to its top edge when there is no room: a box 20 high
  // is placed at 5 for a selection at 30, and at 10 for a selection at 10.
  int sizeTop = T - ASizePanel.height() - 5;
  if (sizeTop < 0) {
    sizeTop = T;
    place.SizeInfoOverflow = true;
  }
  place.SizeInfo = QPoint(L, sizeTop);
  return place;
}

QString CaptureSaveFileName(const QString &AName, int AFilterIndex) {
  // Filter numbers start at 1, and one out of range is clamped, so 0 counts as JPG.
  const int index = qBound(1, AFilterIndex, 3) - 1;
  const QString extension = QLatin1String(SaveExtensions[index]);
  // With filter 1, "shot.JPEG" stays as it is and "shot.png" becomes "shot.png.jpg", so the ending
  // agrees with the format that is written.
  const bool hasIt = AName.endsWith(extension, Qt::CaseInsensitive) ||
                     (index == 0 && AName.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive));
  return hasIt ? AName : AName + extension;
}

TFormCaptureScr::TFormCaptureScr(QWidget *AOwner, TQVBaseApp *App, TQVBaseQuivetUser *AUser)
    : TfrmQVBase(AOwner, App, AUser) {
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                 Qt::X11BypassWindowManagerHint | Qt::Tool);
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, Qt reports moves only while a button is held, and the window under a
  // hovering pointer could not be highlighted.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  FCaptureImg = new TCaptureImg(this);
  FCaptureImg->OnBoundsChanged = [this] {
    SetSizeText(FCaptureImg->geometry());
    // PlaceToolbar also hides the bar, so this waits until the pointer has really moved; the bar
    // is shown again when the drag phase ends.
    if (HasMouseMoved(mapFromGlobal(QCursor::pos())))
      PlaceToolbar();
    update();
  };
  FCaptureImg->OnDragPhase = [this](bool AStarting) {
    if (!AStarting)
      ShowToolbar();
    else if (FCaptureImg->IsOperPnlOverflow())
      vg1->hide();
  };
  FCaptureImg->OnCancel = [this] { Cancel(); };
  FCaptureImg->OnFinish = [this] { Finish(); };
  BuildToolbar();
}

TFormCaptureScr::~TFormCaptureScr() = default;

QToolButton *TFormCaptureScr::AddButton(QWidget *AParent, const char *AName, const QString &AText,
                                        const QString &AHint, QRect AGeometry) {
  auto *button = new QToolButton(AParent);
  button->setObjectName(QLatin1String(AName));
  button->setText(AText);
  button->setToolTip(AHint);
  button->setAutoRaise(true);
  // Keeps the keyboard focus on the window, whose keyPressEvent handles Escape.
  button->setFocusPolicy(Qt::NoFocus);
  button->setGeometry(AGeometry);
  return button;
}

void TFormCaptureScr::BuildToolbar() {
  vg1 = new QWidget(this);
  vg1->setObjectName(QStringLiteral("vg1"));
  vg1->setAutoFillBackground(true);
  vg1->setStyleSheet(QStringLiteral("#vg1{background:#FFFFFF;border:1px solid #35BC81;}"
                                    "QToolButton{font-size:11px;}"
                                    "QToolButton:checked{background:#CDEFE0;}"));
  auto *oper = new QWidget(vg1);
  oper->setObjectName(QStringLiteral("RectOper"));
  oper->setGeometry(0, 0, ToolbarWidth, OperRowHeight);
  struct TTool {
    const char *Name;
    QString Text;
    QString Hint;
    TCaptureImgDrawCmdKind Kind;
  };
  const TTool tools[] = {
      {"btnsRect", QStringLiteral("矩形"), QStringLiteral("矩形工具"), cmd_rect},
      {"btnsEllipse", QStringLiteral("椭圆"), QStringLiteral("椭圆工具"), cmd_ellipse},
      {"btnsArrows", QStringLiteral("箭头"), QStringLiteral("箭头工具"), cmd_Arrows},
      {"btnsBrush", QStringLiteral("画笔"), QStringLiteral("画笔工具"), cmd_line}};
  // Buttons are 30 wide with a gap of 1: the tools stand at 3, 34, 65 and 96, the divider at 130,
  // and the next three buttons at 135, 166 and 197.
  int x = 3;
  for (const TTool &tool : tools) {
    QToolButton *button = AddButton(oper, tool.Name, tool.Text, tool.Hint, {x, 2, 30, 26});
    button->setCheckable(true);
    // Copied by value, because the lambda outlives the local tools array.
    const TCaptureImgDrawCmdKind kind = tool.Kind;
    connect(button, &QToolButton::clicked, this,
            [this, button, kind] { ChooseTool(button, kind); });
    fToolButtons << button;
    x += 31;
  }
  auto *divider = new QWidget(oper);
  divider->setGeometry(x + 3, 5, 1, 20);
  divider->setStyleSheet(QStringLiteral("background:#C8C8C8;"));
  x += 8;
  connect(AddButton(oper, "btnsRollback", QStringLiteral("撤销"), QStringLiteral("撤销编辑"),
                    {x, 2, 30, 26}),
          &QToolButton::clicked, this, [this] {
            FCaptureImg->RollbackLastDraw();
            FCaptureImg->update();
          });
  connect(AddButton(oper, "btnsSave", QStringLiteral("保存"), QStringLiteral("保存"),
                    {x + 31, 2, 30, 26}),
          &QToolButton::clicked, this, [this] { Save(); });
  connect(AddButton(oper, "btnsCancel", QStringLiteral("退出"), QStringLiteral("退出截图"),
                    {x + 62, 2, 30, 26}),
          &QToolButton::clicked, this, [this] { Cancel(); });
  connect(AddButton(oper, "btnsOk", QStringLiteral("完成"), QStringLiteral("完成截图"),
                    {ToolbarWidth - 51, 2, 48, 26}),
          &QToolButton::clicked, this, [this] { Finish(); });

  RectStyleSelect = new QWidget(vg1);
  RectStyleSelect->setObjectName(QStringLiteral("RectStyleSelect"));
  RectStyleSelect->setGeometry(0, OperRowHeight, ToolbarWidth, StyleRowHeight);
  RectStyleSelect->setAutoFillBackground(true);
  RectStyleSelect->setStyleSheet(QStringLiteral("#RectStyleSelect{background:#F4F3F3;}"));
  const std::pair<const char *, int> sizes[] = {
      {"btnsSizeSmall", 1}, {"btnsSizeMiddle", 3}, {"btnsSizeBig", 5}};
  x = 3;
  for (const auto &[name, width] : sizes) {
    QToolButton *button =
        AddButton(RectStyleSelect, name, QString::number(width), QString(), {x, 5, 25, 25});
    button->setCheckable(true);
    // Width 3 and the red swatch below repeat the starting values of FIconWidth and FIconColor in
    // TCaptureImg; a change there has to be made here too.
    button->setChecked(width == 3);
    const int penWidth = width;
    connect(button, &QToolButton::clicked, this,
            [this, button, penWidth] { ChooseSize(button, penWidth); });
    fSizeButtons << button;
    x += 27;
  }
  RectCurColorSolid = new QWidget(RectStyleSelect);
  RectCurColorSolid->setObjectName(QStringLiteral("RectCurColorSolid"));
  RectCurColorSolid->setGeometry(x + 4, 5, 25, 25);
  RectCurColorSolid->setStyleSheet(SwatchStyle(QColor(0xFF, 0, 0)));
  for (int i = 0; i < int(std::size(ColorButtons)); ++i) {
    const QColor color = QColor::fromRgba(ColorButtons[i].Color);
    // Six swatches to a row: number 7 is in column 1 of row 1, at x + 53 and y 18.
    QToolButton *button = AddButton(RectStyleSelect, ColorButtons[i].Name, QString(), QString(),
                                    {x + 36 + (i % 6) * 17, 3 + (i / 6) * 15, 14, 13});
    button->setAutoRaise(false);
    button->setStyleSheet(SwatchStyle(color));
    connect(button, &QToolButton::clicked, this, [this, color] { ChooseColor(color); });
  }
  vg1->resize(ToolbarWidth, OperRowHeight + StyleRowHeight);
  // The tool bar starts with its top row only and no tool chosen.
  fPreSelBtn = fToolButtons.first();
  // The first button is unchecked and equals fPreSelBtn, the one case in which UpdateToolButtons
  // folds the style row away. So fPreSelBtn must be set first.
  UpdateToolButtons(fToolButtons.first());
  vg1->hide();
}

QAbstractButton *TFormCaptureScr::ToolButton(const QString &AName) const {
  // Looks through the nested rows by the object names given in BuildToolbar; an unknown name gives
  // null.
  return vg1->findChild<QAbstractButton *>(AName);
}

void TFormCaptureScr::ShowForm(QObject *Sender) {
  // Pictures are taken only while the window is hidden; otherwise it would capture itself, and a
  // running capture would lose its frozen screen.
  if (!isVisible())
    PrepareCapture();
  TfrmQVBase::ShowForm(Sender);
  raise();
  activateWindow();
  setFocus(Qt::ActiveWindowFocusReason);
  // The window bypasses the window manager, which then does not hand it the keyboard, so it grabs
  // it. The grab is released in hideEvent, whichever way the window closes.
  grabKeyboard();
}

void TFormCaptureScr::hideEvent(QHideEvent *AEvent) {
  releaseKeyboard();
  TfrmQVBase::hideEvent(AEvent);
}

void TFormCaptureScr::PrepareCapture() {
  // Started afresh so a screen that is gone leaves no trace. Two screens of 1920 by 1080 at x =
  // -1920 and x = 0 give left -1920 and width 3840.
  FMaxScrRect = QRect();
  for (QScreen *screen : QGuiApplication::screens())
    FMaxScrRect = FMaxScrRect.united(screen->geometry());
  setGeometry(FMaxScrRect);
  // The capture window is not on the screen yet, so it lists itself out.
  wndinfo_list = EnumTopWindows(winId());
  CaptureScreenBitmaps();
  FCaptureImg->SetBackImage(FbmpScreen);
  vg1->hide();
  fIsSizeInfoVisible = false;
  // The reference for HasMouseMoved, so the first slight tremble does not select a window.
  fPreMousePoint = mapFromGlobal(QCursor::pos());
}

void TFormCaptureScr::CaptureScreenBitmaps() {
  FbmpScreen = QImage(FMaxScrRect.size(), QImage::Format_RGB32);
  // Screens of different sizes leave parts of the bounding rectangle uncovered; these stay black.
  FbmpScreen.fill(Qt::black);
  {
    // The inner scope ends this painter before the picture is read as the source of the dimmed
    // copy.
    QPainter painter(&FbmpScreen);
    for (QScreen *screen : QGuiApplication::screens()) {
      // Screen positions become picture positions: with the leftmost screen at -1920, the one at 0
      // is drawn at 1920. The grabbed pixmap is scaled to this target.
      const QRect target = screen->geometry().translated(-FMaxScrRect.topLeft());
      painter.drawPixmap(target, screen->grabWindow(0));
    }
  }
  FbmpScreenGray = QImage(FMaxScrRect.size(), QImage::Format_RGB32);
  FbmpScreenGray.fill(Qt::black);
  QPainter painter(&FbmpScreenGray);
  // Over the black ground this leaves about 39 percent of the brightness, so white 255 becomes
  // about 100.
  painter.setOpacity(100.0 / 255.0);
  painter.drawImage(0, 0, FbmpScreen);
}

bool TFormCaptureScr::HasMouseMoved(QPoint APoint) {
  // The reference point stays put on a small move, so slow steps add up: from (10, 10), a move to
  // (12, 12) does not count, but the next to (13, 12) does.
  if (qAbs(APoint.x() - fPreMousePoint.x()) < MoveThreshold &&
      qAbs(APoint.y() - fPreMousePoint.y()) < MoveThreshold)
    return false;
  fPreMousePoint = APoint;
  return true;
}

void TFormCaptureScr::DetectWindowAt(QPoint APoint) {
  const QPoint screenPoint = APoint + FMaxScrRect.topLeft();
  const THwndInfo *found = nullptr;
  // The first entry that holds the point wins, so the order of the list decides between
  // overlapping windows. If none holds it, the previous highlight stays.
  for (const THwndInfo &info : wndinfo_list) {
    if (info.rect.contains(screenPoint)) {
      found = &info;
      break;
    }
  }
  if (!found)
    return;
  THwndInfo current = *found;
  // Goes down one level per pass to the first child under the pointer and stops when no child
  // holds it, so the innermost match is highlighted.
  for (bool stepped = true; stepped;) {
    stepped = false;
    for (const THwndInfo &child : EnumChildWindows(current.wnd)) {
      if (child.rect.contains(screenPoint)) {
        current = child;
        stepped = true;
        break;
      }
    }
  }
  const QRect rect = current.rect.translated(-FMaxScrRect.topLeft());
  if (rect != fCurCapRect) {
    fCurCapRect = rect;
    update();
  }
}

void TFormCaptureScr::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.drawImage(0, 0, FbmpScreenGray);
  if (fCapWndState == csCapWnding && fCurCapRect.isValid()) {
    painter.drawImage(fCurCapRect.topLeft(), FbmpScreen, fCurCapRect);
    // The pen is 5 wide and centred 3 pixels outside, so the frame surrounds the highlighted
    // window without covering its picture.
    painter.setPen(QPen(CaptureFrameColor, 5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(fCurCapRect.adjusted(-3, -3, 3, 3));
  }
  // When the box lies inside the selection, FCaptureImg paints it itself, as it would cover what
  // is painted here.
  if (fIsSizeInfoVisible && !FCaptureImg->SizeInfoOverflow()) {
    painter.fillRect(pnlSizeInfo, Qt::black);
    painter.setPen(Qt::white);
    painter.drawText(pnlSizeInfo.adjusted(10, 4, 0, 0), Qt::AlignLeft | Qt::AlignTop, fSizeText);
  }
}

void TFormCaptureScr::mousePressEvent(QMouseEvent *AEvent) {
  const QPoint point = AEvent->position().toPoint();
  if (AEvent->button() == Qt::RightButton) {
    fLMouseState = csNone;
    FState = csOriginal;
    // A right click first drops a dragged rectangle and lets the user choose again; in the other
    // states it ends the capture. Right clicks on the selection arrive here too, because
    // FCaptureImg ignores them.
    if (fCapWndState == csUseDragRect)
      ResetSelection();
    else
      Cancel();
    update();
    return;
  }
  if (AEvent->button() != Qt::LeftButton)
    return;
  fLMouseState = csMouseDown;
  fPreMousePoint = point;
  // Once a selection has been made, a press outside it no longer starts a new one.
  if (FState == csOriginal) {
    FState = csCapturing;
    FStartPoint = point;
    FCaptureImg->setGeometry(QRect(point, QSize(0, 0)));
  }
}

void TFormCaptureScr::mouseMoveEvent(QMouseEvent *AEvent) {
  const QPoint point = AEvent->position().toPoint();
  if (fLMouseState == csMouseDown && point != FStartPoint) {
    fLMouseState = csMouseDrag;
    update();
  }
  // Only a drag that started a selection replaces the snapped window.
  if (fLMouseState == csMouseDrag && FState == csCapturing) {
    fCapWndState = csUseDragRect;
    const QRect selection = SpanRect(FStartPoint, point);
    FCaptureImg->setGeometry(selection);
    FCaptureImg->show();
    SetSizeText(selection);
    update();
  }
  // Highlighting goes on only until something is selected: csUseDragRect and csHaveCapedWnd both
  // fail this test.
  if (fLMouseState != csMouseDrag && HasMouseMoved(point) &&
      (fCapWndState == csNoneCap || fCapWndState == csCapWnding)) {
    fCapWndState = csCapWnding;
    DetectWindowAt(point);
  }
}

void TFormCaptureScr::mouseReleaseEvent(QMouseEvent *AEvent) {
  if (AEvent->button() != Qt::LeftButton)
    return;
  update();
  // A click without a drag takes the highlighted window. With nothing highlighted, the selection
  // keeps the 0 by 0 size from the press, which Finish and Save widen to the whole window.
  if (FState == csCapturing && fLMouseState != csMouseDrag && fCapWndState == csCapWnding &&
      fCurCapRect.isValid()) {
    // A window can reach beyond the screens; only the part within the captured area is selected.
    FCaptureImg->setGeometry(fCurCapRect.intersected(rect()));
    fCapWndState = csHaveCapedWnd;
    SetSizeText(FCaptureImg->geometry());
  }
  FCaptureImg->show();
  FState = csChangeCapSize;
  fLMouseState = csMouseUp;
  // The bounds must be final by now, since the bar is placed from them. The handles come last and
  // are raised above it.
  ShowToolbar();
  FCaptureImg->SetGrabHandles(true);
}

void TFormCaptureScr::mouseDoubleClickEvent(QMouseEvent *AEvent) {
  if (AEvent->button() == Qt::RightButton)
    Cancel();
}

void TFormCaptureScr::keyPressEvent(QKeyEvent *AEvent) {
  if (AEvent->key() == Qt::Key_Escape)
    Cancel();
}

void TFormCaptureScr::PlaceToolbar() {
  const TCaptureToolbarPlace place =
      PlaceCaptureToolbar(FCaptureImg->geometry(), rect(), vg1->size(), pnlSizeInfo.size());
  // Both flags are set before SetSizeInfo, which repaints the selection only when the box lies
  // inside it.
  FCaptureImg->SetIsOperPnlOverflow(place.IsOperPnlOverflow);
  FCaptureImg->SetSizeInfoOverflow(place.SizeInfoOverflow);
  FCaptureImg->SetSizeInfo(fSizeText, pnlSizeInfo.size());
  vg1->move(place.Toolbar);
  pnlSizeInfo.moveTopLeft(place.SizeInfo);
  // The bar stays hidden while the bounds are changing; ShowToolbar shows it after placing it.
  vg1->hide();
  fIsSizeInfoVisible = true;
  update();
}

void TFormCaptureScr::ShowToolbar() {
  PlaceToolbar();
  vg1->show();
  vg1->raise();
}

void TFormCaptureScr::SetSizeText(const QRect &ASelection) {
  fSizeText = QStringLiteral("%1 x %2").arg(ASelection.width()).arg(ASelection.height());
  FCaptureImg->SetSizeInfo(fSizeText, pnlSizeInfo.size());
}

void TFormCaptureScr::ResetSelection() {
  FCaptureImg->ReInitalize();
  FCaptureImg->SetGrabHandles(false);
  // Lets hovering highlight windows again. FState is not touched here; the caller has to set it
  // back to csOriginal.
  fCapWndState = csNoneCap;
  vg1->hide();
  fIsSizeInfoVisible = false;
}

void TFormCaptureScr::SelectWholeWindowIfEmpty() {
  if (FCaptureImg->width() > 0 && FCaptureImg->height() > 0)
    return;
  FCaptureImg->setGeometry(rect());
}

void TFormCaptureScr::RenderResult() {
  const QImage picture = FCaptureImg->RenderImage();
  FResultImg.clear();
  QBuffer buffer(&FResultImg);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "JPG", JpegQuality);
  // The clipboard gets the picture as rendered, not the JPEG bytes. Save calls this before asking
  // for a file, so the clipboard is replaced even when its dialog is cancelled.
  if (QClipboard *clipboard = QGuiApplication::clipboard())
    clipboard->setImage(picture);
}

void TFormCaptureScr::Finish() {
  SelectWholeWindowIfEmpty();
  RenderResult();
  // Runs before EndCapture, so fCaptureScreenTempFile is already filled when the result is
  // reported.
  if (OnCaptureGraphic)
    fCaptureScreenTempFile = OnCaptureGraphic(FResultImg);
  EndCapture(ResultOk);
}

bool TFormCaptureScr::AskSaveFile(QString &AFile, int &AFilterIndex) {
  // A handler set here replaces the dialog completely, including StepAside.
  if (OnAskSaveFile)
    return OnAskSaveFile(AFile, AFilterIndex);
  const QStringList filters = {QStringLiteral("JEPG (*.jpg *.jpeg)"), QStringLiteral("PNG (*.png)"),
                               QStringLiteral("BMP (*.bmp)")};
  QFileDialog dialog(this, QStringLiteral("另存为"));
  dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters(filters);
  dialog.setDirectory(qvplatform::PickerStartFolder());
  dialog.selectFile(QStringLiteral("沃叶截图") +
                    QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")));
  StepAside();
  const bool accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  if (!accepted)
    return false;
  AFile = dialog.selectedFiles().first();
  qvplatform::RememberPickedFile(AFile);
  // Turned into a number starting at 1; a filter that is not found gives 0, which the callers
  // clamp to JPG.
  AFilterIndex = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
  return true;
}

// The window bypasses the window manager, which stacks every window it
// manages (a dialog of this window too) below such a window: a dialog would
// open out of sight.  So the window steps down under every other window
// while its dialog is open and comes back on top when the capture goes on.
void TFormCaptureScr::StepAside() {
  // With the grab still on, keys typed into the dialog would go to this window.
  releaseKeyboard();
  lower();
}

void TFormCaptureScr::ComeBack() {
  // If the capture ended in the meantime, a hidden window must not take the keyboard back.
  if (!isVisible())
    return;
  raise();
  activateWindow();
  setFocus(Qt::OtherFocusReason);
  grabKeyboard();
}

void TFormCaptureScr::Save() {
  SelectWholeWindowIfEmpty();
  RenderResult();
  QString file;
  int filter = 1;
  if (!AskSaveFile(file, filter)) {
    ComeBack();
    return;
  }
  // The same clamping as in CaptureSaveFileName, so the encoded format agrees with the file
  // ending.
  const int index = qBound(1, filter, 3) - 1;
  const QString target = CaptureSaveFileName(file, filter);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // Only JPEG takes a quality: for PNG the number would be read as the
  // compression level, and 90 writes the picture almost uncompressed.
  const int quality = index == 0 ? JpegQuality : -1;
  // Written relative to the chosen folder, opened once, and renamed over a
  // file or link under the name, never written through it (writefolder.h).
  const QFileInfo chosen(target);
  TWriteFolder folder(chosen.absolutePath());
  // The picture is encoded into memory first; if that fails, the write is not attempted and an
  // existing file is left alone.
  if (!FCaptureImg->RenderImage().save(&buffer, SaveFormats[index], quality) ||
      !folder.WriteOver(chosen.fileName(), bytes)) {
    // The capture goes on, so the user can choose another place.
    auto *box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("另存为"),
                        QStringLiteral("截图未能保存到 %1").arg(target), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    connect(box, &QMessageBox::finished, this, [this] { ComeBack(); });
    StepAside();
    // open() returns at once, so ComeBack is tied to the finished signal, and the box deletes
    // itself on closing.
    box->open();
    return;
  }
  // Saving ends with ResultCancel and without OnCaptureGraphic: only Finish reports a picture to
  // the caller.
  EndCapture(ResultCancel);
}

void TFormCaptureScr::Cancel() {
  EndCapture(ResultCancel);
}

void TFormCaptureScr::EndCapture(int AResult) {
  // The result is set before hiding, so code that reacts to the hide already finds it.
  SetModalResult(AResult);
  hide();
}

void TFormCaptureScr::ChooseTool(QToolButton *AButton, TCaptureImgDrawCmdKind AKind) {
  FCaptureImg->SetCmdKind(AKind);
  // The click has already toggled the button, and UpdateToolButtons clears all checks, so the
  // state is kept and put back. fPreSelBtn changes last because UpdateToolButtons compares against
  // the previous one.
  const bool pressed = AButton->isChecked();
  UpdateToolButtons(AButton);
  AButton->setChecked(pressed);
  fPreSelBtn = AButton;
}

void TFormCaptureScr::UpdateToolButtons(QToolButton *AButton) {
  // False only when the last used tool is clicked off again: the style row folds away, although
  // the tool itself stays chosen in FCaptureImg.
  const bool wanted = AButton->isChecked() || AButton != fPreSelBtn;
  // isVisibleTo reads the row's own state even while the bar is hidden, when isVisible would be
  // false.
  if (wanted && !RectStyleSelect->isVisibleTo(vg1))
    vg1->resize(ToolbarWidth, OperRowHeight + StyleRowHeight);
  else if (!wanted && RectStyleSelect->isVisibleTo(vg1))
    vg1->resize(ToolbarWidth, OperRowHeight);
  RectStyleSelect->setVisible(wanted);
  for (QToolButton *button : fToolButtons)
    button->setChecked(false);
}

void TFormCaptureScr::ChooseSize(QToolButton *AButton, int AWidth) {
  FCaptureImg->SetIconWidth(AWidth);
  // Sets the clicked button too, since a second click on it has just unchecked it; exactly one
  // size stays marked.
  for (QToolButton *button : fSizeButtons)
    button->setChecked(button == AButton);
}

void TFormCaptureScr::ChooseColor(const QColor &AColor) {
  FCaptureImg->SetIconColor(AColor);
  RectCurColorSolid->setStyleSheet(SwatchStyle(AColor));
}
