// The category store of one account; design in tqvlocalcategorystore.h.
#include "base/store/tqvlocalcategorystore.h"

#include "base/bases/qvbase_formmessages.h"
#include "base/bases/tfrmappbaseform.h"
#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbaseuser.h"
#include "base/db/sqlite3wrap.h"
#include "base/model/global_id.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/settings/tqvbasenet.h"
#include "base/store/quivet_storedb.h"
#include "base/store/tqvlocalnotestore.h"

#include "platform/killpoint.h"
#include "platform/windowregistry.h"

#include <QSet>

#include <algorithm>
#include <exception>

namespace {

// ReadCategoryRows reads these columns by position, from 0 for id to 9 for gi, so a column added
// anywhere but at the end shifts the indexes used there.
const QString SelectCategoriesSQL = QStringLiteral(
    " select id,SyncOperation,RemoteID,RemoteVersion,ParentID,Name,AccessLevel,Type,IsDeleted,gi "
    "from Categories");
// The insert and the update name the same ten parameters, which lets WriteCategoryRow bind one set
// of values for either statement. A parameter added to one must be added to the other.
const QString InsertCategorySQL = QStringLiteral(
    " insert into Categories (id,SyncOperation,RemoteID,RemoteVersion,ParentID,Name,AccessLevel,"
    "Type,IsDeleted,gi) values (:id,:SyncOperation,:RemoteID,:RemoteVersion,:ParentID,:Name,"
    ":AccessLevel,:Type,:IsDeleted,:gi)");
const QString UpdateCategorySQL = QStringLiteral(
    " update Categories set SyncOperation=:SyncOperation,RemoteID=:RemoteID,RemoteVersion="
    ":RemoteVersion,ParentID=:ParentID,Name=:Name,AccessLevel=:AccessLevel,Type=:Type,IsDeleted="
    ":IsDeleted,gi=:gi where (id=:id)");

// GetOrAddTagCategory counts down from here before it uses the number, so the first tag gets -101
// and the next -102. That keeps tags below the fixed virtual categories, whose ids run from -2 to
// -61, and apart from stored rows, whose ids are positive.
constexpr int32_t FirstTagCategoryBase = -100;
constexpr int32_t TagsNoticeDelayMs = 1500;

// Fills in one of the fixed categories that are members of the store. The type ctVirtualCategory
// is what keeps them out of the table (SaveChange) and out of DeleteCategory; the negative id is
// what FindCategoryByID compares.
void MakeVirtualCategory(TRT_Category &ACategory, int32_t AID, const QString &AName,
                         TCategoryAccessLevel AAccess = calUnknown) {
  ACategory.BaseObj.ObjType = objCategory;
  ACategory.BaseObj.ObjMemID = AID;
  ACategory.BaseObj.ObjStoreID = AID;
  ACategory.RemoteInfo.CatType = ctVirtualCategory;
  ACategory.RemoteInfo.CategoryName = AName;
  ACategory.RemoteInfo.Access = AAccess;
}

// The types that may be deleted from the tree or be given a note by hand. Virtual categories such
// as the trash, the filters and the tags fail this test.
bool IsUserCategoryType(TCategoryType AType) {
  return AType == ctNormal || AType == ctDefault || AType == ctSystem;
}

// Copies the note pointers out of the linked list, so a caller can remove notes from the category
// while it goes through the result. Walking the nodes directly would follow a node that the
// removal had just taken away.
std::vector<PRT_Note> NotesOf(const TRT_Category &ACategory) {
  std::vector<PRT_Note> notes;
  for (PRT_NoteNode node = ACategory.Notes.FirstNote; node; node = node->NextSibling)
    notes.push_back(node->Note);
  return notes;
}

// The same kind of copy for the direct children; deeper levels are not included. DeleteCategory
// takes its children from the end of this vector.
std::vector<PRT_Category> ChildrenOf(const TRT_Category &ACategory) {
  std::vector<PRT_Category> children;
  for (PRT_CategoryNode node = ACategory.ChildCategorys.FirstCategory; node;
       node = node->NextSibling)
    children.push_back(node->Category);
  return children;
}

} // namespace

TQVLocalCategoryStore::TQVLocalCategoryStore(TQVBaseApp *App,
                                             TQVBaseLocalObjectsStore *ALocalObjectsStore)
    : TQVBaseLocalCategoryStore(App, ALocalObjectsStore) {
  // Only the two roots get an access level. NewCategory(AParentCategory) refuses a parent that is
  // neither private nor public, so a category can be made under a root but not under the trash,
  // the tags or a filter.
  MakeVirtualCategory(fAllNotes, -21, QStringLiteral("所有笔记"));
  MakeVirtualCategory(fPrivateRoot, -22, QStringLiteral("私人笔记"), calPrivate);
  MakeVirtualCategory(fPublicRoot, -23, QStringLiteral("共享笔记"), calPublic);
  MakeVirtualCategory(fTrash, -24, QStringLiteral("回收站"));
  MakeVirtualCategory(fTags, -2, QStringLiteral("标签"));
  MakeVirtualCategory(fStared, -41, QStringLiteral("已加星标"));
  MakeVirtualCategory(fEncrypt, -42, QStringLiteral("加密笔记"));
  MakeVirtualCategory(fHasAttach, -43, QStringLiteral("包含附件"));
  MakeVirtualCategory(fHasPic, -44, QStringLiteral("包含图片"));
  MakeVirtualCategory(fHasLink, -45, QStringLiteral("包含超链接"));
  MakeVirtualCategory(fSearchMain, -60, QStringLiteral("搜索结果"));
  MakeVirtualCategory(fSearchFloatBar, -61, QStringLiteral("工具栏搜索结果"));
}

TQVLocalCategoryStore::~TQVLocalCategoryStore() {
  if (fUpdateUITagCategoryTimerTask) {
    // The application's timer frees a finished task at its next tick.
    fUpdateUITagCategoryTimerTask->OnTimerEvent = nullptr;
    // The task's callback holds this store's pointer, so it is emptied and the task marked
    // finished before anything is released; a later tick would otherwise call into a destroyed
    // store.
    fUpdateUITagCategoryTimerTask->IsLoop = false;
    fUpdateUITagCategoryTimerTask->ActiveStatus = TimerTaskFinished;
    fUpdateUITagCategoryTimerTask = nullptr;
  }
  try {
    UnloadAll();
  } catch (...) {
    // Nothing may leave a destructor.
  }
  // The twelve fixed categories are members, not heap objects, so they are cleared here but never
  // deleted. UnloadAll has already freed the loaded categories and the tags.
  for (TRT_Category *category :
       {&fAllNotes, &fStared, &fPrivateRoot, &fPublicRoot, &fTrash, &fTags, &fEncrypt, &fHasAttach,
        &fHasPic, &fHasLink, &fSearchMain, &fSearchFloatBar})
    ClearCategory(category);
}

void TQVLocalCategoryStore::Log(const QString &AMsg) {
  if (fApp)
    fApp->QVLog(QStringLiteral("quivet.notestore"), AMsg, true, 0);
}

int32_t TQVLocalCategoryStore::GetCategoryCount() {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  return static_cast<int32_t>(fCategoryIDList.size());
}

PRT_Category TQVLocalCategoryStore::GetCategory(int32_t Index) {
  // The lock is recursive because the store's methods call one another while holding it;
  // FixCategorys, for one, reaches AddCategory and FindCategoryByRemoteID, which lock again.
  std::lock_guard<std::recursive_mutex> lock(fLock);
  if (Index < 0 || Index >= static_cast<int32_t>(fCategoryIDList.size()))
    return nullptr;
  return fCategoryIDList[static_cast<size_t>(Index)].second;
}

int32_t TQVLocalCategoryStore::TagCategoryCount() {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  return static_cast<int32_t>(fTagCategories.size());
}

// ---------------------------------------------------------------------------
// Creating and listing

PRT_Category TQVLocalCategoryStore::NewCategory(TDataChangeMode ADataMode, int32_t ALocalID) {
  // Id 0 asks for a new id, which is refused while the objects store is not initialized or the
  // counter is negative, the mark ReadCategoryRows leaves when the largest id could not be read. A
  // caller that passes its own id, as the row loader and the tags do, is not refused.
  if (ALocalID == 0 && (!Store() || !Store()->IsObjInitialized() || fLocalMaxID.load() < 0))
    return nullptr;
  auto *category = new TRT_Category{};
  category->BaseObj.ObjType = objCategory;
  category->BaseObj.DataChangeMode = ADataMode;
  if (ALocalID != 0) {
    category->BaseObj.ObjMemID = ALocalID;
    // A store id says that the category already has its row, so SaveChangeOn updates. It stays 0
    // for a new id, which leads to an insert on the first save.
    category->BaseObj.ObjStoreID = ALocalID;
    RaiseLocalMaxID(ALocalID);
  } else {
    category->BaseObj.ObjMemID = NextLocalID();
  }
  return category;
}

PRT_Category TQVLocalCategoryStore::NewCategory(PRT_Category AParentCategory) {
  // The child takes over its parent's access level, so a parent without a private or public one
  // cannot have children made this way.
  if (!AParentCategory || (AParentCategory->RemoteInfo.Access != calPrivate &&
                           AParentCategory->RemoteInfo.Access != calPublic))
    return nullptr;
  PRT_Category category = NewCategory(chgNew, 0);
  if (!category)
    return nullptr;
  category->Global_ID = NewCategoryGlobalID();
  category->RemoteInfo.CategoryName = QStringLiteral("分类");
  category->RemoteInfo.CatType = ctNormal;
  category->RemoteInfo.Access = AParentCategory->RemoteInfo.Access;
  category->LocalInfo.SyncOp = soLocalCreate;
  // A root has no service id and is not a stored row, so a category directly below it keeps empty
  // parent fields. WriteCategoryRow takes the parent from the tree link instead.
  if (AParentCategory->RemoteInfo.CatType != ctVirtualCategory) {
    category->RemoteInfo.ParentQuivetRemoteID = AParentCategory->RemoteInfo.QuivetRemoteID;
    category->LocalInfo.ParentID = AParentCategory->BaseObj.ObjMemID;
  }
  std::lock_guard<std::recursive_mutex> lock(fLock);
  // Linking and listing happen under one hold of the lock, so a lookup from another thread does
  // not find the category listed but still without its place in the tree.
  AddChildCategory(AParentCategory, category);
  AddCategory(category);
  return category;
}

// Decides which category holds the default slot of its access level. The first one takes an empty
// slot; after that a category known to the service wins over one that is not, and the loser
// becomes a normal category. For example, a local default made before the first sync gives way to
// the default that arrives with a service id. When neither has a service id, the holder stays.
void TQVLocalCategoryStore::SettleDefaultSlot(PRT_Category ACategory) {
  const TCategoryAccessLevel access = ACategory->RemoteInfo.Access;
  if (access != calPrivate && access != calPublic)
    return;
  PRT_Category &slot = access == calPublic ? fDefaultPublic : fDefaultPrivate;
  if (!slot) {
    slot = ACategory;
  } else if (!slot->RemoteInfo.QuivetRemoteID.isEmpty()) {
    ACategory->RemoteInfo.CatType = ctNormal;
  } else if (!ACategory->RemoteInfo.QuivetRemoteID.isEmpty()) {
    slot->RemoteInfo.CatType = ctNormal;
    slot = ACategory;
  }
}

void TQVLocalCategoryStore::AddCategory(PRT_Category ACategory) {
  if (!ACategory)
    return;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  if (ACategory->RemoteInfo.CatType == ctDefault)
    SettleDefaultSlot(ACategory);
  fCategoryIDList.emplace_back(ACategory->BaseObj.ObjMemID, ACategory);
  // The list takes every category, while the two indexes keep the first one entered under a key.
  // If two rows carry the same service id, both are listed and a lookup finds the one added first.
  if (!fCategoryByID.contains(ACategory->BaseObj.ObjMemID))
    fCategoryByID.insert(ACategory->BaseObj.ObjMemID, ACategory);
  const QString &remoteID = ACategory->RemoteInfo.QuivetRemoteID;
  if (!remoteID.isEmpty() && !fCategoryRemoteIdList.contains(remoteID))
    fCategoryRemoteIdList.insert(remoteID, ACategory);
}

// Brings the service id index in line after a category's service id was set or emptied. A key
// already held by another category is left to that category.
void TQVLocalCategoryStore::UpdateCategory(PRT_Category ACategory) {
  if (!ACategory)
    return;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  const QString &remoteID = ACategory->RemoteInfo.QuivetRemoteID;
  if (!remoteID.isEmpty()) {
    for (PRT_Category listed : std::as_const(fCategoryRemoteIdList)) {
      if (listed == ACategory)
        return;
    }
    if (!fCategoryRemoteIdList.contains(remoteID))
      fCategoryRemoteIdList.insert(remoteID, ACategory);
    return;
  }
  for (auto it = fCategoryRemoteIdList.begin(); it != fCategoryRemoteIdList.end();) {
    // Erasing returns the iterator after the removed entry, so the loop steps forward itself only
    // when it keeps an entry; the erased iterator may not be used again.
    it = it.value() == ACategory ? fCategoryRemoteIdList.erase(it) : std::next(it);
  }
}

// Must run before ObjMemID is changed, because the old id is read from the category to find its
// index entry. SaveChangeOn keeps this order.
void TQVLocalCategoryStore::ChangeListedID(PRT_Category ACategory, int32_t ANewID) {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  const int32_t oldID = ACategory->BaseObj.ObjMemID;
  for (auto &entry : fCategoryIDList) {
    if (entry.second == ACategory)
      entry.first = ANewID;
  }
  // The old key is removed only when it leads to this very category, since with duplicate ids it
  // may belong to another one. For the same reason a new id that is already indexed keeps its
  // holder.
  if (fCategoryByID.value(oldID) == ACategory)
    fCategoryByID.remove(oldID);
  if (!fCategoryByID.contains(ANewID))
    fCategoryByID.insert(ANewID, ACategory);
  RaiseLocalMaxID(ANewID);
}

// ---------------------------------------------------------------------------
// Lookups

PRT_Category TQVLocalCategoryStore::FindCategoryByRemoteID(const QString &ARemoteID) {
  // Categories not yet uploaded all have an empty service id, so a search for an empty one would
  // return an arbitrary local category.
  if (ARemoteID.isEmpty())
    return nullptr;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  if (PRT_Category found = fCategoryRemoteIdList.value(ARemoteID))
    return found;
  // The index can lack an id that was assigned after the category was listed. The list is then
  // searched from its newest entry and the hit is added to the index, so the next lookup of that
  // id is direct.
  for (auto it = fCategoryIDList.rbegin(); it != fCategoryIDList.rend(); ++it) {
    if (it->second->RemoteInfo.QuivetRemoteID == ARemoteID) {
      fCategoryRemoteIdList.insert(ARemoteID, it->second);
      return it->second;
    }
  }
  return nullptr;
}

PRT_Category TQVLocalCategoryStore::FindCategoryByID(int32_t ALocalID) {
  // Positive ids are listed categories. Every other id is compared with the fixed virtual ones,
  // whose ids are set in the constructor, so no lock is taken for them. Tag categories are in
  // neither place: -101 gives nullptr here, and FindTagCategory finds them by name.
  if (ALocalID > 0) {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    return fCategoryByID.value(ALocalID);
  }
  for (TRT_Category *category :
       {&fAllNotes, &fPrivateRoot, &fPublicRoot, &fTrash, &fTags, &fStared, &fEncrypt, &fHasAttach,
        &fHasPic, &fHasLink, &fSearchMain, &fSearchFloatBar}) {
    if (category->BaseObj.ObjMemID == ALocalID)
      return category;
  }
  return nullptr;
}

// Rows flagged as deleted are not loaded as categories; ReadCategoryRows keeps just their service
// ids for this lookup. The result is empty for an id that had no such row, or whose row had no
// service id.
QString TQVLocalCategoryStore::DeletedCategoryServiceID(int32_t ALocalID) {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  return fDeletedServiceIDs.value(ALocalID);
}

PRT_Category TQVLocalCategoryStore::FindTagCategory(const QString &ATag) {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  return fTagByName.value(ATag);
}

// ---------------------------------------------------------------------------
// Loading and the tree

void TQVLocalCategoryStore::LoadAll(TSQLite3Database *ADB) {
  if (!ADB)
    return;
  try {
    ReadCategoryRows(*ADB);
  } catch (const std::exception &) {
    Log(QStringLiteral("loading the categories stopped early"));
  }
  // Runs even after a read that stopped early, so the categories that were read still get their
  // place in the tree and the defaults are made if ids can be handed out.
  FixCategorys();
}

// As for notes (tqvlocalnotestore.h, invariant 1), the id floor comes from
// the table itself before any row is read, so a scan that stops early never
// lets a new category take the id of a row not read.
void TQVLocalCategoryStore::ReadCategoryRows(TSQLite3Database &ADB) {
  auto stat = ADB.Prepare(SelectCategoriesSQL);
  if (!stat->Handle())
    return;
  // From here until the largest id is known, NewCategory refuses to hand out ids, and it stays
  // that way if the query below fails.
  fLocalMaxID.store(-1);
  auto largest = ADB.Prepare(QStringLiteral(" select max(id) from Categories"));
  // An aggregate query gives one row even for an empty table, so any result other than a row is a
  // failure and not a sign that there are no categories.
  if (StepRetryLocked(*largest) != SQLITE_ROW) {
    Log(QStringLiteral("the largest category id cannot be read (SQLite code %1); no new category "
                       "is made")
            .arg(ADB.LastError()));
    return;
  }
  fLocalMaxID.store(0);
  RaiseLocalMaxID(largest->ColumnInt(0));
  int rc = SQLITE_OK;
  while ((rc = StepRetryLocked(*stat)) == SQLITE_ROW) {
    const int32_t id = stat->ColumnInt(0);
    // The id counts towards the floor before the row is judged, so skipped and deleted rows keep
    // their ids taken as well.
    RaiseLocalMaxID(id);
    // Ids of 0 and below belong to the virtual categories and tags, and FindCategoryByID would
    // never look in the list for them.
    if (id <= 0)
      continue;
    if (stat->ColumnInt(8) != 0) {
      if (const QString serviceID = stat->ColumnText(2); !serviceID.isEmpty())
        fDeletedServiceIDs.insert(id, serviceID);
      continue;
    }
    // No null check is needed, because NewCategory refuses only when it is asked for a new id, and
    // this id is above 0.
    PRT_Category category = NewCategory(chgNone, id);
    category->RemoteInfo.AccessMode = amNormal;
    category->LocalInfo.SyncOp = static_cast<TLocalSyncOperation>(stat->ColumnInt(1));
    category->RemoteInfo.QuivetRemoteID = stat->ColumnText(2);
    category->RemoteInfo.QuivetRemoteVersion = stat->ColumnText(3);
    // Only the number is kept here. The parent's row may come later in the scan, so FixCategorys
    // makes the links once all rows are listed.
    category->LocalInfo.ParentID = stat->ColumnInt(4);
    category->RemoteInfo.CategoryName = stat->ColumnText(5);
    category->RemoteInfo.Access = static_cast<TCategoryAccessLevel>(stat->ColumnInt(6));
    category->RemoteInfo.CatType = static_cast<TCategoryType>(stat->ColumnInt(7));
    category->Global_ID = stat->ColumnText(9);
    AddCategory(category);
  }
  if (rc != SQLITE_DONE)
    Log(QStringLiteral("loading the categories stopped early (SQLite code %1)").arg(rc));
}

// Returns the category in the slot, or makes one when the slot is empty. The result is null, and
// the slot stays empty, when no id can be handed out, so users of the default slots must allow for
// null.
PRT_Category TQVLocalCategoryStore::EnsureDefaultCategory(PRT_Category &ASlot,
                                                          TCategoryAccessLevel AAccess) {
  if (ASlot)
    return ASlot;
  PRT_Category category = NewCategory(chgNew, 0);
  if (!category)
    return nullptr;
  category->LocalInfo.SyncOp = soLocalCreate;
  category->RemoteInfo.Access = AAccess;
  category->RemoteInfo.AccessMode = amNormal;
  category->RemoteInfo.CatType = ctDefault;
  // -1 stands for no stored parent. With an empty parent service id as well, AttachToParent finds
  // no parent and puts the category under the root of its access level.
  category->LocalInfo.ParentID = -1;
  category->RemoteInfo.CategoryName = QStringLiteral("默认分类");
  ASlot = category;
  AddCategory(category);
  return category;
}

// A local parent id decides on its own: when it is set but not listed, the result is null and the
// service id is not tried. The service id serves categories whose ParentID is 0 or -1. The caller
// holds the lock.
PRT_Category TQVLocalCategoryStore::FindListedParent(PRT_Category ACategory) {
  const int32_t parentID = ACategory->LocalInfo.ParentID;
  if (parentID != 0 && parentID != -1)
    return fCategoryByID.value(parentID);
  return FindCategoryByRemoteID(ACategory->RemoteInfo.ParentQuivetRemoteID);
}

void TQVLocalCategoryStore::AttachToParent(PRT_Category ACategory) {
  PRT_Category parent = FindListedParent(ACategory);
  // AddChildCategory answers false when the link would put a category below itself, as with two
  // categories that name each other. The one refused goes under its root, so the tree stays free
  // of loops and the category is still reachable.
  if (parent && AddChildCategory(parent, ACategory)) {
    ACategory->RemoteInfo.ParentQuivetRemoteID = parent->RemoteInfo.QuivetRemoteID;
    ACategory->LocalInfo.ParentID = parent->BaseObj.ObjMemID;
    return;
  }
  if (parent)
    Log(QStringLiteral("category %1 names itself or a category below it as its parent (%2); it "
                       "is placed under its root")
            .arg(ACategory->BaseObj.ObjMemID)
            .arg(parent->BaseObj.ObjMemID));
  if (ACategory->RemoteInfo.Access == calPublic) {
    AddChildCategory(&fPublicRoot, ACategory);
  } else {
    // Any access level other than public is turned into private here, so a category with an
    // unknown value still lands under a root instead of dropping out of the tree.
    ACategory->RemoteInfo.Access = calPrivate;
    AddChildCategory(&fPrivateRoot, ACategory);
  }
}

void TQVLocalCategoryStore::FixCategorys() {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  // The defaults come first so that they are in the list when the loop below links whatever has no
  // parent. Categories that are already linked are passed over, so running this again places only
  // the newcomers.
  EnsureDefaultCategory(fDefaultPrivate, calPrivate);
  EnsureDefaultCategory(fDefaultPublic, calPublic);
  for (auto it = fCategoryIDList.rbegin(); it != fCategoryIDList.rend(); ++it) {
    if (!it->second->ParentCategory)
      AttachToParent(it->second);
  }
}

// ---------------------------------------------------------------------------
// Saving

void TQVLocalCategoryStore::SaveChange(TSQLite3Database *ADB, PRT_Category ACategory) {
  // Categories without a pending change and virtual ones, which have no row, are left alone.
  // Callers must therefore mark a change before they save it.
  if (!ACategory || ACategory->BaseObj.DataChangeMode == chgNone ||
      ACategory->RemoteInfo.CatType == ctVirtualCategory)
    return;
  if (ADB) {
    SaveChangeOn(*ADB, ACategory);
    return;
  }
  // Without a connection from the caller the write gets a transaction of its own. If none can be
  // opened, the category keeps its change mark and a later save picks it up.
  auto db = Store() ? Store()->BeginTransactionDB() : nullptr;
  if (!db)
    return;
  SaveChangeOn(*db, ACategory);
  Store()->EndTransactionDB(std::move(db));
}

// Writes the whole row and answers whether SQLite finished the statement. Callers clear the change
// mark only on true, so a failed write is tried again at the next save.
bool TQVLocalCategoryStore::WriteCategoryRow(TSQLite3Database &ADB, PRT_Category ACategory,
                                             bool AInsert, bool AIsDeleted) {
  auto stat = ADB.Prepare(AInsert ? InsertCategorySQL : UpdateCategorySQL);
  // The tree link wins over the stored number, and 0 becomes -1. A category under the private root
  // is written with -22; no listed category has that id, so the next load places it by its access
  // level under the same root.
  const int32_t parentID = ACategory->ParentCategory ? ACategory->ParentCategory->BaseObj.ObjMemID
                           : ACategory->LocalInfo.ParentID != 0 ? ACategory->LocalInfo.ParentID
                                                                : -1;
  const TCategoryQVRemoteInfo &remote = ACategory->RemoteInfo;
  // The chain stops at the first value that cannot be bound, and the statement is then not run, so
  // a row is never written with a column left unbound.
  const bool bound = BindInt64ByName(*stat, ":id", ACategory->BaseObj.ObjMemID) &&
                     BindInt64ByName(*stat, ":SyncOperation", ACategory->LocalInfo.SyncOp) &&
                     BindTextByName(*stat, ":RemoteID", remote.QuivetRemoteID) &&
                     BindTextByName(*stat, ":RemoteVersion", remote.QuivetRemoteVersion) &&
                     BindInt64ByName(*stat, ":ParentID", parentID) &&
                     BindTextByName(*stat, ":Name", remote.CategoryName) &&
                     BindInt64ByName(*stat, ":AccessLevel", remote.Access) &&
                     BindInt64ByName(*stat, ":Type", remote.CatType) &&
                     BindBoolByName(*stat, ":IsDeleted", AIsDeleted) &&
                     BindTextByName(*stat, ":gi", ACategory->Global_ID);
  return bound && StepRetryLocked(*stat) == SQLITE_DONE;
}

void TQVLocalCategoryStore::SaveChangeOn(TSQLite3Database &ADB, PRT_Category ACategory) {
  TBaseObject &base = ACategory->BaseObj;
  // A deletion keeps the row and sets its IsDeleted flag. The id therefore still counts in
  // max(id), and the service id can be read back at the next load. A category that was never
  // stored has no row to flag.
  if (base.DataChangeMode == chgDelete) {
    if (base.ObjStoreID != 0 && WriteCategoryRow(ADB, ACategory, false, true))
      base.DataChangeMode = chgNone;
    return;
  }
  // A category that came with a service id may already have a row under another local id. It then
  // takes over that row: one held in memory as 31 whose service id is stored in row 12 becomes 12
  // and is updated, instead of being inserted a second time.
  if (base.ObjStoreID == 0 && !ACategory->RemoteInfo.QuivetRemoteID.isEmpty()) {
    auto stat = ADB.Prepare(QStringLiteral(" select id from Categories where RemoteID=:RemoteID"));
    if (BindTextByName(*stat, ":RemoteID", ACategory->RemoteInfo.QuivetRemoteID) &&
        StepRetryLocked(*stat) == SQLITE_ROW) {
      const int32_t rowID = stat->ColumnInt(0);
      ChangeListedID(ACategory, rowID);
      base.ObjMemID = rowID;
      base.ObjStoreID = rowID;
    }
  }
  if (base.ObjStoreID != 0) {
    if ((base.DataChangeMode == chgUpdate || base.DataChangeMode == chgNew) &&
        WriteCategoryRow(ADB, ACategory, false, ACategory->LocalInfo.IsDeleted))
      base.DataChangeMode = chgNone;
  } else if (base.ObjMemID > 0 &&
             WriteCategoryRow(ADB, ACategory, true, ACategory->LocalInfo.IsDeleted)) {
    // Once the row exists the two ids are equal, and the next save updates it.
    base.ObjStoreID = base.ObjMemID;
    base.DataChangeMode = chgNone;
  }
}

void TQVLocalCategoryStore::SaveChanges(TSQLite3Database *ADB) {
  std::unique_ptr<TSQLite3Database> own;
  if (!ADB) {
    own = Store() ? Store()->BeginTransactionDB() : nullptr;
    if (!own)
      return;
    ADB = own.get();
  }
  // The changed categories are collected under the lock and written after it is released, so
  // lookups on other threads need not wait here for the database.
  std::vector<PRT_Category> changed;
  {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    for (auto it = fCategoryIDList.rbegin(); it != fCategoryIDList.rend(); ++it) {
      if (it->second->BaseObj.DataChangeMode != chgNone)
        changed.push_back(it->second);
    }
  }
  for (PRT_Category category : changed) {
    try {
      SaveChange(ADB, category);
    } catch (const std::exception &e) {
      // One category that cannot be saved does not stop the others.
      Log(QStringLiteral("saving category %1 failed: %2")
              .arg(category->BaseObj.ObjMemID)
              .arg(QString::fromLocal8Bit(e.what())));
    }
  }
  // Only a transaction opened here is ended here; one passed in stays with the caller, who may
  // have more to write in it.
  if (own)
    Store()->EndTransactionDB(std::move(own));
}

// ---------------------------------------------------------------------------
// Changing categories

void TQVLocalCategoryStore::RenameCategory(PRT_Category ACategory, const QString &ANewName) {
  // A name of nothing but spaces is ignored, and default, system and virtual categories keep their
  // names.
  const QString name = ANewName.trimmed();
  if (!ACategory || name.isEmpty() || ACategory->RemoteInfo.CatType != ctNormal)
    return;
  ACategory->RemoteInfo.CategoryName = name;
  // The change mark has to come before SaveChange, which skips a category whose mode is chgNone.
  MarkCategoryChanged(ACategory);
  MarkCategorySyncUpdate(ACategory);
  SaveChange(nullptr, ACategory);
}

// The tree is walked with a stack of its own, children before their parent
// and each child list from its end, as one call per level would; a tree of
// any depth therefore cannot exhaust the thread's stack.
void TQVLocalCategoryStore::DeleteCategory(PRT_Category ACategory) {
  if (!ACategory || !IsUserCategoryType(ACategory->RemoteInfo.CatType))
    return;
  // The lock is held for the whole walk, so the tree cannot change between copying a child list
  // and using it. Everything here happens in memory; DeleteAndStoreCategory writes the result.
  std::lock_guard<std::recursive_mutex> lock(fLock);
  struct TPending {
    PRT_Category Category;
    std::vector<PRT_Category> Children; // still to delete, the last first
  };
  std::vector<TPending> pending;
  // Notes are deleted when a category is first reached, the category itself only after its
  // children. For A with children B and C, the notes go in the order A, C, B and the categories in
  // the order C, B, A. A default category loses its notes but is not queued, so it stays together
  // with its children.
  const auto enter = [&](PRT_Category ACat) {
    DeleteFiledNotes(ACat);
    if (ACat->RemoteInfo.CatType != ctDefault)
      pending.push_back({ACat, ChildrenOf(*ACat)});
  };
  enter(ACategory);
  while (!pending.empty()) {
    std::vector<PRT_Category> &children = pending.back().Children;
    if (!children.empty()) {
      // The child is taken out before enter is called, because enter may push onto pending and
      // move its elements, which would leave the children reference dangling. The next round
      // fetches a fresh one.
      PRT_Category child = children.back();
      children.pop_back();
      if (child && IsUserCategoryType(child->RemoteInfo.CatType))
        enter(child);
      continue;
    }
    PRT_Category done = pending.back().Category;
    pending.pop_back();
    MarkCategoryGone(done);
  }
}

void TQVLocalCategoryStore::DeleteAndStoreCategory(PRT_Category ACategory) {
  DeleteCategory(ACategory);
  std::unique_ptr<TSQLite3Database> db = Store() ? Store()->BeginTransactionDB() : nullptr;
  if (!db)
    return;
  // Category rows and note rows go through the same transaction, so a stop between the two saves
  // does not store a deleted category whose notes still look live. When no transaction can be
  // opened, the deletions stay marked in memory for a later SaveChanges.
  SaveChanges(db.get());
  qvplatform::killPoint("category-delete-rows");
  if (TQVBaseLocalNoteStore *notes = Store()->GetNotes())
    notes->SaveChanges(db.get());
  Store()->EndTransactionDB(std::move(db));
}

void TQVLocalCategoryStore::DeleteFiledNotes(PRT_Category ACategory) {
  TQVBaseLocalNoteStore *notes = Store() ? Store()->GetNotes() : nullptr;
  // Works on a copy of the list, since deleting a note can take it out of the category being
  // walked. Without a note store nothing is deleted.
  const std::vector<PRT_Note> filed = NotesOf(*ACategory);
  for (auto it = filed.rbegin(); it != filed.rend() && notes; ++it)
    notes->DeleteNote(*it);
}

void TQVLocalCategoryStore::MarkCategoryGone(PRT_Category ACategory) {
  // A system category may be walked and emptied by DeleteCategory but is itself kept.
  if (ACategory->RemoteInfo.CatType == ctSystem)
    return;
  ACategory->LocalInfo.SyncOp = soLocalDelete;
  ACategory->LocalInfo.IsDeleted = true;
  // Either mark ends in a row flagged as deleted: SaveChangeOn passes LocalInfo.IsDeleted, set
  // just above, or true for chgDelete. The object stays listed until UnloadAll, which is why
  // FileInHomeCategory tests the flag before it files a note.
  if (!ACategory->RemoteInfo.QuivetRemoteID.isEmpty())
    MarkCategoryChanged(ACategory);
  else
    MarkCategoryDeleted(ACategory);
}

// ---------------------------------------------------------------------------
// Filing notes

void TQVLocalCategoryStore::LeaveCategory(PRT_Note ANote) {
  // Takes the note out of its one home category or the trash. Filters and tags are separate lists
  // and are not touched.
  if (!ANote->NoteCategory)
    return;
  RemoveNoteFromCategory(ANote->NoteCategory, ANote);
  ANote->NoteCategory = nullptr;
}

void TQVLocalCategoryStore::SetNoteCategory(PRT_Note ANote) {
  if (!ANote)
    return;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  TNoteLocalInfo &local = ANote->LocalInfo;
  // A note deleted for good loses its home and gets no new one. The other states that have no home
  // still pass through SetNoteVirtualCategory, which takes an invalid note out of the filters.
  if (local.SyncOp == soLocalDelete) {
    LeaveCategory(ANote);
    return;
  }
  if (local.SyncOp == soWaitRemote || local.SyncOp == soInvalidData) {
    LeaveCategory(ANote);
    SetNoteVirtualCategory(ANote);
    return;
  }
  const bool inTrash = ANote->RemoteInfo.IsDeleted;
  if (ANote->NoteCategory) {
    // A trashed note already in the trash stays where it is, but its home id may still have to be
    // filled in from the service id.
    if (inTrash && ANote->NoteCategory == &fTrash) {
      KeepHomeOfTrashedNote(ANote);
      SetNoteVirtualCategory(ANote);
      return;
    }
    // A note filed under 5 whose CategoryID is 5 is in place. If CategoryID has become 8, or the
    // note sits in the trash (-24) and was restored, the ids differ and it is moved below.
    if (!inTrash && ANote->NoteCategory->BaseObj.ObjMemID == local.CategoryID)
      return;
    LeaveCategory(ANote);
  }
  FileInHomeCategory(ANote);
  SetNoteVirtualCategory(ANote);
}

// A loaded note is in no list yet, so it goes into the filters without
// being looked for there first: a load of many starred notes looked through
// the starred list once for every one of them.  Notes in any other state
// than live are filed as SetNoteCategory files them.
void TQVLocalCategoryStore::FileLoadedNote(PRT_Note ANote) {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  const TLocalSyncOperation op = ANote->LocalInfo.SyncOp;
  // A note that already has a category may also be in the filters, so it takes the path that looks
  // before adding; the short path below would list it twice.
  if (ANote->NoteCategory || ANote->RemoteInfo.IsDeleted || op == soLocalDelete ||
      op == soWaitRemote || op == soInvalidData) {
    SetNoteCategory(ANote);
    return;
  }
  FileInHomeCategory(ANote);
  if (ANote->RemoteInfo.IsStarred)
    AddNoteToCategory(&fStared, ANote);
  if (ANote->RemoteInfo.IsEncrypted)
    AddNoteToCategory(&fEncrypt, ANote);
}

// A note in the trash keeps the id of its own category, which a restore
// brings it back to and every upload names; a download that filed it
// elsewhere on the service left the service id of its new one.
void TQVLocalCategoryStore::KeepHomeOfTrashedNote(PRT_Note ANote) {
  TNoteLocalInfo &local = ANote->LocalInfo;
  // A known home is never overwritten. When the service id matches no category here, the field
  // stays as it is and a later call can still fill it in.
  if (local.CategoryID > 0)
    return;
  if (PRT_Category home = FindCategoryByRemoteID(ANote->RemoteInfo.QuivetRemoteCategory)) {
    local.CategoryID = home->BaseObj.ObjMemID;
    MarkNoteChanged(ANote);
  }
}

// Files a note that is in no user category into the trash or its own
// category, or the default one when its own is gone.
void TQVLocalCategoryStore::FileInHomeCategory(PRT_Note ANote) {
  TNoteLocalInfo &local = ANote->LocalInfo;
  PRT_Category target = nullptr;
  if (ANote->RemoteInfo.IsDeleted) {
    KeepHomeOfTrashedNote(ANote);
    target = &fTrash;
  } else {
    // The local id is tried first, and the service id only when there is no local one, as for a
    // note just downloaded. The id found is then stored with the note.
    if (local.CategoryID > 0) {
      target = FindCategoryByID(local.CategoryID);
    } else if (PRT_Category byRemote =
                   FindCategoryByRemoteID(ANote->RemoteInfo.QuivetRemoteCategory)) {
      target = byRemote;
      local.CategoryID = byRemote->BaseObj.ObjMemID;
      // Only an unchanged note is marked for update; a new note keeps chgNew, so it is still
      // inserted.
      if (ANote->BaseObj.DataChangeMode == chgNone)
        ANote->BaseObj.DataChangeMode = chgUpdate;
    }
    if (target && (target->LocalInfo.IsDeleted || target->LocalInfo.SyncOp == soInvalidData))
      target = nullptr;
    if (!target && local.CategoryID > 0)
      Log(QStringLiteral("note %1 refers to category %2, which is missing or deleted; it is filed "
                         "into the default category")
              .arg(ANote->BaseObj.ObjMemID)
              .arg(local.CategoryID));
    // The fallback is the private default, whatever access the lost category had. Both ids of the
    // note are rewritten so that the row and the next upload agree. If there is no default either,
    // the note stays without a category.
    if (!target && fDefaultPrivate) {
      target = fDefaultPrivate;
      local.CategoryID = target->BaseObj.ObjMemID;
      ANote->RemoteInfo.QuivetRemoteCategory = target->RemoteInfo.QuivetRemoteID;
      MarkNoteChanged(ANote);
    }
  }
  if (target) {
    ANote->NoteCategory = target;
    // The trash has id -24, which must not replace the note's own category. A note trashed from
    // category 5 keeps 5, and a restore files it there again.
    if (target->BaseObj.ObjMemID > 0)
      local.CategoryID = target->BaseObj.ObjMemID;
    AddNoteToCategory(target, ANote);
  }
}

void TQVLocalCategoryStore::SetNoteCategory(PRT_Note ANote, PRT_Category ADestCategory) {
  if (!ANote || !ADestCategory || !IsUserCategoryType(ADestCategory->RemoteInfo.CatType))
    return;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  // The ids are set before SetNoteCategory runs, since it moves a note only when its CategoryID
  // differs from where it is filed. A note in the trash stays there and only its home changes.
  ANote->LocalInfo.CategoryID = ADestCategory->BaseObj.ObjMemID;
  ANote->RemoteInfo.QuivetRemoteCategory = ADestCategory->RemoteInfo.QuivetRemoteID;
  MarkNoteCategoryChanged(ANote);
  SetNoteCategory(ANote);
}

// The note's current flags decide which lists are searched, so this must run while they still say
// what they said when the note was filed. With IsStarred already cleared, the starred list would
// not be touched.
void TQVLocalCategoryStore::TakeOutOfFilters(PRT_Note ANote) {
  if (ANote->RemoteInfo.IsStarred)
    RemoveNoteFromCategory(&fStared, ANote);
  if (ANote->RemoteInfo.IsEncrypted)
    RemoveNoteFromCategory(&fEncrypt, ANote);
  if (ANote->LocalInfo.IsHasEmbedAttach)
    RemoveNoteFromCategory(&fHasAttach, ANote);
  if (NoteHasPicture(ANote))
    RemoveNoteFromCategory(&fHasPic, ANote);
}

void TQVLocalCategoryStore::TakeOutOfTags(PRT_Note ANote) {
  // Goes by the tag text the note carries now, so it has to run before that text is replaced. A
  // tag without a category is skipped, and none is created.
  for (const QString &tag : SplitTags(ANote->RemoteInfo.Tags)) {
    if (PRT_Category tagCategory = fTagByName.value(tag))
      RemoveNoteFromCategory(tagCategory, ANote);
  }
}

// For a live note this only adds to the starred and encrypted filters, and it looks first so that
// a note is not listed twice. It does not take a note out when a flag was cleared;
// RefileEncryptedNote does that for the encrypted filter.
void TQVLocalCategoryStore::SetNoteVirtualCategory(PRT_Note ANote) {
  if (!ANote)
    return;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  if (ANote->LocalInfo.SyncOp == soInvalidData) {
    TakeOutOfFilters(ANote);
    return;
  }
  if (ANote->RemoteInfo.IsDeleted) {
    TakeOutOfFilters(ANote);
    TakeOutOfTags(ANote);
    return;
  }
  if (ANote->RemoteInfo.IsStarred && !FindNoteNode(fStared.Notes, ANote))
    AddNoteToCategory(&fStared, ANote);
  if (ANote->RemoteInfo.IsEncrypted && !FindNoteNode(fEncrypt.Notes, ANote))
    AddNoteToCategory(&fEncrypt, ANote);
}

void TQVLocalCategoryStore::RefileEncryptedNote(PRT_Note ANote) {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  // Compares where the note is with where it belongs, so it works both before and after the flag
  // changed and does nothing when the two agree.
  const bool listed = FindNoteNode(fEncrypt.Notes, ANote) != nullptr;
  const bool wanted = ANote->RemoteInfo.IsEncrypted && !ANote->RemoteInfo.IsDeleted &&
                      ANote->LocalInfo.SyncOp != soInvalidData;
  if (wanted && !listed)
    AddNoteToCategory(&fEncrypt, ANote);
  else if (!wanted && listed)
    RemoveNoteFromCategory(&fEncrypt, ANote);
}

// ---------------------------------------------------------------------------
// Tags

QStringList TQVLocalCategoryStore::SplitTags(const QString &ATags) {
  return SplitNoteTagText(ATags);
}

// The caller must hold the lock, as SetNoteTags does. The exact text is the key: a blank tag is
// refused, but spaces around a tag are not removed here. AIsNew also reports a revived tag,
// because the tree has to list that one again.
PRT_Category TQVLocalCategoryStore::GetOrAddTagCategory(const QString &ATag, bool &AIsNew) {
  AIsNew = false;
  if (ATag.trimmed().isEmpty())
    return nullptr;
  if (fMaxTagCategoryID == 0)
    fMaxTagCategoryID = FirstTagCategoryBase;
  if (PRT_Category existing = fTagByName.value(ATag)) {
    if (existing->BaseObj.DataChangeMode == chgInvalidData) {
      ReviveTagCategory(existing);
      AIsNew = true;
    }
    return existing;
  }
  --fMaxTagCategoryID;
  PRT_Category tag = NewCategory(chgNone, fMaxTagCategoryID);
  tag->RemoteInfo.CatType = ctVirtualCategory;
  tag->RemoteInfo.CategoryName = ATag;
  // Tags hang under fTags and have their own list and name index. They are not passed to
  // AddCategory, so SaveChanges does not see them and UnloadAll frees them separately.
  AddChildCategory(&fTags, tag);
  fTagCategories.push_back(tag);
  fTagByName.insert(ATag, tag);
  AIsNew = true;
  return tag;
}

// A tag deleted from the tree keeps its category, marked invalid, with the
// notes that carried the tag then still filed under it; the tree lists no
// invalid category.  A note that carries the tag again brings it back as a
// new tag: emptied of the notes that lost it, and listed again.
void TQVLocalCategoryStore::ReviveTagCategory(PRT_Category ATag) {
  for (PRT_Note note : NotesOf(*ATag))
    RemoveNoteFromCategory(ATag, note);
  ATag->BaseObj.DataChangeMode = chgNone;
}

// Only adds the note to the categories of its present tags. Tags it no longer carries are taken
// out by ClearNoteTags, which must run while the old text is still in place.
void TQVLocalCategoryStore::SetNoteTags(PRT_Note ANote, bool ANotifyUpdateUITagCategory) {
  if (!ANote)
    return;
  bool created = false;
  if (!ANote->RemoteInfo.Tags.trimmed().isEmpty()) {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    for (const QString &tag : SplitTags(ANote->RemoteInfo.Tags)) {
      bool isNew = false;
      if (PRT_Category tagCategory = GetOrAddTagCategory(tag, isNew)) {
        AddNoteToCategory(tagCategory, ANote);
        created = created || isNew;
      }
    }
  }
  // Sent after the lock is released. Whether any tag was created or revived decides which of the
  // two messages the main form gets.
  if (ANotifyUpdateUITagCategory)
    NotifyTagsChanged(created);
}

void TQVLocalCategoryStore::ClearNoteTags(PRT_Note ANote, bool /*ANotifyUpdateUITagCategory*/) {
  if (!ANote)
    return;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  TakeOutOfTags(ANote);
}

void TQVLocalCategoryStore::NotifyTagsChanged(bool ACreatedTags) {
  if (!fApp || !fApp->UI())
    return;
  // While a task is waiting, further calls reuse it, so a burst of tag changes, such as a sync
  // run, leads to one message rather than one for each note.
  if (!fUpdateUITagCategoryTimerTask) {
    fUpdateUITagCategoryTimerTask =
        fApp->AddTimerTask(TagsNoticeDelayMs, QStringLiteral("UpdateUITagsCategory"));
    if (!fUpdateUITagCategoryTimerTask)
      return;
    fUpdateUITagCategoryTimerTask->IsLoop = false;
    fUpdateUITagCategoryTimerTask->ActiveStatus = TimerTaskArmed;
  }
  const int32_t code = ACreatedTags ? QuivetMainFormCmd_UpdateUITagsCategory
                                    : QuivetMainFormCmd_RefreshUITagsCategory;
  fUpdateUITagCategoryTimerTask->OnTimerEvent = [this, code](PNormalTimerTask ATask) {
    ATask->IsLoop = false;
    ATask->ActiveStatus = TimerTaskFinished;
    // The pointer is dropped because a finished task is freed by the timer; the next tag change
    // then arms a new one.
    fUpdateUITagCategoryTimerTask = nullptr;
    PostTagsMessage(code);
  };
}

void TQVLocalCategoryStore::PostTagsMessage(int32_t ACode) {
  try {
    // The main form is looked up when the message is due, not when the task was armed, because the
    // window may have been closed during the delay.
    TfrmAppBaseForm *mainForm = fApp && fApp->UI() ? fApp->UI()->MainForm() : nullptr;
    auto *windows = qvplatform::WindowRegistry::current();
    if (mainForm && windows && windows->isWindow(mainForm->Handle()))
      windows->postMessage(mainForm->Handle(), {QuivetMainFormCmd, ACode, 0, {}});
  } catch (...) {
    // A redraw request that cannot be posted is only a stale tags branch.
  }
}

// Joins protocol, site, user id and the category's service id; for user 42 and category abc the
// address ends in /u/42#c/abc. The result is empty when the network settings or the user are not
// available.
QString TQVLocalCategoryStore::GetCategoryPublicUrl(PRT_Category ACategory) {
  if (!ACategory || !fApp || !fApp->Net() || !Store() || !Store()->User())
    return {};
  return fApp->Net()->DefApiProto() + fApp->Net()->quivet_main_site() + QStringLiteral("/u/") +
         Store()->User()->QuivetUserIDStr() + QStringLiteral("#c/") +
         ACategory->RemoteInfo.QuivetRemoteID;
}

// ---------------------------------------------------------------------------
// Releasing

void TQVLocalCategoryStore::UnloadAll() {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  // A category can be in the list more than once, and the set makes sure it is deleted only once.
  // All are cleared first and deleted in a second pass, so no category is cleared after another
  // one has been freed.
  QSet<PRT_Category> freed;
  for (auto it = fCategoryIDList.rbegin(); it != fCategoryIDList.rend(); ++it) {
    if (freed.contains(it->second))
      continue;
    freed.insert(it->second);
    ClearCategory(it->second);
  }
  for (PRT_Category category : std::as_const(freed))
    delete category;
  fCategoryIDList.clear();
  fCategoryByID.clear();
  fCategoryRemoteIdList.clear();
  fDeletedServiceIDs.clear();
  // Tags are not in fCategoryIDList, so the loop above has not reached them.
  for (PRT_Category tag : fTagCategories) {
    ClearCategory(tag);
    delete tag;
  }
  fTagCategories.clear();
  fTagByName.clear();
  // The nodes of these lists still point to the categories just freed, so they have to go too.
  ClearCategoryNodeList(fTags.ChildCategorys);
  ClearCategoryNodeList(fPrivateRoot.ChildCategorys);
  ClearCategoryNodeList(fPublicRoot.ChildCategorys);
  // Emptied slots let the next FixCategorys make or find the defaults anew; kept, they would point
  // to freed memory.
  fDefaultPrivate = nullptr;
  fDefaultPublic = nullptr;
}
