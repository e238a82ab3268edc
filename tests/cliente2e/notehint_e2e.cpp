// A note's password hint through the assembled client, along every path a
// locked note takes: locked here in the encryption dialog, unlocked in the
// editor pane and its title edited, moved to another category, unlocked
// and locked again with a new hint, locked on another device and brought in
// by sync; and after each, what a person sees: the locked pane of the main
// window and of a note window (also one whose editor page comes only after
// the window gave up waiting for it), and the service's copy.  A sign-out
// and a new sign-in then read everything back from the account's files.  (The
// decryption dialog's showing of the hint is a row of client_e2e.cpp.)
#include "clientfixture.h"

#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/store/notecipher.h"
#include "sync/thttpsession.h"
#include "ui/dialogs/tencryptdialogjuictrl.h"
#include "ui/editorpane/noteeditorform.h"

#include <QJsonArray>
#include <QPointer>

using namespace qvplatform;

namespace {

const QString kNotePassword = QStringLiteral("secret1");
const QString kHint = QStringLiteral("生日 + the usual one");
const QString kNewHint = QStringLiteral("the new one");
const QString kPhoneHint = QStringLiteral("手机上的提示");
const QString kTitle = QStringLiteral("带提示.txt");
const QString kEditedTitle = QStringLiteral("改过标题的加密笔记");
const QString kPhoneTitle = QStringLiteral("手机加密的笔记");
const QString kPlainTitle = QStringLiteral("普通笔记.txt");

// The hint a window's password prompt shows, or why it shows none.
QString PromptHint(QWidget *AWindow) {
  QWidget *prompt = AWindow ? AWindow->findChild<QWidget *>(QStringLiteral("ltPassword")) : nullptr;
  if (!prompt || !prompt->isVisibleTo(AWindow))
    return QStringLiteral("<no password prompt>");
  auto *hint = AWindow->findChild<TvgQVJuiText *>(QStringLiteral("lblPwdHint"));
  return hint ? hint->Text() : QStringLiteral("<no hint label>");
}

class NoteHintEndToEnd : public ClientEndToEnd {
protected:
  // The hint of the note titled ATitle on the service, when it is there.
  std::optional<QString> ServiceHint(const QString &ATitle) {
    const QJsonObject state = fService.Control("GET", QStringLiteral("/control/state")).toObject();
    for (const QJsonValue &account : state.value(u"accounts").toArray())
      for (const QJsonValue &note : account.toObject().value(u"notes").toArray())
        if (note.toObject().value(u"title").toString() == ATitle)
          return note.toObject().value(u"passwordHint").toString();
    return std::nullopt;
  }
  void ShowMainWindow() {
    Post(QuivetAppCmd, QuivetAppCmd_ShowOrLogin, 0);
    ASSERT_TRUE(qvtest::waitUntil([this] { return IsShown(UI()->MainForm()); }, kWait));
  }
  void MakeNoteFromFile(const QString &ATitle) {
    const QString file = qvtest::makeTempDir(QStringLiteral("files")) + u'/' + ATitle;
    QFile text(file);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("a note's text");
    text.close();
    ASSERT_EQ(FromAnotherProgram(WM_COPYDATA, QuivetAppData_SendToFile, 0, AsCopyData(file)), 1);
    ASSERT_TRUE(qvtest::waitUntil([this, ATitle] { return HasNoteTitled(ATitle); }, kWait));
  }
  QString StoredHint(const QString &ATitle) const {
    PRT_Note note = User() ? NoteTitled(ATitle) : nullptr;
    return note ? note->RemoteInfo.PasswordHint : QStringLiteral("<no note>");
  }
  bool IsLockedWith(const QString &ATitle, const QString &AHint) const {
    PRT_Note note = User() ? NoteTitled(ATitle) : nullptr;
    return note && note->RemoteInfo.IsEncrypted && note->RemoteInfo.PasswordHint == AHint;
  }
  // Locks the note in the encryption dialog, as the note list's 加密 does.
  void LockInDialog(const QString &ATitle, const QString &AHint) {
    AnswerPasswordDialog<TEncryptDialogJuiCtrl>(
        [AHint](QWidget *AWindow) {
          Type(AWindow, "edtPwd", kNotePassword);
          Type(AWindow, "edtRePwd", kNotePassword);
          Type(AWindow, "edtPwdHint", AHint);
        },
        "btnEncrypt");
    MainEditor()->SetNote(NoteTitled(ATitle));
    MainEditor()->EncryptNoteEvent(NoteTitled(ATitle));
  }
  void UnlockInDialog(const QString &ATitle) {
    AnswerPasswordDialog<TDecryptDialogJuiCtrl>(
        [](QWidget *AWindow) { Type(AWindow, "edtPwd", kNotePassword); }, "btnDecrypt");
    MainEditor()->SetNote(NoteTitled(ATitle));
    MainEditor()->DecryptNoteEvent(NoteTitled(ATitle));
  }
  // Fills the password dialog of TCtrl with AFill and clicks its AButton.  A
  // dialog still open after the click refused what was typed (its warning
  // shows): the row fails, and the dialog is closed as a person closes it,
  // instead of the whole run waiting on it for ever.
  template <class TCtrl>
  static void AnswerPasswordDialog(std::function<void(QWidget *)> AFill, const char *AButton) {
    AnswerWindow([] { return ShownDialog<TCtrl>(); },
                 [AFill, AButton](QWidget *AWindow) {
                   AFill(AWindow);
                   Click(AWindow, AButton);
                   const QPointer<QWidget> open(AWindow);
                   QTimer::singleShot(0, AWindow, [open, AButton] {
                     if (!open || !open->isVisible())
                       return;
                     ADD_FAILURE() << "the password dialog stayed open after " << AButton;
                     static_cast<TJuiDialogForm *>(open.data())->CloseForm(nullptr);
                   });
                 });
  }
  QWidget *MainWindow() const { return dynamic_cast<QWidget *>(UI()->MainForm()); }
  // Picks another note and then this one, as a person does in the list:
  // a password typed for it before is forgotten, and its prompt is shown.
  void PickInList(const QString &ATitle) {
    MainEditor()->SetNote(NoteTitled(kPlainTitle));
    MainEditor()->SetNote(NoteTitled(ATitle));
  }
  // Types the password into the main window's prompt and presses Enter.
  void UnlockInPane() {
    auto *box = MainWindow()->findChild<QLineEdit *>(QStringLiteral("edtNotePwd"));
    ASSERT_NE(box, nullptr);
    box->setText(kNotePassword);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(box, &enter);
  }
  void TypeTitle(const QString &ATitle) {
    auto *main = dynamic_cast<TfrmMain *>(UI()->MainForm());
    auto *box =
        main ? qobject_cast<QLineEdit *>(main->Control(QStringLiteral("edtNoteTitle"))) : nullptr;
    ASSERT_NE(box, nullptr);
    box->setText(ATitle);
  }
  // The note list's drag to another category.
  void MoveToNewCategory(const QString &ATitle) {
    TQVBaseLocalObjectsStore *local = User()->LocalStore();
    TQVBaseLocalCategoryStore *categories = local->Categories();
    PRT_Category target = categories->NewCategory(categories->PrivateRoot());
    ASSERT_NE(target, nullptr);
    PRT_Note note = NoteTitled(ATitle);
    categories->SetNoteCategory(note, target);
    MarkNoteSyncUpdate(note, false);
    MarkNoteChanged(note);
    local->Notes()->SaveChange(nullptr, note, false);
  }
  // The hint a note window opened on the note shows.
  QString NoteWindowHint(const QString &ATitle) {
    Post(QuivetAppOpenNoteForm, 0, NoteTitled(ATitle)->BaseObj.ObjMemID);
    if (!qvtest::waitUntil([this] { return IsShown(UI()->GetSingleNoteEditor(0)); }, kWait))
      return QStringLiteral("<no note window>");
    auto *window = dynamic_cast<QWidget *>(UI()->GetSingleNoteEditor(0));
    const QString hint = PromptHint(window);
    window->close();
    return hint;
  }
  // Another device of the account locks a note of its own with a hint and
  // sends it to the service.
  void LockedOnAnotherDevice() {
    bool encrypted = false;
    const QString cipher = EncryptNoteText(QStringLiteral("<p>written on the phone</p>"),
                                           kNotePassword, User()->QuivetUserIDStr(), encrypted);
    ASSERT_TRUE(encrypted);
    THttpSession phone(fApp.get());
    phone.AddHeader(QStringLiteral("Authorization:") + fService.SignIn(kLogin, kPassword));
    QJsonValue reply;
    phone.PostJson(fService.BaseUrl() + QStringLiteral("/v2/note"),
                   QJsonObject{{"title", kPhoneTitle},
                               {"tags", QJsonArray()},
                               {"encrypted", true},
                               {"password", MakeNotePasswordVerifier(kNotePassword)},
                               {"passwordHint", kPhoneHint},
                               {"content", cipher}},
                   reply);
    ASSERT_FALSE(reply[u"id"].toString().isEmpty());
  }
  // The main window shows the note its editor holds: a locked note's
  // prompt with that note's hint, an open note without a prompt.
  bool ShowsItsNote() const {
    PRT_Note note = MainEditor()->Note();
    if (!note)
      return false;
    const bool locked = note->RemoteInfo.IsEncrypted && !note->PasswordSession;
    return PromptHint(MainWindow()) ==
           (locked ? note->RemoteInfo.PasswordHint : QStringLiteral("<no password prompt>"));
  }
  TfrmNoteEditor *NoteWindow() const {
    return dynamic_cast<TfrmNoteEditor *>(UI()->GetSingleNoteEditor(0));
  }
  // A real engine's editor page may come well after the window that waits
  // for it: the fake engine holds the page of the next window back.  A
  // window still open from the row before is closed and gone first.
  void OpenNoteWindowWithThePageHeld(const QString &ATitle) {
    if (TfrmNoteEditor *open = NoteWindow())
      open->close();
    // Until it has gone, the closed window would be raised for the note.
    ASSERT_TRUE(qvtest::waitUntil([this] { return UI()->GetSingleNoteEditorCount() == 0; }, kWait));
    fEngine.HoldPageLoads = true;
    Post(QuivetAppOpenNoteForm, 0, NoteTitled(ATitle)->BaseObj.ObjMemID);
  }
  // The window gave up waiting for its page and asked for its note anyway.
  bool NoteWindowWaitsForThePage() const {
    TfrmNoteEditor *window = NoteWindow();
    return window && IsShown(window) && fEngine.HasHeldPages() && window->Editor() &&
           window->Editor()->IsNoteAwaitingPage();
  }
  void LoadTheHeldPage() {
    fEngine.HoldPageLoads = false;
    EXPECT_EQ(fEngine.LoadHeldPages(), 1);
  }
  // The client drops a sync asked for within 3 s of a running one's start,
  // so a row's sync waits for the one before it to end.
  void SyncNow() {
    ASSERT_TRUE(qvtest::waitUntil([this] { return User() && !User()->IsSyncing(); }, kWait));
    Post(QuivetAppCmd, QuivetAppCmd_Sync, 1);
  }
};

TEST_F(NoteHintEndToEnd, EveryPathOfALockedNoteKeepsAndShowsItsHint) {
  SignInAsTheNotepadDoes();
  ShowMainWindow();
  MakeNoteFromFile(kPlainTitle);
  MakeNoteFromFile(kTitle);
  QString windowHint;

  const struct {
    const char *name;
    std::function<void()> act;
    std::function<bool()> done;
  } rows[] = {
      {"加密 a new note: the hint as the dialog set it", [this] { LockInDialog(kTitle, kHint); },
       [this] { return IsLockedWith(kTitle, kHint); }},
      {"picked again: the main window's prompt shows the hint", [this] { PickInList(kTitle); },
       [this] { return PromptHint(MainWindow()) == kHint; }},
      {"a note window on it shows the hint",
       [this, &windowHint] { windowHint = NoteWindowHint(kTitle); },
       [&windowHint] { return windowHint == kHint; }},
      {"a note window whose page comes late: the note waits for the page",
       [this] { OpenNoteWindowWithThePageHeld(kTitle); },
       [this] { return NoteWindowWaitsForThePage(); }},
      {"its page loaded: the window's prompt shows the hint", [this] { LoadTheHeldPage(); },
       [this] { return PromptHint(NoteWindow()) == kHint; }},
      {"unlocked in the pane and its title edited: the hint stays",
       [this] {
         UnlockInPane();
         TypeTitle(kEditedTitle);
         PickInList(kEditedTitle);
       },
       [this] { return IsLockedWith(kEditedTitle, kHint) && PromptHint(MainWindow()) == kHint; }},
      {"moved to another category: the hint stays",
       [this] {
         MoveToNewCategory(kEditedTitle);
         PickInList(kEditedTitle);
       },
       [this] { return IsLockedWith(kEditedTitle, kHint) && PromptHint(MainWindow()) == kHint; }},
      {"synced: the service has the hint", [this] { SyncNow(); },
       [this] { return ServiceHint(kEditedTitle) == kHint; }},
      {"unlocked and locked again: the new hint, here and on the service",
       [this] {
         UnlockInDialog(kEditedTitle);
         LockInDialog(kEditedTitle, kNewHint);
         SyncNow();
       },
       [this] {
         return IsLockedWith(kEditedTitle, kNewHint) && ServiceHint(kEditedTitle) == kNewHint;
       }},
      {"locked on another device: the hint comes with the note",
       [this] {
         LockedOnAnotherDevice();
         SyncNow();
       },
       [this] { return IsLockedWith(kPhoneTitle, kPhoneHint); }},
      {"the other device's note picked: its prompt shows its hint",
       [this] { PickInList(kPhoneTitle); },
       [this] { return PromptHint(MainWindow()) == kPhoneHint; }},
      {"注销", [this] { Tray(QStringLiteral("注销")); }, [this] { return User() == nullptr; }},
      {"signed in again: both hints read back from the account's files",
       [this] { SignInAsTheNotepadDoes(); },
       [this] {
         return IsLockedWith(kEditedTitle, kNewHint) && IsLockedWith(kPhoneTitle, kPhoneHint);
       }},
      {"the main window shown again", [this] { ShowMainWindow(); },
       [this] { return ShowsItsNote(); }},
      {"picked after the new sign-in: the prompts show the hints",
       [this] { PickInList(kEditedTitle); },
       [this] {
         const bool mine = PromptHint(MainWindow()) == kNewHint;
         PickInList(kPhoneTitle);
         return mine && PromptHint(MainWindow()) == kPhoneHint;
       }},
      {"after a sync of the new sign-in the hints stay", [this] { SyncNow(); },
       [this] {
         PickInList(kEditedTitle);
         return PromptHint(MainWindow()) == kNewHint && ServiceHint(kEditedTitle) == kNewHint &&
                IsLockedWith(kPhoneTitle, kPhoneHint);
       }},
      {"a note window opened after the new sign-in, its page slow: the note waits for it",
       [this] { OpenNoteWindowWithThePageHeld(kPhoneTitle); },
       [this] { return NoteWindowWaitsForThePage(); }},
      {"its page loaded: the window's prompt shows the hint", [this] { LoadTheHeldPage(); },
       [this] { return PromptHint(NoteWindow()) == kPhoneHint; }},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    row.act();
    // Each row goes on from the state the rows before it left: after a
    // failed one the rest would only wait out their time.
    ASSERT_TRUE(qvtest::waitUntil(row.done, kWait))
        << row.name << "; stored: " << StoredHint(kEditedTitle).toStdString() << " / "
        << StoredHint(kPhoneTitle).toStdString()
        << "; prompt: " << PromptHint(MainWindow()).toStdString()
        << "; service: " << ServiceHint(kEditedTitle).value_or(QStringLiteral("-")).toStdString();
  }
}

} // namespace
