// The global hot-key manager base: the concrete manager registers the
// account's hot keys with the desktop and runs their commands.
#pragma once

class TQVBaseApp;
class TQVBaseQuivetUser;

class TQVBaseAppHotKey {
public:
  explicit TQVBaseAppHotKey(TQVBaseApp *App) : fApp(App) {}
  virtual ~TQVBaseAppHotKey() = default;
  TQVBaseAppHotKey(const TQVBaseAppHotKey &) = delete;
  TQVBaseAppHotKey &operator=(const TQVBaseAppHotKey &) = delete;

  TQVBaseApp *App() const { return fApp; }

  // Registers the hot keys of AUser's settings.
  virtual void UpdateHotKeys(TQVBaseQuivetUser * /*AUser*/) {}

protected:
  TQVBaseApp *fApp;
};
