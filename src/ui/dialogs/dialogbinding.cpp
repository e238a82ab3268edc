// Shared pieces of the dialog controllers; see dialogbinding.h.
#include "ui/dialogs/dialogbinding.h"

#include "base/bases/qvbase_formmessages.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbaseuser.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "platform/windowregistry.h"
#include "ui/editor/chrome/tchrome.h"
#include "ui/editor/chrome/tchromeapp.h"
#include "ui/forms/juicontrols.h"
#include "ui/forms/juiwindow.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QResizeEvent>

namespace {

// Keeps a page's browser at the size of the panel it stands in.  A dialog
// is loaded hidden, and a hidden panel gets its laid-out size only when its
// window is first shown: a page sized once, at loading, stays at a hidden
// widget's default size in a corner of the window.  The browser is held by
// reference, so a view closed before its panel leaves a browser that only
// ignores the size.
class TPageSizeFollower : public QObject {
public:
  // The panel owns its follower as parent, so callers create it with new and keep no pointer; it
  // goes when the panel goes.
  TPageSizeFollower(QWidget *APanel, CefRef<ICefBrowser> ABrowser)
      : QObject(APanel), fBrowser(std::move(ABrowser)) {
    APanel->installEventFilter(this);
  }

  bool eventFilter(QObject *AWatched, QEvent *AEvent) override {
    if (AEvent->type() == QEvent::Resize) {
      const QSize size = static_cast<QResizeEvent *>(AEvent)->size();
      fBrowser->SetSize(PET_VIEW, size.width(), size.height());
    }
    // The size is only observed: passing the event on lets the panel handle its own resize as
    // before.
    return QObject::eventFilter(AWatched, AEvent);
  }

private:
  CefRef<ICefBrowser> fBrowser;
};

} // namespace

// A null control is allowed: qobject_cast of null gives null, so the answer is an empty string.
// Both dialogs' code and TDialogWarning rely on this for controls a theme leaves out.
QString VgControlText(const QWidget *AControl) {
  if (auto *text = qobject_cast<const TvgQVJuiText *>(AControl))
    return text->Text();
  if (auto *box = qobject_cast<const QLineEdit *>(AControl))
    return box->text();
  return {};
}

void SetVgControlText(QWidget *AControl, const QString &AText) {
  if (auto *text = qobject_cast<TvgQVJuiText *>(AControl))
    text->SetText(AText);
  else if (auto *box = qobject_cast<QLineEdit *>(AControl))
    box->setText(AText);
}

void SetVgVisible(QWidget *AControl, bool AVisible) {
  if (AControl)
    AControl->setVisible(AVisible);
}

void SetFormModalResult(TfrmAppBaseForm *AForm, int AResult) {
  if (auto *window = dynamic_cast<TJuiWindow *>(AForm))
    window->SetModalResult(AResult);
}

void MaskPasswordBox(QLineEdit *ABox) {
  if (!ABox)
    return;
  ABox->setEchoMode(QLineEdit::Password);
  // No copy or drag of a password out of its box.
  ABox->setContextMenuPolicy(Qt::NoContextMenu);
  ABox->setDragEnabled(false);
}

// Selecting the whole text makes the next typed character replace the old entry.
void FocusAndSelect(QLineEdit *ABox) {
  if (!ABox)
    return;
  ABox->setFocus(Qt::OtherFocusReason);
  ABox->selectAll();
}

namespace {

// A filter owned by the control it watches. Only the key code is compared, so the action also runs
// with modifiers held and on auto-repeat. Qt::Key_Return and Qt::Key_Enter are different codes: a
// control that should take both needs two of these.
class TKeyAction : public QObject {
public:
  TKeyAction(QWidget *AControl, int AKey, std::function<void()> AAction)
      : QObject(AControl), fKey(AKey), fAction(std::move(AAction)) {}

protected:
  bool eventFilter(QObject *, QEvent *AEvent) override {
    if (AEvent->type() != QEvent::KeyPress || static_cast<QKeyEvent *>(AEvent)->key() != fKey)
      return false;
    // The action runs while the control's event is being delivered, and the control owns this
    // filter: an action that wants the control gone has to use deleteLater, not delete.
    fAction();
    return true;
  }

private:
  int fKey;
  std::function<void()> fAction;
};

class TClickAction : public QObject {
public:
  TClickAction(QWidget *AControl, std::function<void()> AAction)
      : QObject(AControl), fAction(std::move(AAction)) {}

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override {
    if (AEvent->type() != QEvent::MouseButtonRelease)
      return false;
    auto *mouse = static_cast<QMouseEvent *>(AEvent);
    auto *control = static_cast<QWidget *>(AWatched);
    // Qt sends the release to the widget that took the press, even when the pointer has left it.
    // The rectangle test drops such a release: on a control 80 wide, one at x = 90 does nothing.
    if (mouse->button() == Qt::LeftButton && control->rect().contains(mouse->position().toPoint()))
      fAction();
    // Unlike the key filter this one consumes nothing, so the control still does its own click
    // handling.
    return false;
  }

private:
  std::function<void()> fAction;
};

} // namespace

// Each call adds one more filter. Two calls on the same control run both actions, the later one
// first, as Qt asks the newest filter first.
void OnControlClick(QWidget *AControl, std::function<void()> AAction) {
  if (AControl)
    AControl->installEventFilter(new TClickAction(AControl, std::move(AAction)));
}

void OnControlKey(QWidget *AControl, int AKey, std::function<void()> AAction) {
  if (AControl)
    AControl->installEventFilter(new TKeyAction(AControl, AKey, std::move(AAction)));
}

void PostMainFormCmd(TQVBaseApp *App, int32_t ACode) {
  TfrmAppBaseForm *mainForm = App && App->UI() ? App->UI()->MainForm() : nullptr;
  qvplatform::WindowRegistry *windows = qvplatform::WindowRegistry::current();
  // Without an application, main form or window registry the command is dropped silently; the
  // caller is not told.
  if (!mainForm || !windows)
    return;
  qvplatform::WindowMessage message;
  message.msg = QuivetMainFormCmd;
  message.wParam = ACode;
  message.lParam = 0;
  windows->postMessage(mainForm->Handle(), message);
}

TQVBaseLocalNoteStore *NoteStoreOf(TQVBaseQuivetUser *AUser) {
  TQVBaseLocalObjectsStore *store = AUser ? AUser->LocalStore() : nullptr;
  return store ? store->Notes() : nullptr;
}

void TDialogWarning::Bind(QWidget *AImage, QWidget *AText) {
  fImage = AImage;
  fText = AText;
  Hide();
}

void TDialogWarning::Hide() {
  // Stopped first, so that a fade still running does not go on changing the opacity of a hidden
  // image.
  if (fFade)
    fFade->stop();
  SetVgVisible(fImage, false);
  SetVgControlText(fText, {});
  SetVgVisible(fText, false);
}

QString TDialogWarning::Text() const {
  return VgControlText(fText);
}

// Asks isHidden rather than isVisible, so the answer holds even while the dialog itself is not on
// screen. The fade ends at opacity 0 without hiding a control, so this stays true until Hide.
bool TDialogWarning::IsShown() const {
  return fText ? !fText->isHidden() : fImage && !fImage->isHidden();
}

void TDialogWarning::Show(const QString &AText) {
  SetVgControlText(fText, AText);
  SetVgVisible(fText, true);
  SetVgVisible(fImage, true);
  if (!fImage)
    return;
  auto *effect = qobject_cast<QGraphicsOpacityEffect *>(fImage->graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(fImage);
    fImage->setGraphicsEffect(effect);
  }
  // The animation belongs to the effect, which belongs to the image. When these go, the QPointer
  // becomes null and the next warning builds a new animation.
  if (!fFade) {
    fFade = new QPropertyAnimation(effect, "opacity", effect);
    fFade->setDuration(FadeMs);
  }
  // One animation plays both halves: in, hold, out.
  fFade->stop();
  fFade->setDuration(FadeMs * 2 + HoldMs);
  fFade->setKeyValues({});
  // Key positions are fractions of the whole 200 + 6000 + 200 = 6400 ms: in is 200 / 6400 =
  // 0.03125 and out is 6200 / 6400 = 0.96875.
  const double in = double(FadeMs) / fFade->duration();
  const double out = double(FadeMs + HoldMs) / fFade->duration();
  fFade->setKeyValueAt(0, 0.0);
  fFade->setKeyValueAt(in, Opacity);
  fFade->setKeyValueAt(out, Opacity);
  fFade->setKeyValueAt(1, 0.0);
  fFade->start();
}

bool StartPageView(TChrome &AView, TvgQVJuiBrowser &ABrowser, TQVBaseApp *App) {
  TChromeApp *engine = TChromeApp::Instance();
  if (!engine || ABrowser.Url().isEmpty())
    return false;
  QWidget *panel = ABrowser.HostPanel();
  AView.SetUrl(ABrowser.Url());
  AView.SetParent(panel);
  AView.SetSize(panel->width(), panel->height());
  AView.Initialize(App, QString(), engine->ChromeCoreLib());
  // True is returned even when Initialize leaves no browser; then there is just nothing to keep at
  // the panel's size.
  if (AView.Browser())
    new TPageSizeFollower(panel, AView.Browser());
  return true;
}
