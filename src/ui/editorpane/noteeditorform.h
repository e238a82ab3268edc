// The stand-alone note window: a resizable top-level window with a drawn
// frame, its own tool bar, the editor pane (noteeditor_editor.h) and its own
// browser showing the editor page.  The UI manager makes one per note
// (ShowSingleNoteEditForm) and forgets it when it is freed.
//
// Life of a window:
//   made --Execute(note)--> shown; the page is made in the window's browser
//   panel and QuivetNoteEditorCmd_LoadNote waits for it (attempts 20 ms
//   apart, at most LoadNoteAttempts), then gives the note to the editor
//   shown --HideForm or minimised (its caption button, the window manager)-->
//   out of sight; the command window is asked to check the lock-on-minimise
//   setting (the base window posts it)
//   shown --CloseForm--> the note is saved (and queued for upload); a save
//   that cannot be done (the page kept the edit) keeps the window open with
//   a notice; otherwise the window closes and is freed
//
// The window holds its note by local id and finds the record in the store
// when it needs it, so a window never reaches a freed record.  Delays (the
// load wait, the 160 ms delayed focus) are tasks bound to the window: they
// end with it.  No handler pumps the event loop.
#pragma once

#include "ui/formbase/tfrmqvbase.h"
#include "ui/forms/qvuijsonform.h"

#include "base/model/qvbase_classtype.h"

#include <QPointer>
#include <QRect>

#include <memory>

#include <QListWidget>
class TfrmFind;
class TNoteEditorForm_Editor;
class TQVUINoteEditor;
class TQVUIEditor;
class TvgQVJuiBrowser;
class TvgTagTextBoxController;

// The window's private message, posted to itself; wParam is the code.
constexpr uint32_t QuivetNoteEditorCmd = 0x524;
constexpr int32_t QuivetNoteEditorCmd_LoadNote = 523;   // lParam: attempt, 0 at first
constexpr int32_t QuivetNoteEditorCmd_DelayFocus = 524; // lParam: 0

// The controller's record.
struct TUserNoteEditorJuiData {
  std::unique_ptr<TQVUINoteEditor> UIEditorCtrl; // the window's model
  TvgTagTextBoxController *TagCtrl = nullptr;    // the pane's tag box (owned by the pane)
  TWindowState FullScreenLastWindowState = wsNormal;
  QRect FullScreenLastRect;
  int32_t NoteID = 0; // the note the window edits, by local id
  std::unique_ptr<TNoteEditorForm_Editor> EditorCtrl;
  QPointer<TfrmFind> FindForm;
  bool DisableFormActiveDelayFocusTimer = false;
  QPointer<QListWidget> AttachList;
};

class TUserNoteEditorJuiCtrl : public TBaseVgJuiFormCtrl {
public:
  TUserNoteEditorJuiCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App, bool AIsOwned);
  ~TUserNoteEditorJuiCtrl() override;

  TUserNoteEditorJuiData &Data() { return fData; }
  TQVUINoteEditor *UIEditorCtrl() const { return fData.UIEditorCtrl.get(); }
  QListWidget *AttachList() const { return fData.AttachList; }
  void SetAttachList(QListWidget *AValue) { fData.AttachList = AValue; }
  TNoteEditorForm_Editor *EditorCtrl() const { return fData.EditorCtrl.get(); }

  // Shows the window with the note.
  void Execute(PRT_Note ANote);
  // True: the window takes the whole screen; false: back to before.
  void UIDoFullScreen(bool AValue);

private:
  TUserNoteEditorJuiData fData;
};

class TfrmNoteEditor : public TfrmBase {
public:
  static constexpr int LoadNoteAttempts = 150;
  static constexpr int LoadNoteInterval = 20;    // ms between attempts
  static constexpr int DelayFocusInterval = 160; // ms
  static inline const QString CloseSaveFailedHint =
      QStringLiteral("笔记未能保存，窗口保持打开。请稍后再关闭。");

  // AJuiFile: the theme's "NoteEditor" file; empty keeps the bare frame.
  TfrmNoteEditor(QWidget *AOwner, TQVBaseApp *App, TQVBaseQuivetUser *AUser,
                 const QString &AJuiFile = {});
  ~TfrmNoteEditor() override;

  TUserNoteEditorJuiCtrl *Ctrl() const { return fCtrl; }
  TQVUIEditor *Editor() const;
  TNoteEditorForm_Editor *EditorPane() const;
  TvgQVJuiBrowser *Browser() const { return fBrowser; }
  TResizeBorderSides &ResizeBorderSides() { return fResizeBorderSides; }

  void Execute(PRT_Note ANote);
  // The note the window's editor shows (nullptr before it took one).
  PRT_Note EditNote() const;
  // The note the window edits, found by its id; nullptr when gone.
  PRT_Note WindowNote() const;
  void UpdateSyncStatusDisplay();
  // The full-screen switch of the editor and the model.
  void FullScreenSwitch(QObject *Sender);
  // Opens the find bar on the window's editor.
  void CallFind(QObject *Sender);
  // Clicking into an untitled note's title empties the box.
  void NoteTitleMouseActivate();

  void CloseForm(QObject *Sender) override;
  void HideForm(QObject *Sender) override;
  void ShowForm(QObject *Sender) override;
  void MaximizeForm(QObject *Sender) override;

protected:
  qint64 WndProc(const qvplatform::WindowMessage &Message) override;
  void showEvent(QShowEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;
  void moveEvent(QMoveEvent *AEvent) override;
  void changeEvent(QEvent *AEvent) override;

private:
  void MakeGrips();
  void MakeAttachList();
  void MakeBrowser();
  void FormShowEvent();
  void FormActivateEvent();
  void DoLoadNote(int32_t AAttempt);
  void DoDelayFocus();
  void PostCmd(int32_t ACode, int32_t AParam, int ADelayMs);
  void RegisterEditor(bool ARegister);

  TUserNoteEditorJuiCtrl *fCtrl = nullptr;
  TvgQVJuiBrowser *fBrowser = nullptr;
  TResizeBorderSides fResizeBorderSides;
  bool fCloseAllowed = false;
};
