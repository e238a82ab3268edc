// The program itself: its certificates, its state file across a restart,
// plain HTTP by a flag, its command line and the client settings it writes.
#include "serviceclient.h"

#include "platform/registry.h"
#include "testenv.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

const QString kProgram = QStringLiteral(NOTESERVICE_PATH);

// A file that cannot be opened gives an empty array, the same as an empty file, so the result
// alone does not tell the two apart.
QByteArray fileBytes(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(NoteServiceProcessTest, HttpsIsTrustedOnlyThroughItsOwnCaAndStateSurvivesARestart) {
  const QString readyFile = qvtest::makeTempDir() + QStringLiteral("/ready");
  qvtest::NoteServiceProcess service;
  ASSERT_TRUE(service.start(kProgram, {QStringLiteral("--ready-file"), readyFile}))
      << service.errorText().toStdString();
  EXPECT_EQ(service.scheme(), u"https");
  EXPECT_EQ(service.caFile(), service.dataDir() + QStringLiteral("/ca.pem"));
  // Qt keeps the group bits in 0x0070 and the others' bits in 0x0007. A key file with mode 0644
  // would leave 0x0044 after the mask and fail; one with mode 0600 leaves 0.
  for (const char *secret : {"/ca.key", "/server.key"})
    EXPECT_EQ(QFile::permissions(service.dataDir() + QLatin1String(secret)) & 0x0077, 0) << secret;

  // This client is given no CA file, so the handshake itself has to fail: the result then holds no
  // response at all, rather than one with an error status.
  httplib::Client untrusted(service.baseUrl().toStdString());
  untrusted.enable_server_certificate_verification(true);
  EXPECT_FALSE(untrusted.Get("/resource/download/pc")) << "the system's CAs do not know it";

  ServiceClient client(service);
  const std::string token = client.signUp("ann@example.org", "pw");
  ASSERT_FALSE(token.empty());
  ASSERT_EQ(client.post("/v2/note", {{"title", "persisted"}}, token).status, 200);
  // Every file it writes is the owner's alone: the ready line names the
  // control token, the state holds password hashes and tokens.
  for (const QString &file :
       {readyFile, service.dataDir() + "/noteservice.db", service.dataDir() + "/noteservice.db-wal",
        service.dataDir() + "/noteservice.db-shm"}) {
    // The -wal and -shm files are SQLite's companions of an open database and may go away when it
    // is closed, so this check has to come before stop().
    ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
    EXPECT_EQ(QFile::permissions(file) & 0x0077, 0) << file.toStdString();
  }
  // Both values are taken from the first run: the second start gets the same directory, and its CA
  // file is compared with these bytes.
  const QByteArray ca = fileBytes(service.caFile());
  const QString dataDir = service.dataDir();
  EXPECT_TRUE(service.stop()) << "SIGTERM ends it with status 0";

  ASSERT_TRUE(service.start(kProgram, {}, dataDir)) << service.errorText().toStdString();
  EXPECT_EQ(fileBytes(service.caFile()), ca) << "a client's CA setting stays valid";
  ServiceClient again(service);
  // There is no new sign-up after the restart: the token from the first run must still be
  // accepted, and the one note posted then must still be listed.
  EXPECT_EQ(again.get("/v2/Meta/GetLastUpdateTime", token).status, 200);
  const QJsonArray metadata =
      again.get("/v1.2/metadata-and-note-categories", token).object().value(u"metadata").toArray();
  EXPECT_EQ(metadata.size(), 1);
}

TEST(NoteServiceProcessTest, ABrokenAuthorityIsReportedNotReplaced) {
  const QString dir = qvtest::makeTempDir();
  QFile ca(dir + QStringLiteral("/ca.pem"));
  ASSERT_TRUE(ca.open(QIODevice::WriteOnly));
  ca.write("not a certificate");
  // Closing flushes the text to disk before the program starts and reads the file.
  ca.close();
  QProcess p;
  // The program is run directly because the test needs its exit code and its error output. The
  // file must also be left as it was, which the last line checks.
  p.start(kProgram, {QStringLiteral("--data"), dir, QStringLiteral("--memory")});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_TRUE(p.readAllStandardError().contains("ca.pem"));
  EXPECT_EQ(fileBytes(dir + QStringLiteral("/ca.pem")), "not a certificate");
}

TEST(NoteServiceProcessTest, PlainHttpOnlyByTheFlag) {
  qvtest::NoteServiceProcess service;
  ASSERT_TRUE(service.start(kProgram, {QStringLiteral("--http"), QStringLiteral("--memory")}));
  EXPECT_EQ(service.scheme(), u"http");
  EXPECT_TRUE(service.caFile().isEmpty());
  ServiceClient client(service);
  EXPECT_FALSE(client.signUp("ann@example.org").empty());
}

TEST(NoteServiceProcessTest, BadCommandLinesGiveTheUsage) {
  // In order: no arguments, --memory without a --data directory, a port above 65535, and an
  // unknown option. Each ends with status 2, while an unusable CA file ends with 1.
  const QStringList bad[] = {
      {},
      {QStringLiteral("--memory")},
      {QStringLiteral("--data"), qvtest::makeTempDir(), QStringLiteral("--port"),
       QStringLiteral("70000")},
      {QStringLiteral("--data"), qvtest::makeTempDir(), QStringLiteral("--bogus")}};
  for (const QStringList &args : bad) {
    QProcess p;
    p.start(kProgram, args);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 2) << args.join(u' ').toStdString();
    EXPECT_TRUE(p.readAllStandardError().startsWith("usage:"));
  }
}

TEST(NoteServiceProcessTest, ClientSettingsAndReadyFilePointAtTheService) {
  const QString readyFile = qvtest::makeTempDir() + QStringLiteral("/ready");
  qvtest::NoteServiceProcess service;
  ASSERT_TRUE(
      service.start(kProgram, {QStringLiteral("--memory"), QStringLiteral("--client-settings"),
                               QStringLiteral("--ready-file"), readyFile}));
  // The space after the port closes the number: without it, an expected port 844 would also match
  // a line that says 8443.
  EXPECT_TRUE(fileBytes(readyFile).startsWith(
      "noteservice ready scheme=https port=" + QByteArray::number(service.port()) + ' '));
  const qvplatform::Registry registry;
  const QString key = QStringLiteral("Software\\Quivet\\Service\\");
  EXPECT_EQ(registry.read(key, QStringLiteral("ApiProto")), QStringLiteral("https://"));
  // The site values hold host and port only; the scheme stands apart in ApiProto.
  for (const char *site : {"PassportSite", "MainSite", "SyncSite", "FilesSite", "UpdateSite"})
    EXPECT_EQ(registry.read(key, QLatin1String(site)), service.hostPort()) << site;
  EXPECT_EQ(registry.read(key, QStringLiteral("CAFile")), service.caFile());
}
