// Sets the server's keyboard repeat (see xkeyrepeat.h) through the X
// keyboard extension, on a connection of its own that ends with the call:
// the setting is the server's and stays after it.
#include "xkeyrepeat.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <memory>

namespace {

struct TDisplayClose {
  void operator()(Display *ADisplay) const { XCloseDisplay(ADisplay); }
};

bool HasKeyboardExtension(Display *ADisplay) {
  int opcode = 0, event = 0, error = 0;
  int major = XkbMajorVersion, minor = XkbMinorVersion;
  return XkbQueryExtension(ADisplay, &opcode, &event, &error, &major, &minor);
}

} // namespace

bool SetKeyRepeat(unsigned ADelayMs, unsigned AIntervalMs) {
  const std::unique_ptr<Display, TDisplayClose> display(XOpenDisplay(nullptr));
  if (!display || !HasKeyboardExtension(display.get()))
    return false;
  XAutoRepeatOn(display.get());
  if (!XkbSetAutoRepeatRate(display.get(), XkbUseCoreKbd, ADelayMs, AIntervalMs))
    return false;
  unsigned delay = 0, interval = 0;
  return XkbGetAutoRepeatRate(display.get(), XkbUseCoreKbd, &delay, &interval) &&
         delay == ADelayMs && interval == AIntervalMs;
}
