// The child side of the kill tests: runs one step of a tool and ends the
// process with SIGKILL at the named point.  Skipped in an ordinary run.
#include "desktopfixture.h"
#include "movefixture.h"

#include "desktop/programswitch.h"
#include "desktop/quivet_utils_store.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

void killAt(const char *AStep) {
  if (qvtest::childKillAt() == QLatin1String(AStep))
    ::raise(SIGKILL);
}

TEST(DesktopChild, Run) {
  if (!qvtest::isChildRun())
    GTEST_SKIP() << "runs only as the child of a kill test";
  const QStringList args = qvtest::childArgs();
  if (qvtest::childMode() == u"switch") {
    ASSERT_EQ(args.size(), 2);
    QString error;
    SwitchProgramFolder(args[0], args[1], QStringLiteral("quivet"), error, killAt);
  } else if (qvtest::childMode() == u"move") {
    ASSERT_EQ(args.size(), 1);
    qvtest::useEnvironmentOf(args[0]);
    qvtest::StartedClient client;
    CheckDataStorePath(client.app, {{}, {}, killAt});
  }
  FAIL() << "the child was not killed at " << qvtest::childKillAt().toStdString();
}

} // namespace
