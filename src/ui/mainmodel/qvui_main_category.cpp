/*
 * Keeps the tree of category nodes in step with the category store and carries out the commands
 * given on it. Nodes are made by AddNormalCategoryUINode and ParentNodeFor, which call each other
 * to build the path from a root down; two maps tie nodes to record ids and must change as a pair.
 * Commands take their category from FocusedNode, change the store, then bring the note list, the
 * editor and the view up to date through callbacks that may be unset. SetFocusUICategory moves the
 * focus and refills the note list with it. Tree updates, tag deletion and export walk the store's
 * lists under LockCategoryStore.
 */
#include "ui/mainmodel/qvui_main_category.h"

#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbasebookmarks.h"
#include "base/bases/tqvbaseimportmgr.h"
#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvbaseusersession.h"
#include "base/bases/tqvuibaseeditor.h"
#include "base/bases/tqvuibaseformmain.h"
#include "base/bases/tqvuibasemain_notelist.h"
#include "base/files/quivet_pathname.h"
#include "base/files/quivet_utils.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/qvbaseclass.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "ui/mainmodel/categorystorelock.h"
#include "ui/mainmodel/qvui_main_notelist.h"

#include <QStandardPaths>

#include <utility>
#include <vector>

namespace {

// Compared with the local id of a category's parent in IsTagCategory, so it has to equal the id
// the store gives its Tags category.
constexpr int32_t TagsRootID = -2;
// Titles and patterns alternate, separated by "|"; patterns within one entry are separated by ";".
// The first entry joins the four formats that follow it singly.
const QString FilterAllImports = QStringLiteral(
    "沃叶支持的导入文件|*.enex;*.txt;*.quivet;*.ynote|沃叶文件 (*.quivet)|*.quivet|Evernote文件 "
    "(*.enex)|*.enex|有道笔记导出文件 (*.ynote)|*.ynote|文本文件 (*.txt)|*.txt");
const QString FilterText = QStringLiteral("文本文件 (*.txt)|*.txt");
const QString FilterQuivet = QStringLiteral("沃叶文件 (*.quivet)|*.quivet");
const QString FilterEvernote = QStringLiteral("Evernote文件 (*.enex)|*.enex");
// Matched exactly against category names in ImportTxt_NotesEvent, so a changed text here would no
// longer find folders that already exist.
const QString TxtImportFolder = QStringLiteral("我的 txt 文档");
const QString ExportFolderTitle = QStringLiteral("选择笔记导出位置");

// The kinds that can hold an import themselves and that hang under the public or private root when
// they have no stored parent. ACategory must not be null.
bool IsStoredKind(PRT_Category ACategory) {
  const TCategoryType t = ACategory->RemoteInfo.CatType;
  return t == ctNormal || t == ctDefault || t == ctSystem;
}

// One of the three marks is enough. RefreshCategoryTree holds back chgDelete and soInvalidData
// records as well before it makes a node, so this test alone is the looser one.
bool IsGone(PRT_Category ACategory) {
  return ACategory->BaseObj.DataChangeMode == chgInvalidData ||
         ACategory->LocalInfo.SyncOp == soLocalDelete || ACategory->LocalInfo.IsDeleted;
}

// An empty result means that the type has no export format here; AddCategoryExportTask then adds
// no notes at all.
QString ExportExtension(TImExportFileType AType) {
  switch (AType) {
  case impEvernote:
    return QStringLiteral(".enex");
  case impText:
    return QStringLiteral(".txt");
  case impQuivetV1:
    return QStringLiteral(".quivet");
  case impHtml:
    return QStringLiteral(".html");
  default:
    return {};
  }
}

} // namespace

TQVUIMain_Category::TQVUIMain_Category(TQVBaseApp *App, TQVBaseQuivetUser *AUser,
                                       TQVUIBaseFormMain *AUIMain)
    : TQVUIBaseMain_Category(App, AUser, AUIMain) {
  // Without a user or a store the roots still exist but have a null Category, which is why the
  // commands test the node's Category and not just the node.
  TQVBaseLocalCategoryStore *c = Categories();
  InitRoot(fAllNotesRoot, c ? c->AllNotesRoot() : nullptr);
  InitRoot(fPublicRoot, c ? c->PublicRoot() : nullptr);
  InitRoot(fPrivateRoot, c ? c->PrivateRoot() : nullptr);
  InitRoot(fTrashRoot, c ? c->Trash() : nullptr);
  InitRoot(fTagsRoot, c ? c->Category_Tags() : nullptr);
  InitRoot(fStaredRoot, c ? c->Category_Stared() : nullptr);
  InitRoot(fEncryptRoot, c ? c->Category_Encrypt() : nullptr);
  InitRoot(fHasAttachRoot, c ? c->Category_HasAttach() : nullptr);
  InitRoot(fHasPicRoot, c ? c->Category_HasPic() : nullptr);
  InitRoot(fHasLinkRoot, c ? c->Category_HasLink() : nullptr);
  InitRoot(fSearchMainRoot, c ? c->Category_SearchMain() : nullptr);
}

// Frees the nodes only; no record is touched (head comment, idea 2).
TQVUIMain_Category::~TQVUIMain_Category() {
  // The roots are members, so FreeSubtree deletes what hangs below them and their lists, never the
  // roots themselves.
  for (PCategoryTreeUIVirtualNode root :
       {&fAllNotesRoot, &fPublicRoot, &fPrivateRoot, &fTrashRoot, &fTagsRoot, &fStaredRoot,
        &fEncryptRoot, &fHasAttachRoot, &fHasPicRoot, &fHasLinkRoot, &fSearchMainRoot})
    FreeSubtree(root);
  // Nodes whose category went (deleted tags) are in no list any more.
  for (PCategoryTreeUIVirtualNode node : std::as_const(fOrphans))
    delete node;
}

// Makes no entry in fNodeByID: roots are recognised by their address or by their store category,
// not through FindCategoryUINode.
void TQVUIMain_Category::InitRoot(TCategoryTreeUIVirtualNode &ANode, PRT_Category ACategory) {
  ANode.BaseUINode.ObjType = objUINode_Category;
  ANode.Category = ACategory;
}

// Looks only at the direct parent's id, not at the category's own type; null and a category
// without a parent give false.
bool TQVUIMain_Category::IsTagCategory(PRT_Category ACategory) {
  return ACategory && ACategory->ParentCategory &&
         ACategory->ParentCategory->BaseObj.ObjMemID == TagsRootID;
}

// The three accessors pass a missing user or store on as nullptr, so callers check the result once
// instead of testing the whole chain.
TQVBaseLocalObjectsStore *TQVUIMain_Category::Local() const {
  return fUser ? fUser->LocalStore() : nullptr;
}

TQVBaseLocalCategoryStore *TQVUIMain_Category::Categories() const {
  TQVBaseLocalObjectsStore *local = Local();
  return local ? local->Categories() : nullptr;
}

TQVBaseLocalNoteStore *TQVUIMain_Category::Notes() const {
  TQVBaseLocalObjectsStore *local = Local();
  return local ? local->Notes() : nullptr;
}

// The view's answer wins whenever its callback is set, even when that answer is nullptr; the
// model's own focus serves only when there is no callback. The two can differ for a while, so
// commands should ask here.
PCategoryTreeUIVirtualNode TQVUIMain_Category::FocusedNode() const {
  const auto &get = fUIBaseCategoryData.UIDoGetFocusUICategory;
  return get ? get() : FocusUICategory();
}

PRT_Category TQVUIMain_Category::FocusedCategory() const {
  PCategoryTreeUIVirtualNode node = FocusedNode();
  return node ? node->Category : nullptr;
}

// ---------------------------------------------------------------------------
// Focus and modes

void TQVUIMain_Category::SetFocusUICategory(PCategoryTreeUIVirtualNode AValue) {
  // Setting the node that has the focus already does nothing, so it cannot serve to reload the
  // list. DeleteCategoryEvent clears the field first for that reason.
  if (AValue == FocusUICategory())
    return;
  // Search mode ends before the list is refilled below, so that the refill shows the category and
  // not a search.
  TQVUIBaseMain_NoteList *list = fUIBaseCategoryData.NoteListCtrl;
  if (list)
    list->Data().IsSearchMode = false;
  // Stored before the signal, so slots of FocusChanged already read the new node.
  fUIBaseCategoryData.FocusUICategory = AValue;
  emit FocusChanged();
  if (!AValue)
    return;
  const auto &select = fUIBaseCategoryData.UIDoSetFocusUICategory;
  // The all-notes root is announced to the view as nullptr and has its own list call; other nodes
  // pass their category. A node without a category changes the focus but leaves the view's
  // selection and the list as they are.
  if (AValue == &fAllNotesRoot) {
    if (select)
      select(nullptr);
    if (list)
      list->UpdateAllValidNoteList();
  } else if (AValue->Category) {
    if (select)
      select(AValue->Category);
    if (list)
      list->UpdateValidNoteList(AValue->Category, nullptr);
  }
}

// Only records the mode and marks the UI as due for an update; no child list is sorted again here.
void TQVUIMain_Category::SetSortMode(TUIMainCategorySortMode AValue) {
  if (AValue != fSortMode)
    fUIBaseCategoryData.IsNeedUpdateUI = true;
  fSortMode = AValue;
}

// ---------------------------------------------------------------------------
// Nodes

PCategoryTreeUIVirtualNode TQVUIMain_Category::FindCategoryUINode(PRT_Category ACategory) const {
  // Found by local id, not by record address. Null, the roots and categories not yet added give
  // nullptr.
  return ACategory ? fNodeByID.value(ACategory->BaseObj.ObjMemID, nullptr) : nullptr;
}

int32_t TQVUIMain_Category::GetChildNodeCount(PCategoryTreeUIVirtualNode ANode) {
  return ANode && ANode->ChildList.ListObject ? ANode->ChildList.ListObject->Count() : 0;
}

PCategoryTreeUIVirtualNode TQVUIMain_Category::GetChildNode(PCategoryTreeUIVirtualNode ANode,
                                                            int32_t AIndex) {
  // A null node or one without a child list counts 0 children, so every index is refused before
  // the list is touched.
  if (AIndex < 0 || AIndex >= GetChildNodeCount(ANode))
    return nullptr;
  return static_cast<PCategoryTreeUIVirtualNode>(ANode->ChildList.ListObject->Objects(AIndex));
}

// A child is filed under its category's name as it is now: one renamed
// since it was listed would otherwise keep its old name's place.
void TQVUIMain_Category::SortCategoryUINodeChildList(PCategoryTreeUIVirtualNode ANode) {
  TQVStringList *list = ANode ? ANode->ChildList.ListObject : nullptr;
  if (!list)
    return;
  // The children are set aside because a sorted list places an entry when it is added. With
  // "Alpha" and "Beta" listed and Alpha renamed to "Zeta", the pairs collected are Zeta, Beta, and
  // adding them again gives Beta, Zeta.
  std::vector<std::pair<QString, PCategoryTreeUIVirtualNode>> children;
  for (int32_t i = 0; i < list->Count(); ++i) {
    auto *child = static_cast<PCategoryTreeUIVirtualNode>(list->Objects(i));
    children.emplace_back(
        child->Category ? child->Category->RemoteInfo.CategoryName : list->Strings(i), child);
  }
  // Drops the entries only; the nodes must outlive this, as they are added again from children.
  list->Clear();
  for (const auto &[name, child] : children)
    list->AddObject(name, child);
}

// Deletes the nodes below ANode, deepest first, and then its list. ANode itself stays and remains
// usable.
void TQVUIMain_Category::FreeSubtree(PCategoryTreeUIVirtualNode ANode) {
  TQVStringList *list = ANode->ChildList.ListObject;
  if (!list)
    return;
  for (int32_t i = list->Count() - 1; i >= 0; --i) {
    auto *child = static_cast<PCategoryTreeUIVirtualNode>(list->Objects(i));
    FreeSubtree(child);
    // The id comes from the backward map and not from child->Category, since that record may
    // already be freed when the model goes. Both maps lose the node before it is deleted, so no
    // lookup can return a dead pointer.
    if (const auto id = fIDByNode.find(child); id != fIDByNode.end()) {
      fNodeByID.remove(id.value());
      fIDByNode.erase(id);
    }
    delete child;
  }
  // With the pointer null the node counts as childless, and AttachUINode makes a new list if a
  // child comes later.
  ANode->ChildList.ListObject = nullptr;
  delete list;
}

// Deletes the child nodes with all below them, so pointers to them must not be used afterwards.
// Their map entries go too, which lets AddNormalCategoryUINode make them anew.
void TQVUIMain_Category::ClearCategoryUINodeChildList(PCategoryTreeUIVirtualNode ANode) {
  if (ANode)
    FreeSubtree(ANode);
}

// Finds the node a category belongs under, making missing ancestors on the way. For C in B in
// private A, asking for C first adds B, which first adds A under fPrivateRoot. The result is
// nullptr when no place fits.
PCategoryTreeUIVirtualNode TQVUIMain_Category::ParentNodeFor(PRT_Category ACategory) {
  PRT_Category parent = ACategory->ParentCategory;
  // A subcategory follows its parent whatever its own Access says. If the parent is gone and has
  // no node, the lookup gives nullptr and the child gets no node either.
  if (parent && parent->RemoteInfo.CatType != ctVirtualCategory) {
    AddNormalCategoryUINode(parent);
    return FindCategoryUINode(parent);
  }
  // Reached only without a parent or with a virtual one, so Access picks the root for top-level
  // categories alone.
  if (IsStoredKind(ACategory))
    return ACategory->RemoteInfo.Access == calPublic ? &fPublicRoot : &fPrivateRoot;
  if (ACategory->RemoteInfo.CatType == ctVirtualCategory && IsTagCategory(ACategory))
    return &fTagsRoot;
  return nullptr;
}

// True only when a node was made. Null, a gone category, one that has a node already and one
// without a place all give false, so calling it repeatedly is harmless and makes no duplicates.
bool TQVUIMain_Category::AddNormalCategoryUINode(PRT_Category ACategory) {
  if (!ACategory || IsGone(ACategory) || FindCategoryUINode(ACategory))
    return false;
  PCategoryTreeUIVirtualNode parent = ParentNodeFor(ACategory);
  if (!parent)
    return false;
  auto *node = new TCategoryTreeUIVirtualNode{};
  node->BaseUINode.ObjType = objUINode_Category;
  node->Category = ACategory;
  AttachUINode(parent, node);
  // The two maps must hold the same pairs: FindCategoryUINode reads the first, while FreeSubtree
  // relies on the second to clean the first.
  fNodeByID.insert(ACategory->BaseObj.ObjMemID, node);
  fIDByNode.insert(node, ACategory->BaseObj.ObjMemID);
  return true;
}

void TQVUIMain_Category::AttachUINode(PCategoryTreeUIVirtualNode AParent,
                                      PCategoryTreeUIVirtualNode ANode) {
  // The list is made with the first child. Duplicates are accepted because two siblings may have
  // the same name and both need their place.
  if (!AParent->ChildList.ListObject) {
    auto *list = new TQVStringList;
    list->SetCaseSensitive(true);
    list->SetDuplicates(dupAccept);
    list->SetSorted(true);
    AParent->ChildList.ListObject = list;
  }
  // The name is read from the record here, so ANode->Category must be set before attaching. A
  // later rename does not move the entry until SortCategoryUINodeChildList runs.
  AParent->ChildList.ListObject->AddObject(ANode->Category->RemoteInfo.CategoryName, ANode);
  ANode->Parent = AParent;
}

// Left under its old parent, the node would take the category back there
// (and with it out of sight when that parent goes) at the next rebuild.
void TQVUIMain_Category::MoveCategoryUINode(PRT_Category ACategory) {
  // Does nothing for a category without a node, for one whose new parent has none, or when the
  // parent is unchanged.
  PCategoryTreeUIVirtualNode node = FindCategoryUINode(ACategory);
  PCategoryTreeUIVirtualNode parent = node ? ParentNodeFor(ACategory) : nullptr;
  if (!parent || parent == node->Parent)
    return;
  // Taken out before it is attached again: a node standing in two lists would be deleted twice by
  // FreeSubtree.
  if (TQVStringList *old = node->Parent ? node->Parent->ChildList.ListObject : nullptr)
    if (const int32_t at = old->IndexOfObject(node); at >= 0)
      old->Delete(at);
  // The same node object moves, so its children, map entries and tree item stay with it.
  AttachUINode(parent, node);
}

// Without an item or a callback nothing changes. An exception from the view stops here, so callers
// such as DeleteTagEvent can finish their own bookkeeping.
void TQVUIMain_Category::RemoveVisualItem(PCategoryTreeUIVirtualNode ANode) {
  if (!ANode->VisualTreeItemObject || !fUIBaseCategoryData.UIDoRemoveVisualTreeItem)
    return;
  try {
    fUIBaseCategoryData.UIDoRemoveVisualTreeItem(ANode->VisualTreeItemObject);
  } catch (...) {
    // The item is the view's; the node forgets it either way.
  }
  // Cleared so that a second call, for instance at the next RefreshCategoryTree, does not hand the
  // view the same item again.
  ANode->VisualTreeItemObject = nullptr;
}

// ---------------------------------------------------------------------------
// Tree updates

void TQVUIMain_Category::RefreshCategoryTree() {
  TQVBaseLocalCategoryStore *categories = Categories();
  if (!categories)
    return;
  // Held to the end of the method, over both walks of the store's lists.
  auto lock = LockCategoryStore(categories);
  // The order of the walk does not matter for the tree, since a child met before its parent has
  // the parent's node made first.
  for (int32_t i = categories->CategoryCount() - 1; i >= 0; --i) {
    PRT_Category c = categories->GetCategory(i);
    if (!c)
      continue;
    PCategoryTreeUIVirtualNode node = FindCategoryUINode(c);
    if (!node) {
      const TDataChangeMode m = c->BaseObj.DataChangeMode;
      const TLocalSyncOperation op = c->LocalInfo.SyncOp;
      if (m != chgDelete && m != chgInvalidData && op != soLocalDelete && op != soInvalidData)
        AddNormalCategoryUINode(c);
    } else if (IsGone(c)) {
      RemoveVisualItem(node);
    }
  }
  // Tags are also added from the Tags category's own child list; those that already have a node
  // are skipped by AddNormalCategoryUINode.
  if (PRT_Category tags = categories->Category_Tags())
    for (PRT_CategoryNode n = tags->ChildCategorys.FirstCategory; n; n = n->NextSibling)
      AddNormalCategoryUINode(n->Category);
}

void TQVUIMain_Category::RefreshCategoryTree(PCategoryTreeUIVirtualNode AUINode) {
  if (AUINode && fUIBaseCategoryData.UIDoRefreshVisualTreeItem)
    fUIBaseCategoryData.UIDoRefreshVisualTreeItem(AUINode->VisualTreeItemObject);
}

// Adds no nodes itself and only passes the model to the view; UpdateUITagsCategoryTree, by
// contrast, makes the missing tag nodes first.
void TQVUIMain_Category::UpdateUICategoryTree() {
  if (fUIBaseCategoryData.UIDoUpdateCategoryTree)
    fUIBaseCategoryData.UIDoUpdateCategoryTree(this);
  emit TreeChanged();
}

void TQVUIMain_Category::RefreshUICategoryTree() {
  if (fUIBaseCategoryData.UIDoRefreshCategoryTree)
    fUIBaseCategoryData.UIDoRefreshCategoryTree(this);
  emit TreeChanged();
}

void TQVUIMain_Category::RefreshUITagsCategoryTree() {
  if (fUIBaseCategoryData.UIDoRefreshTagsCategoryTree)
    fUIBaseCategoryData.UIDoRefreshTagsCategoryTree(this);
  emit TreeChanged();
}

void TQVUIMain_Category::UpdateUITagsCategoryTree() {
  TQVBaseLocalCategoryStore *categories = Categories();
  if (PRT_Category tags = categories ? categories->Category_Tags() : nullptr) {
    // The lock ends with this block, so the view's callback below runs without it.
    auto lock = LockCategoryStore(categories);
    for (PRT_CategoryNode n = tags->ChildCategorys.FirstCategory; n; n = n->NextSibling)
      AddNormalCategoryUINode(n->Category);
  }
  if (fUIBaseCategoryData.UIDoUpdateTagsCategoryTree)
    fUIBaseCategoryData.UIDoUpdateTagsCategoryTree(this);
  emit TreeChanged();
}

// ---------------------------------------------------------------------------
// Note commands

// The trash and the filters never list a note just made: the note would be
// made out of sight, with nothing opened to write in.  Its category takes
// the focus instead, in the list as in the tree.
void TQVUIMain_Category::FocusHomeOfNewNote(PRT_Note ANote) {
  // Uses the model's own focus, since that is what the note list was last filled for.
  PCategoryTreeUIVirtualNode focus = FocusUICategory();
  const bool hidesNewNotes = focus == &fTrashRoot || focus == &fStaredRoot ||
                             focus == &fEncryptRoot || focus == &fHasAttachRoot ||
                             focus == &fHasPicRoot || focus == &fHasLinkRoot;
  // Stays null when the focus can show the note, or when the note's category has no node; in both
  // cases the focus is left alone.
  PCategoryTreeUIVirtualNode home =
      hidesNewNotes ? FindCategoryUINode(ANote->NoteCategory) : nullptr;
  if (!home)
    return;
  if (TQVUIBaseMain_NoteList *list = fUIBaseCategoryData.NoteListCtrl)
    list->SetCategoryUIVirtualNode(home);
  SetFocusUICategory(home);
}

// The list, its selection and the editor follow a new note.
void TQVUIMain_Category::ShowNewNote(PRT_Note ANote) {
  // The keys typed from the click on are the new note's, though the
  // editor is given it only once the list has taken it.
  TQVUIBaseEditor *editor = fUIMain ? fUIMain->UIEditor() : nullptr;
  if (editor)
    editor->AwaitNote();
  FocusHomeOfNewNote(ANote);
  TQVUIBaseMain_NoteList *list = fUIBaseCategoryData.NoteListCtrl;
  if (list) {
    // Filled again even if FocusHomeOfNewNote has just done so: when the focus did not move,
    // nothing else has put the new note into the list.
    PCategoryTreeUIVirtualNode focus = FocusUICategory();
    if (focus == &fAllNotesRoot)
      list->UpdateAllValidNoteList();
    else if (focus && focus->Category)
      list->UpdateValidNoteList(focus->Category, nullptr);
    // The old selection goes first, so that the new note does not join it when it gets the focus.
    if (list->Data().UIDoClearSelectedNoteList)
      list->Data().UIDoClearSelectedNoteList();
    if (list->Data().UIDoSetFocusNote)
      list->Data().UIDoSetFocusNote(ANote);
  }
  // Comes after the list has focused the note, so the caret lands in the new note's content and
  // not in the previous one's.
  if (editor && editor->Data().UIDoSetFocusContent)
    editor->Data().UIDoSetFocusContent();
  RefreshUICategoryTree();
}

// Creates the note in the focused category, or in a default category when the focus is on a
// virtual one, and shows it. Returns nullptr when there is no focused category, no store or no
// default category, or when the note store makes no note.
PRT_Note TQVUIMain_Category::NewNote(const QString &ATemplateName, TBaseNoteTemplate *ATemplate) {
  (void)ATemplateName;
  (void)ATemplate;
  // Both space checks only inform: whatever they find, the note is still made.
  if (fApp && fApp->UserSession())
    fApp->UserSession()->CheckCloudSpace();
  TQVBaseAppUIMgr *ui = fApp ? fApp->UI() : nullptr;
  if (ui && Local() && Local()->CheckDiskFreeSpaceIsLimited())
    ui->ShowTrayBalloonHint(QStringLiteral("提示"), QStringLiteral("本地磁盘空间可能不足"), {});
  PRT_Category target = FocusedCategory();
  TQVBaseLocalCategoryStore *categories = Categories();
  if (!target || !categories || !Notes())
    return nullptr;
  QString tag;
  // A virtual category cannot hold the note itself. With the tag "work" focused, tag becomes
  // "work" and the note goes to the default private category; with the public root focused it goes
  // to the default public one, without a tag. The tag name must be read before target is replaced.
  if (target->RemoteInfo.CatType == ctVirtualCategory) {
    if (IsTagCategory(target))
      tag = target->RemoteInfo.CategoryName.trimmed();
    target = target == categories->PublicRoot() ? categories->DefaultPublic()
                                                : categories->DefaultPrivate();
  }
  PRT_Note note = target ? Notes()->NewNote(target) : nullptr;
  if (!note)
    return nullptr;
  // Tagged before it is shown, because ShowNewNote refills the list from the focused category,
  // which may be this very tag.
  if (!tag.isEmpty()) {
    note->RemoteInfo.Tags = tag;
    categories->SetNoteTags(note, true);
  }
  ShowNewNote(note);
  return note;
}

void TQVUIMain_Category::NewNoteEvent(QObject *Sender) {
  (void)Sender;
  NewNote(QString(), nullptr);
}

void TQVUIMain_Category::CopyNoteAsNewEvent(QObject *Sender) {
  (void)Sender;
  TQVUIBaseMain_NoteList *list = fUIBaseCategoryData.NoteListCtrl;
  const auto &focus = list ? list->Data().UIDoGetFocusNote : TNoteFunction();
  PRT_Note note = focus ? focus() : nullptr;
  TQVBaseLocalNoteStore *notes = Notes();
  // An encrypted note whose content is not accessible at the moment is not copied.
  if (!note || !notes || (note->RemoteInfo.IsEncrypted && !note->RemoteInfo.ContentAccess))
    return;
  // The copy takes the stored body: edits still in the editor go there first.
  TQVUIBaseEditor *editor = fUIMain ? fUIMain->UIEditor() : nullptr;
  // Saved only when the editor shows this very note; edits to another note have no bearing on the
  // copy.
  if (editor && editor->Note() == note)
    editor->SaveCurrentNote(false);
  // A body that cannot be read is not copied as an empty one.
  QString stored;
  // Serves as a test of readability: the text in stored is not used further, and CopyNoteAsNew
  // does the copying.
  if (!notes->CopyNoteContent(note, stored))
    return;
  PRT_Note copy = notes->CopyNoteAsNew(note);
  if (copy)
    ShowNewNote(copy);
}

// ---------------------------------------------------------------------------
// Category commands

PCategoryTreeUIVirtualNode TQVUIMain_Category::NewCategoryParent() {
  // Chooses where a new category goes. With B inside top-level A, focus on B gives A, making a
  // sibling of B, and focus on A also gives A, making a child. System categories, and children of
  // one, give nullptr.
  TQVBaseLocalCategoryStore *categories = Categories();
  PCategoryTreeUIVirtualNode start = FocusedNode();
  // No focus, or a node whose category has been cleared, counts as the private root.
  if (!start || !start->Category)
    start = &fPrivateRoot;
  PRT_Category c = start->Category;
  if (!c || !categories)
    return nullptr;
  const TCategoryType t = c->RemoteInfo.CatType;
  if ((t == ctNormal || t == ctDefault) && c->ParentCategory &&
      c->ParentCategory->RemoteInfo.CatType != ctVirtualCategory) {
    const TCategoryType pt = c->ParentCategory->RemoteInfo.CatType;
    if (pt == ctSystem)
      return nullptr;
    // The parent may not have been listed yet; if it cannot get a node, the result is nullptr and
    // no category is made.
    AddNormalCategoryUINode(c->ParentCategory);
    return FindCategoryUINode(c->ParentCategory);
  }
  if (t == ctNormal || t == ctDefault)
    return start;
  if (t == ctSystem)
    return nullptr;
  // What is left is the virtual kinds: the public root keeps the new category public, while tags,
  // filters and the other roots lead to the private root.
  return c == categories->PublicRoot() ? &fPublicRoot : &fPrivateRoot;
}

void TQVUIMain_Category::NewCategoryEvent(QObject *Sender) {
  (void)Sender;
  TQVBaseLocalCategoryStore *categories = Categories();
  PCategoryTreeUIVirtualNode parent = NewCategoryParent();
  if (!categories || !parent || !parent->Category)
    return;
  PRT_Category category = categories->NewCategory(parent->Category);
  if (!category)
    return;
  // Saved before the name is edited, so the category exists whatever becomes of the edit. The tree
  // is updated next because the view needs an item for the category before it can focus and edit
  // it.
  categories->SaveChange(nullptr, category);
  UpdateUICategoryTree();
  if (fUIBaseCategoryData.UIDoSetFocusUICategory)
    fUIBaseCategoryData.UIDoSetFocusUICategory(category);
  if (fUIBaseCategoryData.UIDoEditCategory)
    fUIBaseCategoryData.UIDoEditCategory(this);
}

void TQVUIMain_Category::RenameCategoryEvent(QObject *Sender) {
  (void)Sender;
  if (fUIBaseCategoryData.UIDoEditCategory)
    fUIBaseCategoryData.UIDoEditCategory(this);
}

// After the delete the all-notes root takes the focus through the setter,
// so the list and the editor leave the deleted category's notes.
void TQVUIMain_Category::DeleteCategoryEvent(QObject *Sender) {
  (void)Sender;
  PRT_Category category = FocusedCategory();
  TQVBaseLocalCategoryStore *categories = Categories();
  TQVBaseAppUIMgr *ui = fApp ? fApp->UI() : nullptr;
  // The question to the user comes last in the condition, so it is asked only when the deletion
  // can go ahead. Default, system and virtual categories are refused without asking.
  if (!category || !categories || category->RemoteInfo.CatType != ctNormal || !ui ||
      !ui->TryAskUserConfirmDeleteCategory())
    return;
  // Cleared directly and not through the setter, so nothing is announced yet. It also ensures that
  // the setter below does not return early if the all-notes root was the model's focus already.
  fUIBaseCategoryData.FocusUICategory = nullptr;
  categories->DeleteAndStoreCategory(category);
  UpdateUICategoryTree();
  SetFocusUICategory(&fAllNotesRoot);
}

void TQVUIMain_Category::CategoryTreeKeyUp(QObject *Sender, uint16_t &Key, char16_t &KeyChar,
                                           TShiftState Shift) {
  (void)KeyChar;
  (void)Shift;
  // Modifier keys are not looked at. On a tag the delete key does nothing, as DeleteCategoryEvent
  // accepts only ctNormal; tags go through DeleteTagEvent.
  if (Key == KeyF2)
    RenameCategoryEvent(Sender);
  else if (Key == KeyDeleteCategory)
    DeleteCategoryEvent(Sender);
}

// The tag item before the deleted one, else the one after it, else the
// all-notes root.
PCategoryTreeUIVirtualNode TQVUIMain_Category::NextTagFocus(PCategoryTreeUIVirtualNode ATagNode) {
  // Must run while the node is still in its parent's list. Among a, b, c, deleting b gives a and
  // deleting a gives b; a sole tag gives the all-notes root.
  TQVStringList *list = ATagNode->Parent ? ATagNode->Parent->ChildList.ListObject : nullptr;
  const int32_t at = list ? list->IndexOfObject(ATagNode) : -1;
  if (at > 0)
    return static_cast<PCategoryTreeUIVirtualNode>(list->Objects(at - 1));
  if (at >= 0 && at + 1 < list->Count())
    return static_cast<PCategoryTreeUIVirtualNode>(list->Objects(at + 1));
  return &fAllNotesRoot;
}

// The editor's tag box would otherwise go on showing the deleted tag on the
// open note.
void TQVUIMain_Category::RefreshShownNoteTags(const TNoteNodeList &AChanged) {
  TQVUIBaseEditor *editor = fUIMain ? fUIMain->UIEditor() : nullptr;
  PRT_Note shown = editor ? editor->Note() : nullptr;
  if (!shown || !editor->Data().UIDoRefreshNoteTag)
    return;
  // The editor is told only if the open note is among the changed ones, and at most once.
  for (PRT_NoteNode n = AChanged.FirstNote; n; n = n->NextSibling)
    if (n->Note == shown) {
      editor->Data().UIDoRefreshNoteTag(shown);
      return;
    }
}

void TQVUIMain_Category::DeleteTagEvent(QObject *Sender) {
  (void)Sender;
  PCategoryTreeUIVirtualNode node = FocusedNode();
  TQVBaseLocalNoteStore *notes = Notes();
  if (!node || !IsTagCategory(node->Category) || !notes)
    return;
  PRT_Category tag = node->Category;
  // Worked out first, since the node's place among its siblings is lost further down.
  PCategoryTreeUIVirtualNode next = NextTagFocus(node);
  TNoteNodeList changed;
  {
    std::vector<PRT_Note> tagged;
    {
      // The notes are copied out under the lock, which ends with the inner block. DeleteNoteTag
      // then runs without it and may change the tag's note list without upsetting the walk.
      auto lock = LockCategoryStore(Categories());
      for (PRT_NoteNode n = tag->Notes.LastNote; n; n = n->PrevSibling)
        tagged.push_back(n->Note);
    }
    // Only notes for which DeleteNoteTag reports success are collected, so only those are saved
    // and checked against the editor.
    for (PRT_Note note : tagged)
      if (note && notes->DeleteNoteTag(note, tag->RemoteInfo.CategoryName))
        AddNoteNode(changed, note);
  }
  // The list has to last through saving and the editor refresh; it is cleared only after both.
  notes->SaveChanges(nullptr, &changed);
  RefreshShownNoteTags(changed);
  ClearNoteNodeList(changed);
  // Makes IsGone true for the tag, so the tree updates do not give it a new node.
  tag->BaseObj.DataChangeMode = chgInvalidData;
  // The id is read from the record, so this has to come before node->Category is cleared.
  fNodeByID.remove(tag->BaseObj.ObjMemID);
  fIDByNode.remove(node);
  if (TQVStringList *siblings = node->Parent ? node->Parent->ChildList.ListObject : nullptr)
    siblings->Delete(siblings->IndexOfObject(node));
  // Whoever still holds the node now finds no category in it, and the commands that test for one
  // leave it alone.
  node->Category = nullptr;
  RemoveVisualItem(node);
  FreeSubtree(node);
  fOrphans.push_back(node);
  // Last, when the node is out of maps and list. The setter also refills the note list, which may
  // still show the deleted tag.
  SetFocusUICategory(next);
}

void TQVUIMain_Category::SetCategoryToTopBarEvent(QObject *Sender) {
  (void)Sender;
  // Asks the view alone, with no fallback to the model's focus: without the callback no bookmark
  // is added.
  const auto &get = fUIBaseCategoryData.UIDoGetFocusUICategory;
  PCategoryTreeUIVirtualNode node = get ? get() : nullptr;
  TQVBaseBookMarks *bookmarks = fUser ? fUser->Bookmarks() : nullptr;
  if (node && node->Category && bookmarks)
    bookmarks->AddCategoryBookMark(nullptr, node->Category);
}

void TQVUIMain_Category::OpenPublicUrlEvent(QObject *Sender) {
  (void)Sender;
  PRT_Category category = FocusedCategory();
  // A missing category or store gives an empty address, and an empty address opens nothing.
  const QString url =
      category && Categories() ? Categories()->GetCategoryPublicUrl(category) : QString();
  if (!url.isEmpty() && OpenUrl)
    OpenUrl(url);
}

void TQVUIMain_Category::CopyPublicUrlEvent(QObject *Sender) {
  (void)Sender;
  PRT_Category category = FocusedCategory();
  const QString url =
      category && Categories() ? Categories()->GetCategoryPublicUrl(category) : QString();
  if (!url.isEmpty() && SetClipboardText)
    SetClipboardText(url);
}

// ---------------------------------------------------------------------------
// Import and export

void TQVUIMain_Category::ImportInto(const QString &AFilter, PRT_Category ATarget) {
  // Checked before the dialog, so the user is not asked to choose files that could not be
  // imported.
  TQVBaseImportMgr *importer = fUser ? fUser->Importer() : nullptr;
  if (!UIDoChooseImportFiles || !importer || !ATarget)
    return;
  const QStringList files = UIDoChooseImportFiles(AFilter);
  // The filter only narrows the dialog; the importer is given impUnknown whichever filter was
  // used.
  if (!files.isEmpty())
    importer->ImportFiles(files, ATarget, impUnknown);
}

PRT_Category TQVUIMain_Category::FocusedImportTarget() const {
  // Roots, filters and tags cannot take notes, so the default private category stands in, for the
  // public root as well, unlike in NewNote.
  PRT_Category focused = FocusedCategory();
  if (focused && IsStoredKind(focused))
    return focused;
  return Categories() ? Categories()->DefaultPrivate() : nullptr;
}

void TQVUIMain_Category::ImportNotesEvent(QObject *Sender) {
  (void)Sender;
  ImportInto(FilterAllImports, FocusedImportTarget());
}

void TQVUIMain_Category::ImportTxt_NotesEvent(QObject *Sender) {
  (void)Sender;
  TQVBaseLocalCategoryStore *categories = Categories();
  PRT_Category home = categories ? categories->DefaultPrivate() : nullptr;
  PRT_Category target = nullptr;
  // Looks at direct children of the default private category only and takes the first match. A
  // folder found this way wins over the focused category.
  if (home)
    for (PRT_CategoryNode n = home->ChildCategorys.FirstCategory; n && !target; n = n->NextSibling)
      if (n->Category && n->Category->RemoteInfo.CategoryName == TxtImportFolder)
        target = n->Category;
  ImportInto(FilterText, target ? target : FocusedImportTarget());
}

void TQVUIMain_Category::ImportQuivet_NotesEvent(QObject *Sender) {
  (void)Sender;
  ImportInto(FilterQuivet, FocusedImportTarget());
}

void TQVUIMain_Category::ImportEverNote_NotesEvent(QObject *Sender) {
  (void)Sender;
  ImportInto(FilterEvernote, FocusedImportTarget());
}

void TQVUIMain_Category::CategoryExport_TxtEvent(QObject *Sender) {
  (void)Sender;
  CategoryExport_Event(impText);
}

void TQVUIMain_Category::CategoryExport_HtmlEvent(QObject *Sender) {
  (void)Sender;
  CategoryExport_Event(impHtml);
}

void TQVUIMain_Category::CategoryExport_QuivetEvent(QObject *Sender) {
  (void)Sender;
  CategoryExport_Event(impQuivetV1);
}

// The export goes into a folder named after the category inside the chosen
// one, which the export makes (or takes again, when an earlier export made
// it) and opens once, so that nobody can put a link in its place between
// its making and the files (quivet_export.h).  The name comes from the
// service: it passes the path sanitiser and stays inside the chosen folder
// whatever it holds ("..", separators).
void TQVUIMain_Category::CategoryExport_Event(TImExportFileType AExportType) {
  PRT_Category category = FocusedCategory();
  TQVBaseExportMgr *exporter = fUser ? fUser->Exporter() : nullptr;
  TQVBaseLocalCategoryStore *categories = Categories();
  if (!category || !exporter || !categories || !UIDoChooseFolder)
    return;
  // The exporter's own default path comes first, then ExportStartFolder, then the desktop.
  const QString start = ExportStartFolder.isEmpty()
                            ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
                            : ExportStartFolder;
  const QString initial = exporter->DefaultExportPath();
  const QString folder = UIDoChooseFolder(ExportFolderTitle, initial.isEmpty() ? start : initial);
  if (folder.isEmpty())
    return;
  // The note the editor shows goes out with what its page holds now.
  if (TQVUIBaseEditor *editor = fUIMain ? fUIMain->UIEditor() : nullptr)
    editor->SaveCurrentNote(false);
  // Remembered as soon as a folder is chosen, even if no task can be made afterwards.
  exporter->SetDefaultExportPath(folder);
  PExportTask task = exporter->NewExportTask();
  if (!task)
    return;
  task->ExportFileType = AExportType;
  task->OutputPath = IncludeTrailingSlash(folder);
  const QString subfolder = SafePathName(RemoveCharsInSet(category->RemoteInfo.CategoryName));
  {
    // Covers the walk through the notes and subcategories and ends before Execute, so the export
    // itself does not run under this lock.
    auto lock = LockCategoryStore(categories);
    // All notes are gathered from the private and the public root, and both go into the one
    // subfolder.
    if (category == categories->AllNotesRoot()) {
      AddCategoryExportTask(exporter, task, categories->PrivateRoot(), subfolder);
      AddCategoryExportTask(exporter, task, categories->PublicRoot(), subfolder);
    } else {
      AddCategoryExportTask(exporter, task, category, subfolder);
    }
  }
  exporter->Execute();
}

// Calls itself for subcategories with the same ASubfolder, so the tree is flattened: a note in A
// and one in its child B both land in A's folder. The caller must hold the category store's lock,
// as this walks the store's lists.
void TQVUIMain_Category::AddCategoryExportTask(TQVBaseExportMgr *AExporter, PExportTask AExportTask,
                                               PRT_Category ACategory, const QString &ASubfolder) {
  if (!AExporter || !AExportTask || !ACategory)
    return;
  const QString ext = ExportExtension(AExportTask->ExportFileType);
  for (PRT_NoteNode n = ACategory->Notes.FirstNote; n && !ext.isEmpty(); n = n->NextSibling) {
    if (!n->Note)
      continue;
    // Emptiness is tested after cleaning, so a title made up wholly of removed characters also
    // becomes UntitledNote. For impText, "plan" gives "plan.txt"; the extension is added before
    // SafePathName, which thus sees the whole file name.
    const QString title = RemoveCharsInSet(n->Note->RemoteInfo.NoteTitle);
    AExporter->AddExportTaskNode(AExportTask, n->Note, n->Note->BaseObj.ObjMemID,
                                 SafePathName((title.isEmpty() ? UntitledNote : title) + ext),
                                 ASubfolder);
  }
  for (PRT_CategoryNode c = ACategory->ChildCategorys.FirstCategory; c; c = c->NextSibling)
    AddCategoryExportTask(AExporter, AExportTask, c->Category, ASubfolder);
}
