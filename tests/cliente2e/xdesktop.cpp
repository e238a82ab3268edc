// The test's own tray host and window manager's close; see xdesktop.h.
#include "xdesktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Plays the desktop's part for the tests over an Xlib connection of its own: it owns the system
// tray, asks windows to close, fakes pointer and keys through XTest, reads window properties and
// runs openbox as a child process. Connect() comes first; without fDisplay the calls that need the
// server report failure. Xlib queues requests, so the calls that send input or messages end in
// XSync: on return the server has handled them, but the client may not have reacted yet, and the
// caller waits for that. fWindowManager is the child's pid, 0 while there is none.
constexpr long kHorizontal = 0; // _NET_SYSTEM_TRAY_ORIENTATION_HORZ

// False lets the server create a name it has not met, so a fresh server yields a usable atom too.
Atom Intern(Display *ADisplay, const char *AName) {
  return XInternAtom(ADisplay, AName, False);
}

// Xlib takes format 32 data as an array of long even where long has 64 bits, hence the long
// parameter and count of 1.
bool SetCardinal(Display *ADisplay, Window AWindow, const char *AName, Atom AType, long AValue) {
  return XChangeProperty(ADisplay, AWindow, Intern(ADisplay, AName), AType, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char *>(&AValue), 1) != 0;
}

// AMask picks the receiver: NoEventMask reaches the client that created ATo, another mask the
// clients that selected those events on it. True means sent, not acted upon.
bool Send(Display *ADisplay, Window ATo, long AMask, XClientMessageEvent AMessage) {
  AMessage.type = ClientMessage;
  AMessage.format = 32;
  XEvent event{};
  event.xclient = AMessage;
  return XSendEvent(ADisplay, ATo, False, AMask, &event) != 0 && XSync(ADisplay, False) != 0;
}

} // namespace

// Closing the connection also makes the server destroy fTray and give up the tray selection.
XDesktop::~XDesktop() {
  EndWindowManager();
  if (fDisplay)
    XCloseDisplay(fDisplay);
}

bool XDesktop::Connect() {
  fDisplay = XOpenDisplay(nullptr);
  return fDisplay != nullptr;
}

bool XDesktop::HostTray() {
  if (!fDisplay)
    return false;
  const int screen = DefaultScreen(fDisplay);
  const Window root = RootWindow(fDisplay, screen);
  fTray = XCreateSimpleWindow(fDisplay, root, 0, 0, 1, 1, 0, 0, 0);
  // Each screen has its own tray selection; screen 0 gives _NET_SYSTEM_TRAY_S0.
  const Atom selection = Intern(fDisplay, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str());
  const auto visual = static_cast<long>(XVisualIDFromVisual(DefaultVisual(fDisplay, screen)));
  // Both properties are set before the selection is claimed, so a client answering the
  // announcement below finds them in place.
  if (!SetCardinal(fDisplay, fTray, "_NET_SYSTEM_TRAY_ORIENTATION", XA_CARDINAL, kHorizontal) ||
      !SetCardinal(fDisplay, fTray, "_NET_SYSTEM_TRAY_VISUAL", XA_VISUALID, visual))
    return false;
  XSetSelectionOwner(fDisplay, selection, fTray, CurrentTime);
  // XSetSelectionOwner reports no refusal, so the owner is read back.
  if (XGetSelectionOwner(fDisplay, selection) != fTray)
    return false;
  // Tells clients already running, which watch the root window, that a tray has appeared; later
  // ones find the selection's owner by themselves.
  XClientMessageEvent manager{};
  manager.window = root;
  manager.message_type = Intern(fDisplay, "MANAGER");
  manager.data.l[0] = CurrentTime;
  manager.data.l[1] = static_cast<long>(selection);
  manager.data.l[2] = static_cast<long>(fTray);
  return Send(fDisplay, root, StructureNotifyMask, manager);
}

// Asks as a title bar's close button does: the window's own client decides whether to close, so
// true does not mean that the window has gone.
bool XDesktop::AskToClose(unsigned long AWindow) {
  if (!fDisplay)
    return false;
  XClientMessageEvent close{};
  close.window = AWindow;
  close.message_type = Intern(fDisplay, "WM_PROTOCOLS");
  close.data.l[0] = static_cast<long>(Intern(fDisplay, "WM_DELETE_WINDOW"));
  close.data.l[1] = CurrentTime;
  return Send(fDisplay, AWindow, NoEventMask, close);
}

bool XDesktop::MovePointer(int AX, int AY) {
  return fDisplay && XTestFakeMotionEvent(fDisplay, DefaultScreen(fDisplay), AX, AY, CurrentTime) &&
         XSync(fDisplay, False);
}

// The button stays down until a call with false, so a drag is press, moves, release.
bool XDesktop::PressLeftButton(bool ADown) {
  return fDisplay && XTestFakeButtonEvent(fDisplay, Button1, ADown ? True : False, CurrentTime) &&
         XSync(fDisplay, False);
}

bool XDesktop::ClickAt(int AX, int AY) {
  return MovePointer(AX, AY) && PressLeftButton(true) && PressLeftButton(false);
}

// A window without the property gives no data and counts as framed. Flags 2 with decorations 0
// gives true; flags 1 gives false, since the decorations value is then not declared as given.
bool XDesktop::AsksForNoFrame(unsigned long AWindow) {
  // _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
  constexpr unsigned long kDecorationsGiven = 1UL << 1;
  if (!fDisplay)
    return false;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  const Atom hints = Intern(fDisplay, "_MOTIF_WM_HINTS");
  if (XGetWindowProperty(fDisplay, AWindow, hints, 0, 5, False, hints, &type, &format, &count,
                         &after, &data) != Success ||
      !data)
    return false;
  const auto *values = reinterpret_cast<const unsigned long *>(data);
  const bool noFrame =
      format == 32 && count >= 3 && (values[0] & kDecorationsGiven) && values[2] == 0;
  XFree(data);
  return noFrame;
}

// Looks at the root's direct children, so a client window that a window manager has put inside a
// frame is not itself found. AName may be any part of the title; 0 means no match.
unsigned long XDesktop::FindWindowTitled(const char *AName) {
  if (!fDisplay)
    return 0;
  Window root = 0, parent = 0;
  Window *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(fDisplay, DefaultRootWindow(fDisplay), &root, &parent, &children, &count))
    return 0;
  const Atom name = Intern(fDisplay, "_NET_WM_NAME");
  const Atom utf8 = Intern(fDisplay, "UTF8_STRING");
  unsigned long found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long length = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(fDisplay, children[i], name, 0, 1024, False, utf8, &type, &format,
                           &length, &after, &data) == Success &&
        data) {
      // The title alone is not enough: a window created but not shown can carry it too.
      XWindowAttributes attributes;
      if (std::string(reinterpret_cast<const char *>(data), length).find(AName) !=
              std::string::npos &&
          XGetWindowAttributes(fDisplay, children[i], &attributes) &&
          attributes.map_state == IsViewable)
        found = children[i];
      XFree(data);
    }
  }
  if (children)
    XFree(children);
  return found;
}

// A letter or digit is its own keysym name, but a space is not, hence its special case;
// punctuation such as a comma has a longer name and ends the call with false. No Shift is pressed,
// so the text must need none. Characters before a failing one have already been sent.
bool XDesktop::TypeText(const char *AText) {
  if (!fDisplay)
    return false;
  for (const char *at = AText; *at; ++at) {
    const char name[2] = {*at, 0};
    const KeySym symbol = *at == ' ' ? XK_space : XStringToKeysym(name);
    const KeyCode key = XKeysymToKeycode(fDisplay, symbol);
    if (symbol == NoSymbol || key == 0 || !XTestFakeKeyEvent(fDisplay, key, True, CurrentTime) ||
        !XTestFakeKeyEvent(fDisplay, key, False, CurrentTime))
      return false;
  }
  return XSync(fDisplay, False) != 0;
}

bool XDesktop::PressChord(const char *AModifier, const char *AKey) {
  if (!fDisplay)
    return false;
  const KeyCode modifier = XKeysymToKeycode(fDisplay, XStringToKeysym(AModifier));
  const KeyCode key = XKeysymToKeycode(fDisplay, XStringToKeysym(AKey));
  // Checked before the first press, so a key missing from the keyboard map leaves nothing held
  // down.
  if (modifier == 0 || key == 0)
    return false;
  const bool sent = XTestFakeKeyEvent(fDisplay, modifier, True, CurrentTime) &&
                    XTestFakeKeyEvent(fDisplay, key, True, CurrentTime) &&
                    XTestFakeKeyEvent(fDisplay, key, False, CurrentTime);
  // The modifier goes up even when a press failed, or every later key of
  // the run would arrive with it held.
  return XTestFakeKeyEvent(fDisplay, modifier, False, CurrentTime) && sent &&
         XSync(fDisplay, False) != 0;
}

bool XDesktop::PressKey(const char *AKey) {
  return HoldKey(AKey, true) && HoldKey(AKey, false);
}

// The caller pairs each true with a false, as PressKey does.
bool XDesktop::HoldKey(const char *AKey, bool ADown) {
  if (!fDisplay)
    return false;
  const KeyCode key = XKeysymToKeycode(fDisplay, XStringToKeysym(AKey));
  return key != 0 && XTestFakeKeyEvent(fDisplay, key, ADown ? True : False, CurrentTime) &&
         XSync(fDisplay, False) != 0;
}

// Reads the property a window manager following the EWMH convention sets on the root; its presence
// is the whole test.
bool XDesktop::RunsWindowManager() {
  if (!fDisplay)
    return false;
  Atom type = 0;
  int format = 0;
  unsigned long length = 0, after = 0;
  unsigned char *data = nullptr;
  const bool named =
      XGetWindowProperty(fDisplay, DefaultRootWindow(fDisplay),
                         Intern(fDisplay, "_NET_SUPPORTING_WM_CHECK"), 0, 1, False, XA_WINDOW,
                         &type, &format, &length, &after, &data) == Success &&
      data && length == 1;
  if (data)
    XFree(data);
  return named;
}

bool XDesktop::StartWindowManager() {
  char program[] = "openbox";
  char noSession[] = "--sm-disable";
  char *arguments[] = {program, noSession, nullptr};
  pid_t pid = 0;
  // One manager at a time. The child inherits the environment, and with it the DISPLAY that
  // Connect() used.
  if (!fDisplay || fWindowManager != 0 ||
      posix_spawnp(&pid, program, nullptr, nullptr, arguments, environ) != 0)
    return false;
  fWindowManager = pid;
  // Another program's step: nothing of this process's to serve meanwhile.
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!RunsWindowManager()) {
    // Notices an early exit and reaps the child; clearing the pid keeps later signals from
    // reaching an unrelated process. On the timeout below the pid stays, so EndWindowManager()
    // still ends the child.
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      fWindowManager = 0;
      return false;
    }
    if (std::chrono::steady_clock::now() > until)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A stopped manager keeps its X connection, so events for it pile up until SIGCONT. Releasing one
// that is not held, or when none runs, does nothing, so a teardown may do it unconditionally.
void XDesktop::HoldWindowManager(bool AHold) {
  if (fWindowManager != 0)
    ::kill(fWindowManager, AHold ? SIGSTOP : SIGCONT);
}

void XDesktop::EndWindowManager() {
  if (fWindowManager == 0)
    return;
  // A held one must run to end.
  ::kill(fWindowManager, SIGCONT);
  ::kill(fWindowManager, SIGTERM);
  // Blocks until the manager has exited, so no zombie stays and the pid can be forgotten.
  waitpid(fWindowManager, nullptr, 0);
  fWindowManager = 0;
}

bool XDesktop::HoldsKeyboard(unsigned long AWindow) {
  if (!fDisplay)
    return false;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(fDisplay, &focus, &revert);
  // The focus may sit on a child of the top-level window (a toolkit's own
  // focus proxy): walk up to the top.
  while (focus != 0 && focus != PointerRoot && focus != AWindow) {
    Window root = 0, parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(fDisplay, focus, &root, &parent, &children, &count))
      return false;
    if (children)
      XFree(children);
    // A top-level window's parent is the root; 0 ends the walk there, and the answer is false.
    focus = parent == root ? 0 : parent;
  }
  return focus == AWindow;
}

// With PointerRoot no window holds the focus, and keys go to whatever lies under the pointer.
bool XDesktop::GiveKeyboardToDesktop() {
  return fDisplay && XSetInputFocus(fDisplay, PointerRoot, RevertToPointerRoot, CurrentTime) &&
         XSync(fDisplay, False);
}
