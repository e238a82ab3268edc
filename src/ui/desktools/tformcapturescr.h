// The screen-capture window: the user cuts a picture out of the frozen
// screen, draws on it and finishes (the picture goes to the clipboard and to
// OnCaptureGraphic) or saves it to a file.
//
// Ideas a reader needs:
//   1. The window covers the virtual screen (the union of every monitor's
//      bounds, FMaxScrRect); its client coordinates are screen coordinates
//      less FMaxScrRect's top-left corner.  The screen is frozen when the
//      window is about to show (PrepareCapture): every monitor's picture is
//      painted into one image of the virtual screen, and the background is
//      that image darkened (alpha 100 of 255 over black).
//   2. Window snapping lists the top-level windows once, and a window's
//      children at each step of the detection, from the X server
//      (capturewindows.h); detection runs only after the pointer moved 3
//      pixels or more (HasMouseMoved).
//   3. Two state machines:
//        FState:       csOriginal --left down--> csCapturing --left up-->
//                      csChangeCapSize; a right click after a dragged
//                      rectangle returns to csOriginal (ResetSelection).
//        fCapWndState: csNoneCap --pointer moves--> csCapWnding --click-->
//                      csHaveCapedWnd, or --drag while csCapturing-->
//                      csUseDragRect.
//      A right click in any other state, Escape, a right double click and
//      btnsCancel end the capture with Cancel (Cancel()).
//   4. The selection is a TCaptureImg child; the tool bar vg1 and the size
//      box follow it (PlaceCaptureToolbar).
//   5. The window bypasses the window manager, so a window manager stacks
//      the windows it manages, the save dialog and its message too, below
//      it: while one of those is open the window lies under every other
//      window (StepAside), and it comes back on top when the capture goes
//      on (ComeBack).
#pragma once

#include "ui/desktools/capturewindows.h"
#include "ui/desktools/tcaptureimg.h"
#include "ui/formbase/tfrmqvbase.h"

#include <QImage>
#include <QPointer>

#include <functional>
#include <vector>

class QAbstractButton;
class QToolButton;

enum TCapWndState : uint8_t { csNoneCap, csCapWnding, csHaveCapedWnd, csUseDragRect };
enum TCapDragRectState : uint8_t { csOriginal, csCapturing, csChangeCapSize };

// Where the tool bar and the size box go for a selection in a window.
struct TCaptureToolbarPlace {
  QPoint Toolbar;
  bool IsOperPnlOverflow = false; // the bar lies inside the selection
  QPoint SizeInfo;
  bool SizeInfoOverflow = false; // the size box is painted inside the selection
};
TCaptureToolbarPlace PlaceCaptureToolbar(const QRect &ASelection, const QRect &AWindow,
                                         QSize AToolbar, QSize ASizePanel);

// The file name a save writes: AName with the chosen filter's extension
// (1 ".jpg", 2 ".png", 3 ".bmp") appended unless it already ends with it.
QString CaptureSaveFileName(const QString &AName, int AFilterIndex);

class TFormCaptureScr : public TfrmQVBase {
public:
  static constexpr int ResultOk = 1;
  static constexpr int ResultCancel = 2;
  static constexpr int JpegQuality = 90;

  TFormCaptureScr(QWidget *AOwner, TQVBaseApp *App, TQVBaseQuivetUser *AUser);
  ~TFormCaptureScr() override;

  // Saves the JPEG bytes; the path of the file that holds them, or empty.
  std::function<QString(const QByteArray &AJpgGraphic)> OnCaptureGraphic;
  // Asks where to save: true with the file and the filter (1 JPEG, 2 PNG,
  // 3 BMP) when the user confirmed.  Unset: the save dialog.
  std::function<bool(QString &AFile, int &AFilterIndex)> OnAskSaveFile;
  const QString &CaptureScreenTempFile() const { return fCaptureScreenTempFile; }

  void ShowForm(QObject *Sender) override;

  TCaptureImg *CaptureImg() const { return FCaptureImg; }
  QWidget *Toolbar() const { return vg1; }
  QAbstractButton *ToolButton(const QString &AName) const;
  const QImage &ScreenImage() const { return FbmpScreen; }
  const QRect &MaxScrRect() const { return FMaxScrRect; }
  TCapWndState CapWndState() const { return fCapWndState; }
  TCapDragRectState DragState() const { return FState; }
  QString SizeText() const { return fSizeText; }
  const QByteArray &ResultJpeg() const { return FResultImg; }
  bool IsSizeInfoVisible() const { return fIsSizeInfoVisible; }

protected:
  void paintEvent(QPaintEvent *) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
  void keyPressEvent(QKeyEvent *AEvent) override;
  void hideEvent(QHideEvent *AEvent) override;

private:
  void BuildToolbar();
  QToolButton *AddButton(QWidget *AParent, const char *AName, const QString &AText,
                         const QString &AHint, QRect AGeometry);
  void PrepareCapture();
  void CaptureScreenBitmaps();
  bool HasMouseMoved(QPoint APoint);
  void DetectWindowAt(QPoint APoint);
  void PlaceToolbar();
  void ShowToolbar();
  void SetSizeText(const QRect &ASelection);
  void ResetSelection();
  void SelectWholeWindowIfEmpty();
  void RenderResult();
  void Finish();
  void Save();
  void Cancel();
  void EndCapture(int AResult);
  void ChooseTool(QToolButton *AButton, TCaptureImgDrawCmdKind AKind);
  void UpdateToolButtons(QToolButton *AButton);
  void ChooseSize(QToolButton *AButton, int AWidth);
  void ChooseColor(const QColor &AColor);
  bool AskSaveFile(QString &AFile, int &AFilterIndex);
  void StepAside();
  void ComeBack();

  QRect FMaxScrRect;
  QImage FbmpScreen;
  QImage FbmpScreenGray;
  std::vector<THwndInfo> wndinfo_list;
  QRect fCurCapRect; // client coordinates
  TCapWndState fCapWndState = csNoneCap;
  TLMouseState fLMouseState = csNone;
  TCapDragRectState FState = csOriginal;
  QPoint FStartPoint;
  TCaptureImg *FCaptureImg = nullptr;
  QByteArray FResultImg;
  QToolButton *fPreSelBtn = nullptr;
  QPoint fPreMousePoint;
  bool fIsSizeInfoVisible = false;
  QString fCaptureScreenTempFile;

  QWidget *vg1 = nullptr;             // the floating tool bar
  QWidget *RectStyleSelect = nullptr; // its style row
  QWidget *RectCurColorSolid = nullptr;
  QRect pnlSizeInfo{0, 0, 72, 20};
  QString fSizeText = QStringLiteral("0 X 0");
  QList<QToolButton *> fToolButtons;
  QList<QToolButton *> fSizeButtons;
};
