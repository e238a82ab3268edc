// The pointer zone's input-only X window (pointerzone.h).
#include "platform/x11/pointerzone.h"

#include "platform/loopexit.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>

namespace qvplatform {

PointerZone::PointerZone() : fDisplay(XOpenDisplay(nullptr)) {
  if (!fDisplay)
    return;
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.event_mask = EnterWindowMask;
  // A window of 1 by 1 until its first Show; depth and visual of an
  // input-only window come from its parent.
  fWindow = XCreateWindow(fDisplay, DefaultRootWindow(fDisplay), 0, 0, 1, 1, 0, 0, InputOnly,
                          CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
  XFlush(fDisplay);
  fNotifier = std::make_unique<QSocketNotifier>(ConnectionNumber(fDisplay), QSocketNotifier::Read);
  QObject::connect(fNotifier.get(), &QSocketNotifier::activated, fNotifier.get(),
                   [this] { ReadEvents(); });
}

// A process that ends by exit() from its loop may have lost its display:
// the window goes with the connection, and a call to a server that is gone
// would make Xlib end the process once more, before its data is kept.
PointerZone::~PointerZone() {
  fNotifier.reset();
  if (!fDisplay || uiLoopGone())
    return;
  if (fWindow)
    XDestroyWindow(fDisplay, fWindow);
  XCloseDisplay(fDisplay);
}

void PointerZone::Show(const QRect &ARect) {
  if (ARect.isEmpty()) {
    Hide();
    return;
  }
  if (!fDisplay || !fWindow || (fShown && ARect == fRect))
    return;
  fRect = ARect;
  XMoveResizeWindow(fDisplay, fWindow, ARect.x(), ARect.y(), static_cast<unsigned>(ARect.width()),
                    static_cast<unsigned>(ARect.height()));
  XMapRaised(fDisplay, fWindow);
  XFlush(fDisplay);
  fShown = true;
}

void PointerZone::Hide() {
  if (!fShown)
    return;
  fShown = false;
  XUnmapWindow(fDisplay, fWindow);
  XFlush(fDisplay);
}

void PointerZone::ReadEvents() {
  bool entered = false;
  while (XPending(fDisplay) > 0) {
    XEvent event;
    XNextEvent(fDisplay, &event);
    // An entry that only a pointer grab made (a menu of another program
    // taking the pointer) is no move of the pointer.
    if (event.type == EnterNotify && event.xcrossing.window == fWindow &&
        event.xcrossing.mode != NotifyGrab)
      entered = true;
  }
  // Hidden meanwhile: the entry came before, for a zone no longer watched.
  if (entered && fShown && OnEntered)
    OnEntered();
}

} // namespace qvplatform
