// Whether the display shows a window's see-through parts as see-through.
//
// A window with a translucent background gets a visual with an alpha
// channel.  Only a compositing manager blends such a window with what lies
// under it; where none runs (many X11 desktops: a plain window manager, a
// desktop with its compositing turned off, a remote session) the X server
// shows the window's colour channels as they are, and every see-through
// pixel is black.  The windows whose design asks for a translucent
// background take it through SetTranslucentBackground, which keeps them
// opaque on such a display.
#pragma once

class QWidget;

// True where a compositing manager blends windows: on X11, while a client
// owns the screen's _NET_WM_CM_S<n> selection; on every other platform (a
// Wayland compositor, the offscreen platform) always.
bool DisplayBlendsTranslucentWindows();

// Gives AWindow a translucent background when AValue is set and the
// display blends it, else an opaque one.  Takes effect for a window not
// yet shown.
void SetTranslucentBackground(QWidget *AWindow, bool AValue);
