// The services of the client's account object (see clientservices.h).
#include "session/clientservices.h"

#include "base/bases/tqvbaseapp.h"
#include "base/model/tqvbaseuserstore.h"
#include "base/settings/tqvbasenet.h"
#include "sync/quivet_syncagent.h"
#include "sync/thttpsession.h"

// Starts from the default account services and replaces two entries: the maker of the sync agent
// and the metadata request. The agent maker keeps a reference to the clock and ignores the
// application it is given. The metadata request runs later, when the account calls it, and builds
// its own HTTP session each time.
TQuivetUserServices ClientQuivetUserServices(const qvplatform::TickClock &AClock) {
  TQuivetUserServices services = DefaultQuivetUserServices();
  services.MakeSyncAgent = [&AClock](TQVBaseApp *, TQVBaseQuivetUser *AUser) {
    return std::unique_ptr<TQVBaseQuivetSyncAgent>(
        std::make_unique<TQuivetSyncAgent>(AUser, AClock));
  };
  services.FetchUserMetaInfo = FetchAccountMetadata;
  return services;
}

QByteArray FetchAccountMetadata(TQVBaseQuivetUser *AUser) {
  TQVBaseApp *app = AUser && AUser->UserStore() ? AUser->UserStore()->App() : nullptr;
  // A missing user, store, application or network object ends here with an empty body, before any
  // session is made.
  if (!app || !app->Net())
    return {};
  const QString auth = AUser->AuthHeader();
  if (auth.isEmpty())
    return {};
  THttpSession session(app);
  session.SetUserAgent(app->NoteUserAgent());
  session.AddHeader(auth);
  const QString base = app->Net()->DefApiProto() + app->Net()->quivet_sync_site();
  // A 401 raises ETokenInvalid to the caller: a sign-in the service refused.
  return session.Get(base + QStringLiteral("/v1/account/metadata?r=1")).toUtf8();
}
