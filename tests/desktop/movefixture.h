// A client start as far as the data folder move sees it: the data root from
// the registry, the system database under it, its settings loaded.
#pragma once

#include "desktopfixture.h"

#include "base/db/quivet_dbini.h"
#include "base/db/sqlite3wrap.h"
#include "base/settings/quivet_folders.h"
#include "base/settings/tsystemsettings.h"
#include "base/store/quivet_userstore.h"

#include <QString>

namespace qvtest {

// Points HOME and the XDG folders at those of the test run in `root`, so a
// child process shares its parent's registry and trash.
inline void useEnvironmentOf(const QString &root) {
  qputenv("HOME", (root + QStringLiteral("/home")).toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toLocal8Bit());
  qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toLocal8Bit());
  qputenv("XDG_CONFIG_DIRS", (root + QStringLiteral("/etc-xdg")).toLocal8Bit());
}

struct StartedClient {
  DesktopApp app;
  TQVUserStore store{&app, nullptr, {}};

  // Reads the settings of the system database under the data root that the
  // registry names.
  StartedClient() {
    app.BaseAppData().UserStore = &store;
    const QString root = app.Path()->ReadRegQVV90AppDataRootPath();
    if (root.isEmpty())
      return;
    const QString db = root + QStringLiteral("AppData/Quivet.sdb");
    store.SetUserDBFile(db);
    std::unique_ptr<TSQLite3Database> conn = store.OpenUserDB(db);
    if (!conn)
      return;
    {
      TDBIni ini(conn.get());
      LoadSystemUserData(app.SystemSettings(), ini);
    }
    conn->Close();
  }
  ~StartedClient() { app.BaseAppData().UserStore = nullptr; }

  bool saveSettings() {
    std::unique_ptr<TSQLite3Database> conn = store.OpenUserDB(store.UserDBFile());
    if (!conn)
      return false;
    {
      TDBIni ini(conn.get());
      SaveSystemUserData(app.SystemSettings(), ini);
    }
    conn->Close();
    return true;
  }
};

} // namespace qvtest
