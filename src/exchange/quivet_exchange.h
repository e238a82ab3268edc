// The entry of the import and export subsystem for a program: registers the
// makers of the concrete export and import managers with the account's
// manager factories (tqvbaseexportmgr.h, tqvbaseimportmgr.h), so that an
// account makes them on first use.  A program calls it once at start-up.
#pragma once

void RegisterExchangeManagers();
