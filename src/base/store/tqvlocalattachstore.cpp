// The attachment store of one account; design in tqvlocalattachstore.h.
#include "base/store/tqvlocalattachstore.h"

#include "base/bases/tqvbaseapp.h"
#include "base/db/quivet_datafilestorage.h"
#include "base/db/sqlite3wrap.h"
#include "base/db/writefolder.h"
#include "base/files/attachthumbnail.h"
#include "base/files/quivet_pathname.h"
#include "base/files/quivet_utils.h"
#include "base/files/tattachstreamdevice.h"
#include "base/model/global_id.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/settings/quivet_folders.h"
#include "base/store/quivet_storedb.h"
#include "base/store/tattachfilemonitor.h"
#include "base/store/tqvlocalcategorystore.h"
#include "platform/filewriters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// The column order is a contract with AttachStatToAttach, which reads by position: 0 is id, 4 is
// NoteID, 16 is gi. A new column belongs at the end, with a matching read there. The text has no
// where clause; callers append their own, starting with a space.
const QString SelectAttachColumns = QStringLiteral(
    " select id,SyncOperation,RemoteID,RemoteVersion,NoteID,Name,CreatedTime,UpdatedTime,Type,Size,"
    "Url,Checksum,LocalSource,IsDeleted,IsDataReady,IsDataChanged,gi from Attachments");

int32_t OwningNoteID(const TRT_Attach &Attach) {
  if (Attach.Note)
    return Attach.Note->BaseObj.ObjMemID;
  return Attach.LocalInfo.NoteID;
}

const QString CachesFolderName = QStringLiteral("Caches/");

// Rows in other states stay in the table but are left out when LoadNoteValidAttachs lists a note.
// LoadAttachByID does not ask this, so such a row can still be fetched by its id.
bool IsLoadableSyncOp(int AValue) {
  return AValue == soLocalNone || AValue == soLocalCreate || AValue == soLocalUpdate ||
         AValue == soWaitRemote;
}

// Removes a file, or the link of that name (never what a link points at).
bool RemoveFileOrLink(const QString &APath) {
  // exists() follows a link, so a link whose target is gone reports false; isSymLink() catches
  // that case. A name with nothing behind it counts as removed, so a delete can be repeated.
  const QFileInfo info(APath);
  if (!info.exists() && !info.isSymLink())
    return true;
  return QFile::remove(APath) || QDir().rmdir(APath);
}

} // namespace

bool AttachNameLooksLikePicture(const QString &AName) {
  static const char *const extensions[] = {".png", ".bmp", ".gif", ".jpg", ".jpeg"};
  const QString lower = AName.toLower();
  for (const char *extension : extensions) {
    // Matched anywhere in the lower-cased name, not just at its end: Scan.PNG and scan.png.bak
    // both count.
    if (lower.contains(QLatin1String(extension)))
      return true;
  }
  return false;
}

TQVLocalAttachStore::TQVLocalAttachStore(TQVBaseApp *App,
                                         TQVBaseLocalObjectsStore *ALocalObjectsStore)
    : TQVBaseLocalAttachStore(App, ALocalObjectsStore), fShellOpener([](const QString &APath) {
        ShellOpen(APath);
        return true;
      }) {
  // Copies a program still held when the last session ended.
  if (const QString data = DataFolder(); !data.isEmpty())
    TAttachFileMonitor::RemoveLeftoverCopies(data + CachesFolderName);
}

TQVLocalAttachStore::~TQVLocalAttachStore() {
  // Finalize runs while the object is still whole, because the file monitor was built with a
  // pointer to this store. If it has run before, the monitor is already null and is skipped.
  Finalize();
  std::lock_guard<std::mutex> lock(fDevicesLock);
  fDevices.clear();
}

void TQVLocalAttachStore::Finalize() {
  if (fFileMonitor)
    fFileMonitor->RemoveAllCopies();
  fFileMonitor.reset();
  TQVBaseLocalAttachStore::Finalize();
}

// ---------------------------------------------------------------------------
// Rows

QString TQVLocalAttachStore::SelectAttachSQL() {
  return SelectAttachColumns;
}

void TQVLocalAttachStore::AttachStatToAttach(PRT_Attach Attach, TSQLite3Statement &AStat) {
  if (!Attach)
    return;
  // Both ids come from the row. A non-zero ObjStoreID is what tells SaveChange that the row
  // exists, so a later change updates it instead of inserting it again.
  Attach->BaseObj.ObjStoreID = Attach->BaseObj.ObjMemID = AStat.ColumnInt(0);
  Attach->LocalInfo.SyncOp = static_cast<TLocalSyncOperation>(AStat.ColumnInt(1));
  Attach->RemoteInfo.QuivetRemoteID = AStat.ColumnText(2);
  Attach->RemoteInfo.QuivetRemoteVersion = AStat.ColumnText(3);
  Attach->LocalInfo.NoteID = AStat.ColumnInt(4);
  Attach->RemoteInfo.AttachName = AStat.ColumnText(5);
  Attach->RemoteInfo.CreatedTime = UnixMsToDateTime(AStat.ColumnInt64(6));
  Attach->RemoteInfo.UpdatedTime = UnixMsToDateTime(AStat.ColumnInt64(7));
  Attach->RemoteInfo.AttachType = static_cast<TAttachmentType>(AStat.ColumnInt(8));
  Attach->LocalInfo.LocalSize = Attach->RemoteInfo.RemoteSize =
      static_cast<int32_t>(AStat.ColumnInt64(9));
  Attach->RemoteInfo.Url = AStat.ColumnText(10);
  Attach->RemoteInfo.Checksum = AStat.ColumnText(11);
  Attach->LocalInfo.LocalSource = AStat.ColumnText(12);
  Attach->LocalInfo.IsDeleted = AStat.ColumnInt(13) == 1;
  Attach->LocalInfo.IsDataReady = AStat.ColumnInt(14) == 1 ? 1 : 0;
  Attach->LocalInfo.IsDataChanged = AStat.ColumnInt(15) == 1 ? 1 : 0;
  Attach->Global_ID = AStat.ColumnText(16);
}

// With ALocalID, say 42, the result stands for a row that exists: ObjMemID and ObjStoreID are both
// 42, and the loaders then lay the row's values over it. With 0 it draws a fresh id and leaves
// ObjStoreID at 0, so that SaveChange inserts. The object is allocated here; FreeAttach is the
// counterpart.
PRT_Attach TQVLocalAttachStore::NewAttach(PRT_Note ANote, TDataChangeMode ADataMode,
                                          int32_t ALocalID) {
  int32_t id = ALocalID;
  if (id != 0) {
    RaiseLocalMaxID(id);
  } else {
    // No id is drawn until the floor is known: an unreadable database gives null here rather than
    // an id that may already name a row and a file.
    if (!EnsureIdFloor())
      return nullptr;
    id = NextLocalID();
  }
  auto *attach = new TRT_Attach{};
  attach->BaseObj.ObjType = objAttach;
  attach->BaseObj.ObjMemID = id;
  if (ALocalID != 0) {
    attach->BaseObj.ObjStoreID = ALocalID;
  } else if (ADataMode == chgNew) {
    attach->LocalInfo.SyncOp = soLocalCreate;
    attach->RemoteInfo.CreatedTime = attach->RemoteInfo.UpdatedTime = NowDateTime();
    attach->Global_ID = NewAttachGlobalID();
  }
  attach->Note = ANote;
  attach->RemoteInfo.AttachType = attAttachment;
  attach->BaseObj.DataChangeMode = ADataMode;
  return attach;
}

void TQVLocalAttachStore::SaveChange(TSQLite3Database *ADB, PRT_Attach Attach) {
  if (!Attach || Attach->BaseObj.DataChangeMode == chgNone)
    return;
  WithDB(ADB, [&](TSQLite3Database &db) {
    // A delete is settled first. Otherwise ObjStoreID chooses: non-zero updates the row, zero
    // inserts one, even in mode chgUpdate. InsertAttach sets ObjStoreID, so saving the same chgNew
    // attachment twice gives one insert and then an update.
    if (Attach->BaseObj.DataChangeMode == chgDelete)
      DeleteAttachRow(db, Attach);
    else if (Attach->BaseObj.ObjStoreID != 0 && (Attach->BaseObj.DataChangeMode == chgUpdate ||
                                                 Attach->BaseObj.DataChangeMode == chgNew))
      UpdateAttach(db, Attach);
    else if (Attach->BaseObj.ObjStoreID == 0 && Attach->BaseObj.ObjMemID > 0)
      InsertAttach(db, Attach);
  });
}

void TQVLocalAttachStore::DeleteAttachRow(TSQLite3Database &ADB, PRT_Attach Attach) {
  const int32_t id = Attach->BaseObj.ObjMemID;
  // File first, row last: when the file cannot be removed, the row stays and still names it, so
  // the delete can be asked for again.
  if (id <= 0 || !DeleteAttachFileAccess(Attach))
    return;
  // The mark goes first: a row is never gone while its id could come back.
  if (!RaiseIdHighWater(ADB, IdKindAttachments, id))
    return;
  auto stat =
      ADB.Prepare(QStringLiteral(" delete from Attachments where id=") + QString::number(id));
  if (StepRetryLocked(*stat) != SQLITE_DONE)
    QVLogError(QStringLiteral("the row of attachment %1 cannot be deleted").arg(id));
}

void TQVLocalAttachStore::RemoveNoteAttachs(TSQLite3Database &ADB, int32_t NoteID) {
  WithDB(&ADB, [&](TSQLite3Database &db) {
    // Read whole before the first delete: the rows are deleted on the same
    // connection the select steps on.
    std::vector<TRT_Attach> rows;
    // The sync operation is not tested here: rows that LoadNoteValidAttachs would skip are deleted
    // too, with their files.
    auto stat = db.Prepare(SelectAttachColumns + QStringLiteral(" where NoteID=") +
                           QString::number(NoteID));
    while (StepRetryLocked(*stat) == SQLITE_ROW) {
      rows.emplace_back();
      AttachStatToAttach(&rows.back(), *stat);
    }
    // Ends the select before the first delete, so that no open read is left on the connection.
    stat.reset();
    for (TRT_Attach &row : rows)
      DeleteAttachRow(db, &row);
  });
}

// NoteID and gi are not in the statement: a row keeps the note and the global id it was inserted
// with. The bind numbers below follow the order in which the names first appear in the SQL
// (SyncOperation is 1, UpdatedTime 14), so a column moved or added in the text shifts them.
void TQVLocalAttachStore::UpdateAttach(TSQLite3Database &ADB, PRT_Attach Attach) {
  auto stat = ADB.Prepare(
      QStringLiteral(
          " update Attachments set "
          "SyncOperation=:SyncOperation,RemoteID=:RemoteID,RemoteVersion=:RemoteVersion,Name=:Name,"
          "Type=:Type,Size=:Size,Url=:Url,Checksum=:Checksum,LocalSource=:LocalSource,IsDeleted=:"
          "IsDeleted,IsDataReady=:IsDataReady,IsDataChanged=:IsDataChanged,CreatedTime=:"
          "CreatedTime,UpdatedTime=:UpdatedTime where (id=") +
      QString::number(Attach->BaseObj.ObjMemID) + QStringLiteral(")"));
  const TAttachQVRemoteInfo &remote = Attach->RemoteInfo;
  const TAttachLocalInfo &local = Attach->LocalInfo;
  stat->BindInt(1, local.SyncOp);
  stat->BindText(2, remote.QuivetRemoteID);
  stat->BindText(3, remote.QuivetRemoteVersion);
  stat->BindText(4, remote.AttachName);
  stat->BindInt(5, remote.AttachType);
  stat->BindInt64(6, local.LocalSize);
  stat->BindText(7, remote.Url);
  stat->BindText(8, remote.Checksum);
  stat->BindText(9, local.LocalSource);
  stat->BindInt(10, local.IsDeleted ? 1 : 0);
  stat->BindInt(11, local.IsDataReady);
  stat->BindInt(12, local.IsDataChanged);
  stat->BindInt64(13, DateTimeToUnixMs(remote.CreatedTime));
  stat->BindInt64(14, DateTimeToUnixMs(remote.UpdatedTime));
  if (StepRetryLocked(*stat) == SQLITE_DONE && !local.IsDeleted)
    MarkNoteHasFileAttach(Attach);
}

// Kept on the connection: a bulk writer (an import) inserts thousands of
// rows on one, and parsing the statement cost more than running it.
void TQVLocalAttachStore::InsertAttach(TSQLite3Database &ADB, PRT_Attach Attach) {
  auto stat = ADB.PrepareCached(QStringLiteral(
      " insert into Attachments "
      "(id,SyncOperation,RemoteID,RemoteVersion,NoteID,Name,Type,Size,Url,Checksum,LocalSource,"
      "IsDeleted,IsDataReady,IsDataChanged,CreatedTime,UpdatedTime,gi) values "
      "(:id,:SyncOperation,:RemoteID,:RemoteVersion,:NoteID,:Name,:Type,:Size,:Url,:Checksum,:"
      "LocalSource,:IsDeleted,:IsDataReady,:IsDataChanged,:CreatedTime,:UpdatedTime,:gi)"));
  const TAttachQVRemoteInfo &remote = Attach->RemoteInfo;
  const TAttachLocalInfo &local = Attach->LocalInfo;
  // All 17 parameters are bound on every call. The cached statement may have served another
  // attachment before, and SQLite keeps bindings across a reset, so one left out could carry that
  // attachment's value.
  stat->BindInt(1, Attach->BaseObj.ObjMemID);
  stat->BindInt(2, local.SyncOp);
  stat->BindText(3, remote.QuivetRemoteID);
  stat->BindText(4, remote.QuivetRemoteVersion);
  stat->BindInt(5, OwningNoteID(*Attach));
  stat->BindText(6, remote.AttachName);
  stat->BindInt(7, remote.AttachType);
  stat->BindInt64(8, local.LocalSize);
  stat->BindText(9, remote.Url);
  stat->BindText(10, remote.Checksum);
  stat->BindText(11, local.LocalSource);
  stat->BindInt(12, local.IsDeleted ? 1 : 0);
  stat->BindInt(13, local.IsDataReady);
  stat->BindInt(14, local.IsDataChanged);
  stat->BindInt64(15, DateTimeToUnixMs(remote.CreatedTime));
  stat->BindInt64(16, DateTimeToUnixMs(remote.UpdatedTime));
  stat->BindText(17, Attach->Global_ID);
  if (StepRetryLocked(*stat) != SQLITE_DONE)
    return;
  // Set only after the row is written: on failure ObjStoreID stays 0, and the next SaveChange
  // tries the insert again.
  Attach->BaseObj.ObjStoreID = Attach->BaseObj.ObjMemID;
  if (!local.IsDeleted)
    MarkNoteHasFileAttach(Attach);
}

// A narrower save than UpdateAttach: it writes three columns, so changes to the name, the remote
// ids or IsDataReady held in memory do not reach the row. Modes other than chgUpdate are ignored,
// new and deleted attachments included.
void TQVLocalAttachStore::SaveUpdateChange(TSQLite3Database *ADB, PRT_Attach Attach) {
  if (!Attach || Attach->BaseObj.DataChangeMode != chgUpdate || Attach->BaseObj.ObjMemID == 0)
    return;
  WithDB(ADB, [&](TSQLite3Database &db) {
    auto stat = db.Prepare(QStringLiteral(" update Attachments set "
                                          "SyncOperation=:SyncOperation,Size=:Size,IsDataChanged=:"
                                          "IsDataChanged where (id=") +
                           QString::number(Attach->BaseObj.ObjMemID) + QStringLiteral(")"));
    stat->BindInt(1, Attach->LocalInfo.SyncOp);
    stat->BindInt64(2, Attach->LocalInfo.LocalSize);
    stat->BindInt(3, Attach->LocalInfo.IsDataChanged);
    LogUnlessDone(*stat, Attach->BaseObj.ObjMemID);
  });
}

// Works on the caller's connection only: with null nothing is written, since none is opened here.
// It also runs outside WithDB, so an exception from the statement reaches the caller. An
// attachment object already in memory is not changed.
void TQVLocalAttachStore::SaveAttachDownloaded(TSQLite3Database *ADB, int32_t AttachID) {
  if (!ADB)
    return;
  auto stat = ADB->Prepare(QStringLiteral(" update Attachments set SyncOperation=0,IsDataReady=1 "
                                          "where id=") +
                           QString::number(AttachID));
  LogUnlessDone(*stat, AttachID);
}

void TQVLocalAttachStore::UpdateAttachQuivetRemoteVersion(TSQLite3Database *ADB, int32_t AttachID,
                                                          const QString &AQuivetRemoteVersion) {
  if (!ADB)
    return;
  auto stat = ADB->Prepare(QStringLiteral(" update Attachments set "
                                          "RemoteVersion=:RemoteVersion,SyncOperation=0,"
                                          "IsDataReady=1 where id=") +
                           QString::number(AttachID));
  stat->BindText(1, AQuivetRemoteVersion);
  LogUnlessDone(*stat, AttachID);
}

void TQVLocalAttachStore::LogUnlessDone(TSQLite3Statement &AStat, int32_t AttachID) {
  if (StepRetryLocked(AStat) != SQLITE_DONE)
    QVLogError(QStringLiteral("the row of attachment %1 was not updated").arg(AttachID));
}

void TQVLocalAttachStore::SaveChanges(TSQLite3Database *ADB, PAttachNodeList AttachNodeList) {
  if (!AttachNodeList)
    return;
  // SaveChange gets an explicit connection, so its WithDB opens none. An exception in one
  // attachment is logged there, and the loop goes on with the next.
  auto save = [&](TSQLite3Database &db) {
    for (PRT_AttachNode node = AttachNodeList->FirstAttach; node; node = node->NextSibling)
      SaveChange(&db, node->Attach);
  };
  try {
    // On a caller's connection no transaction is begun or ended here; that is left to the caller.
    // Otherwise all nodes share one transaction, taken from the store and handed back to it.
    if (ADB) {
      save(*ADB);
      return;
    }
    std::unique_ptr<TSQLite3Database> db = Store() ? Store()->BeginTransactionDB() : nullptr;
    if (!db)
      return;
    save(*db);
    Store()->EndTransactionDB(std::move(db));
  } catch (const std::exception &e) {
    QVLogError(QStringLiteral("SaveChanges stopped: ") + QString::fromUtf8(e.what()));
  }
}

void TQVLocalAttachStore::LoadNoteValidAttachs(PRT_Note ANote, PAttachNodeList AttachList,
                                               TSQLite3Database *ADB) {
  if (!ANote || !AttachList)
    return;
  WithDB(ADB, [&](TSQLite3Database &db) {
    // Cached: an export asks once per note on one connection.
    auto stat = db.PrepareCached(SelectAttachColumns + QStringLiteral(" where NoteID=?"));
    stat->BindInt(1, ANote->BaseObj.ObjMemID);
    while (StepRetryLocked(*stat) == SQLITE_ROW) {
      if (!IsLoadableSyncOp(stat->ColumnInt(1)))
        continue;
      // NewAttach comes first because it starts from an empty structure and raises the id counter
      // to this row's id; the row's values are then laid over it.
      PRT_Attach attach = NewAttach(ANote, chgNone, stat->ColumnInt(0));
      AttachStatToAttach(attach, *stat);
      attach->Note = ANote;
      AddAttachNode(*AttachList, attach);
      MarkNoteHasFileAttach(attach);
    }
  });
}

PRT_Attach TQVLocalAttachStore::GetAttachByID(TSQLite3Database *ADB, PRT_Note ANote, int32_t AID) {
  return LoadAttachByID(ADB, ANote, AID);
}

// Null when there is no such row or no database. The note passed in is taken as the owner without
// comparing it with the row's NoteID. The object joins no node list, so the caller has to free it.
PRT_Attach TQVLocalAttachStore::LoadAttachByID(TSQLite3Database *ADB, PRT_Note ANote, int32_t AID) {
  PRT_Attach result = nullptr;
  WithDB(ADB, [&](TSQLite3Database &db) {
    auto stat =
        db.Prepare(SelectAttachColumns + QStringLiteral(" where id=") + QString::number(AID));
    if (StepRetryLocked(*stat) != SQLITE_ROW)
      return;
    result = NewAttach(ANote, chgNone, AID);
    AttachStatToAttach(result, *stat);
    MarkNoteHasFileAttach(result);
  });
  return result;
}

// The list argument is unused: no node that still points at the attachment is unlinked here.
// Attach is a reference, so the caller's own pointer becomes null; other copies of it dangle.
void TQVLocalAttachStore::FreeAttach(PAttachNodeList /*AttachNodeList*/, PRT_Attach &Attach) {
  if (!Attach)
    return;
  ClearAttach(Attach);
  delete Attach;
  Attach = nullptr;
}

// Runs AWork on the caller's connection, which stays open, or on one opened for this call and
// closed with it. Begins no transaction. A standard exception ends here as a log line, and without
// a database the work is skipped, so a caller that needs the outcome must have AWork record it, as
// LoadAttachByID does.
void TQVLocalAttachStore::WithDB(TSQLite3Database *ADB,
                                 const std::function<void(TSQLite3Database &)> &AWork) {
  try {
    if (ADB) {
      AWork(*ADB);
      return;
    }
    std::unique_ptr<TSQLite3Database> db = Store() ? Store()->OpenObjectsDB() : nullptr;
    if (db)
      AWork(*db);
  } catch (const std::exception &e) {
    QVLogError(QString::fromUtf8(e.what()));
  }
}

// ---------------------------------------------------------------------------
// Ids (invariant 1)

void TQVLocalAttachStore::SetLocalMaxID(int32_t AValue) {
  // The counter is set before the flag is cleared. The other way round, a thread in EnsureIdFloor
  // could raise the counter and set the flag in between, and a lower value would then stand
  // unchecked.
  TQVBaseLocalAttachStore::SetLocalMaxID(AValue);
  fIdFloorChecked.store(false);
}

bool TQVLocalAttachStore::EnsureIdFloor() {
  if (fIdFloorChecked.load())
    return true;
  std::lock_guard<std::mutex> lock(fIdFloorLock);
  // Asked again under the lock: another thread may have finished the read while this one waited.
  if (fIdFloorChecked.load())
    return true;
  std::unique_ptr<TSQLite3Database> db = Store() ? Store()->OpenObjectsDB() : nullptr;
  if (!db)
    return false;
  try {
    const int32_t floor = ReadIdFloor(*db);
    if (floor < 0)
      return false;
    RaiseLocalMaxID(floor);
  } catch (const std::exception &e) {
    QVLogError(QString::fromUtf8(e.what()));
    return false;
  }
  // Set last: a thread that sees true goes straight on to NextLocalID without the lock, so the
  // counter must be raised by then. The failure returns above leave the flag clear, and the next
  // NewAttach tries again.
  fIdFloorChecked.store(true);
  return true;
}

// The highest id stored or ever deleted (0 for none); -1 when unreadable.
int32_t TQVLocalAttachStore::ReadIdFloor(TSQLite3Database &ADB) {
  // max(id) over an empty table is NULL; coalesce turns it into 0, which keeps an empty table
  // apart from the -1 of a failed read. With rows up to 7 and a high-water mark of 9, the floor is
  // 9, so the deleted attachment's id is not given out again.
  auto stat = ADB.Prepare(QStringLiteral("select coalesce(max(id),0) from Attachments"));
  if (StepRetryLocked(*stat) != SQLITE_ROW)
    return -1;
  return std::max(stat->ColumnInt(0), ReadIdHighWater(ADB, IdKindAttachments));
}

// ---------------------------------------------------------------------------
// The note's attachment mark (invariant 3)

void TQVLocalAttachStore::MarkNoteHasFileAttach(PRT_Attach Attach) {
  if (!Attach || !Attach->Note || Attach->RemoteInfo.AttachType != attAttachment)
    return;
  TQVBaseLocalCategoryStore *categories = Store() ? Store()->Categories() : nullptr;
  // The optional lets the lock outlive the if: it is held to the end of the function, over both
  // flags and both category changes. With no concrete category store the flags are set without it.
  // The mutex is recursive, so a thread that already holds it can come here.
  std::optional<std::unique_lock<std::recursive_mutex>> lock;
  if (auto *concrete = dynamic_cast<TQVLocalCategoryStore *>(categories))
    lock = concrete->Lock();
  PRT_Note note = Attach->Note;
  // The flag guards the category too: of ten attachments marked for one note, the first adds the
  // note and the other nine pass over this block.
  if (!note->LocalInfo.IsHasEmbedAttach) {
    note->LocalInfo.IsHasEmbedAttach = true;
    if (PRT_Category hasAttach = categories ? categories->Category_HasAttach() : nullptr)
      AddNoteToCategory(hasAttach, note);
  }
  // A picture added after the load joins the picture filter as the load
  // would have filed it.
  if (!NoteHasPicture(note) && AttachNameLooksLikePicture(Attach->RemoteInfo.AttachName)) {
    MarkNoteHasPicture(note);
    MarkNoteChanged(note);
    if (PRT_Category hasPicture = categories ? categories->Category_HasPic() : nullptr)
      AddNoteToCategory(hasPicture, note);
  }
}

// ---------------------------------------------------------------------------
// Files

QString TQVLocalAttachStore::DataFolder() {
  return Store() ? IncludeTrailingSlash(Store()->DataPath()) : QString();
}

// Id 42 gives 42.db in its bucket folder under Files/. No data folder, or an id of 0 or below,
// gives an empty name, which the callers here read as having no file. With ACreateFolder false, as
// for reading and deleting, a look-up makes no folders.
QString TQVLocalAttachStore::AttachFileName(int32_t AttachID, bool ACreateFolder) {
  const QString data = DataFolder();
  if (AttachID <= 0 || data.isEmpty())
    return {};
  const QString folder =
      data + QStringLiteral("Files/") + TQVBaseAppPath::ObjectShardFolder(AttachID);
  if (ACreateFolder)
    ForceDataFolders(folder);
  return folder + QString::number(AttachID) + QStringLiteral(".db");
}

QString TQVLocalAttachStore::GetAttachLocalUrl(PRT_Attach Attach) {
  return Attach ? GetAttachLocalUrl(Attach->BaseObj.ObjMemID) : QString();
}

QString TQVLocalAttachStore::GetAttachLocalUrl(int32_t AttachID) {
  return AttachFileName(AttachID, true);
}

QString TQVLocalAttachStore::GetAttachThumbLocalUrl(int32_t AttachID) {
  const QString data = DataFolder();
  if (AttachID <= 0 || data.isEmpty())
    return {};
  const QString folder =
      data + QStringLiteral("Thumbs/") + TQVBaseAppPath::ObjectShardFolder(AttachID);
  ForceDataFolders(folder);
  return folder + QString::number(AttachID) + QStringLiteral(".bmp");
}

QString TQVLocalAttachStore::TempPath() {
  const QString data = DataFolder();
  if (data.isEmpty())
    return {};
  const QString caches = data + CachesFolderName;
  // The flag stays false when the folder could not be made, so the next call tries again. The path
  // is returned either way.
  if (!fIsDoForceTempPath)
    fIsDoForceTempPath = ForceDataFolders(caches);
  return caches;
}

// The result speaks for the main file only, and DeleteAttachRow keeps the row when it is false.
// The thumbnail and the opened copy go afterwards without a check, so neither can hold up the
// delete. Attach must not be null.
bool TQVLocalAttachStore::DeleteAttachFileAccess(PRT_Attach Attach) {
  const QString file = AttachFileName(Attach->BaseObj.ObjMemID, false);
  if (file.isEmpty())
    return true;
  if (!RemoveFileOrLink(file))
    return false;
  // A stale thumbnail or opened copy would otherwise outlive its attachment.
  const QString thumb = GetAttachThumbLocalUrl(Attach->BaseObj.ObjMemID);
  if (!thumb.isEmpty())
    RemoveFileOrLink(thumb);
  if (fFileMonitor)
    fFileMonitor->RemoveCopy(Attach->BaseObj.ObjMemID);
  return true;
}

bool TQVLocalAttachStore::ReadAttachData(int32_t AttachID, QByteArray &AData, QString *AError) {
  AData.clear();
  // There is no early return between check-out and check-in, so the access and its stream are
  // freed on failure too. The error text is copied out before that, because the reader goes with
  // the access.
  PAttachFileAccess access = CheckOutAttachFileAccess(AttachID);
  TQVDataReaderStream *reader = OpenAttachReaderStream(access);
  QString error;
  if (!reader)
    error = QStringLiteral("attachment %1: file missing: ") + AttachFileName(AttachID, false);
  else if (!reader->ReadAll(AData))
    error = QStringLiteral("attachment %1: ") + reader->errorText();
  CheckInAttachFileAccess(access);
  if (error.isEmpty())
    return true;
  AData.clear();
  if (AError)
    *AError = error.arg(AttachID);
  return false;
}

bool TQVLocalAttachStore::WriteAttachData(int32_t AttachID, const QByteArray &AData,
                                          QString *AError) {
  PAttachFileAccess access = CheckOutAttachFileAccess(AttachID);
  TQVDataWriterStream *writer = OpenAttachWriterStream(access);
  // The data counts as written only when both Write and Finish succeed. As in ReadAttachData, the
  // error text is taken before the check-in frees the stream.
  QString error;
  if (!writer)
    error = QStringLiteral("attachment %1: no file name");
  else if (!writer->Write(AData) || !writer->Finish())
    error = QStringLiteral("attachment %1: ") + writer->errorText();
  CheckInAttachFileAccess(access);
  if (error.isEmpty())
    return true;
  if (AError)
    *AError = error.arg(AttachID);
  return false;
}

bool TQVLocalAttachStore::ReadAttachToSave(PRT_Attach Attach, QByteArray &AData) {
  if (!Attach)
    return false;
  QString error;
  if (ReadAttachData(Attach->BaseObj.ObjMemID, AData, &error))
    return true;
  QVLogError(error);
  return false;
}

bool TQVLocalAttachStore::SaveAttachToFile(PRT_Attach Attach, const QString &ASaveFileName) {
  QByteArray data;
  if (!ReadAttachToSave(Attach, data))
    return false;
  // Written relative to the chosen folder, opened once (writefolder.h).
  const QFileInfo target(ASaveFileName);
  TWriteFolder folder(target.absolutePath());
  if (folder.WriteOver(target.fileName(), data))
    return true;
  // With the folder open it was the write that failed, and errno says why, so add no call between
  // the two that could change errno. With the folder not open, its own error text applies.
  QVLogError(QStringLiteral("cannot write %1: %2")
                 .arg(ASaveFileName, folder.IsOpen() ? QString::fromLocal8Bit(std::strerror(errno))
                                                     : folder.Error()));
  return false;
}

QString TQVLocalAttachStore::SaveAttachIntoFolder(PRT_Attach Attach, TWriteFolder &AFolder) {
  QByteArray data;
  if (!ReadAttachToSave(Attach, data))
    return {};
  // The attachment's name passes through SafePathName before it is used in a folder. It is then
  // split at the last dot: a.tar.gz becomes a.tar and .gz, and a name without a suffix gets no
  // dot.
  const QFileInfo name(SafePathName(Attach->RemoteInfo.AttachName));
  const QString ext = name.suffix().isEmpty() ? QString() : QLatin1Char('.') + name.suffix();
  const QString saved = AFolder.WriteNew(name.completeBaseName(), ext, data);
  if (saved.isEmpty())
    QVLogError(QStringLiteral("cannot write %1 into %2: %3")
                   .arg(name.fileName(), AFolder.Path(),
                        AFolder.IsOpen() ? QString::fromLocal8Bit(std::strerror(errno))
                                         : AFolder.Error()));
  return saved;
}

bool TQVLocalAttachStore::SaveBytesToFile(const QByteArray &AData, const QString &AFileName) {
  return qvplatform::WriteFileAtomically(AFileName, AData);
}

bool TQVLocalAttachStore::CreateThumbForImageAttach(PRT_Attach Attach) {
  if (!Attach)
    return false;
  QByteArray data;
  // No error text is asked for, so a missing file gives false without a log line.
  if (!ReadAttachData(Attach->BaseObj.ObjMemID, data))
    return false;
  const QImage thumb = MakeAttachThumbnail(data);
  const QString thumbFile = GetAttachThumbLocalUrl(Attach->BaseObj.ObjMemID);
  return !thumbFile.isEmpty() && SaveAttachThumbnail(thumb, thumbFile);
}

// ---------------------------------------------------------------------------
// File accesses

PAttachFileAccess TQVLocalAttachStore::CheckOutAttachFileAccess(PRT_Attach Attach) {
  if (!Attach)
    return nullptr;
  PAttachFileAccess access = CheckOutAttachFileAccess(Attach->BaseObj.ObjMemID);
  access->Attach = Attach;
  return access;
}

// Opens nothing and does not test whether the id exists: a stream is made at the first request for
// it. Each check-out is a separate object and needs its own CheckInAttachFileAccess, which deletes
// it.
PAttachFileAccess TQVLocalAttachStore::CheckOutAttachFileAccess(int32_t AttachID) {
  auto *access = new TAttachFileAccess{};
  access->AttachID = AttachID;
  return access;
}

void TQVLocalAttachStore::CheckInAttachFileAccess(PAttachFileAccess &AttachAccess) {
  if (!AttachAccess)
    return;
  // The devices go first: they were built on plain pointers to streams the access owns. The map is
  // also keyed by the access's address, so an entry left behind could be found by a later access
  // at the same address and lead to a freed stream.
  DropDevices(AttachAccess, true, true);
  CloseAttachFileAccess(*AttachAccess);
  delete AttachAccess;
  AttachAccess = nullptr;
}

TQVDataReaderStream *TQVLocalAttachStore::OpenAttachReaderStream(PAttachFileAccess AttachAccess) {
  if (!AttachAccess)
    return nullptr;
  // One reader per access: later calls return the same stream, at the position it has reached. A
  // missing file is not remembered, so a later call looks again.
  if (!AttachAccess->ReadStream) {
    const QString file = AttachFileName(AttachAccess->AttachID, false);
    if (file.isEmpty() || !QFileInfo::exists(file))
      return nullptr;
    AttachAccess->ReadStream = std::make_unique<TQVDataReaderStream>(file);
  }
  return AttachAccess->ReadStream.get();
}

TQVDataWriterStream *TQVLocalAttachStore::OpenAttachWriterStream(PAttachFileAccess AttachAccess) {
  if (!AttachAccess)
    return nullptr;
  if (!AttachAccess->WriteStream) {
    // The writer makes the folder when it has to.
    const QString file = AttachFileName(AttachAccess->AttachID, false);
    if (file.isEmpty())
      return nullptr;
    AttachAccess->WriteStream = std::make_unique<TQVDataWriterStream>(QV_DATATYPE_ATTACHMENT, file);
  }
  return AttachAccess->WriteStream.get();
}

// Gives an access one device per direction; ASlot is the member, Reader or Writer, that holds it.
// The stream is tested before the map is touched, so a failed open or a null access leaves no
// empty entry. Repeated calls return the same device. The store owns it: callers must not delete
// it, and the pointer ends with DropDevices.
template <class TStream>
QIODevice *TQVLocalAttachStore::KeepDevice(PAttachFileAccess AttachAccess, TStream *AStream,
                                           std::unique_ptr<QIODevice> TAccessDevices::*ASlot) {
  if (!AStream)
    return nullptr;
  std::lock_guard<std::mutex> lock(fDevicesLock);
  std::unique_ptr<QIODevice> &device = fDevices[AttachAccess].*ASlot;
  if (!device)
    device = std::make_unique<TAttachStreamDevice>(AStream);
  return device.get();
}

QIODevice *TQVLocalAttachStore::OpenAttachReader(PAttachFileAccess AttachAccess) {
  return KeepDevice(AttachAccess, OpenAttachReaderStream(AttachAccess), &TAccessDevices::Reader);
}

QIODevice *TQVLocalAttachStore::OpenAttachWriter(PAttachFileAccess AttachAccess) {
  return KeepDevice(AttachAccess, OpenAttachWriterStream(AttachAccess), &TAccessDevices::Writer);
}

void TQVLocalAttachStore::CloseAttachReader(PAttachFileAccess AttachAccess) {
  if (!AttachAccess)
    return;
  DropDevices(AttachAccess, true, false);
  AttachAccess->ReadStream.reset();
}

void TQVLocalAttachStore::CloseAttachWriter(PAttachFileAccess AttachAccess) {
  // The outcome is dropped here, though a failed finish has been logged; a caller that must know
  // calls FinishAttachWriter itself.
  FinishAttachWriter(AttachAccess);
}

bool TQVLocalAttachStore::FinishAttachWriter(PAttachFileAccess AttachAccess) {
  // False when no writer was opened, and so also on a second call, since the first one resets the
  // stream.
  if (!AttachAccess || !AttachAccess->WriteStream)
    return false;
  DropDevices(AttachAccess, false, true);
  TQVDataWriterStream &writer = *AttachAccess->WriteStream;
  // A write of no bytes opens the output, so that an empty content gets its
  // file; after any bytes it adds nothing.
  const bool done = writer.Write(nullptr, 0) == 0 && writer.Finish();
  // Logged before the reset, since the text comes from the writer.
  if (!done)
    QVLogError(
        QStringLiteral("attachment %1: %2").arg(AttachAccess->AttachID).arg(writer.errorText()));
  AttachAccess->WriteStream.reset();
  return done;
}

void TQVLocalAttachStore::DropDevices(PAttachFileAccess AttachAccess, bool AReader, bool AWriter) {
  std::lock_guard<std::mutex> lock(fDevicesLock);
  auto it = fDevices.find(AttachAccess);
  if (it == fDevices.end())
    return;
  if (AReader)
    it->second.Reader.reset();
  if (AWriter)
    it->second.Writer.reset();
  // The entry goes only when both slots are empty, so closing the reader leaves an open writer's
  // device in place.
  if (!it->second.Reader && !it->second.Writer)
    fDevices.erase(it);
}

// ---------------------------------------------------------------------------
// Opening in another program

void TQVLocalAttachStore::SetShellOpener(TShellOpener AOpener) {
  fShellOpener = std::move(AOpener);
}

TAttachFileMonitor &TQVLocalAttachStore::EnsureFileMonitor() {
  // Made at the first opening. The methods that remove copies test fFileMonitor themselves, so
  // they do not create a monitor that would have nothing to remove.
  if (!fFileMonitor)
    fFileMonitor = std::make_unique<TAttachFileMonitor>(this);
  return *fFileMonitor;
}

void TQVLocalAttachStore::RemoveOpenedNoteCopies(int32_t NoteID) {
  if (fFileMonitor)
    fFileMonitor->RemoveNoteCopies(NoteID);
}

void TQVLocalAttachStore::ShellOpenAttach(PRT_Attach Attach) {
  if (!Attach)
    return;
  const QString file = AttachFileName(Attach->BaseObj.ObjMemID, false);
  const QString caches = TempPath();
  // The stored file must exist, but what is opened is the monitor's copy in Caches. A missing file
  // or an empty folder name ends the call without a log line.
  if (file.isEmpty() || caches.isEmpty() || !QFileInfo::exists(file))
    return;
  EnsureFileMonitor().OpenAttach(*Attach, caches, fShellOpener);
}

void TQVLocalAttachStore::QVLogError(const QString &AMsg) {
  if (App())
    App()->QVLog(QStringLiteral("quivet.notestore"), AMsg, true, 0);
}
