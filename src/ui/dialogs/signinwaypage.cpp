// The page of a way of signing in that the account site does not give (see
// signinwaypage.h).
#include "ui/dialogs/signinwaypage.h"

bool TSignInWayPage::FirstPageFailed(int AHttpStatus, bool AIsMainFrame) {
  if (!AIsMainFrame || fShown)
    return false;
  fShown = true;
  // Status 0: the engine had no answer (refused, unreachable, or cut off).
  fUnserved = AHttpStatus == 0 || AHttpStatus >= 400;
  return fUnserved;
}

QString SignInWayUnservedText(const QString &AWay) {
  return QStringLiteral("此服务不提供%1登录，请用账号和密码登录。").arg(AWay);
}
