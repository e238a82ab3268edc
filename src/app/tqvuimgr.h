// The UI manager: what the client shows, and when.
//
// Run modes (the application's AppUIRunMode): 0 undecided, 1 command-line run
// (no window at all: the application never makes a manager), 2 started in
// the tray (no splash, no start window: the client waits for its tray or a
// message), 3 the main window has been shown once.  The tray switch is a
// command-line argument containing "tray", tested while the mode is 0.
//
// Dialogs follow one pattern (OpenDialog):
//   1. the .jui file of the code in the current theme, else in "default";
//      no file: nothing is shown;
//   2. a dialog kept in a slot is reused when the slot is set;
//   3. a window is made with the account and a controller from the dialog
//      registry; a dialog whose controller nobody registered yet is not
//      shown (the client gives up as for a missing file);
//   4. the file is loaded into the window; a file that cannot be read or
//      parsed is logged with its error and the window is freed: no empty
//      dialog is ever shown.
// Confirmations (TryAskUserConfirm) run TConfirmDialogJuiCtrl modally; a
// missing or broken confirmation file counts as a refusal.
//
// Windows the manager keeps are in the base's slots; a window clears its own
// slots when destroyed, so a slot never names a freed window.  Everything
// runs on the UI thread; WaitSplashForm turns the loop while it waits.
#pragma once

#include "base/bases/tqvbaseappuimgr.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class TAppSettingJuiCtrl;
class TQVUIEditor;
class TdmAppController;
class TBaseVgJuiFormCtrl;
class TJuiDialogForm;
class TNoteImportManager;

class TQVUIMgr : public TQVBaseAppUIMgr {
public:
  static constexpr const char *SourceName = "quivet.app.uimgr";
  static constexpr int SplashWaitMs = 2500;
  static constexpr int ThankFeedbackMs = 3000;
  // How long the notice of a picture refused while locked stays.
  static constexpr int CaptureRefusedHintMs = 3000;

  using TDialogCtrlFactory = std::function<TBaseVgJuiFormCtrl *(TJuiDialogForm *AForm)>;
  using TMainFormFactory = std::function<TfrmAppBaseForm *(TQVBaseQuivetUser *AUser)>;

  // AArguments: the command line without the program name.
  TQVUIMgr(TQVBaseApp *App, QStringList AArguments);
  ~TQVUIMgr() override;

  // The controller of the dialog with this .jui code (owned by its window).
  void RegisterDialog(const QString &AJuiCode, TDialogCtrlFactory AFactory);
  // Makes the main window of an account; unset until the main window exists.
  TMainFormFactory MainFormFactory;
  // Recolours every window for a theme name; unset until the theme exists.
  std::function<void(const QString &)> OnThemeChanged;
  // Told when a sync run starts or ends, until the main model takes it.
  std::function<void()> OnSyncStatusChange;
  // Gives the settings dialog the desktop's services when it opens.
  std::function<void(TAppSettingJuiCtrl &)> OnSettingsOpened;
  // Gives the editor of a note window the desktop's services.
  std::function<void(TQVUIEditor &)> OnEditorMade;
  // Told just before the unlock prompt shows (each time it is shown).
  std::function<void(QWidget &APrompt)> OnUnlockPromptShowing;

  void Initialize() override;
  void Finalize() override;
  bool GetIsInTrayMode() override;
  void SetUITheme(const QString &Value) override;
  void ChangeTheme(const QString &ATheme) override { SetUITheme(ATheme); }
  void ChangeTheme_GrayEvent(QObject *) override { ChangeTheme(QStringLiteral("Gray")); }
  void ChangeTheme_BlackEvent(QObject *) override { ChangeTheme(QStringLiteral("black")); }
  void ChangeTheme_GreenEvent(QObject *) override { ChangeTheme(QStringLiteral("Green")); }
  void ChangeTheme_TealEvent(QObject *) override { ChangeTheme(QStringLiteral("Teal")); }
  void ChangeTheme_HandEvent(QObject *) override { ChangeTheme(QStringLiteral("Hand")); }
  void ChangeTheme_BlueEvent(QObject *) override { ChangeTheme(QStringLiteral("Blue")); }
  void ChangeTheme_PinkEvent(QObject *) override { ChangeTheme(QStringLiteral("Pink")); }

  void ShowAppLoginForm() override;
  void ShowAppAboutForm() override;
  void ShowAppSplashForm() override;
  void HideAppSplashForm() override;
  void ShowAppFeedBackForm() override;
  void ShowUserLinkWeixinForm(TQVBaseQuivetUser *AUser) override;
  void ShowUserPayForm(TQVBaseQuivetUser *AUser) override;
  void ShowVIPGuide1Form() override;
  TfrmAppBaseForm *ShowMoveDataDialog() override;
  void ShowAppSettingForm(TQVBaseQuivetUser *AUser) override;
  void ShowNetSettingForm(TQVBaseQuivetUser *AUser) override;
  void ShowUserLockSettingForm(TQVBaseQuivetUser *AUser) override;
  void ShowAppMsgHint(const QString &AHint, int32_t AShowTick,
                      TfrmAppBaseForm *AParentForm) override;
  void ShowUserMainForm(TQVBaseQuivetUser *AUser) override;
  void ShowUserInfoForm(int32_t X, int32_t Y) override;
  void ShowUserUnlockForm(TQVBaseQuivetUser *AUser) override;
  void ShowThankFeedBack() override;
  void ShowHintMailSent() override;
  void ShowSendMailForm(const QString &ANoteRemoteID) override;
  TfrmAppBaseForm *ShowNoteInfoForm(PRT_Note ANote, int32_t X, int32_t Y) override;
  void ShowEncryptNoteForm(PRT_Note ANote) override;
  void ShowDecryptNoteForm(PRT_Note ANote, TNoteProc AOnAfterDecryptNote) override;
  void DoLockUserUI(TQVBaseQuivetUser *AUser) override;
  void NotifySyncStatusChange() override {
    if (OnSyncStatusChange)
      OnSyncStatusChange();
    NotifyStickyNotesSyncStatus();
    NotifyNoteEditorsSyncStatus();
  }

  // The main window's editor, the note windows' and the sticky notes'.
  void NotifyEditorFontChange() override;

  // The capture window, modal; a visible main window hides meanwhile.
  QString DoCaptureScreenFile() override;
  void ShowAppToolBar() override;
  void HideAppToolBar() override;
  // The account remembers the choice; the toolbar opens through the
  // command window, or closes.
  void SwitchToolBarEvent(QObject *Sender) override;
  TQVUIBaseAppFloatBar *GetUIAppFloatBar() override;
  QString DoSaveTempGraphicFile(const QByteArray &AJpgGraphic) override;
  void TryAskUnlockLocalUser() override { ShowUserUnlockForm(CurrentUser()); }
  bool TryAskUserConfirmDeleteNormalNote(bool &confirm) override;
  bool TryAskUserConfirmDeleteTrashNote() override;
  bool TryAskUserConfirmEmptyTrash() override;
  bool TryAskUserConfirmDeleteCategory() override;
  bool TryAskUserConfirm(const QString &JuiCode, bool &confirm) override;

  void ShowQuivetEvent(QObject *Sender) override;
  void SwitchShowHideQuivetEvent(QObject *Sender) override;
  bool IsQuivetFunctionFormVisible() override;
  void HideQuivetFunctionForm() override;
  void ShowQuivetFunctionForm() override;
  void ShowSettingFormEvent(QObject *) override { ShowAppSettingForm(CurrentUser()); }
  void ShowAboutFormEvent(QObject *) override { ShowAppAboutForm(); }
  void CallFeedBackEvent(QObject *) override { ShowAppFeedBackForm(); }
  void CheckUpdateWithUIEvent(QObject *Sender) override;
  void ShowAppUpdateForm() override;
  // Closes the account's note windows (saved first), its settings window
  // and its import progress; the rest of sign-out is the session's.
  void DoLogout(TQVBaseQuivetUser *AUser) override;
  // The progress of the run AManager has just started, in a window of its
  // own (timportprogressjuictrl.h); a window of an earlier run goes.
  void ShowImportProgress(TNoteImportManager &AManager);

  // Turns the loop until the splash window is gone, at most SplashWaitMs;
  // then frees it.
  void WaitSplashForm();

  // The dialog pattern (see the head of this file); nullptr when nothing
  // can be shown.  ASlot, when given, keeps the window.
  TJuiDialogForm *OpenDialog(const QString &AJuiCode, TQVBaseQuivetUser *AUser,
                             TfrmAppBaseForm **ASlot = nullptr);

  // --- sticky notes and the tray (tqvuimgr_sticky.cpp) ---
  // The tray controller; the application owns it.  nullptr: no tray.
  TdmAppController *AppController = nullptr;
  int32_t GetStickyNoteEditorCount() override { return int32_t(fStickNoteEditList.size()); }
  TfrmAppBaseForm *GetStickyNoteEditor(int32_t Index) override;
  // Refused while the account is locked: nothing of its notes shows then.
  void NewStickNoteForm(TQVBaseQuivetUser *AUser, PRT_Note ANote) override;
  void NotifyStickNoteFormFree(TfrmAppBaseForm *AForm) override;
  void DoUpdateTrayMode(TAppTrayMode AMode) override;
  void ShowTrayBalloonHint(const QString &title, const QString &msg,
                           TNotifyEvent AOnBalloonClick) override;
  // Saves and frees every sticky note, last first (sign-out, exit).
  void CloseStickyNotes();
  // Note windows, one per note (tqvuimgr_noteeditors.cpp): kept in a list,
  // told of sync runs, hidden while the account is locked.
  void ShowSingleNoteEditForm(TQVBaseQuivetUser *AUser, PRT_Note ANote) override;
  void NotifyNoteEditorFormFree(TfrmAppBaseForm *AForm) override;
  int32_t GetSingleNoteEditorCount() override;
  TfrmAppBaseForm *GetSingleNoteEditor(int32_t AIndex) override;
  // The open window whose editor shows ANote, searched from the last.
  TfrmAppBaseForm *GetSingleNoteEditForm(PRT_Note ANote);
  // Each editor of the account but AStorer shows the stored body of ANote
  // when it shows ANote (TQVUIEditor::ShowStoredBody).
  void NotifyNoteBodyStored(TQVUIBaseEditor *AStorer, PRT_Note ANote) override;
  bool IsNoteShownElsewhere(const TQVUIBaseEditor *AEditor, PRT_Note ANote) override;

private:
  void NotifyNoteEditorsSyncStatus();
  // Each open editor of the account: the main window's, then the note
  // windows' and the sticky notes'.  A visit may turn the event loop (a
  // reload), and a window closed meanwhile is skipped.
  void ForEachOpenEditor(const std::function<void(TQVUIEditor &)> &AVisit);
  void HideNoteEditorsForLock();
  // A picture taken while the capture locked the account: deleted, with a
  // notice that it went nowhere.
  void RefuseCaptureWhileLocked(const QString &AFile);
  void ShowNoteEditorsAfterUnlock();
  void CloseNoteEditorsNow();
  std::vector<TfrmAppBaseForm *> fSingleNoteEditList;
  std::vector<QPointer<QWidget>> fLockHiddenNoteEditors;

  TQVBaseQuivetUser *CurrentUser() const;
  void Log(const QString &AText) const;
  void TestTraySwitch();
  QString JuiFile(const QString &AJuiCode) const;
  // Shows the dialog of AJuiCode, or brings the one already showing to the
  // front: asked for again, a dialog never opens twice.
  void OpenAndShow(const QString &AJuiCode, TQVBaseQuivetUser *AUser,
                   TfrmAppBaseForm **ASlot = nullptr, bool ACentre = false);
  // A notice without a controller: the theme's file in a new window, or
  // nullptr (logged) when it cannot be shown.
  TJuiDialogForm *LoadPlainDialog(const QString &AJuiCode);

  TAppSettingJuiCtrl *OpenSettings(TQVBaseQuivetUser *AUser);
  void RunPasswordDialog(TJuiDialogForm *AForm);
  void RegisterOwnDialogs();
  void RegisterMoreDialogs();
  void FreeSlot(TfrmAppBaseForm *&ASlot);
  void CloseImportProgress();
  void CloseUpdateForm();

  QStringList fArguments;
  QHash<QString, TDialogCtrlFactory> fDialogs;
  // The window OpenAndShow last made for each code (lower case), whether or
  // not a slot keeps it; cleared as the window goes.
  QHash<QString, QPointer<TJuiDialogForm>> fShownDialogs;
  // Freed with its account (DoLogout): it reads that account's manager.
  QPointer<TJuiDialogForm> fImportProgress;

  void HideStickyNotesWhileLocked();
  void NotifyStickyNotesSyncStatus();
  QList<TfrmAppBaseForm *> fStickNoteEditList; // the open sticky notes
  QList<QPointer<QWidget>> fLockHiddenNotes;   // hidden by the lock, shown at the unlock
};
