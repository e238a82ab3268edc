// The note editor model, and the model of a stand-alone note window.
//
// An editor model edits one note at a time (EditorSession) inside a window
// (OwnerForm): the main window's editor pane, a stand-alone note window or a
// sticky note.  It reaches its view only through the callbacks of
// TQVUIBaseEditorData, which the view fills in when it makes the model and
// clears before it frees it; the view forwards control events to the Event
// slots.  ChangeFlag records what the user changed since the note was
// loaded or last saved.
#pragma once

#include "base/bases/qvbase_uievents.h"
#include "base/model/qvbase_classtype.h"

#include <QString>
#include <QStringList>

class QImage;
class QObject;
class TQVBaseApp;
class TQVBaseQuivetUser;
class TfrmAppBaseForm;
class TBaseNoteTemplate;

struct TQVUIBaseEditorChangeFlag {
  bool IsContentChange = false;
  bool IsTitleChange = false;
  bool IsTagChange = false;
  bool IsRefInfoChange = false;
  bool IsAttachChange = false;
};

struct TQVUIBaseEditorSessionData {
  bool IsContentLoaded = false;
  TQVUIBaseEditorChangeFlag ChangeFlag;
  PRT_Note EditorNote = nullptr;
  TAttachNodeList NoteAttachs; // the note's attachments
};

struct TQVUIBaseEditorData {
  bool IsInFullScreen = false;
  TQVUIBaseEditorSessionData EditorSession;
  TStringFunction UIDoGetNoteOriginPwdInput; // the note password the user typed
  TStringFunction UIDoGetNoteTitle;          // the title as edited
  TNotifyEvent UIDoShowEditor;
  TNotifyEvent UIDoFullScreenSwitch;
  TNotifyEvent OnCallMainFoldLeft;
  TNotifyEvent OnCallFind;
  TBoolFunc UIDoGetIsFullScreen;
  TNoteProc UIDoUpdateAttachs;
  TNoteProc UIDoLoadNote;
  TAttachFunction UIDoGetSelectAttach;
  TAttachNodeListFunc UIDoGetSelectAttachs;
  TProcObj UIDoSetFocusContent;
  TNoteProc UIDoRefreshNoteTitle;
  TNoteProc UIDoRefreshNoteTag;
  TNoteProc UIDoRefreshNoteCategory; // the category box shows the note's category
  TNotifyEvent UIDoDebug;
  TNotifyEvent OnAfterSaveContent;
  TfrmAppBaseForm *OwnerForm = nullptr; // the window that holds the editor
  TBaseNoteTemplate *NoteTemplate = nullptr;
  PRT_Note CurrentSaveContentNote = nullptr;
  PRT_Note CurrentSavingNote = nullptr;
  QString HighLightWords;
};

class TQVUIBaseEditor {
public:
  TQVUIBaseEditor(TQVBaseApp *App, TQVBaseQuivetUser *AUser, TfrmAppBaseForm *AOwnerForm)
      : fApp(App), fUser(AUser) {
    fUIBaseEditorData.OwnerForm = AOwnerForm;
  }
  virtual ~TQVUIBaseEditor() = default;
  TQVUIBaseEditor(const TQVUIBaseEditor &) = delete;
  TQVUIBaseEditor &operator=(const TQVUIBaseEditor &) = delete;

  TQVBaseApp *App() const { return fApp; }
  TQVBaseQuivetUser *User() const { return fUser; }
  // The session, flags, links and view callbacks, by their names.
  TQVUIBaseEditorData &Data() { return fUIBaseEditorData; }
  PRT_Note Note() const { return fUIBaseEditorData.EditorSession.EditorNote; }
  TAttachNodeList &NoteAttachs() { return fUIBaseEditorData.EditorSession.NoteAttachs; }
  bool IsContentLoaded() const { return fUIBaseEditorData.EditorSession.IsContentLoaded; }
  bool IsInFullScreen() const { return fUIBaseEditorData.IsInFullScreen; }
  TfrmAppBaseForm *OwnerForm() const { return fUIBaseEditorData.OwnerForm; }
  TBaseNoteTemplate *NoteTemplate() const { return fUIBaseEditorData.NoteTemplate; }
  const QString &HighLightWords() const { return fUIBaseEditorData.HighLightWords; }
  bool IsContentChange() const { return ChangeFlag().IsContentChange; }
  bool IsTitleChange() const { return ChangeFlag().IsTitleChange; }
  bool IsTagChange() const { return ChangeFlag().IsTagChange; }
  bool IsRefInfoChange() const { return ChangeFlag().IsRefInfoChange; }

  virtual void SetNote(PRT_Note AValue) = 0;
  // Stores the text.
  virtual void SetHighLightWords(const QString &AValue) {
    fUIBaseEditorData.HighLightWords = AValue;
  }
  // Stores the object.
  virtual void SetNoteTemplate(TBaseNoteTemplate *AValue) {
    fUIBaseEditorData.NoteTemplate = AValue;
  }
  virtual void PrintNoteEvent(QObject * /*Sender*/) {}
  virtual void CaptureScreenEvent(QObject * /*Sender*/) {}
  virtual void ShareMailToEvent(QObject * /*Sender*/) {}
  virtual void ShareToSinaEvent(QObject * /*Sender*/) {}
  virtual void SaveSelectedAttachEvent(QObject * /*Sender*/) {}
  virtual void OpenSelectedAttachEvent(QObject * /*Sender*/) {}
  virtual void ShareToQQEvent(QObject * /*Sender*/) {}
  virtual void ShareToWeiXinEvent(QObject * /*Sender*/) {}
  virtual void CheckNotePwdEvent(QObject * /*Sender*/) {}
  virtual void OpenShareUrlEvent(QObject * /*Sender*/) {}
  virtual void CopyShareUrlEvent(QObject * /*Sender*/) {}
  virtual void EncryptNoteEvent(PRT_Note /*ANote*/) {}
  virtual void DecryptNoteEvent(PRT_Note /*ANote*/) {}
  virtual bool InsertImage(PRT_Note ANote, const QImage &graphic, const QString &fileName) = 0;
  virtual bool InsertImageFile(PRT_Note ANote, const QString &fileName,
                               const QString &attachname) = 0;
  virtual void SetFocusContent() {}
  // A note is on its way to the editor (a new note, given once the note
  // list has taken it): what is typed for its page from now on is that
  // note's.
  virtual void AwaitNote() {}
  virtual void DoCaptureScreen() {}
  virtual void ReloadNote() {}
  virtual void Debug() {}
  virtual void ExportSaveAttachEvent(QObject * /*Sender*/) {}
  virtual void AddAttachEvent(QObject * /*Sender*/) {}
  virtual void ConvertTxtFormatEvent(QObject * /*Sender*/) {}
  virtual void ViewNoteAddonInfoEvent(QObject * /*Sender*/) {}
  virtual void edNotePwdKeyDownEvent(QObject * /*Sender*/, uint16_t & /*Key*/,
                                     char16_t & /*KeyChar*/, TShiftState /*Shift*/) {}
  virtual void edNoteTitleChangeEvent(QObject * /*Sender*/) {}
  virtual int32_t AddFilesAsNoteAttach(const QStringList &AFiles, bool AIsSkipInsertImageHtml) = 0;
  virtual void DeleteAttach(PRT_Attach /*Attach*/) {}
  virtual void UpdateNoteTag(const QString & /*AValue*/) {}
  virtual void NotifySyncStatusChange() {}
  // The account's editor font was changed: the shown note takes it.
  virtual void NotifyEditorFontChange() {}
  virtual void DeleteAttachs(PAttachNodeList /*Attachs*/) {}
  virtual void SaveCurrentNote(bool ASubmit) = 0;
  virtual void SetSize(int32_t /*AWidth*/, int32_t /*AHeight*/) {}

protected:
  const TQVUIBaseEditorChangeFlag &ChangeFlag() const {
    return fUIBaseEditorData.EditorSession.ChangeFlag;
  }

  TQVBaseApp *fApp;
  TQVBaseQuivetUser *fUser;
  TQVUIBaseEditorData fUIBaseEditorData;
};

class TQVUIBaseFormNoteEditor {
public:
  TQVUIBaseFormNoteEditor(TQVBaseApp *App, TQVBaseQuivetUser *AUser) : fApp(App), fUser(AUser) {}
  virtual ~TQVUIBaseFormNoteEditor() = default;
  TQVUIBaseFormNoteEditor(const TQVUIBaseFormNoteEditor &) = delete;
  TQVUIBaseFormNoteEditor &operator=(const TQVUIBaseFormNoteEditor &) = delete;

  TQVBaseApp *App() const { return fApp; }
  TQVBaseQuivetUser *User() const { return fUser; }
  TQVUIBaseEditor *UIEditor() const { return fEditorCtrl; }
  void SetUIEditor(TQVUIBaseEditor *AValue) { fEditorCtrl = AValue; }
  TfrmAppBaseForm *Form() const { return fForm; }
  void SetForm(TfrmAppBaseForm *AValue) { fForm = AValue; }
  PRT_Note Note() const { return fNote; }

  TNotifyEvent UIDoFullScreenSwitch;

  // Stores the pointer.
  virtual void SetNote(PRT_Note AValue) { fNote = AValue; }
  virtual void NotifySyncStatusChange() = 0;

protected:
  TQVBaseApp *fApp;
  TQVBaseQuivetUser *fUser;
  TQVUIBaseEditor *fEditorCtrl = nullptr;
  TfrmAppBaseForm *fForm = nullptr;
  PRT_Note fNote = nullptr;
};
