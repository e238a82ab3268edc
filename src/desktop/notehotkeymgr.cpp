// The hot-key manager (notehotkeymgr.h).
#include "desktop/notehotkeymgr.h"

#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvbaseusersession.h"
#include "base/settings/tusersettings.h"
#include "platform/quivetappcmd.h"

#include <stdexcept>

namespace {

struct TKeyName {
  const char *Name;
  uint32_t Code;
};

// The named keys in the order they are matched.
constexpr TKeyName kKeyNames[] = {
    {"F1", 112},         {"F2", 113},         {"F3", 114},      {"F4", 115},   {"F5", 116},
    {"F6", 117},         {"F7", 118},         {"F8", 119},      {"F9", 120},   {"F10", 121},
    {"F11", 122},        {"F12", 123},        {"Num0", 96},     {"Num1", 97},  {"Num2", 98},
    {"Num3", 99},        {"Num4", 100},       {"Num5", 101},    {"Num6", 102}, {"Num7", 103},
    {"Num8", 104},       {"Num9", 105},       {"Num*", 106},    {"Num+", 107}, {"Num-", 109},
    {"Num/", 111},       {"PageUp", 33},      {"PageDown", 34}, {"End", 35},   {"Home", 36},
    {"Left", 37},        {"Up", 38},          {"Right", 39},    {"Down", 40},  {"Insert", 45},
    {"PrintScreen", 44}, {"ScrollLock", 145}, {"Pause", 19},    {"[", 219},    {"]", 221},
    {"\\", 220},         {";", 186},          {"'", 222},       {",", 188},    {".", 190},
    {"/", 191},          {"-", 189},          {"=", 187},
};

// Each flag is a bit of its own, so the order of the prefixes in a text does not matter and a
// repeated one changes nothing.
constexpr struct {
  const char *Prefix;
  uint32_t Flag;
} kModifierPrefixes[] = {{"Shift+", 4}, {"Ctrl+", 2}, {"Win+", 8}, {"Alt+", 1}};

// Digits and letters answer their own character code, with letters raised to upper case: "7" gives
// 55, "a" gives 65. Other names are looked up in the table regardless of case. 0 means no known
// key, and callers treat it as no hot key at all.
uint32_t KeyCodeOf(const QString &AKey) {
  if (AKey.size() == 1 && AKey[0] >= u'0' && AKey[0] <= u'9')
    return AKey[0].unicode();
  if (AKey.size() == 1 && AKey[0].toUpper() >= u'A' && AKey[0].toUpper() <= u'Z')
    return AKey[0].toUpper().unicode();
  for (const TKeyName &key : kKeyNames) {
    if (AKey.compare(QLatin1String(key.Name), Qt::CaseInsensitive) == 0)
      return key.Code;
  }
  return 0;
}

// Names are cut the same way when stored and when looked up, so a long name still finds its entry.
// Two names that differ only after NameLength characters are one name.
QString StoredName(const QString &AName) {
  return AName.left(TNoteHotKeyMgr::NameLength);
}

} // namespace

// Strips modifier prefixes until a whole pass finds none, then takes the rest as the key.
// "Ctrl+Shift+A" loses "Ctrl+" in the first pass and "Shift+" in the second, which gives modifiers
// 2 + 4 = 6 and key 65. The passes are repeated because "Shift+" is tried before "Ctrl+" and would
// otherwise be missed here.
void ParseHotKeyText(const QString &AText, uint32_t &AModifiers, uint32_t &AVirtualKey) {
  QString rest = AText;
  AModifiers = 0;
  for (bool found = true; found;) {
    found = false;
    for (const auto &m : kModifierPrefixes) {
      if (rest.startsWith(QLatin1String(m.Prefix), Qt::CaseInsensitive)) {
        rest.remove(0, qsizetype(qstrlen(m.Prefix)));
        AModifiers |= m.Flag;
        found = true;
      }
    }
  }
  AModifiers &= 0xF;
  AVirtualKey = KeyCodeOf(rest);
}

// Without a grabber of the caller's, the X11 one is used.
TNoteHotKeyMgr::TNoteHotKeyMgr(TQVBaseApp *App, std::unique_ptr<THotKeyGrabber> AGrabber)
    : TQVBaseAppHotKey(App),
      fGrabber(AGrabber ? std::move(AGrabber) : std::make_unique<TX11HotKeys>()) {
  fGrabber->OnPressed = [this](uint32_t AId) { HotKeyPressed(uint16_t(AId)); };
}

// The grabs are released while the grabber is still there, and the callback is dropped because it
// holds this object's address.
TNoteHotKeyMgr::~TNoteHotKeyMgr() {
  Clear();
  fGrabber->OnPressed = nullptr;
}

// Run again after a settings change, it updates the entries by name. Blanks are removed first,
// since the parser knows "Ctrl+" but not "Ctrl +". One row that fails does not stop the others.
void TNoteHotKeyMgr::UpdateHotKeys(TQVBaseQuivetUser *AUser) {
  if (!AUser || !AUser->UserSetting())
    return;
  const TUserSettings &s = *AUser->UserSetting();
  const struct {
    const char *Name;
    const QString &Setting;
    uint32_t Command;
  } rows[] = {
      {"Quivet.Switch", s.HotKeyShowQuivet, qvplatform::QuivetAppCmd_SwitchFunctionForm},
      {"Quivet.CaptureScreen", s.HotKeyCaptureScreen, qvplatform::QuivetAppCmd_CaptureScreen},
      {"Quivet.NewNote", s.HotKeyNewNote, qvplatform::QuivetAppCmd_HotKeyNewNote},
      {"Quivet.Search", s.HotKeySearch, qvplatform::QuivetAppCmd_HotKeySearch},
  };
  for (const auto &row : rows) {
    QString text = row.Setting;
    text.remove(u' ');
    const uint32_t command = row.Command;
    AddOrUpdateHotKey(
        QLatin1String(row.Name),
        [command](TNoteHotKeyMgr *Sender) { Sender->PostCommand(command); }, text);
  }
}

// An entry that exists gets only the new key and keeps its first event; AEvent is then unused. The
// exceptions for a duplicate name or key end here as a plain false.
bool TNoteHotKeyMgr::AddOrUpdateHotKey(const QString &AName, THotKeyEvent AEvent,
                                       const QString &AHotKey) {
  try {
    return IndexOfByName(AName) < 0 ? AddHotKey(AName, std::move(AEvent), AHotKey)
                                    : ReSetHotKey(AName, AHotKey);
  } catch (const std::exception &) {
    return false;
  }
}

bool TNoteHotKeyMgr::AddHotKey(const QString &AName, THotKeyEvent AEvent, const QString &AHotKey) {
  uint32_t mod = 0;
  uint32_t vk = 0;
  ParseHotKeyText(AHotKey, mod, vk);
  return AddHotKey(AName, std::move(AEvent), mod, vk);
}

// No usable key and a refused grab answer false, while a name or key already in the list throws.
// In each of these cases the list stays as it was.
bool TNoteHotKeyMgr::AddHotKey(const QString &AName, THotKeyEvent AEvent, uint32_t AMod,
                               uint32_t AVK) {
  if (AVK == 0) // invariant 1
    return false;
  if (IndexOfByName(AName) >= 0)
    throw std::runtime_error("Error TNoteHotKeyMgr.CreateHotKey Duplicate Name!");
  if (IndexOfByModVk(AMod, AVK) >= 0)
    throw std::runtime_error("Error TNoteHotKeyMgr.CreateHotKey Duplicate Key!");
  auto item = std::make_unique<THotKeyItem>();
  item->Name = StoredName(AName);
  item->Modifiers = AMod;
  item->VirtualKey = AVK;
  item->Event = std::move(AEvent);
  item->Atom = NextAtom();
  // The entry is listed only after the grab succeeds, so a refused one is dropped with its
  // identifier.
  item->IsRegistered = fGrabber->Register(item->Atom, AMod, AVK);
  if (!item->IsRegistered)
    return false;
  item->IsActive = true;
  fList.push_back(std::move(item));
  return true;
}

bool TNoteHotKeyMgr::ReSetHotKey(const QString &AName, const QString &AHotKey) {
  uint32_t mod = 0;
  uint32_t vk = 0;
  ParseHotKeyText(AHotKey, mod, vk);
  return ReSetHotKey(AName, mod, vk);
}

// The name must be in the list already; an unknown one throws.
bool TNoteHotKeyMgr::ReSetHotKey(const QString &AName, uint32_t AMod, uint32_t AVK) {
  const int index = IndexOfByName(AName);
  if (index < 0)
    throw std::out_of_range("TNoteHotKeyMgr.ReSetHotKey: no such entry");
  return ReRegisterHotKeyItem(*fList[size_t(index)], AMod, AVK);
}

// Moves an entry to another key, or tries its own key again when that is not registered. An
// unchanged, registered key is not grabbed anew.
bool TNoteHotKeyMgr::ReRegisterHotKeyItem(THotKeyItem &AItem, uint32_t AMod, uint32_t AVK) {
  if (AVK == 0) { // invariant 1: the key is gone, the entry stays
    if (AItem.Atom)
      fGrabber->Unregister(AItem.Atom);
    AItem.Atom = 0;
    AItem.IsRegistered = AItem.IsActive = false;
    AItem.Modifiers = AItem.VirtualKey = 0;
    return false;
  }
  const bool same = AItem.Modifiers == AMod && AItem.VirtualKey == AVK;
  if (!same || !AItem.IsRegistered) {
    const int holder = IndexOfByModVk(AMod, AVK);
    // The entry may find itself here when it retries its own key; only another holder is a
    // conflict. The test comes before the release below, so a conflict leaves the old grab
    // working.
    if (holder >= 0 && fList[size_t(holder)].get() != &AItem) // invariant 2
      return false;
    if (AItem.Atom)
      fGrabber->Unregister(AItem.Atom);
    // The new identifier differs from the old one, which is still in the list at this point. A
    // late press under the old identifier then finds no entry.
    AItem.Atom = NextAtom();
    AItem.IsRegistered = fGrabber->Register(AItem.Atom, AMod, AVK);
    // The new combination is recorded only when its grab succeeds.
    if (AItem.IsRegistered) {
      AItem.Modifiers = AMod;
      AItem.VirtualKey = AVK;
    }
  }
  AItem.IsActive = AItem.IsRegistered;
  return AItem.IsRegistered;
}

// Finds out by trying: the key is grabbed and let go at once. A key that an entry of this manager
// holds answers true without a trial, whichever entry it is.
bool TNoteHotKeyMgr::CanRegister(const QString &AHotKey) {
  uint32_t modifiers = 0;
  uint32_t key = 0;
  ParseHotKeyText(AHotKey, modifiers, key);
  if (key == 0)
    return false;
  if (IndexOfByModVk(modifiers, key) >= 0)
    return true;
  // No entry carries this identifier, so a press during the trial is ignored by HotKeyPressed.
  const uint16_t probe = NextAtom();
  if (!fGrabber->Register(probe, modifiers, key))
    return false;
  fGrabber->Unregister(probe);
  return true;
}

int TNoteHotKeyMgr::IndexOfByName(const QString &AName) const {
  const QString name = StoredName(AName);
  for (size_t i = 0; i < fList.size(); ++i) {
    if (fList[i]->Name.compare(name, Qt::CaseInsensitive) == 0)
      return int(i);
  }
  return -1;
}

// Entries without a key hold 0 and 0, so callers must turn away a key of 0 first, or they would
// match such an entry.
int TNoteHotKeyMgr::IndexOfByModVk(uint32_t AMod, uint32_t AVK) const {
  for (size_t i = 0; i < fList.size(); ++i) {
    if (fList[i]->Modifiers == AMod && fList[i]->VirtualKey == AVK)
      return int(i);
  }
  return -1;
}

// Entries without a key carry 0 here too, which is why HotKeyPressed refuses 0 before it asks.
int TNoteHotKeyMgr::IndexOfByAtom(uint16_t AAtom) const {
  for (size_t i = 0; i < fList.size(); ++i) {
    if (fList[i]->Atom == AAtom)
      return int(i);
  }
  return -1;
}

// Releases the grabs from the newest entry to the oldest, passing over entries that hold none, and
// only then frees the entries.
void TNoteHotKeyMgr::Clear() {
  for (auto it = fList.rbegin(); it != fList.rend(); ++it) {
    if ((*it)->IsRegistered && (*it)->Atom)
      fGrabber->Unregister((*it)->Atom);
    (*it)->IsRegistered = false;
  }
  fList.clear();
}

// The grabber calls this with the identifier given at registration. An unknown identifier, an
// inactive entry or a disabled manager makes the press do nothing.
void TNoteHotKeyMgr::HotKeyPressed(uint16_t AAtom) {
  if (!fEnabled || AAtom == 0)
    return;
  const int index = IndexOfByAtom(AAtom);
  if (index < 0)
    return;
  const THotKeyItem &item = *fList[size_t(index)];
  if (!item.IsActive || !item.Event)
    return;
  // Whatever the event throws is dropped here, so that it does not travel back into the grabber
  // that made the call.
  try {
    item.Event(this);
  } catch (...) {
  }
}

// Counts on from the last number instead of filling gaps: after 5 comes 6, even when 3 has been
// released.
uint16_t TNoteHotKeyMgr::NextAtom() {
  // 0 means none; identifiers of listed entries are never handed out twice.
  do {
    ++fLastAtom;
  } while (fLastAtom == 0 || IndexOfByAtom(fLastAtom) >= 0);
  return fLastAtom;
}

// While the current user is locally locked, any command is replaced by the one for showing or
// logging in, so a hot key cannot start a new note or a search past the lock. With no session or
// user the command goes out unchanged.
void TNoteHotKeyMgr::PostCommand(uint32_t ACommand) {
  TQVBaseUserSession *session = fApp->UserSession();
  TQVBaseQuivetUser *user = session ? session->CurrentUser() : nullptr;
  if (user && user->IsLocalLocked())
    ACommand = qvplatform::QuivetAppCmd_ShowOrLogin;
  fApp->PostMessage(qvplatform::QuivetAppCmd, int32_t(ACommand), 0);
}
