// The local note service as a real process, for the tests of the client's
// side of the protocol.
//
// LocalNoteService starts tools/noteservice (through the shared
// qvtest::NoteServiceProcess) on free loopback ports with its state in
// memory and its certificates in a fresh folder, and stops it with SIGTERM
// when it goes.  Control() drives its test interface (accounts, fault rules, the
// request log); SignIn() makes an account and returns a sign-in token.
//
// TestNetApp is an application object pointing the client's service
// settings at that service: https, the service's CA as the extra trusted
// authority, a fixed machine id ("dev-test").
#pragma once

#include "base/bases/tqvbaseapp.h"
#include "base/settings/tqvbasenet.h"
#include "sync/thttpsession.h"

#include "noteserviceprocess.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

class LocalNoteService {
public:
  // True once the service answers; a failure message goes to stderr.
  bool Start();

  QString Host() const { return QStringLiteral("127.0.0.1:") + QString::number(fPort); }
  QString BaseUrl() const { return QStringLiteral("https://") + Host(); }
  int Port() const { return fPort; }
  const QString &CAFile() const { return fCAFile; }
  // Holds its certificate and key (server.pem, server.key).
  QString DataDir() const { return fProcess.dataDir(); }

  // A control request; the parsed reply (Undefined when it is not JSON).
  QJsonValue Control(const QByteArray &AMethod, const QString &APath,
                     const QJsonObject &ABody = QJsonObject());
  // Adds a fault rule; its id.
  int AddFault(const QJsonObject &ARule);
  void ClearFaults() { Control("DELETE", QStringLiteral("/control/faults")); }
  // The requests hanging on a fault rule now.
  int HungCount() {
    return Control("GET", QStringLiteral("/control/hung")).toObject().value(u"count").toInt();
  }
  // The request log entries of the test device, oldest first.
  QJsonArray Log() { return LogOf(QStringLiteral("?device=dev-test")); }
  // Those of every device (the assembled client's included), oldest first.
  QJsonArray WholeLog() { return LogOf(QString()); }
  void ClearLog() { Control("DELETE", QStringLiteral("/control/log")); }
  // Makes the account and signs in; the token, empty on failure.
  QString SignIn(const QString &ALogin, const QString &APassword);
  // The service's whole answer to a sign-in of an existing account (the
  // account site's JSON); empty on failure.
  QJsonObject SignInAnswer(const QString &ALogin, const QString &APassword);

private:
  QJsonArray LogOf(const QString &AQuery);

  qvtest::NoteServiceProcess fProcess;
  int fPort = 0;
  int fControlPort = 0;
  QString fControlToken;
  QString fCAFile;
};

// A multipart body of an attachment upload: the part "attachment" (the JSON
// object) and the part "file" (the bytes), with ABoundary.
QByteArray AttachmentUploadBody(const QByteArray &ABoundary, const QJsonObject &AAttachment,
                                const QByteArray &AFile);

class TestNetApp : public TQVBaseApp {
public:
  explicit TestNetApp(const LocalNoteService &AService);
  ~TestNetApp() override;

  int16_t GetAppUIRunMode() override { return 0; }
  void SetAppUIRunMode(int16_t) override {}
  QString GetLocalMachineID() override { return QStringLiteral("dev-test"); }
  // Drops the extra trusted authority, as when the setting is not made.
  void ForgetCAFile();

private:
  std::unique_ptr<TQVBaseNet> fNet;
};

// A suite that shares one service and one signed-in account among its
// tests; each test gets a fresh application object and session.
class SignedInServiceSuite : public ::testing::Test {
protected:
  static void StartService(const QString &ALogin, const QString &APassword) {
    sService = new LocalNoteService;
    ASSERT_TRUE(sService->Start());
    sToken = sService->SignIn(ALogin, APassword);
    ASSERT_FALSE(sToken.isEmpty());
  }
  static void TearDownTestSuite() {
    delete sService;
    sService = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(sService, nullptr);
    fApp = std::make_unique<TestNetApp>(*sService);
    fSession = std::make_unique<THttpSession>(fApp.get());
  }

  static inline LocalNoteService *sService = nullptr;
  static inline QString sToken;
  std::unique_ptr<TestNetApp> fApp;
  std::unique_ptr<THttpSession> fSession;
};
