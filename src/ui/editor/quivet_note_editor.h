// The editor core: the thin layer between a note editor controller and one
// editor view.
//
// It makes the view on first use (only when the browser engine starts),
// runs the editor page's functions, turns the view's events into its own and
// owns the clipboard paste rules.  It keeps no note data: a body passes
// straight through to the page or to the handlers.
//
// Asking the page for its body (SyncSaveNoteContent):
//
//   idle --SyncSaveNoteContent: IsSaving, run "saveNote();"--> saving
//   saving --page answers notifyNoteContentSave: OnDoContentSave--> idle
//   saving --5000 ms without an answer--> idle (nothing saved by this ask)
//
// The wait serves the UI thread's events and the UI dispatcher's waited
// calls, through which the page's answer and other threads' calls arrive.  Whatever runs inside it
// may free the core; the wait then returns without touching it (invariant 1).
//
// Invariants:
//   1. After a wait the core reads its members only when its life token
//      says it is still alive.
//   2. IsSaving is true only between "saveNote();" and the answer's handler
//      having returned, or the time-out.
//
// The clipboard is reached through ClipboardData (the system clipboard by
// default), so the paste rules run without a display in tests.
#pragma once

#include "ui/editor/qveditor_host_chrome.h"

#include "base/model/qvbase_classtype.h"

#include <QIODevice>
#include <QImage>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class QMimeData;
class TQVBaseApp;
class TfrmAppBaseForm;

// How long the core waits for the page's answer to "saveNote();".
constexpr std::chrono::milliseconds EditorSaveWait{5000};

// Serves the UI thread's events and the UI dispatcher's waited calls until
// ADone holds or ATimeout passed; ADone's answer at the end.  The page's
// answers arrive either way, depending on the engine.
bool EditorWaitFor(const std::function<bool()> &ADone, std::chrono::milliseconds ATimeout);

struct TQVEditorCoreData {
  std::unique_ptr<TChrome_EditorView> Chromium;
  TCefWindowHandle RootParentWindow = nullptr;
  bool IsSaving = false;
  std::function<void(const QString &)> UIDoPopupMenu;
  std::function<QString(const QString &, bool)> OnDoAddLocalFile;
  std::function<void()> OnPasteHtml;
  std::function<QString()> OnGetDefaultFont;
  std::function<QString()> OnGetDefaultFontSize;
};

class TQVEditorCore {
public:
  explicit TQVEditorCore(TQVBaseApp *App);
  ~TQVEditorCore();
  TQVEditorCore(const TQVEditorCore &) = delete;
  TQVEditorCore &operator=(const TQVEditorCore &) = delete;

  TQVEditorCoreData &Data() { return fEditorCoreData; }
  TChrome_EditorView *Chromium() const { return fEditorCoreData.Chromium.get(); }
  bool IsInitialized() const { return Chromium() != nullptr; }
  bool IsPreview() const { return false; }
  bool IsSaving() const { return fEditorCoreData.IsSaving; }

  // Makes the view the first time (when the engine starts) and gives it the
  // page; true once the view has its browser.
  bool InitializeHtmlEditor(TQVBaseApp *App, const QString &AEditorUrl, const QString &AuthToken,
                            TfrmAppBaseForm *AOwnerForm, TCefWindowHandle AParentHandle);

  // Asks the page for its body and waits for the answer (see the head).
  void SaveNoteContent(PRT_Note ANote);
  void SyncSaveNoteContent();
  // True when the page is known to hold no note any more: it answers that it
  // holds none (started again, its frame gone elsewhere) or answers nothing
  // (its renderer ended).  False when it holds one or cannot be asked.
  bool PageLostNote();
  // Loads the editor page afresh; AReloaded runs once it has loaded.
  void ReloadPage(std::function<void()> AReloaded);

  void SetNoteContent(const QString &AValue);
  // Whether the page was given a body since it (re)loaded: a key typed
  // before is not yet an edit of any note (the page carries it into the
  // body that comes and tells of the change then).
  bool BodyGiven() const { return fBodyGiven; }
  void InsertHtml(const QString &html);
  void SelectAll();
  void ClearFormat();
  bool ConvertNoteToTxtFormat();
  void DeleteSelected();
  void DoCut();
  void DoCopy();
  void DoTextPaste();
  bool DoPaste(bool IsCallByKey);
  void PasteAsText();
  void FindText(const QString &AFindText, bool IsNext);
  void CloseFindForm();
  void SetFocus();
  void SetSize(int AWidth, int AHeight);

  void InsertImage(const QImage &AGraphic, const QString &AFileName);
  void InsertImageFile(const QString &AFileName, const QString &AttachName,
                       TAttachmentType AttachType, bool AIsSkipInsertImageHtml);
  void InsertImageFromClipboard();

  // The HTML that PasteAsText inserts for a plain text.
  static QString PlainTextToHtml(const QString &AText);
  // The name of a picture pasted from the clipboard at ATime.
  static QString ClipboardPictureName(const QDateTime &ATime);

  std::function<PRT_Attach(PRT_Note, const QImage &, const QString &)> OnDoInsertImage;
  std::function<PRT_Attach(PRT_Note, const QString &, const QString &, TAttachmentType, bool)>
      OnDoInsertImageFile;
  std::function<void(const QString &, bool)> OnDoContentSave;
  std::function<void(const QStringList &)> OnDoDragDropFiles;
  std::function<bool(int)> OnHandleKeyDownEvent;
  std::function<void()> OnContentLoaded;
  // The page has loaded (once per view): a note asked for before can go in.
  std::function<void()> OnPageLoaded;
  std::function<void()> OnMouseActivate;
  std::function<void()> DoEditorCoreCallSync;
  std::function<void()> OnContentEditChange;
  std::function<void()> OnNotifyClosePopupMenu;
  std::function<void()> OnNotifyPasteImagePathReplace;
  std::function<void()> OnNotifyMouseUp;
  // The page's picture dialog (getLocalFileDialog): the chosen path or "".
  std::function<QString(const QString &AFilter)> OnGetLocalFileDialog;
  std::function<void()> OnCallMainFoldLeft;
  std::function<void()> OnCallFind;
  TOnGetStreamEvent OnGetStream;
  TUrlTestEvent OnIsOwnResource;
  TOnGetStreamEvent OnGetNoteTemplateStream;
  // The clipboard's contents, or null when there is no clipboard.
  std::function<const QMimeData *()> ClipboardData;

  int Left = -1;
  int Top = -1;
  int Width = -1;
  int Height = -1;

private:
  void WireView();
  void RunScript(const QString &ACode);
  void ContentSaved(const QString &AHtml);
  bool DoCallSync(bool IsCallByKey);

  TQVBaseApp *fApp;
  TQVEditorCoreData fEditorCoreData;
  bool fBodyGiven = false;
  std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
};
