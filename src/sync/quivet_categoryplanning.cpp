// Category planning of a sync run (see quivet_categoryplanning.h).
#include "sync/quivet_categoryplanning.h"

#include "base/bases/tqvbasequivetsyncagent.h"
#include "base/bases/tqvbasesyncthread.h"
#include "base/db/sqlite3wrap.h"
#include "base/model/global_id.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/qvbaseclass.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "sync/quivet_basesync.h"
#include "sync/quivet_noteplanning.h"

#include <algorithm>
#include <unordered_set>

namespace {

// Text of nothing but whitespace counts as missing, so an id of blanks is treated as no id.
bool IsBlank(const QString &AText) {
  return AText.trimmed().isEmpty();
}

bool SameText(const QString &A, const QString &B) {
  return QString::compare(A, B, Qt::CaseInsensitive) == 0;
}

// Virtual, root and unknown categories fail this test. Load then leaves them out of the lookup, so
// they are neither sent, matched nor marked as gone.
bool IsUserCategory(PRT_Category ACategory) {
  const TCategoryType type = ACategory->RemoteInfo.CatType;
  return type == ctNormal || type == ctDefault || type == ctSystem;
}

using RemoteList = std::vector<PRemoteMetaCategoryInfo>;

// Compares ids without regard to case and returns the first match, or -1. The position is used by
// OrderRemoteCategories to insert a child right behind its parent.
int32_t IndexOfRemote(const RemoteList &AList, const QString &ARemoteID) {
  for (size_t i = 0; i < AList.size(); ++i) {
    if (SameText(AList[i]->QuivetRemoteID, ARemoteID))
      return static_cast<int32_t>(i);
  }
  return -1;
}

// Gives a category whose parent can't be used a place at the top level. It becomes private as
// well, so losing its parent never leaves it public. Only the record read from the service changes
// here.
void MakePrivateRoot(TRemoteMetaCategoryInfo &AInfo) {
  AInfo.ParentQuivetRemoteID.clear();
  AInfo.AccessLevel = calPrivate;
}

// Keeps at most one default for each access level: the first one offered takes the slot, a later
// one is turned into a normal category. The caller walks the list backwards, so the default listed
// last wins. A default whose level is neither private nor public takes no slot and keeps its type.
void PickDefault(TRemoteMetadata &AMetadata, PRemoteMetaCategoryInfo AInfo) {
  if (AInfo->CategoryType != ctDefault)
    return;
  PRemoteMetaCategoryInfo *slot = nullptr;
  if (AInfo->AccessLevel == calPrivate)
    slot = &AMetadata.DefaultPrivateCategory;
  else if (AInfo->AccessLevel == calPublic)
    slot = &AMetadata.DefaultPublicCategory;
  if (!slot)
    return;
  if (!*slot)
    *slot = AInfo;
  else
    AInfo->CategoryType = ctNormal;
}

// Counts the ancestors, 0 for a top-level category. The parent links must not form a circle, or
// the loop would not end.
int32_t Depth(PRT_Category ACategory) {
  int32_t depth = 0;
  for (PRT_Category parent = ACategory->ParentCategory; parent; parent = parent->ParentCategory)
    ++depth;
  return depth;
}

} // namespace

// ---------------------------------------------------------------------------
// Parent-first order

void OrderRemoteCategories(TRemoteMetadata &AMetadata) {
  if (!AMetadata.Categories)
    return;
  TQVList &list = *AMetadata.Categories;
  RemoteList rest;
  // Only pointers are copied between these vectors; the metadata keeps owning the records, which
  // go back into the same list at the end.
  for (int32_t i = 0; i < list.Count(); ++i)
    rest.push_back(static_cast<PRemoteMetaCategoryInfo>(list[i]));
  RemoteList ordered;
  RemoteList left;
  for (auto it = rest.rbegin(); it != rest.rend(); ++it) {
    PRemoteMetaCategoryInfo info = *it;
    // Has to run before MakePrivateRoot can change the access level, since the level selects the
    // slot.
    PickDefault(AMetadata, info);
    if (info->ParentQuivetRemoteID.isEmpty()) {
      ordered.push_back(info);
    } else if (info->QuivetRemoteID == info->ParentQuivetRemoteID) {
      MakePrivateRoot(*info);
      ordered.push_back(info);
    } else {
      // The walk runs backwards, so inserting at the front keeps the service's listing order in
      // left.
      left.insert(left.begin(), info);
    }
  }
  // Each pass places at least one category or ends in the circle branch, so the loop finishes. For
  // A, B with parent A, and C, the first walk gives ordered = C, A and left = B; the first pass
  // then puts B behind A, giving C, A, B.
  while (!left.empty()) {
    RemoteList still;
    bool placed = false;
    for (auto it = left.rbegin(); it != left.rend(); ++it) {
      PRemoteMetaCategoryInfo info = *it;
      const int32_t parent = IndexOfRemote(ordered, info->ParentQuivetRemoteID);
      if (parent >= 0) {
        // Siblings met in reverse order and each put directly behind the parent end up in listing
        // order: B2 gives A, B2, then B1 gives A, B1, B2.
        ordered.insert(ordered.begin() + parent + 1, info);
        placed = true;
      } else if (IndexOfRemote(left, info->ParentQuivetRemoteID) < 0) {
        // The parent is neither placed nor waiting, so the service did not list it and no later
        // pass could find it.
        MakePrivateRoot(*info);
        ordered.push_back(info);
        placed = true;
      } else {
        still.insert(still.begin(), info);
      }
    }
    if (!placed) {
      // A circle of parents: no pass would ever place them.
      for (auto it = still.rbegin(); it != still.rend(); ++it) {
        // This also reaches categories that merely hang below a circle. With X under Y and Y under
        // X, both find their parent still waiting, nothing is placed, and both become private
        // roots.
        MakePrivateRoot(**it);
        ordered.push_back(*it);
      }
      still.clear();
    }
    left = std::move(still);
  }
  // The records stay alive through the pointers in ordered. Each one was placed exactly once, so
  // the list gets back the same set in a new order.
  list.Clear();
  for (PRemoteMetaCategoryInfo info : ordered)
    list.Add(info);
}

// ---------------------------------------------------------------------------
// Deleted rows

std::vector<TDeletedCategoryRow> ReadDeletedCategoryRows(TSQLite3Database &ADB) {
  std::vector<TDeletedCategoryRow> rows;
  auto stat = ADB.Prepare(QStringLiteral(
      "select id,RemoteID,RemoteVersion from Categories where IsDeleted<>0 and SyncOperation=?"));
  // A statement that can't be prepared or bound gives the same empty result as a store with
  // nothing to delete.
  if (!stat->Handle() || !stat->BindInt(1, soLocalDelete))
    return rows;
  // Any result other than a row ends the loop, so an error part way returns the rows read until
  // then.
  while (StepRetryLocked(*stat) == SQLITE_ROW) {
    TDeletedCategoryRow row;
    row.LocalID = stat->ColumnInt(0);
    row.QuivetRemoteID = stat->ColumnText(1);
    row.QuivetRemoteVersion = stat->ColumnText(2);
    rows.push_back(std::move(row));
  }
  return rows;
}

bool MarkDeletedCategoryRowDone(TSQLite3Database &ADB, int32_t ALocalID) {
  // Once changed, the row no longer matches the query of ReadDeletedCategoryRows and is not sent
  // again. The test on IsDeleted spares a live row with this id. True means the statement ran,
  // even if it matched no row.
  auto stat = ADB.Prepare(
      QStringLiteral("update Categories set SyncOperation=? where id=? and IsDeleted<>0"));
  return stat->Handle() && stat->BindInt(1, soInvalidData) && stat->BindInt(2, ALocalID) &&
         StepRetryLocked(*stat) == SQLITE_DONE;
}

// ---------------------------------------------------------------------------
// The lookup

void TLocalCategoryLookup::Load(TQVBaseLocalCategoryStore &ACategories,
                                std::vector<PRT_Category> &AMinted) {
  // The two defaults stay out of the lookup; AdoptDefaults pairs them with the service's defaults.
  PRT_Category defaultPrivate = ACategories.DefaultPrivate();
  PRT_Category defaultPublic = ACategories.DefaultPublic();
  const int32_t count = ACategories.CategoryCount();
  for (int32_t i = 0; i < count; ++i) {
    PRT_Category category = ACategories.GetCategory(i);
    // A category deleted here stays listed in memory until the account
    // closes; its row is the run's (ReadDeletedCategoryRows), never a match
    // that the service's copy would bring back.
    if (!category || category == defaultPrivate || category == defaultPublic ||
        !IsUserCategory(category) || category->LocalInfo.IsDeleted)
      continue;
    // Entries live on the heap, so the pointers Find hands out stay valid while the vector grows.
    auto entry = std::make_unique<Entry>();
    if (!IsBlank(category->RemoteInfo.QuivetRemoteID)) {
      entry->Key = category->RemoteInfo.QuivetRemoteID;
    } else {
      if (IsBlank(category->Global_ID)) {
        // The id must exist before the create is sent: if the reply is lost, the service's copy
        // can be matched by nothing else. AMinted tells the caller which records got one.
        category->Global_ID = NewCategoryGlobalID();
        MarkCategoryChanged(category);
        AMinted.push_back(category);
      }
      entry->Key = category->Global_ID;
    }
    entry->Meta.BaseInfo.ObjType = objCategory;
    entry->Meta.BaseInfo.MetaType = infolmeta_category;
    entry->Meta.Category = category;
    fEntries.push_back(std::move(entry));
  }
}

// Compares exactly, case included, and returns null when nothing matches. Keys are fixed at load
// time: a category created later in the run is still listed under its global id, which is why
// MergeOne tries both ids.
TLocalCategoryLookup::Entry *TLocalCategoryLookup::Find(const QString &AKey) const {
  for (const auto &entry : fEntries) {
    if (entry->Key == AKey)
      return entry.get();
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Sending local changes

bool TQVSyncCategoryPlanner::Stopped() const {
  // Without a thread there is nothing to stop the run. The loops ask before each request, so one
  // already under way is finished.
  return fContext.RunThread &&
         (fContext.RunThread->Terminated() || fContext.RunThread->QVIsTerminated());
}

bool TQVSyncCategoryPlanner::Create(PRT_Category ACategory) {
  THttpResponse response;
  return fContext.Agent->CreateRemoteCategory(fContext.RunThread, nullptr, &response, ACategory);
}

int32_t TQVSyncCategoryPlanner::SubmitNew() {
  std::vector<PRT_Category> fresh;
  auto records = LockRecords(fContext);
  for (const auto &entry : fLookup.Entries()) {
    PRT_Category category = entry->Meta.Category;
    const TLocalSyncOperation op = category->LocalInfo.SyncOp;
    // An update without a service id counts as new too: the category was changed here before any
    // create got through.
    if (category->RemoteInfo.QuivetRemoteID.isEmpty() &&
        (op == soLocalCreate || op == soLocalUpdate))
      fresh.push_back(category);
  }
  // Parents go first, because a child's parentId can only name a category the service already
  // knows: depths 2, 0, 1 are sent as 0, 1, 2. Sorting happens under the lock since Depth follows
  // the parent links.
  std::stable_sort(fresh.begin(), fresh.end(),
                   [](PRT_Category A, PRT_Category B) { return Depth(A) < Depth(B); });
  // The requests below must not hold up other users of the records. The test is there because
  // unlocking a lock that is not held is an error.
  if (records.owns_lock())
    records.unlock();
  int32_t created = 0;
  for (PRT_Category category : fresh) {
    if (Stopped())
      break;
    if (Create(category))
      ++created;
  }
  return created;
}

void TQVSyncCategoryPlanner::SubmitChanged() {
  // New categories go first, so that a changed category can refer to a parent that has only just
  // received its service id.
  SubmitNew();
  {
    auto records = LockRecords(fContext);
    const auto &entries = fLookup.Entries();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      PRT_Category category = (*it)->Meta.Category;
      const TLocalSyncOperation op = category->LocalInfo.SyncOp;
      // A service id decides for update over create, so a category still marked soLocalCreate but
      // already holding an id is sent as an update.
      if (!category->RemoteInfo.QuivetRemoteID.isEmpty() &&
          (op == soLocalCreate || op == soLocalUpdate))
        fUpdates.push_back(category);
    }
  }
  SendUpdatesAndDeletes();
}

// The calls the walks found go out after them, without the record lock.
void TQVSyncCategoryPlanner::SendUpdatesAndDeletes() {
  for (PRT_Category category : fUpdates) {
    if (Stopped())
      break;
    THttpResponse response;
    fContext.Agent->UpdateRemoteCategory(fContext.RunThread, nullptr, &response, category);
  }
  for (PRT_Category category : fDeletes) {
    if (Stopped())
      break;
    DeleteOnService(category);
  }
  // Both SubmitChanged and MergeRemoteCategories end here, so the queues are emptied to keep the
  // second from repeating the first. Categories skipped by a stop keep their SyncOp, by which a
  // later run finds them again.
  fUpdates.clear();
  fDeletes.clear();
}

// The category leaves this store once the service no longer has it (the
// delete went through or the service did not know it).
bool TQVSyncCategoryPlanner::DeleteOnService(PRT_Category ACategory) {
  THttpResponse response;
  if (!fContext.Agent->DeleteRemoteCategory(fContext.RunThread, nullptr, &response, ACategory) &&
      response.ResponseCode != 404)
    return false;
  auto records = LockRecords(fContext);
  ACategory->BaseObj.DataChangeMode = chgDelete;
  // None of the walks in this planner selects soInvalidData, so the category is no longer pending.
  SetCategorySyncOp(ACategory->LocalInfo, soInvalidData);
  return true;
}

std::vector<int32_t>
TQVSyncCategoryPlanner::SubmitDeleted(const std::vector<TDeletedCategoryRow> &ARows) {
  std::vector<int32_t> done;
  std::unordered_set<int32_t> listed;
  std::vector<PRT_Category> deleted;
  {
    auto records = LockRecords(fContext);
    const auto &entries = fLookup.Entries();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      PRT_Category category = (*it)->Meta.Category;
      // Each category of the lookup is noted, whatever its state, so that the rows below don't
      // send a second delete for one handled here.
      listed.insert(category->BaseObj.ObjMemID);
      if (category->LocalInfo.SyncOp == soLocalDelete &&
          !IsBlank(category->RemoteInfo.QuivetRemoteID))
        deleted.push_back(category);
    }
  }
  for (PRT_Category category : deleted) {
    if (Stopped())
      break;
    // Only finished ids are returned; a failed delete stays pending.
    if (DeleteOnService(category))
      done.push_back(category->BaseObj.ObjMemID);
  }
  for (const TDeletedCategoryRow &row : ARows) {
    if (Stopped())
      break;
    if (listed.count(row.LocalID))
      continue;
    // A record of its own: the category store does not load deleted rows.
    TRT_Category gone;
    gone.BaseObj.ObjType = objCategory;
    gone.BaseObj.ObjMemID = row.LocalID;
    gone.RemoteInfo.QuivetRemoteID = row.QuivetRemoteID;
    gone.RemoteInfo.QuivetRemoteVersion = row.QuivetRemoteVersion;
    gone.LocalInfo.SyncOp = soLocalDelete;
    // Without a service id there is nothing to delete remotely, so the row is done at once. Row 7
    // with an empty id is reported without a request, row 8 with an id only after its delete
    // succeeded or got a 404.
    if (IsBlank(row.QuivetRemoteID) || DeleteOnService(&gone))
      done.push_back(row.LocalID);
  }
  return done;
}

// ---------------------------------------------------------------------------
// Merging the service's categories

void TQVSyncCategoryPlanner::AdoptDefaults(const TRemoteMetadata &AMetadata) {
  TQVBaseLocalCategoryStore &store = *fContext.Categories;
  const std::pair<PRT_Category, PRemoteMetaCategoryInfo> pairs[] = {
      {store.DefaultPrivate(), AMetadata.DefaultPrivateCategory},
      {store.DefaultPublic(), AMetadata.DefaultPublicCategory}};
  for (const auto &[local, remote] : pairs) {
    // Pairs a local default with the service's only while it has no service id; once adopted,
    // later runs pass it by.
    if (!local || !remote || !local->RemoteInfo.QuivetRemoteID.isEmpty())
      continue;
    local->RemoteInfo.ParentQuivetRemoteID = remote->ParentQuivetRemoteID;
    local->RemoteInfo.QuivetRemoteID = remote->QuivetRemoteID;
    local->RemoteInfo.QuivetRemoteVersion = remote->QuivetRemoteVersion;
    local->RemoteInfo.CategoryName = remote->Name;
    // What was just taken over is no local change and must not be sent back.
    SetCategorySyncOp(local->LocalInfo, soLocalNone);
    MarkCategoryChanged(local);
    store.UpdateCategory(local);
  }
}

void TQVSyncCategoryPlanner::MergeRemoteCategories(const TRemoteMetadata &AMetadata,
                                                   const std::vector<TDeletedCategoryRow> &ARows) {
  auto records = LockRecords(fContext);
  // Comes before the walk, since isLocalDefault compares the service ids that adoption fills in.
  AdoptDefaults(AMetadata);
  // A missing list says nothing about what the service holds. Going on to MarkGoneCategories would
  // treat it like an empty one and mark the synced categories as deleted.
  if (!AMetadata.Categories)
    return;
  // Categories deleted here are passed over even when their delete has not gone through; MergeOne
  // would not find them in the lookup and would add them again as new.
  std::unordered_set<QString> deletedHere;
  for (const TDeletedCategoryRow &row : ARows)
    deletedHere.insert(row.QuivetRemoteID);
  TQVBaseLocalCategoryStore &store = *fContext.Categories;
  const TQVList &list = *AMetadata.Categories;
  for (int32_t i = list.Count() - 1; i >= 0 && !Stopped(); --i) {
    const auto *remote = static_cast<const TRemoteMetaCategoryInfo *>(list[i]);
    // True when the local and the service's default both carry this id. Such a category is skipped
    // because the lookup does not hold it and MergeOne would add a second copy.
    const auto isLocalDefault = [remote](PRemoteMetaCategoryInfo ADefault, PRT_Category ALocal) {
      return ADefault && ALocal && ADefault->QuivetRemoteID == remote->QuivetRemoteID &&
             ALocal->RemoteInfo.QuivetRemoteID == remote->QuivetRemoteID;
    };
    if (isLocalDefault(AMetadata.DefaultPrivateCategory, store.DefaultPrivate()) ||
        isLocalDefault(AMetadata.DefaultPublicCategory, store.DefaultPublic()) ||
        deletedHere.count(remote->QuivetRemoteID))
      continue;
    MergeOne(*remote);
  }
  MarkGoneCategories();
  // Requests go out without the lock, and DeleteOnService takes it again itself.
  if (records.owns_lock())
    records.unlock();
  SendUpdatesAndDeletes();
}

void TQVSyncCategoryPlanner::MergeOne(const TRemoteMetaCategoryInfo &ARemote) {
  TLocalCategoryLookup::Entry *entry = fLookup.Find(ARemote.QuivetRemoteID);
  // A category that had no service id when the lookup was loaded is listed under its global id.
  if (!entry && !ARemote.Global_ID.isEmpty())
    entry = fLookup.Find(ARemote.Global_ID);
  if (!entry) {
    TQVBaseLocalCategoryStore &store = *fContext.Categories;
    PRT_Category category = store.NewCategory(chgNew, 0);
    if (!category)
      return;
    ApplyRemoteCategory(ARemote, category);
    // A copy fresh from the service is not a local change, so nothing is pending for it.
    SetCategorySyncOp(category->LocalInfo, soLocalNone);
    store.AddCategory(category);
    return;
  }
  // MarkGoneCategories passes over entries with this mark.
  entry->Meta.BaseInfo.IntersectionStatus = interBoth;
  MergeFound(ARemote, entry->Meta.Category);
}

void TQVSyncCategoryPlanner::MergeFound(const TRemoteMetaCategoryInfo &ARemote,
                                        PRT_Category ALocal) {
  TCategoryQVRemoteInfo &info = ALocal->RemoteInfo;
  // Taken before ApplyRemoteCategory overwrites the version. Versions are opaque, so the test
  // tells equal from different, never older from newer.
  const bool same = SameText(info.QuivetRemoteVersion, ARemote.QuivetRemoteVersion);
  if (IsBlank(info.QuivetRemoteID)) {
    // Its create reached the service; the reply was lost.
    info.QuivetRemoteID = ARemote.QuivetRemoteID;
    info.QuivetRemoteVersion = ARemote.QuivetRemoteVersion;
    fContext.Categories->UpdateCategory(ALocal);
    // Only the id and version are taken over. The local name and the rest may have changed since
    // the create, so they are sent once more as an update.
    SetCategorySyncOp(ALocal->LocalInfo, soLocalUpdate);
    MarkCategoryChanged(ALocal);
    fUpdates.push_back(ALocal);
    return;
  }
  switch (ALocal->LocalInfo.SyncOp) {
  case soLocalNone:
    if (same)
      break;
    ApplyRemoteCategory(ARemote, ALocal);
    // info refers to the local record, so after the apply it already holds the service's parent
    // id, and this compares the old parent with the new one.
    if (ALocal->ParentCategory &&
        ALocal->ParentCategory->RemoteInfo.QuivetRemoteID != info.ParentQuivetRemoteID) {
      RemoveChildCategory(ALocal->ParentCategory, ALocal);
      // The old parent's local id would win over the service's parent when
      // the store files the category again.
      ALocal->LocalInfo.ParentID = 0;
      MarkCategoryChanged(ALocal);
    }
    break;
  // A local change wins over the service's: with version 3 here and 4 there, the record takes
  // version 4, keeps its own fields and is queued.
  case soLocalUpdate:
    if (!same)
      info.QuivetRemoteVersion = ARemote.QuivetRemoteVersion;
    fUpdates.push_back(ALocal);
    break;
  // The delete is sent only if the service's copy is still the version known here; otherwise
  // neither side is touched.
  case soLocalDelete:
    if (same)
      fDeletes.push_back(ALocal);
    break;
  default:
    break;
  }
}

void TQVSyncCategoryPlanner::MarkGoneCategories() {
  // Only a category that once had a service id can be gone from the service; one never created
  // there is kept for SubmitNew.
  for (const auto &entry : fLookup.Entries()) {
    PRT_Category category = entry->Meta.Category;
    const TLocalSyncOperation op = category->LocalInfo.SyncOp;
    // A change made here to a category the service deleted follows the
    // deletion: nothing else would ever take it off the pending list.
    if (entry->Meta.BaseInfo.IntersectionStatus != interLocal ||
        IsBlank(category->RemoteInfo.QuivetRemoteID) ||
        (op != soLocalNone && op != soLocalDelete && op != soLocalUpdate))
      continue;
    category->BaseObj.DataChangeMode = chgDelete;
    SetCategorySyncOp(category->LocalInfo, soInvalidData);
    MarkCategoryChanged(category);
  }
}
