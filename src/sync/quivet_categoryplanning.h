// Category planning of a sync run: brings the local category tree in line
// with the service's before any note is planned.  Categories are never
// queued; the run calls the agent's category operations itself, one after
// another.
//
//   OrderRemoteCategories   service list parent first, defaults picked
//   SubmitNew / SubmitChanged / SubmitDeleted   local changes sent up
//   MergeRemoteCategories   the service's categories into the local store
//
// Rules kept here beyond the plain tables, each because the tables alone
// lose or corrupt the tree:
//   1. Ordering ends: when a pass over the remaining entries places none
//      (a circle of parents), the rest become private root categories, as
//      entries with a missing parent do.
//   2. New local categories are created parents first, so that a new child
//      is sent with the service id of its new parent rather than at the root.
//   3. A local category without a service id that the service lists under
//      its global id was created by a call whose reply was lost: it adopts
//      the id and its local state is sent as an update.
//   4. A category deleted here stays deleted across a restart: the rows
//      marked deleted with a delete still pending (which the category store
//      does not load) are read by the run and passed in as
//      TDeletedCategoryRow; the service's copy is deleted, never re-created
//      here.
//   5. The walks read and change records under the account's record lock
//      (LockRecords); the updates and deletes they find go out after the
//      walk, without it.
#pragma once

#include "base/model/qvbase_classtype.h"
#include "sync/quivet_syncrundata.h"

#include <QString>

#include <memory>
#include <vector>

struct TRemoteMetadata;
struct TRemoteMetaCategoryInfo;
class TQVBaseLocalCategoryStore;
class TSQLite3Database;

// Reorders AMetadata.Categories parent first and sets its two defaults.
void OrderRemoteCategories(TRemoteMetadata &AMetadata);

// A category row deleted here whose delete has not reached the service.
struct TDeletedCategoryRow {
  int32_t LocalID = 0;
  QString QuivetRemoteID;
  QString QuivetRemoteVersion;
};

// The rows of the table Categories marked deleted with a delete pending.
std::vector<TDeletedCategoryRow> ReadDeletedCategoryRows(TSQLite3Database &ADB);
// Marks such a row done once the service no longer has the category.
bool MarkDeletedCategoryRowDone(TSQLite3Database &ADB, int32_t ALocalID);

// The lookup of the local categories for one run: user categories other
// than the two defaults, keyed by service id or, while they have none, by
// global id.  It owns its meta records.
class TLocalCategoryLookup {
public:
  struct Entry {
    QString Key;
    TLocalMetaCategoryInfo Meta;
  };

  // A category without any key gets a new global id, listed in AMinted.
  void Load(TQVBaseLocalCategoryStore &ACategories, std::vector<PRT_Category> &AMinted);
  const std::vector<std::unique_ptr<Entry>> &Entries() const { return fEntries; }
  Entry *Find(const QString &AKey) const;

private:
  std::vector<std::unique_ptr<Entry>> fEntries;
};

class TQVSyncCategoryPlanner {
public:
  TQVSyncCategoryPlanner(const TSyncPlanContext &AContext, TLocalCategoryLookup &ALookup)
      : fContext(AContext), fLookup(ALookup) {}

  // Creates new local categories on the service; returns how many.
  int32_t SubmitNew();
  // Creates or updates every locally created or changed category.
  void SubmitChanged();
  // Deletes locally deleted categories on the service, those of the lookup
  // and the pending rows; returns the local ids the service confirmed (the
  // caller marks those rows done).
  std::vector<int32_t> SubmitDeleted(const std::vector<TDeletedCategoryRow> &ARows);
  // Merges the ordered service categories into the local store.
  void MergeRemoteCategories(const TRemoteMetadata &AMetadata,
                             const std::vector<TDeletedCategoryRow> &ARows);

private:
  bool Stopped() const;
  bool Create(PRT_Category ACategory);
  bool DeleteOnService(PRT_Category ACategory);
  void SendUpdatesAndDeletes();
  void AdoptDefaults(const TRemoteMetadata &AMetadata);
  void MergeOne(const TRemoteMetaCategoryInfo &ARemote);
  void MergeFound(const TRemoteMetaCategoryInfo &ARemote, PRT_Category ALocal);
  void MarkGoneCategories();

  TSyncPlanContext fContext;
  TLocalCategoryLookup &fLookup;
  std::vector<PRT_Category> fUpdates; // found by a walk, sent after it
  std::vector<PRT_Category> fDeletes;
};
