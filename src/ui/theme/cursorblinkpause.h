// Text cursors stop blinking after some seconds without input, as desktop
// toolkits do (a cursor-blink time-out), and blink again at the next key,
// click or focus change.
//
// A blinking cursor redraws its box twice a second, each redraw a wake-up
// of the client and a request over the display connection; a dialog left
// waiting for a password would otherwise never sleep.  The pause is
// application-wide: the application's cursor flash time goes to 0 (every
// line edit then shows its cursor steadily, without its blink timer) and
// back to the flash time it had when input comes.
//
// Input is seen through an event filter on the application: key presses,
// input-method text, mouse presses and focus changes, whatever widget they
// go to.  The time-out is an application timer task that is armed only
// while the cursor blinks; input during that time only records its tick,
// and the task, when it comes, waits out what is left of the time-out
// after the latest input.  So once paused, nothing of this wakes the
// client until the next input.
//
// States:  blinking --no input for ATimeoutMs--> paused --input--> blinking
// A desktop whose flash time is 0 already (blinking turned off) is left as
// it is.
#pragma once

#include "base/bases/tqvbaseapp.h"
#include "platform/tickclock.h"

#include <QObject>

#include <cstdint>

class TCursorBlinkPause : public QObject {
public:
  static constexpr int32_t DefaultTimeoutMs = 10000;

  // Starts blinking for ATimeoutMs; needs a QGuiApplication.
  TCursorBlinkPause(TQVBaseApp *App, const qvplatform::TickClock &AClock,
                    int32_t ATimeoutMs = DefaultTimeoutMs);
  // Blinking again as before, the task ended.
  ~TCursorBlinkPause() override;

  bool IsPaused() const { return fPaused; }

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  void Input();
  void ArmTimeout(int32_t AMs);
  void TimeoutTask(PNormalTimerTask ATask);
  void EndTask();

  TQVBaseApp *fApp;
  const qvplatform::TickClock &fClock;
  int32_t fTimeoutMs;
  int fFlashTime;           // the desktop's flash time, restored on input
  uint32_t fLastInput = 0;  // tick of the latest input
  PNormalTimerTask fTask = nullptr;
  bool fPaused = false;
};
