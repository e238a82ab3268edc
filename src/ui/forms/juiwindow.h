// What the .jui loader and its controllers need of a window, and a plain
// window that offers it.
//
// TJuiWindow is the loader's view of a window: the widget the window
// properties apply to, the modal result that "btnOk", "btnCancel" and
// "btnClose" set, the drawn caption and the scene's background.  The UI
// kit's window bases implement it; TJuiDialogForm is a plain Qt window that
// does, for the dialogs opened before those bases exist and for tests.
//
// Modal results: 0 while open, 1 OK, 2 Cancel, 11 when CloseForm ended the
// window.  A modal run (ShowModalForm) ends at the first non-zero result
// and hides the window; outside a modal run CloseForm also frees the window
// later (deleteLater); after a modal run the caller frees it.
#pragma once

#include "base/bases/tfrmappbaseform.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QEventLoop;

enum TJuiModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrClosed = 11 };

class TJuiWindow {
public:
  virtual ~TJuiWindow() = default;
  virtual QWidget *JuiWidget() = 0;
  virtual int ModalResult() const = 0;
  virtual void SetModalResult(int AResult) = 0;
  // The caption drawn in the window's own caption bar, where it has one.
  virtual void SetCaptionText(const QString &ACaption) = 0;
  // The scene's background picture, stretched; a null picture clears it.
  virtual void SetSceneImage(const QPixmap &APicture) = 0;
  virtual void SetSceneTransparent(bool AValue) = 0;
  // Centres the window on the screen whenever it is shown.
  virtual void SetCenterOnScreen(bool AValue) = 0;
};

class TJuiDialogForm : public QWidget, public TfrmAppBaseForm, public TJuiWindow {
  Q_OBJECT
public:
  TJuiDialogForm(TQVBaseApp *App, TQVBaseQuivetUser *AUser);
  ~TJuiDialogForm() override;

  // Where the description's controls go.
  QWidget *ClientLayout() const { return fClientLayout; }

  QWidget *JuiWidget() override { return this; }
  int ModalResult() const override { return fModalResult; }
  void SetModalResult(int AResult) override;
  void SetCaptionText(const QString &ACaption) override { setWindowTitle(ACaption); }
  void SetSceneImage(const QPixmap &APicture) override;
  void SetSceneTransparent(bool AValue) override;
  void SetCenterOnScreen(bool AValue) override { fCenter = AValue; }

  void CloseForm(QObject *Sender) override;
  void HideForm(QObject *Sender) override;
  void ShowForm(QObject *Sender) override;
  int32_t ShowModalForm(QObject *Sender) override;
  void BringFormToFront(QObject *Sender) override;
  void FocusForm(QObject *Sender) override;

protected:
  void paintEvent(QPaintEvent *) override;
  void resizeEvent(QResizeEvent *) override;
  void keyPressEvent(QKeyEvent *) override;
  void closeEvent(QCloseEvent *) override;
  qint64 WndProc(const qvplatform::WindowMessage &Message) override;

private:
  void PlaceOnScreen();
  QWidget *fClientLayout;
  QPixmap fSceneImage;
  bool fCenter = false;
  int fModalResult = mrNone;
  QEventLoop *fModalLoop = nullptr;
};
