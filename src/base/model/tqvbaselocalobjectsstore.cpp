/*
 * Supplies the local objects store's defaults, its low disk test and the waiting form of its
 * record lock. The database slots open nothing and answer nullptr until a concrete class overrides
 * them. The disk test hands DataPath and the statvfs query to a free function that takes the query
 * as a parameter, so the threshold rule does not depend on the real disk.
 */
#include "base/model/tqvbaselocalobjectsstore.h"

#include "base/db/sqlite3wrap.h"
#include "platform/uidispatcher.h"

#include <sys/statvfs.h>

#include <chrono>

TQVBaseLocalObjectsStore::~TQVBaseLocalObjectsStore() = default;

std::unique_ptr<TSQLite3Database> TQVBaseLocalObjectsStore::OpenObjectsDB() {
  return nullptr;
}

std::unique_ptr<TSQLite3Database> TQVBaseLocalObjectsStore::OpenSyncObjectsDB() {
  return nullptr;
}

std::unique_ptr<TSQLite3Database> TQVBaseLocalObjectsStore::BeginTransactionDB() {
  return nullptr;
}

void TQVBaseLocalObjectsStore::EndTransactionDB(std::unique_ptr<TSQLite3Database> /*ADB*/) {}

bool TQVBaseLocalObjectsStore::CheckDiskFreeSpaceIsLimited() {
  return DiskFreeSpaceIsLimited(DataPath(), SystemDiskFreeBytes);
}

bool DiskFreeSpaceIsLimited(const QString &APath, const TDiskFreeQuery &AQuery) {
  const QString path = APath.trimmed();
  if (path.isEmpty())
    return false;
  const std::optional<int64_t> freeBytes = AQuery(path);
  // The comparison is strict: 2097151 free bytes count as limited, 2097152 do not.
  return freeBytes.has_value() && *freeBytes < LowDiskFreeBytes;
}

std::optional<int64_t> SystemDiskFreeBytes(const QString &APath) {
  struct statvfs info {};
  if (statvfs(APath.toLocal8Bit().constData(), &info) != 0)
    return std::nullopt;
  return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

std::unique_lock<std::recursive_mutex> TQVBaseLocalObjectsStore::LockRecordsServingUi() const {
  std::unique_lock<std::recursive_mutex> records(fRecordLock, std::try_to_lock);
  if (records.owns_lock())
    return records;
  auto *ui = qvplatform::UiDispatcher::current();
  if (!ui || !ui->isUiThread()) {
    records.lock();
    return records;
  }
  constexpr std::chrono::milliseconds kPoll{5}; // how often the lock is tried again
  while (!records.owns_lock()) {
    // The predicate never turns true, so each pass serves waiting calls for about kPoll before the
    // next try. A plain lock() here could deadlock with a holder that waits for this thread.
    ui->waitPumping([] { return false; }, kPoll);
    records.try_lock();
  }
  return records;
}
