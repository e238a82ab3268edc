// A rectangle of the screen that reports the pointer coming into it, with
// no polling: an input-only X window over the rectangle whose enter event
// is the report.
//
// The window has no pixels (InputOnly), so nothing is drawn, with or
// without a compositing manager; it is override-redirect, so no window
// manager frames, moves or lists it, and it is raised above the other
// windows each time it is shown, so the pointer enters it and not what lies
// beneath.  Mapping it under a resting pointer is an entry too (the X
// server reports the crossing), so a pointer already inside is reported.
// It only watches for entry: the pointer's moves inside it, its clicks and
// its leaving are not selected and cost nothing.
//
// It has an X connection of its own (events read on the UI loop through a
// socket notifier), so it needs nothing of the toolkit's.  Without an X
// display (a console, Wayland, the offscreen platform of tests) HasDisplay
// is false and Show does nothing.
#pragma once

#include <QRect>

#include <functional>
#include <memory>

class QSocketNotifier;
struct _XDisplay;

namespace qvplatform {

class PointerZone {
public:
  // Opens a connection to $DISPLAY.
  PointerZone();
  ~PointerZone();
  PointerZone(const PointerZone &) = delete;
  PointerZone &operator=(const PointerZone &) = delete;

  bool HasDisplay() const { return fDisplay != nullptr; }
  // Covers ARect (root coordinates; it may reach past the screen's edges)
  // and raises it; an empty rectangle hides it.
  void Show(const QRect &ARect);
  void Hide();

  // The pointer entered the zone while it was shown.
  std::function<void()> OnEntered;

private:
  void ReadEvents();

  ::_XDisplay *fDisplay = nullptr;
  unsigned long fWindow = 0;
  std::unique_ptr<QSocketNotifier> fNotifier;
  QRect fRect;
  bool fShown = false;
};

} // namespace qvplatform
