// The page of one way of signing in (WeChat, QQ, Sina Weibo, the group's
// account service) or of registering that the account site does not give.
//
// A sign-in browser (the WeChat tab, every sign-in sub-window) opens on the
// account site's page of its way.  When that first page cannot be had --
// the site answers it with an HTTP error, or not at all, and the engine
// would put its own error page (in English) in front of the person -- the
// site does not offer that way: the local note service, for one, serves
// none of them.  The sign-in window then says so in Chinese, and the person
// signs in with an account.  Only the first page counts: once a page of the
// way has shown, a later load that fails is the person's own navigation in
// it.
#pragma once

#include <QString>

class TSignInWayPage {
public:
  // A load end of the browser's frame; true for the failure of the first
  // page of the main frame (and only for that one).
  bool FirstPageFailed(int AHttpStatus, bool AIsMainFrame);
  // The first page failed: the way is not offered.
  bool IsUnserved() const { return fUnserved; }

private:
  bool fShown = false;
  bool fUnserved = false;
};

// What the sign-in window says of the way AWay ("QQ", "微信") that the
// account site does not offer.
QString SignInWayUnservedText(const QString &AWay);
