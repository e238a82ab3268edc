// The main-window model of one account.
//
// The model drives the main window without touching a control: it links the
// category-tree, note-list and editor models that the concrete model makes,
// and reaches its view only through the UIDo callbacks, which the view fills
// in when it is built and clears when it is destroyed (an empty callback is
// "no view").  The view forwards its control events to the Event slots.
// The account owns the model (UIMain) and frees it with itself.
#pragma once

#include "base/bases/qvbase_uievents.h"
#include "base/model/qvbase_classtype.h"

class QObject;
class TQVBaseApp;
class TQVBaseQuivetUser;
class TQVUIBaseMain_NoteList;
class TQVUIBaseMain_Category;
class TQVUIBaseEditor;

class TQVUIBaseFormMain {
public:
  TQVUIBaseFormMain(TQVBaseApp *App, TQVBaseQuivetUser *AUser) : fApp(App), fUser(AUser) {}
  virtual ~TQVUIBaseFormMain() = default;
  TQVUIBaseFormMain(const TQVUIBaseFormMain &) = delete;
  TQVUIBaseFormMain &operator=(const TQVUIBaseFormMain &) = delete;

  TQVBaseApp *App() const { return fApp; }
  TQVBaseQuivetUser *User() const { return fUser; }
  TQVUIBaseMain_NoteList *UINoteList() const { return fUINoteListCtrl; }
  void SetUINoteList(TQVUIBaseMain_NoteList *AValue) { fUINoteListCtrl = AValue; }
  TQVUIBaseMain_Category *UICategory() const { return fUICategoryCtrl; }
  void SetUICategory(TQVUIBaseMain_Category *AValue) { fUICategoryCtrl = AValue; }
  TQVUIBaseEditor *UIEditor() const { return fUIEditorCtrl; }
  void SetUIEditor(TQVUIBaseEditor *AValue) { fUIEditorCtrl = AValue; }

  // View callbacks, filled in and cleared by the view.
  TNotifyEvent UIDoUpdate;
  TNotifyEvent UIDoFoldLeft;
  TBoolProc UIDoFullScreen;
  TBoolFunc UIDoGetIsInFullScreen;
  TProcObj UIDoUpdateBookmark;
  TNotifyEvent UIDoCallSyncStatusChange;
  TNotifyEvent UIDoHide;
  TNotifyEvent UIDoShow;
  TNotifyEvent UIDoClose;

  virtual void AvatarClickEvent(QObject * /*Sender*/) {}
  virtual void PrintNoteEvent(QObject * /*Sender*/) {}
  virtual void EmptyTrashCategoryEvent(QObject * /*Sender*/) {}
  virtual void MainUIFoldEvent(QObject * /*Sender*/) {}
  virtual void SyncUIEvent(QObject * /*Sender*/) {}
  virtual void MainUIFullScreenEvent(QObject * /*Sender*/) {}
  virtual void LinkWeiXinEvent(QObject * /*Sender*/) {}
  virtual void NotifySyncStatusChange() {}
  virtual void NotifySyncNoteListEnd() {}
  virtual void Hide() {}
  virtual void Show() {}
  virtual void Close() {}

protected:
  TQVBaseApp *fApp;
  TQVBaseQuivetUser *fUser;
  TQVUIBaseMain_NoteList *fUINoteListCtrl = nullptr;
  TQVUIBaseMain_Category *fUICategoryCtrl = nullptr;
  TQVUIBaseEditor *fUIEditorCtrl = nullptr;
};
