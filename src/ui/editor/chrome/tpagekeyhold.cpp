#include "ui/editor/chrome/tpagekeyhold.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

TPageKeyHold::TPageKeyHold(QWidget *AHost, int ABoundMs) : fHost(AHost) {
  // The application's filter: the window may not exist yet, and a key
  // reaches the window before any of its widgets.
  QCoreApplication::instance()->installEventFilter(this);
  if (ABoundMs <= 0)
    return;
  fBound.setSingleShot(true);
  connect(&fBound, &QTimer::timeout, this, &TPageKeyHold::BoundPassed);
  fBound.start(ABoundMs);
}

TPageKeyHold::~TPageKeyHold() = default;

bool TPageKeyHold::AimedAtPage(QWindow *AWindow) const {
  if (!fHost)
    return false;
  QWidget *window = fHost->window();
  if (!window || window->windowHandle() != AWindow)
    return false;
  // A key meant for another control of the window (its title box) is not
  // the page's; one for the window's drawn scene that holds the page's
  // place is.
  QWidget *focus = window->focusWidget();
  return !focus || focus == fHost || focus->isAncestorOf(fHost) || fHost->isAncestorOf(focus);
}

bool TPageKeyHold::IsCommandKey(const QKeyEvent *AKey) {
  const int key = AKey->key();
  return (AKey->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) ||
         (key >= Qt::Key_F1 && key <= Qt::Key_F35) || key == Qt::Key_Escape;
}

bool TPageKeyHold::eventFilter(QObject *AWatched, QEvent *AEvent) {
  const QEvent::Type type = AEvent->type();
  if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !AWatched->isWindowType())
    return false;
  auto *window = static_cast<QWindow *>(AWatched);
  auto *key = static_cast<QKeyEvent *>(AEvent);
  if (IsCommandKey(key) || !AimedAtPage(window))
    return false;
  fHeld.push_back({window, std::unique_ptr<QKeyEvent>(key->clone())});
  return true;
}

void TPageKeyHold::BoundPassed() {
  qWarning("the editor page did not say it had taken its note within %d ms; the %zu key events "
           "typed meanwhile are given to it now",
           fBound.interval(), fHeld.size());
  Release();
}

void TPageKeyHold::Release() {
  fBound.stop();
  fHolding = false;
  QCoreApplication::instance()->removeEventFilter(this);
  std::vector<THeldKey> held = std::move(fHeld);
  fHeld.clear();
  for (THeldKey &key : held)
    if (key.Window)
      QCoreApplication::sendEvent(key.Window, key.Key.get());
}
