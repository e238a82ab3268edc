// The client's account services (see clientservices.h).
#include "app/clientservices.h"

#include "sync/quivet_syncagent.h"

// Takes the default services and replaces the sync agent factory, which holds AClock by reference,
// so the clock must outlive the returned services.
TQuivetUserServices ClientQuivetUserServices(const qvplatform::TickClock &AClock) {
  TQuivetUserServices services = DefaultQuivetUserServices();
  services.MakeSyncAgent = [&AClock](TQVBaseApp *, TQVBaseQuivetUser *AUser) {
    return std::unique_ptr<TQVBaseQuivetSyncAgent>(
        std::make_unique<TQuivetSyncAgent>(AUser, AClock));
  };
  return services;
}
