// The assembled client, started the way the program starts (the
// application object's Initialize and the start of its run), against the
// local note service, driven as a person and other programs drive it: the
// tray menu's items, the menus' and windows' commands on the command
// window, a hot key, and messages from another process over the command
// window's socket.  Only outside peers are replaced: the service address
// (the user registry, as the service's --client-settings writes it), the
// display (offscreen), the browser engine (the in-process fake) and the
// signer of update packages (a key made for the run: the test build trusts
// none).
//
// Not driven here: printing (its control runs the real browser engine,
// tests/editorpage/e2e prints to PDF) and closing the main window (it needs
// an X server with a tray host: close_e2e.cpp).
//
// One application object lives per process, so the actions run as one
// table in order; each row acts and then waits for its effect.
#include "clientfixture.h"

#include "ui/desktools/tformcapturescr.h"
#include "ui/dialogs/tencryptdialogjuictrl.h"
#include "ui/mainmodel/qvui_main_notelist.h"

#include <QImage>

using namespace qvplatform;

namespace {

// Signs in once and then walks a table whose rows build on one another: a note made, imported or
// sent in by one row is opened, exported, encrypted or given an attachment by a later one. A new
// row therefore belongs after the rows whose notes and windows it needs, and before the last one,
// which signs the account out.
TEST_F(ClientEndToEnd, EveryActionOfTheWindowsTrayAndOtherProgramsTakesEffect) {
  // 2 is the answer while no one is signed in; the table's last row waits for the same value after
  // the sign-out.
  EXPECT_EQ(FromAnotherProgram(QuivetAppCmd, QuivetAppCmd_QueryLoginState, 0), 2);

  // The notepad's sign-in: the account site's answer handed over.
  const QString answer = QString::fromUtf8(
      QJsonDocument(fService.SignInAnswer(kLogin, kPassword)).toJson(QJsonDocument::Compact));
  // The 1 says the message was accepted. The user object is waited for separately, and both are
  // ASSERTs because the rows below use User() without checking it.
  ASSERT_EQ(FromAnotherProgram(WM_COPYDATA, QuivetAppData_LoginJson, 0, AsCopyData(answer)), 1);
  ASSERT_TRUE(qvtest::waitUntil([this] { return User() != nullptr; }, kWait));

  const QString files = qvtest::makeTempDir(QStringLiteral("files"));
  const QString sendTo = files + QStringLiteral("/寄来的.txt");
  const QString imported = files + QStringLiteral("/导入的.txt");
  // The client titles the notes after these file names, extension included, and the rows find them
  // by those titles. Each QFile closes at the end of its turn, so the text is on disk before the
  // client is asked to read it.
  for (const QString &name : {sendTo, imported}) {
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("a text for the client");
  }
  // These locals carry what one lambda saw to another. The lambdas hold them by reference, so they
  // have to be declared before the table and outlive it.
  int32_t notesBefore = 0;
  bool captureSeen = false;
  bool hintShown = false;
  const QString exported = files + QStringLiteral("/导出的.txt");
  const QString picture = files + QStringLiteral("/图.png");
  QImage(8, 6, QImage::Format_RGB32).save(picture);
  const QString kUpdateVersion = QStringLiteral("99.0.0.0");

  // act runs once, while done is polled until it returns true or kWait runs out. A done has to
  // bear being called many times, and its first true ends the row.
  const struct {
    const char *name;
    std::function<void()> act;
    std::function<bool()> done;
  } actions[] = {
      {"270 tray icon click, signed in: the main window",
       [this] { UI()->AppController->TrayIconClick(); },
       [this] { return IsShown(UI()->MainForm()); }},
      {"272 hide the toolbar", [this] { Post(QuivetAppCmd, QuivetAppCmd_HideToolBar, 0); },
       [this] { return UI()->BaseUIData().ToolBarForm == nullptr; }},
      {"tray 显示/隐藏工具条 shows the hidden desk toolbar",
       [this] { Tray(QStringLiteral("工具条")); },
       [this] { return IsShown(UI()->BaseUIData().ToolBarForm); }},
      {"tray 显示/隐藏工具条 closes the shown toolbar", [this] { Tray(QStringLiteral("工具条")); },
       [this] { return !IsShown(UI()->BaseUIData().ToolBarForm); }},
      {"271 show the toolbar", [this] { Post(QuivetAppCmd, QuivetAppCmd_ShowToolBar, 0); },
       [this] { return IsShown(UI()->BaseUIData().ToolBarForm); }},
      {"277 from a second copy: a new note",
       [this, &notesBefore] {
         // Counted before the message goes out, so that the row waits for exactly one more: with 0
         // notes here, done wants 1.
         notesBefore = NoteCount();
         FromAnotherProgram(QuivetAppCmd, QuivetAppCmd_NewNote, 0);
       },
       [this, &notesBefore] { return NoteCount() == notesBefore + 1; }},
      {"0x543 open a note in its own window",
       [this] {
         // Note 0 exists because the row before made one. The message carries the note's ObjMemID,
         // not its index or a pointer.
         PRT_Note note = User()->LocalStore()->Notes()->GetNote(0);
         Post(QuivetAppOpenNoteForm, 0, note->BaseObj.ObjMemID);
       },
       [this] {
         // The count is tested first, so editor 0 is asked for only once there is one.
         return UI()->SingleNoteEditorCount() == 1 && IsShown(UI()->GetSingleNoteEditor(0));
       }},
      {"the File menu's text import: the picker, then the note",
       [this, &imported] {
         // The answer is set up before the import is started, since a file dialog runs a loop of
         // its own and is answered from inside it.
         PickInNextFileDialog(imported, QStringLiteral("import-dialog"));
         MainModel()->Category()->ImportTxt_NotesEvent(nullptr);
       },
       [this] { return HasNoteTitled(QStringLiteral("导入的.txt")); }},
      {"the editor's right-click: its context menu at the pointer",
       [this] {
         // The menu is left open on purpose: the loop below keeps a picture of it, and the next
         // row closes it.
         dynamic_cast<TQVUIEditor *>(MainModel()->UIEditor())
             ->DoEditorPopupMenu(QStringLiteral("3"));
       },
       [] { return ShownEditorMenu() != nullptr; }},
      {"the context menu closes", [] { ShownEditorMenu()->close(); },
       [] { return ShownEditorMenu() == nullptr; }},
      {"328 the application's hint at the pointer",
       [this] {
         // The text is set before the command that shows it. The row that shows the hint again
         // sends only the command and relies on this text. A hint that ends by itself leaves a
         // hidden QVHintWindow, while the command with 0 leaves a null one, which is why the rows
         // test different things.
         fApp->SetHint(QStringLiteral("提示"));
         Post(QuivetAppCmd, QuivetAppCmd_ShowHint, 1);
       },
       [] { return QVHintWindow && QVHintWindow->isVisible(); }},
      {"328 the hint ends by itself, with nothing asked", [] {},
       [] { return QVHintWindow && !QVHintWindow->isVisible(); }},
      {"328 shown again, it stays for its time",
       [this] { Post(QuivetAppCmd, QuivetAppCmd_ShowHint, 1); },
       [] { return QVHintWindow && QVHintWindow->isVisible(); }},
      {"328 the hint gone", [this] { Post(QuivetAppCmd, QuivetAppCmd_ShowHint, 0); },
       [] { return QVHintWindow == nullptr; }},
      {"289 the hot key's switch hides the account's windows",
       [this] { Post(QuivetAppCmd, QuivetAppCmd_SwitchFunctionForm, 0); },
       [this] { return !IsShown(UI()->MainForm()); }},
      {"287 the new-note hot key without a shown window: a sticky note",
       [this] { Post(QuivetAppCmd, QuivetAppCmd_HotKeyNewNote, 0); },
       [this] { return UI()->StickyNoteEditorCount() == 1; }},
      {"data 269 Send-To from a second copy: the file becomes a note",
       [&sendTo] {
         FromAnotherProgram(WM_COPYDATA, QuivetAppData_SendToFile, 0, AsCopyData(sendTo));
       },
       [this] { return HasNoteTitled(QStringLiteral("寄来的.txt")); }},
      {"the main window's title and tag boxes draw their theme's hint once", [] {},
       [this] {
         // Only properties are read here, so the row holds whether or not the main window is on
         // the screen after the hot key's switch hid it.
         auto *main = dynamic_cast<TfrmMain *>(UI()->MainForm());
         for (const char *name : {"edtNoteTitle", "edtTagEdit"}) {
           auto *box =
               main ? qobject_cast<QLineEdit *>(main->Control(QLatin1String(name))) : nullptr;
           // The theme's own hint is marked by the property. A Qt placeholder beside it would be a
           // second hint in the same box, so it has to be empty.
           if (!box || !box->property(TextBoxHasInputHint).toBool() ||
               !box->placeholderText().isEmpty())
             return false;
         }
         return true;
       }},
      {"新建分类: the new category's name box stays open",
       [this] {
         MainModel()->Category()->NewCategoryEvent(nullptr);
         // Posted commands run before done looks for the first time. Otherwise the box could be
         // seen open, and the row pass, before a command still waiting in the queue closed it.
         RunPostedCommands();
       },
       [this] { return Tree() && Tree()->IsEditMode(); }},
      {"F2 on the tree: the rename box stays open",
       [this] {
         // The row before left the tree in edit mode. Without leaving it first, done would be true
         // even if F2 did nothing.
         Tree()->LeaveEditMode();
         QKeyEvent release(QEvent::KeyRelease, Qt::Key_F2, Qt::NoModifier);
         // sendEvent hands the key release straight to the tree, so the row needs no keyboard
         // focus.
         QApplication::sendEvent(Tree(), &release);
         RunPostedCommands();
       },
       [this] { return Tree()->IsEditMode(); }},
      {"tray 截图: the capture window, left with Esc",
       [this, &captureSeen] {
         AnswerWindow([] { return Shown<TFormCaptureScr>(); },
                      [&captureSeen](QWidget *AWindow) {
                        // No capture window is shown before the capture as well as after it, so
                        // done needs this flag to tell the two apart.
                        captureSeen = true;
                        // The picture is taken before Esc, which ends the capture.
                        KeepPicture(AWindow, QStringLiteral("capture"));
                        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                        QApplication::sendEvent(AWindow, &escape);
                      });
         Tray(QStringLiteral("截图"));
       },
       [&captureSeen] { return captureSeen && !Shown<TFormCaptureScr>(); }},
      {"检查更新 against the local service's signed test package: the offer",
       [this, &kUpdateVersion] {
         // The package is put on offer before the client asks, and done looks for the same version
         // string.
         OfferSignedUpdate(kUpdateVersion);
         UI()->CheckUpdateWithUIEvent(nullptr);
       },
       [this, &kUpdateVersion] { return UpdateOffered(kUpdateVersion); }},
      {"导出 of one note as text: the save picker, then the file reads back",
       [this, &exported] {
         PickInNextFileDialog(exported, QStringLiteral("export-dialog"));
         MainModel()->NoteList()->ExportSingleNoteEvent(NoteTitled(QStringLiteral("导入的.txt")),
                                                        impText);
       },
       [&exported] {
         QFile file(exported);
         // Until the file exists the open fails and the row simply polls again. The text looked
         // for was written to the import file at the start, so it has gone from file to note and
         // back to a file.
         return file.open(QIODevice::ReadOnly) && file.readAll().contains("a text for the client");
       }},
      {"加密 from the editor: the note is locked with its hint, 加密笔记 counts it",
       [this] {
         AnswerWindow([] { return ShownDialog<TEncryptDialogJuiCtrl>(); },
                      [](QWidget *AWindow) {
                        Type(AWindow, "edtPwd", QStringLiteral("secret1"));
                        Type(AWindow, "edtRePwd", QStringLiteral("secret1"));
                        Type(AWindow, "edtPwdHint", QStringLiteral("the usual one"));
                        Click(AWindow, "btnEncrypt");
                      });
         PRT_Note note = NoteTitled(QStringLiteral("导入的.txt"));
         // The note is put into the editor before the encryption starts, as the command belongs to
         // the note being edited.
         MainEditor()->SetNote(note);
         MainEditor()->EncryptNoteEvent(note);
       },
       [this] {
         PRT_Note note = NoteTitled(QStringLiteral("导入的.txt"));
         // The stored note and the navigation tree are both checked. This is the only note
         // encrypted so far, hence the (1).
         return note->RemoteInfo.IsEncrypted &&
                note->RemoteInfo.PasswordHint == QLatin1String("the usual one") &&
                TreeCount(QStringLiteral("加密笔记")) == QLatin1String("(1)");
       }},
      {"解密: the dialog shows the hint, 加密笔记 no longer counts the note",
       [this, &hintShown] {
         AnswerWindow([] { return ShownDialog<TDecryptDialogJuiCtrl>(); },
                      [&hintShown](QWidget *AWindow) {
                        auto *hint =
                            AWindow->findChild<TvgQVJuiText *>(QStringLiteral("txtPwdHint"));
                        // The hint is read while the dialog is still open, before the click on
                        // btnDecrypt, and kept for done to check.
                        hintShown = hint && hint->Text().contains(QLatin1String("the usual one"));
                        Type(AWindow, "edtPwd", QStringLiteral("secret1"));
                        Click(AWindow, "btnDecrypt");
                      });
         PRT_Note note = NoteTitled(QStringLiteral("导入的.txt"));
         MainEditor()->SetNote(note);
         MainEditor()->DecryptNoteEvent(note);
       },
       [this, &hintShown] {
         // The tree shows (0) when the last encrypted note is gone, not an empty text.
         return hintShown && !NoteTitled(QStringLiteral("导入的.txt"))->RemoteInfo.IsEncrypted &&
                TreeCount(QStringLiteral("加密笔记")) == QLatin1String("(0)");
       }},
      {"a picture attached in the editor: 包含附件 and 包含图片 count the note",
       [this, &picture] {
         // One picture on one note has to raise both counts, as it is an attachment and an image
         // at once.
         MainEditor()->SetNote(NoteTitled(QStringLiteral("寄来的.txt")));
         MainEditor()->AddFilesAsNoteAttach({picture}, false);
       },
       [this] {
         return TreeCount(QStringLiteral("包含附件")) == QLatin1String("(1)") &&
                TreeCount(QStringLiteral("包含图片")) == QLatin1String("(1)");
       }},
      {"tray 注销: signed out", [this] { Tray(QStringLiteral("注销")); },
       [] { return FromAnotherProgram(QuivetAppCmd, QuivetAppCmd_QueryLoginState, 0) == 2; }},
  };
  for (const auto &action : actions) {
    SCOPED_TRACE(action.name);
    action.act();
    // EXPECT lets the remaining rows run after a failure, though a row that needed the failed
    // one's result may then fail too. The note titles are gathered only when the wait fails.
    EXPECT_TRUE(qvtest::waitUntil(action.done, kWait))
        << action.name << "; notes: " << Titles().join(u',').toStdString();
    // Pictures are kept after every row, whether it passed or not. Many of these windows are
    // absent at a given row, and KeepPicture then gets a null pointer, as for the toolbar once it
    // is hidden.
    KeepPicture(dynamic_cast<QWidget *>(UI()->BaseUIData().ToolBarForm), QStringLiteral("toolbar"));
    KeepPicture(dynamic_cast<QWidget *>(UI()->GetSingleNoteEditor(0)),
                QStringLiteral("note-window"));
    KeepPicture(ShownEditorMenu(), QStringLiteral("editor-menu"));
    KeepPicture(dynamic_cast<QWidget *>(UI()->MainForm()), QStringLiteral("main-window"));
  }
}

} // namespace
