/*
 * Base default for opening the system database: every path yields nullptr.
 */
#include "base/model/tqvbaseuserstore.h"

#include "base/db/sqlite3wrap.h"

std::unique_ptr<TSQLite3Database> TQVBaseUserStore::OpenUserDB(const QString &ADBFile) {
  (void)ADBFile;
  return nullptr;
}
