// The notices and the about dialog; see tnoticejuictrl.h.
#include "ui/dialogs/tnoticejuictrl.h"

#include "base/bases/tfrmappbaseform.h"
#include "base/files/quivet_utils.h"
#include "base/settings/tqvbasenet.h"
#include "ui/dialogs/dialogbinding.h"
#include "ui/dialogs/tnoteinfopaneljuictrl.h"
#include "ui/forms/juicontrols.h"

#include <QAbstractButton>
#include <QKeyEvent>

// Runs timed notices, a wait window that can refuse to close, and the about window. For a notice,
// Start adds a looping task whose Step shows the window and later hides and closes it. The task
// pointer links Start, Step and Stop, and is null while nothing runs. The destructor copies it
// before Stop clears it, then removes the handler, because the timer may still hold the task after
// the notice is freed.
TTimedNoticeJuiCtrl::~TTimedNoticeJuiCtrl() {
  PNormalTimerTask task = fActionTimerTask;
  Stop();
  if (task) {
    task->OnTimerEvent = nullptr;
    task->ObjectParam = nullptr;
  }
}

void TTimedNoticeJuiCtrl::Start(int AHideTick) {
  // The hide time is stored before the running test, so a second call changes the limit of the
  // running task without restarting its count.
  fHideTick = AHideTick;
  if (fActionTimerTask || !App())
    return;
  fActionTimerTask = App()->AddTimerTask(StepMs, QStringLiteral("NoticeStep"));
  if (!fActionTimerTask)
    return;
  fActionTimerTask->IsLoop = true;
  fActionTimerTask->OnTimerEvent = [this](PNormalTimerTask ATask) { Step(ATask); };
  fActionTimerTask->ActiveStatus = TimerTaskArmed;
}

// Also called from the task's own handler, which must stay intact while it
// runs: the timer drops the finished task at its next tick.
void TTimedNoticeJuiCtrl::Stop() {
  PNormalTimerTask task = fActionTimerTask;
  fActionTimerTask = nullptr;
  if (!task)
    return;
  task->IsLoop = false;
  task->ActiveStatus = TimerTaskFinished;
}

void TTimedNoticeJuiCtrl::Step(PNormalTimerTask ATask) {
  TfrmAppBaseForm *form = Form();
  // The limit is exclusive: a count of 250 still waits, and 300 shows the window.
  if (!form || ATask->ExecTick <= ShowAfterMs)
    return;
  if (auto *window = dynamic_cast<QWidget *>(form); window && window->isHidden()) {
    form->ShowForm(nullptr);
    form->BringFormToFront(nullptr);
  }
  // Showing and closing can happen in one call: with a hide time of 100, a count of 300 does both.
  // Stop runs first, so no later step reaches a closing form.
  if (ATask->ExecTick > fHideTick) {
    Stop();
    form->HideForm(nullptr);
    form->CloseForm(nullptr);
  }
}

// The text is kept even when the control is not bound yet, so it may be set before the form loads;
// AfterLoadJui then applies it.
void TMessageHintJuiCtrl::SetHintMessage(const QString &AValue) {
  fHintMessage = AValue;
  if (ftxtMessage)
    ftxtMessage->SetText(AValue);
}

void TMessageHintJuiCtrl::AfterLoadJui() {
  TTimedNoticeJuiCtrl::AfterLoadJui();
  ftxtMessage = BindVgControl<TvgQVJuiText>(*this, QStringLiteral("txtMsg"));
  SetHintMessage(fHintMessage);
}

void TMessageHintJuiCtrl::Execute(TfrmAppBaseForm *AParentForm, int AHideTick) {
  fParentForm = AParentForm;
  Start(AHideTick);
}

namespace {

// Refuses the window's close and Esc while the controller says so.
class TCloseGuard : public QObject {
public:
  // The window becomes the guard's parent and deletes it, unless the controller goes first.
  TCloseGuard(QObject *AWindow, std::function<bool()> ACanClose)
      : QObject(AWindow), fCanClose(std::move(ACanClose)) {}

protected:
  bool eventFilter(QObject *, QEvent *AEvent) override {
    // Returning true keeps the event from the window. A close event must also be ignored, since Qt
    // closes the window when the event stays accepted.
    const bool closing = AEvent->type() == QEvent::Close ||
                         (AEvent->type() == QEvent::KeyPress &&
                          static_cast<QKeyEvent *>(AEvent)->key() == Qt::Key_Escape);
    if (!closing || fCanClose())
      return false;
    AEvent->ignore();
    return true;
  }

private:
  std::function<bool()> fCanClose;
};

} // namespace

TBlockingHintJuiCtrl::~TBlockingHintJuiCtrl() {
  // The guard's callback reads this controller, so it must not outlive it in a window that stays.
  // If the window has already deleted the guard, the QPointer is null and the delete does nothing.
  delete fCloseGuard.data();
}

void TBlockingHintJuiCtrl::AfterLoadJui() {
  TBaseVgJuiFormCtrl::AfterLoadJui();
  if (auto *window = dynamic_cast<QWidget *>(Form())) {
    // The flag is read at each event, so SetCanClose takes effect at once.
    fCloseGuard = new TCloseGuard(window, [this] { return fCanClose; });
    window->installEventFilter(fCloseGuard);
  }
}

TAboutJuiCtrl::TAboutJuiCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App, bool AIsOwned)
    : TBaseVgJuiFormCtrl(AForm, App, AIsOwned),
      OpenAddress([](const QString &AAddress) { ShellOpen(AAddress); }) {}

void TAboutJuiCtrl::AfterLoadJui() {
  TBaseVgJuiFormCtrl::AfterLoadJui();
  // The version is added to the text the control already has, so running this twice would add it
  // twice.
  if (auto *version = BindVgControl<TvgQVJuiText>(*this, QStringLiteral("txtVersion")))
    version->SetText(version->Text() + App()->GetProductVersion() + QStringLiteral(" Beta"));
  if (auto *homepage = BindVgControl<TvgQVJuiText>(*this, QStringLiteral("txtHomepage"))) {
    homepage->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    homepage->setCursor(Qt::PointingHandCursor);
    OnControlClick(homepage, [this] { DoButtonClickEvent(QStringLiteral("txtHomepage")); });
  }
  // Focus on the button lets the keyboard press it straight away.
  if (auto *close = BindVgControl<QAbstractButton>(*this, QStringLiteral("btnClose")))
    close->setFocus(Qt::OtherFocusReason);
}

bool TAboutJuiCtrl::DoButtonClickEvent(const QString &AButtonName) {
  // The base runs first and its answer is kept, but the home page click is acted on whatever that
  // answer is.
  const bool handled = TBaseVgJuiFormCtrl::DoButtonClickEvent(AButtonName);
  if (AButtonName.compare(QLatin1String("txtHomepage"), Qt::CaseInsensitive) == 0) {
    const QString address = App()->Net() ? App()->Net()->quivet_homepage_url() : QString();
    if (IsOpenableWebAddress(address))
      OpenAddress(address);
    return true;
  }
  if (AButtonName.compare(QLatin1String("btnClose"), Qt::CaseInsensitive) == 0)
    return true; // the base has closed the window once
  return handled;
}
