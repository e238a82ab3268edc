// The changes a script makes to the account's local store (see
// accountedits.h).  Each follows the client's own sequence for the same
// change: the category store's calls for categories, the editor's save for
// titles and bodies, the note store's calls for the trash, stars and
// locks, and the editor's (or the attachment monitor's) steps for files.
#include "accountedits.h"

#include "base/bases/tqvbaseuser.h"
#include "base/model/qvbase_datetime.h"
#include "base/model/qvbase_nodelist.h"
#include "base/store/quivet_notestore.h"
#include "base/store/tqvlocalattachstore.h"
#include "base/store/tqvlocalcategorystore.h"
#include "base/store/tqvlocalnotestore.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Applies a script's edits to the local store. References given as text are resolved first, mostly
// through LiveNote or UserCategory, and the record found is then changed, marked and saved, or
// handed to a store call that does the change. An attachment edit saves the attachment before it
// marks and saves the note that holds it. Refusals and failures leave as ECommandFailed, while
// success returns JSON with the ids of the record concerned. StoreOf runs in the constructor, so a
// TAccountEdits cannot exist for an account without a local store.
TQVLocalObjectsStore &StoreOf(TQVBaseQuivetUser &AUser) {
  auto *store = dynamic_cast<TQVLocalObjectsStore *>(AUser.LocalStore());
  if (!store)
    throw ECommandFailed(QStringLiteral("the account has no local store"));
  return *store;
}

// True for text that reads as a positive int: "42" passes, while "0", "-3", "4f" and "99999999999"
// (too large for an int) do not. FindNote and FindCategory treat such text as a local id and
// nothing else, so a category named "2024" cannot be found by its name.
bool IsLocalId(const QString &ARef) {
  bool ok = false;
  return ARef.toInt(&ok) > 0 && ok;
}

// A note still in the store: not deleted for good and not removed.
bool IsKept(const TRT_Note *ANote) {
  return ANote && ANote->BaseObj.DataChangeMode != chgDelete &&
         ANote->BaseObj.DataChangeMode != chgInvalidData &&
         ANote->LocalInfo.SyncOp != soInvalidData && ANote->LocalInfo.SyncOp != soLocalDelete;
}

// Reads the category without a null check, so callers test the pointer first.
bool IsUserCategory(const TRT_Category *ACategory) {
  const TCategoryType type = ACategory->RemoteInfo.CatType;
  return !ACategory->LocalInfo.IsDeleted && (type == ctNormal || type == ctDefault);
}

// Ties the node list to a scope, so it is cleared on each way out, including a return from inside
// a loop or a throw. Nothing taken from the list should be used after that.
struct TNoteAttachs {
  TNoteAttachs(TQVLocalAttachStore &AStore, TRT_Note *ANote) {
    AStore.LoadNoteValidAttachs(ANote, &List);
  }
  ~TNoteAttachs() { ClearAttachNodeList(List, true); }
  TAttachNodeList List;
};

// Returns the number of bytes copied, or -1 on failure. An empty file never enters the loop and
// gives 0, which is a success, so callers must test for a negative result and not for zero.
qint64 CopyFileToAttach(TQVLocalAttachStore &AStore, TRT_Attach *AAttach, const QString &AFile) {
  QFile file(AFile);
  if (!file.open(QIODevice::ReadOnly))
    return -1;
  // Checked out only after the source has opened, so an unreadable file leaves the attachment's
  // data alone.
  PAttachFileAccess access = AStore.CheckOutAttachFileAccess(AAttach);
  if (!access)
    return -1;
  qint64 written = -1;
  if (QIODevice *writer = AStore.OpenAttachWriter(access)) {
    written = 0;
    while (!file.atEnd() && written >= 0) {
      // Copies in blocks of 65536 bytes, so a large file is not held in memory: 150000 bytes go as
      // 65536, 65536 and 18928. An empty read before the end of the file, or a short write, sets
      // written to -1 and so ends the loop; the writer is still closed and the access checked in.
      const QByteArray chunk = file.read(1 << 16);
      written =
          chunk.isEmpty() || writer->write(chunk) != chunk.size() ? -1 : written + chunk.size();
    }
    AStore.CloseAttachWriter(access);
  }
  AStore.CheckInAttachFileAccess(access);
  return written;
}

} // namespace

// The localId given here is the number a script can pass back as a reference, as FindNote looks it
// up by that same id.
QJsonObject NoteIds(const TRT_Note *ANote) {
  return {{"localId", ANote->BaseObj.ObjMemID},
          {"globalId", ANote->Global_ID},
          {"serviceId", ANote->RemoteInfo.QuivetRemoteID}};
}

QJsonObject CategoryIds(const TRT_Category *ACategory) {
  return {{"localId", ACategory->BaseObj.ObjMemID},
          {"globalId", ACategory->Global_ID},
          {"serviceId", ACategory->RemoteInfo.QuivetRemoteID}};
}

TAccountEdits::TAccountEdits(TQVBaseQuivetUser &AUser) : fUser(AUser), fStore(StoreOf(AUser)) {}

// Returns null when nothing fits. A local id is looked up directly and a miss ends there; other
// text is compared with the global and service ids of the kept notes.
TRT_Note *TAccountEdits::FindNote(const QString &ARef) {
  TQVLocalNoteStore &notes = *fStore.NoteStore();
  if (IsLocalId(ARef)) {
    TRT_Note *note = notes.FindNoteByLocalID(ARef.toInt());
    return IsKept(note) ? note : nullptr;
  }
  for (int32_t i = 0; i < notes.GetNoteCount(); ++i) {
    TRT_Note *note = notes.GetNote(i);
    // The test for empty text matters: without it, an empty reference would match the first note
    // whose service id is still empty.
    if (IsKept(note) && !ARef.isEmpty() &&
        (note->Global_ID == ARef || note->RemoteInfo.QuivetRemoteID == ARef))
      return note;
  }
  return nullptr;
}

// A note in the trash passes, because IsKept does not look at RemoteInfo.IsDeleted. Restore and
// DeleteForGood rely on this, and operations that must refuse such a note test the flag
// themselves.
TRT_Note *TAccountEdits::LiveNote(const QString &ARef) {
  TRT_Note *note = FindNote(ARef);
  if (!note)
    throw ECommandFailed(QStringLiteral("no such note: ") + ARef);
  return note;
}

TRT_Category *TAccountEdits::FindCategory(const QString &ARef) {
  TQVLocalCategoryStore &categories = *fStore.CategoryStore();
  // Tested first, so the word always means the default category, even if another one bears that
  // name. The result can be null, which NewNote checks for and UserCategory turns into an error.
  if (ARef == QLatin1String("default"))
    return categories.GetDefaultPrivate();
  if (IsLocalId(ARef)) {
    TRT_Category *category = categories.FindCategoryByID(ARef.toInt());
    return category && IsUserCategory(category) ? category : nullptr;
  }
  TRT_Category *byName = nullptr;
  int named = 0;
  for (int32_t i = 0; i < categories.GetCategoryCount(); ++i) {
    TRT_Category *category = categories.GetCategory(i);
    if (!category || !IsUserCategory(category) || ARef.isEmpty())
      continue;
    // An id match returns at once, while a name match waits for the end of the loop, so an id
    // found later wins over a name found earlier.
    if (category->Global_ID == ARef || category->RemoteInfo.QuivetRemoteID == ARef)
      return category;
    if (category->RemoteInfo.CategoryName == ARef) {
      byName = category;
      ++named;
    }
  }
  // A name counts only when it is unique: with two categories called "Work", named is 2 and the
  // result is null, rather than a silent choice of one.
  return named == 1 ? byName : nullptr;
}

TRT_Category *TAccountEdits::UserCategory(const QString &ARef) {
  TRT_Category *category = FindCategory(ARef);
  if (!category)
    throw ECommandFailed(QStringLiteral("no such category (or the name is not unique): ") + ARef);
  return category;
}

// The change mark goes on before SaveChange, so the save meets a record already marked. Operations
// that edit fields directly also call MarkNoteSyncUpdate before they come here.
void TAccountEdits::SaveNote(TRT_Note *ANote) {
  MarkNoteChanged(ANote);
  fStore.NoteStore()->SaveChange(nullptr, ANote, true);
}

// --- categories -------------------------------------------------------------

QJsonObject TAccountEdits::NewCategory(const QString &AName, const QString &AParent) {
  TQVLocalCategoryStore &categories = *fStore.CategoryStore();
  // An empty parent means the private root. A parent that cannot be resolved throws here, before
  // any category has been made.
  TRT_Category *parent = AParent.isEmpty() ? categories.GetPrivateRoot() : UserCategory(AParent);
  // Checked before the store makes the record, so a blank name leaves nothing behind. The name is
  // stored trimmed: "  Work " becomes "Work".
  if (AName.trimmed().isEmpty())
    throw ECommandFailed(QStringLiteral("a category needs a name"));
  TRT_Category *category = categories.NewCategory(parent);
  if (!category)
    throw ECommandFailed(QStringLiteral("the category cannot be made here"));
  category->RemoteInfo.CategoryName = AName.trimmed();
  MarkCategoryChanged(category);
  categories.SaveChange(nullptr, category);
  return {{"category", CategoryIds(category)}};
}

QJsonObject TAccountEdits::RenameCategory(const QString &ACategory, const QString &AName) {
  TRT_Category *category = UserCategory(ACategory);
  // UserCategory accepts default categories too, so this test is what keeps them from being
  // renamed. MoveCategory and DeleteCategory need the same test.
  if (category->RemoteInfo.CatType != ctNormal)
    throw ECommandFailed(QStringLiteral("a default category keeps its name"));
  if (AName.trimmed().isEmpty())
    throw ECommandFailed(QStringLiteral("a category needs a name"));
  fStore.CategoryStore()->RenameCategory(category, AName);
  return {{"category", CategoryIds(category)}};
}

QJsonObject TAccountEdits::MoveCategory(const QString &ACategory, const QString &AParent) {
  TQVLocalCategoryStore &categories = *fStore.CategoryStore();
  TRT_Category *category = UserCategory(ACategory);
  if (category->RemoteInfo.CatType != ctNormal)
    throw ECommandFailed(QStringLiteral("a default category stays where it is"));
  // The word "root" picks the root that fits the category's own access, so a public category goes
  // to the public root. Any other text must name a category.
  TRT_Category *parent =
      AParent == QLatin1String("root")
          ? (category->RemoteInfo.Access == calPublic ? categories.GetPublicRoot()
                                                      : categories.GetPrivateRoot())
          : UserCategory(AParent);
  {
    // Covers the tree link and the two parent ids together, so nobody who takes the lock sees one
    // changed without the other. The scope ends before the save, and a throw inside it releases
    // the lock as well.
    auto lock = categories.Lock();
    // Linked before the parent ids are written, so a refused move leaves those fields as they
    // were.
    if (!AddChildCategory(parent, category))
      throw ECommandFailed(QStringLiteral("a category cannot go below itself"));
    // A parent that is neither normal nor default is a root and is not recorded as a parent: the
    // ids become 0 and empty. Below an ordinary category with local id 12, ParentID becomes 12 and
    // the parent's service id is copied.
    const bool root =
        parent->RemoteInfo.CatType != ctNormal && parent->RemoteInfo.CatType != ctDefault;
    category->LocalInfo.ParentID = root ? 0 : parent->BaseObj.ObjMemID;
    category->RemoteInfo.ParentQuivetRemoteID =
        root ? QString() : parent->RemoteInfo.QuivetRemoteID;
  }
  MarkCategorySyncUpdate(category);
  MarkCategoryChanged(category);
  categories.SaveChange(nullptr, category);
  return {{"category", CategoryIds(category)}};
}

QJsonObject TAccountEdits::DeleteCategory(const QString &ACategory) {
  TRT_Category *category = UserCategory(ACategory);
  if (category->RemoteInfo.CatType != ctNormal)
    throw ECommandFailed(QStringLiteral("a default category cannot be deleted"));
  // Taken before the delete, so the reply does not read the record afterwards.
  const QJsonObject ids = CategoryIds(category);
  fStore.CategoryStore()->DeleteAndStoreCategory(category);
  return {{"category", ids}};
}

// --- notes ------------------------------------------------------------------

QJsonObject TAccountEdits::NewNote(const QString &ATitle, const QString &ACategory,
                                   const QString &ABody) {
  TQVLocalCategoryStore &categories = *fStore.CategoryStore();
  TRT_Category *category =
      ACategory.isEmpty() ? categories.GetDefaultPrivate() : UserCategory(ACategory);
  // Only the default category can be missing here, since UserCategory throws when it finds
  // nothing.
  if (!category)
    throw ECommandFailed(QStringLiteral("the account has no default category yet"));
  TRT_Note *note = fStore.NoteStore()->NewNote(category);
  if (!note)
    throw ECommandFailed(QStringLiteral("the note cannot be made"));
  SetNoteTitle(note, ATitle);
  // SetBody takes a reference as text, so the new note's local id is passed as a decimal string
  // and looked up again. Its save also stores the title set just above, which is why no SaveNote
  // follows.
  SetBody(QString::number(note->BaseObj.ObjMemID), ABody);
  return {{"note", NoteIds(note)}};
}

// Changes no body, so the note is marked for sync without MarkNoteContentChanged.
QJsonObject TAccountEdits::SetTitle(const QString &ANote, const QString &ATitle) {
  TRT_Note *note = LiveNote(ANote);
  SetNoteTitle(note, ATitle);
  note->RemoteInfo.UpdatedTime = NowDateTime();
  MarkNoteSyncUpdate(note, false);
  SaveNote(note);
  return {{"note", NoteIds(note)}};
}

QJsonObject TAccountEdits::SetBody(const QString &ANote, const QString &ABody) {
  TRT_Note *note = LiveNote(ANote);
  // Without this test, plain text would replace the body of a note that is still flagged as
  // encrypted.
  if (note->RemoteInfo.IsEncrypted)
    throw ECommandFailed(QStringLiteral("the note is locked: unlock it first"));
  TQVLocalNoteStore &notes = *fStore.NoteStore();
  // ContentAccess is null while a body is not loaded, so it has to be provided before the next
  // line writes through it.
  EnsureNoteContentAccess(note->RemoteInfo, note);
  note->RemoteInfo.ContentAccess->NoteContent = ABody;
  // The body is written before the sync marks are set, so a failed write does not mark the note
  // for upload.
  if (!notes.SaveNoteUpdateContent(note, true, static_cast<int32_t>(ABody.size())))
    throw ECommandFailed(QStringLiteral("the body was not written"));
  MarkNoteSyncUpdate(note, false);
  // Only a body whose checksum differs from the last one known from the service is marked as
  // changed content. When the two agree, the note still gets a new update time and a sync mark.
  if (note->LocalInfo.ContentChecksum != note->LocalInfo.LastRemoteContentChecksum)
    MarkNoteContentChanged(note);
  note->RemoteInfo.UpdatedTime = NowDateTime();
  SaveNote(note);
  return {{"note", NoteIds(note)}};
}

QJsonObject TAccountEdits::MoveNote(const QString &ANote, const QString &ACategory) {
  TRT_Note *note = LiveNote(ANote);
  // Resolved before the note is touched, so a wrong category reference leaves the note where it
  // was.
  TRT_Category *category = UserCategory(ACategory);
  if (note->RemoteInfo.IsDeleted)
    throw ECommandFailed(QStringLiteral("the note is in the trash: restore it first"));
  fStore.CategoryStore()->SetNoteCategory(note, category);
  MarkNoteSyncUpdate(note, false);
  SaveNote(note);
  return {{"note", NoteIds(note)}};
}

QJsonObject TAccountEdits::SetTags(const QString &ANote, const QString &ATags) {
  TRT_Note *note = LiveNote(ANote);
  TQVLocalCategoryStore &categories = *fStore.CategoryStore();
  // The order matters: the note's tags are cleared while Tags still holds the old list, and
  // SetNoteTags runs once it holds the new one.
  categories.ClearNoteTags(note, false);
  // Splitting and joining brings the list to one form with a single comma between tags. The reply
  // returns this stored form, not the text the script passed.
  note->RemoteInfo.Tags = SplitNoteTagText(ATags).join(QLatin1Char(','));
  MarkNoteSyncUpdate(note, false);
  MarkNoteTagsChanged(note);
  categories.SetNoteTags(note, true);
  SaveNote(note);
  return {{"note", NoteIds(note)}, {"tags", note->RemoteInfo.Tags}};
}

QJsonObject TAccountEdits::SetStar(const QString &ANote, bool AStarred) {
  TRT_Note *note = LiveNote(ANote);
  fStore.NoteStore()->SetNoteIsStared(note, AStarred);
  SaveNote(note);
  return {{"note", NoteIds(note)}};
}

QJsonObject TAccountEdits::Trash(const QString &ANote) {
  TRT_Note *note = LiveNote(ANote);
  // More than a courtesy: a second DeleteNote on a trashed note deletes it for good, as
  // DeleteForGood uses it, so the call below must not be reached twice.
  if (note->RemoteInfo.IsDeleted)
    throw ECommandFailed(QStringLiteral("the note is in the trash already"));
  fStore.NoteStore()->DeleteNote(note);
  // The result of DeleteNote is read from the flag: a refused note simply stays out of the trash,
  // and the throw comes before anything is saved.
  if (!note->RemoteInfo.IsDeleted)
    throw ECommandFailed(QStringLiteral("a locked note must be unlocked before it is deleted"));
  SaveNote(note);
  return {{"note", NoteIds(note)}};
}

QJsonObject TAccountEdits::Restore(const QString &ANote) {
  TRT_Note *note = LiveNote(ANote);
  if (!note->RemoteInfo.IsDeleted)
    throw ECommandFailed(QStringLiteral("the note is not in the trash"));
  // The store restores a list of notes, so the single note is wrapped in one. The list is cleared
  // once the call is done, while the note itself is still needed for the save and the reply.
  TNoteNodeList list;
  AddNoteNode(list, note);
  fStore.NoteStore()->RestoreDeletedNotes(&list);
  ClearNoteNodeList(list);
  SaveNote(note);
  return {{"note", NoteIds(note)}};
}

// From the trash, as the client's "delete for good" is; a note outside the
// trash goes there first.
QJsonObject TAccountEdits::DeleteForGood(const QString &ANote) {
  TRT_Note *note = LiveNote(ANote);
  const QJsonObject ids = NoteIds(note);
  TQVLocalNoteStore &notes = *fStore.NoteStore();
  // The flag is read again after the first call. A live note goes to the trash, then the second
  // call sets soLocalDelete; a trashed note needs only the second. A locked note never gets the
  // flag, so the second call is skipped and the SyncOp test below throws.
  if (!note->RemoteInfo.IsDeleted)
    notes.DeleteNote(note);
  if (note->RemoteInfo.IsDeleted)
    notes.DeleteNote(note);
  if (note->LocalInfo.SyncOp != soLocalDelete)
    throw ECommandFailed(QStringLiteral("a locked note must be unlocked before it is deleted"));
  // Once SyncOp is soLocalDelete, IsKept refuses the note, so later commands no longer find it.
  SaveNote(note);
  return {{"note", ids}};
}

// --- attachments ------------------------------------------------------------

TRT_Attach *TAccountEdits::FindAttachment(TRT_Note *ANote, const QString &ARef) {
  auto &attachs = *static_cast<TQVLocalAttachStore *>(fStore.Attachs());
  // Serves only for the search and is cleared on leaving. The match is therefore fetched again by
  // id as a separate object, which the caller owns and must delete.
  TNoteAttachs list(attachs, ANote);
  for (PRT_AttachNode node = list.List.FirstAttach; node; node = node->NextSibling) {
    TRT_Attach *attach = node->Attach;
    if (!attach)
      continue;
    // The first attachment that fits by any of the four wins, so of two files with the same name
    // the earlier in the list is taken. Use an id to reach the other.
    if (QString::number(attach->BaseObj.ObjMemID) == ARef || attach->Global_ID == ARef ||
        attach->RemoteInfo.QuivetRemoteID == ARef || attach->RemoteInfo.AttachName == ARef)
      return attachs.GetAttachByID(nullptr, ANote, attach->BaseObj.ObjMemID);
  }
  throw ECommandFailed(QStringLiteral("no such attachment: ") + ARef);
}

QJsonObject TAccountEdits::AddAttachment(const QString &ANote, const QString &AFile,
                                         const QString &AName) {
  TRT_Note *note = LiveNote(ANote);
  auto &attachs = *static_cast<TQVLocalAttachStore *>(fStore.Attachs());
  // Checked before the attachment is made, so a wrong path or a directory leaves no record to
  // undo.
  if (!QFileInfo(AFile).isFile())
    throw ECommandFailed(QStringLiteral("no such file: ") + AFile);
  // This object belongs to the method and is not in a smart pointer, so both the failure path and
  // the normal path delete it by hand.
  TRT_Attach *attach = attachs.NewAttach(note, chgNew, 0);
  if (!attach)
    throw ECommandFailed(QStringLiteral("the attachment cannot be made"));
  attach->LocalInfo.NoteID = note->BaseObj.ObjMemID;
  attach->RemoteInfo.AttachName = AName.isEmpty() ? QFileInfo(AFile).fileName() : AName;
  attach->RemoteInfo.AttachType = attAttachment;
  // The data goes in before IsDataReady is set and the record is saved, so a failed copy never
  // leaves a saved attachment that claims to have its file.
  const qint64 copied = CopyFileToAttach(attachs, attach, AFile);
  if (copied < 0) {
    delete attach;
    throw ECommandFailed(QStringLiteral("the file was not copied: ") + AFile);
  }
  attach->LocalInfo.LocalSource = AFile;
  attach->LocalInfo.IsDataReady = 1;
  attach->LocalInfo.LocalSize = attach->RemoteInfo.RemoteSize = static_cast<int32_t>(copied);
  note->LocalInfo.IsHasEmbedAttach = true;
  attachs.SaveChange(nullptr, attach);
  // Built before the attachment is deleted, because it reads the ids from it.
  const QJsonObject reply{{"note", NoteIds(note)},
                          {"attachment", QJsonObject{{"localId", attach->BaseObj.ObjMemID},
                                                     {"globalId", attach->Global_ID}}}};
  delete attach;
  MarkNoteSyncUpdate(note, false);
  SaveNote(note);
  return reply;
}

// As the client writes back a file changed in another program.
QJsonObject TAccountEdits::ReplaceAttachment(const QString &ANote, const QString &AAttach,
                                             const QString &AFile) {
  TRT_Note *note = LiveNote(ANote);
  auto &attachs = *static_cast<TQVLocalAttachStore *>(fStore.Attachs());
  // Owns the object that FindAttachment returns, so it is freed on each exit, including the throws
  // below.
  std::unique_ptr<TRT_Attach> attach(FindAttachment(note, AAttach));
  QFile file(AFile);
  if (!attach || !file.open(QIODevice::ReadOnly))
    throw ECommandFailed(QStringLiteral("the file cannot be read: ") + AFile);
  const QByteArray data = file.readAll();
  QString error;
  // The new data is written first; if that fails, the sizes and marks are not changed and nothing
  // is saved. The whole file is in memory here, unlike the block copy in AddAttachment.
  if (!attachs.WriteAttachData(attach->BaseObj.ObjMemID, data, &error))
    throw ECommandFailed(QStringLiteral("the attachment was not written: ") + error);
  attach->LocalInfo.LocalSize = attach->RemoteInfo.RemoteSize = static_cast<int32_t>(data.size());
  // Only a synced attachment becomes an update. One that still waits in soLocalCreate keeps that
  // state, since turning it into an update would lose the fact that it has yet to be created on
  // the service.
  if (attach->LocalInfo.SyncOp == soLocalNone)
    MarkAttachSyncUpdate(attach.get());
  attach->LocalInfo.IsDataChanged = 1;
  MarkAttachChanged(attach.get());
  attachs.SaveUpdateChange(nullptr, attach.get());
  // The attachment and the note are separate records, so the note needs its own marks and its own
  // save for the change to show on it.
  MarkNoteAttachChanged(note);
  MarkNoteSyncUpdate(note, false);
  SaveNote(note);
  return {{"note", NoteIds(note)},
          {"attachment", QJsonObject{{"localId", attach->BaseObj.ObjMemID}}}};
}

// The attachment's record is written back with its new state rather than erased, and its file is
// not touched here.
QJsonObject TAccountEdits::RemoveAttachment(const QString &ANote, const QString &AAttach) {
  TRT_Note *note = LiveNote(ANote);
  auto &attachs = *static_cast<TQVLocalAttachStore *>(fStore.Attachs());
  std::unique_ptr<TRT_Attach> attach(FindAttachment(note, AAttach));
  attach->LocalInfo.SyncOp = soLocalDelete;
  MarkAttachSyncUpdate(attach.get());
  MarkAttachChanged(attach.get());
  attachs.SaveChange(nullptr, attach.get());
  MarkNoteAttachChanged(note);
  MarkNoteSyncUpdate(note, false);
  SaveNote(note);
  return {{"note", NoteIds(note)},
          {"attachment", QJsonObject{{"localId", attach->BaseObj.ObjMemID}}}};
}

// --- locks ------------------------------------------------------------------

QJsonObject TAccountEdits::Lock(const QString &ANote, const QString &APassword,
                                const QString &AHint) {
  TRT_Note *note = LiveNote(ANote);
  if (note->RemoteInfo.IsEncrypted)
    throw ECommandFailed(QStringLiteral("the note is locked already"));
  // Trimming serves only this test. The password goes to EncryptNote as given, so spaces around it
  // count and must be typed again to unlock.
  if (APassword.trimmed().isEmpty())
    throw ECommandFailed(QStringLiteral("a lock needs a password"));
  if (!fStore.NoteStore()->EncryptNote(note, APassword, AHint))
    throw ECommandFailed(QStringLiteral("the note could not be locked"));
  return {{"note", NoteIds(note)}};
}

QJsonObject TAccountEdits::Unlock(const QString &ANote, const QString &APassword) {
  TRT_Note *note = LiveNote(ANote);
  // Tested first, so a false result from DecryptNote can be put down to the password or the body,
  // and not to a note that was never locked.
  if (!note->RemoteInfo.IsEncrypted)
    throw ECommandFailed(QStringLiteral("the note is not locked"));
  if (!fStore.NoteStore()->DecryptNote(note, APassword))
    throw ECommandFailed(QStringLiteral("wrong password, or the body cannot be read"));
  return {{"note", NoteIds(note)}};
}

// --- sync and reading ---------------------------------------------------------

QJsonObject TAccountEdits::Submit(const QString &ANote) {
  TRT_Note *note = LiveNote(ANote);
  // No result is checked here, so the reply only names the note and does not say whether the
  // service accepted it.
  fUser.SyncQuivetSubmitNote(note->BaseObj.ObjMemID, note, nullptr);
  return {{"note", NoteIds(note)}};
}

QJsonObject TAccountEdits::Body(const QString &ANote) {
  TRT_Note *note = LiveNote(ANote);
  TQVLocalNoteStore &notes = *fStore.NoteStore();
  // The same borrowing as in BodyChecksum: a body that was already open stays open, one loaded
  // here is unloaded, and the text is taken before that.
  const bool loaded = note->RemoteInfo.ContentAccess != nullptr;
  if (!loaded && !notes.LoadNoteContent(note))
    throw ECommandFailed(QStringLiteral("the body cannot be read: ") +
                         notes.ContentError(note->BaseObj.ObjMemID));
  const QString body =
      note->RemoteInfo.ContentAccess ? note->RemoteInfo.ContentAccess->NoteContent : QString();
  if (!loaded)
    notes.UnLoadNoteContent(note);
  // The body is returned as the store holds it, with no unlocking here, so a script should look at
  // "encrypted" before it treats the text as readable.
  return {{"note", NoteIds(note)}, {"encrypted", note->RemoteInfo.IsEncrypted}, {"body", body}};
}
