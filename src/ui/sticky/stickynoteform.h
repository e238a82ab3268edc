// The sticky note: a small desktop window holding one note in the quick
// editor page.  No title box, tags or attachments: only the text, saved by
// itself a moment after each change.  It can be pinned above all windows,
// closed, or handed over to the main window.
//
// TfrmStickyNote is the window; its controller TUserStickyNoteJuiCtrl owns
// the window's note editor controller.  The window's three messages, all
// sent by the sticky note's own code:
//
//   QuivetStickyNoteActivate  posted  ActivateForm (at most one foreground
//                                     switch per ActivateThrottleMs)
//   QuivetStickyNoteAutoSave  posted  AutoDelaySave (one task of
//                                     AutoSaveDelayMs pending at most)
//   QuivetStickyNoteNewNote   called  NewNote (the first edit makes the note)
//
// Life of the text:
//
//   no note --first edit: NewNote--> note (empty body, sticky title)
//   note --edit: AutoSave task armed--> pending --2,500 ms: saved--> note
//   any --btnClose / window manager's close / sign-out / exit:
//         EnsureNoteSaved--> saved --> closed
//   any --btnFull: EnsureNoteSaved--> main window shows the note --> closed
//
// Invariants:
//   1. A sticky note never closes over text it could not save: a save that
//      cannot start, or that the page does not answer, leaves the window
//      shown with a notice (SaveFailedHint); only CloseUnsaved, used when
//      the process or the account is going away, closes anyway (logged).
//   2. Every timer task the controller keeps is disarmed in its destructor,
//      so no task reaches a freed window.
//   3. The editor controller is told of sync runs by the UI manager (its
//      NotifySyncStatusChange): a clean page reloads, a dirty one keeps its
//      text and the newer version goes into a conflict copy at the save.
//   4. The UI manager lists every sticky note window until its destructor
//      runs (NotifyStickNoteFormFree), so its list never names a freed one.
#pragma once

#include "base/bases/tqvbaseapp.h"
#include "ui/formbase/tfrmqvbase.h"
#include "ui/forms/juicontrols.h"
#include "ui/forms/qvuijsonform.h"

#include <QPointer>
#include <QSizeGrip>
#include <QString>

#include <functional>
#include <memory>

class TQVUIEditor;

constexpr uint32_t QuivetStickyNoteAutoSave = 0x539;
constexpr uint32_t QuivetStickyNoteNewNote = 0x66F;

// The pin state chosen last in this run; every new sticky note starts in it.
extern bool LastStickyNoteTopMost;

class TUserStickyNoteJuiCtrl : public TBaseVgJuiFormCtrl {
public:
  static constexpr int32_t AutoSaveDelayMs = 2500;
  static constexpr int32_t FocusDelayMs = 500;
  static constexpr uint32_t ActivateThrottleMs = 300;
  static const QString SaveFailedHint; // the notice of invariant 1

  TUserStickyNoteJuiCtrl(TfrmAppBaseForm *AForm, TQVBaseApp *App, bool AIsOwned);
  ~TUserStickyNoteJuiCtrl() override;

  TQVUIEditor *UIEditorCtrl() const { return fUIEditorCtrl.get(); }
  PRT_Note Note() const { return fNote; }
  const QString &StickyNoteTitle() const { return fStickyNoteTitle; }
  bool IsPinned() const { return fIsTopMost; }
  bool IsAutoSavePending() const { return fAutoSaveTimerTask != nullptr; }
  // The quick editor page; empty: the window shows without an editor.
  QString EditorPage;

  void AfterLoadJui() override;
  bool DoButtonClickEvent(const QString &AButtonName) override;
  void Execute(PRT_Note ANote);
  void ShowChrome();
  void UpdateChromeRect();
  void ActivateForm();
  void NewNote();
  void AutoDelaySave();
  PRT_Note DoOnNewNoteEvent();
  void SetTopMost(bool AValue);
  void ShowPinButtons(bool AValue);
  // Saves, then closes (invariant 1); true when the window closes.
  bool CloseAfterSaving();
  // Saves what it can and closes whatever the outcome (sign-out, exit).
  void CloseUnsaved();
  // The controller has let the window go: its close is not the person's.
  bool IsClosing() const { return fIsClosing; }

  // The tick clock of the activation throttle; tests set their own.
  std::function<uint32_t()> Ticks;
  // Forces the window to the foreground (the throttle counts these).
  std::function<void()> ForceForeground;

private:
  void ContentEditChangeEvent();
  void AutoSaveTimerEvent(PNormalTimerTask ATask);
  void DelayFocusEditorTimerEvent(PNormalTimerTask ATask);
  // Saves the page's text into the note; false when it is not saved.
  bool EnsureNoteSaved();
  void CloseAfterSave();
  void OpenInMainAfterSave();
  void CloseWindow();
  void PostNoteListUpdate();
  void PostToMainForm(int32_t ACode);
  void Log(const QString &AText) const;
  QWidget *Window() const;
  TfrmQVBase *QVForm() const;
  PNormalTimerTask ArmTask(int32_t AInterval, TNormalTimerEvent AHandler);
  static void Disarm(PNormalTimerTask &ATask);

  PRT_Note fNote = nullptr;
  std::unique_ptr<TQVUIEditor> fUIEditorCtrl;
  QString fStickyNoteTitle;
  PNormalTimerTask fAutoSaveTimerTask = nullptr;
  PNormalTimerTask fFocusTimerTask = nullptr;
  uint32_t fActiveFormTick = 0;
  bool fShowButtons = false;
  bool fIsClosing = false;
  QPointer<QWidget> Button_Unpin;
  QPointer<QWidget> Button_Pin;
  QPointer<QWidget> Layout_Editor;
  QPointer<QSizeGrip> SizeGrip;
  QPointer<TvgQVJuiBrowser> Browser;
};

class TfrmStickyNote : public TfrmBaseVG {
public:
  // AJuiFile: the theme's "StickyNote" file, empty when the theme has none;
  // AEditorPage: the quick editor page, empty when it is not installed.
  TfrmStickyNote(QWidget *AOwner, TQVBaseApp *App, TQVBaseQuivetUser *AUser,
                 const QString &AJuiFile, const QString &AEditorPage);
  ~TfrmStickyNote() override;
  static constexpr int DefaultSize = 260;

  TUserStickyNoteJuiCtrl *Ctrl() const { return fCtrl; }
  // Posts one of the window's own messages to it (wParam and lParam 0).
  void PostToWindow(uint32_t AMsg);
  void ShowForm(QObject *Sender) override;
  void SetvgCaption(const QString &AValue) override { setWindowTitle(AValue); }

protected:
  qint64 WndProc(const qvplatform::WindowMessage &Message) override;
  void closeEvent(QCloseEvent *AEvent) override;
  void showEvent(QShowEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void moveEvent(QMoveEvent *AEvent) override;

private:
  TUserStickyNoteJuiCtrl *fCtrl;
};
