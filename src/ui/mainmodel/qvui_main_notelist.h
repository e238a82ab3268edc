// The note list model of the main window: which notes the list shows, in
// which order, and the commands on the notes of the list.
//
// The model keeps one UI node (TNoteListUIVirtualNode) per listed note and
// an order index over them.  It never loads a note body: listing reads only
// the fields of the note records (title, dates, flags), so a category of
// tens of thousands of notes lists in one pass over their records.
//
// Ideas a reader needs:
//   1. Nodes live in a pool (fNodePool) that owns them, and are found by
//      note id in fNodeByID; a note has at most one node.  A node let go is
//      kept (fSpareNodes) for the next one to be made, so a search or a
//      category change that lets go of and makes thousands of nodes makes
//      them without allocating.  The records' own back-link field
//      (MainNoteListUINode) is left alone: the account frees its stores
//      before its main model, so a model that wrote into records at its
//      destruction would write into freed memory.  A note's node is found
//      through FindNoteUIVirtualNode instead.
//   2. A rebuild (UpdateValidNoteList) is a mark and sweep: every node is
//      marked stale (DataStatusFlag 0), the notes met in the walk are
//      marked valid (1) and put in the order index, the stale nodes are
//      let go and the index is sorted once.
//   3. The order index is sorted ascending by the key of the sort mode
//      (update time, creation time or the title's text) and then by local
//      id, so notes with equal keys keep one order across rebuilds.  Titles
//      compare as the user's locale orders text, without regard to case
//      (Chinese titles by their reading under a Chinese locale); each
//      title's collation key is taken once per listing.  Index
//      0 is the smallest key; the view walks it backwards for the
//      descending modes.
//   4. Nothing posted or handed out names a record by its address: the
//      editor and the note windows are asked by note id (the command
//      window finds the note again), and the decrypt dialog's callback
//      holds the model through a guard and the note by its id.
//   5. The view is reached through the callbacks of the base's data record
//      (filled by the note list view, cleared when it goes); besides, the
//      model emits ListChanged after every rebuild or redraw request and
//      ModesChanged after a mode change, for views bound by signal.
//   6. A relist in turns (RelistInTurns, RelistAllInTurns: the search box
//      emptied over tens of thousands of notes) gives the list of the
//      rebuild it stands for, spread over turns of the event loop:
//
//        start --the notes' addresses collected, one walk under the lock-->
//        keying --listed notes keyed, a slice per turn-->
//        sorting --index sorted, a slice per turn (slicedsort.h)-->
//        applying --nodes marked or made, a slice per turn-->
//        done --stale nodes let go, the index put in place, the editor
//               picked as the rebuild would, the view told once
//
//      Each turn stops once RelistTurnBudget has passed.  The index and the
//      view keep the earlier list until the last turn.  Records are freed
//      only when the account unloads, after this model, so the collected
//      notes stay valid across turns; their fields are read in the later
//      turns, and a change of them that matters comes with a rebuild.  Any rebuild, a sort mode
//      change (the view rebuilds on it), a clear of the nodes or a new relist drops the relist in
//      progress.
//
// Everything runs on the UI thread.  The category store's lists may be
// changed by the sync's main thread; the walk holds the store's lock, and
// no turn of a relist keeps a place in those lists.
#pragma once

#include "base/bases/tqvbaseexportmgr.h"
#include "base/bases/tqvuibasemain_notelist.h"

#include <QCollator>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TQVBaseLocalObjectsStore;
class TQVBaseLocalNoteStore;
class TQVBaseLocalCategoryStore;
struct TUserSettings;

// wParam of the editor messages that name the main window's editor.
constexpr int32_t MainWindowEditorID = 0;

// What the list shows, and an export names, for a note without a title.
extern const QString UntitledNote; // "未命名笔记"

// The sync mark a list item shows (bottom-right picture).
enum class TNoteSyncMark : uint8_t { None, NeedSync, Syncing };

// One row of the list as the view shows it: a copy taken when asked.
struct TNoteListRow {
  int32_t NoteID = 0;
  QString Title; // the title to show: "未命名笔记" for an untitled note
  TDateTime UpdatedTime = 0;
  TDateTime CreatedTime = 0;
  bool IsStarred = false;
  bool IsEncrypted = false;
  bool HasAttachment = false;
  TNoteSyncMark SyncMark = TNoteSyncMark::None;
};

// One item of the sort menu: a caption ("-" a separator) and its tag.
struct TSortMenuItem {
  QString Caption;
  int32_t Tag = 0;
};

class TQVUIMain_NoteList : public QObject, public TQVUIBaseMain_NoteList {
  Q_OBJECT

public:
  TQVUIMain_NoteList(TQVBaseApp *App, TQVBaseQuivetUser *AUser);
  ~TQVUIMain_NoteList() override;

  // --- index -----------------------------------------------------------
  int32_t GetNoteUIVirtualNodeCount() override;
  // Entry AIndex of the order index (nullptr outside it).
  PNoteListUIVirtualNode GetNoteUIVirtualNode(int32_t AIndex) override;
  int32_t OrderCount() const { return static_cast<int32_t>(fOrder.size()); }
  // The note of entry AIndex (nullptr outside the index), read from the
  // index itself: a walk over every entry reads one block in order instead
  // of a node spread over the heap per entry.
  PRT_Note NoteAt(int32_t AIndex) const;
  PNoteListUIVirtualNode FindNoteUIVirtualNode(int32_t ANoteID) const;
  // The row of order entry AIndex; NoteID 0 outside the index.
  TNoteListRow RowAt(int32_t AIndex) const;
  static TNoteListRow RowOf(const TRT_Note &ANote);

  void BeginUpdate() override {}
  void EndUpdate() override { RefreshUINoteList(); }
  void UpdateUINoteList() override;
  void RefreshUINoteList() override;
  PNoteListUIVirtualNode AddNoteUIVirtualNode(PRT_Note ANote) override;
  void ClearNoteUIVirtualNodes() override;
  // Grows the spare nodes' list to hold every node, touching its pages: the
  // first time the whole index is let go (a search leaving a large
  // category) then adds to it without a fault on the way to the search.
  // For idle time.
  void PrepareSpareNodes();
  // Takes the node out of the index; the caller lets it go (FreeNoteUIVirtualNode).
  void RemoveNoteUIVirtualNode(PNoteListUIVirtualNode ANoteNode) override;
  void FreeNoteUIVirtualNode(PNoteListUIVirtualNode ANoteNode);

  // --- modes -----------------------------------------------------------
  TUIMainNoteListGroupMode GetGroupMode() override { return fGroupMode; }
  void SetGroupMode(TUIMainNoteListGroupMode AValue) override;
  TUIMainNoteListSortMode GetSortMode() override { return fSortMode; }
  void SetSortMode(TUIMainNoteListSortMode AValue) override;
  TUIMainNoteListViewMode GetViewMode() override { return fViewMode; }
  void SetViewMode(TUIMainNoteListViewMode AValue) override;
  void SetCategoryUIVirtualNode(PCategoryTreeUIVirtualNode AValue) override;
  void SetIsSearchMode(bool AValue) { fUIBaseNoteListData.IsSearchMode = AValue; }
  void SetHighLightWords(const QString &AValue) { fUIBaseNoteListData.HighLightWords = AValue; }
  static QList<TSortMenuItem> SortMenuItems();
  // The effect of clicking the sort menu item with ATag.
  void SortMenuClick(int32_t ATag);

  // --- which notes are listed ------------------------------------------
  void UpdateValidNoteList(PRT_Category ACategory, PRT_Note AEditingNote) override;
  void UpdateAllValidNoteList() override;
  void DropMovedNote(PRT_Note ANote) override;
  void SortNoteUINode() override;
  // UpdateValidNoteList(ACategory, nullptr) and UpdateAllValidNoteList in
  // turns of the event loop (idea 6).
  void RelistInTurns(PRT_Category ACategory);
  void RelistAllInTurns();
  bool IsRelisting() const { return fRelist != nullptr; }
  // The work one turn of a relist may take before it hands the loop back.
  static constexpr std::chrono::microseconds DefaultRelistTurnBudget{4000};
  void SetRelistTurnBudget(std::chrono::microseconds AValue) { fRelistTurnBudget = AValue; }

  // --- commands --------------------------------------------------------
  void DeleteNotesEvent(QObject *Sender) override;
  void RestoreDeletedNotesEvent(QObject *Sender) override;
  void RestoreAllDeletedNotesEvent(QObject *Sender) override;
  void OpenNoteInNewWindowEvent(QObject *Sender) override;
  void AddNoteToTopBarEvent(QObject *Sender) override;
  void ExportNotesEvent(QObject *Sender) override;
  void NoteListControlKeyUp(QObject *Sender, uint16_t &Key, char16_t &KeyChar,
                            TShiftState Shift) override;
  void NoteListControlDblClick(QObject *Sender) override;
  // The question a delete of these notes asks (for deletes that start
  // elsewhere, such as a drop on the trash); true only on an explicit yes.
  bool ConfirmDeleteNotes(const TNoteNodeList &AList) { return ConfirmDeleteMany(AList); }
  // After the decrypt dialog opened ANoteID's note for deletion.
  void DeleteNoteAfterDecrypt(int32_t ANoteID);
  void ExportSingleNoteEvent(PRT_Note ANote, TImExportFileType AExportType);
  void ExportMultiNotesEvent(PNoteNodeList ANoteNodeList, TImExportFileType AExportType);

  // Dialogs the view answers: the save dialog (filter, filter index, default
  // extension, proposed name; the chosen file or empty) and the folder picker
  // (title, initial folder; the folder or empty).  Unassigned: cancelled.
  std::function<QString(const QString &AFilter, int32_t AFilterIndex, const QString &ADefExt,
                        const QString &AProposed)>
      UIDoChooseSaveFile;
  std::function<QString(const QString &ATitle, const QString &AInitial)> UIDoChooseFolder;

signals:
  void ListChanged();
  void ModesChanged();

private:
  struct TOrderEntry {
    PNoteListUIVirtualNode Node; // nullptr while a relist sorts
    PRT_Note Note;
    double Date;                          // update or creation time (date modes)
    std::optional<QCollatorSortKey> Name; // the title's key (name modes)
    int32_t NoteID;                       // equal keys keep the order of the ids
  };
  using TOrderLess = bool (*)(const TOrderEntry &, const TOrderEntry &);
  enum class TOrderKey { None, UpdateTime, CreateTime, Name };
  // What a relist does with the editor at its end: what UpdateValidNoteList
  // does, or nothing, as UpdateAllValidNoteList.
  enum class TRelistEnd { PickEditorNote, KeepEditorNote };
  struct TRelist;

  TQVBaseLocalObjectsStore *Local() const;
  TQVBaseLocalNoteStore *Notes() const;
  TQVBaseLocalCategoryStore *Categories() const;
  static TOrderKey KeyOf(TUIMainNoteListSortMode AMode);
  TOrderKey OrderKey() const { return KeyOf(fSortMode); }
  static bool LessByDate(const TOrderEntry &A, const TOrderEntry &B);
  static bool LessByName(const TOrderEntry &A, const TOrderEntry &B);
  TOrderEntry EntryOf(PRT_Note ANote) const;
  void AddToOrder(PNoteListUIVirtualNode ANode);
  PNoteListUIVirtualNode AddToSlot(PNoteListUIVirtualNode &ASlot, PRT_Note ANote);
  PNoteListUIVirtualNode MarkListed(PRT_Note ANote);
  PNoteListUIVirtualNode TakeSpareNode();
  template <class TVisit>
  static void VisitCategoryNotes(PRT_Category ACategory, bool ARecurse, const TVisit &AVisit);
  static bool IsListed(const TRT_Note &ANote);
  bool ListedCategoryHolds(PRT_Note ANote) const;
  void RemoveInvalidNodes();
  void MarkAllStale();
  void RebuildFrom(const std::vector<PRT_Category> &ARoots, PRT_Note AEditingNote, bool &AFound,
                   bool ARecurse);
  std::vector<PRT_Category> RootsOf(PRT_Category ACategory) const;
  bool RecursesInto(PRT_Category ACategory) const;
  void StartRelist(PRT_Category ACategory, TRelistEnd AEnd);
  void CancelRelist();
  void PostRelistTurn();
  void RelistTurn();
  bool RelistStep(const QDeadlineTimer &ADeadline);
  bool KeyRelist(const QDeadlineTimer &ADeadline);
  bool ApplyRelist(const QDeadlineTimer &ADeadline);
  // Notes keyed or applied between two looks at a relist turn's deadline.
  static constexpr size_t RelistSliceNotes = 256;
  void FinishRelist();
  void PickEditorNote(PRT_Category ACategory);
  bool KeepsMovedNote(PRT_Category ACategory) const;
  void DefaultPick();
  void PostEditNote(uint32_t AMsg, int32_t ANoteID);
  PRT_Note EditorNote() const;
  void ClearEditorTemplate();
  PRT_Category ListedCategory(PRT_Note AFirst) const;
  PRT_Note FocusNote() const;
  void SelectedNotes(TNoteNodeList &AList) const;
  bool ConfirmDeleteOne(PRT_Note ANote);
  bool ConfirmDeleteMany(const TNoteNodeList &AList);
  void DeleteOneNote(PRT_Note ANote);
  void DeleteManyNotes(TNoteNodeList &AList);
  void AfterDelete(TNoteNodeList &AList, PRT_Category ACategory, int32_t ASelectedIndex);
  PRT_Note NeighbourNote(int32_t AIndex) const;
  void ClearNodeMap();
  template <class TMode>
  void ChangeMode(TMode &AField, TMode AValue, int32_t TUserSettings::*ASetting,
                  const TNotifyEvent &AViewCall);

  bool fIsFirstUpdate = true;
  // The nodes (fNodePool owns them all) by note id, and those let go.
  std::deque<TNoteListUIVirtualNode> fNodePool;
  QHash<int32_t, PNoteListUIVirtualNode> fNodeByID;
  std::vector<TOrderEntry> fOrder;
  std::vector<PNoteListUIVirtualNode> fSpareNodes;
  std::unique_ptr<TRelist> fRelist; // the relist in progress; null when none
  uint64_t fRelistGeneration = 0;   // counts relists: a posted turn of an earlier one does nothing
  std::chrono::microseconds fRelistTurnBudget = DefaultRelistTurnBudget;
  // The note its editor moved out of the listed category (DropMovedNote).
  struct TMovedOut {
    PRT_Category From = nullptr; // compared, never read
    int32_t NoteID = 0;
  } fMovedOut;
  TUIMainNoteListGroupMode fGroupMode = noteGrp_NoGroup;
  TUIMainNoteListSortMode fSortMode = noteSort_UpdateTimeDec;
  TUIMainNoteListViewMode fViewMode = noteView_Normal;
  QCollator fTitleOrder; // the user's locale (idea 3)
};
