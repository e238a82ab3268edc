// The category store base of one account.
//
// The store owns every category record of the account: the tree of normal
// categories under the private and public roots, and the fixed categories
// that the user interface shows beside them (trash, tags, starred, encrypted,
// with attachments, with pictures, with links, search results).  Every slot
// here answers nothing, nullptr, 0 or empty; the concrete store fills them.
//
// Release of the records: Finalize calls UnloadAll, which reaches the
// concrete store; the owner calls Finalize before it deletes the store (a
// destructor cannot reach the subclass's UnloadAll).
#pragma once

#include "base/model/tqvbaselocalobjectstore.h"

#include <QString>

class TSQLite3Database;

class TQVBaseLocalCategoryStore : public TQVBaseLocalObjectStore {
public:
  using TQVBaseLocalObjectStore::TQVBaseLocalObjectStore;

  // Releases the records through the concrete UnloadAll.
  void Finalize() { UnloadAll(); }

  virtual PRT_Category GetDefaultPrivate() { return nullptr; }
  virtual PRT_Category GetDefaultPublic() { return nullptr; }
  virtual PRT_Category GetAllNotesRoot() { return nullptr; }
  virtual PRT_Category GetPrivateRoot() { return nullptr; }
  virtual PRT_Category GetPublicRoot() { return nullptr; }
  virtual PRT_Category GetTrash() { return nullptr; }
  virtual PRT_Category GetCategory_Tags() { return nullptr; }
  virtual PRT_Category GetCategory_Stared() { return nullptr; }
  virtual PRT_Category GetCategory_Encrypt() { return nullptr; }
  virtual PRT_Category GetCategory_HasAttach() { return nullptr; }
  virtual PRT_Category GetCategory_HasPic() { return nullptr; }
  virtual PRT_Category GetCategory_HasLink() { return nullptr; }
  virtual PRT_Category GetCategory_SearchMain() { return nullptr; }
  virtual int32_t GetCategoryCount() { return 0; }

  PRT_Category DefaultPrivate() { return GetDefaultPrivate(); }
  PRT_Category DefaultPublic() { return GetDefaultPublic(); }
  PRT_Category AllNotesRoot() { return GetAllNotesRoot(); }
  PRT_Category PrivateRoot() { return GetPrivateRoot(); }
  PRT_Category PublicRoot() { return GetPublicRoot(); }
  PRT_Category Trash() { return GetTrash(); }
  PRT_Category Category_Tags() { return GetCategory_Tags(); }
  PRT_Category Category_Stared() { return GetCategory_Stared(); }
  PRT_Category Category_Encrypt() { return GetCategory_Encrypt(); }
  PRT_Category Category_HasAttach() { return GetCategory_HasAttach(); }
  PRT_Category Category_HasPic() { return GetCategory_HasPic(); }
  PRT_Category Category_HasLink() { return GetCategory_HasLink(); }
  PRT_Category Category_SearchMain() { return GetCategory_SearchMain(); }
  int32_t CategoryCount() { return GetCategoryCount(); }

  virtual PRT_Category GetCategory(int32_t /*Index*/) { return nullptr; }
  virtual PRT_Category NewCategory(TDataChangeMode /*ADataMode*/, int32_t /*ALocalID*/) {
    return nullptr;
  }
  virtual PRT_Category NewCategory(PRT_Category /*AParentCategory*/) { return nullptr; }
  virtual void AddCategory(PRT_Category /*ACategory*/) {}
  virtual void DeleteCategory(PRT_Category /*ACategory*/) {}
  // DeleteCategory, then the tree's rows and its notes' rows stored in one
  // transaction, so a kill never brings back part of the tree while its
  // notes sit in the trash.
  virtual void DeleteAndStoreCategory(PRT_Category ACategory) { DeleteCategory(ACategory); }
  virtual void UpdateCategory(PRT_Category /*ACategory*/) {}
  virtual void SetNoteCategory(PRT_Note /*ANote*/) {}
  virtual void SetNoteCategory(PRT_Note /*ANote*/, PRT_Category /*ADestCategory*/) {}
  virtual void SetNoteTags(PRT_Note /*ANote*/, bool /*ANotifyUpdateUITagCategory*/) {}
  virtual void ClearNoteTags(PRT_Note /*ANote*/, bool /*ANotifyUpdateUITagCategory*/) {}
  virtual void SetNoteVirtualCategory(PRT_Note /*ANote*/) {}
  virtual void SaveChanges(TSQLite3Database * /*ADB*/) {}
  virtual void LoadAll(TSQLite3Database * /*ADB*/) {}
  virtual void LoadObjectSet(const QString & /*AFileUrl*/) {}
  virtual void SaveObjectSet(const QString & /*AFileUrl*/) {}
  virtual void UnloadAll() {}
  virtual void SaveChange(TSQLite3Database * /*ADB*/, PRT_Category /*ACategory*/) {}
  virtual PRT_Category FindCategoryByRemoteID(const QString & /*ARemoteID*/) { return nullptr; }
  // The service id of a category deleted before the store was loaded (its
  // row is kept, the category is not loaded); empty when ALocalID is none.
  virtual QString DeletedCategoryServiceID(int32_t /*ALocalID*/) { return {}; }
  virtual PRT_Category FindCategoryByID(int32_t /*ALocalID*/) { return nullptr; }
  virtual void RenameCategory(PRT_Category /*ACategory*/, const QString & /*ANewName*/) {}
  virtual void FixCategorys() {}
  virtual QString GetCategoryPublicUrl(PRT_Category /*ACategory*/) { return {}; }
};
