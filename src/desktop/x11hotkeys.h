// System-wide hot keys on X11: passive key grabs on the root window.
//
// The Windows code registers a hot key (modifiers + virtual-key code) under
// an identifier and receives a message when it is pressed.  Here a key
// grab on the root window of an X connection of our own does the same:
//
//   modifiers  Alt 1 -> Mod1, Ctrl 2 -> Control, Shift 4 -> Shift, Win 8 -> Mod4
//   key        the virtual-key code -> a key symbol -> the keyboard's key code
//   variants   every grab is made four times, with and without Caps Lock and
//              Num Lock, so a hot key works whatever their state
//
// A grab another client holds fails (BadAccess): the registration fails, as
// on Windows.  Key code 0 would be AnyKey, a grab of every key with those
// modifiers, so a key that maps to nothing is refused before any grab.
// Without an X display (a console, Wayland) every registration fails.
//
// Presses are read from the connection on the UI loop (a socket notifier)
// and reported through OnPressed with the registration's identifier.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;

// The registrar the hot-key manager talks to; tests give it a fake.
class THotKeyGrabber {
public:
  virtual ~THotKeyGrabber() = default;
  // False when the combination cannot be registered.
  virtual bool Register(uint32_t AId, uint32_t AModifiers, uint32_t AVirtualKey) = 0;
  virtual void Unregister(uint32_t AId) = 0;
  std::function<void(uint32_t AId)> OnPressed;
};

// The key symbol of a virtual-key code of the hot-key table; 0 for none.
unsigned long VirtualKeyToKeySym(uint32_t AVirtualKey);

class TX11HotKeys : public THotKeyGrabber {
public:
  // Opens a connection to $DISPLAY; without one every Register fails.
  TX11HotKeys();
  ~TX11HotKeys() override;

  bool HasDisplay() const { return fDisplay != nullptr; }
  bool Register(uint32_t AId, uint32_t AModifiers, uint32_t AVirtualKey) override;
  void Unregister(uint32_t AId) override;

private:
  struct TGrab {
    int KeyCode;
    unsigned int Modifiers;
  };
  void ReadEvents();
  bool Grab(const TGrab &AGrab);
  void Ungrab(const TGrab &AGrab);

  struct _XDisplay *fDisplay = nullptr;
  std::unique_ptr<QSocketNotifier> fNotifier;
  std::map<uint32_t, TGrab> fGrabs;
};
