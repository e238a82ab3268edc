// The X server's window lists for the capture tool (see capturewindows.h).
#include "ui/desktools/capturewindows.h"

#include <QGuiApplication>

#include <X11/Xlib.h>

#include <algorithm>

namespace {

// Reads window rectangles from the X server; both public functions end in MappedChildren, one with
// the default root window and a window to skip, the other with a given parent and 0, which skips
// nothing. The display is fetched anew through Qt at each call, and a null one gives an empty list
// before any Xlib call.
Display *XDisplay() {
  auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->display() : nullptr;
}

// The mapped children of AParent, top to bottom; a child that vanished
// while it was examined is left out.
std::vector<THwndInfo> MappedChildren(Display *ADisplay, Window AParent, uintptr_t AExclude) {
  std::vector<THwndInfo> result;
  Window root = 0, parent = 0;
  Window *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(ADisplay, AParent, &root, &parent, &children, &count))
    return result;
  // Counting down reverses the server's order: a count of 3 visits 2, 1, 0, and a count of 0
  // visits nothing although i is unsigned.
  for (unsigned int i = count; i-- > 0;) {
    XWindowAttributes attributes;
    if (children[i] == AExclude || !XGetWindowAttributes(ADisplay, children[i], &attributes))
      continue;
    if (attributes.map_state != IsViewable || attributes.c_class != InputOutput)
      continue;
    // The attributes give a position relative to the parent, so the child's own origin is
    // translated to the root instead.
    int x = 0, y = 0;
    Window ignored = 0;
    if (!XTranslateCoordinates(ADisplay, children[i], root, 0, 0, &x, &y, &ignored))
      continue;
    result.push_back({children[i], QRect(x, y, attributes.width, attributes.height)});
  }
  if (children)
    XFree(children);
  return result;
}

} // namespace

std::vector<THwndInfo> EnumTopWindows(uintptr_t AExclude) {
  Display *display = XDisplay();
  if (!display)
    return {};
  return MappedChildren(display, DefaultRootWindow(display), AExclude);
}

std::vector<THwndInfo> EnumChildWindows(uintptr_t AParent) {
  Display *display = XDisplay();
  if (!display || AParent == 0)
    return {};
  return MappedChildren(display, Window(AParent), 0);
}
