// Registration of the managers; see quivet_exchange.h.
#include "exchange/quivet_exchange.h"

#include "exchange/quivet_export.h"
#include "exchange/quivet_import.h"

// Installs one factory for each kind of manager. The import factory keeps its own copy of
// AOnImportRun for managers made later.
void RegisterExchangeManagers(TImportRunWatcher AOnImportRun) {
  SetExportMgrFactory([](TQVBaseApp *App, TQVBaseQuivetUser *AUser) {
    return std::unique_ptr<TQVBaseExportMgr>(std::make_unique<TNoteExportManager>(App, AUser));
  });
  SetImportMgrFactory([AOnImportRun](TQVBaseApp *App, TQVBaseQuivetUser *AUser) {
    auto manager = std::make_unique<TNoteImportManager>(App, AUser);
    // The raw self pointer sits in a callback held by the manager it points to, so the callback
    // adds no ownership.
    if (AOnImportRun)
      manager->OnRunStarted = [AOnImportRun, self = manager.get()](int32_t AImportType) {
        AOnImportRun(*self, AImportType);
      };
    return std::unique_ptr<TQVBaseImportMgr>(std::move(manager));
  });
}
