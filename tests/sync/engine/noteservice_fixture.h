// The local note service as a real process for the engine's suites (the
// process itself is tests/sync/noteservicefixture.h), one account signed in,
// and clients (a local store, an account and a sync agent each) that speak
// to it.
#pragma once

#include "base/bases/tqvbaseapp.h"
#include "base/files/quivet_utils.h"
#include "base/model/global_id.h"
#include "base/model/tqvbaseuserstore.h"
#include "base/settings/tqvbasenet.h"
#include "base/settings/tusersettings.h"
#include "base/store/tqvlocalattachstore.h"
#include "sync/quivet_notemerger.h"
#include "sync/quivet_syncagent.h"
#include "sync/thttpsession.h"

#include "noteservicefixture.h"
#include "syncstore_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

// An account whose AuthHeader carries its token as the service expects,
// with settings of its own (a run keeps the service's stamp there).
class SignedInUser : public FakeQuivetUser {
public:
  using FakeQuivetUser::FakeQuivetUser;
  QString AuthHeader() override { return QStringLiteral("Authorization:") + AuthToken(); }
  // The account's quota as the service gives it.
  void UpdateUserMetaInfo(TQVBaseThread *) override {
    TQVBaseApp *app = UserStore() ? UserStore()->App() : nullptr;
    if (!app || !app->Net())
      return;
    THttpSession session(app);
    session.AddHeader(AuthHeader());
    QJsonValue reply;
    const QString base = app->Net()->DefApiProto() + app->Net()->quivet_sync_site();
    if (!session.Get(base + QStringLiteral("/v1/account/metadata?r=1"), reply) || !reply.isObject())
      return;
    SetUsedQuota(reply[QLatin1String("usedQuota")].toVariant().toLongLong());
    SetTotalQuota(reply[QLatin1String("totalQuota")].toVariant().toLongLong());
  }
  PUserSettings GetUserSetting() override { return &Settings; }
  TUserSettings Settings;
};

// The sync agent with the real remote operations.
using ServiceAgent = TQuivetSyncAgent;

// One client of the service: its own data folder, account object, store
// and agent.
struct ServiceClient {
  ServiceClient(FakeApp &AApp, const QString &AToken)
      : UserStore(&AApp, nullptr), User(&UserStore),
        Store(std::make_unique<TQVLocalObjectsStore>(&AApp, &User)), Agent(&User, Clock) {
    User.SetQuivetUserID(1);
    User.SetAuthToken(AToken);
    Store->SetAttachStoreFactory([](TQVBaseApp *AApp, TQVBaseLocalObjectsStore *AStore) {
      return std::make_unique<TQVLocalAttachStore>(AApp, AStore);
    });
    Store->SetDataPath(qvtest::makeTempDir(QStringLiteral("client")) + QLatin1Char('/'));
    Store->Initialize();
    Agent.SetLocalStore(Store.get());
  }
  TQVLocalNoteStore &Notes() { return *Store->NoteStore(); }
  TQVLocalCategoryStore &Cats() { return *Store->CategoryStore(); }
  TQVLocalAttachStore &Attachs() { return *static_cast<TQVLocalAttachStore *>(Store->Attachs()); }

  TQVBaseUserStore UserStore;
  SignedInUser User;
  std::unique_ptr<TQVLocalObjectsStore> Store;
  qvplatform::TickClock Clock;
  ServiceAgent Agent;
};

class NoteServiceTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fService.Start());
    fNet = std::make_unique<TQVBaseNet>(&fApp);
    TServiceEndpoints endpoints = TServiceEndpoints::Defaults();
    endpoints.ApiProto = QStringLiteral("https://");
    endpoints.PassportSite = endpoints.MainSite = endpoints.SyncSite = endpoints.FilesSite =
        fService.Host();
    endpoints.CAFile = fService.CAFile();
    fNet->SetEndpoints(endpoints);
    fApp.BaseAppData().Network = fNet.get();
    fToken = fService.SignIn(QStringLiteral("user@example.org"), QStringLiteral("secret"));
    ASSERT_FALSE(fToken.isEmpty());
  }
  void TearDown() override { fApp.BaseAppData().Network = nullptr; }

  std::unique_ptr<ServiceClient> NewClient() {
    return std::make_unique<ServiceClient>(fApp, fToken);
  }

  FakeApp fApp;
  LocalNoteService fService;
  std::unique_ptr<TQVBaseNet> fNet;
  QString fToken;
};
