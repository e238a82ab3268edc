// X11 hot keys (x11hotkeys.h).
#include "desktop/x11hotkeys.h"

#include "platform/loopexit.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <atomic>

namespace {

// The variants of every grab: Caps Lock and Num Lock (Mod2) in any state.
constexpr unsigned int kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr unsigned int kModifierMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// Set by the error handler while a grab is checked (Xlib reports errors
// through one process-wide handler).
std::atomic<bool> gGrabFailed{false};

int RecordGrabError(Display *, XErrorEvent *AError) {
  if (AError->error_code == BadAccess)
    gGrabFailed = true;
  return 0;
}

unsigned int X11Modifiers(uint32_t AModifiers) {
  unsigned int mods = 0;
  if (AModifiers & 1)
    mods |= Mod1Mask;
  if (AModifiers & 2)
    mods |= ControlMask;
  if (AModifiers & 4)
    mods |= ShiftMask;
  if (AModifiers & 8)
    mods |= Mod4Mask;
  return mods;
}

struct TKeyPair {
  uint32_t VirtualKey;
  unsigned long KeySym;
};

constexpr TKeyPair kNamedKeys[] = {
    {106, XK_KP_Multiply}, {107, XK_KP_Add},      {109, XK_KP_Subtract},
    {111, XK_KP_Divide},   {33, XK_Prior},        {34, XK_Next},
    {35, XK_End},          {36, XK_Home},         {37, XK_Left},
    {38, XK_Up},           {39, XK_Right},        {40, XK_Down},
    {45, XK_Insert},       {44, XK_Print},        {145, XK_Scroll_Lock},
    {19, XK_Pause},        {219, XK_bracketleft}, {221, XK_bracketright},
    {220, XK_backslash},   {186, XK_semicolon},   {222, XK_apostrophe},
    {188, XK_comma},       {190, XK_period},      {191, XK_slash},
    {189, XK_minus},       {187, XK_equal},
};

} // namespace

unsigned long VirtualKeyToKeySym(uint32_t AVirtualKey) {
  if (AVirtualKey >= 48 && AVirtualKey <= 57)
    return XK_0 + (AVirtualKey - 48);
  if (AVirtualKey >= 65 && AVirtualKey <= 90)
    return XK_a + (AVirtualKey - 65);
  if (AVirtualKey >= 112 && AVirtualKey <= 123)
    return XK_F1 + (AVirtualKey - 112);
  if (AVirtualKey >= 96 && AVirtualKey <= 105)
    return XK_KP_0 + (AVirtualKey - 96);
  for (const TKeyPair &pair : kNamedKeys) {
    if (pair.VirtualKey == AVirtualKey)
      return pair.KeySym;
  }
  return 0;
}

TX11HotKeys::TX11HotKeys() : fDisplay(XOpenDisplay(nullptr)) {
  if (!fDisplay)
    return;
  fNotifier = std::make_unique<QSocketNotifier>(ConnectionNumber(fDisplay), QSocketNotifier::Read);
  QObject::connect(fNotifier.get(), &QSocketNotifier::activated, fNotifier.get(),
                   [this] { ReadEvents(); });
}

// A process that ends by exit() from its loop may have lost its display:
// the grabs go with the connection, and a call to a server that is gone
// would make Xlib end the process once more, before its data is kept.
TX11HotKeys::~TX11HotKeys() {
  fNotifier.reset();
  if (!fDisplay || qvplatform::uiLoopGone())
    return;
  for (const auto &[id, grab] : fGrabs)
    Ungrab(grab);
  XCloseDisplay(fDisplay);
}

bool TX11HotKeys::Register(uint32_t AId, uint32_t AModifiers, uint32_t AVirtualKey) {
  const unsigned long sym = VirtualKeyToKeySym(AVirtualKey);
  if (!fDisplay || sym == 0 || fGrabs.count(AId))
    return false;
  const int code = XKeysymToKeycode(fDisplay, sym);
  if (code == 0) // AnyKey: never grab every key
    return false;
  const TGrab grab{code, X11Modifiers(AModifiers)};
  for (const auto &[id, other] : fGrabs) {
    if (other.KeyCode == grab.KeyCode && other.Modifiers == grab.Modifiers)
      return false;
  }
  if (!Grab(grab))
    return false;
  fGrabs.emplace(AId, grab);
  return true;
}

void TX11HotKeys::Unregister(uint32_t AId) {
  const auto it = fGrabs.find(AId);
  if (it == fGrabs.end())
    return;
  Ungrab(it->second);
  fGrabs.erase(it);
}

bool TX11HotKeys::Grab(const TGrab &AGrab) {
  const Window root = DefaultRootWindow(fDisplay);
  XSync(fDisplay, False);
  gGrabFailed = false;
  XErrorHandler previous = XSetErrorHandler(RecordGrabError);
  for (unsigned int locks : kLockVariants)
    XGrabKey(fDisplay, AGrab.KeyCode, AGrab.Modifiers | locks, root, True, GrabModeAsync,
             GrabModeAsync);
  XSync(fDisplay, False);
  XSetErrorHandler(previous);
  if (gGrabFailed) {
    Ungrab(AGrab);
    return false;
  }
  return true;
}

void TX11HotKeys::Ungrab(const TGrab &AGrab) {
  if (qvplatform::uiLoopGone())
    return; // as in the destructor
  const Window root = DefaultRootWindow(fDisplay);
  for (unsigned int locks : kLockVariants)
    XUngrabKey(fDisplay, AGrab.KeyCode, AGrab.Modifiers | locks, root);
  XSync(fDisplay, False);
}

void TX11HotKeys::ReadEvents() {
  while (XPending(fDisplay) > 0) {
    XEvent event;
    XNextEvent(fDisplay, &event);
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      continue;
    }
    if (event.type != KeyPress)
      continue;
    const unsigned int mods = event.xkey.state & kModifierMask;
    for (const auto &[id, grab] : fGrabs) {
      if (grab.KeyCode == int(event.xkey.keycode) && grab.Modifiers == mods) {
        // The handler may change the grabs: the loop ends first.
        const uint32_t pressed = id;
        if (OnPressed)
          OnPressed(pressed);
        break;
      }
    }
  }
}
