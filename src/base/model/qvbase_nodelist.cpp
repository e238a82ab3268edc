// Node lists and record helpers; the rules are in qvbase_nodelist.h.
#include "base/model/qvbase_nodelist.h"

#include "base/db/quivet_datafilestorage.h"
#include "base/model/qvbase_datetime.h"
#include "base/model/siblinglist.h"

#include <atomic>

namespace {

using siblings::FreeChain;
using siblings::LinkAtEnd;
using siblings::Unlink;

// Walks from the category up to the root, because a TotalNoteCount covers the whole subtree.
// Filing a note in C, under B, under A raises three counts by 1. Each addition is atomic but the
// walk is not, so another thread may see C raised and A not yet.
void AddToTotalNoteCount(PRT_Category Category, int32_t Delta) {
  for (PRT_Category c = Category; c; c = c->ParentCategory)
    std::atomic_ref<int32_t>(c->TotalNoteCount).fetch_add(Delta);
}

// The walk starts at Category itself, so a category counts as below itself. AddChildCategory needs
// that to refuse a category as its own child.
bool IsSameOrBelow(PRT_Category Category, PRT_Category Ancestor) {
  for (PRT_Category c = Category; c; c = c->ParentCategory)
    if (c == Ancestor)
      return true;
  return false;
}

// Only soLocalNone gives way. Besides a pending create or delete, soWaitRemote and soInvalidData
// also stay as they are.
void MarkSyncUpdate(TLocalSyncOperation &SyncOp) {
  if (SyncOp == soLocalNone)
    SyncOp = soLocalUpdate;
}

void MarkChanged(TBaseObject &BaseObj) {
  if (BaseObj.DataChangeMode == chgNone)
    BaseObj.DataChangeMode = chgUpdate;
}

} // namespace

// ---------------------------------------------------------------------------
// Category lists and the category tree

void AddCategoryNode(TCategoryNodeList &List, PRT_Category Category) {
  ++List.Base.NodeCount;
  auto *node = new TRT_CategoryNode{};
  node->Category = Category;
  LinkAtEnd(List.FirstCategory, List.LastCategory, node);
}

PRT_CategoryNode FindCategoryNode(const TCategoryNodeList &List, PRT_Category Category) {
  for (PRT_CategoryNode node = List.FirstCategory; node; node = node->NextSibling)
    if (node->Category == Category)
      return node;
  return nullptr;
}

void RemoveCategoryNode(TCategoryNodeList &List, PRT_Category Category) {
  PRT_CategoryNode node = FindCategoryNode(List, Category);
  // A category that is not in the list leaves NodeCount alone, so the count keeps matching the
  // chain.
  if (!node)
    return;
  Unlink(List.FirstCategory, List.LastCategory, node);
  --List.Base.NodeCount;
  delete node;
}

void ClearCategoryNodeList(TCategoryNodeList &List) {
  FreeChain(List.FirstCategory, List.LastCategory);
  List.Base.NodeCount = 0;
}

bool AddChildCategory(PRT_Category Parent, PRT_Category Child) {
  // Asks whether Parent already lies in Child's subtree. Linking them then would close a loop, and
  // walks up the ParentCategory links, such as AddToTotalNoteCount, would never end.
  if (!Parent || !Child || IsSameOrBelow(Parent, Child))
    return false;
  // Leaving the old parent first keeps the child in one child list at a time. When the old parent
  // is Parent itself, the child just moves to the end of the list.
  if (Child->ParentCategory)
    RemoveChildCategory(Child->ParentCategory, Child);
  AddCategoryNode(Parent->ChildCategorys, Child);
  Child->ParentCategory = Parent;
  const TCategoryAccessLevel level = Parent->RemoteInfo.Access;
  // Only a definite level is passed down; calUnknown leaves the child as it is. A public child put
  // under a private parent becomes private and is marked for both the next sync and the next save.
  // The child's own children are not visited.
  if ((level == calPrivate || level == calPublic) && level != Child->RemoteInfo.Access) {
    Child->RemoteInfo.Access = level;
    MarkCategorySyncUpdate(Child);
    MarkCategoryChanged(Child);
  }
  return true;
}

void RemoveChildCategory(PRT_Category Parent, PRT_Category Child) {
  // The parent check matters: with the wrong parent, the lines below would clear a link while the
  // real parent's list still holds the child.
  if (!Parent || !Child || Child->ParentCategory != Parent)
    return;
  RemoveCategoryNode(Parent->ChildCategorys, Child);
  Child->ParentCategory = nullptr;
  Child->LocalInfo.ParentID = 0;
}

// Note->NoteCategory is not set here, although RemoveNoteFromCategory clears it, so the caller
// sets that link.
void AddNoteToCategory(PRT_Category Category, PRT_Note Note) {
  if (!Category)
    return;
  AddToTotalNoteCount(Category, 1);
  AddNoteNode(Category->Notes, Note);
}

void RemoveNoteFromCategory(PRT_Category Category, PRT_Note Note) {
  if (!Category)
    return;
  // Done before the node is looked up, so the category forgets the note even when the note is not
  // in its list.
  if (Note && Category->LastEditNote == Note) {
    Category->LastEditNote = nullptr;
    Category->LastEditNoteID = 0;
    Category->LastEditNoteTick = 0;
  }
  PRT_NoteNode node = FindNoteNode(Category->Notes, Note);
  // Totals fall only when a node was really found, so removing the same note twice lowers them
  // once.
  if (!node)
    return;
  AddToTotalNoteCount(Category, -1);
  RemoveNoteNode(Category->Notes, node, true);
  // A note whose NoteCategory already names its new category keeps that link when it is then
  // removed from the old one.
  if (Note && Note->NoteCategory == Category)
    Note->NoteCategory = nullptr;
}

bool IsCategoryReadOnly(PRT_Category) {
  return false;
}

void UnlinkCategoryTreeUINode(PCategoryTreeUIVirtualNode Node) {
  if (!Node || !Node->Category)
    return;
  // The category may point at another node by now; only a link back to this very node is cut.
  if (Node->Category->MainCategoryListUINode == Node)
    Node->Category->MainCategoryListUINode = nullptr;
  Node->Category = nullptr;
}

// ---------------------------------------------------------------------------
// Note lists

PRT_NoteNode AddNoteNode(TNoteNodeList &List, PRT_Note Note) {
  if (!Note)
    return nullptr;
  auto *node = new TRT_NoteNode{};
  node->Note = Note;
  AppendNoteNode(List, node);
  return node;
}

// Takes over a node made elsewhere. It must not be in another list at that moment, because the
// sibling links are held in the node itself.
void AppendNoteNode(TNoteNodeList &List, PRT_NoteNode Node) {
  if (!Node)
    return;
  ++List.Base.NodeCount;
  LinkAtEnd(List.FirstNote, List.LastNote, Node);
}

PRT_NoteNode FindNoteNode(const TNoteNodeList &List, PRT_Note Note) {
  for (PRT_NoteNode node = List.FirstNote; node; node = node->NextSibling)
    if (node->Note == Note)
      return node;
  return nullptr;
}

// With FreeNode true the node is deleted and the caller's pointer becomes nullptr. With false the
// caller owns the unlinked node and can pass it to AppendNoteNode for another list. Node must
// belong to List, which is not checked.
bool RemoveNoteNode(TNoteNodeList &List, PRT_NoteNode &Node, bool FreeNode) {
  if (!Node)
    return false;
  --List.Base.NodeCount;
  Unlink(List.FirstNote, List.LastNote, Node);
  // A cursor left on the removed node would dangle once it is freed. A walk that removes its
  // current node must therefore take the next one beforehand.
  if (List.CurrentNode == Node)
    List.CurrentNode = nullptr;
  if (FreeNode) {
    Node->Note = nullptr;
    delete Node;
    Node = nullptr;
  }
  return true;
}

bool RemoveNoteFromList(TNoteNodeList &List, PRT_Note Note) {
  PRT_NoteNode node = FindNoteNode(List, Note);
  // When the note is not found, node is nullptr and RemoveNoteNode returns false without touching
  // the list.
  return RemoveNoteNode(List, node, true);
}

void ClearNoteNodeList(TNoteNodeList &List) {
  FreeChain(List.FirstNote, List.LastNote);
  List.CurrentNode = nullptr;
  List.Base.NodeCount = 0;
}

// ---------------------------------------------------------------------------
// Attachment lists

PRT_AttachNode NewAttachNode(TAttachNodeList &List, int32_t AttachLocalID) {
  auto *node = new TRT_AttachNode{};
  node->AttachLocalID = AttachLocalID;
  LinkAtEnd(List.FirstAttach, List.LastAttach, node);
  // An unloaded list counts -1. Raising it to 0 first makes the first node give 1; counting
  // straight up from -1 would give 0, which means loaded but empty.
  if (List.NodeCount < 0)
    List.NodeCount = 0;
  ++List.NodeCount;
  return node;
}

PRT_AttachNode AddAttachNode(TAttachNodeList &List, PRT_Attach Attach) {
  // Without an attachment the node gets local id 0.
  PRT_AttachNode node = NewAttachNode(List, Attach ? Attach->BaseObj.ObjMemID : 0);
  node->Attach = Attach;
  return node;
}

// Passing nullptr finds the first node whose attachment is not loaded yet.
PRT_AttachNode FindAttachNode(const TAttachNodeList &List, PRT_Attach Attach) {
  for (PRT_AttachNode node = List.FirstAttach; node; node = node->NextSibling)
    if (node->Attach == Attach)
      return node;
  return nullptr;
}

// The comparison is exact and case-sensitive, and the first match wins. Nodes without a loaded
// attachment are skipped, but attachments marked as deleted still match; IsAttachGone tells those
// apart.
PRT_AttachNode FindAttachNodeByName(const TAttachNodeList &List, const QString &Name) {
  for (PRT_AttachNode node = List.FirstAttach; node; node = node->NextSibling)
    if (node->Attach && node->Attach->RemoteInfo.AttachName == Name)
      return node;
  return nullptr;
}

// Either marker is enough, since the store and the sync record a deletion separately. Attach must
// not be nullptr.
bool IsAttachGone(const TRT_Attach *Attach) {
  const TLocalSyncOperation op = Attach->LocalInfo.SyncOp;
  const TDataChangeMode mode = Attach->BaseObj.DataChangeMode;
  return op == soLocalDelete || op == soInvalidData || mode == chgDelete || mode == chgInvalidData;
}

void ClearAttachNodeList(TAttachNodeList &List, bool FreeAttachs) {
  PRT_AttachNode node = List.FirstAttach;
  while (node) {
    // Read before the node is deleted, as its links go with it.
    PRT_AttachNode next = node->NextSibling;
    // With FreeAttachs false only the nodes go and the attachment records live on, so someone else
    // must still hold them.
    if (FreeAttachs && node->Attach) {
      ClearAttach(node->Attach);
      delete node->Attach;
      node->Attach = nullptr;
    }
    delete node;
    node = next;
  }
  List.FirstAttach = nullptr;
  List.LastAttach = nullptr;
  List.CurrentNode = nullptr;
  // Back to "not loaded" rather than "loaded, none", unlike the category and note lists, which go
  // to 0.
  List.NodeCount = -1;
}

// ---------------------------------------------------------------------------
// Change markers

void MarkCategorySyncUpdate(PRT_Category Category) {
  MarkSyncUpdate(Category->LocalInfo.SyncOp);
}

void MarkAttachSyncUpdate(PRT_Attach Attach) {
  MarkSyncUpdate(Attach->LocalInfo.SyncOp);
}

void MarkNoteSyncUpdate(PRT_Note Note, bool KeepUpdatedTime) {
  MarkSyncUpdate(Note->LocalInfo.SyncOp);
  // Moves even when SyncOp does not. If a note already at soLocalUpdate is edited while its upload
  // is out, SyncOp stays the same and only this number, say from 5 to 6, shows that the reply is
  // out of date.
  ++Note->ChangeGeneration;
  if (!KeepUpdatedTime)
    Note->RemoteInfo.UpdatedTime = NowDateTime();
}

void MarkCategoryChanged(PRT_Category Category) {
  MarkChanged(Category->BaseObj);
}

void MarkNoteChanged(PRT_Note Note) {
  MarkChanged(Note->BaseObj);
}

void MarkAttachChanged(PRT_Attach Attach) {
  MarkChanged(Attach->BaseObj);
}

// Overwrites any earlier mode, chgNew included. This concerns the next save only; the deletion on
// the service is set separately through SetCategorySyncOp.
void MarkCategoryDeleted(PRT_Category Category) {
  Category->BaseObj.DataChangeMode = chgDelete;
}

void MarkAttachDeleted(PRT_Attach Attach) {
  Attach->BaseObj.DataChangeMode = chgDelete;
}

// A plain assignment, unlike MarkCategorySyncUpdate: it also replaces a pending create or delete.
void SetCategorySyncOp(TCategoryLocalInfo &LocalInfo, TLocalSyncOperation Value) {
  LocalInfo.SyncOp = Value;
}

void SetNoteSyncOp(TNoteLocalInfo &LocalInfo, TLocalSyncOperation Value) {
  LocalInfo.SyncOp = Value;
}

void SetAttachSyncOp(TAttachLocalInfo &LocalInfo, TLocalSyncOperation Value) {
  LocalInfo.SyncOp = Value;
}

// Bits add up until they are cleared: a body edit (0x02) after a title change (0x20) gives 0x22.
// This sets the flag alone, so the note still needs MarkNoteChanged to be saved and
// MarkNoteSyncUpdate to be sent.
void MarkNoteContentChanged(PRT_Note Note) {
  Note->LocalInfo.IsNoteChangeFlag |= noteChangeBody;
}

void MarkNoteTagsChanged(PRT_Note Note) {
  Note->LocalInfo.IsNoteChangeFlag |= noteChangeTags;
}

bool IsNoteTagsChanged(const TRT_Note *Note) {
  return (Note->LocalInfo.IsNoteChangeFlag & noteChangeTags) != 0;
}

bool IsNoteTitleChanged(const TRT_Note *Note) {
  return (Note->LocalInfo.IsNoteChangeFlag & noteChangeTitle) != 0;
}

void MarkNoteCategoryChanged(PRT_Note Note) {
  Note->LocalInfo.IsNoteChangeFlag |= noteChangeCategory;
}

void MarkNoteStarChanged(PRT_Note Note) {
  Note->LocalInfo.IsNoteChangeFlag |= noteChangeStar;
}

void MarkNoteTrashChanged(PRT_Note Note) {
  Note->LocalInfo.IsNoteChangeFlag |= noteChangeTrash;
}

void MarkNoteAttachChanged(PRT_Note Note) {
  Note->LocalInfo.IsNoteChangeFlag |= noteChangeAttach;
}

void MarkNoteAttachUploading(PRT_Note Note) {
  Note->LocalInfo.IsNoteChangeFlag |= noteChangeAttachUpload;
}

// noteChangeContent counts both here and in IsNoteAttachUploading. A flag of 0x10 alone is an
// upload but no body change; 0x02 alone is the reverse.
bool IsNoteContentChanged(const TRT_Note *Note) {
  return (Note->LocalInfo.IsNoteChangeFlag & (noteChangeContent | noteChangeBody)) != 0;
}

bool IsNoteAttachUploading(const TRT_Note *Note) {
  return (Note->LocalInfo.IsNoteChangeFlag & (noteChangeContent | noteChangeAttachUpload)) != 0;
}

void MarkNoteHasPicture(PRT_Note Note) {
  Note->LocalInfo.ContentTypes |= noteContentHasPicture;
}

bool NoteHasPicture(const TRT_Note *Note) {
  return (Note->LocalInfo.ContentTypes & noteContentHasPicture) != 0;
}

// ---------------------------------------------------------------------------
// Note parts

void EnsureNoteContentAccess(TNoteQVRemoteInfo &RemoteInfo, PRT_Note Note) {
  if (!RemoteInfo.ContentAccess)
    RemoteInfo.ContentAccess = new TNoteContentAccess{};
  // Set on an existing content record too, so the back link follows the note passed in.
  RemoteInfo.ContentAccess->Note = Note;
}

void SetNoteTitle(PRT_Note Note, const QString &Title) {
  // Both titles pass through the same substitution before they are compared. Giving an empty title
  // to a note whose title is empty or already the placeholder therefore does not count as a title
  // change.
  const auto stored = [](const QString &ATitle) {
    return ATitle.isEmpty() ? QStringLiteral("未命名笔记") : ATitle;
  };
  const QString title = stored(Title);
  if (title != stored(Note->RemoteInfo.NoteTitle))
    Note->LocalInfo.IsNoteChangeFlag |= noteChangeTitle;
  StoreNoteTitle(Note, title);
}

namespace {
// One counter for the titles of all notes. A holder of copied titles compares the number it saw
// with the current one; the value itself means nothing.
std::atomic<uint64_t> gNoteTitlesGeneration{0};
}

// A title is stored again with many saves of a body: the same text keeps
// the generation, so copies of the titles stay usable while a note is
// written.
void StoreNoteTitle(PRT_Note Note, const QString &Title) {
  if (Note->RemoteInfo.NoteTitle == Title)
    return;
  Note->RemoteInfo.NoteTitle = Title;
  // Moved after the text is in place, so whoever sees the new number does not take the old title
  // for the current one.
  MoveNoteTitlesGeneration();
}

uint64_t NoteTitlesGeneration() {
  return gNoteTitlesGeneration.load(std::memory_order_acquire);
}

void MoveNoteTitlesGeneration() {
  gNoteTitlesGeneration.fetch_add(1, std::memory_order_acq_rel);
}

// Reports whether the text really changed and sets no marker, so the caller decides from the
// result what to mark.
bool ChangeNoteContent(TNoteContentAccess &ContentAccess, const QString &Content) {
  if (ContentAccess.NoteContent == Content)
    return false;
  ContentAccess.NoteContent = Content;
  return true;
}

void ClearNoteContentAccess(TNoteContentAccess &ContentAccess) {
  ContentAccess.NoteContent.clear();
  ContentAccess.AccessTick = 0;
  ContentAccess.RefCount = 0;
}

void ClearNotePasswordSession(TNotePasswordSession &Session) {
  Session.OriginPassword.clear();
}

void ClearNoteRemoteInfo(TNoteQVRemoteInfo &RemoteInfo) {
  for (QString *text : {&RemoteInfo.NoteTitle, &RemoteInfo.PasswordHint, &RemoteInfo.Password,
                        &RemoteInfo.SourceUrl, &RemoteInfo.Tags, &RemoteInfo.Generator,
                        &RemoteInfo.QuivetRemoteCategory, &RemoteInfo.QuivetRemoteID,
                        &RemoteInfo.QuivetRemoteVersion})
    text->clear();
  RemoteInfo.IsStarred = false;
  RemoteInfo.IsEncrypted = false;
  RemoteInfo.IsDeleted = false;
  RemoteInfo.CreatedTime = 0;
  RemoteInfo.UpdatedTime = 0;
  // Pointers to the content record taken earlier are invalid after this, whatever its RefCount
  // was. The nullptr makes the note read as "body not loaded".
  if (RemoteInfo.ContentAccess) {
    ClearNoteContentAccess(*RemoteInfo.ContentAccess);
    delete RemoteInfo.ContentAccess;
    RemoteInfo.ContentAccess = nullptr;
  }
}

void ClearNoteLocalInfo(TNoteLocalInfo &LocalInfo) {
  LocalInfo.SyncOp = soLocalNone;
  LocalInfo.CategoryID = 0;
  LocalInfo.ContentSize = 0;
  LocalInfo.ContentChecksum.clear();
  LocalInfo.LastRemoteContentChecksum.clear();
}

void ClearNote(PRT_Note Note) {
  // The password session and the content record are owned by the note and freed here. The note
  // record itself is not deleted, nor is it taken out of its category's list.
  if (Note->PasswordSession) {
    ClearNotePasswordSession(*Note->PasswordSession);
    delete Note->PasswordSession;
    Note->PasswordSession = nullptr;
  }
  Note->Global_ID.clear();
  ClearNoteRemoteInfo(Note->RemoteInfo);
  ClearNoteLocalInfo(Note->LocalInfo);
}

// ---------------------------------------------------------------------------
// Category and attachment parts

void ClearCategoryRemoteInfo(TCategoryQVRemoteInfo &RemoteInfo) {
  RemoteInfo.CategoryName.clear();
  RemoteInfo.ParentQuivetRemoteID.clear();
  RemoteInfo.QuivetRemoteID.clear();
  RemoteInfo.QuivetRemoteVersion.clear();
}

void ClearCategory(PRT_Category Category) {
  // Only the nodes are freed. The child categories and notes stay alive and keep their
  // ParentCategory and NoteCategory pointers, which must be cleared before this category is
  // deleted.
  ClearCategoryNodeList(Category->ChildCategorys);
  ClearNoteNodeList(Category->Notes);
  ClearCategoryRemoteInfo(Category->RemoteInfo);
  Category->Global_ID.clear();
}

void ClearAttachRemoteInfo(TAttachQVRemoteInfo &RemoteInfo) {
  for (QString *text : {&RemoteInfo.QuivetRemoteID, &RemoteInfo.QuivetRemoteVersion,
                        &RemoteInfo.AttachName, &RemoteInfo.Url, &RemoteInfo.Checksum})
    text->clear();
  RemoteInfo.CreatedTime = 0;
  RemoteInfo.UpdatedTime = 0;
}

void ClearAttachLocalInfo(TAttachLocalInfo &LocalInfo) {
  LocalInfo.LocalSource.clear();
  LocalInfo.SyncOp = soLocalNone;
  LocalInfo.NoteID = 0;
  LocalInfo.LocalSize = 0;
}

void ClearAttach(PRT_Attach Attach) {
  // Empties the fields but does not free the record; ClearAttachNodeList deletes it afterwards.
  ClearAttachRemoteInfo(Attach->RemoteInfo);
  ClearAttachLocalInfo(Attach->LocalInfo);
  Attach->Global_ID.clear();
}

// unique_ptr::reset empties the field before it destroys the stream, so
// nothing reaches a stream that is half torn down.
void CloseAttachFileAccess(TAttachFileAccess &FileAccess) {
  FileAccess.ReadStream.reset();
  FileAccess.WriteStream.reset();
}

TAttachFileAccess::~TAttachFileAccess() {
  // Harmless after an explicit close, since resetting an empty unique_ptr does nothing.
  CloseAttachFileAccess(*this);
}

// ---------------------------------------------------------------------------
// Sync bookkeeping

void ResetSyncSession(TSyncSession &Session) {
  // The LastSync times and both status fields are kept; only the times and the error of the
  // current run are reset.
  Session.SyncBeginDateTime = 0;
  Session.SyncEndDateTime = 0;
  Session.SyncErrorType = syncErrNone;
  Session.SyncErrorCode = 0;
  Session.SyncErrorMessage.clear();
}

void ClearSyncTaskInfo(TQVSyncTaskInfo &Task) {
  Task.TaskType = taskNone;
  Task.TaskStatus = taskInvalid;
  Task.SyncObjID = 0;
  // The pointer is dropped, not freed, and so is WorkThread below: the task does not own them.
  Task.SyncMetaObj = nullptr;
  Task.RunBeginTick = 0;
  Task.WorkThread = nullptr;
  Task.TaskRunCount = 0;
  Task.QuivetRemoteID.clear();
  Task.QuivetRemoteVersion.clear();
}

PLocalMetaAttachInfo AddMetaAttachInfo(PLocalMetaNoteInfo NoteMeta) {
  auto *meta = new TLocalMetaAttachInfo{};
  // From here the note's chain holds the entry, and FreeMetaAttachInfos frees it.
  LinkAtEnd(NoteMeta->FirstMetaAttachInfo, NoteMeta->LastMetaAttachInfo, meta);
  meta->LocalMetaNote = NoteMeta;
  return meta;
}

PLocalMetaAttachInfo FindMetaAttachInfo(const TLocalMetaNoteInfo &NoteMeta,
                                        const QString &RemoteID) {
  // Entries without a service id hold an empty QuivetRemoteID, so an empty search text would match
  // the first of them.
  if (RemoteID.isEmpty())
    return nullptr;
  for (PLocalMetaAttachInfo meta = NoteMeta.FirstMetaAttachInfo; meta; meta = meta->NextSibling)
    if (meta->QuivetRemoteID == RemoteID)
      return meta;
  return nullptr;
}

// The entry stays linked in its note's chain: the sibling links and LocalMetaNote are not touched,
// and neither is Attach.
void ClearMetaAttachInfo(TLocalMetaAttachInfo &Meta) {
  Meta.AttachLocalID = 0;
  Meta.QuivetRemoteID.clear();
  Meta.QuivetRemoteVersion.clear();
  Meta.OldName.clear();
  Meta.NewName.clear();
  Meta.SyncOperation = soLocalNone;
  Meta.AttachmentType = attUnknown;
}

void FreeMetaAttachInfos(TLocalMetaNoteInfo &NoteMeta) {
  FreeChain(NoteMeta.FirstMetaAttachInfo, NoteMeta.LastMetaAttachInfo);
}

void ClearMetaCategoryInfo(TLocalMetaCategoryInfo &) {}
