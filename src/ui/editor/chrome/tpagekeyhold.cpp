#include "ui/editor/chrome/tpagekeyhold.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

TPageKeyHold::TPageKeyHold(QWidget *AHost) : fHost(AHost) {
  // The application's filter: the window may not exist yet, and a key
  // reaches the window before any of its widgets.
  QCoreApplication::instance()->installEventFilter(this);
}

TPageKeyHold::~TPageKeyHold() = default;

bool TPageKeyHold::AimedAtPage(QWindow *AWindow) const {
  if (!fHost)
    return false;
  QWidget *window = fHost->window();
  if (!window || window->windowHandle() != AWindow)
    return false;
  // A key meant for another control of the window (its title box) is not
  // the page's.
  QWidget *focus = window->focusWidget();
  return !focus || focus == window || focus == fHost || fHost->isAncestorOf(focus);
}

bool TPageKeyHold::eventFilter(QObject *AWatched, QEvent *AEvent) {
  const QEvent::Type type = AEvent->type();
  if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !AWatched->isWindowType())
    return false;
  auto *window = static_cast<QWindow *>(AWatched);
  if (!AimedAtPage(window))
    return false;
  std::unique_ptr<QKeyEvent> copy(static_cast<QKeyEvent *>(AEvent)->clone());
  fHeld.push_back({window, std::move(copy)});
  return true;
}

void TPageKeyHold::Release() {
  QCoreApplication::instance()->removeEventFilter(this);
  std::vector<THeldKey> held = std::move(fHeld);
  fHeld.clear();
  for (THeldKey &key : held)
    if (key.Window)
      QCoreApplication::sendEvent(key.Window, key.Key.get());
}
