/*
 * Sends made-up key events and a key grab over an X connection of its own. If the display cannot
 * be opened the pointer stays null, so callers must ask connected() before they press or grab.
 */
#include "xkeys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace qvtest {

XKeys::XKeys() : m_display(XOpenDisplay(nullptr)) {}

XKeys::~XKeys() {
  if (m_display)
    XCloseDisplay(m_display);
}

bool XKeys::connected() const {
  return m_display != nullptr;
}

void XKeys::press(std::initializer_list<unsigned long> keySyms) {
  for (unsigned long k : keySyms)
    XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, k), True, CurrentTime);
  for (auto it = std::rbegin(keySyms); it != std::rend(keySyms); ++it)
    XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, *it), False, CurrentTime);
  // Xlib buffers requests; without the flush the events could stay unsent.
  XFlush(m_display);
}

void XKeys::grabWithCtrl(unsigned long keySym) {
  XGrabKey(m_display, XKeysymToKeycode(m_display, keySym), ControlMask,
           DefaultRootWindow(m_display), True, GrabModeAsync, GrabModeAsync);
  // Unlike a flush, this waits until the server has processed the grab request.
  XSync(m_display, False);
}

} // namespace qvtest
