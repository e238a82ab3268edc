// The sign-in result reaching the account store (see loginsuccess.h).
#include "session/loginsuccess.h"

#include "base/account/tquivetuser.h"
#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvbaseusersession.h"
#include "base/model/tqvbaseuserstore.h"
#include "base/settings/tsystemsettings.h"

// Turns the sign-in controller's result into a stored account and then into the session's current
// user. Settings and account row are written before the session is asked, so they stay written
// even when the session does not take the account. Without a session the account is returned after
// saving, with no login.
TQVBaseQuivetUser *DoOnLoginSuccess(TQVBaseApp &App, TQVBaseUserLogin &ALogin) {
  PRT_LoginUserInfo info = ALogin.GetLoginUserInfo();
  TQVBaseUserStore *store = App.UserStore();
  if (!info || !store || ALogin.LoginStatus() != loginSuccess || info->UserID == 0)
    return nullptr;
  if (info->LoginType == loginUnknown)
    info->LoginType = ALogin.LoginType();
  TQVBaseQuivetUser *user = store->QuivetUserByUserID(nullptr, info->UserID);
  if (user)
    user->UpdateLoginInfo(info);
  else
    user = store->NewQuivetUser(info);
  if (!user)
    return nullptr;
  const bool keep = ALogin.IsKeepLogin();
  App.SystemSettings().LastLoginUserEntityID = keep ? user->LocalID() : -1;
  // The sign-in dialog offers the same choice the next time it opens.
  App.SystemSettings().IsLastUserCheckAutoLogin = keep;
  SaveSystemSettingsToDB(App.SystemSettings(), *store);
  user->SaveChanges(nullptr, keep);
  CopyLoginUserInfo(*user, info);
  TQVBaseUserSession *session = App.UserSession();
  if (!session)
    return user;
  session->Login(user);
  // Login()'s outcome is read from the session itself: if another account or none is current, the
  // caller gets nullptr.
  return session->CurrentUser() == user ? user : nullptr;
}
