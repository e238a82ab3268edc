// The objects store bases: the local data of one account as one object.
//
// An objects store holds the account's three per-kind stores (categories,
// notes, attachments) and its two databases.  Callers reach them only
// through the slots below; the one concrete class opens the real databases.
// TQVBaseRemoteObjectsStore is the type of the service side of a sync and
// has no operations.
//
// Database connections: OpenObjectsDB, OpenSyncObjectsDB and
// BeginTransactionDB hand a connection to the caller, for the caller alone
// until it frees or closes it (nullptr when none could be opened; the base
// opens none); EndTransactionDB takes one back, commits and frees it (the
// base only frees it).
//
// Low disk test (CheckDiskFreeSpaceIsLimited): true exactly when the volume
// of DataPath has less than LowDiskFreeBytes bytes free for this user.  A
// blank DataPath answers false without asking the system, and so does a
// failed query.  It may run on any thread.
#pragma once

#include "base/model/qvbase_classtype.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class TQVBaseApp;
class TQVBaseQuivetUser;
class TQVBaseLocalCategoryStore;
class TQVBaseLocalNoteStore;
class TQVBaseLocalAttachStore;
class TSQLite3Database;

class TQVBaseObjectsStore {
public:
  TQVBaseObjectsStore(TQVBaseApp *App, TQVBaseQuivetUser *AUser) : fUser(AUser), fApp(App) {}
  virtual ~TQVBaseObjectsStore() = default;
  TQVBaseObjectsStore(const TQVBaseObjectsStore &) = delete;
  TQVBaseObjectsStore &operator=(const TQVBaseObjectsStore &) = delete;

  bool IsObjInitialized() const { return fIsObjInitialized; }
  bool IsSyncInitialized() const { return fIsSyncInitialized; }
  TQVBaseQuivetUser *User() const { return fUser; }
  TQVBaseApp *App() const { return fApp; }

protected:
  bool fIsObjInitialized = false;
  bool fIsSyncInitialized = false;
  TQVBaseQuivetUser *fUser;
  TQVBaseApp *fApp;
};

// Free bytes below this count make the data volume "limited" (2 MB).
constexpr int64_t LowDiskFreeBytes = 2097152;

// Bytes free for this user on the volume of APath; nullopt when the system
// cannot tell.
using TDiskFreeQuery = std::function<std::optional<int64_t>(const QString &APath)>;

// The low disk test on APath with the given query (see the head comment).
bool DiskFreeSpaceIsLimited(const QString &APath, const TDiskFreeQuery &AQuery);

// The system's answer for APath (statvfs: blocks available to unprivileged
// users times the fragment size).
std::optional<int64_t> SystemDiskFreeBytes(const QString &APath);

// Why a store refuses to open its account: another process owns it
// (HeldElsewhere), the account's file system refuses the lock that
// ownership takes (Unlockable), or the account's folder or its lock file
// cannot be made or opened there (Unwritable).
enum class TStoreRefusal { None, HeldElsewhere, Unlockable, Unwritable };

class TQVBaseLocalObjectsStore : public TQVBaseObjectsStore {
public:
  using TQVBaseObjectsStore::TQVBaseObjectsStore;
  ~TQVBaseLocalObjectsStore() override;

  virtual void Initialize() {}
  virtual void SaveChanges() {}
  virtual std::unique_ptr<TSQLite3Database> OpenObjectsDB();
  virtual std::unique_ptr<TSQLite3Database> OpenSyncObjectsDB();
  virtual TQVBaseLocalCategoryStore *GetCategories() { return nullptr; }
  virtual TQVBaseLocalNoteStore *GetNotes() { return nullptr; }
  virtual TQVBaseLocalAttachStore *GetAttachs() { return nullptr; }
  virtual std::unique_ptr<TSQLite3Database> BeginTransactionDB();
  virtual void EndTransactionDB(std::unique_ptr<TSQLite3Database> ADB);
  virtual QString DataPath() { return {}; }
  virtual bool CheckDiskFreeSpaceIsLimited();
  virtual QString ThumbPath() { return {}; }
  // Why the account's store stays closed here (nothing read, written or
  // removed), None when it does not.
  virtual TStoreRefusal Refusal() const { return TStoreRefusal::None; }

  TQVBaseLocalCategoryStore *Categories() { return GetCategories(); }
  TQVBaseLocalNoteStore *Notes() { return GetNotes(); }
  TQVBaseLocalAttachStore *Attachs() { return GetAttachs(); }

  // The one lock of the account's shared records (notes and their lists)
  // between the UI thread and the sync threads: a note's save holds it, and
  // the sync threads hold it while they read and change records.  Never
  // held across a network call or a call into the UI thread.
  // Lock order: this lock first, then a write transaction of the account's
  // database (BeginTransactionDB, or BeginTransaction on a connection of
  // OpenObjectsDB).  Never the other way round: a thread that holds a write
  // transaction and waits for this lock waits on a writer that holds the
  // lock and waits in SQLite's busy handler for that transaction.  A commit
  // may run without the lock (it waits only on the disk).
  std::recursive_mutex &RecordLock() const { return fRecordLock; }
  // The record lock taken where the UI thread may be the one waiting: there
  // the wait serves the calls other threads wait on that thread, since a
  // save under the lock may wait for one (the search index's flush does).
  std::unique_lock<std::recursive_mutex> LockRecordsServingUi() const;

private:
  mutable std::recursive_mutex fRecordLock;
};

class TQVBaseRemoteObjectsStore : public TQVBaseObjectsStore {
public:
  using TQVBaseObjectsStore::TQVBaseObjectsStore;
};
