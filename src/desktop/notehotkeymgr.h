// The hot-key manager: the account's four system-wide hot keys, each kept
// under a name and turned into a command to the command window.
//
// Hot-key text (the account settings): any of "Shift+", "Ctrl+", "Win+",
// "Alt+" in any order and case, then one key name ("0".."9", "A".."Z",
// "F1".."F12", "Num0".."Num9", "Num*", "Num+", "Num-", "Num/", "PageUp",
// "PageDown", "End", "Home", "Left", "Up", "Right", "Down", "Insert",
// "PrintScreen", "ScrollLock", "Pause", "[", "]", "\", ";", "'", ",", ".",
// "/", "-", "="), parsed to modifier flags (Alt 1, Ctrl 2, Shift 4, Win 8)
// and a virtual-key code.
//
// Invariants:
//   1. A setting without a key registers nothing, whatever its modifiers
//      ("Ctrl+" would be a grab of every Ctrl shortcut on X11); an entry
//      whose setting loses its key is unregistered and stays listed.
//   2. No two entries hold the same combination: checked when an entry is
//      made and when it is re-registered.
//   3. A hot key pressed while the account is locked never reveals its
//      windows: it asks for the main window or the unlock dialog instead
//      (QuivetAppCmd_ShowOrLogin) of running its command.
//   4. While Enabled is false presses are ignored (the keys stay held).
#pragma once

#include "base/bases/tqvbaseapphotkey.h"
#include "desktop/x11hotkeys.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TNoteHotKeyMgr;

using THotKeyEvent = std::function<void(TNoteHotKeyMgr *Sender)>;

struct THotKeyItem {
  QString Name;      // the first 32 characters of the entry's name
  uint16_t Atom = 0; // the identifier the key is registered under; 0 none
  uint32_t Modifiers = 0;
  uint32_t VirtualKey = 0;
  bool IsActive = false;
  THotKeyEvent Event;
  bool IsRegistered = false;
};

// Modifier flags and key code of a hot-key text (key 0 when it names none).
void ParseHotKeyText(const QString &AText, uint32_t &AModifiers, uint32_t &AVirtualKey);

class TNoteHotKeyMgr : public TQVBaseAppHotKey {
public:
  static constexpr int NameLength = 32;

  // AGrabber: the system's registrar; X11 when not given.
  explicit TNoteHotKeyMgr(TQVBaseApp *App, std::unique_ptr<THotKeyGrabber> AGrabber = nullptr);
  ~TNoteHotKeyMgr() override;

  // The four hot keys of AUser's settings; nothing for nullptr.
  void UpdateHotKeys(TQVBaseQuivetUser *AUser) override;

  bool AddOrUpdateHotKey(const QString &AName, THotKeyEvent AEvent, const QString &AHotKey);
  // Raise std::runtime_error for a duplicate name or combination.
  bool AddHotKey(const QString &AName, THotKeyEvent AEvent, const QString &AHotKey);
  bool AddHotKey(const QString &AName, THotKeyEvent AEvent, uint32_t AMod, uint32_t AVK);
  bool ReSetHotKey(const QString &AName, const QString &AHotKey);
  bool ReSetHotKey(const QString &AName, uint32_t AMod, uint32_t AVK);

  // Whether AHotKey could be held now: one of this manager's own keys, or
  // a combination no other program holds (tried and let go at once).
  // False for a text without a key.
  bool CanRegister(const QString &AHotKey);

  int IndexOfByName(const QString &AName) const;
  int IndexOfByModVk(uint32_t AMod, uint32_t AVK) const;
  int IndexOfByAtom(uint16_t AAtom) const;
  void Clear();

  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool AValue) { fEnabled = AValue; }
  int Count() const { return int(fList.size()); }
  const THotKeyItem &Item(int AIndex) const { return *fList[size_t(AIndex)]; }

  // A registered key was pressed (the hidden window's hot-key message).
  void HotKeyPressed(uint16_t AAtom);

private:
  bool ReRegisterHotKeyItem(THotKeyItem &AItem, uint32_t AMod, uint32_t AVK);
  uint16_t NextAtom();
  // The command of one of the four keys, or the unlock request (invariant 3).
  void PostCommand(uint32_t ACommand);

  std::unique_ptr<THotKeyGrabber> fGrabber;
  std::vector<std::unique_ptr<THotKeyItem>> fList;
  bool fEnabled = true;
  uint16_t fLastAtom = 0;
};
