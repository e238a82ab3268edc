// The note-list models: any list of notes (TQVUIBase_NoteList) and the note
// list of the main window (TQVUIBaseMain_NoteList).
//
// The list is made of TNoteListUIVirtualNode records that the concrete model
// keeps, one per shown note.  The main list shows the notes of one tree node
// (CategoryUIVirtualNode) or the results of a search, grouped, sorted and
// drawn as GroupMode, SortMode and ViewMode say.  It reaches the view only
// through the callbacks of TQVUIBaseMain_NoteListData, which the view fills
// in and clears; the view forwards control events to the Event slots.
#pragma once

#include "base/bases/qvbase_uievents.h"
#include "base/model/qvbase_classtype.h"

#include <QString>

class QObject;
class TQVBaseApp;
class TQVBaseQuivetUser;
class TQVUIBaseMain_Category;
class TQVUIBaseEditor;

enum TUIMainNoteListGroupMode : uint8_t {
  noteGrp_NoGroup,
  noteGrp_ByClass,
  noteGrp_ByDate,
  noteGrp_None
};

enum TUIMainNoteListSortMode : uint8_t {
  noteSort_UpdateTimeDec,
  noteSort_UpdateTimeInc,
  noteSort_CreateTimeDec,
  noteSort_CreateTimeInc,
  noteSort_NameAZ,
  noteSort_NameZA,
  noteSort_None
};

enum TUIMainNoteListViewMode : uint8_t { noteView_Normal, noteView_Summary, noteView_None };

class TQVUIBase_NoteList {
public:
  TQVUIBase_NoteList(TQVBaseApp *App, TQVBaseQuivetUser *AUser) : fApp(App), fUser(AUser) {}
  virtual ~TQVUIBase_NoteList() = default;
  TQVUIBase_NoteList(const TQVUIBase_NoteList &) = delete;
  TQVUIBase_NoteList &operator=(const TQVUIBase_NoteList &) = delete;

  TQVBaseApp *App() const { return fApp; }
  TQVBaseQuivetUser *User() const { return fUser; }
  int32_t NoteUIVirtualNodeCount() { return GetNoteUIVirtualNodeCount(); }

  virtual int32_t GetNoteUIVirtualNodeCount() = 0;
  virtual PNoteListUIVirtualNode GetNoteUIVirtualNode(int32_t Index) = 0;
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  virtual void UpdateUINoteList() = 0;
  virtual void RefreshUINoteList() = 0;
  virtual PNoteListUIVirtualNode AddNoteUIVirtualNode(PRT_Note ANote) = 0;
  virtual void ClearNoteUIVirtualNodes() = 0;
  virtual void RemoveNoteUIVirtualNode(PNoteListUIVirtualNode ANoteNode) = 0;

protected:
  TQVBaseApp *fApp;
  TQVBaseQuivetUser *fUser;
};

struct TQVUIBaseMain_NoteListData {
  bool IsNeedUpdateUI = false;
  bool IsSearchMode = false;
  TQVUIBaseMain_Category *UICategoryCtrl = nullptr;
  TQVUIBaseEditor *UIEditorCtrl = nullptr;
  PCategoryTreeUIVirtualNode CategoryUIVirtualNode = nullptr; // the node whose notes are listed
  TNotifyEvent UIDoUpdateUINoteList;
  TNotifyEvent UIDoRefreshUINoteList;
  TNoteProc UIDoSetFocusNote;
  TNoteFunction UIDoGetFocusNote;
  TNoteProc UIDoRefreshNoteVisualItem;
  TNoteNodeListFunc UIDoGetAllNoteList;
  TNoteNodeListFunc UIDoGetSelectedNoteList;
  TProcObj UIDoClearSelectedNoteList;
  TIntFunc UIDoGetSelectedNoteIndex;
  TNoteByIntFunction UIDoGetNoteByIndex;
  int32_t NoteListCount = 0;
  QString HighLightWords; // the search words to mark
};

class TQVUIBaseMain_NoteList : public TQVUIBase_NoteList {
public:
  using TQVUIBase_NoteList::TQVUIBase_NoteList;

  // The flags, links and view callbacks, by their names.
  TQVUIBaseMain_NoteListData &Data() { return fUIBaseNoteListData; }
  TQVUIBaseMain_Category *CategoryCtrl() const { return fUIBaseNoteListData.UICategoryCtrl; }
  TQVUIBaseEditor *UIEditor() const { return fUIBaseNoteListData.UIEditorCtrl; }
  PCategoryTreeUIVirtualNode CategoryUIVirtualNode() const {
    return fUIBaseNoteListData.CategoryUIVirtualNode;
  }
  int32_t NoteListCount() const { return fUIBaseNoteListData.NoteListCount; }
  TUIMainNoteListGroupMode GroupMode() { return GetGroupMode(); }
  TUIMainNoteListSortMode SortMode() { return GetSortMode(); }
  TUIMainNoteListViewMode ViewMode() { return GetViewMode(); }

  virtual TUIMainNoteListGroupMode GetGroupMode() = 0;
  virtual void SetGroupMode(TUIMainNoteListGroupMode /*AValue*/) {}
  virtual TUIMainNoteListSortMode GetSortMode() = 0;
  virtual void SetSortMode(TUIMainNoteListSortMode /*AValue*/) {}
  virtual TUIMainNoteListViewMode GetViewMode() = 0;
  virtual void SetViewMode(TUIMainNoteListViewMode /*AValue*/) {}
  virtual void SetCategoryUIVirtualNode(PCategoryTreeUIVirtualNode /*AValue*/) {}
  virtual void DeleteNotesEvent(QObject * /*Sender*/) {}
  virtual void RestoreDeletedNotesEvent(QObject * /*Sender*/) {}
  virtual void RestoreAllDeletedNotesEvent(QObject * /*Sender*/) {}
  virtual void OpenNoteInNewWindowEvent(QObject * /*Sender*/) {}
  virtual void AddNoteToTopBarEvent(QObject * /*Sender*/) {}
  virtual void ExportNotesEvent(QObject * /*Sender*/) {}
  virtual void UpdateValidNoteList(PRT_Category /*ACategory*/, PRT_Note /*AEditingNote*/) {}
  virtual void UpdateAllValidNoteList() {}
  // ANote was moved to another category by its editor: the list lets it go
  // when the listed category no longer holds it, and the editor keeps it.
  virtual void DropMovedNote(PRT_Note /*ANote*/) {}
  virtual void SortNoteUINode() {}
  // AMenu: the view's menu that receives the sort items.
  virtual void MenuGenerate_SortNoteList(QObject * /*AMenu*/) {}
  virtual void NoteListControlKeyUp(QObject * /*Sender*/, uint16_t & /*Key*/,
                                    char16_t & /*KeyChar*/, TShiftState /*Shift*/) {}
  virtual void NoteListControlDblClick(QObject * /*Sender*/) {}

protected:
  TQVUIBaseMain_NoteListData fUIBaseNoteListData;
};
