// Category planning against a real local store: parent-first order of the
// service's list (self parents, missing parents, circles, duplicate
// defaults), the merge table, categories gone from the service, a lost
// create reply, new categories sent parents first, and a delete that must
// survive a restart before it reaches the service.
#include "sync/quivet_basesync.h"
#include "sync/quivet_categoryplanning.h"

#include "base/db/sqlite3wrap.h"
#include "base/model/qvbaseclass.h"

#include "syncstore_fixture.h"

namespace {

// The defaults give a normal private category at version "r1", so a test spells out only what
// differs. Fields are filled by position, so their order here is part of how every list below is
// read.
struct RemoteCat {
  const char *Id;
  const char *Parent;
  TCategoryType Type = ctNormal;
  TCategoryAccessLevel Access = calPrivate;
  const char *Version = "r1";
  const char *Name = "";
};

// Keeps the entries in the order given, and uses the one id as both remote id and global id, which
// lets a local category match by either. An empty Name falls back to the id.
std::unique_ptr<TRemoteMetadata> Metadata(std::initializer_list<RemoteCat> ACats) {
  auto metadata = std::make_unique<TRemoteMetadata>();
  metadata->Categories = std::make_unique<TQVList>();
  for (const RemoteCat &cat : ACats) {
    auto *info = new TRemoteMetaCategoryInfo;
    info->QuivetRemoteID = QString::fromUtf8(cat.Id);
    info->Global_ID = info->QuivetRemoteID;
    info->ParentQuivetRemoteID = QString::fromUtf8(cat.Parent);
    info->CategoryType = cat.Type;
    info->AccessLevel = cat.Access;
    info->QuivetRemoteVersion = QString::fromUtf8(cat.Version);
    info->Name = *cat.Name ? QString::fromUtf8(cat.Name) : info->QuivetRemoteID;
    metadata->Categories->Add(info);
  }
  return metadata;
}

QStringList Order(const TRemoteMetadata &AMetadata) {
  QStringList ids;
  for (int32_t i = 0; i < AMetadata.Categories->Count(); ++i)
    ids << static_cast<PRemoteMetaCategoryInfo>((*AMetadata.Categories)[i])->QuivetRemoteID;
  return ids;
}

// Returns null for an id that is not in the list; callers read the result unchecked, so ask only
// for ids that were put in.
PRemoteMetaCategoryInfo Entry(const TRemoteMetadata &AMetadata, const QString &AId) {
  for (int32_t i = 0; i < AMetadata.Categories->Count(); ++i) {
    auto *info = static_cast<PRemoteMetaCategoryInfo>((*AMetadata.Categories)[i]);
    if (info->QuivetRemoteID == AId)
      return info;
  }
  return nullptr;
}

TEST(OrderRemoteCategories, ParentsComeFirstAndBadParentsBecomePrivateRoots) {
  // Listed child first on purpose: C hangs under B and B under A, so the list has to be fully
  // turned round to pass.
  auto chain = Metadata({{"C", "B"}, {"B", "A"}, {"A", ""}});
  OrderRemoteCategories(*chain);
  EXPECT_EQ(Order(*chain), (QStringList{"A", "B", "C"}));

  // "self" and "orphan" start public, so the private level expected below proves a change. "x" and
  // "y" are private from the start; for them the cleared parent is the point.
  auto odd = Metadata({{"self", "self", ctNormal, calPublic},
                       {"orphan", "missing", ctNormal, calPublic},
                       {"x", "y"},
                       {"y", "x"}});
  OrderRemoteCategories(*odd); // a circle must not keep the ordering going
  // A bad parent must not cost an entry: all four are still listed. Their order is left open.
  EXPECT_EQ(Order(*odd).size(), 4);
  for (const char *id : {"self", "orphan", "x", "y"}) {
    SCOPED_TRACE(id);
    PRemoteMetaCategoryInfo info = Entry(*odd, QString::fromUtf8(id));
    EXPECT_TRUE(info->ParentQuivetRemoteID.isEmpty());
    EXPECT_EQ(info->AccessLevel, calPrivate);
  }
}

TEST(OrderRemoteCategories, TheFirstDefaultOfALevelWinsTheOtherTurnsNormal) {
  auto metadata = Metadata({{"d1", "", ctDefault, calPrivate},
                            {"d2", "", ctDefault, calPrivate},
                            {"p", "", ctDefault, calPublic}});
  OrderRemoteCategories(*metadata);
  ASSERT_NE(metadata->DefaultPrivateCategory, nullptr);
  // Of the two private defaults, d2, given second, stays the default and d1 turns normal. The
  // public default p does not compete with them, because each level has its own.
  EXPECT_EQ(metadata->DefaultPrivateCategory->QuivetRemoteID, QStringLiteral("d2"));
  EXPECT_EQ(Entry(*metadata, QStringLiteral("d1"))->CategoryType, ctNormal);
  EXPECT_EQ(metadata->DefaultPublicCategory->QuivetRemoteID, QStringLiteral("p"));
}

class CategoryPlanningTest : public SyncStoreTest {
protected:
  // A category the service already knows. Its name and both ids are AId, so it pairs with the
  // Metadata entry of that id, and the default version "r1" equals that entry's default, meaning
  // nothing changed on the service.
  PRT_Category SyncedCategory(const QString &AId, TLocalSyncOperation AOp,
                              const QString &AVersion = QStringLiteral("r1")) {
    PRT_Category category = Cats().NewCategory(Cats().PrivateRoot());
    category->RemoteInfo.CategoryName = AId;
    category->RemoteInfo.QuivetRemoteID = AId;
    category->Global_ID = AId;
    category->RemoteInfo.QuivetRemoteVersion = AVersion;
    SetCategorySyncOp(category->LocalInfo, AOp);
    return category;
  }

  // Goes through the steps in the order the planner needs: sort the service's list, load the
  // lookup from the store as the test has left it, then merge. ARows are deletions still owed to
  // the service from before a restart.
  void Merge(TRemoteMetadata &AMetadata, const std::vector<TDeletedCategoryRow> &ARows = {}) {
    OrderRemoteCategories(AMetadata);
    TLocalCategoryLookup lookup;
    lookup.Load(Cats(), fMinted);
    fContext = Context();
    TQVSyncCategoryPlanner(fContext, lookup).MergeRemoteCategories(AMetadata, ARows);
  }

  // Outlives Merge so that a test can build further planners on the same context.
  TSyncPlanContext fContext;
  std::vector<PRT_Category> fMinted;
};

// One local category for each pairing of local operation and service state; only "fresh" has no
// local partner. An entry left at "r1" is unchanged on the service, one at "r2" was changed there,
// and "gone" and "goneEdited" are missing from the list.
TEST_F(CategoryPlanningTest, MergeTable) {
  PRT_Category plain = SyncedCategory(QStringLiteral("plain"), soLocalNone);
  SyncedCategory(QStringLiteral("renamed"), soLocalUpdate);
  PRT_Category purged = SyncedCategory(QStringLiteral("purged"), soLocalDelete);
  PRT_Category purgedSame = SyncedCategory(QStringLiteral("purgedSame"), soLocalDelete);
  PRT_Category gone = SyncedCategory(QStringLiteral("gone"), soLocalNone);
  PRT_Category goneEdited = SyncedCategory(QStringLiteral("goneEdited"), soLocalUpdate);
  const int32_t before = Cats().CategoryCount();
  auto metadata = Metadata({{"plain", "", ctNormal, calPrivate, "r2", "new name"},
                            {"renamed", "", ctNormal, calPrivate, "r2"},
                            {"purged", "", ctNormal, calPrivate, "r2"},
                            {"purgedSame", ""},
                            {"fresh", ""}});
  Merge(*metadata);

  EXPECT_EQ(plain->RemoteInfo.CategoryName, QStringLiteral("new name"));
  EXPECT_EQ(plain->RemoteInfo.QuivetRemoteVersion, QStringLiteral("r2"));
  EXPECT_EQ(fAgent.UpdatedCategories, std::vector<QString>{QStringLiteral("renamed")});
  EXPECT_EQ(fAgent.UpdatedCategoryVersions, std::vector<QString>{QStringLiteral("r2")})
      << "the local change goes up over the service's version";
  // Comparing the whole list also shows that "purged" was not sent: its version moved from r1 to
  // r2, while "purgedSame" is still at r1.
  EXPECT_EQ(fAgent.DeletedCategories, std::vector<QString>{QStringLiteral("purgedSame")});
  EXPECT_EQ(purged->LocalInfo.SyncOp, soLocalDelete) << "changed there: left for a later run";
  EXPECT_EQ(purgedSame->BaseObj.DataChangeMode, chgDelete);
  EXPECT_EQ(gone->BaseObj.DataChangeMode, chgDelete);
  EXPECT_EQ(gone->LocalInfo.SyncOp, soInvalidData);
  EXPECT_EQ(goneEdited->LocalInfo.SyncOp, soInvalidData)
      << "a change to a category the service deleted follows the deletion";
  // Only "fresh" adds to the count; categories marked chgDelete above are still included in it.
  EXPECT_EQ(Cats().CategoryCount(), before + 1);
  ASSERT_NE(Cats().FindCategoryByRemoteID(QStringLiteral("fresh")), nullptr);
}

// The local category has a global id but no remote id, as after a create whose reply never
// arrived. It must be paired by global id, and its own name then goes up as an update over the
// service's "stale".
TEST_F(CategoryPlanningTest, ALostCreateReplyAdoptsTheServiceId) {
  PRT_Category local = Cats().NewCategory(Cats().PrivateRoot());
  local->RemoteInfo.CategoryName = QStringLiteral("mine");
  local->Global_ID = QStringLiteral("gid-c");
  const int32_t before = Cats().CategoryCount();
  auto metadata = Metadata({{"gid-c", "", ctNormal, calPrivate, "r1", "stale"}});
  Merge(*metadata);
  EXPECT_EQ(Cats().CategoryCount(), before) << "no second copy";
  EXPECT_EQ(local->RemoteInfo.QuivetRemoteID, QStringLiteral("gid-c"));
  EXPECT_EQ(local->RemoteInfo.CategoryName, QStringLiteral("mine"));
  EXPECT_EQ(fAgent.UpdatedCategories, std::vector<QString>{QStringLiteral("gid-c")});
}

// Three levels deep, so a child's create also has to wait for a parent that is itself new. Nothing
// is merged here, so the test loads the lookup itself.
TEST_F(CategoryPlanningTest, NewCategoriesAreCreatedParentsFirst) {
  PRT_Category parent = Cats().NewCategory(Cats().PrivateRoot());
  parent->RemoteInfo.CategoryName = QStringLiteral("parent");
  PRT_Category child = Cats().NewCategory(parent);
  child->RemoteInfo.CategoryName = QStringLiteral("child");
  PRT_Category grandchild = Cats().NewCategory(child);
  grandchild->RemoteInfo.CategoryName = QStringLiteral("grandchild");
  TLocalCategoryLookup lookup;
  lookup.Load(Cats(), fMinted);
  fContext = Context();
  // The default private category is no entry of the lookup.
  EXPECT_EQ(TQVSyncCategoryPlanner(fContext, lookup).SubmitNew(), 3);
  EXPECT_EQ(fAgent.CreatedCategories,
            (std::vector<QString>{QStringLiteral("parent"), QStringLiteral("child"),
                                  QStringLiteral("grandchild")}));
}

TEST_F(CategoryPlanningTest, ADeleteSurvivesARestartUntilTheServiceHasIt) {
  PRT_Category doomed = SyncedCategory(QStringLiteral("doomed"), soLocalNone);
  // Two saves: the first stores the category as a synced row, the second stores its deletion.
  fStore->SaveChanges();
  Cats().DeleteCategory(doomed);
  fStore->SaveChanges();
  // The client restarts before any sync: the store leaves the row unloaded.
  fStore = std::make_unique<TQVLocalObjectsStore>(&fApp, &fUser);
  // The same path as before, set ahead of Initialize, so the new store opens what the old one
  // saved. "doomed" came from the old store and must not be read from here on.
  fStore->SetDataPath(fDataPath);
  fStore->Initialize();
  ASSERT_EQ(Cats().FindCategoryByRemoteID(QStringLiteral("doomed")), nullptr);

  std::unique_ptr<TSQLite3Database> db = fStore->OpenObjectsDB();
  ASSERT_TRUE(db);
  std::vector<TDeletedCategoryRow> rows = ReadDeletedCategoryRows(*db);
  ASSERT_EQ(rows.size(), 1u);
  // The service still lists the category, while the new store has no object for it. Without the
  // rows, the merge would take it for a new one, like "fresh" in the merge table.
  auto metadata = Metadata({{"doomed", ""}});
  Merge(*metadata, rows);
  EXPECT_EQ(Cats().FindCategoryByRemoteID(QStringLiteral("doomed")), nullptr)
      << "the service's copy is not brought back";

  TLocalCategoryLookup lookup;
  lookup.Load(Cats(), fMinted);
  // A refused delete is not reported as done, so its row stays and the same rows can be submitted
  // again.
  fAgent.DeleteCategoryStatus = 503;
  EXPECT_TRUE(TQVSyncCategoryPlanner(fContext, lookup).SubmitDeleted(rows).empty());
  fAgent.DeleteCategoryStatus = 200;
  // Returns the local ids of the rows the service has accepted. The row leaves the pending set
  // through MarkDeletedCategoryRowDone, which the caller runs on those ids.
  const std::vector<int32_t> done = TQVSyncCategoryPlanner(fContext, lookup).SubmitDeleted(rows);
  ASSERT_EQ(done, std::vector<int32_t>{rows[0].LocalID});
  ASSERT_TRUE(MarkDeletedCategoryRowDone(*db, done[0]));
  EXPECT_TRUE(ReadDeletedCategoryRows(*db).empty());
}

} // namespace
