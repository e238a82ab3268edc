// The windows the capture tool can snap to, read from the X server.
//
// Top-level windows are the root window's mapped children, top to bottom
// (XQueryTree lists them bottom to top); children are a window's mapped
// children in the same order.  With a window manager the top level is the
// manager's frame and the client window is its child, so stepping into the
// children finds the client.  Rectangles are in screen coordinates.  Without
// an X server (Wayland, the offscreen platform) every list is empty and the
// capture offers the dragged rectangle only.
#pragma once

#include <QRect>

#include <cstdint>
#include <vector>

struct THwndInfo {
  uintptr_t wnd = 0;
  QRect rect;
};

// The visible top-level windows, top to bottom, without AExclude.
std::vector<THwndInfo> EnumTopWindows(uintptr_t AExclude);
// The visible children of AParent, top to bottom.
std::vector<THwndInfo> EnumChildWindows(uintptr_t AParent);
