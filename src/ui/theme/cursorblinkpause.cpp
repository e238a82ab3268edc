// The text cursors' blink time-out (cursorblinkpause.h).
#include "ui/theme/cursorblinkpause.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

// Switches the application's cursor flash time between its saved value and 0, using an event
// filter and one timer task. The filter hands input events to Input, which records the tick,
// restores the flash time if paused and arms a task only if none is pending; TimeoutTask then
// re-arms or pauses. When the flash time or the time-out is 0 or less, no filter is installed and
// nothing runs.
TCursorBlinkPause::TCursorBlinkPause(TQVBaseApp *App, const qvplatform::TickClock &AClock,
                                     int32_t ATimeoutMs)
    : fApp(App), fClock(AClock), fTimeoutMs(ATimeoutMs),
      fFlashTime(QGuiApplication::styleHints()->cursorFlashTime()) {
  if (fFlashTime <= 0 || fTimeoutMs <= 0)
    return;
  QCoreApplication::instance()->installEventFilter(this);
  Input();
}

TCursorBlinkPause::~TCursorBlinkPause() {
  EndTask();
  if (fPaused)
    QGuiApplication::styleHints()->setCursorFlashTime(fFlashTime);
}

bool TCursorBlinkPause::eventFilter(QObject * /*AWatched*/, QEvent *AEvent) {
  switch (AEvent->type()) {
  case QEvent::KeyPress:
  case QEvent::InputMethod:
  case QEvent::MouseButtonPress:
  case QEvent::FocusIn:
    Input();
    break;
  default:
    break;
  }
  // False lets the event go on to its widget; the filter only watches.
  return false;
}

void TCursorBlinkPause::Input() {
  fLastInput = fClock.now();
  if (fPaused) {
    fPaused = false;
    QGuiApplication::styleHints()->setCursorFlashTime(fFlashTime);
  }
  if (!fTask)
    ArmTimeout(fTimeoutMs);
}

void TCursorBlinkPause::ArmTimeout(int32_t AMs) {
  PNormalTimerTask task = fApp->AddTimerTask(AMs, QStringLiteral("CursorBlinkPause"));
  if (!task)
    return;
  task->ActiveStatus = TimerTaskArmed;
  task->OnTimerEvent = [this](PNormalTimerTask ATask) { TimeoutTask(ATask); };
  fTask = task;
}

void TCursorBlinkPause::TimeoutTask(PNormalTimerTask ATask) {
  // The task runs once; its handler stays until the timer drops it.
  ATask->ActiveStatus = TimerTaskFinished;
  if (ATask != fTask)
    return;
  fTask = nullptr;
  // The unsigned difference holds across a wrap of the ticks. With a time-out of 10000 and the
  // latest input 4000 ago, the task is armed again for 6000.
  const uint32_t quiet = fClock.now() - fLastInput;
  if (quiet < static_cast<uint32_t>(fTimeoutMs)) {
    ArmTimeout(fTimeoutMs - static_cast<int32_t>(quiet));
    return;
  }
  fPaused = true;
  QGuiApplication::styleHints()->setCursorFlashTime(0);
}

void TCursorBlinkPause::EndTask() {
  if (!fTask)
    return;
  fTask->IsLoop = false;
  fTask->ActiveStatus = TimerTaskFinished;
  fTask->OnTimerEvent = nullptr;
  fTask = nullptr;
}
