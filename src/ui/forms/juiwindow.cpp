// A plain window for dialogs built from .jui descriptions; see juiwindow.h.
#include "ui/forms/juiwindow.h"

#include "base/bases/qvbase_formmessages.h"
#include "ui/theme/windowtranslucency.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

TJuiDialogForm::TJuiDialogForm(TQVBaseApp *App, TQVBaseQuivetUser *AUser)
    : QWidget(nullptr), TfrmAppBaseForm(App, AUser), fClientLayout(new QWidget(this)) {
  fClientLayout->setObjectName(QStringLiteral("ClientLayout"));
  setAttribute(Qt::WA_DeleteOnClose, false);
  setAutoFillBackground(false);
  TfrmAppBaseForm::SetIsCloseOnCancelKey(true);
}

TJuiDialogForm::~TJuiDialogForm() {
  if (fModalLoop)
    fModalLoop->quit();
}

void TJuiDialogForm::SetModalResult(int AResult) {
  fModalResult = AResult;
  if (AResult != mrNone && fModalLoop)
    fModalLoop->quit();
}

void TJuiDialogForm::SetSceneImage(const QPixmap &APicture) {
  fSceneImage = APicture;
  update();
}

void TJuiDialogForm::SetSceneTransparent(bool AValue) {
  SetTranslucentBackground(this, AValue);
  update();
}

// A window run modally is freed by the caller of ShowModalForm.  Another
// is freed later, when the event loop it was closed in comes round, which
// inside a nested loop can be long after: it leaves the UI manager's slot at
// once, so the next request makes a fresh window instead of showing this
// one again as it was left (an unlock prompt with the last password in it).
void TJuiDialogForm::CloseForm(QObject * /*Sender*/) {
  const bool modal = fModalLoop != nullptr;
  if (fModalResult == mrNone)
    SetModalResult(mrClosed);
  hide();
  if (!modal) {
    ClearUIMgrEntries();
    deleteLater();
  }
}

void TJuiDialogForm::HideForm(QObject * /*Sender*/) {
  hide();
}

void TJuiDialogForm::ShowForm(QObject * /*Sender*/) {
  PlaceOnScreen();
  show();
}

int32_t TJuiDialogForm::ShowModalForm(QObject *Sender) {
  TfrmAppBaseForm::ShowModalForm(Sender);
  fModalResult = mrNone;
  setWindowModality(Qt::ApplicationModal);
  ShowForm(Sender);
  QEventLoop loop;
  fModalLoop = &loop;
  QPointer<TJuiDialogForm> self(this);
  if (fModalResult == mrNone)
    loop.exec();
  if (!self)
    return mrClosed;
  fModalLoop = nullptr;
  hide();
  return fModalResult;
}

void TJuiDialogForm::BringFormToFront(QObject * /*Sender*/) {
  raise();
}

void TJuiDialogForm::FocusForm(QObject * /*Sender*/) {
  activateWindow();
}

void TJuiDialogForm::PlaceOnScreen() {
  if (!fCenter)
    return;
  if (QScreen *screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

void TJuiDialogForm::paintEvent(QPaintEvent *) {
  QPainter p(this);
  if (!fSceneImage.isNull())
    p.drawPixmap(rect(), fSceneImage);
  else if (!testAttribute(Qt::WA_TranslucentBackground))
    p.fillRect(rect(), palette().window());
}

void TJuiDialogForm::resizeEvent(QResizeEvent *) {
  fClientLayout->setGeometry(rect());
}

void TJuiDialogForm::keyPressEvent(QKeyEvent *AEvent) {
  if (AEvent->key() == Qt::Key_Escape) {
    uint16_t key = VK_ESCAPE;
    FormKeyDownEvent(this, key, AEvent->modifiers());
    return;
  }
  QWidget::keyPressEvent(AEvent);
}

// The window manager's close button ends the window as CloseForm does.
void TJuiDialogForm::closeEvent(QCloseEvent *AEvent) {
  AEvent->ignore();
  CloseForm(this);
}

qint64 TJuiDialogForm::WndProc(const qvplatform::WindowMessage &Message) {
  if (Message.msg == QuivetFormClose) {
    CloseForm(this);
    return 0;
  }
  // A window opened over this one has gone: the focus comes back here.
  if (Message.msg == QuivetFormFocus) {
    if (isVisible())
      FocusForm(this);
    return 0;
  }
  return TfrmAppBaseForm::WndProc(Message);
}
