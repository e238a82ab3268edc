// A load's small page cache (see tloadpagecache.h).
#include "base/store/tloadpagecache.h"

#include "base/db/sqlite3wrap.h"

#include <QString>

#include <sqlite3.h>

#include <exception>

namespace {

// The size is SQLite's own number, never outside input, so it is written
// into the pragma (a pragma takes no parameters).
bool SetCacheSize(TSQLite3Database &ADB, int64_t ASize) {
  return ADB.Execute(QStringLiteral("PRAGMA cache_size=%1;").arg(ASize));
}

std::optional<int64_t> ReadCacheSize(TSQLite3Database &ADB) {
  auto stat = ADB.Prepare(QStringLiteral("PRAGMA cache_size;"));
  if (!stat->Handle() || stat->Step() != SQLITE_ROW)
    return std::nullopt;
  return stat->ColumnInt64(0);
}

} // namespace

TLoadPageCache::TLoadPageCache(TSQLite3Database &ADB) : fDB(ADB) {
  try {
    fSize = ReadCacheSize(ADB);
    if (fSize && !SetCacheSize(fDB, LoadPages))
      fSize.reset(); // nothing changed, nothing to give back
  } catch (const std::exception &) {
    fSize.reset(); // the load goes on with the cache as it was
  }
}

TLoadPageCache::~TLoadPageCache() {
  try {
    if (fSize)
      SetCacheSize(fDB, *fSize);
  } catch (...) {
    // Nothing may leave a destructor; the cache then stays small, which
    // costs speed only.
  }
}
