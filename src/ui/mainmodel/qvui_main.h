// The model of the signed-in account's main window.
//
// TQVUIMain holds no window and no control.  It owns the three models of
// the main window, the category tree (TQVUIMain_Category), the note list
// (TQVUIMain_NoteList) and the main editor controller, links them with one
// another, answers the window's commands (sync, print, empty the trash,
// fold, full screen, avatar, WeChat link) through the services, and relays
// the sync's notices to the window.
//
// Ideas a reader needs:
//   1. The account owns the model (UIMain).  Create makes a model and hands
//      it to the account, which frees an earlier model of the account;
//      views hold the model through a QPointer and see it go.
//   2. The window is reached through the base's UIDo callbacks, which the
//      window fills in and clears; an unassigned callback is "no window".
//      SyncStatusChanged is emitted with every sync notice, for views bound
//      by signal.
//   3. The destructor frees the editor, the note list and the category
//      model in this order and touches neither the account nor any record:
//      at the account's own destruction its stores are already gone.
//   4. The editor controller comes from a maker the caller passes, so the
//      models do not depend on the editor library and its browser.
//   5. The main window's editor is named by MainWindowEditorID in the
//      messages the note list posts to the command window.
//
// Everything runs on the UI thread; the sync reaches the model through the
// UI manager's notices (run on the UI thread) and posted messages.
#pragma once

#include "base/bases/tqvuibaseformmain.h"
#include "ui/mainmodel/qvui_main_category.h"
#include "ui/mainmodel/qvui_main_notelist.h"

#include <QObject>

#include <functional>
#include <memory>

class TQVUIBaseEditor;

class TQVUIMain : public QObject, public TQVUIBaseFormMain {
  Q_OBJECT

public:
  using TEditorMaker =
      std::function<std::unique_ptr<TQVUIBaseEditor>(TQVBaseApp *, TQVBaseQuivetUser *)>;

  // A new model of AUser's main window, owned by AUser (UIMain); nullptr
  // without an account.  AMakeEditor makes the main editor controller (the
  // main window passes the editor library's, without a window yet).
  static TQVUIMain *Create(TQVBaseApp *App, TQVBaseQuivetUser *AUser,
                           const TEditorMaker &AMakeEditor);
  ~TQVUIMain() override;

  TQVUIMain_NoteList *NoteList() const { return fNoteList.get(); }
  TQVUIMain_Category *Category() const { return fCategory.get(); }

  void AvatarClickEvent(QObject *Sender) override;
  void PrintNoteEvent(QObject *Sender) override;
  void EmptyTrashCategoryEvent(QObject *Sender) override;
  void MainUIFoldEvent(QObject *Sender) override;
  void SyncUIEvent(QObject *Sender) override;
  void MainUIFullScreenEvent(QObject *Sender) override;
  void LinkWeiXinEvent(QObject *Sender) override;
  void NotifySyncStatusChange() override;
  void NotifySyncNoteListEnd() override;
  void Hide() override;
  void Show() override;
  void Close() override;

signals:
  void SyncStatusChanged();

private:
  TQVUIMain(TQVBaseApp *App, TQVBaseQuivetUser *AUser, const TEditorMaker &AMakeEditor);
  void Call(const TNotifyEvent &AEvent);

  std::unique_ptr<TQVUIBaseEditor> fEditor;
  std::unique_ptr<TQVUIMain_NoteList> fNoteList;
  std::unique_ptr<TQVUIMain_Category> fCategory;
};
