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
#include "noteservicefixture.h"

#include "app/tfrmconsole.h"
#include "app/tqvapp.h"
#include "app/tqvuimgr.h"
#include "base/bases/tfrmappbaseform.h"
#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvbaseusersession.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/settings/quivet_folders.h"
#include "platform/ipcwindow.h"
#include "platform/quivetappcmd.h"
#include "platform/registry.h"
#include "testenv.h"
#include "ui/controls/tqvhintwindow.h"
#include "ui/controls/vg_treeview.h"
#include "ui/editor/chrome/ceflibrary.h"
#include "ui/editor/chrome/fake/tfakebackend.h"
#include "ui/editor/qvui_editor.h"
#include "ui/formbase/vg_tagtextbox.h"
#include "ui/mainmodel/qvui_main.h"
#include "ui/mainmodel/qvui_main_category.h"
#include "ui/mainwindow/mainform.h"
#include "ui/tray/tdmappcontroller.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <future>

using namespace qvplatform;

namespace {

constexpr auto kWait = std::chrono::seconds(60);
const QString kLogin = QStringLiteral("client-e2e@example.org");
const QString kPassword = QStringLiteral("client-e2e-pw");

bool IsShown(TfrmAppBaseForm *AForm) {
  auto *widget = dynamic_cast<QWidget *>(AForm);
  return widget && widget->isVisible();
}

// A message from another program of this user: sent over the command
// window's socket from a thread of its own while this thread's loop serves
// the command window.
int64_t FromAnotherProgram(uint32_t AMsg, uint32_t ACode, int64_t ALParam,
                           const QByteArray &ABytes = {}) {
  auto result = std::async(std::launch::async, [=] {
    std::unique_ptr<IpcWindow> window = IpcWindow::find(kQuivetApplicationClass);
    return window ? window->send(AMsg, ACode, ALParam, ABytes).value_or(-1) : int64_t(-1);
  });
  qvtest::waitUntil(
      [&result] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  return result.get();
}

// Keeps a picture of AWidget in the folder $QVTEST_SHOTS when it is set
// (for a person to look at; nothing is compared).
void KeepPicture(QWidget *AWidget, const QString &AName) {
  const QString folder = qEnvironmentVariable("QVTEST_SHOTS");
  if (!folder.isEmpty() && AWidget)
    AWidget->grab().save(folder + u'/' + AName + QStringLiteral(".png"));
}

QByteArray AsCopyData(const QString &AText) {
  QByteArray bytes = AText.toUtf8();
  bytes.append(2, '\0');
  return bytes;
}

class ClientEndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fService.Start());
    ASSERT_FALSE(fService.SignIn(kLogin, kPassword).isEmpty()) << "the account exists";
    PointClientAtService();
    PrepareInstallation();
    CefUseInProcessBackend(&fEngine);
    fApp = std::make_unique<TQVApp>(QStringList());
    ASSERT_TRUE(fApp->Initialize());
    fApp->Start();
  }

  void TearDown() override {
    if (fApp)
      fApp->Finalize();
    fApp.reset();
    CefUseInProcessBackend(nullptr);
  }

  // What the service's --client-settings writes.
  void PointClientAtService() {
    Registry registry;
    const QString key = QStringLiteral("Software\\Quivet\\Service\\");
    for (const char *site : {"PassportSite", "MainSite", "SyncSite", "FilesSite"})
      ASSERT_TRUE(registry.write(Registry::Scope::User, key, QLatin1String(site), fService.Host()));
    ASSERT_TRUE(registry.write(Registry::Scope::User, key, QStringLiteral("ApiProto"),
                               QStringLiteral("https://")));
    ASSERT_TRUE(
        registry.write(Registry::Scope::User, key, QStringLiteral("CAFile"), fService.CAFile()));
  }

  // The unpacked installation: the engine's library (the fake stands in
  // for it), the editor page and the themes.
  void PrepareInstallation() {
    QCoreApplication::setApplicationVersion(QStringLiteral(QUIVET_VERSION));
    TSystemSettings settings;
    TQVAppPath path([] { return QStringLiteral(QUIVET_VERSION); }, &settings);
    const QString root = path.EnsureV90AppDataRootPath();
    const QString version = path.GetQVV90AppVerDataPath();
    for (const QString &file : {path.GetChromiumCoreFileUrl(root + QStringLiteral("AppData/")),
                                version + QStringLiteral("Editor/editorc.html")}) {
      ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
      QFile out(file);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }
    QFile::link(QStringLiteral(QVTEST_THEMES), version + QStringLiteral("Themes"));
  }

  TQVUIMgr *UI() const { return dynamic_cast<TQVUIMgr *>(fApp->UI()); }
  TQVBaseQuivetUser *User() const { return fApp->UserSession()->CurrentUser(); }
  int32_t NoteCount() const {
    TQVBaseQuivetUser *user = User();
    TQVBaseLocalObjectsStore *store = user ? user->LocalStore() : nullptr;
    return store && store->Notes() ? store->Notes()->GetNoteCount() : -1;
  }
  QStringList Titles() const {
    QStringList titles;
    TQVBaseLocalObjectsStore *store = User() ? User()->LocalStore() : nullptr;
    for (int32_t i = 0; store && store->Notes() && i < store->Notes()->GetNoteCount(); ++i)
      titles << store->Notes()->GetNote(i)->RemoteInfo.NoteTitle;
    return titles;
  }
  bool HasNoteTitled(const QString &ATitle) const { return Titles().contains(ATitle); }

  // Clicks the tray menu's item that ends with ACaption, as the menu would
  // open now.
  void Tray(const QString &ACaption) {
    QStringList captions;
    for (const TTrayMenuItem &item : UI()->AppController->MenuItems()) {
      captions << item.Caption;
      if (item.Caption.endsWith(ACaption) && item.Handler) {
        item.Handler();
        return;
      }
    }
    ADD_FAILURE() << "no tray item " << ACaption.toStdString() << " in "
                  << captions.join(u' ').toStdString();
  }
  // Answers the next file picker with AFile, as a person picks it.
  static void PickInNextFileDialog(const QString &AFile) {
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, AFile] {
      auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
      if (!dialog)
        return;
      timer->deleteLater();
      KeepPicture(dialog, QStringLiteral("import-dialog"));
      dialog->selectFile(AFile);
      static_cast<QDialog *>(dialog)->accept();
    });
    timer->start(50);
  }
  static QMenu *ShownEditorMenu() {
    for (QWidget *widget : QApplication::topLevelWidgets())
      if (auto *menu = qobject_cast<QMenu *>(widget);
          menu && menu->isVisible() && menu->objectName() == QLatin1String("EditorPopupMenu"))
        return menu;
    return nullptr;
  }
  // Runs what the last action posted (the window's own commands), so a
  // check sees the state after them.
  static void RunPostedCommands() {
    for (int i = 0; i < 10; ++i)
      QCoreApplication::processEvents();
  }
  TvgTreeView *Tree() const {
    auto *main = dynamic_cast<QWidget *>(UI()->MainForm());
    return main ? main->findChild<TvgTreeView *>(QStringLiteral("tvNavigation")) : nullptr;
  }
  TQVUIMain *MainModel() const { return dynamic_cast<TQVUIMain *>(User()->UIMain()); }
  // A command the client's own windows and menus post.
  void Post(uint32_t AMsg, int32_t AWParam, int32_t ALParam) {
    fApp->PostMessage(AMsg, AWParam, ALParam);
  }

  LocalNoteService fService;
  TFakeBackend fEngine;
  std::unique_ptr<TQVApp> fApp;
};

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
