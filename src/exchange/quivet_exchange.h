// The entry of the import and export subsystem for a program: registers the
// makers of the concrete export and import managers with the account's
// manager factories (tqvbaseexportmgr.h, tqvbaseimportmgr.h), so that an
// account makes them on first use.  A program calls it once at start-up;
// AOnImportRun, when given, is told of every import run an account's
// manager starts (TNoteImportManager::OnRunStarted).
#pragma once

#include <cstdint>
#include <functional>

class TNoteImportManager;

using TImportRunWatcher = std::function<void(TNoteImportManager &AManager, int32_t AImportType)>;

void RegisterExchangeManagers(TImportRunWatcher AOnImportRun = {});
