// The local objects store of one signed-in account: its folder, its two
// databases and its three per-kind stores.
//
// Files (D = DataPath, the account folder, ending with '/'):
//
//   D Data/Quivet.db     objects database: Categories, Notes, localurl,
//                        Attachments, Settings, cmdat, four indexes and the
//                        row DB.Version = "5.0"
//   D Data/QVSync.db     sync database: the table Sync (nothing reads it)
//   beside each: "-wal" and "-shm" (WAL journal mode, below), and a
//   "-journal" of an older file that was written in rollback mode
//   D Notes/<bucket>/    note bodies (tqvnotecontentfiles.h)
//   D thumb/             ThumbPath (returned only)
//
// Each folder has one spelling; names of the older layout ("data/Notes")
// are not looked up (they would be a second folder on this file system).
//
// Connections: OpenObjectsDB and BeginTransactionDB lend the caller a
// connection of the objects database's pool, OpenSyncObjectsDB one of the
// sync database's (sqlite3pool.h; nullptr when the database is not usable);
// EndTransactionDB commits and frees it, and a connection freed or closed
// goes back to its pool, rolled back.  A pool opens a new connection only
// when all of its own are lent, so an operation does not pay the open, the
// schema read and the folder sync of a new WAL user.  Every connection syncs
// at each commit (synchronous=FULL).  The pools are emptied before a database
// is set aside or rebuilt, and when the store closes.
//
// Journal: both databases are unkeyed and use WAL, which syncs once per
// commit where a rollback journal syncs four times (journal, folder, journal
// header, database).  Initialize switches an older file over (the mode is
// kept in the file); a file that cannot switch for a reason other than a lock
// or damage keeps its rollback journal.  While the store is open its pools
// keep the connection Initialize opened to each database, idle between
// operations: the last connection to close checkpoints the WAL and removes
// it, and the next open rebuilds the WAL's index, so without an idle one
// every operation would pay both.  The WAL is checkpointed as it grows
// (SQLite's automatic checkpoint) and when the store closes.  A database is
// moved, removed or narrowed together with its "-journal", "-wal" and
// "-shm": a WAL holds committed rows until its checkpoint.
//
// Opening the objects database (Initialize), as a state diagram:
//
//   closed --open + schema ok----------------------------> open
//   closed --busy or locked-----------------------------> busy (nothing touched)
//        (a WAL file is busy only while held exclusively: an open write
//        transaction elsewhere does not stop readers)
//   closed --cannot open the file (permissions, ...)----> failed (nothing touched)
//   closed --not a database / corrupt-------------------> set aside:
//        the file is renamed to "Quivet.db.damaged-<UTC ms>" (never deleted)
//        with its companions (a WAL there holds rows of the old file, which
//        SQLite deletes beside a new one; when one cannot move: failed, no
//        new file is made),
//        a new database is made, and the id high-water marks are raised above
//        every object file left on disk, so no new object reuses the id of a
//        body or attachment file of the old database --> open
//
// Ownership: one process owns an account's store while it has it open.
// Initialize takes an exclusive lock on the file D "Quivet.lock"
// (platform/folderlock.h; honoured across machines that share the folder)
// before it reads or removes anything, and the store holds it until it is
// destroyed.  A store that cannot take it (HeldElsewhere: another process
// has the account open; Unlockable: the file system refuses the lock)
// opens no database, hands out no connection, makes no id and sweeps
// nothing: a second process would take the owner's new files, whose rows
// it has not read, for leftovers.  A later Initialize tries again.  Readers
// that only read body files (the indexer) take no lock.
//
// Invariants:
//   1. A Quivet.db is never deleted; a busy one is never renamed.
//   2. While the objects database is not open (IsObjInitialized false) the
//      per-kind stores hand out no new ids: their LocalMaxID stays -1 and
//      creation answers nullptr (see tqvlocalnotestore.h).
//   3. Every statement names its columns: older files carry migrated columns
//      at the end of their tables, so positions differ between files.
//
// The sync database has no data: it is rebuilt (deleted and made again)
// when it does not open, unless it is only busy.
//
// Both databases are files of mode 0600 (made so, and narrowed when an older
// one is wider, with the companions an earlier run left; SQLite gives new
// companions the database's mode).  Before opening, Initialize removes what
// rekeys killed in an earlier run left beside the databases; after the load,
// a thread removes what killed writers left in Notes/, Files/ and Thumbs/
// when no live writer holds it (heldtempfile.h), and the files there that
// no row names (tobjectfilesweep.h).
//
// Threads: Initialize, the first DataPath and the lazy creation of the
// per-kind stores run on the UI thread before any sync thread uses the
// store; afterwards they only read.  A connection is lent to one thread at
// a time; the pools are filled by Initialize and the threads' loans, and
// emptied by the destructor.
#pragma once

#include "base/model/tqvbaselocalobjectsstore.h"
#include "platform/folderlock.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

class TQVBaseLocalAttachStore;
class TSQLite3ConnectionPool;
class TQVLocalCategoryStore;
class TQVLocalNoteStore;

enum class TObjectsDBState { NotOpened, Open, Busy, Failed, SetAside, HeldElsewhere, Unlockable,
                             Unwritable };

class TQVLocalObjectsStore : public TQVBaseLocalObjectsStore {
public:
  using TAttachStoreFactory = std::function<std::unique_ptr<TQVBaseLocalAttachStore>(
      TQVBaseApp *App, TQVBaseLocalObjectsStore *AStore)>;

  static constexpr const char *LogSource = "quivet.notestore";

  TQVLocalObjectsStore(TQVBaseApp *App, TQVBaseQuivetUser *AUser);
  ~TQVLocalObjectsStore() override;

  // The attachment store is made by this factory on first use of GetAttachs
  // (set it before Initialize, so that loading can set its LocalMaxID).
  void SetAttachStoreFactory(TAttachStoreFactory AFactory) { fAttachStoreFactory = AFactory; }
  // Sets the account folder instead of computing it (tests, tools).
  void SetDataPath(const QString &APath);
  // How long a connection of the UI thread waits for a lock (default 30 s).
  void SetUIBusyTimeout(std::chrono::milliseconds ATimeout) { fUIBusyTimeout = ATimeout; }

  void Initialize() override;
  void SaveChanges() override;
  std::unique_ptr<TSQLite3Database> OpenObjectsDB() override;
  std::unique_ptr<TSQLite3Database> OpenSyncObjectsDB() override;
  TQVBaseLocalCategoryStore *GetCategories() override;
  TQVBaseLocalNoteStore *GetNotes() override;
  TQVBaseLocalAttachStore *GetAttachs() override;
  std::unique_ptr<TSQLite3Database> BeginTransactionDB() override;
  void EndTransactionDB(std::unique_ptr<TSQLite3Database> ADB) override;
  QString DataPath() override;
  QString ThumbPath() override;
  TStoreRefusal Refusal() const override;

  QString ObjDBFile();
  QString SyncDBFile();
  TObjectsDBState ObjDBState() const { return fObjDBState; }
  // The name the damaged database was moved to (SetAside), else empty.
  QString SetAsideFile() const { return fSetAsideFile; }

  // The concrete stores (made on first use, like the slots).
  TQVLocalCategoryStore *CategoryStore();
  TQVLocalNoteStore *NoteStore();

  // The schema on an open connection; false when a table or index could not
  // be made.  Public for the tools that check a database.
  static bool CreateObjectsSchema(TSQLite3Database &ADB);
  static bool CreateSyncSchema(TSQLite3Database &ADB);

private:
  QString ComputeDataPath();
  // Takes the account's lock when it is not held yet; false while this
  // store does not own the account (see "Ownership").
  bool TakeOwnership();
  bool Owned() const;
  // Opens AFileName (created with its folder when missing); false when it
  // could not be opened.
  bool OpenDBFile(TSQLite3Database &ADB, const QString &AFileName);
  bool SwitchToWAL(TSQLite3Database &ADB);
  // AFile opened when it exists already; nullptr otherwise.
  std::unique_ptr<TSQLite3Database> OpenExistingDBFile(const QString &AFile);
  // A connection of APool, or AFile opened for it.
  std::unique_ptr<TSQLite3Database> LendConnection(TSQLite3ConnectionPool &APool,
                                                   const QString &AFile);
  bool InitObjectsDB(TSQLite3Database &ADB);
  bool InitSyncDB(TSQLite3Database &ADB);
  // The categories' and the notes' rows into memory, read through ADB with
  // a small page cache (tloadpagecache.h).
  void LoadRecords(TSQLite3Database &ADB);
  bool RecreateObjectsDB(TSQLite3Database &ADB, int AFailCode);
  [[nodiscard]] bool RaiseHighWaterAboveFiles(TSQLite3Database &ADB);
  void RemoveCrashLeftovers();
  void StartLeftoverSweep();
  void JoinLeftoverSweep();
  void LogLeftoversRemoved(int ARemoved);
  void Log(const QString &AMsg);
  // Runs AStep; a failure is logged and goes no further.
  void RunLoggingFailure(const QString &AWhat, const std::function<void()> &AStep);

  // Released last, once every connection and the sweep are done.
  qvplatform::FolderLock fAccountLock;
  std::unique_ptr<TQVLocalCategoryStore> fCategoryStore;
  std::unique_ptr<TQVLocalNoteStore> fNoteStore;
  std::unique_ptr<TQVBaseLocalAttachStore> fAttachStore;
  TAttachStoreFactory fAttachStoreFactory;
  QString fDataPath;
  TObjectsDBState fObjDBState = TObjectsDBState::NotOpened;
  QString fSetAsideFile;
  std::chrono::milliseconds fUIBusyTimeout{30000};
  // The connections of each database (see "Connections" above).
  std::shared_ptr<TSQLite3ConnectionPool> fObjDBPool;
  std::shared_ptr<TSQLite3ConnectionPool> fSyncDBPool;
  // Sweeps the object folders for leftovers after the load
  // (tobjectfilesweep.h).
  std::thread fLeftoverSweep;
};
