// The note editor controller: the model behind every note editor view.
//
// It owns one editor core (and through it one editor view), decides when a
// note is loaded into the page, tracks what the user changed and writes the
// changes back: the body through the page's "saveNote();" answer, the note
// row through the note store.  Attachments, passwords, sharing, commands
// and templates are its other duties (qvui_editor_*.cpp).
//
// States of the shown note:
//
//   (page not loaded) --SetNote(n)--> n awaits the page; a later SetNote
//                     replaces it, so the newest ask wins
//   n awaiting --page loaded (ShowNoteAwaitingPage)--> SetNote(n), as below
//   empty --SetNote(n)--> loading --page: notifyNoteContentLoaded--> shown
//   shown --page: edit (DoContentEditChange)--> edited
//   edited --SaveCurrentNote: "saveNote();", answer (DoOnContentSave)--> shown
//   shown/edited --SetNote(m)--> SaveCurrentNote, then loading m
//   encrypted without a password session --SetNote--> locked (not in the page)
//   locked --CheckNotePwdEvent with the right password--> loading
//
// Saving rules:
//   1. A body is written only from the page's answer to a "saveNote();" that
//      this controller asked for (CurrentSaveContentNote); an answer with no
//      ask pending is ignored.  It is written as the note's pending body
//      (SaveNoteUpdateContent), encrypted with the password session's
//      password when the note has one; IsEncrypted follows the session.
//   2. The row is saved when a content, title, tag, reference or attachment
//      flag was set; the flags are cleared by the save and by every load.
//   3. An edit is never dropped for want of an answer: when the page does
//      not answer within EditorSaveWait, the content flag stays set and
//      SetNote keeps the note shown (the window asks again later).  A page
//      that no longer holds the note (its renderer ended, its frame went
//      elsewhere) is the exception: nothing is written, the stored body
//      stays, the page is loaded afresh with it and the person is told.
//   4. Hand-over with the sync: the body and remote version the page was
//      given are remembered (fShown).  A sync run that downloaded the note
//      meanwhile changed both; an answer arriving after that goes into a
//      conflict copy "<title>（内容副本）" and the note keeps the service's
//      body, which the page then shows.  Every written body moves the
//      note's change generation (MarkNoteSyncUpdate), so the replies to
//      requests that were out meanwhile leave the note pending; the note is
//      handed to the sync once, at the end of SaveCurrentNote, after every
//      part of the save is written.  When the sync's notice
//      arrives while the page holds an edit, the synced body goes into the
//      copy instead and the page's edit is written into the note later.
//   5. One note, several editors (the main window's, a note window, sticky
//      notes): a body one of them stores is shown by each other one that
//      holds no edit of its own (ShowStoredBody).  One that holds an edit
//      keeps it, and its answer then goes into a conflict copy as in rule
//      4, since its edit started from the body before that save.
#pragma once

#include "base/bases/tqvuibaseeditor.h"
#include "ui/editor/quivet_note_editor.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class TQVBaseLocalNoteStore;
class TQVBaseLocalAttachStore;
class TQVBaseLocalCategoryStore;
class TQVBaseLocalObjectsStore;

// The default title of a note without one.
extern const QString EditorUntitledNote; // "未命名笔记"

// One line of the editor's context menu; a caption "-" is a separator, an
// item without action a label.
struct TEditorMenuItem {
  QString Caption;
  QString Hint;
  std::function<void()> Action;
};

// What a share sends, read from the note when the share starts.
struct TShareNoteInfo {
  QString Title;
  QString RemoteID;
  TNoteAccessLevel Access = noteUnknown;
  QString PublicUrl;
};

// What a snapshot request needs, read on the UI thread.
struct TSnapshotRequest {
  QString Base; // the snapshot service, without the note id
  QString AuthHeader;
  QString UserAgent;
};

// Where the shares go; the snapshot service and the help page are the note
// service's.  The two outside share pages and their keys are settings beside
// the service addresses (values of "Software\Quivet\Service\"):
//   SinaSharePage  https://service.weibo.com/share/share.php
//   SinaAppKey, SinaFollowUid, QQAppKey   (no default: sent empty)
//   QQSharePage    https://share.v.t.qq.com/index.php
// A page set to an empty value turns its share off: the share menu hides it.
struct TShareSettings {
  QString SinaPage;      // the Sina Weibo share page
  QString SinaAppKey;    // 10 decimal digits
  QString SinaFollowUid; // the account the share page offers to follow
  QString QQPage;        // the Tencent Weibo share page ("/index.php")
  QString QQAppKey;      // 32 lower-case hexadecimal digits
  static TShareSettings FromRegistry();
};

// The limit rule of an added file: true when ASize may be added under
// AMaxFileSize (the account's value); else AErrorMsg says the limit.
bool CheckAttachFileSize(int64_t ASize, int64_t AMaxFileSize, QString &AErrorMsg);
// AName, or "name(n).ext" with the first n that no attachment of AList has.
QString UniqueAttachName(const TAttachNodeList &AList, const QString &AName);

class TQVUIEditor : public TQVUIBaseEditor {
public:
  TQVUIEditor(TQVBaseApp *App, TQVBaseQuivetUser *AUser, TfrmAppBaseForm *AOwnerForm);
  ~TQVUIEditor() override;

  TQVEditorCore *EditCore() const { return fEditCore.get(); }
  bool IsSaveingCurrentNote() const { return fIsSaveingCurrentNote; }
  TChrome_EditorView *View() const { return fEditCore->Chromium(); }
  // A note (or none) was asked for before the page had loaded; it goes in
  // once the page has.
  bool IsNoteAwaitingPage() const { return fNoteAwaitingPage.has_value(); }

  // --- loading, change tracking, saving ---
  void SetNote(PRT_Note AValue) override;
  void ReloadNote() override { LoadEditorNote(Note()); }
  void LoadEditorNote(PRT_Note ANote);
  // Another editor stored ANote's body: this one shows the stored body when
  // it shows ANote and holds no change of its own, which its next save keeps
  // (rule 5).
  void ShowStoredBody(PRT_Note ANote);
  void SaveCurrentNote(bool ASubmit) override;
  bool SaveCurrentStickyNote(PRT_Note ANote, const QString &AStickNoteTitle);
  // The page's answer to "saveNote();"; true when its body was written into
  // the note that asked (not a conflict copy, not kept in the page).
  bool DoOnContentSave(const QString &Value, bool AIsForceSave);
  void DoOnStickyContentSave(const QString &Value, bool AIsForceSave);
  void SyncNewNote();
  void edNoteTitleChangeEvent(QObject *Sender) override;
  void UpdateNoteTag(const QString &AValue) override;
  void NotifySyncStatusChange() override;
  void NotifyEditorFontChange() override;
  void SetHighLightWords(const QString &AValue) override;
  void SetFocusContent() override { fEditCore->SetFocus(); }
  void AwaitNote() override;
  void SetSize(int32_t AWidth, int32_t AHeight) override { fEditCore->SetSize(AWidth, AHeight); }
  void Debug() override;
  void DoContentEditChange();
  void DoContentLoaded();
  bool DoEditorKeyDown(int AKey);
  void DoCoreCallSync();
  static QString GetTitleFromHtml(const QString &AHtml);

  // --- passwords ---
  // The page holds ANote's opened body (not the password prompt): this
  // editor needs the note's password session to save it.
  bool ShowsOpened(PRT_Note ANote) const { return ANote && ANote == fShown.Note; }
  bool CheckNotePassword(const QString &APassword);
  void CheckNotePwdEvent(QObject *Sender) override;
  void edNotePwdKeyDownEvent(QObject *Sender, uint16_t &Key, char16_t &KeyChar,
                             TShiftState Shift) override;
  void EncryptNoteEvent(PRT_Note ANote) override;
  void DecryptNoteEvent(PRT_Note ANote) override;
  void DoRefreshNoteListStatusAfterDecryptNote(PRT_Note ANote);

  // --- attachments ---
  PRT_Attach AddFileAsNoteAttach(const QString &AFileName, const QString &AttachName,
                                 QString &AErrorMsg, bool AIsSkipInsertImageHtml);
  int32_t AddFilesAsNoteAttach(const QStringList &AFiles, bool AIsSkipInsertImageHtml) override;
  bool InsertImage(PRT_Note ANote, const QImage &graphic, const QString &fileName) override;
  bool InsertImageFile(PRT_Note ANote, const QString &fileName, const QString &attachname) override;
  PRT_Attach DoInsertImageFileAttach(PRT_Note ANote, const QString &AFileName,
                                     const QString &AttachName, TAttachmentType AttachType,
                                     bool AIsSkipInsertImageHtml);
  PRT_Attach DoInsertImageAttach(PRT_Note ANote, const QImage &AGraphic, const QString &AName);
  QString DoAddLocalFileAttach(const QString &AUrl, bool AIsSkipInsertImageHtml);
  // The page's picture dialog: the chosen path, which the page may then
  // name in addLocalFile once; "" when cancelled or no note can take it.
  QString DoGetLocalFileDialog(const QString &AFilter);
  // Pictures of a paste now name attachments of the note: its body changed.
  void DoPasteImagePathReplace();
  void DoDragDropFilesAttach(const QStringList &AFiles);
  std::unique_ptr<QIODevice> DoGetAttachStream(const QString &AUrl);
  // True for an address of one of the shown note's attachments on the files host.
  bool IsOwnResourceUrl(const QString &AUrl) const;
  void DeleteAttach(PRT_Attach Attach) override;
  void DeleteAttachs(PAttachNodeList Attachs) override;
  void AddAttachEvent(QObject *Sender) override;
  void SaveSelectedAttachEvent(QObject *Sender) override;
  void ExportSaveAttachEvent(QObject *Sender) override;
  void OpenSelectedAttachEvent(QObject *Sender) override;
  // The address by which the note's markup names the attachment.
  QString AttachUrl(PRT_Attach Attach) const;
  bool IsDelayRefreshAttachsActive() const { return fDelayRefreshAttachsTimer.isActive(); }

  // --- commands ---
  void DoEditorPopupMenu(const QString &WordCount);
  QList<TEditorMenuItem> EditorMenuItems();
  void DoPasteHtmlSourceUrl();
  void PrintNoteEvent(QObject *Sender) override;
  // The page printed for the shown note ("" without a note): its body with
  // its pictures inlined, so the page stands alone.
  QString PrintNoteHtml();
  void CaptureScreenEvent(QObject *Sender) override;
  void DoCaptureScreen() override;
  void ConvertTxtFormatEvent(QObject *Sender) override;
  void ViewNoteAddonInfoEvent(QObject *Sender) override;
  static QString DateInsertText(const QDateTime &ATime);

  // --- templates ---
  QString DoTemplateGetNoteContent();
  QString DoTemplateLoadResData(const QString &APath);
  QString DoTemplateGetResUrl(const QString &APath);
  QString DoTemplateAddAttach(const QString &AFile, const QString &AName);
  QString DoTemplateCommand(const QString &, const QString &) { return {}; }
  QString DoTemplateMapSchemeUrl(const QString &AUrl) { return AUrl; }
  QString DoTemplateLoadDataFrom(const QString &AKey);
  void DoTemplateSaveDataTo(const QString &AKey, const QString &AData);
  std::unique_ptr<QIODevice> DoGetNoteTemplateStream(const QString &AUrl);

  // --- sharing ---
  void ShareMailToEvent(QObject *Sender) override;
  void ShareToSinaEvent(QObject *Sender) override;
  void ShareToQQEvent(QObject *Sender) override;
  void ShareToWeiXinEvent(QObject *Sender) override;
  void OpenShareUrlEvent(QObject *Sender) override;
  void CopyShareUrlEvent(QObject *Sender) override;
  // The snapshot picture's address for a note, "" on any failure.
  QString GetNoteSnapshotUrl(const QString &ANoteID, int AWidth, int AHeight);
  // The share page addresses the two shares open.
  QString SinaShareUrl(const TShareNoteInfo &AInfo, const QString &APicture) const;
  QString QQShareUrl(const TShareNoteInfo &AInfo, const QString &APicture) const;
  // Waits for the running shares to end (the destructor does it too).
  void WaitShares();

  TShareSettings ShareSettings = TShareSettings::FromRegistry();

  // The window's own callbacks (besides the base's view callbacks).
  std::function<void()> OnContentEditChangeEvent;
  std::function<PRT_Note()> OnNewNote;
  std::function<void(const QList<TEditorMenuItem> &)> UIDoShowPopupMenu;
  // Desktop services; the defaults use the platform (dialogs, clipboard,
  // xdg-open), tests replace them.
  std::function<QStringList()> UIDoChooseAttachFiles;
  std::function<QString(const QString &AProposed)> UIDoChooseSaveFile;
  std::function<QString()> UIDoChooseFolder;
  std::function<void(const QString &)> SetClipboardText;
  std::function<void(const QString &)> OpenUrl;
  // Prints a page (UTF-8 HTML) through a new print control of the window;
  // the controller keeps the control until the next print or its own end.
  std::function<std::unique_ptr<QObject>(const QByteArray &)> OnPrintDocument;

private:
  void WireCore();
  TQVBaseLocalNoteStore *Notes() const;
  TQVBaseLocalAttachStore *AttachStore() const;
  TQVBaseLocalCategoryStore *Categories() const;
  // The account's record lock: a note's fields are read and changed by the
  // sync threads too, always under it.  Held only for the change itself,
  // never while the page or a window is asked something.  On the UI
  // thread the wait for it serves the calls other threads wait on.
  std::unique_lock<std::recursive_mutex> LockRecords() const;
  void Log(const QString &AMsg) const;
  void ClearChangeFlags();
  TQVUIBaseEditorChangeFlag &Flags() { return fUIBaseEditorData.EditorSession.ChangeFlag; }
  void ForgetPasswordSession(PRT_Note ANote);
  // A note's password session serves every editor that shows the note
  // opened (the main window's, a note window, a sticky note): the last one
  // to leave the note forgets it, so that the others still save it
  // encrypted.  An editor that shows the password prompt needs none, and
  // the note is locked again in it and in the next editor to show it.
  void LeaveNoteSession(PRT_Note ANote);
  // The stored body of an encrypted note is cipher text: each showing opens
  // it anew with the session's password, which is forgotten when it no
  // longer opens it (the note then shows locked).  Under the record lock.
  void OpenWithSession(PRT_Note ANote);
  // The body the page is to show (with ACopy), opened when encrypted; false
  // when the note is locked.
  bool CopyBodyToShow(PRT_Note ANote, bool ACopy, QString &ABody);
  // An encrypted note without a password session: not in the page.
  static bool IsLocked(PRT_Note ANote);
  void ShowLocked(PRT_Note ANote);
  // Waits up to ATimeout for the page's answer; true when none is pending.
  bool WaitContentAnswer(std::chrono::milliseconds ATimeout);
  void RememberShown(PRT_Note ANote);
  // The note asked for while the page was loading goes in now.
  void ShowNoteAwaitingPage();
  bool ChangedUnderEditor(PRT_Note ANote) const;
  void ShowStoredBodyInOtherEditors(PRT_Note ANote);
  void KeepConflictCopy(PRT_Note ANote, const QString &AValue);
  bool MakeConflictCopy(PRT_Note ANote, const QString &AValue);
  // The sync replaced the body of a note whose edit is still in the page:
  // the synced body goes into a copy, the page keeps the edit.
  void KeepServiceCopy(PRT_Note ANote);
  void ShowStoredAttachs(PRT_Note ANote);
  // The page lost the note it showed: the stored body stays, the page is
  // loaded afresh with it, and the person is told.
  void RecoverLostPage(PRT_Note ANote);
  QString StoredBody(PRT_Note ANote, const QString &AValue);
  void WriteBody(PRT_Note ANote, const QString &AValue);
  bool StoreEditedBody(PRT_Note note, const QString &Value, bool &ATitled);
  void RefreshNoteListItem(PRT_Note ANote);
  void PostMainFormCmd(int32_t ACode);
  // A note this editor made (a copy, a sticky note's note): the main
  // window's list shows it and the tree's counts follow.
  void ShowNewNoteInMainWindow();
  QString ChooseFolderDefault();
  PRT_Attach NewNoteAttach(PRT_Note ANote, const QString &AName, TAttachmentType AType);
  qint64 CopyFileToAttach(PRT_Attach AAttach, const QString &AFileName);
  // The attachment of AList that the markup names by AUrl.
  PRT_Attach FindAttachByUrl(const TAttachNodeList &AList, const QString &AUrl) const;
  // The stored bytes of AAttach; null when it has none.
  std::unique_ptr<QIODevice> AttachStream(PRT_Attach AAttach);
  QString InlinePictures(PRT_Note ANote, const QString &AHtml);
  // True when the page may have APath read: a file the user chose in the
  // page's dialog (used up by the read) or one in the account's temp folder.
  bool IsPageReadable(const QString &APath);
  void DelayRefreshAttachs();
  TShareNoteInfo ShareInfo(PRT_Note ANote);
  TSnapshotRequest SnapshotRequest() const;
  void StartShare(int AType);
  void RunShare(int AType, const TShareNoteInfo &AInfo);

  std::unique_ptr<TQVEditorCore> fEditCore;
  TQVBaseLocalObjectsStore *fLocal;
  bool fIsLoadingNote = false;
  bool fIsSaveingCurrentNote = false;
  QString fStickNoteTitle;
  QString fEditorWordCount;
  TfrmAppBaseForm *fNoteInfoForm = nullptr;
  QTimer fDelayRefreshAttachsTimer;
  QStringList fChosenFiles; // chosen in the page's dialog, not read yet
  QObject fContext;         // timers of this controller die with it
  std::unique_ptr<QObject> fPrintPreview;
  // The local id of the note asked for before the page had loaded (0: no
  // note), found again once it has: the note may be gone by then.
  std::optional<int32_t> fNoteAwaitingPage;
  // What the page was last given of the shown note (rule 4).
  struct {
    PRT_Note Note = nullptr;
    QString Checksum;
    QString Version;
    bool StoredElsewhere = false; // another editor stored the note since (rule 5)
  } fShown;
  // The running share threads, joined by WaitShares.
  struct TShares {
    std::mutex Lock;
    std::vector<std::thread> Threads;
  };
  std::unique_ptr<TShares> fShares;
  // Waits inside a save may run code that frees the controller.
  std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
};
