// The selection of the screen-capture window: a control over the chosen
// rectangle of the frozen screen that shows it at full brightness with the
// user's drawings, and can be moved, resized by eight grab handles and drawn
// on (arrows, free-hand strokes, rectangles, ellipses) with undo.
//
// Ideas a reader needs:
//   1. Coordinates: the selection's bounds, the drawn items and the frozen
//      screen's pixels are all in the capture window's client coordinates,
//      so items keep their place on the screen when the selection moves and
//      only the part inside the selection shows and reaches the result.
//   2. RenderImage draws only the selection: a selection-sized copy of the
//      frozen screen with every item drawn, never the whole virtual screen
//      per pointer move.
//   3. A free-hand stroke is many short segments sharing one mark; undo
//      takes the whole stroke.  Moving the selection without a tool records
//      nothing (an empty item would cost the user an undo that shows no
//      change).
//   4. Resizing keeps the rectangle normalised: when a dragged edge passes
//      the opposite one, the handle becomes its mirror (ResizeByHandle).
//
// State of the left button: csNone -> csMouseDown (press) -> csMouseDrag
// (move) -> csMouseUp (release).  A drag moves the selection until a tool is
// chosen (SetCmdKind: edit mode); from then on it draws.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

enum TCaptureImgDrawCmdKind : uint8_t { cmd_null, cmd_Arrows, cmd_line, cmd_rect, cmd_ellipse };
enum TCaptureImgDrawDirection : uint8_t {
  gdUpLeft,
  gdUp,
  gdUpRight,
  gdRight,
  gdDownRight,
  gdDown,
  gdDownLeft,
  gdLeft
};
enum TLMouseState : uint8_t { csNone, csMouseDown, csMouseDrag, csMouseUp };

// The frame colour of the whole capture.
inline const QColor CaptureFrameColor{0x35, 0xBC, 0x81};

// One drawn item: start and end point (not normalised), the stroke or shape
// it belongs to, pen width and colour.
struct TPreDrawRect {
  TCaptureImgDrawCmdKind cmd = cmd_null;
  QPoint from;
  QPoint to;
  int32_t uintMark = 0;
  int32_t width = 0;
  QColor color;
};

// The rectangle spanned by two points: left/top the smaller coordinates,
// width and height the absolute differences.
QRect SpanRect(QPoint A, QPoint B);
// Where a handle of a 6 by 6 pixel grab square sits for the selection.
QPoint GrabHandlePos(const QRect &ASelection, TCaptureImgDrawDirection ADirection);
// The selection after the handle was dragged to APoint, and the handle that
// is being dragged from then on (the mirror when an edge passed its
// opposite one).
struct TResizeStep {
  QRect Rect;
  TCaptureImgDrawDirection Direction;
};
TResizeStep ResizeByHandle(const QRect &ASelection, TCaptureImgDrawDirection ADirection,
                           QPoint APoint);
// ASelection moved by AOffset, kept inside ABounds (the left and top edges
// win when it is larger).
QRect MoveInside(const QRect &ASelection, QPoint AOffset, const QRect &ABounds);
// Draws one item with its pen on APainter.
void DrawCaptureItem(QPainter &APainter, const TPreDrawRect &AItem);

class TFormCaptureScr;
class TCaptureImg;

class TGrabHandle : public QWidget {
public:
  static constexpr int HandleSize = 6;
  TGrabHandle(TCaptureImg *AOwner, TCaptureImgDrawDirection ADirection);
  TCaptureImgDrawDirection Direction() const { return FDirection; }
  void SetDirection(TCaptureImgDrawDirection AValue);

protected:
  void paintEvent(QPaintEvent *) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
  TCaptureImg *fOwner;
  TCaptureImgDrawDirection FDirection;
};

class TCaptureImg : public QWidget {
public:
  explicit TCaptureImg(QWidget *AOwner);
  ~TCaptureImg() override;

  // Both pictures of the frozen screen (the capture window's, when shown).
  void SetBackImage(const QImage &AScreen) { FBackBmp = AScreen; }
  // Empty bounds, hidden handles, no items, no tool.
  void ReInitalize();
  void SetGrabHandles(bool AValue);
  void RollbackLastDraw();
  // The selection with every item drawn, at the selection's size.
  QImage RenderImage() const;

  TCaptureImgDrawCmdKind CmdKind() const { return fcmd; }
  void SetCmdKind(TCaptureImgDrawCmdKind AValue);
  QColor IconColor() const { return FIconColor; }
  void SetIconColor(const QColor &AValue) { FIconColor = AValue; }
  int32_t IconWidth() const { return FIconWidth; }
  void SetIconWidth(int32_t AValue) { FIconWidth = AValue; }
  bool SizeInfoOverflow() const { return FSizeInfoIsOverflow; }
  void SetSizeInfoOverflow(bool AValue) { FSizeInfoIsOverflow = AValue; }
  bool IsOperPnlOverflow() const { return FIsOperPnlOverflow; }
  void SetIsOperPnlOverflow(bool AValue) { FIsOperPnlOverflow = AValue; }
  bool IsEditMode() const { return FIsEditMode; }
  // The size box painted inside the selection while SizeInfoOverflow.
  void SetSizeInfo(const QString &AText, QSize APanelSize);
  TCaptureImgDrawDirection ResizeDirection() const { return fResizeDirection; }
  const std::vector<TPreDrawRect> &Items() const { return FPreDrawRect_Array; }
  TGrabHandle *GrabHandle(TCaptureImgDrawDirection ADirection) const {
    return FGrabHandles[ADirection];
  }

  // A handle was pressed at AWindowPoint (window coordinates).
  void GrabHandleMouseDown(TGrabHandle *AHandle, QPoint AWindowPoint);
  void GrabHandleMouseMove(QPoint AWindowPoint);
  void GrabHandleMouseUp();

  // Told when the selection's bounds changed by the user, and when a drag
  // or resize starts and ends (the capture window hides and shows its tool
  // bar); a right double click asks to cancel.
  std::function<void()> OnBoundsChanged;
  std::function<void(bool AStarting)> OnDragPhase;
  std::function<void()> OnCancel;
  std::function<void()> OnFinish;

protected:
  void paintEvent(QPaintEvent *) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
  void moveEvent(QMoveEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;

private:
  QPoint ToWindow(QPoint ALocal) const { return ALocal + geometry().topLeft(); }
  QRect WindowBounds() const;
  void AddDrawItem(TCaptureImgDrawCmdKind AKind, QPoint AFrom, QPoint ATo, int32_t AMark);
  void PlaceHandles();

  QImage FBackBmp;
  QPoint FStartPoint; // window coordinates
  QRect FStartRect;
  bool FDraging = false;
  bool FIsEditMode = false;
  TGrabHandle *FSizeDiction = nullptr;
  TCaptureImgDrawDirection fResizeDirection = gdUpLeft; // of the resize under way
  QPoint fptOrigin;
  QPoint fptOld;
  TCaptureImgDrawCmdKind fcmd = cmd_null;
  TLMouseState fLMouseState = csNone;
  int32_t fcurIconUnit = 0;
  QColor FIconColor{0xFF, 0, 0};
  int32_t FIconWidth = 3;
  bool FSizeInfoIsOverflow = false;
  bool FIsOperPnlOverflow = false;
  bool FHandlesShown = false;
  QString fSizeText;
  QSize fSizePanel;
  std::array<TGrabHandle *, 8> FGrabHandles{};
  std::vector<TPreDrawRect> FPreDrawRect_Array;
};
