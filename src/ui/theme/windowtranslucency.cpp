// The display's compositing manager; see windowtranslucency.h.
#include "ui/theme/windowtranslucency.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWidget>

#include <X11/Xlib.h>

bool DisplayBlendsTranslucentWindows() {
  auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display *display = x11 ? x11->display() : nullptr;
  if (display == nullptr)
    return true;
  // The compositing manager of a screen owns this selection while it runs
  // (the window manager hints' convention).
  const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
  const Atom selection = XInternAtom(display, name.constData(), False);
  return selection != None && XGetSelectionOwner(display, selection) != None;
}

void SetTranslucentBackground(QWidget *AWindow, bool AValue) {
  AWindow->setAttribute(Qt::WA_TranslucentBackground, AValue && DisplayBlendsTranslucentWindows());
}
