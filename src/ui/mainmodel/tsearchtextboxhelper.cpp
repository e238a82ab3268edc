/*
 * Turns a search box's text, keys and focus into signals for the view, and asks for a search
 * through a one-shot timer task that ends in SearchStarted.
 */
#include "ui/mainmodel/tsearchtextboxhelper.h"

#include "base/bases/tqvbaseapp.h"

#include <QPointer>

TSearchTextBoxHelper::TSearchTextBoxHelper(TQVBaseApp *App, QObject *AParent)
    : QObject(AParent), fApp(App) {}

void TSearchTextBoxHelper::ScheduleSearch() {
  PNormalTimerTask task =
      fApp ? fApp->AddTimerTask(SearchDelayMs, QStringLiteral("SearchTextBox")) : nullptr;
  if (!task)
    return;
  QPointer<TSearchTextBoxHelper> self(this);
  // The task keeps the counter as it stood when armed. DropPendingSearches moves the counter on,
  // so with 4 captured and 5 now the task ends without a signal.
  const uint64_t asked = fAskedBefore;
  task->IsLoop = false;
  task->OnTimerEvent = [self, asked](PNormalTimerTask ATask) {
    ATask->IsLoop = false;
    ATask->ActiveStatus = TimerTaskFinished;
    if (self && self->fAskedBefore == asked)
      emit self->SearchStarted();
  };
  // Armed last, once the handler is in place. fText is already the new text when TextChanged comes
  // here.
  task->ActiveStatus = TimerTaskArmed;
}

void TSearchTextBoxHelper::TextChanged(const QString &AText) {
  fText = AText;
  ScheduleSearch();
  UpdateSearchTextBoxState();
}

bool TSearchTextBoxHelper::KeyDown(uint16_t AKey) {
  if (AKey == KeyEnter) {
    emit SelectAllRequested();
    ScheduleSearch();
    return true;
  }
  if (AKey == KeyEsc) {
    emit TextReplaced(QString());
    TextChanged(QString());
    return true;
  }
  return false;
}

void TSearchTextBoxHelper::EnterFocus() {
  fIsHintVisible = false;
  emit StateChanged();
}

void TSearchTextBoxHelper::KillFocus() {
  fIsHintVisible = !HasSearchKeyword();
  emit StateChanged();
}

void TSearchTextBoxHelper::UpdateSearchTextBoxState() {
  emit StateChanged();
}
