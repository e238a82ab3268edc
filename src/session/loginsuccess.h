// What a successful sign-in does to the account store and the session:
// the step the application runs for QuivetAppCmd_LoginDone.
//
//   1. the sign-in kind of the result is the controller's when the result
//      names none;
//   2. the account is the store's account of that user id, updated with the
//      result (UpdateLoginInfo), or a new account made from it;
//   3. LastLoginUserEntityID := the account's local id when "keep login" is
//      on, else -1, and the "keep login" choice is kept for the next sign-in
//      dialog; the system settings and the account's row are saved;
//   4. names, VIP flag, quotas, token and kind are copied into the account;
//   5. the session signs the account in; an account whose store another
//      process owns stays closed (the session tells the person).
// Nothing happens unless the controller's status is loginSuccess with a
// user id other than 0.  The caller frees the controller afterwards.
#pragma once

class TQVBaseApp;
class TQVBaseQuivetUser;
class TQVBaseUserLogin;

// The account signed in, or nullptr when it was not (nothing done, or its
// store owned by another process).
TQVBaseQuivetUser *DoOnLoginSuccess(TQVBaseApp &App, TQVBaseUserLogin &ALogin);
