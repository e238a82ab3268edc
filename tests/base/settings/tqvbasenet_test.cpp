// Service endpoints and autorun: https defaults, registry overrides, the token
// sent only to service hosts, and the autostart entry.
#include "base/settings/tqvbasenet.h"

#include "base/settings/tsystemsettings.h"
#include "platform/autorun.h"
#include "platform/registry.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

const QString kServiceKey = QStringLiteral("Software\\Quivet\\Service\\");

// The endpoints can be overridden from these files, so an entry left by another test would change
// the expected defaults.
void clearRegistry() {
  QFile::remove(qvplatform::Registry::defaultMachineFile());
  QFile::remove(qvplatform::Registry::defaultUserFile());
}

} // namespace

// The site functions return bare host names, to be joined with DefApiProto, while the url
// functions return complete addresses. The passport, sync and files hosts are the main site with a
// prefix.
TEST(ServiceEndpoints, DefaultsUseHttpsAndThePartsOfTheHostNames) {
  clearRegistry();
  TQVBaseNet net(nullptr);
  EXPECT_EQ(net.DefApiProto(), QStringLiteral("https://"));
  EXPECT_EQ(net.quivet_main_site(), QStringLiteral("note.quivet.example"));
  EXPECT_EQ(net.quivet_passport_site(), QStringLiteral("passport.note.quivet.example"));
  EXPECT_EQ(net.quivet_sync_site(), QStringLiteral("sync.note.quivet.example"));
  EXPECT_EQ(net.quivet_files_site(), QStringLiteral("files.note.quivet.example"));
  EXPECT_EQ(net.quivet_homepage_url(), QStringLiteral("https://www.quivet.example"));
  EXPECT_EQ(net.quivet_register_url(),
            QStringLiteral("https://note.quivet.example/client/clientpage.aspx?r=register"));
}

TEST(ServiceEndpoints, RegistrySettingsReplaceTheDefaults) {
  clearRegistry();
  qvplatform::Registry registry;
  // Each setting is replaced on its own: the sync site and the scheme change here, while the
  // passport site keeps its default.
  ASSERT_TRUE(registry.write(qvplatform::Registry::Scope::User, kServiceKey,
                             QStringLiteral("ApiProto"), QStringLiteral("http://")));
  ASSERT_TRUE(registry.write(qvplatform::Registry::Scope::User, kServiceKey,
                             QStringLiteral("SyncSite"), QStringLiteral("127.0.0.1:8080")));
  ASSERT_TRUE(registry.write(qvplatform::Registry::Scope::User, kServiceKey,
                             QStringLiteral("CAFile"), QStringLiteral("/data/ca.pem")));
  TQVBaseNet net(nullptr);
  EXPECT_EQ(net.Endpoints().CAFile, QStringLiteral("/data/ca.pem"));
  EXPECT_EQ(net.DefApiProto() + net.quivet_sync_site(), QStringLiteral("http://127.0.0.1:8080"));
  EXPECT_EQ(net.quivet_passport_site(), QStringLiteral("passport.note.quivet.example"));
  // Scheme, host and port must all match the endpoint in force. With http and port 8080
  // configured, port 8081 and https are both refused below.
  EXPECT_TRUE(net.IsServiceHost(QStringLiteral("http://127.0.0.1:8080/api/notes")));
  // Raw quotes and a colon in the query must not keep the host from being recognised.
  EXPECT_TRUE(net.IsServiceHost(
      QStringLiteral("http://127.0.0.1:8080/v1.2/note/1?If-Match=\"version:7\"&r=1")));
  EXPECT_FALSE(net.IsServiceHost(QStringLiteral("http://127.0.0.1:8081/api/notes")));
  EXPECT_FALSE(net.IsServiceHost(QStringLiteral("https://127.0.0.1:8080/api/notes")));
  // Removes the http override so that it doesn't reach later tests.
  clearRegistry();
}

TEST(ServiceEndpoints, TokenGoesOnlyToTheServiceHosts) {
  TQVBaseNet net(nullptr);
  // Sets the defaults directly, so the cases don't depend on what the registry holds.
  net.SetEndpoints(TServiceEndpoints::Defaults());
  // Letter case is ignored and port 443 equals the https default, but any other port or plain http
  // fails. The host must match as a whole: a service name used as a prefix, before an "@" or in
  // the query doesn't count. A user part is refused even before a real service host, and so is an
  // address without a scheme.
  const struct {
    const char *url;
    bool service;
  } cases[] = {
      {"https://sync.note.quivet.example/api/category/all", true},
      {"https://SYNC.note.quivet.example:443/x", true},
      {"https://files.note.quivet.example/Z1AG00", true},
      {"https://passport.note.quivet.example/service/login", true},
      {"https://note.quivet.example/client/clientpage.aspx", true},
      {"http://sync.note.quivet.example/api", false},
      {"https://sync.note.quivet.example:8443/api", false},
      {"https://www.quivet.example/", false},
      {"https://sync.note.quivet.example.evil.test/api", false},
      {"https://sync.note.quivet.example@evil.test/api", false},
      {"https://user@sync.note.quivet.example/api", false},
      {"https://evil.test/?sync.note.quivet.example", false},
      {"sync.note.quivet.example/api", false},
      {"", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(net.IsServiceHost(QString::fromUtf8(c.url)), c.service) << c.url;
}

TEST(SetAutoRun, WritesTheEntryOnceAndRemovesIt) {
  const QString program = QCoreApplication::applicationFilePath();
  qvplatform::AutoRun entry(QStringLiteral("Quivet"));
  // An entry left from an earlier run would make the first call look as if it had written one.
  entry.clear();
  TSystemSettings settings;
  SetAutoRun(settings, true);
  EXPECT_TRUE(settings.IsAutoRun);
  EXPECT_EQ(entry.command(), (QStringList{program, QStringLiteral("/tray")}));

  // An entry naming the program in other letter case counts as present.
  ASSERT_TRUE(entry.set(program.toUpper(), {QStringLiteral("/tray")}));
  // The flag is reset so that the next call has to set it again from the entry it finds.
  settings.IsAutoRun = false;
  SetAutoRun(settings, true);
  EXPECT_TRUE(settings.IsAutoRun);
  // The upper-case path is still there, so the existing entry was not rewritten. The fallbacks
  // turn a missing entry into an empty string, which fails the comparison instead of throwing.
  EXPECT_EQ(entry.command().value_or(QStringList()).value(0), program.toUpper());

  SetAutoRun(settings, false);
  EXPECT_FALSE(settings.IsAutoRun);
  // Turning autorun off removes the whole entry, so there is no command left to read.
  EXPECT_FALSE(entry.command().has_value());
}

TEST(SetAutoRun, AnEntryThatCannotBeWrittenLeavesTheFlag) {
  qvplatform::AutoRun entry(QStringLiteral("Quivet"));
  entry.clear();
  // Makes a folder with a subfolder at the path of the entry file. A file can't be written there
  // or renamed over a folder that isn't empty, so the write fails.
  ASSERT_TRUE(QDir().mkpath(entry.fileName() + QStringLiteral("/blocker")));
  TSystemSettings settings;
  SetAutoRun(settings, true);
  // The flag follows the result of the write, not the request.
  EXPECT_FALSE(settings.IsAutoRun);
  // The folder has to go, or later writes of the entry would fail too.
  QDir(entry.fileName()).removeRecursively();
}
