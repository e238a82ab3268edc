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
// tests/editorpage/e2e prints to PDF) and ✕ with a tray icon (the offscreen
// display has no tray host).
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
#include "desktop/updatemanifest.h"
#include "desktop/versionupdate.h"
#include "platform/ipcwindow.h"
#include "platform/quivetappcmd.h"
#include "platform/registry.h"
#include "testenv.h"
#include "testsigningkey.h"
#include "ui/controls/tqvhintwindow.h"
#include "ui/controls/vg_treeview.h"
#include "ui/desktools/tformcapturescr.h"
#include "ui/dialogs/tencryptdialogjuictrl.h"
#include "ui/editor/chrome/ceflibrary.h"
#include "ui/editor/chrome/fake/tfakebackend.h"
#include "ui/editor/qvui_editor.h"
#include "ui/formbase/vg_tagtextbox.h"
#include "ui/forms/juicontrols.h"
#include "ui/forms/juiwindow.h"
#include "ui/mainmodel/qvui_main.h"
#include "ui/mainmodel/qvui_main_category.h"
#include "ui/mainmodel/qvui_main_notelist.h"
#include "ui/mainwindow/mainform.h"
#include "ui/tray/tdmappcontroller.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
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
    for (const char *site : {"PassportSite", "MainSite", "SyncSite", "FilesSite", "UpdateSite"})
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
  // Runs AAnswer on the first window AFind gives, from a timer, so it also
  // reaches a window that runs a modal loop of its own.
  static void AnswerWindow(std::function<QWidget *()> AFind,
                           std::function<void(QWidget *)> AAnswer) {
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, AFind, AAnswer] {
      QWidget *window = AFind();
      if (!window)
        return;
      timer->stop();
      timer->deleteLater();
      AAnswer(window);
    });
    timer->start(50);
  }
  // Answers the next file picker with AFile, as a person picks it.
  static void PickInNextFileDialog(const QString &AFile, const QString &APicture) {
    AnswerWindow([] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()); },
                 [AFile, APicture](QWidget *AWindow) {
                   auto *dialog = static_cast<QFileDialog *>(AWindow);
                   KeepPicture(dialog, APicture);
                   dialog->selectFile(AFile);
                   static_cast<QDialog *>(dialog)->accept();
                 });
  }
  template <class T> static T *Shown() {
    for (QWidget *widget : QApplication::topLevelWidgets())
      if (auto *window = dynamic_cast<T *>(widget); window && widget->isVisible())
        return window;
    return nullptr;
  }
  // The modal dialog whose controller is a TCtrl, when one runs.
  template <class TCtrl> static TJuiDialogForm *ShownDialog() {
    auto *form = dynamic_cast<TJuiDialogForm *>(QApplication::activeModalWidget());
    return form && dynamic_cast<TCtrl *>(form->FormCtrl()) ? form : nullptr;
  }
  static void Type(QWidget *AWindow, const char *ABox, const QString &AText) {
    if (auto *box = AWindow->findChild<QLineEdit *>(QLatin1String(ABox)))
      box->setText(AText);
  }
  // A click on the dialog's button AButton (a dialog AWindow of ShownDialog).
  static void Click(QWidget *AWindow, const char *AButton) {
    static_cast<TJuiDialogForm *>(AWindow)->FormCtrl()->DoButtonClickEvent(QLatin1String(AButton));
  }
  // The count the category tree shows beside the item ACaption ("(n)").
  QString TreeCount(const QString &ACaption) const {
    std::vector<TvgTreeViewItem *> items;
    for (int i = 0; Tree() && i < Tree()->Count(); ++i)
      items.push_back(Tree()->Item(i));
    while (!items.empty()) {
      TvgTreeViewItem *item = items.back();
      items.pop_back();
      if (auto *counted = dynamic_cast<TvgImageTreeItem *>(item);
          counted && item->Text() == ACaption)
        return counted->StaticText();
      for (int i = 0; i < item->Count(); ++i)
        items.push_back(item->Item(i));
    }
    return QStringLiteral("<no item>");
  }
  PRT_Note NoteTitled(const QString &ATitle) const {
    TQVBaseLocalObjectsStore *store = User()->LocalStore();
    for (int32_t i = 0; i < store->Notes()->GetNoteCount(); ++i)
      if (store->Notes()->GetNote(i)->RemoteInfo.NoteTitle == ATitle)
        return store->Notes()->GetNote(i);
    return nullptr;
  }
  TQVUIEditor *MainEditor() const { return dynamic_cast<TQVUIEditor *>(MainModel()->UIEditor()); }
  // The local service offers AVersion, signed by the run's key, which the
  // client's update manager is given as the release signer's.
  void OfferSignedUpdate(const QString &AVersion) {
    const QByteArray package = "a test package";
    TUpdateManifest manifest;
    manifest.Version = AVersion;
    manifest.FileSize = package.size();
    manifest.FileSha256 = QCryptographicHash::hash(package, QCryptographicHash::Sha256);
    fService.Control(
        "POST", QStringLiteral("/control/update"),
        {{"version", AVersion},
         {"note", "better"},
         {"package", QString::fromLatin1(package.toBase64())},
         {"signature", QString::fromLatin1(fSigner.sign(UpdateStatement(manifest)).toBase64())}});
    dynamic_cast<TUpdateManager &>(*fApp->GetUpdateMgr()).SetPublicKey(fSigner.publicKey());
  }
  bool UpdateOffered(const QString &AVersion) const {
    TQVBaseAppUpdateMgr *manager = fApp->GetUpdateMgr();
    PUpdateInfo info = manager->UpdateInfo();
    auto *form = dynamic_cast<QWidget *>(manager->UpdateForm());
    return info && info->IsHasUpdate && info->version == AVersion && form && form->isVisible();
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
  qvtest::SigningKey fSigner;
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
  bool captureSeen = false;
  bool hintShown = false;
  const QString exported = files + QStringLiteral("/导出的.txt");
  const QString picture = files + QStringLiteral("/图.png");
  QImage(8, 6, QImage::Format_RGB32).save(picture);
  const QString kUpdateVersion = QStringLiteral("99.0.0.0");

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
         PickInNextFileDialog(imported, QStringLiteral("import-dialog"));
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
      {"tray 截图: the capture window, left with Esc",
       [this, &captureSeen] {
         AnswerWindow([] { return Shown<TFormCaptureScr>(); },
                      [&captureSeen](QWidget *AWindow) {
                        captureSeen = true;
                        KeepPicture(AWindow, QStringLiteral("capture"));
                        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                        QApplication::sendEvent(AWindow, &escape);
                      });
         Tray(QStringLiteral("截图"));
       },
       [&captureSeen] { return captureSeen && !Shown<TFormCaptureScr>(); }},
      {"检查更新 against the local service's signed test package: the offer",
       [this, &kUpdateVersion] {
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
         MainEditor()->SetNote(note);
         MainEditor()->EncryptNoteEvent(note);
       },
       [this] {
         PRT_Note note = NoteTitled(QStringLiteral("导入的.txt"));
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
                        hintShown = hint && hint->Text().contains(QLatin1String("the usual one"));
                        Type(AWindow, "edtPwd", QStringLiteral("secret1"));
                        Click(AWindow, "btnDecrypt");
                      });
         PRT_Note note = NoteTitled(QStringLiteral("导入的.txt"));
         MainEditor()->SetNote(note);
         MainEditor()->DecryptNoteEvent(note);
       },
       [this, &hintShown] {
         return hintShown && !NoteTitled(QStringLiteral("导入的.txt"))->RemoteInfo.IsEncrypted &&
                TreeCount(QStringLiteral("加密笔记")) == QLatin1String("(0)");
       }},
      {"a picture attached in the editor: 包含附件 and 包含图片 count the note",
       [this, &picture] {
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
