// The assembled client, started the way the program starts (the
// application object's Initialize and the start of its run), against the
// local note service, driven as a person and other programs drive it: the
// tray menu's items, the menus' and windows' commands on the command
// window, a hot key, and messages from another process over the command
// window's socket.  Only outside peers are replaced: the service address
// (the user registry, as the service's --client-settings writes it), the
// display (offscreen) and the browser engine (the in-process fake).
//
// One application object lives per process, so the actions run as one
// table in order; each row acts and then waits for its effect.
#include "clientfixture.h"

using namespace qvplatform;

namespace {

TEST_F(ClientEndToEnd, EveryActionOfTheWindowsTrayAndOtherProgramsTakesEffect) {
  EXPECT_EQ(FromAnotherProgram(QuivetAppCmd, QuivetAppCmd_QueryLoginState, 0), 2);

  // The notepad's sign-in: the account site's answer handed over.
  const QString answer = QString::fromUtf8(
      QJsonDocument(fService.SignInAnswer(kLogin, kPassword)).toJson(QJsonDocument::Compact));
  ASSERT_EQ(FromAnotherProgram(WM_COPYDATA, QuivetAppData_LoginJson, 0, AsCopyData(answer)), 1);
  ASSERT_TRUE(qvtest::waitUntil([this] { return User() != nullptr; }, kWait));

  const QString files = qvtest::makeTempDir(QStringLiteral("files"));
  const QString sendTo = files + QStringLiteral("/寄来的.txt");
  const QString imported = files + QStringLiteral("/导入的.txt");
  for (const QString &name : {sendTo, imported}) {
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("a text for the client");
  }
  int32_t notesBefore = 0;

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
         notesBefore = NoteCount();
         FromAnotherProgram(QuivetAppCmd, QuivetAppCmd_NewNote, 0);
       },
       [this, &notesBefore] { return NoteCount() == notesBefore + 1; }},
      {"0x543 open a note in its own window",
       [this] {
         PRT_Note note = User()->LocalStore()->Notes()->GetNote(0);
         Post(QuivetAppOpenNoteForm, 0, note->BaseObj.ObjMemID);
       },
       [this] {
         return UI()->SingleNoteEditorCount() == 1 && IsShown(UI()->GetSingleNoteEditor(0));
       }},
      {"the File menu's text import: the picker, then the note",
       [this, &imported] {
         PickInNextFileDialog(imported);
         MainModel()->Category()->ImportTxt_NotesEvent(nullptr);
       },
       [this] { return HasNoteTitled(QStringLiteral("导入的.txt")); }},
      {"the editor's right-click: its context menu at the pointer",
       [this] {
         dynamic_cast<TQVUIEditor *>(MainModel()->UIEditor())
             ->DoEditorPopupMenu(QStringLiteral("3"));
       },
       [] { return ShownEditorMenu() != nullptr; }},
      {"the context menu closes", [] { ShownEditorMenu()->close(); },
       [] { return ShownEditorMenu() == nullptr; }},
      {"328 the application's hint at the pointer",
       [this] {
         fApp->SetHint(QStringLiteral("提示"));
         Post(QuivetAppCmd, QuivetAppCmd_ShowHint, 1);
       },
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
         auto *main = dynamic_cast<TfrmMain *>(UI()->MainForm());
         for (const char *name : {"edtNoteTitle", "edtTagEdit"}) {
           auto *box =
               main ? qobject_cast<QLineEdit *>(main->Control(QLatin1String(name))) : nullptr;
           if (!box || !box->property(TextBoxHasInputHint).toBool() ||
               !box->placeholderText().isEmpty())
             return false;
         }
         return true;
       }},
      {"新建分类: the new category's name box stays open",
       [this] {
         MainModel()->Category()->NewCategoryEvent(nullptr);
         RunPostedCommands();
       },
       [this] { return Tree() && Tree()->IsEditMode(); }},
      {"F2 on the tree: the rename box stays open",
       [this] {
         Tree()->LeaveEditMode();
         QKeyEvent release(QEvent::KeyRelease, Qt::Key_F2, Qt::NoModifier);
         QApplication::sendEvent(Tree(), &release);
         RunPostedCommands();
       },
       [this] { return Tree()->IsEditMode(); }},
      {"tray 注销: signed out", [this] { Tray(QStringLiteral("注销")); },
       [] { return FromAnotherProgram(QuivetAppCmd, QuivetAppCmd_QueryLoginState, 0) == 2; }},
  };
  for (const auto &action : actions) {
    SCOPED_TRACE(action.name);
    action.act();
    EXPECT_TRUE(qvtest::waitUntil(action.done, kWait))
        << action.name << "; notes: " << Titles().join(u',').toStdString();
    KeepPicture(dynamic_cast<QWidget *>(UI()->BaseUIData().ToolBarForm), QStringLiteral("toolbar"));
    KeepPicture(dynamic_cast<QWidget *>(UI()->GetSingleNoteEditor(0)),
                QStringLiteral("note-window"));
    KeepPicture(ShownEditorMenu(), QStringLiteral("editor-menu"));
    KeepPicture(dynamic_cast<QWidget *>(UI()->MainForm()), QStringLiteral("main-window"));
  }
}

} // namespace
