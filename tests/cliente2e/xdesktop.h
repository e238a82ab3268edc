// The parts of an X desktop that a test of the client plays itself, on the
// X server of $DISPLAY (a virtual one of the test's own): a tray host and
// the window manager's close.
//
// The tray host is the least a program's tray icon needs to find one under
// the system tray protocol: it owns the manager selection
// "_NET_SYSTEM_TRAY_S<screen>" with a window that carries the orientation
// and visual properties a tray announces, and tells the root window's
// listeners with a MANAGER message.  It embeds no icon; the selection is
// held for as long as the connection stays open.
//
// The close is the client message WM_DELETE_WINDOW under WM_PROTOCOLS, as a
// window manager sends it when its close button is clicked.
//
// A window's wish for a frame is read from its properties, where a window
// manager reads it.  A real window manager, where a test needs one, is
// openbox, started here as a program of its own and ended with the desktop;
// it can be held (stopped) and let go, as a loaded machine leaves it behind.
//
// The pointer is the server's own, moved and pressed through the XTest
// extension as a mouse moves and presses it: every window under it sees
// the crossings, moves and clicks a person's mouse makes.  Typing goes
// through the same extension, as the keyboard's own presses.
#pragma once

struct _XDisplay;

class XDesktop {
public:
  XDesktop() = default;
  XDesktop(const XDesktop &) = delete;
  XDesktop &operator=(const XDesktop &) = delete;
  ~XDesktop();

  // Connects to the X server of $DISPLAY; false without one.
  bool Connect();
  // Becomes the screen's tray host; false when another tray holds the
  // selection or the properties cannot be set.
  bool HostTray();
  // Asks the X window AWindow to close, as a window manager does.
  bool AskToClose(unsigned long AWindow);
  // Moves the pointer to (AX, AY) of the screen; false without a display.
  bool MovePointer(int AX, int AY);
  // Presses or releases the left button where the pointer is.
  bool PressLeftButton(bool ADown);
  // Moves the pointer to (AX, AY) and clicks the left button there.
  bool ClickAt(int AX, int AY);
  // Whether the X window AWindow asks the window manager for no frame (its
  // _MOTIF_WM_HINTS turn every decoration off), as a window manager reads it.
  bool AsksForNoFrame(unsigned long AWindow);
  // A top-level window on the screen whose title (_NET_WM_NAME) holds AName,
  // or 0: a click or a key sent before the window is mapped would go to the
  // desktop instead.
  unsigned long FindWindowTitled(const char *AName);
  // Types AText (lower-case letters, digits and spaces) key by key, as a
  // keyboard does, into whatever window has the keyboard.
  bool TypeText(const char *AText);
  // Holds the key AModifier down (an X key name such as "Super_L" or
  // "Control_L") while the key AKey ("s", "Return") is pressed and released,
  // as a person presses a hot key or a shortcut.
  bool PressChord(const char *AModifier, const char *AKey);
  // Presses and releases the key AKey ("F9") alone, as a person strikes it.
  bool PressKey(const char *AKey);
  // Presses the key AKey down (ADown) or lets it go: held down, the
  // server repeats it as a held key of a keyboard repeats.
  bool HoldKey(const char *AKey, bool ADown);
  // Whether the keyboard's focus is on the top-level window AWindow or
  // inside it, where the keys a person types now will go.
  bool HoldsKeyboard(unsigned long AWindow);
  // The keyboard goes to the desktop, away from every window, as a window
  // manager gives it when a person clicks the desktop or another program.
  bool GiveKeyboardToDesktop();
  // Whether a window manager runs on the screen: one that follows the
  // desktop's window manager hints names its check window on the root.
  bool RunsWindowManager();
  // Starts openbox and waits until it has taken the screen; false when it
  // does not start or has not taken the screen within a minute.
  bool StartWindowManager();
  // Stops the window manager where it is (AHold: the requests of the
  // windows wait in the X server) or lets it go on with what waited.
  void HoldWindowManager(bool AHold);

private:
  void EndWindowManager();

  _XDisplay *fDisplay = nullptr;
  unsigned long fTray = 0;  // the window that owns the tray selection
  int fWindowManager = 0;   // the window manager's process, 0 when none runs
};
