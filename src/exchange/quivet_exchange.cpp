// Registration of the managers; see quivet_exchange.h.
#include "exchange/quivet_exchange.h"

#include "exchange/quivet_export.h"
#include "exchange/quivet_import.h"

void RegisterExchangeManagers() {
  SetExportMgrFactory([](TQVBaseApp *App, TQVBaseQuivetUser *AUser) {
    return std::unique_ptr<TQVBaseExportMgr>(std::make_unique<TNoteExportManager>(App, AUser));
  });
  SetImportMgrFactory([](TQVBaseApp *App, TQVBaseQuivetUser *AUser) {
    return std::unique_ptr<TQVBaseImportMgr>(std::make_unique<TNoteImportManager>(App, AUser));
  });
}
