#include "session/tokenrevocation.h"

#include "base/bases/tqvbaseapp.h"
#include "base/settings/tqvbasenet.h"
#include "sync/thttpsession.h"

#include <atomic>
#include <chrono>

namespace {

constexpr int32_t kTimeoutMs = 5000;
// How long the end of the program waits for a revocation still on its way
// before it stops it: long enough for a service that answers in a second,
// short enough to stay inside the shutdown monitor's time.
constexpr auto kExitGrace = std::chrono::milliseconds(1000);

class TTokenRevocationThread : public TQVBaseThread {
public:
  TTokenRevocationThread(TQVBaseApp *App, QString AUrl, QString AToken)
      : TQVBaseThread(App), fUrl(std::move(AUrl)), fToken(std::move(AToken)) {}
  ~TTokenRevocationThread() override {
    if (WaitFor(kExitGrace))
      return;
    NotifyTerminate();
    WaitFor();
  }
  void NotifyTerminate() override {
    fStop.store(true);
    TQVBaseThread::NotifyTerminate();
  }

protected:
  void Execute() override {
    THttpSession session(App());
    session.SetUserAgent(App()->NoteUserAgent());
    session.SetStopFlag(&fStop);
    session.Http().SetConnectTimeout(kTimeoutMs);
    session.Http().SetReadTimeout(kTimeoutMs);
    session.AddHeader(QStringLiteral("Authorization:") + fToken);
    try {
      session.PostJson(fUrl, QString());
    } catch (const std::exception &) {
      // Refused or out of reach: the sign-out on this side stands.
    }
  }

private:
  QString fUrl, fToken;
  std::atomic<bool> fStop{false};
};

} // namespace

std::unique_ptr<TQVBaseThread> StartTokenRevocation(TQVBaseApp *App, const QString &AToken) {
  if (!App || !App->Net() || AToken.isEmpty())
    return nullptr;
  const TQVBaseNet &net = *App->Net();
  auto thread = std::make_unique<TTokenRevocationThread>(
      App, net.DefApiProto() + net.quivet_passport_site() + QStringLiteral("/service/logout"),
      AToken);
  return thread->Start() ? std::move(thread) : nullptr;
}
