// The capture selection and its grab handles (see tcaptureimg.h).
#include "ui/desktools/tcaptureimg.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <utility>

namespace {

// Implements the selection rectangle as a widget, with its geometry kept in free functions that
// take plain values and return the new rectangle or position. A press stores the start in window
// coordinates, moves then either shift the widget or draw on it, and the release commits a
// finished shape. The grab handles are sibling widgets that pass their mouse events on to the
// selection, which resizes itself through ResizeByHandle. Screen painting and the final picture
// both go through RenderImage, so the user sees the same drawings that end up in the result.
constexpr bool ControlsLeft(TCaptureImgDrawDirection D) {
  return D == gdUpLeft || D == gdLeft || D == gdDownLeft;
}
constexpr bool ControlsRight(TCaptureImgDrawDirection D) {
  return D == gdUpRight || D == gdRight || D == gdDownRight;
}
constexpr bool ControlsTop(TCaptureImgDrawDirection D) {
  return D == gdUpLeft || D == gdUp || D == gdUpRight;
}
constexpr bool ControlsBottom(TCaptureImgDrawDirection D) {
  return D == gdDownLeft || D == gdDown || D == gdDownRight;
}

// The handle across the vertical axis (left and right swap).
TCaptureImgDrawDirection MirrorHorizontally(TCaptureImgDrawDirection D) {
  // A corner changes only its horizontal side, so gdUpLeft becomes gdUpRight; gdUp and gdDown have
  // no such side and come back unchanged.
  switch (D) {
  case gdUpLeft:
    return gdUpRight;
  case gdUpRight:
    return gdUpLeft;
  case gdLeft:
    return gdRight;
  case gdRight:
    return gdLeft;
  case gdDownLeft:
    return gdDownRight;
  case gdDownRight:
    return gdDownLeft;
  default:
    return D;
  }
}

// The handle across the horizontal axis (top and bottom swap).
TCaptureImgDrawDirection MirrorVertically(TCaptureImgDrawDirection D) {
  switch (D) {
  case gdUpLeft:
    return gdDownLeft;
  case gdDownLeft:
    return gdUpLeft;
  case gdUp:
    return gdDown;
  case gdDown:
    return gdUp;
  case gdUpRight:
    return gdDownRight;
  case gdDownRight:
    return gdUpRight;
  default:
    return D;
  }
}

Qt::CursorShape HandleCursor(TCaptureImgDrawDirection D) {
  switch (D) {
  case gdUpLeft:
  case gdDownRight:
    return Qt::SizeFDiagCursor;
  case gdUp:
  case gdDown:
    return Qt::SizeVerCursor;
  case gdUpRight:
  case gdDownLeft:
    return Qt::SizeBDiagCursor;
  default:
    return Qt::SizeHorCursor;
  }
}

// An arrow whose filled head, five pen widths long and wide, ends at the
// end point.
void DrawArrow(QPainter &APainter, const TPreDrawRect &AItem) {
  const QLineF line(AItem.from, AItem.to);
  const qreal head = 5.0 * qMax(1, AItem.width);
  // A line this short has no usable direction, and a length of zero would be divided by below.
  if (line.length() < 1.0)
    return;
  const QPointF unit = (line.p2() - line.p1()) / line.length();
  const QPointF normal(-unit.y(), unit.x());
  // The head is cut to the length of the line. With pen width 3 it is 15 long and 15 wide; on a
  // line of 10 pixels it is 10 long, still 15 wide, and its base falls on the start point.
  const QPointF base = line.p2() - unit * qMin(head, line.length());
  // The shaft stops at the base of the head, since a thick pen drawn to the end point would blunt
  // the tip.
  APainter.drawLine(line.p1(), base);
  QPainterPath path;
  path.moveTo(line.p2());
  path.lineTo(base + normal * head / 2);
  path.lineTo(base - normal * head / 2);
  path.closeSubpath();
  APainter.fillPath(path, AItem.color);
}

} // namespace

QRect SpanRect(QPoint A, QPoint B) {
  // The points (10, 5) and (4, 9) give left 4, top 5, width 6 and height 4; two equal points give
  // an empty rectangle.
  return QRect(qMin(A.x(), B.x()), qMin(A.y(), B.y()), qAbs(A.x() - B.x()), qAbs(A.y() - B.y()));
}

// Returns the top left corner of the handle, in the coordinates of the selection's geometry. For a
// selection at (100, 50) of 200 by 80, gdUp sits at (194, 47) and gdRight at (296, 84).
QPoint GrabHandlePos(const QRect &S, TCaptureImgDrawDirection ADirection) {
  const int L = S.left(), T = S.top(), W = S.width(), H = S.height();
  switch (ADirection) {
  case gdUpLeft:
    return {L - 2, T - 2};
  case gdUp:
    return {L + W / 2 - 6, T - 3};
  case gdUpRight:
    return {L + W - 4, T - 2};
  case gdRight:
    return {L + W - 4, T + H / 2 - 6};
  case gdDownRight:
    return {L + W - 4, T + H - 4};
  case gdDown:
    return {L + W / 2, T + H - 4};
  case gdDownLeft:
    return {L - 2, T + H - 4};
  case gdLeft:
    return {L - 3, T + H / 2 - 6};
  }
  return {L, T};
}

TResizeStep ResizeByHandle(const QRect &ASelection, TCaptureImgDrawDirection ADirection,
                           QPoint APoint) {
  int l = ASelection.left(), t = ASelection.top();
  // The far edges are left plus width and top plus height, not QRect::right() and bottom(), which
  // are one less; this way an edge that is not dragged keeps its size exactly.
  int r = l + ASelection.width(), b = t + ASelection.height();
  if (ControlsLeft(ADirection))
    l = APoint.x();
  if (ControlsRight(ADirection))
    r = APoint.x();
  if (ControlsTop(ADirection))
    t = APoint.y();
  if (ControlsBottom(ADirection))
    b = APoint.y();
  TCaptureImgDrawDirection direction = ADirection;
  // With left 10 and width 20, dragging gdRight to x = 4 gives l = 10 and r = 4. The swap makes
  // the result left 4, width 6, and the drag goes on as gdLeft. Equal edges are not swapped and
  // give width 0.
  if (l > r) {
    std::swap(l, r);
    direction = MirrorHorizontally(direction);
  }
  if (t > b) {
    std::swap(t, b);
    direction = MirrorVertically(direction);
  }
  return {QRect(l, t, r - l, b - t), direction};
}

QRect MoveInside(const QRect &ASelection, QPoint AOffset, const QRect &ABounds) {
  QRect moved = ASelection.translated(AOffset);
  const int right = ABounds.left() + ABounds.width();
  const int bottom = ABounds.top() + ABounds.height();
  // The far edges are corrected first and the near ones last, which is what lets left and top win.
  // In bounds 100 wide, a 50 wide selection moved to 80 ends at 50. With empty bounds, as when
  // there is no parent, the result is pinned to (0, 0).
  if (moved.left() + moved.width() > right)
    moved.moveLeft(right - moved.width());
  if (moved.top() + moved.height() > bottom)
    moved.moveTop(bottom - moved.height());
  if (moved.left() < ABounds.left())
    moved.moveLeft(ABounds.left());
  if (moved.top() < ABounds.top())
    moved.moveTop(ABounds.top());
  return moved;
}

void DrawCaptureItem(QPainter &APainter, const TPreDrawRect &AItem) {
  // The width is at least 1, because Qt takes a pen of width 0 as a cosmetic pen that ignores
  // scaling.
  QPen pen(AItem.color, qMax(1, AItem.width));
  // Round caps close the joints between the short segments of a stroke, which are drawn as
  // separate lines.
  pen.setCapStyle(AItem.cmd == cmd_line ? Qt::RoundCap : Qt::SquareCap);
  pen.setJoinStyle(Qt::MiterJoin);
  APainter.setPen(pen);
  APainter.setBrush(Qt::NoBrush);
  switch (AItem.cmd) {
  case cmd_null:
    return;
  case cmd_Arrows:
    DrawArrow(APainter, AItem);
    return;
  case cmd_line:
    APainter.drawLine(AItem.from, AItem.to);
    return;
  case cmd_rect:
    APainter.drawRect(SpanRect(AItem.from, AItem.to));
    return;
  case cmd_ellipse:
    APainter.drawEllipse(SpanRect(AItem.from, AItem.to));
    return;
  }
}

// ---------------------------------------------------------------------------
// TGrabHandle

TGrabHandle::TGrabHandle(TCaptureImg *AOwner, TCaptureImgDrawDirection ADirection)
    : QWidget(nullptr), fOwner(AOwner), FDirection(ADirection) {
  resize(HandleSize, HandleSize);
  SetDirection(ADirection);
  hide();
}

void TGrabHandle::SetDirection(TCaptureImgDrawDirection AValue) {
  FDirection = AValue;
  setCursor(HandleCursor(AValue));
}

void TGrabHandle::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), CaptureFrameColor);
}

void TGrabHandle::mousePressEvent(QMouseEvent *AEvent) {
  // The handle's parent is the selection's parent, so mapToParent gives the window coordinates
  // that the selection works in.
  if (AEvent->button() == Qt::LeftButton)
    fOwner->GrabHandleMouseDown(this, mapToParent(AEvent->position().toPoint()));
}

void TGrabHandle::mouseMoveEvent(QMouseEvent *AEvent) {
  fOwner->GrabHandleMouseMove(mapToParent(AEvent->position().toPoint()));
}

void TGrabHandle::mouseReleaseEvent(QMouseEvent *AEvent) {
  if (AEvent->button() == Qt::LeftButton)
    fOwner->GrabHandleMouseUp();
}

// ---------------------------------------------------------------------------
// TCaptureImg

TCaptureImg::TCaptureImg(QWidget *AOwner) : QWidget(AOwner) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The array index is the enum value, here and in PlaceHandles and GrabHandle, so the order of
  // TCaptureImgDrawDirection and the eight slots must stay in step.
  for (int i = 0; i < int(FGrabHandles.size()); ++i) {
    FGrabHandles[i] = new TGrabHandle(this, TCaptureImgDrawDirection(i));
    // Handles reach over the selection's edge, where a child of the selection would be clipped, so
    // they become children of its owner instead.
    FGrabHandles[i]->setParent(AOwner);
    FGrabHandles[i]->hide();
  }
  ReInitalize();
}

TCaptureImg::~TCaptureImg() {
  // The handles are children of the owner, not of this widget, and would otherwise outlive it with
  // a dangling fOwner.
  for (TGrabHandle *&handle : FGrabHandles)
    delete std::exchange(handle, nullptr);
}

void TCaptureImg::ReInitalize() {
  // The empty bounds take the control out of sight; it is not hidden here. Pen colour and width
  // are left alone and carry over to the next selection.
  setGeometry(0, 0, 0, 0);
  for (int i = 0; i < int(FGrabHandles.size()); ++i) {
    FGrabHandles[i]->SetDirection(TCaptureImgDrawDirection(i));
    FGrabHandles[i]->hide();
  }
  FHandlesShown = false;
  FPreDrawRect_Array.clear();
  fcurIconUnit = 0;
  fcmd = cmd_null;
  setCursor(Qt::SizeAllCursor);
  FIsEditMode = false;
  update();
}

void TCaptureImg::SetCmdKind(TCaptureImgDrawCmdKind AValue) {
  fcmd = AValue;
  FDraging = false;
  // Only ReInitalize clears edit mode again, so after a tool is chosen the selection can no longer
  // be moved by dragging its inside.
  FIsEditMode = true;
  setCursor(Qt::CrossCursor);
}

void TCaptureImg::SetSizeInfo(const QString &AText, QSize APanelSize) {
  fSizeText = AText;
  fSizePanel = APanelSize;
  if (FSizeInfoIsOverflow)
    update();
}

void TCaptureImg::SetGrabHandles(bool AValue) {
  // While this flag is set, moveEvent and resizeEvent keep the handles on the edges; while it is
  // clear they stay behind, so they are placed again before being shown.
  FHandlesShown = AValue;
  PlaceHandles();
  for (TGrabHandle *handle : FGrabHandles) {
    handle->setVisible(AValue);
    if (AValue)
      handle->raise();
  }
}

void TCaptureImg::PlaceHandles() {
  for (int i = 0; i < int(FGrabHandles.size()); ++i)
    FGrabHandles[i]->move(GrabHandlePos(geometry(), TCaptureImgDrawDirection(i)));
}

void TCaptureImg::RollbackLastDraw() {
  if (FPreDrawRect_Array.empty())
    return;
  // A copy, because pop_back would invalidate a reference to the item whose mark is compared in
  // the loop.
  const TPreDrawRect last = FPreDrawRect_Array.back();
  if (last.cmd != cmd_line) {
    FPreDrawRect_Array.pop_back();
  } else {
    // Two strokes drawn in a row have different marks, so with segments marked 2, 2, 3, 3 one undo
    // removes the two marked 3 and stops.
    while (!FPreDrawRect_Array.empty() && FPreDrawRect_Array.back().cmd == cmd_line &&
           FPreDrawRect_Array.back().uintMark == last.uintMark)
      FPreDrawRect_Array.pop_back();
  }
  update();
}

void TCaptureImg::AddDrawItem(TCaptureImgDrawCmdKind AKind, QPoint AFrom, QPoint ATo,
                              int32_t AMark) {
  // Pen width and colour are stored with the item, so a later change affects only new items.
  FPreDrawRect_Array.push_back({AKind, AFrom, ATo, AMark, FIconWidth, FIconColor});
}

QRect TCaptureImg::WindowBounds() const {
  return parentWidget() ? parentWidget()->rect() : QRect();
}

QImage TCaptureImg::RenderImage() const {
  const QRect bounds = geometry();
  QImage image = FBackBmp.isNull() ? QImage() : FBackBmp.copy(bounds);
  // QImage::copy returns the whole picture for a null rectangle, so an empty selection is caught
  // by the size check. The replacement of 0 by 0 pixels is a null image and is returned before a
  // painter is opened on it.
  if (image.isNull() || image.size() != bounds.size()) {
    image = QImage(bounds.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
  }
  if (image.isNull())
    return image;
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // Items are in window coordinates: with the selection at (100, 50), a point at (120, 60) lands
  // on pixel (20, 10).
  painter.translate(-bounds.topLeft());
  for (const TPreDrawRect &item : FPreDrawRect_Array)
    DrawCaptureItem(painter, item);
  // A shape joins the list only on release, so until then it is drawn from the live points. Stroke
  // segments are already in the list.
  if (FIsEditMode && fcmd != cmd_line && fLMouseState == csMouseDrag)
    DrawCaptureItem(painter, {fcmd, fptOrigin, fptOld, fcurIconUnit, FIconWidth, FIconColor});
  return image;
}

void TCaptureImg::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.drawImage(0, 0, RenderImage());
  painter.setPen(CaptureFrameColor);
  painter.setBrush(Qt::NoBrush);
  // The frame is painted after RenderImage and so is not part of the result. One pixel less on
  // each axis keeps the far lines inside the widget, as drawRect outlines one pixel beyond the
  // given size.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  if (FSizeInfoIsOverflow && fSizePanel.isValid()) {
    const QRect box(QPoint(1, 2), QPoint(fSizePanel.width() + 2, fSizePanel.height() + 2));
    painter.fillRect(box, Qt::black);
    painter.setPen(Qt::white);
    painter.drawText(box.adjusted(10, 4, 0, 0), Qt::AlignLeft | Qt::AlignTop, fSizeText);
  }
}

void TCaptureImg::mousePressEvent(QMouseEvent *AEvent) {
  if (AEvent->button() != Qt::LeftButton) {
    AEvent->ignore(); // the capture window decides what a right click does
    return;
  }
  // Window coordinates, because the widget itself moves under the pointer during a drag and local
  // ones would shift with it.
  const QPoint point = ToWindow(AEvent->position().toPoint());
  FStartPoint = point;
  FStartRect = geometry();
  fLMouseState = csMouseDown;
  if (!FIsEditMode) {
    SetGrabHandles(false);
    FDraging = true;
  }
  if (FIsOperPnlOverflow && OnDragPhase)
    OnDragPhase(true);
  fptOrigin = point;
  fptOld = point;
  // Each press starts a new mark, so undo can tell this stroke from the one before.
  if (fcmd == cmd_line)
    ++fcurIconUnit;
}

void TCaptureImg::mouseMoveEvent(QMouseEvent *AEvent) {
  if (fLMouseState != csMouseDown && fLMouseState != csMouseDrag)
    return;
  fLMouseState = csMouseDrag;
  const QPoint point = ToWindow(AEvent->position().toPoint());
  if (FDraging) {
    // Computed from the rectangle and point at the press, not from the last step, so a pointer
    // that overshoots the border and comes back finds the selection at the same relative spot.
    setGeometry(MoveInside(FStartRect, point - FStartPoint, WindowBounds()));
    if (OnBoundsChanged)
      OnBoundsChanged();
    return;
  }
  if (fcmd == cmd_line) {
    AddDrawItem(cmd_line, fptOrigin, point, fcurIconUnit);
    fptOrigin = point;
  } else {
    const QRect inner = geometry().adjusted(1, 1, -1, -1); // inside the frame
    // In a selection under three pixels wide or high the inner right or bottom lies before the
    // left or top; qMax keeps the range valid, which qBound requires.
    fptOld = QPoint(qBound(inner.left(), point.x(), qMax(inner.left(), inner.right())),
                    qBound(inner.top(), point.y(), qMax(inner.top(), inner.bottom())));
  }
  update();
}

void TCaptureImg::mouseReleaseEvent(QMouseEvent *AEvent) {
  if (AEvent->button() != Qt::LeftButton) {
    AEvent->ignore();
    return;
  }
  // A press without a move is still csMouseDown here, so a plain click adds no empty shape.
  if (fLMouseState == csMouseDrag && FIsEditMode && fcmd != cmd_line) {
    AddDrawItem(fcmd, fptOrigin, fptOld, fcurIconUnit);
    ++fcurIconUnit;
  }
  fLMouseState = csMouseUp;
  fptOrigin = fptOld = QPoint();
  FDraging = false;
  SetGrabHandles(true);
  update();
  if (OnDragPhase)
    OnDragPhase(false);
}

void TCaptureImg::mouseDoubleClickEvent(QMouseEvent *AEvent) {
  // Finishing is limited to the time before a tool is chosen, so two quick clicks while drawing do
  // not end the capture.
  if (AEvent->button() == Qt::RightButton && OnCancel)
    OnCancel();
  else if (AEvent->button() == Qt::LeftButton && !FIsEditMode && OnFinish)
    OnFinish();
}

void TCaptureImg::moveEvent(QMoveEvent *) {
  if (FHandlesShown)
    PlaceHandles();
}

void TCaptureImg::resizeEvent(QResizeEvent *) {
  if (FHandlesShown)
    PlaceHandles();
}

void TCaptureImg::GrabHandleMouseDown(TGrabHandle *AHandle, QPoint AWindowPoint) {
  FSizeDiction = AHandle;
  // The direction is copied because mirroring during the drag changes only this copy; the handle
  // keeps its own direction and slot.
  fResizeDirection = AHandle->Direction();
  SetGrabHandles(false);
  FStartPoint = AWindowPoint;
  if (OnDragPhase)
    OnDragPhase(true);
}

void TCaptureImg::GrabHandleMouseMove(QPoint AWindowPoint) {
  if (!FSizeDiction)
    return;
  // Each step starts from the current bounds and the direction left by the last step, so the two
  // must be updated together.
  const TResizeStep step = ResizeByHandle(geometry(), fResizeDirection, AWindowPoint);
  fResizeDirection = step.Direction;
  setGeometry(step.Rect);
  if (parentWidget())
    parentWidget()->setCursor(HandleCursor(fResizeDirection));
  if (OnBoundsChanged)
    OnBoundsChanged();
}

void TCaptureImg::GrabHandleMouseUp() {
  if (!FSizeDiction)
    return;
  FSizeDiction = nullptr;
  if (parentWidget())
    parentWidget()->unsetCursor();
  // The handles did not follow the edges while hidden; this places them on the new bounds.
  SetGrabHandles(true);
  update();
  if (OnDragPhase)
    OnDragPhase(false);
}
