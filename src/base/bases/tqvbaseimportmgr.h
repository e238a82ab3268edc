// The import manager base of one account.
//
// The concrete manager lives in the import and export subsystem, which this
// library cannot link: the program that links it registers a factory
// (SetImportMgrFactory), and the account object makes its manager on first
// use through NewImportMgr.
#pragma once

#include "base/bases/tqvmanagerfactory.h"
#include "base/model/qvbase_classtype.h"

#include <QStringList>

#include <memory>

class TQVBaseApp;
class TQVBaseQuivetUser;

class TQVBaseImportMgr {
public:
  TQVBaseImportMgr(TQVBaseApp *App, TQVBaseQuivetUser *AUser) : fApp(App), fUser(AUser) {}
  virtual ~TQVBaseImportMgr() = default;
  TQVBaseImportMgr(const TQVBaseImportMgr &) = delete;
  TQVBaseImportMgr &operator=(const TQVBaseImportMgr &) = delete;

  TQVBaseApp *App() const { return fApp; }
  TQVBaseQuivetUser *User() const { return fUser; }

  // Queues the files for import into AImportCategory; AImportSrcType says
  // where they come from (2: the mail-client add-in).
  virtual void ImportFiles(const QStringList &AFiles, PRT_Category AImportCategory,
                           int32_t AImportSrcType) = 0;
  // The notes made so far by the running import (0 when none runs).
  virtual int32_t NotesImported() { return 0; }
  // Stops the running import at its next note and drops the queued files;
  // the notes made so far stay.
  virtual void CancelImport() {}

protected:
  TQVBaseApp *fApp;
  TQVBaseQuivetUser *fUser;
};

using TImportMgrFactory = TQVManagerFactory<TQVBaseImportMgr>::TMaker;

// Registers the maker of the concrete import manager (empty: none).
void SetImportMgrFactory(TImportMgrFactory AFactory);
// A new import manager of AUser from the registered factory; nullptr when
// none is registered.
std::unique_ptr<TQVBaseImportMgr> NewImportMgr(TQVBaseApp *App, TQVBaseQuivetUser *AUser);
