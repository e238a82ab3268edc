// A sign-out from the tray followed at once by the end of the program (the
// application object's Finalize, as the program's end runs it): the
// service's answer to the token's revocation comes late, and the end waits
// for it within its bound, so the service has forgotten the token by the
// time the program is gone.
#include "clientfixture.h"

namespace {

class SignOutEndToEnd : public ClientEndToEnd {};

TEST_F(SignOutEndToEnd, ASignOutFollowedAtOnceByTheEndStillRevokesTheToken) {
  SignInAsTheNotepadDoes();
  fService.AddFault({{"path", "^/service/logout"}, {"delayMs", 800}});
  fService.ClearLog();
  Tray(QStringLiteral("注销"));
  ASSERT_TRUE(qvtest::waitUntil([this] { return User() == nullptr; }, kWait));
  fApp->Finalize();
  fApp.reset();
  QStringList answered;
  for (const QJsonValue &entry : fService.WholeLog())
    answered << entry.toObject().value(u"path").toString();
  EXPECT_TRUE(answered.contains(QStringLiteral("/service/logout")))
      << answered.join(u' ').toStdString();
}

} // namespace
