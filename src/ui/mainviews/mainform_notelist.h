// The view controller of the main window's note list: binds the note list
// model (TQVUIMain_NoteList) to the virtual list box.
//
// It fills the model's view callbacks, turns the model's order index into
// list nodes (with month headers when grouping by date), gives every shown
// item its style, texts and marks, runs the search of the window's search
// box through the account's search client, and opens the list's context
// menu and the sort menu.
//
// Ideas a reader needs:
//   1. Node kinds: NodeGroup (a month header; its caption in NoteText) and
//      NodeNote (VirtualItemObject is the note's UI node).  UI nodes live in
//      the model; a rebuild of the list is always made right after the
//      model's index changed, so no list node outlives its UI node.
//   2. Items are recycled by the list: an item reads its node's note when
//      it is filled or clicked, never keeps one.
//   3. Search.  The search task is the controller's.  Each search gets a
//      new session from the search client, which drops the answers of an
//      earlier or cancelled session, so a slow answer to "a" never mixes
//      into the results of "ab".  The search client keeps the address of
//      every task that ever searched, so the controller, when it goes,
//      cancels its session, clears the task's callbacks and leaves the task
//      to a process-wide list of retired tasks: no answer or end notice
//      reaches the controller afterwards, and the client never reads a
//      freed task.  Found notes get their rows as the client reports them,
//      a slice at a time, added after the rows already listed: neither a
//      report nor the end of a search lays out the whole list again.  A
//      search that ends without a note shows the window's not-found notice
//      until the next search or listing.
//   4. The editor switch posts the note's local id (QuivetAppEditNote with
//      the main window's editor id), never an address.
//   5. Drags of notes carry their local ids (the tree controller's
//      NoteIdsMimeType); the list accepts no drop.
//
// UI thread only.
#pragma once

#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbasesearchnoteengine.h"
#include "base/model/qvbase_classtype.h"
#include "ui/mainviews/tuimaindata.h"

#include <QMenu>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QLineEdit;
class QMimeData;
class TQVBaseQuivetUser;
class TQVUIMain_Category;
class TQVUIMain_NoteList;
class TSearchTextBoxHelper;
class TvgMenuPopup;
class TvgRectangle;
class TvgVirtualListBox;
class TvgVirtualListBoxItem;
struct TvgVirtualListNode;

struct TMainForm_NoteListCtrlData {
  PUIMainData MainData = nullptr;
  QPointer<TvgVirtualListBox> NoteList;
  QPointer<QWidget> MainForm;
  QPointer<TvgRectangle> NoteItemHover;
  // The search task: the search client keeps its address for good, so a
  // controller that goes leaves it behind, cancelled and silenced.
  std::unique_ptr<TQVSearchTask> SearchTask;
  // The nodes of the search task's CacheSearchNoteList, made in one block
  // rather than one allocation each: a search over tens of thousands of
  // notes starts within a frame.  Kept for the next search; its pages are
  // touched at idle before the first search (PrepareShownNotes).
  std::vector<TRT_NoteNode> ShownNotes;
  bool ShownNotesReady = false; // the block is prepared or a search uses it
  std::unique_ptr<TSearchTextBoxHelper> searchhelper;
};

class TMainForm_NoteListCtrl : public QObject {
public:
  enum : uint32_t { NodeGroup = 1, NodeNote = 2 };

  // AMainForm holds the search box "edtSearch" (a QLineEdit) and the sort
  // button "btnSortNoteList"; either may be missing.
  TMainForm_NoteListCtrl(TQVBaseApp *App, QWidget *AMainForm, TvgVirtualListBox *ANoteList,
                         PUIMainData AMainData, TQVBaseQuivetUser *AUser);
  ~TMainForm_NoteListCtrl() override;

  TMainForm_NoteListCtrlData &Data() { return fNoteListCtrlData; }
  TSearchTextBoxHelper *SearchHelper() const { return fNoteListCtrlData.searchhelper.get(); }

  // --- the model's view callbacks ------------------------------------------------
  void DoUIUpdateNoteList(QObject *Sender);
  void DoUIRefreshNoteList(QObject *Sender);
  void DoUIUpdateCategoryNoteList(QObject *Sender);
  void DoUIRefreshCategoryNoteList(QObject *Sender);
  void DoRefreshSearchNoteList();
  void AppendSearchRows();
  void DoUISetFocusNote(PRT_Note ANote);
  PRT_Note DoUIGetFocusNote();
  PRT_Note DoUIGetNoteByIndex(int32_t Index);
  int32_t DoUIGetSelectedNoteIndex();
  bool DoUIGetSelectedNoteList(PNoteNodeList AList);
  void DoUIClearSelectedNoteList();
  void DoUIRefreshNoteVisualItem(PRT_Note ANote);
  // The editor was switched to ANote: its row becomes the current one when
  // the list has no current row and at most one selected.
  void FocusEditedNote(PRT_Note ANote);
  // ANote is about to be shown from outside the list: the rows that stand
  // for other notes let go of the current row and the selection.
  void ReleaseRowsForNote(PRT_Note ANote);
  // The note of the list's top row as the rows are laid out (a descending
  // sort walks the model's index from its end), whether or not the rows are
  // made yet; nullptr for an empty list.
  PRT_Note TopListedNote() const;

  // --- search -----------------------------------------------------------------------
  void SearchStartedEvent();
  void DoClearSearchNoteList();
  void DoAddSearchNote(PRT_Note ANote);
  void DoOnSearchEnd(PQVSearchTask ASearchTask);
  // Shows or hides the window's "rtNotFind" notice.
  void ShowNotFound(bool AShow);

  // --- list ---------------------------------------------------------------------------
  TvgVirtualListNode *AddNoteUINode(PNoteListUIVirtualNode ANoteUINode);
  TvgVirtualListNode *AddGroupUINode(const QString &AGroupName);
  void NoteListControlChange();
  void InitListBoxItem(TvgVirtualListBoxItem *AItem, TvgVirtualListNode *ANode);
  void InitListBoxItemData(TvgVirtualListBoxItem *AItem, TvgVirtualListNode *ANode);
  void StarCheckBoxClick(TvgVirtualListBoxItem *AItem);
  void NoteListApplyResource();
  void NoteListMouseOverItem(TvgVirtualListBoxItem *AItem);
  bool NoteListMouseWheel();
  double NoteListGetSmallChange();
  void NoteListMouseUp(Qt::MouseButton AButton, QPoint AViewPos);
  void SortButtonMouseUp();
  // The drag data of the selected notes (their local ids).
  QMimeData *NoteListDragData(TvgVirtualListBoxItem *AItem);

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  TQVUIMain_NoteList *Model() const;
  TQVUIMain_Category *CategoryModel() const;
  TvgVirtualListBox *List() const { return fNoteListCtrlData.NoteList; }
  void HookList(bool AHook);
  void SetModelCallbacks(bool AFill);
  void BindSearchBox();
  static PRT_Note NoteOfNode(const TvgVirtualListNode *ANode);
  void AddCategoryNodes();
  void AddSearchRows(int32_t AFrom);
  void FillItemTexts(TvgVirtualListBoxItem *AItem, TvgVirtualListNode *ANode);
  void SetStatusPicture(TvgVirtualListBoxItem *AItem, PRT_Note ANote);
  void CacheShownNotes();
  void PrepareShownNotes();
  void ShowMenu(QWidget *ATarget, QPoint AGlobalPos);
  void AddMenuCommand(const QString &ACaption, std::function<void()> ACommand);
  void RetireSearchTask();
  void MarkSortMenu(TvgMenuPopup *APopup);

  TQVBaseApp *fApp;
  TQVBaseQuivetUser *fUser;
  TMainForm_NoteListCtrlData fNoteListCtrlData;
  // Held as widgets: the filter compares them while they are destroyed.
  QPointer<QWidget> fSearchBox; // a QLineEdit
  QPointer<QWidget> fSortButton;
  std::unique_ptr<QMenu> fPopMenu; // the context and sort menus' items
};
