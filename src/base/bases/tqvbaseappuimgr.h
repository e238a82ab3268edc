// The UI manager base: the one door through which non-visual code asks for
// anything visible.
//
// Which windows are open, the tray mode, dialogs and hints, confirmations,
// themes, locking and logging out, and the notices about sync progress all
// go through these slots.  The base does nothing in almost every slot; its
// one concrete class, in the application shell, opens the real windows.
// Callers (the sync threads, the user session) depend only on this class.
//
// Ideas a reader needs:
//   1. TQVBaseUIMgrData keeps one entry per kind of window that is open, or
//      nullptr.  The concrete manager makes, shows and frees the windows; a
//      window clears its own entries when it is destroyed (see
//      tfrmappbaseform.h), except ActiveEditorForm, which the main window and
//      the note window clear themselves.
//   2. The manager owns the open drawn popup menu (VGPopMenu) and frees it in
//      CloseVGPopMenu.
//   3. Every slot is for the UI thread.  Other threads reach it through the
//      thread's QVSync calls or by posting a command to the application.
#pragma once

#include "base/bases/qvbase_uievents.h"
#include "base/bases/tqvbaseapp.h"
#include "base/model/qvbase_classtype.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

class TfrmAppBaseForm;
class TQVBaseQuivetUser;
class TQVUIBaseAppFloatBar;
class TQVUIBaseEditor;

// Tray icon states; trayNone leaves the icon as it is.
enum TAppTrayMode : uint8_t { trayNone, trayNormal, trayLocked, traySyncing };

struct TQVBaseUIMgrData {
  TObjectType ObjType = objUnknown;
  TfrmAppBaseForm *FeedBackForm = nullptr;
  TfrmAppBaseForm *SettingsForm = nullptr;
  TfrmAppBaseForm *SplashForm = nullptr;
  TfrmAppBaseForm *LoginForm = nullptr;
  TfrmAppBaseForm *LoginExForm = nullptr;
  TfrmAppBaseForm *UnLockLocalUserForm = nullptr;
  TfrmAppBaseForm *MainForm = nullptr;
  TfrmAppBaseForm *ToolBarForm = nullptr;
  TfrmAppBaseForm *LinkWeiXinForm = nullptr;
  TfrmAppBaseForm *UserPayForm = nullptr;
  TfrmAppBaseForm *SendMailForm = nullptr;
  TfrmAppBaseForm *ActiveEditorForm = nullptr;
  QObject *PopMenu = nullptr;           // the platform popup menu, owned by the view layer
  std::unique_ptr<QObject> VGPopMenu;   // the open drawn popup menu
  QObject *VGActivePopupItem = nullptr; // the menu button whose popup is open
  QString UITheme;
};

class TQVBaseAppUIMgr {
public:
  static constexpr int32_t ProblemHintMs = 5000; // as long as a tray balloon stays

  explicit TQVBaseAppUIMgr(TQVBaseApp *App) : fApp(App) {}
  virtual ~TQVBaseAppUIMgr();
  TQVBaseAppUIMgr(const TQVBaseAppUIMgr &) = delete;
  TQVBaseAppUIMgr &operator=(const TQVBaseAppUIMgr &) = delete;

  TQVBaseApp *App() const { return fApp; }
  // The window entries, read and written through the record.
  TQVBaseUIMgrData &BaseUIData() { return fBaseUIData; }
  TfrmAppBaseForm *MainForm() const { return fBaseUIData.MainForm; }
  TfrmAppBaseForm *ActiveEditorForm() const { return fBaseUIData.ActiveEditorForm; }
  QObject *PopMenu() const { return fBaseUIData.PopMenu; }
  QObject *VGPopMenu() const { return fBaseUIData.VGPopMenu.get(); }
  void SetVGPopMenu(std::unique_ptr<QObject> AValue) { fBaseUIData.VGPopMenu = std::move(AValue); }
  QObject *VGActivePopupItem() const { return fBaseUIData.VGActivePopupItem; }
  void SetVGActivePopupItem(QObject *AValue) { fBaseUIData.VGActivePopupItem = AValue; }
  const QString &UITheme() const { return fBaseUIData.UITheme; }
  bool IsInTrayMode() { return GetIsInTrayMode(); }
  int32_t SingleNoteEditorCount() { return GetSingleNoteEditorCount(); }
  int32_t StickyNoteEditorCount() { return GetStickyNoteEditorCount(); }
  TQVUIBaseAppFloatBar *UIAppFloatBar() { return GetUIAppFloatBar(); }

  virtual bool GetIsInTrayMode() { return false; }
  virtual int32_t GetSingleNoteEditorCount() { return 0; }
  virtual TfrmAppBaseForm *GetSingleNoteEditor(int32_t /*Index*/) { return nullptr; }
  virtual int32_t GetStickyNoteEditorCount() { return 0; }
  virtual TfrmAppBaseForm *GetStickyNoteEditor(int32_t /*Index*/) { return nullptr; }
  virtual TQVUIBaseAppFloatBar *GetUIAppFloatBar() { return nullptr; }
  // Stores Value when it differs from UITheme.
  virtual void SetUITheme(const QString &Value);
  virtual void Initialize() {}
  virtual void Finalize() {}
  // Frees the open drawn popup menu, when there is one, and clears the entry.
  virtual void CloseVGPopMenu();
  virtual void ShowAppLoginForm() {}
  virtual void ShowAppAboutForm() {}
  virtual void ShowAppSplashForm() {}
  virtual void HideAppSplashForm() {}
  virtual void ShowAppFeedBackForm() {}
  virtual void ShowAppToolBar() {}
  virtual void HideAppToolBar() {}
  virtual void ShowAppUpdateForm() {}
  virtual void ShowUserLinkWeixinForm(TQVBaseQuivetUser * /*AUser*/) {}
  virtual void ShowUserPayForm(TQVBaseQuivetUser * /*AUser*/) {}
  virtual void ShowVIPGuide1Form() {}
  // Calls ShowVIPGuide1Form.
  virtual void ShowVIPGuide1FormEvent(QObject * /*Sender*/) { ShowVIPGuide1Form(); }
  virtual TfrmAppBaseForm *ShowMoveDataDialog() { return nullptr; }
  virtual void ShowAppSettingForm(TQVBaseQuivetUser * /*AUser*/) {}
  virtual void ShowNetSettingForm(TQVBaseQuivetUser * /*AUser*/) {}
  virtual void ShowAppMsgHint(const QString & /*AHint*/, int32_t /*AShowTick*/,
                              TfrmAppBaseForm * /*AParentForm*/) {}
  virtual void ShowUserMainForm(TQVBaseQuivetUser * /*AUser*/) {}
  virtual void ShowUserInfoForm(int32_t /*X*/, int32_t /*Y*/) {}
  virtual void ShowUserUnlockForm(TQVBaseQuivetUser * /*AUser*/) {}
  virtual void ShowThankFeedBack() {}
  virtual void ShowHintMailSent() {}
  virtual void ShowSendMailForm(const QString & /*ANoteRemoteID*/) {}
  virtual TfrmAppBaseForm *ShowNoteInfoForm(PRT_Note /*ANote*/, int32_t /*X*/, int32_t /*Y*/) {
    return nullptr;
  }
  virtual void ShowEncryptNoteForm(PRT_Note /*ANote*/) {}
  // After a successful decryption the dialog calls AOnAfterDecryptNote(ANote).
  virtual void ShowDecryptNoteForm(PRT_Note /*ANote*/, TNoteProc /*AOnAfterDecryptNote*/) {}
  virtual void ShowTrayBalloonHint(const QString & /*title*/, const QString & /*msg*/,
                                   TNotifyEvent /*AOnBalloonClick*/) {}
  // Something left out that the person must hear of: in the tray's balloon
  // and, as long as the balloon stays, over AOver (the main window when
  // null), since a desktop may have neither a tray nor a notification
  // service to show the balloon.
  void TellProblem(const QString &AMessage, TfrmAppBaseForm *AOver = nullptr) {
    ShowTrayBalloonHint(QStringLiteral("提示"), AMessage, nullptr);
    ShowAppMsgHint(AMessage, ProblemHintMs, AOver ? AOver : MainForm());
  }
  virtual void ShowUserLockSettingForm(TQVBaseQuivetUser * /*AUser*/) {}
  virtual void DoLockUserUI(TQVBaseQuivetUser * /*AUser*/) {}
  virtual void DoLogout(TQVBaseQuivetUser * /*AUser*/) {}
  virtual void DoUpdateTrayMode(TAppTrayMode /*AMode*/) {}
  virtual void NotifySyncStatusChange() {}
  // The account's editor font was changed: every open editor takes it.
  virtual void NotifyEditorFontChange() {}
  virtual void NotifySyncNoteListEnd() {}
  virtual void NewStickNoteForm(TQVBaseQuivetUser * /*AUser*/, PRT_Note /*ANote*/) {}
  virtual void NotifyStickNoteFormFree(TfrmAppBaseForm * /*AForm*/) {}
  virtual void ShowSingleNoteEditForm(TQVBaseQuivetUser * /*AUser*/, PRT_Note /*ANote*/) {}
  virtual void NotifyNoteEditorFormFree(TfrmAppBaseForm * /*AForm*/) {}
  // AStorer has just stored ANote's body: every other open editor of the
  // note (the main window's, note windows, sticky notes) is told.
  virtual void NotifyNoteBodyStored(TQVUIBaseEditor * /*AStorer*/, PRT_Note /*ANote*/) {}
  // True when an open editor other than AEditor shows ANote opened (its
  // body, not the password prompt).
  virtual bool IsNoteShownElsewhere(const TQVUIBaseEditor * /*AEditor*/, PRT_Note /*ANote*/) {
    return false;
  }
  // Path of the captured picture file; empty when nothing was captured.
  virtual QString DoCaptureScreenFile() = 0;
  // Saves the JPEG bytes as a temporary picture file; its path, or empty.
  virtual QString DoSaveTempGraphicFile(const QByteArray &AJpgGraphic) = 0;
  virtual void TryAskUnlockLocalUser() {}
  virtual bool TryAskUserConfirmDeleteNormalNote(bool &confirm) = 0;
  virtual bool TryAskUserConfirmDeleteTrashNote() = 0;
  virtual bool TryAskUserConfirmEmptyTrash() = 0;
  virtual bool TryAskUserConfirmDeleteCategory() = 0;
  // True without asking when confirm is false; otherwise asks with the
  // theme's dialog JuiCode, and confirm becomes false when the user chose
  // not to be asked again.
  virtual bool TryAskUserConfirm(const QString &JuiCode, bool &confirm) = 0;
  virtual void ShowQuivetEvent(QObject * /*Sender*/) {}
  virtual void SwitchShowHideQuivetEvent(QObject * /*Sender*/) {}
  virtual bool IsQuivetFunctionFormVisible() { return false; }
  virtual void HideQuivetFunctionForm() {}
  virtual void ShowQuivetFunctionForm() {}
  virtual void ShowSettingFormEvent(QObject * /*Sender*/) {}
  virtual void ShowAboutFormEvent(QObject * /*Sender*/) {}
  virtual void SwitchToolBarEvent(QObject * /*Sender*/) {}
  virtual void CallFeedBackEvent(QObject * /*Sender*/) {}
  virtual void CheckUpdateWithUIEvent(QObject * /*Sender*/) {}
  // ACheckCodeStream: the bytes of the check-code picture.
  virtual void DoRequstInputCheckCodeEvent(const QByteArray & /*ACheckCodeStream*/) {}
  virtual void ChangeTheme(const QString & /*ATheme*/) {}
  virtual void ChangeTheme_GrayEvent(QObject * /*Sender*/) {}
  virtual void ChangeTheme_BlackEvent(QObject * /*Sender*/) {}
  virtual void ChangeTheme_GreenEvent(QObject * /*Sender*/) {}
  virtual void ChangeTheme_TealEvent(QObject * /*Sender*/) {}
  virtual void ChangeTheme_HandEvent(QObject * /*Sender*/) {}
  virtual void ChangeTheme_BlueEvent(QObject * /*Sender*/) {}
  virtual void ChangeTheme_PinkEvent(QObject * /*Sender*/) {}
  virtual void SetActivePopupItem(QObject * /*AMenuButton*/) {}
  virtual void CheckUpdateUITimerEvent(PNormalTimerTask /*ATimerTask*/) {}

private:
  TQVBaseApp *fApp;
  TQVBaseUIMgrData fBaseUIData;
};
