// Node lists of the data model and the small routines that change records.
//
// Every subsystem links, marks and clears categories, notes and attachments
// through these routines instead of touching the fields, so the rules below
// are written down only here.
//
// Node lists (TCategoryNodeList, TNoteNodeList, TAttachNodeList):
//   1. Nodes are allocated by these routines and appended at the end only;
//      a list owns its nodes, never the records they point at (except when
//      ClearAttachNodeList is asked to free the attachments).
//   2. NodeCount equals the number of linked nodes; an attachment list that
//      is not loaded has no nodes and NodeCount -1.  The first-node pointer
//      is nullptr exactly when the list is empty.
//   3. CurrentNode is a walk's cursor: a walk sets it to the first node and
//      advances it by NextSibling.  A routine that frees the node it points
//      at resets it to nullptr.
//   4. A record may sit in several lists at once (its category and any
//      selection).
//
// Category tree: AddNoteToCategory / RemoveNoteFromCategory keep
// TotalNoteCount of the category and of every ancestor, so a root counts its
// whole subtree.  The count is changed atomically; the lists themselves are
// changed by one thread at a time under the owning store's rules.
// AddChildCategory refuses a move that would make a category its own
// ancestor (the walk up the parent chain would never end).  Moving a
// category does not move its subtree's counts between ancestors; the caller
// that moves a populated category adjusts them.
//
// Change markers: the update markers (names ending in SyncUpdate or Changed)
// move SyncOp from soLocalNone to soLocalUpdate and DataChangeMode from
// chgNone to chgUpdate only, so a pending create or delete is never
// overwritten.  The delete markers and the Set*SyncOp setters write
// unconditionally.
//
// Clear routines reset a record's parts before it is freed or reused; each
// keeps exactly the fields its comment names.
#pragma once

#include "base/model/qvbase_classtype.h"

// ---------------------------------------------------------------------------
// Category lists and the category tree

void AddCategoryNode(TCategoryNodeList &List, PRT_Category Category);
PRT_CategoryNode FindCategoryNode(const TCategoryNodeList &List, PRT_Category Category);
void RemoveCategoryNode(TCategoryNodeList &List, PRT_Category Category);
// Frees every node, never the categories.
void ClearCategoryNodeList(TCategoryNodeList &List);

// Re-parents Child under Parent (leaving its old parent first).  A child
// whose access level differs from a private or public parent takes the
// parent's level and is marked for sync and save; its own children are not
// visited.  LocalInfo.ParentID is left to the caller.  Returns false and
// changes nothing when either is nullptr or Parent is Child or lies below it.
bool AddChildCategory(PRT_Category Parent, PRT_Category Child);
// Only when Child's parent is Parent: unlinks it and clears its parent links.
void RemoveChildCategory(PRT_Category Parent, PRT_Category Child);

// Counts the note up the tree and files it; checks no duplicate and leaves
// the note's NoteCategory alone.
void AddNoteToCategory(PRT_Category Category, PRT_Note Note);
// Clears the last-edit fields when they name Note; counts down the tree only
// when Note was in Category's own list.
void RemoveNoteFromCategory(PRT_Category Category, PRT_Note Note);
bool IsCategoryReadOnly(PRT_Category Category);

// Unlinks a tree node from its category after its child list was emptied.
void UnlinkCategoryTreeUINode(PCategoryTreeUIVirtualNode Node);

// Asks the category view model (anything with ClearCategoryUINodeChildList)
// to empty the node's child list, then unlinks node and category.
template <typename CategoryView>
void ClearCategoryTreeUINode(PCategoryTreeUIVirtualNode Node, CategoryView *View) {
  if (!Node)
    return;
  if (View)
    View->ClearCategoryUINodeChildList(Node);
  UnlinkCategoryTreeUINode(Node);
}

// ---------------------------------------------------------------------------
// Note lists

// nullptr Note gives nullptr and changes nothing.
PRT_NoteNode AddNoteNode(TNoteNodeList &List, PRT_Note Note);
void AppendNoteNode(TNoteNodeList &List, PRT_NoteNode Node);
PRT_NoteNode FindNoteNode(const TNoteNodeList &List, PRT_Note Note);
// Unlinks Node; with FreeNode also frees it and sets Node to nullptr.
bool RemoveNoteNode(TNoteNodeList &List, PRT_NoteNode &Node, bool FreeNode);
bool RemoveNoteFromList(TNoteNodeList &List, PRT_Note Note);
// Frees every node, never the notes; DataVersion is kept.
void ClearNoteNodeList(TNoteNodeList &List);

// ---------------------------------------------------------------------------
// Attachment lists

// Appends a node with only the local id; a not-loaded list becomes loaded.
PRT_AttachNode NewAttachNode(TAttachNodeList &List, int32_t AttachLocalID);
PRT_AttachNode AddAttachNode(TAttachNodeList &List, PRT_Attach Attach);
PRT_AttachNode FindAttachNode(const TAttachNodeList &List, PRT_Attach Attach);
// Exact, case-sensitive match of RemoteInfo.AttachName.
PRT_AttachNode FindAttachNodeByName(const TAttachNodeList &List, const QString &Name);
// Deleted or given up (by its SyncOp or its change mode): a list keeps such a
// record until it is reloaded, but it is no attachment of the note any more.
bool IsAttachGone(const TRT_Attach *Attach);
// Frees every node (and with FreeAttachs the attachments too) and leaves the
// list not loaded (NodeCount -1); Note and ObjType are kept.
void ClearAttachNodeList(TAttachNodeList &List, bool FreeAttachs);

// ---------------------------------------------------------------------------
// Change markers

void MarkCategorySyncUpdate(PRT_Category Category);
void MarkAttachSyncUpdate(PRT_Attach Attach);
// Also stamps UpdatedTime with the local time unless KeepUpdatedTime,
// whatever SyncOp was, and moves the note's change generation: every change
// that must go up passes here, whichever window or store call makes it.
void MarkNoteSyncUpdate(PRT_Note Note, bool KeepUpdatedTime);

void MarkCategoryChanged(PRT_Category Category);
void MarkNoteChanged(PRT_Note Note);
void MarkAttachChanged(PRT_Attach Attach);

void MarkCategoryDeleted(PRT_Category Category);
void MarkAttachDeleted(PRT_Attach Attach);

void SetCategorySyncOp(TCategoryLocalInfo &LocalInfo, TLocalSyncOperation Value);
void SetNoteSyncOp(TNoteLocalInfo &LocalInfo, TLocalSyncOperation Value);
void SetAttachSyncOp(TAttachLocalInfo &LocalInfo, TLocalSyncOperation Value);

void MarkNoteContentChanged(PRT_Note Note);
void MarkNoteTagsChanged(PRT_Note Note);
bool IsNoteTagsChanged(const TRT_Note *Note);
bool IsNoteTitleChanged(const TRT_Note *Note);
void MarkNoteCategoryChanged(PRT_Note Note);
void MarkNoteStarChanged(PRT_Note Note);
void MarkNoteTrashChanged(PRT_Note Note);
void MarkNoteAttachChanged(PRT_Note Note);
void MarkNoteAttachUploading(PRT_Note Note);
bool IsNoteContentChanged(const TRT_Note *Note);
bool IsNoteAttachUploading(const TRT_Note *Note);
void MarkNoteHasPicture(PRT_Note Note);
bool NoteHasPicture(const TRT_Note *Note);

// ---------------------------------------------------------------------------
// Note parts

void EnsureNoteContentAccess(TNoteQVRemoteInfo &RemoteInfo, PRT_Note Note);
// The one way this client gives a note a title, whatever gave it (the
// title box, the first line of the body, a sticky note, a picture's name, a
// command): a title that differs from the note's marks the title changed
// here, so that a merge with another client's change of the note keeps it.
// An empty title is stored as "未命名笔记", which no title before it
// differs from.  The service's titles are taken without it.
void SetNoteTitle(PRT_Note Note, const QString &Title);
// Stores the title as it stands, without marking it changed here (the
// service's title, one kept in a merge), and moves the titles' generation
// when the text differs.
void StoreNoteTitle(PRT_Note Note, const QString &Title);
// Moves whenever a note record already made may have taken another title,
// and whenever records are made or let go (a record's address may then
// hold another note): a copy of titles made under an older value may be
// stale, one made under the current value is not.  Process-wide.
uint64_t NoteTitlesGeneration();
void MoveNoteTitlesGeneration();
// True, and the body stored, only when Content differs exactly.
bool ChangeNoteContent(TNoteContentAccess &ContentAccess, const QString &Content);
void ClearNoteContentAccess(TNoteContentAccess &ContentAccess);
void ClearNotePasswordSession(TNotePasswordSession &Session);
// Keeps Access and IsTemplate; frees the loaded body.
void ClearNoteRemoteInfo(TNoteQVRemoteInfo &RemoteInfo);
// Keeps SyncingStatus, IsNoteChangeFlag, IsHasEmbedAttach and ContentTypes.
void ClearNoteLocalInfo(TNoteLocalInfo &LocalInfo);
// Keeps BaseObj, NoteCategory and MainNoteListUINode; frees the password
// session.  The record stays allocated.
void ClearNote(PRT_Note Note);

// ---------------------------------------------------------------------------
// Category and attachment parts

// Keeps the three enumerations.
void ClearCategoryRemoteInfo(TCategoryQVRemoteInfo &RemoteInfo);
// Keeps the local part, the parent, the access object and the counts.
void ClearCategory(PRT_Category Category);
// Keeps AttachType and RemoteSize.
void ClearAttachRemoteInfo(TAttachQVRemoteInfo &RemoteInfo);
// Keeps IsDeleted, IsDataReady and IsDataChanged.
void ClearAttachLocalInfo(TAttachLocalInfo &LocalInfo);
// Keeps BaseObj and Note.  The record stays allocated.
void ClearAttach(PRT_Attach Attach);
// Frees the reading and then the writing stream.
void CloseAttachFileAccess(TAttachFileAccess &FileAccess);

// ---------------------------------------------------------------------------
// Sync bookkeeping

// Clears the current run; the last run and both statuses are kept.
void ResetSyncSession(TSyncSession &Session);
// Keeps SyncObj.
void ClearSyncTaskInfo(TQVSyncTaskInfo &Task);
PLocalMetaAttachInfo AddMetaAttachInfo(PLocalMetaNoteInfo NoteMeta);
// nullptr for an empty RemoteID.
PLocalMetaAttachInfo FindMetaAttachInfo(const TLocalMetaNoteInfo &NoteMeta,
                                        const QString &RemoteID);
void ClearMetaAttachInfo(TLocalMetaAttachInfo &Meta);
// Frees the whole chain; used right before NoteMeta itself is freed.
void FreeMetaAttachInfos(TLocalMetaNoteInfo &NoteMeta);
void ClearMetaCategoryInfo(TLocalMetaCategoryInfo &Meta);
