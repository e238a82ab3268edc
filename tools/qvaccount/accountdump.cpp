// The whole account as JSON (see accountdump.h).
#include "accountdump.h"

#include "accountedits.h"
#include "contentchecksum.h"

#include "base/bases/tqvbaseuser.h"
#include "base/model/qvbase_nodelist.h"
#include "base/store/quivet_notestore.h"
#include "base/store/tqvlocalattachstore.h"
#include "base/store/tqvlocalcategorystore.h"
#include "base/store/tqvlocalnotestore.h"

#include <QBuffer>
#include <QJsonArray>

namespace {

// Reads the account's local store and turns it into JSON: DumpAccount writes the full picture,
// AccountCounts a few totals. Both take the store from the user object and walk its notes and
// categories by index, while small helpers turn one record at a time into a JSON value. Null
// stands for a reference or checksum that cannot be given. A helper that borrows something, such
// as loaded content, a checked-out file or a node list, gives it back before it returns. Nothing
// here marks a record as changed or saves it.
QString SyncState(TLocalSyncOperation AOp) {
  switch (AOp) {
  case soLocalNone:
    return QStringLiteral("synced");
  case soLocalCreate:
    return QStringLiteral("create");
  case soLocalUpdate:
    return QStringLiteral("update");
  case soLocalDelete:
    return QStringLiteral("delete");
  case soWaitRemote:
    return QStringLiteral("download");
  // Leaves the switch for the final return, which also serves a value outside the enumeration.
  // With no default label, a compiler can warn when a new enumerator lacks a case.
  case soInvalidData:
    break;
  }
  return QStringLiteral("invalid");
}

// Null means no category, or one whose type is neither normal nor default; DumpAccount and
// AccountCounts use that null as their filter. An accepted category with both ids empty gives an
// empty string, which is not null, so it still passes the filter.
QJsonValue Ref(const TRT_Category *ACategory) {
  if (!ACategory ||
      (ACategory->RemoteInfo.CatType != ctNormal && ACategory->RemoteInfo.CatType != ctDefault))
    return QJsonValue::Null;
  // The service's default categories are adopted by service id alone.
  return ACategory->Global_ID.isEmpty() ? ACategory->RemoteInfo.QuivetRemoteID
                                        : ACategory->Global_ID;
}

// The note's own category, also for a note in the trash whose category was
// deleted before this load: only its service id is kept, and an upload
// names it by that.
QJsonValue OwnCategoryRef(TQVLocalCategoryStore &ACategories, const TRT_Note *ANote) {
  // The deleted-category lookup runs only when the id finds nothing. A category that is found but
  // has a type Ref refuses gives null at once.
  const int32_t id = ANote->LocalInfo.CategoryID;
  if (TRT_Category *category = ACategories.FindCategoryByID(id))
    return Ref(category);
  const QString deleted = ACategories.DeletedCategoryServiceID(id);
  return deleted.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(deleted);
}

// Expects a category that Ref accepts: any type other than ctDefault is written as "normal", and
// any access other than calPublic as "private". The parent is null when there is none or when its
// type is one Ref refuses.
QJsonObject CategoryEntry(const TRT_Category *ACategory) {
  QJsonObject entry = CategoryIds(ACategory);
  entry.insert(u"version", ACategory->RemoteInfo.QuivetRemoteVersion);
  entry.insert(u"name", ACategory->RemoteInfo.CategoryName);
  entry.insert(u"parent", Ref(ACategory->ParentCategory));
  entry.insert(u"access", ACategory->RemoteInfo.Access == calPublic ? QStringLiteral("public")
                                                                    : QStringLiteral("private"));
  entry.insert(u"type", ACategory->RemoteInfo.CatType == ctDefault ? QStringLiteral("default")
                                                                   : QStringLiteral("normal"));
  entry.insert(u"syncState", SyncState(ACategory->LocalInfo.SyncOp));
  return entry;
}

// ASize is written only on success, so the caller's starting value stays when the body cannot be
// loaded. It counts UTF-16 units, not bytes or characters: "aé" gives 2, and one emoji outside the
// basic plane also gives 2.
QJsonValue BodyChecksum(TQVLocalNoteStore &ANotes, TRT_Note *ANote, qint64 &ASize) {
  // Remembered so that only content loaded here is unloaded again; a body that was already open
  // stays open for whoever is using it.
  const bool loaded = ANote->RemoteInfo.ContentAccess != nullptr;
  if (!loaded && !ANotes.LoadNoteContent(ANote))
    return QJsonValue::Null;
  // The text is taken before the unload, so nothing below reads ContentAccess. A load that
  // succeeds but leaves no ContentAccess counts as an empty body.
  const QString body =
      ANote->RemoteInfo.ContentAccess ? ANote->RemoteInfo.ContentAccess->NoteContent : QString();
  if (!loaded)
    ANotes.UnLoadNoteContent(ANote);
  ASize = body.size();
  return noteservice::bodyChecksum(body);
}

QJsonValue FileChecksum(TQVLocalAttachStore &AStore, TRT_Attach *AAttach) {
  if (!AAttach->LocalInfo.IsDataReady)
    return QJsonValue::Null;
  // From here on each path must reach CheckInAttachFileAccess, also when no reader opens. The
  // reader is closed before the access it came from is checked in.
  PAttachFileAccess access = AStore.CheckOutAttachFileAccess(AAttach);
  if (!access)
    return QJsonValue::Null;
  // Stays empty when the reader does not open or the checksum cannot be computed; both cases end
  // as null.
  std::optional<QString> sum;
  if (QIODevice *reader = AStore.OpenAttachReader(access)) {
    sum = noteservice::deviceChecksum(*reader);
    AStore.CloseAttachReader(access);
  }
  AStore.CheckInAttachFileAccess(access);
  return sum ? QJsonValue(*sum) : QJsonValue(QJsonValue::Null);
}

// The entries copy their values out of the attachments, because the list is cleared before the
// array is returned.
QJsonArray Attachments(TQVLocalAttachStore &AStore, TRT_Note *ANote) {
  TAttachNodeList list;
  AStore.LoadNoteValidAttachs(ANote, &list);
  QJsonArray entries;
  for (PRT_AttachNode node = list.FirstAttach; node; node = node->NextSibling) {
    TRT_Attach *attach = node->Attach;
    if (!attach)
      continue;
    entries.append(QJsonObject{{"localId", attach->BaseObj.ObjMemID},
                               {"globalId", attach->Global_ID},
                               {"serviceId", attach->RemoteInfo.QuivetRemoteID},
                               {"version", attach->RemoteInfo.QuivetRemoteVersion},
                               {"name", attach->RemoteInfo.AttachName},
                               {"size", attach->LocalInfo.LocalSize},
                               {"checksum", FileChecksum(AStore, attach)},
                               {"syncState", SyncState(attach->LocalInfo.SyncOp)},
                               {"ready", attach->LocalInfo.IsDataReady == 1}});
  }
  ClearAttachNodeList(list, true);
  return entries;
}

QJsonObject NoteEntry(TQVLocalObjectsStore &AStore, TRT_Note *ANote) {
  TQVLocalNoteStore &notes = *AStore.NoteStore();
  QJsonObject entry = NoteIds(ANote);
  const TNoteQVRemoteInfo &remote = ANote->RemoteInfo;
  entry.insert(u"version", remote.QuivetRemoteVersion);
  entry.insert(u"title", remote.NoteTitle);
  entry.insert(u"category", OwnCategoryRef(*AStore.CategoryStore(), ANote));
  entry.insert(u"tags", QJsonArray::fromStringList(SplitNoteTagText(remote.Tags)));
  entry.insert(u"starred", remote.IsStarred);
  entry.insert(u"trashed", remote.IsDeleted);
  entry.insert(u"encrypted", remote.IsEncrypted);
  entry.insert(u"syncState", SyncState(ANote->LocalInfo.SyncOp));
  entry.insert(u"changed", ANote->LocalInfo.IsNoteChangeFlag);
  qint64 size = 0;
  // Must come before bodySize is inserted, since this call fills size by reference; in the other
  // order bodySize would be 0 for every note. An unreadable body gives a null checksum with size
  // 0, which sets it apart from a body that is merely empty.
  entry.insert(u"bodyChecksum", BodyChecksum(notes, ANote, size));
  entry.insert(u"bodySize", size);
  entry.insert(u"attachments",
               Attachments(*static_cast<TQVLocalAttachStore *>(AStore.Attachs()), ANote));
  return entry;
}

// The Tags branch of the tree as the store filed the notes: each tag with
// the global ids of its notes, sorted, so that a tag left without notes or
// a note missing from its tag shows.
QJsonArray TagCategories(TQVLocalCategoryStore &AStore) {
  QJsonArray tags;
  // Held until the function returns, because the loops follow raw node pointers that a change to
  // the tree could invalidate.
  const auto lock = AStore.Lock();
  PRT_Category root = AStore.Category_Tags();
  // Only the direct children of the tag root are visited. Without a root the result is an empty
  // array.
  for (PRT_CategoryNode node = root ? root->ChildCategorys.FirstCategory : nullptr; node;
       node = node->NextSibling) {
    if (!node->Category)
      continue;
    QStringList notes;
    for (PRT_NoteNode n = node->Category->Notes.FirstNote; n; n = n->NextSibling)
      if (n->Note)
        notes << n->Note->Global_ID;
    notes.sort();
    tags.append(QJsonObject{{"name", node->Category->RemoteInfo.CategoryName},
                            {"notes", QJsonArray::fromStringList(notes)}});
  }
  return tags;
}

} // namespace

// Throws when there is no local store, where AccountCounts returns an empty object instead.
QJsonObject DumpAccount(TQVBaseQuivetUser &AUser) {
  auto *store = dynamic_cast<TQVLocalObjectsStore *>(AUser.LocalStore());
  if (!store)
    throw ECommandFailed(QStringLiteral("the account has no local store"));
  QJsonArray categories;
  TQVLocalCategoryStore &categoryStore = *store->CategoryStore();
  for (int32_t i = 0; i < categoryStore.GetCategoryCount(); ++i) {
    TRT_Category *category = categoryStore.GetCategory(i);
    // Leaves out categories of other types, such as a root, as well as deleted ones. One with a
    // change still waiting is kept, and its syncState shows it.
    if (category && !Ref(category).isNull() && !category->LocalInfo.IsDeleted)
      categories.append(CategoryEntry(category));
  }
  QJsonArray notes;
  QJsonArray trash;
  TQVLocalNoteStore &noteStore = *store->NoteStore();
  for (int32_t i = 0; i < noteStore.GetNoteCount(); ++i) {
    TRT_Note *note = noteStore.GetNote(i);
    // Tested before NoteEntry, so no body or file is read for a note that is left out.
    if (!note || note->BaseObj.DataChangeMode == chgDelete ||
        note->BaseObj.DataChangeMode == chgInvalidData || note->LocalInfo.SyncOp == soInvalidData ||
        note->LocalInfo.SyncOp == soLocalDelete)
      continue;
    notes.append(NoteEntry(*store, note));
    // A trashed note appears twice: in full under "notes" with trashed set, and by global id under
    // "trash".
    if (note->RemoteInfo.IsDeleted)
      trash.append(note->Global_ID);
  }
  return {{"user", QJsonObject{{"userId", QString::number(AUser.QuivetUserID())},
                               {"login", AUser.LoginAccount()}}},
          {"categories", categories},
          {"tags", TagCategories(categoryStore)},
          {"notes", notes},
          {"trash", trash}};
}

QJsonObject AccountCounts(TQVBaseQuivetUser &AUser) {
  auto *store = dynamic_cast<TQVLocalObjectsStore *>(AUser.LocalStore());
  if (!store)
    return {};
  int notes = 0, trashed = 0, pendingNotes = 0, pendingCategories = 0;
  TQVLocalNoteStore &noteStore = *store->NoteStore();
  for (int32_t i = 0; i < noteStore.GetNoteCount(); ++i) {
    TRT_Note *note = noteStore.GetNote(i);
    if (!note || note->BaseObj.DataChangeMode == chgDelete ||
        note->LocalInfo.SyncOp == soInvalidData)
      continue;
    // Counted before the test for soLocalDelete, so a note deleted for good is still pending
    // although it is no longer among the notes. With one synced note, one trashed note in
    // soLocalUpdate and one in soLocalDelete, the result is notes 2, trashed 1, pendingNotes 2.
    pendingNotes += note->LocalInfo.SyncOp != soLocalNone ? 1 : 0;
    if (note->LocalInfo.SyncOp == soLocalDelete)
      continue;
    ++notes;
    trashed += note->RemoteInfo.IsDeleted ? 1 : 0;
  }
  TQVLocalCategoryStore &categoryStore = *store->CategoryStore();
  for (int32_t i = 0; i < categoryStore.GetCategoryCount(); ++i) {
    TRT_Category *category = categoryStore.GetCategory(i);
    // The same filter as in DumpAccount, so the pending count covers exactly the categories that
    // the dump lists.
    if (category && !Ref(category).isNull() && !category->LocalInfo.IsDeleted)
      pendingCategories += category->LocalInfo.SyncOp != soLocalNone ? 1 : 0;
  }
  return {{"notes", notes},
          {"trashed", trashed},
          {"pendingNotes", pendingNotes},
          {"pendingCategories", pendingCategories}};
}
