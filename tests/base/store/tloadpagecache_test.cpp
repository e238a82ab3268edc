// A load's page cache: held small while the load reads, and the size the
// connection had (the default or one set before) given back afterwards, so
// the connection the store keeps caches as before.
#include "base/db/sqlite3wrap.h"
#include "base/store/tloadpagecache.h"

#include "testenv.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

int64_t CacheSize(TSQLite3Database &ADB) {
  auto stat = ADB.Prepare(QStringLiteral("PRAGMA cache_size;"));
  return stat->Step() == SQLITE_ROW ? stat->ColumnInt64(0) : INT64_MIN;
}

} // namespace

TEST(LoadPageCache, SmallWhileTheLoadReadsAndGivenBackAfter) {
  const QString file = qvtest::makeTempDir(QStringLiteral("cache")) + QStringLiteral("/c.db");
  for (const char *before : {"", "PRAGMA cache_size=-3000;", "PRAGMA cache_size=500;"}) {
    SCOPED_TRACE(before);
    TSQLite3Database db;
    ASSERT_TRUE(db.Open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
    if (*before) {
      ASSERT_TRUE(db.Execute(QString::fromLatin1(before)));
    }
    const int64_t size = CacheSize(db);
    {
      const TLoadPageCache cache(db);
      EXPECT_LT(CacheSize(db), 100);
      EXPECT_GT(CacheSize(db), 0);
    }
    EXPECT_EQ(CacheSize(db), size);
  }
}

// A connection that is not open changes nothing and throws nothing.
TEST(LoadPageCache, AClosedConnectionIsLeftAlone) {
  TSQLite3Database db;
  EXPECT_NO_THROW({ const TLoadPageCache cache(db); });
}
