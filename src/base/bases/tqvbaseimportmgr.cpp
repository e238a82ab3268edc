/*
 * Keeps one factory for the whole program; SetImportMgrFactory must run before NewImportMgr, which
 * otherwise returns null.
 */
#include "base/bases/tqvbaseimportmgr.h"

namespace {

TQVManagerFactory<TQVBaseImportMgr> importMgrFactory;

} // namespace

void SetImportMgrFactory(TImportMgrFactory AFactory) {
  importMgrFactory.Register(std::move(AFactory));
}

std::unique_ptr<TQVBaseImportMgr> NewImportMgr(TQVBaseApp *App, TQVBaseQuivetUser *AUser) {
  return importMgrFactory.Make(App, AUser);
}
