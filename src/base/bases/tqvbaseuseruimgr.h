// The per-account UI holder kept in the account data: it only links the
// application and the account it was made for.
#pragma once

class TQVBaseApp;
class TQVBaseQuivetUser;

class TQVBaseUserUIMgr {
public:
  TQVBaseUserUIMgr(TQVBaseApp *App, TQVBaseQuivetUser *AUser) : fApp(App), fUser(AUser) {}
  virtual ~TQVBaseUserUIMgr() = default;
  TQVBaseUserUIMgr(const TQVBaseUserUIMgr &) = delete;
  TQVBaseUserUIMgr &operator=(const TQVBaseUserUIMgr &) = delete;

  TQVBaseApp *App() const { return fApp; }
  TQVBaseQuivetUser *User() const { return fUser; }

private:
  TQVBaseApp *fApp;
  TQVBaseQuivetUser *fUser;
};
