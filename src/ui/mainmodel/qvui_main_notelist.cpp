#include "ui/mainmodel/qvui_main_notelist.h"

#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbasebookmarks.h"
#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvbaseusersession.h"
#include "base/bases/tqvuibaseeditor.h"
#include "base/bases/tqvuibasemain_category.h"
#include "base/files/quivet_pathname.h"
#include "base/files/quivet_utils.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/settings/tusersettings.h"
#include "platform/quivetappcmd.h"
#include "ui/mainmodel/categorystorelock.h"
#include "ui/mainmodel/slicedsort.h"

#include <QPointer>

#include <algorithm>
#include <optional>

const QString UntitledNote = QStringLiteral("未命名笔记");

namespace {

const QString NoteExportFolderTitle = QStringLiteral("选择笔记导出位置");
const QString NoteFilterQuivet = QStringLiteral("沃叶文件 (*.quivet)|*.quivet");
const QString FilterHtml = QStringLiteral("Web page (*.html)|*.html");
const QString NoteFilterText = QStringLiteral("Text File (*.txt)|*.txt");
constexpr uint16_t KeyDelete = 46;

// A node list of the model's own, emptied whatever ends its scope.
struct TScopedNoteList {
  TNoteNodeList List;
  ~TScopedNoteList() { ClearNoteNodeList(List); }
};

// The extension after the last '.', lower case, without the dot.
QString ExtensionOf(const QString &AName) {
  const qsizetype dot = AName.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : AName.mid(dot + 1).toLower();
}

} // namespace

// A relist in progress (idea 6).
struct TQVUIMain_NoteList::TRelist {
  enum class TPhase { Keying, Sorting, Applying };
  PRT_Category Category; // nullptr: every note
  TRelistEnd End;
  PRT_Note Editing;          // the editor's note when the relist started
  std::vector<PRT_Note> Met; // every note of the walk, keyed from Keyed on
  TPhase Phase = TPhase::Keying;
  size_t Keyed = 0;
  bool Found = false;                 // the editor's note is among the listed notes
  std::vector<TOrderEntry> Entries{}; // the listed notes met, keyed
  std::optional<TSlicedSort<TOrderEntry, TOrderLess>> Sort{};
  std::vector<TOrderEntry> Sorted{}; // the sort's result, applied from Applied on
  size_t Applied = 0;
  std::vector<TOrderEntry> Listed{}; // the new index: the applied entries with their nodes
  int32_t Count = 0;                 // notes listed (the index is empty without a sort key)
};

TQVUIMain_NoteList::TQVUIMain_NoteList(TQVBaseApp *App, TQVBaseQuivetUser *AUser)
    : TQVUIBaseMain_NoteList(App, AUser) {}

TQVUIMain_NoteList::~TQVUIMain_NoteList() = default;

TQVBaseLocalObjectsStore *TQVUIMain_NoteList::Local() const {
  return fUser ? fUser->LocalStore() : nullptr;
}

TQVBaseLocalNoteStore *TQVUIMain_NoteList::Notes() const {
  TQVBaseLocalObjectsStore *local = Local();
  return local ? local->Notes() : nullptr;
}

TQVBaseLocalCategoryStore *TQVUIMain_NoteList::Categories() const {
  TQVBaseLocalObjectsStore *local = Local();
  return local ? local->Categories() : nullptr;
}

// ---------------------------------------------------------------------------
// Index

int32_t TQVUIMain_NoteList::GetNoteUIVirtualNodeCount() {
  return static_cast<int32_t>(fNodeByID.size());
}

PNoteListUIVirtualNode TQVUIMain_NoteList::GetNoteUIVirtualNode(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= OrderCount())
    return nullptr;
  return fOrder[size_t(AIndex)].Node;
}

PNoteListUIVirtualNode TQVUIMain_NoteList::FindNoteUIVirtualNode(int32_t ANoteID) const {
  return fNodeByID.value(ANoteID, nullptr);
}

TNoteListRow TQVUIMain_NoteList::RowOf(const TRT_Note &ANote) {
  TNoteListRow row;
  row.NoteID = ANote.BaseObj.ObjMemID;
  row.Title = ANote.RemoteInfo.NoteTitle.isEmpty() ? UntitledNote : ANote.RemoteInfo.NoteTitle;
  row.UpdatedTime = ANote.RemoteInfo.UpdatedTime;
  row.CreatedTime = ANote.RemoteInfo.CreatedTime;
  row.IsStarred = ANote.RemoteInfo.IsStarred;
  row.IsEncrypted = ANote.RemoteInfo.IsEncrypted;
  row.HasAttachment = ANote.LocalInfo.IsHasEmbedAttach;
  if (ANote.LocalInfo.SyncOp == soLocalCreate || ANote.LocalInfo.SyncOp == soLocalUpdate)
    row.SyncMark = TNoteSyncMark::NeedSync;
  else if (ANote.LocalInfo.SyncingStatus == syncingStatusProcing)
    row.SyncMark = TNoteSyncMark::Syncing;
  return row;
}

PRT_Note TQVUIMain_NoteList::NoteAt(int32_t AIndex) const {
  return AIndex < 0 || AIndex >= OrderCount() ? nullptr : fOrder[size_t(AIndex)].Note;
}

TNoteListRow TQVUIMain_NoteList::RowAt(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= OrderCount() || !fOrder[size_t(AIndex)].Node->Note)
    return {};
  return RowOf(*fOrder[size_t(AIndex)].Node->Note);
}

TQVUIMain_NoteList::TOrderKey TQVUIMain_NoteList::KeyOf(TUIMainNoteListSortMode AMode) {
  switch (AMode) {
  case noteSort_UpdateTimeDec:
  case noteSort_UpdateTimeInc:
    return TOrderKey::UpdateTime;
  case noteSort_CreateTimeDec:
  case noteSort_CreateTimeInc:
    return TOrderKey::CreateTime;
  case noteSort_NameAZ:
  case noteSort_NameZA:
    return TOrderKey::Name;
  default:
    return TOrderKey::None;
  }
}

// The note's entry of the order index, its node not yet set.
TQVUIMain_NoteList::TOrderEntry TQVUIMain_NoteList::EntryOf(PRT_Note ANote) const {
  const TRT_Note &note = *ANote;
  switch (OrderKey()) {
  case TOrderKey::UpdateTime:
    return {nullptr, ANote, note.RemoteInfo.UpdatedTime, {}, note.BaseObj.ObjMemID};
  case TOrderKey::CreateTime:
    return {nullptr, ANote, note.RemoteInfo.CreatedTime, {}, note.BaseObj.ObjMemID};
  case TOrderKey::Name:
    // Folded first: the C locale's keys are the bare code points.
    return {nullptr, ANote, 0, fTitleOrder.sortKey(note.RemoteInfo.NoteTitle.toCaseFolded()),
            note.BaseObj.ObjMemID};
  case TOrderKey::None:
    break;
  }
  return {nullptr, ANote, 0, {}, note.BaseObj.ObjMemID};
}

void TQVUIMain_NoteList::AddToOrder(PNoteListUIVirtualNode ANode) {
  if (OrderKey() == TOrderKey::None)
    return;
  fOrder.push_back(EntryOf(ANode->Note));
  fOrder.back().Node = ANode;
}

PNoteListUIVirtualNode TQVUIMain_NoteList::AddNoteUIVirtualNode(PRT_Note ANote) {
  if (!ANote)
    return nullptr;
  return AddToSlot(fNodeByID[ANote->BaseObj.ObjMemID], ANote);
}

PNoteListUIVirtualNode TQVUIMain_NoteList::AddToSlot(PNoteListUIVirtualNode &ASlot,
                                                     PRT_Note ANote) {
  if (!ASlot)
    ASlot = TakeSpareNode();
  ASlot->Note = ANote;
  AddToOrder(ASlot);
  return ASlot;
}

// The note's node, marked listed, when the rebuild in progress has not met
// the note yet; nullptr when it has (a note is listed once).
PNoteListUIVirtualNode TQVUIMain_NoteList::MarkListed(PRT_Note ANote) {
  PNoteListUIVirtualNode &slot = fNodeByID[ANote->BaseObj.ObjMemID];
  if (slot && slot->BaseUINode.DataStatusFlag != 0)
    return nullptr;
  if (!slot)
    slot = TakeSpareNode();
  slot->Note = ANote;
  slot->BaseUINode.DataStatusFlag = 1;
  return slot;
}

// A blank node: one let go earlier, else a new one of the pool.
PNoteListUIVirtualNode TQVUIMain_NoteList::TakeSpareNode() {
  PNoteListUIVirtualNode node;
  if (fSpareNodes.empty()) {
    node = &fNodePool.emplace_back();
  } else {
    node = fSpareNodes.back();
    fSpareNodes.pop_back();
    *node = TNoteListUIVirtualNode();
  }
  node->BaseUINode.ObjType = objUINode_Note;
  return node;
}

bool TQVUIMain_NoteList::LessByDate(const TOrderEntry &A, const TOrderEntry &B) {
  return A.Date != B.Date ? A.Date < B.Date : A.NoteID < B.NoteID;
}

bool TQVUIMain_NoteList::LessByName(const TOrderEntry &A, const TOrderEntry &B) {
  const int c = A.Name && B.Name ? A.Name->compare(*B.Name) : 0;
  return c != 0 ? c < 0 : A.NoteID < B.NoteID;
}

void TQVUIMain_NoteList::SortNoteUINode() {
  std::sort(fOrder.begin(), fOrder.end(), OrderKey() == TOrderKey::Name ? LessByName : LessByDate);
}

void TQVUIMain_NoteList::ClearNodeMap() {
  fOrder.clear();
  // One growth: doubling would copy the pointers and touch twice the pages.
  fSpareNodes.reserve(fSpareNodes.size() + size_t(fNodeByID.size()));
  for (PNoteListUIVirtualNode node : std::as_const(fNodeByID))
    fSpareNodes.push_back(node);
  fNodeByID.clear();
}

void TQVUIMain_NoteList::PrepareSpareNodes() {
  const size_t held = fSpareNodes.size();
  if (fSpareNodes.capacity() >= fNodePool.size())
    return;
  fSpareNodes.resize(fNodePool.size()); // written, so its pages are in
  fSpareNodes.resize(held);             // the capacity stays
}

void TQVUIMain_NoteList::ClearNoteUIVirtualNodes() {
  CancelRelist();
  ClearNodeMap();
}

void TQVUIMain_NoteList::RemoveNoteUIVirtualNode(PNoteListUIVirtualNode ANoteNode) {
  if (!ANoteNode)
    return;
  std::erase_if(fOrder, [ANoteNode](const TOrderEntry &E) { return E.Node == ANoteNode; });
  if (ANoteNode->Note) {
    // The map gives the node up; the caller lets it go.
    const auto it = fNodeByID.find(ANoteNode->Note->BaseObj.ObjMemID);
    if (it != fNodeByID.end() && it.value() == ANoteNode)
      fNodeByID.erase(it);
  }
  ANoteNode->Note = nullptr;
}

void TQVUIMain_NoteList::FreeNoteUIVirtualNode(PNoteListUIVirtualNode ANoteNode) {
  if (ANoteNode)
    fSpareNodes.push_back(ANoteNode);
}

void TQVUIMain_NoteList::UpdateUINoteList() {
  if (fUIBaseNoteListData.UIDoUpdateUINoteList)
    fUIBaseNoteListData.UIDoUpdateUINoteList(this);
}

void TQVUIMain_NoteList::RefreshUINoteList() {
  if (fUIBaseNoteListData.UIDoRefreshUINoteList)
    fUIBaseNoteListData.UIDoRefreshUINoteList(this);
  emit ListChanged();
}

// ---------------------------------------------------------------------------
// Modes

// A new mode is kept, the view told (AViewCall) and the user setting
// ASetting written; the same mode again changes nothing.
template <class TMode>
void TQVUIMain_NoteList::ChangeMode(TMode &AField, TMode AValue, int32_t TUserSettings::*ASetting,
                                    const TNotifyEvent &AViewCall) {
  if (AField == AValue)
    return;
  AField = AValue;
  fUIBaseNoteListData.IsNeedUpdateUI = true;
  if (AViewCall)
    AViewCall(this);
  if (PUserSettings settings = fUser ? fUser->UserSetting() : nullptr)
    settings->*ASetting = int32_t(AValue);
  emit ModesChanged();
}

void TQVUIMain_NoteList::SetGroupMode(TUIMainNoteListGroupMode AValue) {
  ChangeMode(fGroupMode, AValue, &TUserSettings::MainGroupType,
             fUIBaseNoteListData.UIDoUpdateUINoteList);
}

void TQVUIMain_NoteList::SetSortMode(TUIMainNoteListSortMode AValue) {
  // Entries keyed for another kind of order are dropped: that index is
  // empty until the next rebuild.
  if (AValue != fSortMode)
    CancelRelist(); // its notes are keyed for the earlier mode
  if (KeyOf(AValue) != OrderKey())
    fOrder.clear();
  ChangeMode(fSortMode, AValue, &TUserSettings::MainSortType,
             fUIBaseNoteListData.UIDoUpdateUINoteList);
}

void TQVUIMain_NoteList::SetViewMode(TUIMainNoteListViewMode AValue) {
  ChangeMode(fViewMode, AValue, &TUserSettings::MainDisplayMode,
             fUIBaseNoteListData.UIDoRefreshUINoteList);
}

void TQVUIMain_NoteList::SetCategoryUIVirtualNode(PCategoryTreeUIVirtualNode AValue) {
  fUIBaseNoteListData.HighLightWords.clear();
  fUIBaseNoteListData.CategoryUIVirtualNode = AValue;
  if (UIEditor())
    UIEditor()->SetHighLightWords(QString());
}

QList<TSortMenuItem> TQVUIMain_NoteList::SortMenuItems() {
  return {{QStringLiteral("不分组"), 11},
          {QStringLiteral("按分类分组"), 12},
          {QStringLiteral("按时间分组"), 13},
          {QStringLiteral("-"), 0},
          {QStringLiteral("按修改时间排序(降序)"), 22},
          {QStringLiteral("按修改时间排序(升序)"), 21},
          {QStringLiteral("按创建时间排序(降序)"), 24},
          {QStringLiteral("按创建时间排序(升序)"), 23},
          {QStringLiteral("按名称(A-Z)"), 25},
          {QStringLiteral("按名称(Z-A)"), 26}};
}

void TQVUIMain_NoteList::SortMenuClick(int32_t ATag) {
  switch (ATag) {
  case 11:
    return SetGroupMode(noteGrp_NoGroup);
  case 12:
    return SetGroupMode(noteGrp_ByClass);
  case 13:
    return SetGroupMode(noteGrp_ByDate);
  case 21:
    return SetSortMode(noteSort_UpdateTimeInc);
  case 22:
    return SetSortMode(noteSort_UpdateTimeDec);
  case 23:
    return SetSortMode(noteSort_CreateTimeInc);
  case 24:
    return SetSortMode(noteSort_CreateTimeDec);
  case 25:
    return SetSortMode(noteSort_NameAZ);
  case 26:
    return SetSortMode(noteSort_NameZA);
  default:
    return;
  }
}

// ---------------------------------------------------------------------------
// Which notes are listed

PRT_Note TQVUIMain_NoteList::EditorNote() const {
  return UIEditor() ? UIEditor()->Note() : nullptr;
}

std::vector<PRT_Category> TQVUIMain_NoteList::RootsOf(PRT_Category ACategory) const {
  TQVBaseLocalCategoryStore *categories = Categories();
  if (!categories)
    return {};
  if (!ACategory || ACategory == categories->AllNotesRoot())
    return {categories->PrivateRoot(), categories->PublicRoot()};
  return {ACategory};
}

// Calls AVisit with every note of the category (and of its children when
// ARecurse); the caller holds the store's lock.  Only the store's list nodes
// are read here: the records, spread over the heap, are read by the caller.
template <class TVisit>
void TQVUIMain_NoteList::VisitCategoryNotes(PRT_Category ACategory, bool ARecurse,
                                            const TVisit &AVisit) {
  if (!ACategory)
    return;
  for (PRT_NoteNode n = ACategory->Notes.FirstNote; n; n = n->NextSibling)
    if (n->Note)
      AVisit(n->Note);
  if (ARecurse)
    for (PRT_CategoryNode c = ACategory->ChildCategorys.FirstCategory; c; c = c->NextSibling)
      VisitCategoryNotes(c->Category, true, AVisit);
}

// Whether a list shows the note of a walked category.
bool TQVUIMain_NoteList::IsListed(const TRT_Note &ANote) {
  return ANote.BaseObj.DataChangeMode != chgInvalidData && ANote.LocalInfo.SyncOp != soLocalDelete;
}

void TQVUIMain_NoteList::RebuildFrom(const std::vector<PRT_Category> &ARoots, PRT_Note AEditingNote,
                                     bool &AFound, bool ARecurse) {
  auto lock = LockCategoryStore(Categories());
  for (PRT_Category root : ARoots)
    VisitCategoryNotes(root, ARecurse, [&](PRT_Note ANote) {
      if (!IsListed(*ANote))
        return;
      if (PNoteListUIVirtualNode node = MarkListed(ANote)) {
        AddToOrder(node);
        ++fUIBaseNoteListData.NoteListCount;
      }
      AFound = AFound || ANote == AEditingNote;
    });
}

void TQVUIMain_NoteList::RemoveInvalidNodes() {
  for (auto it = fNodeByID.begin(); it != fNodeByID.end();) {
    if (it.value()->BaseUINode.DataStatusFlag != 0) {
      ++it;
      continue;
    }
    fSpareNodes.push_back(it.value());
    it = fNodeByID.erase(it);
  }
}

void TQVUIMain_NoteList::MarkAllStale() {
  for (PNoteListUIVirtualNode node : std::as_const(fNodeByID))
    node->BaseUINode.DataStatusFlag = 0;
}

bool TQVUIMain_NoteList::RecursesInto(PRT_Category ACategory) const {
  const PUserSettings settings = fUser ? fUser->UserSetting() : nullptr;
  TQVBaseLocalCategoryStore *categories = Categories();
  const bool all = !ACategory || (categories && ACategory == categories->AllNotesRoot());
  return all || (settings && settings->IsIncludeChildCategoryNote != 0);
}

void TQVUIMain_NoteList::UpdateValidNoteList(PRT_Category ACategory, PRT_Note AEditingNote) {
  if (fUIBaseNoteListData.IsSearchMode)
    return;
  CancelRelist();
  BeginUpdate();
  if (!AEditingNote)
    AEditingNote = EditorNote();
  bool found = false;
  fUIBaseNoteListData.NoteListCount = 0;
  MarkAllStale();
  fOrder.clear();
  try {
    RebuildFrom(RootsOf(ACategory), AEditingNote, found, RecursesInto(ACategory));
  } catch (...) {
    // The stale nodes go and the index is sorted whatever the walk met.
  }
  RemoveInvalidNodes();
  SortNoteUINode();
  if (!found && !fIsFirstUpdate && !KeepsMovedNote(ACategory))
    PickEditorNote(ACategory);
  fIsFirstUpdate = false;
  EndUpdate();
}

void TQVUIMain_NoteList::UpdateAllValidNoteList() {
  CancelRelist();
  BeginUpdate();
  bool found = false;
  fUIBaseNoteListData.NoteListCount = 0;
  MarkAllStale();
  fOrder.clear();
  try {
    RebuildFrom(RootsOf(nullptr), nullptr, found, true);
  } catch (...) {
    // As in UpdateValidNoteList.
  }
  RemoveInvalidNodes();
  SortNoteUINode();
  EndUpdate();
}

// Whether the walk of a rebuild of the listed category would meet ANote.
bool TQVUIMain_NoteList::ListedCategoryHolds(PRT_Note ANote) const {
  PCategoryTreeUIVirtualNode listed = CategoryUIVirtualNode();
  PRT_Category category = listed ? listed->Category : nullptr;
  bool met = false;
  auto lock = LockCategoryStore(Categories());
  for (PRT_Category root : RootsOf(category))
    VisitCategoryNotes(root, RecursesInto(category),
                       [&](PRT_Note AMet) { met = met || AMet == ANote; });
  return met;
}

// The note's row goes as a deleted note's does, and the list is redrawn
// from the index.  A relist in progress may have met the note before the
// move: it starts again instead.  The note stays in the editor: neither that
// relist's end nor a later rebuild of this list (a sync's notice) hands the
// editor another note for want of it.
void TQVUIMain_NoteList::DropMovedNote(PRT_Note ANote) {
  if (!ANote || fUIBaseNoteListData.IsSearchMode || ListedCategoryHolds(ANote))
    return;
  PCategoryTreeUIVirtualNode listed = CategoryUIVirtualNode();
  fMovedOut = {listed ? listed->Category : nullptr, ANote->BaseObj.ObjMemID};
  if (fRelist) {
    StartRelist(fRelist->Category, fRelist->End);
    return;
  }
  PNoteListUIVirtualNode node = FindNoteUIVirtualNode(ANote->BaseObj.ObjMemID);
  if (!node)
    return;
  RemoveNoteUIVirtualNode(node);
  FreeNoteUIVirtualNode(node);
  --fUIBaseNoteListData.NoteListCount;
  RefreshUINoteList();
}

// ---------------------------------------------------------------------------
// Relisting in turns (idea 6)

void TQVUIMain_NoteList::RelistInTurns(PRT_Category ACategory) {
  StartRelist(ACategory, TRelistEnd::PickEditorNote);
}

void TQVUIMain_NoteList::RelistAllInTurns() {
  StartRelist(nullptr, TRelistEnd::KeepEditorNote);
}

// The walk keeps only the notes' addresses, the one step that needs the
// store's lock and that cannot be cut into turns: the sync's main thread may
// change the lists between turns.
void TQVUIMain_NoteList::StartRelist(PRT_Category ACategory, TRelistEnd AEnd) {
  CancelRelist();
  const PRT_Note editing = AEnd == TRelistEnd::PickEditorNote ? EditorNote() : nullptr;
  std::vector<PRT_Note> met;
  try {
    auto lock = LockCategoryStore(Categories());
    const bool recurse = AEnd == TRelistEnd::KeepEditorNote || RecursesInto(ACategory);
    for (PRT_Category root : RootsOf(ACategory))
      VisitCategoryNotes(root, recurse, [&](PRT_Note ANote) { met.push_back(ANote); });
  } catch (...) {
    // The notes met so far are listed, as a rebuild lists them.
  }
  fRelist.reset(new TRelist{ACategory, AEnd, editing, std::move(met)});
  fRelist->Entries.reserve(fRelist->Met.size());
  PostRelistTurn();
}

void TQVUIMain_NoteList::CancelRelist() {
  fRelist.reset();
  ++fRelistGeneration;
}

void TQVUIMain_NoteList::PostRelistTurn() {
  QMetaObject::invokeMethod(
      this,
      [this, generation = fRelistGeneration] {
        if (generation == fRelistGeneration && fRelist)
          RelistTurn();
      },
      Qt::QueuedConnection);
}

void TQVUIMain_NoteList::RelistTurn() {
  const QDeadlineTimer deadline(
      std::chrono::duration_cast<std::chrono::nanoseconds>(fRelistTurnBudget));
  do {
    if (RelistStep(deadline)) {
      FinishRelist();
      return;
    }
  } while (!deadline.hasExpired());
  PostRelistTurn();
}

// Works on the relist's phase until the deadline or the phase's end; true
// when the last phase has ended.
bool TQVUIMain_NoteList::RelistStep(const QDeadlineTimer &ADeadline) {
  TRelist &relist = *fRelist;
  switch (relist.Phase) {
  case TRelist::TPhase::Keying:
    if (KeyRelist(ADeadline)) {
      const TOrderLess less = OrderKey() == TOrderKey::Name ? LessByName : LessByDate;
      relist.Sort.emplace(std::move(relist.Entries), less);
      relist.Met = {};
      relist.Phase = TRelist::TPhase::Sorting;
    }
    return false;
  case TRelist::TPhase::Sorting:
    if (relist.Sort->Step(ADeadline)) {
      relist.Sorted = relist.Sort->Take();
      relist.Sort.reset();
      relist.Phase = TRelist::TPhase::Applying;
    }
    return false;
  case TRelist::TPhase::Applying:
    return ApplyRelist(ADeadline);
  }
  return false;
}

// Keys the listed notes among those met, a slice at a time, until the
// deadline; true when every note met is keyed.
bool TQVUIMain_NoteList::KeyRelist(const QDeadlineTimer &ADeadline) {
  TRelist &relist = *fRelist;
  do {
    const size_t end = std::min(relist.Keyed + RelistSliceNotes, relist.Met.size());
    for (; relist.Keyed < end; ++relist.Keyed) {
      const PRT_Note note = relist.Met[relist.Keyed];
      if (!IsListed(*note))
        continue;
      relist.Entries.push_back(EntryOf(note));
      relist.Found = relist.Found || note == relist.Editing;
    }
  } while (relist.Keyed < relist.Met.size() && !ADeadline.hasExpired());
  return relist.Keyed == relist.Met.size();
}

// Marks or makes the nodes of the sorted entries, a slice at a time, until
// the deadline; true when every entry is applied.  The first slice marks
// the nodes of the earlier list stale: what is not met again goes at the
// end.
bool TQVUIMain_NoteList::ApplyRelist(const QDeadlineTimer &ADeadline) {
  TRelist &relist = *fRelist;
  if (relist.Applied == 0) {
    MarkAllStale();
    relist.Listed.reserve(relist.Sorted.size());
  }
  const bool keyed = OrderKey() != TOrderKey::None;
  do {
    const size_t end = std::min(relist.Applied + RelistSliceNotes, relist.Sorted.size());
    for (; relist.Applied < end; ++relist.Applied) {
      TOrderEntry &entry = relist.Sorted[relist.Applied];
      entry.Node = MarkListed(entry.Note);
      if (!entry.Node)
        continue;
      ++relist.Count;
      if (keyed)
        relist.Listed.push_back(std::move(entry));
    }
  } while (relist.Applied < relist.Sorted.size() && !ADeadline.hasExpired());
  return relist.Applied == relist.Sorted.size();
}

void TQVUIMain_NoteList::FinishRelist() {
  std::unique_ptr<TRelist> relist = std::move(fRelist);
  BeginUpdate();
  fOrder = std::move(relist->Listed);
  fUIBaseNoteListData.NoteListCount = relist->Count;
  RemoveInvalidNodes();
  if (relist->End == TRelistEnd::PickEditorNote) {
    if (!relist->Found && !fIsFirstUpdate && !KeepsMovedNote(relist->Category))
      PickEditorNote(relist->Category);
    fIsFirstUpdate = false;
  }
  EndUpdate();
}

void TQVUIMain_NoteList::ClearEditorTemplate() {
  if (UIEditor())
    UIEditor()->SetNoteTemplate(nullptr);
}

void TQVUIMain_NoteList::PostEditNote(uint32_t AMsg, int32_t ANoteID) {
  if (fApp)
    fApp->PostMessage(AMsg, MainWindowEditorID, ANoteID);
}

// The list lacks the editor's note: the category's last edited note, else
// the last entry of the order index, goes to the editor.  Without a
// category (the list of all notes) the default pick runs.
void TQVUIMain_NoteList::PickEditorNote(PRT_Category ACategory) {
  if (ACategory && ACategory->LastEditNote && !ACategory->LastEditNote->RemoteInfo.IsDeleted) {
    if (ACategory->LastEditNote != EditorNote()) {
      ClearEditorTemplate();
      PostEditNote(qvplatform::QuivetAppEditNote, ACategory->LastEditNote->BaseObj.ObjMemID);
    }
    return;
  }
  if (ACategory && !ACategory->LastEditNote && ACategory->LastEditNoteID != 0) {
    ClearEditorTemplate();
    PostEditNote(qvplatform::QuivetAppEditNoteByID, ACategory->LastEditNoteID);
    return;
  }
  DefaultPick();
}

// Whether the editor still shows the note it moved out of ACategory's list,
// and that note is neither trashed nor removed since (the sync may have).
bool TQVUIMain_NoteList::KeepsMovedNote(PRT_Category ACategory) const {
  const PRT_Note editing = EditorNote();
  return editing && fMovedOut.NoteID == editing->BaseObj.ObjMemID && fMovedOut.From == ACategory &&
         IsListed(*editing) && !editing->RemoteInfo.IsDeleted;
}

void TQVUIMain_NoteList::DefaultPick() {
  try {
    if (fOrder.empty()) {
      ClearEditorTemplate();
      PostEditNote(qvplatform::QuivetAppEditNoteByID, 0);
      return;
    }
    PRT_Note last = fOrder.back().Node->Note;
    if (last && last != EditorNote()) {
      ClearEditorTemplate();
      PostEditNote(qvplatform::QuivetAppEditNote, last->BaseObj.ObjMemID);
    }
  } catch (...) {
    // The editor keeps its note.
  }
}

// ---------------------------------------------------------------------------
// Commands

PRT_Note TQVUIMain_NoteList::FocusNote() const {
  const auto &get = fUIBaseNoteListData.UIDoGetFocusNote;
  return get ? get() : nullptr;
}

void TQVUIMain_NoteList::SelectedNotes(TNoteNodeList &AList) const {
  if (fUIBaseNoteListData.UIDoGetSelectedNoteList)
    fUIBaseNoteListData.UIDoGetSelectedNoteList(&AList);
}

PRT_Category TQVUIMain_NoteList::ListedCategory(PRT_Note AFirst) const {
  PCategoryTreeUIVirtualNode listed = CategoryUIVirtualNode();
  if (listed && listed->Category)
    return listed->Category;
  return AFirst ? AFirst->NoteCategory : nullptr;
}

bool TQVUIMain_NoteList::ConfirmDeleteOne(PRT_Note ANote) {
  TQVBaseAppUIMgr *ui = fApp ? fApp->UI() : nullptr;
  if (!ui)
    return false;
  if (!ANote->RemoteInfo.IsDeleted) {
    PUserSettings settings = fUser ? fUser->UserSetting() : nullptr;
    bool ask = settings ? settings->DialogConfirm.DoOnDeletingNote : true;
    const bool yes = ui->TryAskUserConfirmDeleteNormalNote(ask);
    if (settings)
      settings->DialogConfirm.DoOnDeletingNote = ask;
    return yes;
  }
  if (!ANote->RemoteInfo.IsEncrypted)
    return ui->TryAskUserConfirmDeleteTrashNote();
  if (ANote->PasswordSession)
    return true;
  // The dialog may answer after this model is gone: it holds a guard and
  // the note's id, never the model or the record.
  QPointer<TQVUIMain_NoteList> self(this);
  const int32_t id = ANote->BaseObj.ObjMemID;
  ui->ShowDecryptNoteForm(ANote, [self, id](PRT_Note) {
    if (self)
      self->DeleteNoteAfterDecrypt(id);
  });
  return false;
}

// Several notes: the question for the trash when any of them lies in the
// trash (they are then deleted for good), else the one for normal notes.
bool TQVUIMain_NoteList::ConfirmDeleteMany(const TNoteNodeList &AList) {
  TQVBaseAppUIMgr *ui = fApp ? fApp->UI() : nullptr;
  if (!ui)
    return false;
  for (PRT_NoteNode n = AList.FirstNote; n; n = n->NextSibling)
    if (n->Note && n->Note->RemoteInfo.IsDeleted)
      return ui->TryAskUserConfirmDeleteTrashNote();
  PUserSettings settings = fUser ? fUser->UserSetting() : nullptr;
  bool ask = settings ? settings->DialogConfirm.DoOnDeletingNote : true;
  const bool yes = ui->TryAskUserConfirmDeleteNormalNote(ask);
  if (settings)
    settings->DialogConfirm.DoOnDeletingNote = ask;
  return yes;
}

void TQVUIMain_NoteList::DeleteOneNote(PRT_Note ANote) {
  if (fApp)
    fApp->PostMessage(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_DeleteNoteBookmark,
                      ANote->BaseObj.ObjMemID);
  if (Notes())
    Notes()->DeleteNote(ANote);
}

void TQVUIMain_NoteList::DeleteManyNotes(TNoteNodeList &AList) {
  for (PRT_NoteNode n = AList.FirstNote; n; n = n->NextSibling)
    if (n->Note && fApp)
      fApp->PostMessage(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_DeleteNoteBookmark,
                        n->Note->BaseObj.ObjMemID);
  if (Notes())
    Notes()->DeleteNotes(&AList);
}

// The note the list selects after a single delete: the nearest note before
// the selected index, else one of the ten after it.
PRT_Note TQVUIMain_NoteList::NeighbourNote(int32_t AIndex) const {
  const auto &at = fUIBaseNoteListData.UIDoGetNoteByIndex;
  if (!at)
    return nullptr;
  for (int32_t i = AIndex - 1; i >= -1; --i)
    if (PRT_Note note = at(i))
      return note;
  for (int32_t i = AIndex + 1; i <= AIndex + 10; ++i)
    if (PRT_Note note = at(i))
      return note;
  return nullptr;
}

void TQVUIMain_NoteList::AfterDelete(TNoteNodeList &AList, PRT_Category ACategory,
                                     int32_t ASelectedIndex) {
  if (Notes())
    Notes()->SaveChanges(nullptr, &AList);
  if (CategoryCtrl())
    CategoryCtrl()->RefreshUICategoryTree();
  TQVBaseLocalCategoryStore *categories = Categories();
  if (categories && ACategory == categories->Category_SearchMain()) {
    for (PRT_NoteNode n = AList.FirstNote; n; n = n->NextSibling)
      if (PNoteListUIVirtualNode node =
              n->Note ? FindNoteUIVirtualNode(n->Note->BaseObj.ObjMemID) : nullptr) {
        RemoveNoteUIVirtualNode(node);
        FreeNoteUIVirtualNode(node);
      }
    UpdateUINoteList();
    return;
  }
  PRT_Note next = nullptr;
  if (AList.Base.NodeCount == 1) {
    next = NeighbourNote(ASelectedIndex);
    if (next && fUIBaseNoteListData.UIDoSetFocusNote)
      fUIBaseNoteListData.UIDoSetFocusNote(next);
  }
  UpdateValidNoteList(ACategory, next);
  RefreshUINoteList();
}

void TQVUIMain_NoteList::DeleteNotesEvent(QObject *Sender) {
  (void)Sender;
  TScopedNoteList selected;
  SelectedNotes(selected.List);
  if (selected.List.Base.NodeCount == 0 || !selected.List.FirstNote)
    return;
  const auto &indexOf = fUIBaseNoteListData.UIDoGetSelectedNoteIndex;
  const int32_t index = indexOf ? indexOf() : -1;
  PRT_Category category = ListedCategory(selected.List.FirstNote->Note);
  if (!category)
    return;
  if (selected.List.Base.NodeCount == 1) {
    PRT_Note note = selected.List.FirstNote->Note;
    if (!note || !ConfirmDeleteOne(note))
      return;
    DeleteOneNote(note);
  } else {
    if (!ConfirmDeleteMany(selected.List))
      return;
    DeleteManyNotes(selected.List);
  }
  AfterDelete(selected.List, category, index);
}

void TQVUIMain_NoteList::DeleteNoteAfterDecrypt(int32_t ANoteID) {
  TQVBaseLocalNoteStore *notes = Notes();
  PRT_Note note = notes ? notes->FindNoteByLocalID(ANoteID) : nullptr;
  if (!note)
    return;
  notes->DeleteNote(note);
  notes->SaveChange(nullptr, note, true);
  if (CategoryCtrl())
    CategoryCtrl()->RefreshUICategoryTree();
  PCategoryTreeUIVirtualNode listed = CategoryUIVirtualNode();
  if (listed && listed->Category) {
    UpdateValidNoteList(listed->Category, nullptr);
    RefreshUINoteList();
  }
}

void TQVUIMain_NoteList::RestoreDeletedNotesEvent(QObject *Sender) {
  (void)Sender;
  TScopedNoteList selected;
  SelectedNotes(selected.List);
  if (selected.List.Base.NodeCount == 0 || !selected.List.FirstNote)
    return;
  PRT_Category category = ListedCategory(selected.List.FirstNote->Note);
  TQVBaseLocalNoteStore *notes = Notes();
  if (!category || !notes)
    return;
  notes->RestoreDeletedNotes(&selected.List);
  notes->SaveChanges(nullptr, &selected.List);
  if (CategoryCtrl())
    CategoryCtrl()->RefreshUICategoryTree();
  UpdateValidNoteList(category, nullptr);
  RefreshUINoteList();
}

void TQVUIMain_NoteList::RestoreAllDeletedNotesEvent(QObject *Sender) {
  if (fApp && fApp->UserSession())
    fApp->UserSession()->RestoreAllTrashNoteEvent(Sender);
}

void TQVUIMain_NoteList::OpenNoteInNewWindowEvent(QObject *Sender) {
  PRT_Note note = Sender ? FocusNote() : nullptr;
  if (note && fApp)
    fApp->PostMessage(qvplatform::QuivetAppOpenNoteForm, 0, note->BaseObj.ObjMemID);
}

void TQVUIMain_NoteList::AddNoteToTopBarEvent(QObject *Sender) {
  PRT_Note note = Sender ? FocusNote() : nullptr;
  TQVBaseBookMarks *bookmarks = fUser ? fUser->Bookmarks() : nullptr;
  if (note && bookmarks)
    bookmarks->AddNoteBookMark(nullptr, note);
}

void TQVUIMain_NoteList::ExportNotesEvent(QObject *Sender) {
  (void)Sender;
  // The note the editor shows goes out with what its page holds now, not
  // with the body stored when it was last left.
  if (UIEditor())
    UIEditor()->SaveCurrentNote(false);
  TScopedNoteList selected;
  SelectedNotes(selected.List);
  if (selected.List.Base.NodeCount == 0 || !selected.List.FirstNote)
    return;
  if (selected.List.Base.NodeCount == 1)
    ExportSingleNoteEvent(selected.List.FirstNote->Note, impUnknown);
  else
    ExportMultiNotesEvent(&selected.List, impUnknown);
}

void TQVUIMain_NoteList::ExportSingleNoteEvent(PRT_Note ANote, TImExportFileType AExportType) {
  TQVBaseExportMgr *exporter = fUser ? fUser->Exporter() : nullptr;
  if (!ANote || !exporter || !UIDoChooseSaveFile)
    return;
  QString filter;
  switch (AExportType) {
  case impUnknown:
    filter = NoteFilterQuivet + QLatin1Char('|') + FilterHtml + QLatin1Char('|') + NoteFilterText;
    break;
  case impQuivetV1:
    filter = NoteFilterQuivet;
    break;
  case impHtml:
    filter = FilterHtml;
    break;
  case impText:
    filter = NoteFilterText;
    break;
  default:
    break;
  }
  QString name = RemoveCharsInSet(ANote->RemoteInfo.NoteTitle);
  const QString ext = ExtensionOf(name);
  QString defExt = QStringLiteral(".quivet");
  int32_t index = 1;
  TImExportFileType type = impQuivetV1;
  if (ext == QLatin1String("txt")) {
    defExt = QStringLiteral(".txt"), index = 3, type = impText;
    name.chop(4);
  } else if (ext == QLatin1String("html")) {
    defExt = QStringLiteral(".html"), index = 2, type = impHtml;
    name.chop(5);
  } else if (!ext.isEmpty()) {
    name += defExt;
  }
  const QString chosen = UIDoChooseSaveFile(filter, index, defExt, name);
  if (chosen.isEmpty())
    return;
  const QString chosenExt = ExtensionOf(chosen);
  if (chosenExt.contains(QLatin1String("txt")))
    type = impText;
  else if (chosenExt.contains(QLatin1String("quivet")))
    type = impQuivetV1;
  else if (chosenExt.contains(QLatin1String("html")))
    type = impHtml;
  PExportTask task = exporter->NewExportTask();
  if (!task)
    return;
  task->ExportFileType = type;
  exporter->AddExportTaskNode(task, ANote, ANote->BaseObj.ObjMemID, chosen, QString());
  exporter->Execute();
}

void TQVUIMain_NoteList::ExportMultiNotesEvent(PNoteNodeList ANoteNodeList,
                                               TImExportFileType AExportType) {
  TQVBaseExportMgr *exporter = fUser ? fUser->Exporter() : nullptr;
  if (!ANoteNodeList || !exporter || !UIDoChooseFolder)
    return;
  const QString folder = UIDoChooseFolder(NoteExportFolderTitle, QString());
  if (folder.isEmpty())
    return;
  exporter->SetDefaultExportPath(folder);
  PExportTask task = exporter->NewExportTask();
  if (!task)
    return;
  task->ExportFileType = AExportType;
  task->OutputPath = IncludeTrailingSlash(folder);
  for (PRT_NoteNode n = ANoteNodeList->FirstNote; n; n = n->NextSibling)
    if (n->Note)
      exporter->AddExportTaskNode(task, n->Note, n->Note->BaseObj.ObjMemID, QString(), QString());
  exporter->Execute();
}

void TQVUIMain_NoteList::NoteListControlKeyUp(QObject *Sender, uint16_t &Key, char16_t &KeyChar,
                                              TShiftState Shift) {
  (void)KeyChar;
  (void)Shift;
  if (Key == KeyDelete)
    DeleteNotesEvent(Sender);
}

void TQVUIMain_NoteList::NoteListControlDblClick(QObject *Sender) {
  if (UIEditor())
    UIEditor()->SaveCurrentNote(false);
  OpenNoteInNewWindowEvent(Sender);
}
