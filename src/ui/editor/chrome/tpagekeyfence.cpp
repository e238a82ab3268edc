/*
 * Two running counts, keys given and keys taken, decide whether a script runs now or joins a
 * queue. KeysTaken, PageStarted and the timer's BoundPassed bring the counts together, and
 * RunWaiting then empties the queue in order.
 */
#include "ui/editor/chrome/tpagekeyfence.h"

#include <QPointer>

#include <algorithm>
#include <utility>

TPageKeyFence::TPageKeyFence(int ABoundMs) {
  fBound.setSingleShot(true);
  fBound.setInterval(ABoundMs);
  connect(&fBound, &QTimer::timeout, this, &TPageKeyFence::BoundPassed);
}

void TPageKeyFence::KeysTaken(int ACount) {
  // The clamp keeps fTaken within fGiven: with 3 given and 2 taken, a word of 5 gives 3, so later
  // keys are still waited for.
  fTaken = std::min(fGiven, fTaken + std::max(ACount, 0));
  if (!KeysOnTheirWay())
    RunWaiting();
}

void TPageKeyFence::PageStarted() {
  fGiven = fTaken = 0;
  RunWaiting();
}

void TPageKeyFence::Run(std::function<void()> AScript) {
  if (!KeysOnTheirWay() && fWaiting.empty()) {
    AScript();
    return;
  }
  fWaiting.push_back(std::move(AScript));
  // A timer already running is left alone, so later scripts cannot prolong the first one's wait.
  if (!fBound.isActive())
    fBound.start();
}

void TPageKeyFence::RunWaiting() {
  fBound.stop();
  // A script may give keys or ask for scripts in turn: those wait anew.  One
  // may also end the page's view, and this with it.
  const QPointer<TPageKeyFence> alive(this);
  while (alive && !fWaiting.empty() && !KeysOnTheirWay()) {
    std::function<void()> script = std::move(fWaiting.front());
    // Removed before it runs, so a nested RunWaiting cannot run it twice.
    fWaiting.pop_front();
    script();
  }
  if (!alive)
    return;
  if (!fWaiting.empty())
    fBound.start();
}

void TPageKeyFence::BoundPassed() {
  qWarning("the editor page did not say it had taken %d of the keys it was given within %d ms; "
           "the %zu scripts waiting for them run now",
           fGiven - fTaken, fBound.interval(), fWaiting.size());
  fTaken = fGiven;
  RunWaiting();
}
