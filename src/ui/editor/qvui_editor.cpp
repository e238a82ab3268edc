// The note editor controller: construction, loading, change tracking,
// saving and note passwords (see qvui_editor.h).
#include "ui/editor/qvui_editor.h"

#include "base/bases/qvbase_formmessages.h"
#include "base/bases/tbasenotetemplate.h"
#include "base/bases/tfrmappbaseform.h"
#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvbaseusersession.h"
#include "base/bases/tqvuibaseformmain.h"
#include "base/bases/tqvuibasemain_notelist.h"
#include "base/model/qvbase_datetime.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalattachstore.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/settings/tusersettings.h"
#include "platform/quivetappcmd.h"
#include "platform/uidispatcher.h"
#include "platform/windowregistry.h"

#include <QRegularExpression>
#include <QScopeGuard>

const QString EditorUntitledNote = QStringLiteral("未命名笔记");

namespace {

const QString kLogSource = QStringLiteral("qvui.editor");
const QString kWrongPassword = QStringLiteral("密码不正确，请重新输入。");
const QString kConflictSuffix = QStringLiteral("（内容副本）");
const QString kPageLostHint =
    QStringLiteral("编辑器页面出错，已重新载入笔记；最近未保存的修改没有保存。");
// How long SetNote waits for an answer still out after the save.
constexpr std::chrono::milliseconds kLateAnswerWait{110};

// Clears a flag when the scope ends, whatever way it ends.
struct TFlagScope {
  explicit TFlagScope(bool &AFlag) : fFlag(AFlag) { fFlag = true; }
  ~TFlagScope() { fFlag = false; }
  TFlagScope(const TFlagScope &) = delete;
  TFlagScope &operator=(const TFlagScope &) = delete;
  bool &fFlag;
};

} // namespace

TQVUIEditor::TQVUIEditor(TQVBaseApp *App, TQVBaseQuivetUser *AUser, TfrmAppBaseForm *AOwnerForm)
    : TQVUIBaseEditor(App, AUser, AOwnerForm), fEditCore(std::make_unique<TQVEditorCore>(App)),
      fLocal(AUser ? AUser->LocalStore() : nullptr) {
  fDelayRefreshAttachsTimer.setSingleShot(true);
  fDelayRefreshAttachsTimer.setInterval(2000);
  QObject::connect(&fDelayRefreshAttachsTimer, &QTimer::timeout, [this] {
    try {
      if (fUIBaseEditorData.UIDoUpdateAttachs)
        fUIBaseEditorData.UIDoUpdateAttachs(Note());
    } catch (...) {
      Log(QStringLiteral("refreshing the attachment list failed"));
    }
  });
  WireCore();
}

TQVUIEditor::~TQVUIEditor() {
  *fAlive = false;
  fDelayRefreshAttachsTimer.stop();
  WaitShares();
  if (Note())
    LeaveNoteSession(Note());
  try {
    ClearAttachNodeList(NoteAttachs(), true);
  } catch (...) {
  }
  fEditCore.reset();
}

void TQVUIEditor::WireCore() {
  TQVEditorCore &core = *fEditCore;
  core.DoEditorCoreCallSync = [this] { DoCoreCallSync(); };
  core.OnContentEditChange = [this] { DoContentEditChange(); };
  core.OnContentLoaded = [this] { DoContentLoaded(); };
  // Posted: the page reports its load from inside the call that made the
  // browser, while the window is still placing it.
  core.OnPageLoaded = [this] {
    QTimer::singleShot(0, &fContext, [this] { ShowNoteAwaitingPage(); });
  };
  core.OnDoContentSave = [this](const QString &html, bool force) { DoOnContentSave(html, force); };
  core.OnHandleKeyDownEvent = [this](int key) { return DoEditorKeyDown(key); };
  core.OnCallFind = [this] {
    if (fUIBaseEditorData.OnCallFind)
      fUIBaseEditorData.OnCallFind(nullptr);
  };
  core.OnCallMainFoldLeft = [this] {
    if (fUIBaseEditorData.OnCallMainFoldLeft)
      fUIBaseEditorData.OnCallMainFoldLeft(nullptr);
  };
  core.OnNotifyClosePopupMenu = [this] {
    if (App() && App()->UI())
      App()->UI()->CloseVGPopMenu();
  };
  core.Data().OnGetDefaultFont = [this] {
    return User() && User()->UserSetting() ? User()->UserSetting()->EditorFontName : QString();
  };
  core.Data().OnGetDefaultFontSize = [this] {
    return User() && User()->UserSetting() ? QString::number(User()->UserSetting()->EditorFontSize)
                                           : QString();
  };
  core.Data().UIDoPopupMenu = [this](const QString &count) { DoEditorPopupMenu(count); };
  core.Data().OnPasteHtml = [this] { DoPasteHtmlSourceUrl(); };
  core.Data().OnDoAddLocalFile = [this](const QString &url, bool skip) {
    return DoAddLocalFileAttach(url, skip);
  };
  core.OnGetLocalFileDialog = [this](const QString &filter) {
    return DoGetLocalFileDialog(filter);
  };
  core.OnNotifyPasteImagePathReplace = [this] { DoPasteImagePathReplace(); };
  // The page's mouse-up asks nothing of the controller: OnNotifyMouseUp stays
  // free for the window.
  core.OnDoInsertImageFile = [this](PRT_Note note, const QString &file, const QString &name,
                                    TAttachmentType type, bool skip) {
    return DoInsertImageFileAttach(note, file, name, type, skip);
  };
  core.OnDoInsertImage = [this](PRT_Note note, const QImage &image, const QString &name) {
    return DoInsertImageAttach(note, image, name);
  };
  core.OnDoDragDropFiles = [this](const QStringList &files) { DoDragDropFilesAttach(files); };
  core.OnGetStream = [this](const QString &url) { return DoGetAttachStream(url); };
  core.OnIsOwnResource = [this](const QString &url) { return IsOwnResourceUrl(url); };
  core.OnGetNoteTemplateStream = [this](const QString &url) {
    return DoGetNoteTemplateStream(url);
  };
}

// --- stores and small helpers ------------------------------------------------

TQVBaseLocalNoteStore *TQVUIEditor::Notes() const {
  return fLocal ? fLocal->Notes() : nullptr;
}

TQVBaseLocalAttachStore *TQVUIEditor::AttachStore() const {
  return fLocal ? fLocal->Attachs() : nullptr;
}

TQVBaseLocalCategoryStore *TQVUIEditor::Categories() const {
  return fLocal ? fLocal->Categories() : nullptr;
}

std::unique_lock<std::recursive_mutex> TQVUIEditor::LockRecords() const {
  return fLocal ? fLocal->LockRecordsServingUi() : std::unique_lock<std::recursive_mutex>();
}

void TQVUIEditor::Log(const QString &AMsg) const {
  if (fUser)
    fUser->QVLog(kLogSource, AMsg, true, 0);
}

void TQVUIEditor::ClearChangeFlags() {
  Flags() = TQVUIBaseEditorChangeFlag{};
}

void TQVUIEditor::Debug() {
  if (fUIBaseEditorData.UIDoDebug)
    fUIBaseEditorData.UIDoDebug(nullptr);
}

void TQVUIEditor::ForgetPasswordSession(PRT_Note ANote) {
  if (!ANote || !ANote->PasswordSession)
    return;
  ClearNotePasswordSession(*ANote->PasswordSession);
  delete ANote->PasswordSession;
  ANote->PasswordSession = nullptr;
}

void TQVUIEditor::LeaveNoteSession(PRT_Note ANote) {
  if (!ANote || !ANote->PasswordSession)
    return;
  if (App() && App()->UI() && App()->UI()->IsNoteShownElsewhere(this, ANote))
    return;
  ForgetPasswordSession(ANote);
}

bool TQVUIEditor::IsLocked(PRT_Note ANote) {
  return ANote && ANote->RemoteInfo.IsEncrypted && !ANote->PasswordSession;
}

void TQVUIEditor::ShowLocked(PRT_Note ANote) {
  // The page must not go on showing another body under this note, nor the
  // attachment list another note's attachments.
  fEditCore->SetNoteContent(QString());
  ClearAttachNodeList(NoteAttachs(), true);
  NoteAttachs().Note = nullptr;
  fShown = {};
  if (fUIBaseEditorData.UIDoLoadNote)
    fUIBaseEditorData.UIDoLoadNote(ANote);
}

void TQVUIEditor::RememberShown(PRT_Note ANote) {
  fShown.Note = ANote;
  fShown.Checksum = ANote ? ANote->LocalInfo.ContentChecksum : QString();
  fShown.Version = ANote ? ANote->RemoteInfo.QuivetRemoteVersion : QString();
  fShown.StoredElsewhere = false;
}

bool TQVUIEditor::ChangedUnderEditor(PRT_Note ANote) const {
  // A download brings a new body and a new version together; an upload of
  // our own body moves only the version, a lock or unlock only the body.
  // Another editor's save moves only the body, and says so (rule 5).
  return ANote && ANote == fShown.Note && ANote->LocalInfo.ContentChecksum != fShown.Checksum &&
         (ANote->RemoteInfo.QuivetRemoteVersion != fShown.Version || fShown.StoredElsewhere);
}

void TQVUIEditor::PostMainFormCmd(int32_t ACode) {
  TfrmAppBaseForm *mainForm = App() && App()->UI() ? App()->UI()->MainForm() : nullptr;
  qvplatform::WindowRegistry *windows = qvplatform::WindowRegistry::current();
  if (!mainForm || !windows)
    return;
  qvplatform::WindowMessage message;
  message.msg = QuivetMainFormCmd;
  message.wParam = ACode;
  message.lParam = 0;
  windows->postMessage(mainForm->Handle(), message);
}

void TQVUIEditor::ShowNewNoteInMainWindow() {
  PostMainFormCmd(QuivetMainFormCmd_UpdateUINoteList);
  PostMainFormCmd(QuivetMainFormCmd_RefreshUICategory);
}

void TQVUIEditor::RefreshNoteListItem(PRT_Note ANote) {
  TQVUIBaseFormMain *main = User() ? User()->UIMain() : nullptr;
  TQVUIBaseMain_NoteList *list = main ? main->UINoteList() : nullptr;
  if (list && list->Data().UIDoRefreshNoteVisualItem)
    list->Data().UIDoRefreshNoteVisualItem(ANote);
}

bool TQVUIEditor::WaitContentAnswer(std::chrono::milliseconds ATimeout) {
  if (!fUIBaseEditorData.CurrentSaveContentNote)
    return true;
  std::shared_ptr<bool> alive = fAlive;
  EditorWaitFor([&] { return !*alive || !fUIBaseEditorData.CurrentSaveContentNote; }, ATimeout);
  return *alive && !fUIBaseEditorData.CurrentSaveContentNote;
}

// --- loading -------------------------------------------------------------------

void TQVUIEditor::SetNote(PRT_Note AValue) {
  // What is typed for the page from here on is AValue's, even while the
  // page loads or the note shown is still being handed over: it goes to the
  // page once the page has taken AValue's body, or at once when no body is
  // given.
  AwaitNote();
  if (!View() || !View()->UrlLoaded()) {
    fNoteAwaitingPage = AValue ? AValue->BaseObj.ObjMemID : 0;
    return;
  }
  fNoteAwaitingPage.reset();
  std::shared_ptr<bool> alive = fAlive;
  TChrome_EditorView *view = View();
  const auto given = qScopeGuard([alive, view] {
    if (*alive)
      view->EndAwaitingBody();
  });
  if (AValue && AValue == Note())
    return;
  fIsLoadingNote = true;
  if (PRT_Note old = Note()) {
    SaveCurrentNote(true);
    if (!*alive)
      return;
    if (!WaitContentAnswer(kLateAnswerWait)) {
      if (!*alive)
        return;
      // The edit is still only in the page: the note stays shown (rule 3).
      Log(QStringLiteral("the page did not hand over note %1; it stays shown")
              .arg(old->BaseObj.ObjMemID));
      fIsLoadingNote = false;
      return;
    }
    // Forgotten only now, so an answer that came late was still encrypted.
    LeaveNoteSession(old);
  }
  fUIBaseEditorData.CurrentSaveContentNote = nullptr;
  fUIBaseEditorData.EditorSession.EditorNote = AValue;
  if (AValue) {
    fUIBaseEditorData.EditorSession.IsContentLoaded = false;
    if (IsLocked(AValue)) {
      ShowLocked(AValue);
    } else {
      LoadEditorNote(AValue);
      TBaseNoteTemplate *tpl = NoteTemplate();
      if (tpl && tpl->Mode() == tpModeNew && View())
        View()->NewNoteTemplate(tpl);
    }
  } else {
    fUIBaseEditorData.EditorSession.IsContentLoaded = true;
    fShown = {};
    if (fUIBaseEditorData.UIDoLoadNote)
      fUIBaseEditorData.UIDoLoadNote(nullptr);
    fEditCore->SetNoteContent(QString());
  }
  fIsLoadingNote = false;
  ClearChangeFlags();
}

void TQVUIEditor::AwaitNote() {
  if (View())
    View()->AwaitBody();
}

void TQVUIEditor::ShowNoteAwaitingPage() {
  if (!fNoteAwaitingPage)
    return;
  const int32_t id = *fNoteAwaitingPage;
  PRT_Note note = id != 0 && Notes() ? Notes()->FindNoteByLocalID(id) : nullptr;
  if (id != 0 && !note) {
    fNoteAwaitingPage.reset(); // deleted while the page loaded
    return;
  }
  SetNote(note);
}

void TQVUIEditor::LoadEditorNote(PRT_Note ANote) {
  if (!ANote)
    return;
  fIsLoadingNote = true;
  fChosenFiles.clear(); // a choice made for another body is not this one's
  // Kept only while the page holds this note's body: after an empty page
  // the note would otherwise be shown empty, and an edit saved over it.
  const bool keepPage =
      ANote == fShown.Note && ANote == NoteAttachs().Note && IsNoteContentChanged(ANote);
  QString body;
  if (!CopyBodyToShow(ANote, !keepPage, body)) {
    ShowLocked(ANote);
  } else if (!keepPage) {
    ClearAttachNodeList(NoteAttachs(), true);
    NoteAttachs().Note = ANote;
    if (AttachStore())
      AttachStore()->LoadNoteValidAttachs(ANote, &NoteAttachs());
    fEditCore->SetNoteContent(body);
    RememberShown(ANote);
    if (fUIBaseEditorData.UIDoShowEditor)
      fUIBaseEditorData.UIDoShowEditor(nullptr);
    if (fUIBaseEditorData.UIDoLoadNote)
      fUIBaseEditorData.UIDoLoadNote(ANote);
  }
  fIsLoadingNote = false;
  ClearChangeFlags();
}

// Under the record lock: a sync thread's upload loads and unloads the same
// body, and its save would write an opened body over the cipher text.
bool TQVUIEditor::CopyBodyToShow(PRT_Note ANote, bool ACopy, QString &ABody) {
  auto records = LockRecords();
  OpenWithSession(ANote);
  if (IsLocked(ANote))
    return false;
  if (ACopy && Notes() && Notes()->CopyNoteContent(ANote, ABody))
    Notes()->UnLoadNoteContent(ANote); // the page holds it from here
  // No opened body stays loaded, also when the page kept its own.
  if (ANote->RemoteInfo.IsEncrypted && ANote->RemoteInfo.ContentAccess && Notes())
    Notes()->UnLoadNoteContent(ANote);
  return true;
}

void TQVUIEditor::OpenWithSession(PRT_Note ANote) {
  if (ANote == Note() && ANote->RemoteInfo.IsEncrypted && ANote->PasswordSession &&
      !CheckNotePassword(ANote->PasswordSession->OriginPassword))
    ForgetPasswordSession(ANote);
}

void TQVUIEditor::ShowStoredBody(PRT_Note ANote) {
  const TQVUIBaseEditorChangeFlag &flags = Flags();
  if (!ANote || ANote != Note() || fIsSaveingCurrentNote)
    return;
  if (flags.IsContentChange || flags.IsTitleChange || flags.IsTagChange || flags.IsRefInfoChange ||
      flags.IsAttachChange) {
    // This page's edit started from the body before the other editor's
    // save: written over it, it would take that save away (rule 5).
    if (ANote == fShown.Note)
      fShown.StoredElsewhere = true;
    return;
  }
  // The page holds the body as it was before the other editor's save.
  fShown.Note = nullptr;
  LoadEditorNote(ANote);
}

// The other open editors of the note show what this editor has just
// stored, so that an edit made there later starts from it rather than
// writing over it.
void TQVUIEditor::ShowStoredBodyInOtherEditors(PRT_Note ANote) {
  if (App() && App()->UI())
    App()->UI()->NotifyNoteBodyStored(this, ANote);
}

// --- change tracking ------------------------------------------------------------

void TQVUIEditor::DoContentEditChange() {
  if (fIsLoadingNote || !fEditCore->BodyGiven() || IsLocked(Note()))
    return;
  Flags().IsContentChange = true;
  if (OnContentEditChangeEvent)
    OnContentEditChangeEvent();
}

void TQVUIEditor::DoContentLoaded() {
  fUIBaseEditorData.EditorSession.IsContentLoaded = true;
  Flags().IsContentChange = false;
  if (!HighLightWords().isEmpty())
    fEditCore->FindText(HighLightWords(), false);
}

// Words that go away take their marks out of the page: a search that was
// cleared, or a list that left its results, leaves no highlight behind.
void TQVUIEditor::SetHighLightWords(const QString &AValue) {
  const bool marked = !HighLightWords().isEmpty();
  TQVUIBaseEditor::SetHighLightWords(AValue);
  if (!AValue.isEmpty())
    fEditCore->FindText(AValue, false);
  else if (marked)
    fEditCore->CloseFindForm();
}

void TQVUIEditor::edNoteTitleChangeEvent(QObject *) {
  PRT_Note note = Note();
  if (fIsLoadingNote || !note)
    return;
  Flags().IsTitleChange = true;
  const QString title =
      fUIBaseEditorData.UIDoGetNoteTitle ? fUIBaseEditorData.UIDoGetNoteTitle() : QString();
  {
    auto records = LockRecords();
    if (title == note->RemoteInfo.NoteTitle)
      return;
    SetNoteTitle(note, title);
    MarkNoteChanged(note);
    MarkNoteSyncUpdate(note, false);
  }
  if (!title.isEmpty() && fUIBaseEditorData.UIDoRefreshNoteTitle)
    fUIBaseEditorData.UIDoRefreshNoteTitle(note);
}

void TQVUIEditor::UpdateNoteTag(const QString &AValue) {
  PRT_Note note = Note();
  if (!note)
    return;
  auto records = LockRecords();
  if (note->RemoteInfo.Tags == AValue)
    return;
  if (Categories())
    Categories()->ClearNoteTags(note, false);
  note->RemoteInfo.Tags = AValue;
  MarkNoteTagsChanged(note);
  MarkNoteSyncUpdate(note, false);
  Flags().IsTagChange = true;
  MarkNoteChanged(note);
  if (Categories())
    Categories()->SetNoteTags(note, true);
}

void TQVUIEditor::NotifyEditorFontChange() {
  if (TChrome_EditorView *view = View())
    view->RefreshEditorFont();
}

void TQVUIEditor::NotifySyncStatusChange() {
  PRT_Note note = Note();
  if (!note)
    return;
  if (!IsTitleChange() && fUIBaseEditorData.UIDoGetNoteTitle &&
      note->RemoteInfo.NoteTitle != fUIBaseEditorData.UIDoGetNoteTitle().trimmed() &&
      fUIBaseEditorData.UIDoRefreshNoteTitle)
    fUIBaseEditorData.UIDoRefreshNoteTitle(note);
  if (!IsTagChange() && fUIBaseEditorData.UIDoRefreshNoteTag)
    fUIBaseEditorData.UIDoRefreshNoteTag(note);
  if (fUIBaseEditorData.UIDoRefreshNoteCategory)
    fUIBaseEditorData.UIDoRefreshNoteCategory(note);
  ShowStoredAttachs(note);
  // A body the run brought in replaces a page that holds no edit; a page
  // holding an edit keeps it, and the run's body is kept as a copy.
  if (ChangedUnderEditor(note)) {
    if (IsContentChange())
      KeepServiceCopy(note);
    else
      LoadEditorNote(note);
  }
}

namespace {

bool SameAttachs(const TAttachNodeList &A, const TAttachNodeList &B) {
  PRT_AttachNode a = A.FirstAttach;
  PRT_AttachNode b = B.FirstAttach;
  for (; a && b; a = a->NextSibling, b = b->NextSibling) {
    if (a->AttachLocalID != b->AttachLocalID || !a->Attach != !b->Attach ||
        (a->Attach &&
         a->Attach->RemoteInfo.QuivetRemoteVersion != b->Attach->RemoteInfo.QuivetRemoteVersion))
      return false;
  }
  return !a && !b;
}

} // namespace

// Attachments a run added, replaced or took away: the list (and with it the
// panel) follows the stored ones.  The editor's own copies stay while the
// person's attachment change is not saved yet.
void TQVUIEditor::ShowStoredAttachs(PRT_Note ANote) {
  if (!AttachStore() || IsLocked(ANote) || NoteAttachs().Note != ANote || Flags().IsAttachChange)
    return;
  TAttachNodeList stored;
  stored.Note = ANote;
  AttachStore()->LoadNoteValidAttachs(ANote, &stored);
  if (!SameAttachs(stored, NoteAttachs())) {
    std::swap(stored, NoteAttachs());
    if (fUIBaseEditorData.UIDoUpdateAttachs)
      fUIBaseEditorData.UIDoUpdateAttachs(ANote);
  }
  ClearAttachNodeList(stored, true);
}

void TQVUIEditor::KeepServiceCopy(PRT_Note ANote) {
  if (!Notes())
    return;
  {
    auto records = LockRecords();
    if (!ANote->RemoteInfo.ContentAccess)
      Notes()->LoadNoteContent(ANote);
    PRT_Note copy =
        ANote->RemoteInfo.ContentAccess ? Notes()->NewNote(ANote->NoteCategory) : nullptr;
    if (!copy) {
      // Rule 4 still holds: the edit will go into a copy when it comes back.
      Log(QStringLiteral("no copy of the synced body of note %1 could be made")
              .arg(ANote->BaseObj.ObjMemID));
      return;
    }
    const QString stored = ANote->RemoteInfo.ContentAccess->NoteContent;
    Notes()->UnLoadNoteContent(ANote);
    SetNoteTitle(copy, ANote->RemoteInfo.NoteTitle + kConflictSuffix);
    copy->RemoteInfo.Tags = ANote->RemoteInfo.Tags;
    copy->RemoteInfo.SourceUrl = ANote->RemoteInfo.SourceUrl;
    copy->RemoteInfo.IsEncrypted = ANote->RemoteInfo.IsEncrypted;
    copy->RemoteInfo.Password = ANote->RemoteInfo.Password;
    copy->RemoteInfo.PasswordHint = ANote->RemoteInfo.PasswordHint;
    EnsureNoteContentAccess(copy->RemoteInfo, copy);
    copy->RemoteInfo.ContentAccess->NoteContent = stored;
    MarkNoteContentChanged(copy);
    MarkNoteSyncUpdate(copy, false);
    Notes()->SaveNoteUpdateContent(copy, true, static_cast<int32_t>(stored.size()));
    Notes()->SaveChange(nullptr, copy, true);
    Log(QStringLiteral("note %1 changed by a sync while edited; the synced body is kept in note %2")
            .arg(ANote->BaseObj.ObjMemID)
            .arg(copy->BaseObj.ObjMemID));
    // The page's text is now the one to write into the note.
    RememberShown(ANote);
  }
  ShowNewNoteInMainWindow();
}

void TQVUIEditor::RecoverLostPage(PRT_Note ANote) {
  fUIBaseEditorData.CurrentSaveContentNote = nullptr;
  Flags().IsContentChange = false;
  Log(QStringLiteral("the page lost note %1; its stored body stays and the page is reloaded")
          .arg(ANote->BaseObj.ObjMemID));
  if (App()) {
    App()->SetHint(kPageLostHint);
    App()->PostMessage(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_ShowHint, 1);
  }
  std::shared_ptr<bool> alive = fAlive;
  fEditCore->ReloadPage([this, alive, ANote] {
    if (!*alive || Note() != ANote)
      return;
    fShown = {};
    LoadEditorNote(ANote);
  });
}

bool TQVUIEditor::DoEditorKeyDown(int AKey) {
  if (AKey == 27 && fUIBaseEditorData.UIDoGetIsFullScreen &&
      fUIBaseEditorData.UIDoGetIsFullScreen()) {
    if (fUIBaseEditorData.UIDoFullScreenSwitch)
      fUIBaseEditorData.UIDoFullScreenSwitch(nullptr);
    return true;
  }
  if (AKey == 122 && fUIBaseEditorData.UIDoFullScreenSwitch) {
    fUIBaseEditorData.UIDoFullScreenSwitch(nullptr);
    return true;
  }
  return false;
}

void TQVUIEditor::DoCoreCallSync() {
  if (fIsSaveingCurrentNote)
    return;
  std::shared_ptr<bool> alive = fAlive;
  SaveCurrentNote(false);
  if (*alive && App() && App()->UserSession())
    App()->UserSession()->SyncUIEvent(nullptr);
}

QString TQVUIEditor::GetTitleFromHtml(const QString &AHtml) {
  static const QRegularExpression tag(QStringLiteral("<.*?>"),
                                      QRegularExpression::DotMatchesEverythingOption);
  QString text = AHtml;
  text.replace(tag, QStringLiteral("\r\n"));
  for (const QString &raw : text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
    QString line = raw;
    line.remove(QLatin1String("&nbsp;"));
    line = line.trimmed();
    if (line.isEmpty())
      continue;
    if (line.size() > 30) {
      // Thirty UTF-16 units, never half a surrogate pair.
      int cut = 30;
      if (line.at(cut - 1).isHighSurrogate())
        --cut;
      line.truncate(cut);
    }
    return line;
  }
  return EditorUntitledNote;
}

// --- saving -------------------------------------------------------------------------

void TQVUIEditor::SaveCurrentNote(bool ASubmit) {
  PRT_Note note = Note();
  if (!note || note == fUIBaseEditorData.CurrentSavingNote)
    return;
  std::shared_ptr<bool> alive = fAlive;
  TFlagScope saving(fIsSaveingCurrentNote);
  TAttachNodeList ids;
  if (NoteAttachs().Note == note)
    for (PRT_AttachNode node = NoteAttachs().FirstAttach; node; node = node->NextSibling)
      NewAttachNode(ids, node->Attach ? node->Attach->BaseObj.ObjMemID : node->AttachLocalID);
  fUIBaseEditorData.CurrentSavingNote = note;
  bool changed = false;
  bool bodyStored = false;
  if (IsContentChange() && !IsLocked(note)) {
    fUIBaseEditorData.CurrentSaveContentNote = note;
    fEditCore->SaveNoteContent(note);
    if (!*alive) {
      ClearAttachNodeList(ids, false);
      return;
    }
    // Without an answer the edit is still only in the page (rule 3), unless
    // the page no longer holds it.
    bodyStored = !fUIBaseEditorData.CurrentSaveContentNote;
    if (bodyStored)
      Flags().IsContentChange = false;
    else if (fEditCore->PageLostNote())
      RecoverLostPage(note);
    changed = true;
  }
  const QString box = fUIBaseEditorData.UIDoGetNoteTitle
                          ? fUIBaseEditorData.UIDoGetNoteTitle().trimmed()
                          : QString();
  TQVUIBaseEditorChangeFlag &flags = Flags();
  for (bool *flag : {&flags.IsTagChange, &flags.IsRefInfoChange, &flags.IsAttachChange}) {
    changed = changed || *flag;
    *flag = false;
  }
  bool defaultTitle = false;
  {
    auto records = LockRecords();
    if (IsTitleChange()) {
      if (box != note->RemoteInfo.NoteTitle) {
        SetNoteTitle(note, box);
        changed = true;
      }
    } else if (changed && note->RemoteInfo.NoteTitle.isEmpty()) {
      // Only a note the user changed gets the default title: merely viewing
      // an untitled note must not mark it changed.
      SetNoteTitle(note, box.isEmpty() ? EditorUntitledNote : box);
      defaultTitle = true;
    }
    if (changed) {
      note->RemoteInfo.UpdatedTime = NowDateTime();
      MarkNoteChanged(note);
      MarkNoteSyncUpdate(note, false);
      if (Notes())
        Notes()->SaveChange(nullptr, note, true);
    }
  }
  flags.IsTitleChange = false;
  if (defaultTitle && fUIBaseEditorData.UIDoRefreshNoteTitle)
    fUIBaseEditorData.UIDoRefreshNoteTitle(note);
  const PUserSettings settings = User() ? User()->UserSetting() : nullptr;
  if (ASubmit && settings && settings->IsSync_AutoSubmit &&
      (note->LocalInfo.SyncOp == soLocalCreate || note->LocalInfo.SyncOp == soLocalUpdate))
    User()->SyncQuivetSubmitNote(note->BaseObj.ObjMemID, note, &ids);
  ClearAttachNodeList(ids, false);
  fUIBaseEditorData.CurrentSavingNote = nullptr;
  if (bodyStored)
    ShowStoredBodyInOtherEditors(note);
}

QString TQVUIEditor::StoredBody(PRT_Note ANote, const QString &AValue) {
  if (!ANote->PasswordSession)
    return AValue;
  bool ok = false;
  const QString cipher =
      Notes()->EncryptNoteContent(ANote, AValue, ANote->PasswordSession->OriginPassword, ok);
  return ok ? cipher : QString();
}

void TQVUIEditor::WriteBody(PRT_Note ANote, const QString &AValue) {
  EnsureNoteContentAccess(ANote->RemoteInfo, ANote);
  ANote->RemoteInfo.ContentAccess->NoteContent = StoredBody(ANote, AValue);
  const bool encrypted = ANote->PasswordSession != nullptr;
  if (ANote->RemoteInfo.IsEncrypted != encrypted) {
    ANote->RemoteInfo.IsEncrypted = encrypted;
    MarkNoteChanged(ANote);
  }
}

// Writes the page's body into the note and saves it; false (the edit kept
// in the page) when it cannot be encrypted or written.  ATitled: the note
// took its title from the body.  Called under the record lock.
bool TQVUIEditor::StoreEditedBody(PRT_Note ANote, const QString &AValue, bool &ATitled) {
  if (ANote->PasswordSession && StoredBody(ANote, AValue).isEmpty() && !AValue.isEmpty()) {
    Flags().IsContentChange = true;
    Log(QStringLiteral("the body of note %1 cannot be encrypted; kept in the page")
            .arg(ANote->BaseObj.ObjMemID));
    return false;
  }
  const bool wasEncrypted = ANote->RemoteInfo.IsEncrypted;
  WriteBody(ANote, AValue);
  if (!Notes()->SaveNoteUpdateContent(ANote, true, static_cast<int32_t>(AValue.size()))) {
    ANote->RemoteInfo.IsEncrypted = wasEncrypted;
    Flags().IsContentChange = true;
    Log(QStringLiteral("the body of note %1 was not written; kept in the page")
            .arg(ANote->BaseObj.ObjMemID));
    return false;
  }
  MarkNoteSyncUpdate(ANote, false);
  if (ANote->LocalInfo.ContentChecksum != ANote->LocalInfo.LastRemoteContentChecksum)
    MarkNoteContentChanged(ANote);
  const QString title = ANote->RemoteInfo.NoteTitle.trimmed();
  ATitled = title.isEmpty() || title == EditorUntitledNote;
  if (ATitled)
    SetNoteTitle(ANote, GetTitleFromHtml(AValue));
  Notes()->SaveChange(nullptr, ANote, true);
  Notes()->UnLoadNoteContent(ANote);
  if (ANote == fShown.Note || !fShown.Note)
    RememberShown(ANote);
  return true;
}

bool TQVUIEditor::DoOnContentSave(const QString &Value, bool AIsForceSave) {
  (void)AIsForceSave;
  PRT_Note note = fUIBaseEditorData.CurrentSaveContentNote;
  if (!note || !Notes())
    return false;
  fUIBaseEditorData.CurrentSaveContentNote = nullptr;
  if (auto *ui = qvplatform::UiDispatcher::current())
    ui->wake();
  if (IsLocked(note)) {
    // Locked while the page still held it: no plain body over a locked note.
    Log(QStringLiteral("note %1 was locked before its body came back; not written")
            .arg(note->BaseObj.ObjMemID));
    return false;
  }
  bool conflict = false;
  bool titled = false;
  {
    auto records = LockRecords();
    conflict = ChangedUnderEditor(note);
    if (!conflict && !StoreEditedBody(note, Value, titled))
      return false;
  }
  if (conflict) {
    KeepConflictCopy(note, Value);
    return false;
  }
  if (titled && fUIBaseEditorData.UIDoRefreshNoteTitle)
    fUIBaseEditorData.UIDoRefreshNoteTitle(note);
  Flags().IsContentChange = false;
  RefreshNoteListItem(note);
  if (fUIBaseEditorData.OnAfterSaveContent)
    fUIBaseEditorData.OnAfterSaveContent(nullptr);
  return true;
}

void TQVUIEditor::KeepConflictCopy(PRT_Note ANote, const QString &AValue) {
  if (!MakeConflictCopy(ANote, AValue))
    return;
  Flags().IsContentChange = false;
  ShowNewNoteInMainWindow();
  LoadEditorNote(ANote);
}

bool TQVUIEditor::MakeConflictCopy(PRT_Note ANote, const QString &AValue) {
  auto records = LockRecords();
  PRT_Note copy = Notes()->NewNote(ANote->NoteCategory);
  if (!copy) {
    Flags().IsContentChange = true;
    Log(QStringLiteral("no conflict copy of note %1 could be made; the edit stays in the page")
            .arg(ANote->BaseObj.ObjMemID));
    return false;
  }
  SetNoteTitle(copy, ANote->RemoteInfo.NoteTitle + kConflictSuffix);
  copy->RemoteInfo.Tags = ANote->RemoteInfo.Tags;
  copy->RemoteInfo.SourceUrl = ANote->RemoteInfo.SourceUrl;
  if (ANote->PasswordSession) {
    copy->PasswordSession = new TNotePasswordSession{*ANote->PasswordSession};
    copy->RemoteInfo.Password = ANote->RemoteInfo.Password;
    copy->RemoteInfo.PasswordHint = ANote->RemoteInfo.PasswordHint;
  }
  WriteBody(copy, AValue);
  ForgetPasswordSession(copy);
  MarkNoteContentChanged(copy);
  MarkNoteSyncUpdate(copy, false);
  Notes()->SaveNoteUpdateContent(copy, true, static_cast<int32_t>(AValue.size()));
  Notes()->SaveChange(nullptr, copy, true);
  Log(QStringLiteral("note %1 changed by a sync while edited; the edit is kept in note %2")
          .arg(ANote->BaseObj.ObjMemID)
          .arg(copy->BaseObj.ObjMemID));
  return true;
}

// --- sticky notes ------------------------------------------------------------------

bool TQVUIEditor::SaveCurrentStickyNote(PRT_Note ANote, const QString &AStickNoteTitle) {
  if (!IsContentChange())
    return true;
  if (!fEditCore->IsInitialized())
    return false; // no page to ask: the save cannot start
  fStickNoteTitle = AStickNoteTitle;
  fEditCore->OnDoContentSave = [this](const QString &html, bool force) {
    DoOnStickyContentSave(html, force);
  };
  fEditCore->SaveNoteContent(ANote);
  return true;
}

void TQVUIEditor::DoOnStickyContentSave(const QString &Value, bool AIsForceSave) {
  if (Value.trimmed().isEmpty() && !AIsForceSave)
    return;
  if (!Note()) {
    SyncNewNote();
    if (!Note())
      return;
    {
      auto records = LockRecords();
      SetNoteTitle(Note(), fStickNoteTitle);
    }
    ShowNewNoteInMainWindow();
  }
  PRT_Note note = Note();
  fUIBaseEditorData.CurrentSaveContentNote = note;
  if (DoOnContentSave(Value, false))
    ShowStoredBodyInOtherEditors(note);
}

void TQVUIEditor::SyncNewNote() {
  if (Note() || !Notes() || !Categories())
    return;
  fUIBaseEditorData.EditorSession.EditorNote = Notes()->NewNote(Categories()->DefaultPrivate());
}

// --- passwords ----------------------------------------------------------------------

bool TQVUIEditor::CheckNotePassword(const QString &APassword) {
  PRT_Note note = Note();
  if (!note || !Notes())
    return false;
  bool wrong = false;
  const bool opened = [&] {
    // A submit thread loads and unloads the same note's body under the lock.
    auto records = LockRecords();
    if (!note->RemoteInfo.ContentAccess)
      Notes()->LoadNoteContent(note);
    TNoteContentAccess *content = note->RemoteInfo.ContentAccess;
    if (!note->RemoteInfo.IsEncrypted)
      return content != nullptr;
    if (!content)
      return false;
    bool ok = false;
    const QString plain = Notes()->DecryptNoteContent(note, content->NoteContent, APassword, ok);
    if (!ok) {
      content->NoteContent.clear();
      Notes()->UnLoadNoteContent(note);
      wrong = true;
      return false;
    }
    content->NoteContent = plain;
    if (!note->PasswordSession) {
      note->PasswordSession = new TNotePasswordSession{objUnknown, APassword};
      note->RemoteInfo.Password = Notes()->EncodePassword(APassword);
    }
    return true;
  }();
  if (wrong && App() && App()->UI())
    App()->UI()->ShowAppMsgHint(kWrongPassword, 2000, OwnerForm());
  return opened;
}

void TQVUIEditor::CheckNotePwdEvent(QObject *) {
  PRT_Note note = Note();
  if (!fUIBaseEditorData.UIDoGetNoteOriginPwdInput || !note)
    return;
  // From the check until the page has it the record holds the plain body: a
  // sync thread's save of the note meanwhile would write it over the cipher
  // text, and the note would stay marked locked with a body no password opens.
  auto records = LockRecords();
  if (!CheckNotePassword(fUIBaseEditorData.UIDoGetNoteOriginPwdInput()))
    return;
  // The session is made: the showing opens the stored body with it.
  if (note->RemoteInfo.ContentAccess && Notes())
    Notes()->UnLoadNoteContent(note);
  LoadEditorNote(note);
}

void TQVUIEditor::edNotePwdKeyDownEvent(QObject *Sender, uint16_t &Key, char16_t &KeyChar,
                                        TShiftState) {
  if (Key == 13 || KeyChar == 13)
    CheckNotePwdEvent(Sender);
}

void TQVUIEditor::EncryptNoteEvent(PRT_Note ANote) {
  if (Note() && App() && App()->UI())
    App()->UI()->ShowEncryptNoteForm(ANote);
}

void TQVUIEditor::DecryptNoteEvent(PRT_Note ANote) {
  if (!Note() || !App() || !App()->UI())
    return;
  std::weak_ptr<bool> alive = fAlive;
  App()->UI()->ShowDecryptNoteForm(ANote, [this, alive](PRT_Note note) {
    if (auto token = alive.lock(); token && *token)
      DoRefreshNoteListStatusAfterDecryptNote(note);
  });
}

void TQVUIEditor::DoRefreshNoteListStatusAfterDecryptNote(PRT_Note ANote) {
  TQVUIBaseFormMain *main = User() ? User()->UIMain() : nullptr;
  if (!main)
    return;
  PostMainFormCmd(QuivetMainFormCmd_UpdateUINoteList);
  if (main->UIEditor() && main->UIEditor()->Note() == ANote)
    main->UIEditor()->ReloadNote();
}
