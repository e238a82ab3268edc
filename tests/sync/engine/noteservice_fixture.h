// The local note service as a real process for the sync suites: started on
// free loopback ports with the client's settings pointed at it, one account
// registered, and clients (a local store, an account and a sync agent each)
// that speak to it.
#pragma once

#include "base/files/quivet_utils.h"
#include "base/model/tqvbaseuserstore.h"
#include "base/model/global_id.h"
#include "base/settings/tqvbasenet.h"
#include "sync/quivet_notemerger.h"
#include "sync/quivet_syncagent.h"
#include "sync/thttpsession.h"

#include "syncstore_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

class NoteServiceProcess {
public:
  ~NoteServiceProcess() {
    if (fProcess.state() != QProcess::NotRunning) {
      fProcess.terminate();
      if (!fProcess.waitForFinished(20000))
        fProcess.kill();
      fProcess.waitForFinished(20000);
    }
  }

  // Starts the service and waits for its ready line.
  bool Start(const QString &ADataDir) {
    fProcess.setProgram(QStringLiteral(NOTESERVICE_PATH));
    fProcess.setArguments({QStringLiteral("--data"), ADataDir, QStringLiteral("--memory"),
                           QStringLiteral("--client-settings")});
    fProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    fProcess.start();
    if (!fProcess.waitForStarted(20000))
      return false;
    static const QRegularExpression ready(
        QStringLiteral("noteservice ready .*control-port=(\\d+) control-token=([0-9a-f]+)"));
    QByteArray seen;
    while (!seen.contains('\n')) {
      if (!fProcess.waitForReadyRead(30000))
        return false;
      seen += fProcess.readAllStandardOutput();
    }
    const QRegularExpressionMatch m = ready.match(QString::fromUtf8(seen));
    if (!m.hasMatch())
      return false;
    fControlBase = QStringLiteral("http://127.0.0.1:%1").arg(m.captured(1));
    fControlToken = m.captured(2);
    return true;
  }

  // A request of the control interface; the reply object.
  QJsonObject Control(TQVBaseApp *AApp, const QString &APath, const QJsonObject &ABody) {
    THttpSession session(AApp);
    session.AddHeader(QStringLiteral("X-Control-Token: ") + fControlToken);
    QJsonValue reply;
    try {
      session.PostJson(fControlBase + APath, ABody, reply);
    } catch (const std::exception &) {
      return {};
    }
    return reply.toObject();
  }

  QJsonObject ControlGet(TQVBaseApp *AApp, const QString &APath) {
    THttpSession session(AApp);
    session.AddHeader(QStringLiteral("X-Control-Token: ") + fControlToken);
    QJsonValue reply;
    try {
      session.Get(fControlBase + APath, reply);
    } catch (const std::exception &) {
      return {};
    }
    return reply.toObject();
  }

private:
  QProcess fProcess;
  QString fControlBase;
  QString fControlToken;
};

// An account whose AuthHeader carries its token as the service expects.
class SignedInUser : public FakeQuivetUser {
public:
  using FakeQuivetUser::FakeQuivetUser;
  QString AuthHeader() override { return QStringLiteral("Authorization:") + AuthToken(); }
};

// A sync agent with the real note operations; attachments are not part of
// these suites.
class ServiceAgent : public TQuivetSyncAgent {
public:
  using TQuivetSyncAgent::TQuivetSyncAgent;
#define QV_UNUSED_OP(sig)                                                                          \
  bool sig override {                                                                              \
    return false;                                                                                  \
  }
  QV_UNUSED_OP(CreateRemoteCategory(TQVBaseSyncThread *, TBaseHttpSession *, PHttpResponse,
                                    PRT_Category))
  QV_UNUSED_OP(UpdateRemoteCategory(TQVBaseSyncThread *, TBaseHttpSession *, PHttpResponse,
                                    PRT_Category))
  QV_UNUSED_OP(DeleteRemoteCategory(TQVBaseSyncThread *, TBaseHttpSession *, PHttpResponse,
                                    PRT_Category))
  QV_UNUSED_OP(CreateRemoteAttach(TQVBaseSyncThread *, TBaseHttpSession *, PQVSyncTaskInfo,
                                  PHttpResponse, PRT_Attach, PLocalMetaAttachInfo))
  QV_UNUSED_OP(UpdateRemoteAttach(TQVBaseSyncThread *, TBaseHttpSession *, PQVSyncTaskInfo,
                                  PHttpResponse, PRT_Attach))
  QV_UNUSED_OP(DeleteRemoteAttach(TQVBaseSyncThread *, TBaseHttpSession *, PHttpResponse,
                                  PRT_Attach))
  QV_UNUSED_OP(DownloadRemoteAttach(TQVBaseSyncThread *, TBaseHttpSession *, PQVSyncTaskInfo,
                                    PHttpResponse, const QString &, int32_t))
#undef QV_UNUSED_OP
};

// One client of the service: its own data folder, account object, store
// and agent.
struct ServiceClient {
  ServiceClient(FakeApp &AApp, const QString &AToken)
      : UserStore(&AApp, nullptr), User(&UserStore), Store(std::make_unique<TQVLocalObjectsStore>(&AApp, &User)),
        Agent(&User, Clock) {
    User.SetQuivetUserID(1);
    User.SetAuthToken(AToken);
    Store->SetDataPath(qvtest::makeTempDir(QStringLiteral("client")) + QLatin1Char('/'));
    Store->Initialize();
    Agent.SetLocalStore(Store.get());
  }
  TQVLocalNoteStore &Notes() { return *Store->NoteStore(); }
  TQVLocalCategoryStore &Cats() { return *Store->CategoryStore(); }

  TQVBaseUserStore UserStore;
  SignedInUser User;
  std::unique_ptr<TQVLocalObjectsStore> Store;
  qvplatform::TickClock Clock;
  ServiceAgent Agent;
};

class NoteServiceTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fService.Start(qvtest::makeTempDir(QStringLiteral("service"))));
    fNet = std::make_unique<TQVBaseNet>(&fApp);
    fApp.BaseAppData().Network = fNet.get();
    fToken = Register(QStringLiteral("user@example.org"), QStringLiteral("secret"));
    ASSERT_FALSE(fToken.isEmpty());
  }
  void TearDown() override { fApp.BaseAppData().Network = nullptr; }

  QString Register(const QString &ALogin, const QString &APassword) {
    THttpSession session(&fApp);
    const QString url = fNet->DefApiProto() + fNet->quivet_passport_site() +
                        QStringLiteral("/service/register?type=email&username=%1&password=%2")
                            .arg(ALogin, APassword);
    QJsonValue reply;
    try {
      session.PostJson(url, QJsonObject(), reply);
    } catch (const std::exception &) {
      return {};
    }
    return reply.toObject().value(QLatin1String("token")).toString();
  }

  std::unique_ptr<ServiceClient> NewClient() {
    return std::make_unique<ServiceClient>(fApp, fToken);
  }

  FakeApp fApp;
  NoteServiceProcess fService;
  std::unique_ptr<TQVBaseNet> fNet;
  QString fToken;
};
