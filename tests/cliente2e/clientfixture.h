// The fixture of the end-to-end suites of the assembled client: the
// program started the way it starts (the application object's Initialize
// and the start of its run) against the local note service, with only the
// outside peers replaced: the service address (the user registry, as the
// service's --client-settings writes it), the display (offscreen) and the
// browser engine (the in-process fake).  One application object lives per
// process: each suite runs as a ctest of its own.
#pragma once

#include "noteservicefixture.h"

#include "app/tfrmconsole.h"
#include "app/tqvapp.h"
#include "app/tqvuimgr.h"
#include "base/bases/tbaseformctrl.h"
#include "base/bases/tfrmappbaseform.h"
#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvbaseusersession.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/settings/quivet_folders.h"
#include "base/store/tqvnotecontentfiles.h"
#include "desktop/updatemanifest.h"
#include "desktop/versionupdate.h"
#include "platform/ipcwindow.h"
#include "platform/quivetappcmd.h"
#include "platform/registry.h"
#include "testenv.h"
#include "testsigningkey.h"
#include "ui/controls/tqvhintwindow.h"
#include "ui/controls/tvgmenus.h"
#include "ui/controls/vg_treeview.h"
#include "ui/controls/vg_virtuallistbox.h"
#include "ui/desktools/tfrmfloatingtoolbar.h"
#include "ui/editor/chrome/ceflibrary.h"
#include "ui/editor/chrome/fake/tfakebackend.h"
#include "ui/editor/qvui_editor.h"
#include "ui/formbase/vg_tagtextbox.h"
#include "ui/forms/juicontrols.h"
#include "ui/forms/juiwindow.h"
#include "ui/mainmodel/qvui_main.h"
#include "ui/mainmodel/qvui_main_category.h"
#include "ui/mainviews/mainform_notelist.h"
#include "ui/mainwindow/mainform.h"
#include "ui/tray/tdmappcontroller.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <future>

inline constexpr auto kWait = std::chrono::seconds(60);
inline const QString kLogin = QStringLiteral("client-e2e@example.org");
inline const QString kPassword = QStringLiteral("client-e2e-pw");

inline bool IsShown(TfrmAppBaseForm *AForm) {
  auto *widget = dynamic_cast<QWidget *>(AForm);
  return widget && widget->isVisible();
}

// AWidget's window is on the display, where a person can see it.
inline bool IsExposed(QWidget *AWidget) {
  return AWidget && AWidget->isVisible() && AWidget->windowHandle() &&
         AWidget->windowHandle()->isExposed();
}

// A message from another program of this user: sent over the command
// window's socket from a thread of its own while this thread's loop serves
// the command window.
inline int64_t FromAnotherProgram(uint32_t AMsg, uint32_t ACode, int64_t ALParam,
                                  const QByteArray &ABytes = {}) {
  auto result = std::async(std::launch::async, [=] {
    std::unique_ptr<qvplatform::IpcWindow> window =
        qvplatform::IpcWindow::find(qvplatform::kQuivetApplicationClass);
    return window ? window->send(AMsg, ACode, ALParam, ABytes).value_or(-1) : int64_t(-1);
  });
  qvtest::waitUntil(
      [&result] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  return result.get();
}

// Keeps a picture of AWidget in the folder $QVTEST_SHOTS when it is set
// (for a person to look at; nothing is compared).
inline void KeepPicture(QWidget *AWidget, const QString &AName) {
  const QString folder = qEnvironmentVariable("QVTEST_SHOTS");
  if (!folder.isEmpty() && AWidget)
    AWidget->grab().save(folder + u'/' + AName + QStringLiteral(".png"));
}

// A person's click with AButton at AAt of AWidget: its press and release
// posted to the event loop, so the click runs from the loop as one on the
// screen does, and a modal loop it opens (a file picker) runs inside the
// loop too.
inline void PostClickAt(QWidget *AWidget, QPointF AAt, Qt::MouseButton AButton) {
  const QPointF global = AWidget->mapToGlobal(AAt);
  QCoreApplication::postEvent(
      AWidget, new QMouseEvent(QEvent::MouseButtonPress, AAt, global, AButton, AButton, {}));
  QCoreApplication::postEvent(
      AWidget, new QMouseEvent(QEvent::MouseButtonRelease, AAt, global, AButton, Qt::NoButton, {}));
}
inline void PostClick(QWidget *AWidget) {
  PostClickAt(AWidget, QRectF(AWidget->rect()).center(), Qt::LeftButton);
}

// The row ACaption of an open menu, once it is shown.  A row has no
// meta-object of its own, so findChildren would hand out every drawn
// control of the menu as a row: rows are told apart by their C++ type.
inline TvgBitmapMenuButton *ShownMenuRow(const QString &ACaption) {
  for (TvgMenuPopup *popup : TvgMenuPopup::OpenPopups())
    for (QWidget *child : popup->findChildren<QWidget *>()) {
      auto *row = dynamic_cast<TvgBitmapMenuButton *>(child);
      if (row && row->Text == ACaption && row->isVisible())
        return row;
    }
  return nullptr;
}

inline QByteArray AsCopyData(const QString &AText) {
  QByteArray bytes = AText.toUtf8();
  bytes.append(2, '\0');
  return bytes;
}

// The client ends its run with QCoreApplication::exit, which ends every
// running event loop (and makes the next one end at once when none runs):
// ServeUntil runs a loop of its own, so a client that ends is seen as such.
enum class TRunEnd { Done, ClientEnded, TimedOut };

inline std::ostream &operator<<(std::ostream &AOut, TRunEnd AEnd) {
  constexpr const char *names[] = {"done", "the client ended", "timed out"};
  return AOut << names[static_cast<int>(AEnd)];
}

// Serves the client until ADone holds, the client ends its run, or kWait
// passes.
inline TRunEnd ServeUntil(const std::function<bool()> &ADone) {
  constexpr int kDone = 1;
  constexpr int kTimedOut = 2;
  QEventLoop loop;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, &loop, [&loop, &ADone] {
    if (ADone())
      loop.exit(kDone);
  });
  look.start(20);
  QTimer::singleShot(kWait, &loop, [&loop] { loop.exit(kTimedOut); });
  switch (loop.exec()) {
  case kDone:
    return TRunEnd::Done;
  case kTimedOut:
    return TRunEnd::TimedOut;
  default:
    return TRunEnd::ClientEnded;
  }
}

class ClientEndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fService.Start());
    ASSERT_FALSE(fService.SignIn(kLogin, kPassword).isEmpty()) << "the account exists";
    PointClientAtService();
    PrepareInstallation();
    ASSERT_NO_FATAL_FAILURE(ChooseEngine());
    fApp = std::make_unique<TQVApp>(Arguments());
    ASSERT_TRUE(fApp->Initialize());
    fApp->Start();
  }

  // The browser engine of the editor pages: the in-process fake, or the
  // real one installed where the client looks for it.
  virtual void ChooseEngine() { CefUseInProcessBackend(&fEngine); }

  // The client's command line (the program's name excluded).
  virtual QStringList Arguments() const { return {}; }

  void TearDown() override {
    if (fApp)
      fApp->Finalize();
    fApp.reset();
    CefUseInProcessBackend(nullptr);
  }

  // What the service's --client-settings writes.
  void PointClientAtService() {
    qvplatform::Registry registry;
    const QString key = QStringLiteral("Software\\Quivet\\Service\\");
    for (const char *site : {"PassportSite", "MainSite", "SyncSite", "FilesSite", "UpdateSite"})
      ASSERT_TRUE(registry.write(qvplatform::Registry::Scope::User, key, QLatin1String(site),
                                 fService.Host()));
    ASSERT_TRUE(registry.write(qvplatform::Registry::Scope::User, key, QStringLiteral("ApiProto"),
                               QStringLiteral("https://")));
    ASSERT_TRUE(registry.write(qvplatform::Registry::Scope::User, key, QStringLiteral("CAFile"),
                               fService.CAFile()));
  }

  // The unpacked installation: the engine's library (the fake stands in
  // for it), the editor page and the themes.
  void PrepareInstallation() {
    QCoreApplication::setApplicationVersion(QStringLiteral(QUIVET_VERSION));
    const TInstallation installed = Installation();
    for (const QString &file :
         {installed.Engine, installed.Editor + QStringLiteral("/editorc.html")}) {
      ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
      QFile out(file);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }
    QFile::link(QStringLiteral(QVTEST_THEMES), installed.Version + QStringLiteral("Themes"));
  }
  // Where the installation keeps the engine's library and the editor pages.
  struct TInstallation {
    QString Engine;
    QString Editor;
    QString Version;
  };
  static TInstallation Installation() {
    TSystemSettings settings;
    TQVAppPath path([] { return QStringLiteral(QUIVET_VERSION); }, &settings);
    const QString root = path.EnsureV90AppDataRootPath();
    const QString version = path.GetQVV90AppVerDataPath();
    return {path.GetChromiumCoreFileUrl(root + QStringLiteral("AppData/")),
            version + QStringLiteral("Editor"), version};
  }

  // The notepad's sign-in: the account site's answer handed over.
  void SignInAsTheNotepadDoes() {
    const QString answer = QString::fromUtf8(
        QJsonDocument(fService.SignInAnswer(kLogin, kPassword)).toJson(QJsonDocument::Compact));
    ASSERT_EQ(FromAnotherProgram(qvplatform::WM_COPYDATA, qvplatform::QuivetAppData_LoginJson, 0,
                                 AsCopyData(answer)),
              1);
    ASSERT_TRUE(qvtest::waitUntil([this] { return User() != nullptr; }, kWait));
  }

  // Opens the main window's menu with its button and clicks the rows of
  // APath in turn, each once its menu has opened.  A window just shown can
  // still be taking the focus when the click comes, and the menu closes
  // again as it opens; a person then clicks the button again, and so does
  // the test.
  void ClickMainMenu(const QStringList &APath) {
    auto *main = dynamic_cast<TfrmMain *>(UI()->MainForm());
    ASSERT_NE(main, nullptr);
    ASSERT_NE(main->FormMenuButton(), nullptr);
    constexpr int attempts = 3;
    for (int attempt = 0; attempt < attempts && !ShownMenuRow(APath.first()); ++attempt) {
      if (TvgMenuPopup::OpenPopups().isEmpty())
        PostClick(main->FormMenuButton());
      qvtest::waitUntil([&APath] { return ShownMenuRow(APath.first()) != nullptr; },
                        kWait / attempts);
    }
    ClickMenuRows(APath);
  }
  // Clicks the rows of APath of the menu that opens now, each once its
  // menu has opened.
  static void ClickMenuRows(const QStringList &APath) {
    for (const QString &caption : APath) {
      TvgBitmapMenuButton *row = nullptr;
      ASSERT_TRUE(
          qvtest::waitUntil([&] { return (row = ShownMenuRow(caption)) != nullptr; }, kWait))
          << "no menu row " << caption.toStdString();
      PostClick(row);
    }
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
  // The body of the note ANote as its file on disk holds it.
  QString StoredBody(int32_t ANote) const {
    const TNoteBodyRead body = ReadNoteBody(User()->LocalStore()->DataPath(), ANote);
    return body.Exists && body.Ok ? body.Text : QStringLiteral("<unreadable: %1>").arg(body.Error);
  }
  // The titles of the notes the main window's list shows, top to bottom.
  QStringList Listed() const {
    QStringList titles;
    auto *main = dynamic_cast<TfrmMain *>(UI()->MainForm());
    TvgVirtualListBox *list = main ? main->NoteListControl() : nullptr;
    for (int i = 0; list && i < list->NodeCount(); ++i)
      if (PvgVirtualListNode node = list->GetNode(i);
          node->VirtualItemType == TMainForm_NoteListCtrl::NodeNote)
        titles << static_cast<PNoteListUIVirtualNode>(node->VirtualItemObject)
                      ->Note->RemoteInfo.NoteTitle;
    return titles;
  }
  bool Idle() const { return User() && !User()->IsSyncing(); }
  // Sync runs begun, as the service saw them.
  int RunsStarted() {
    int runs = 0;
    for (const QJsonValue &entry : fService.WholeLog())
      runs += entry[u"path"].toString() == QLatin1String("/v2/Meta/GetLastUpdateTime");
    return runs;
  }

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
  // Answers the next file picker with AFile, as a person picks it: typed
  // into the picker's name box, then accepted.  (QFileDialog::selectFile
  // leaves the box alone once it has the focus, which it takes as soon as
  // the picker is active: an answer that came after that would never land.)
  static void PickInNextFileDialog(const QString &AFile, const QString &APicture) {
    AnswerWindow([] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()); },
                 [AFile, APicture](QWidget *AWindow) {
                   auto *dialog = static_cast<QFileDialog *>(AWindow);
                   KeepPicture(dialog, APicture);
                   TypeIntoPicker(dialog, AFile);
                 });
  }
  // Types AFile into the open picker ADialog's name box and accepts it.
  static void TypeIntoPicker(QFileDialog *ADialog, const QString &AFile) {
    auto *name = ADialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!name) {
      ADD_FAILURE() << "the file picker has no name box";
      ADialog->reject();
      return;
    }
    name->setText(AFile);
    static_cast<QDialog *>(ADialog)->accept();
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
  // The category tree's item ACaption that shows a count (the first one
  // found), or nullptr.
  TvgImageTreeItem *TreeItem(const QString &ACaption) const {
    std::vector<TvgTreeViewItem *> items;
    for (int i = 0; Tree() && i < Tree()->Count(); ++i)
      items.push_back(Tree()->Item(i));
    while (!items.empty()) {
      TvgTreeViewItem *item = items.back();
      items.pop_back();
      if (auto *counted = dynamic_cast<TvgImageTreeItem *>(item);
          counted && item->Text() == ACaption)
        return counted;
      for (int i = 0; i < item->Count(); ++i)
        items.push_back(item->Item(i));
    }
    return nullptr;
  }
  // The count the category tree shows beside the item ACaption ("(n)").
  QString TreeCount(const QString &ACaption) const {
    TvgImageTreeItem *item = TreeItem(ACaption);
    return item ? item->StaticText() : QStringLiteral("<no item>");
  }
  PRT_Note NoteTitled(const QString &ATitle) const {
    TQVBaseLocalObjectsStore *store = User()->LocalStore();
    for (int32_t i = 0; i < store->Notes()->GetNoteCount(); ++i)
      if (store->Notes()->GetNote(i)->RemoteInfo.NoteTitle == ATitle)
        return store->Notes()->GetNote(i);
    return nullptr;
  }
  // A person's click with AButton on the note ATitle once the note list
  // shows it; the editor then shows the note.  A row can move under a click
  // that waits in the queue (an upload ends and the list re-sorts), and the
  // click lands on another note; a person then clicks the right row again,
  // and so does the test (a right click is not repeated: its menu is open).
  void ClickListedNote(const QString &ATitle, Qt::MouseButton AButton = Qt::LeftButton) {
    auto *main = dynamic_cast<TfrmMain *>(UI()->MainForm());
    ASSERT_NE(main, nullptr);
    TvgVirtualListBox *list = main->NoteListControl();
    const auto shown = [this, &ATitle] {
      return MainEditor()->Note() && MainEditor()->Note()->RemoteInfo.NoteTitle == ATitle;
    };
    const int attempts = AButton == Qt::LeftButton ? 3 : 1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
      TvgVirtualListBoxItem *row = nullptr;
      ASSERT_TRUE(qvtest::waitUntil(
          [list, &row, &ATitle] {
            for (int i = 0; !row && i < list->NodeCount(); ++i)
              if (PvgVirtualListNode node = list->GetNode(i);
                  node->VirtualItemType == TMainForm_NoteListCtrl::NodeNote &&
                  static_cast<PNoteListUIVirtualNode>(node->VirtualItemObject)
                          ->Note->RemoteInfo.NoteTitle == ATitle)
                row = list->ItemOfNode(node);
            return row && row->isVisible();
          },
          kWait))
          << "the note list shows " << ATitle.toStdString();
      PostClickAt(list->viewport(), row->mapTo(list->viewport(), QPointF(row->rect().center())),
                  AButton);
      if (qvtest::waitUntil(shown, kWait / attempts))
        return;
    }
    FAIL() << "the editor shows " << ATitle.toStdString();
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
  TfrmFloatingToolbar *DeskToolbar() const {
    return dynamic_cast<TfrmFloatingToolbar *>(UI()->BaseUIData().ToolBarForm);
  }
  TvgTreeView *Tree() const {
    auto *main = dynamic_cast<QWidget *>(UI()->MainForm());
    return main ? main->findChild<TvgTreeView *>(QStringLiteral("tvNavigation")) : nullptr;
  }
  // A person's click with AButton on the shown tree item ACaption once it
  // shows.
  void ClickTreeItem(const QString &ACaption, Qt::MouseButton AButton) {
    TvgTreeViewItem *item = nullptr;
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
          for (TvgTreeViewItem *shown : Tree()->ShownItems())
            if (shown->Text() == ACaption)
              item = shown;
          return item != nullptr;
        },
        kWait))
        << "the tree shows " << ACaption.toStdString();
    PostClickAt(Tree()->viewport(), Tree()->ItemRect(item).center(), AButton);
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
