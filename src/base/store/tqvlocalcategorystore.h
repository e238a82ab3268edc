// The category store of one account: the user's category tree, the fixed
// virtual categories and the tag categories, in memory and in the table
// Categories of the objects database.
//
// Categories in memory:
//   - user categories (ctNormal, ctDefault, ctSystem): owned here, listed by
//     local id (insertion order, first entry wins a lookup) and, once they
//     have one, by service id; a deleted one stays listed with IsDeleted
//     until the account closes (its row is only marked, never removed), and
//     after a load only its service id is kept (DeletedCategoryServiceID);
//   - twelve virtual categories embedded in the store (ids -21 ... -61),
//     never stored: the roots of the tree, trash, tags and the filters;
//   - tag categories (ids -101, -102, ... in order of first use), children
//     of the Tags category, never stored.
//
// Invariants:
//   1. The parent chain of every category ends at a root within a finite
//      number of steps: a parent that is the category itself or lies below
//      it is refused (AddChildCategory), and FixCategorys, which links the
//      rows loaded from disk or given by the service, hangs such a category
//      under the root of its access level and logs the broken chain.
//   2. TotalNoteCount of a category counts the notes filed in it and below
//      it; a count is lowered only for a note that was actually filed there,
//      so it never goes below zero.
//   3. The lists of this store and the note lists of its categories are
//      changed under fLock (a recursive mutex: filing calls filing), because
//      the sync threads file notes while the UI thread reads them.  Callers
//      that walk a category's note list from another thread take Lock().
//
// Default categories: one ctDefault category per access level; at load the
// one with a service id wins and a second becomes ctNormal in memory only.
#pragma once

#include "base/model/tqvbaselocalcategorystore.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <mutex>
#include <utility>
#include <vector>

class TQVBaseApp;
struct TNormalTimerTask;

class TQVLocalCategoryStore : public TQVBaseLocalCategoryStore {
public:
  TQVLocalCategoryStore(TQVBaseApp *App, TQVBaseLocalObjectsStore *ALocalObjectsStore);
  ~TQVLocalCategoryStore() override;

  // The store's lock, for callers that walk the lists from another thread.
  std::unique_lock<std::recursive_mutex> Lock() {
    return std::unique_lock<std::recursive_mutex>(fLock);
  }

  PRT_Category GetDefaultPrivate() override { return fDefaultPrivate; }
  PRT_Category GetDefaultPublic() override { return fDefaultPublic; }
  PRT_Category GetAllNotesRoot() override { return &fAllNotes; }
  PRT_Category GetPrivateRoot() override { return &fPrivateRoot; }
  PRT_Category GetPublicRoot() override { return &fPublicRoot; }
  PRT_Category GetTrash() override { return &fTrash; }
  PRT_Category GetCategory_Tags() override { return &fTags; }
  PRT_Category GetCategory_Stared() override { return &fStared; }
  PRT_Category GetCategory_Encrypt() override { return &fEncrypt; }
  PRT_Category GetCategory_HasAttach() override { return &fHasAttach; }
  PRT_Category GetCategory_HasPic() override { return &fHasPic; }
  PRT_Category GetCategory_HasLink() override { return &fHasLink; }
  PRT_Category GetCategory_SearchMain() override { return &fSearchMain; }
  PRT_Category GetCategory_SearchFloatBar() { return &fSearchFloatBar; }
  int32_t GetCategoryCount() override;
  PRT_Category GetCategory(int32_t Index) override;

  // A new record, not listed; nullptr for ALocalID 0 while the objects
  // database is not open (no id may be handed out then).
  PRT_Category NewCategory(TDataChangeMode ADataMode, int32_t ALocalID) override;
  PRT_Category NewCategory(PRT_Category AParentCategory) override;
  void AddCategory(PRT_Category ACategory) override;
  void DeleteCategory(PRT_Category ACategory) override;
  void DeleteAndStoreCategory(PRT_Category ACategory) override;
  void UpdateCategory(PRT_Category ACategory) override;
  void SetNoteCategory(PRT_Note ANote) override;
  void SetNoteCategory(PRT_Note ANote, PRT_Category ADestCategory) override;
  void SetNoteTags(PRT_Note ANote, bool ANotifyUpdateUITagCategory) override;
  void ClearNoteTags(PRT_Note ANote, bool ANotifyUpdateUITagCategory) override;
  void SetNoteVirtualCategory(PRT_Note ANote) override;
  // Files a note just read from its row (in no list yet) as SetNoteCategory
  // would, without looking for it in the lists it joins.
  void FileLoadedNote(PRT_Note ANote);
  // Puts a note that was locked into Category_Encrypt, and takes one that
  // was unlocked out of it (once each: its count stays the number listed).
  void RefileEncryptedNote(PRT_Note ANote);
  void SaveChanges(TSQLite3Database *ADB) override;
  void LoadAll(TSQLite3Database *ADB) override;
  void UnloadAll() override;
  void SaveChange(TSQLite3Database *ADB, PRT_Category ACategory) override;
  PRT_Category FindCategoryByRemoteID(const QString &ARemoteID) override;
  PRT_Category FindCategoryByID(int32_t ALocalID) override;
  QString DeletedCategoryServiceID(int32_t ALocalID) override;
  void RenameCategory(PRT_Category ACategory, const QString &ANewName) override;
  void FixCategorys() override;
  QString GetCategoryPublicUrl(PRT_Category ACategory) override;

  // The tag category of ATag (exact text), or nullptr.
  PRT_Category FindTagCategory(const QString &ATag);
  int32_t TagCategoryCount();

private:
  PRT_Category GetOrAddTagCategory(const QString &ATag, bool &AIsNew);
  void ReviveTagCategory(PRT_Category ATag);
  void SaveChangeOn(TSQLite3Database &ADB, PRT_Category ACategory);
  // DeleteCategory's steps for one category: its notes to the trash, and
  // the category marked deleted once its children are.
  void DeleteFiledNotes(PRT_Category ACategory);
  void MarkCategoryGone(PRT_Category ACategory);
  bool WriteCategoryRow(TSQLite3Database &ADB, PRT_Category ACategory, bool AInsert,
                        bool AIsDeleted);
  void ReadCategoryRows(TSQLite3Database &ADB);
  void ChangeListedID(PRT_Category ACategory, int32_t ANewID);
  void SettleDefaultSlot(PRT_Category ACategory);
  PRT_Category EnsureDefaultCategory(PRT_Category &ASlot, TCategoryAccessLevel AAccess);
  void AttachToParent(PRT_Category ACategory);
  PRT_Category FindListedParent(PRT_Category ACategory);
  void LeaveCategory(PRT_Note ANote);
  void FileInHomeCategory(PRT_Note ANote);
  void KeepHomeOfTrashedNote(PRT_Note ANote);
  void TakeOutOfFilters(PRT_Note ANote);
  void TakeOutOfTags(PRT_Note ANote);
  void NotifyTagsChanged(bool ACreatedTags);
  void PostTagsMessage(int32_t ACode);
  QStringList SplitTags(const QString &ATags);
  void Log(const QString &AMsg);

  std::recursive_mutex fLock;
  std::vector<std::pair<int32_t, PRT_Category>> fCategoryIDList;
  QHash<int32_t, PRT_Category> fCategoryByID;
  QHash<QString, PRT_Category> fCategoryRemoteIdList;
  // Rows marked deleted, not loaded: their service ids by local id, which
  // the notes trashed with them still name on the service.
  QHash<int32_t, QString> fDeletedServiceIDs;
  std::vector<PRT_Category> fTagCategories;
  QHash<QString, PRT_Category> fTagByName;
  int32_t fMaxTagCategoryID = 0;
  TNormalTimerTask *fUpdateUITagCategoryTimerTask = nullptr;

  TRT_Category fAllNotes;
  TRT_Category fStared;
  TRT_Category fPrivateRoot;
  PRT_Category fDefaultPrivate = nullptr;
  TRT_Category fPublicRoot;
  PRT_Category fDefaultPublic = nullptr;
  TRT_Category fTrash;
  TRT_Category fTags;
  TRT_Category fEncrypt;
  TRT_Category fHasAttach;
  TRT_Category fHasPic;
  TRT_Category fHasLink;
  TRT_Category fSearchMain;
  TRT_Category fSearchFloatBar;
};
