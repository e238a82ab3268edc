// The road of a person on a virtual display: an account with notes on the
// local note service, a sign-in on the real account store and session, the
// first sync, the main window showing the synced notes, a new note made
// from the window's button, and the next sync bringing it to the service.
#include "sessiontestapp.h"

#include "app/tqvuimgr.h"
#include "base/account/tquivetuser.h"
#include "base/bases/tqvbasequivetsyncagent.h"
#include "base/bases/tqvuibaseeditor.h"
#include "base/db/sqlite3wrap.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/store/quivet_userstore.h"
#include "session/clientservices.h"
#include "session/loginsuccess.h"
#include "session/tqvuserlogin.h"
#include "session/tqvusersession.h"
#include "ui/controls/vg_virtuallistbox.h"
#include "ui/mainwindow/mainform.h"
#include "ui/theme/tdatamodulenote.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Takes a note from another device through the service to the main window, and a new one back.
// SetUp starts a local service and joins a real user store, session and UI manager to a test
// application. The test seeds notes with a separate program, signs in, syncs, opens the window and
// clicks its new note button. RoadEditor then saves the title typed in the window, and a second
// sync carries it to the service. Waits run the event loop where progress depends on it, and are
// limited by kWait.
constexpr auto kWait = std::chrono::seconds(60);
const QString kLogin = QStringLiteral("road@example.org");
const QString kPassword = QStringLiteral("road-pw");

// The main editor without a page (the editor pane binds only the page's
// editor): it saves the title the window's title box holds, as the editor
// does.
class RoadEditor : public TQVUIBaseEditor {
public:
  using TQVUIBaseEditor::TQVUIBaseEditor;
  void SetNote(PRT_Note AValue) override { fUIBaseEditorData.EditorSession.EditorNote = AValue; }
  bool InsertImage(PRT_Note, const QImage &, const QString &) override { return false; }
  bool InsertImageFile(PRT_Note, const QString &, const QString &) override { return false; }
  int32_t AddFilesAsNoteAttach(const QStringList &, bool) override { return 0; }
  void SaveCurrentNote(bool) override {
    PRT_Note note = Note();
    // The title box is found through the form that owns the editor. Without a note, a TfrmMain
    // owner or the box, nothing is saved.
    auto *form = dynamic_cast<TfrmMain *>(fUIBaseEditorData.OwnerForm);
    auto *box =
        form ? qobject_cast<QLineEdit *>(form->Control(QStringLiteral("edtNoteTitle"))) : nullptr;
    if (!note || !box)
      return;
    const QString title = box->text();
    // An unchanged title ends here, so the note is not marked for sync without need.
    if (title == note->RemoteInfo.NoteTitle)
      return;
    // The title is set and the note marked before SaveChange, so that one save covers both.
    note->RemoteInfo.NoteTitle = title;
    MarkNoteSyncUpdate(note, false);
    User()->LocalStore()->Notes()->SaveChange(nullptr, note, true);
  }
};

// A version of its own, so the version folder (with the shipped themes) lies
// under the test's data root and nothing is made beside the test program.
class RoadApp : public SessionTestApp {
public:
  using SessionTestApp::SessionTestApp;
  QString GetProductVersion() override { return QStringLiteral("9.0.0.1"); }
};

class MainWindowRoad : public ::testing::Test {
protected:
  void SetUp() override {
    // If the service does not start, SetUp ends here with fApp still null. gtest runs TearDown
    // even so, which is why it tests fApp.
    ASSERT_TRUE(fService.Start());
    fService.Control("POST", QStringLiteral("/control/accounts"),
                     {{"login", kLogin}, {"password", kPassword}});
    fApp = std::make_unique<RoadApp>(fService);
    const QString version = fApp->Path()->GetQVV90AppVerDataPath();
    // The folder has to exist before the link is made, as QFile::link does not create it.
    QDir().mkpath(version);
    QFile::link(QStringLiteral(QVTEST_THEMES), version + QStringLiteral("Themes"));
    fThemes = std::make_unique<TDataModuleNote>(fApp.get());
    fThemes->SetThemesPath(QStringLiteral(QVTEST_THEMES "/"));
    fThemes->SetTheme(QStringLiteral("Blue"));
    fUI = std::make_unique<TQVUIMgr>(fApp.get(), QStringList());
    fApp->BaseAppData().UIMgr = fUI.get();
    TQVBaseApp *app = fApp.get();
    // The store calls this lambda to make its account objects. It reads fClock through this, and
    // fClock is declared before fStore so that it outlives the store.
    fStore = std::make_unique<TQVUserStore>(
        app, nullptr, [app, this](TQVBaseUserStore *AStore) -> std::unique_ptr<TQVBaseQuivetUser> {
          // The client's own account object, sync agent included; no indexer
          // program runs beside the test.
          TQuivetUserServices services = ClientQuivetUserServices(fClock);
          services.MakeSearchEngine = nullptr;
          return std::make_unique<TQuivetUser>(AStore, app, std::move(services));
        });
    fStore->OpenUserDB(qvtest::makeTempDir(QStringLiteral("sdb")) + QStringLiteral("/Quivet.sdb"));
    fSession = std::make_unique<TQVUserSession>(app);
    fApp->BaseAppData().UserStore = fStore.get();
    fApp->BaseAppData().UserSession = fSession.get();
    fApp->SystemSettings().CurrentUserSid = fApp->Sid;
    // The user is looked up at each call, so the callback can be set before anyone has signed in.
    // It does nothing until there is a current user with a window model.
    fUI->OnSyncStatusChange = [this] {
      if (TQVBaseQuivetUser *user = fSession->CurrentUser(); user && user->UIMain())
        user->UIMain()->NotifySyncStatusChange();
    };
  }
  void TearDown() override {
    // The window goes first, since it uses the user, session and UI manager. The application's
    // pointers to the session and store are cleared before those objects die, and the UI manager
    // stays registered until both are gone. fThemes and fApp are left to the members' own
    // destruction, in which fThemes goes first.
    delete fWindow.data();
    if (fApp) {
      fApp->BaseAppData().UserSession = nullptr;
      fApp->BaseAppData().UserStore = nullptr;
    }
    fSession.reset();
    fStore.reset();
    if (fApp)
      fApp->BaseAppData().UIMgr = nullptr;
    fUI.reset();
  }

  // Runs commands of another device of the person (qvaccount, one command a
  // line) and gives its answers.
  QString OnOtherDevice(const QStringList &ACommands) {
    // The folder is made once and kept for the whole test, so a later call goes on with the same
    // device data. That is why the final call can sync without a signin command.
    if (fOtherDevice.isEmpty())
      fOtherDevice = qvtest::makeTempDir(QStringLiteral("other"));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The password goes through the environment and so does not appear among the program's
    // arguments.
    env.insert(QStringLiteral("QVACCOUNT_PASSWORD"), kPassword);
    process.setProcessEnvironment(env);
    // The sign-in timeout is held in milliseconds and handed over in whole seconds, so 30000 would
    // become 30.
    process.start(QStringLiteral(QVACCOUNT_PATH),
                  {QStringLiteral("--data"), fOtherDevice, QStringLiteral("--service"),
                   fService.BaseUrl(), QStringLiteral("--ca"), fService.CAFile(),
                   QStringLiteral("--device"), QStringLiteral("other"),
                   QStringLiteral("--login-timeout"),
                   QString::number(qvtest::kSignInTimeoutMs / 1000)});
    process.write((ACommands.join(u'\n') + u'\n').toUtf8());
    // Closing the channel gives the program the end of its input; without it, a program that reads
    // to the end would wait for more commands.
    process.closeWriteChannel();
    const bool finished = process.waitForFinished(60000);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    // A timeout and a non-zero exit code both fail the test, with the program's two output streams
    // in the message. The output is returned in either case.
    EXPECT_TRUE(finished && process.exitCode() == 0)
        << out.toStdString() << process.readAllStandardError().toStdString();
    return out;
  }

  // For the titles A and B the commands are signin, note-new A, note-new B and sync; the closing
  // sync brings the notes to the service.
  void SeedFromAnotherDevice(const QStringList &ATitles) {
    QStringList commands{QStringLiteral("signin ") + kLogin};
    for (const QString &title : ATitles)
      commands << QStringLiteral("note-new ") + title;
    commands << QStringLiteral("sync");
    OnOtherDevice(commands);
  }

  TQVBaseQuivetUser *SignIn() {
    TQVUserLogin login(fApp.get());
    login.SetIsKeepLogin(true);
    login.SetTimeoutMs(qvtest::kSignInTimeoutMs);
    login.LoginQuivet(kLogin, kPassword);
    // The outcome of the sign-in comes as a posted message, and only one with the parameter 0 ends
    // the wait. If it does not come within kWait, the result is null and the test stops at its
    // assert.
    if (!qvtest::waitUntil([this] { return fApp->Posted(qvplatform::QuivetAppCmd_LoginDone, 0); },
                           kWait))
      return nullptr;
    // The same login object is passed on, so it has to live until this step is done.
    return DoOnLoginSuccess(*fApp, login);
  }

  // Runs a whole sync and waits for its end.
  bool SyncAndWait(TQVBaseQuivetUser *AUser) {
    AUser->SyncQuivetAll(QStringLiteral("m=a"));
    return qvtest::waitUntil(
        [AUser] {
          // Events are handled in each round of the wait, so that work queued to this thread can
          // move on.
          QCoreApplication::processEvents();
          TQVBaseQuivetSyncAgent *agent = AUser->SyncAgent();
          // A sync that stopped early is also no longer syncing, so the agent's status has to show
          // a finished end as well. Otherwise the wait runs out and gives false.
          return !AUser->IsSyncing() && agent &&
                 agent->SyncSession().SyncingStatus == syncingStatusEndFinished;
        },
        kWait);
  }

  // Reads the service's own state, so a title found here has really left the client. The titles of
  // all its accounts are put in one list.
  QStringList ServiceTitles() {
    QStringList titles;
    const QJsonArray accounts =
        fService.Control("GET", QStringLiteral("/control/state")).toObject()[u"accounts"].toArray();
    for (const QJsonValue &account : accounts)
      for (const QJsonValue &note : account[u"notes"].toArray())
        titles << note[u"title"].toString();
    return titles;
  }

  QStringList ListedTitles() {
    QStringList titles;
    TQVUIMain_NoteList *list = fWindow->UIMain()->NoteList();
    for (int32_t i = 0; i < list->GetNoteUIVirtualNodeCount(); ++i)
      titles << list->RowAt(i).Title;
    // Sorting makes the comparison independent of the order in which the window lists the notes.
    titles.sort();
    return titles;
  }

  // Members are destroyed in reverse order, so the service, declared first, outlives the
  // application built over it.
  LocalNoteService fService;
  qvplatform::UiDispatcher fUi;
  qvplatform::TickClock fClock;
  std::unique_ptr<RoadApp> fApp;
  std::unique_ptr<TDataModuleNote> fThemes;
  std::unique_ptr<TQVUIMgr> fUI;
  std::unique_ptr<TQVUserStore> fStore;
  std::unique_ptr<TQVUserSession> fSession;
  QPointer<TfrmMain> fWindow;
  QString fOtherDevice;
};

TEST_F(MainWindowRoad, SignInShowsTheSyncedNotesAndANewNoteReachesTheOtherDevice) {
  // The notes are on the service before this client signs in, so its first sync has something to
  // fetch.
  SeedFromAnotherDevice(
      {QStringLiteral("早上的想法"), QStringLiteral("购物清单"), QStringLiteral("会议记录")});
  TQVBaseQuivetUser *user = SignIn();
  ASSERT_TRUE(user);
  ASSERT_TRUE(SyncAndWait(user));

  fWindow = new TfrmMain(nullptr, fApp.get(), user, [](TQVBaseApp *App, TQVBaseQuivetUser *AUser) {
    return std::make_unique<RoadEditor>(App, AUser, nullptr);
  });
  fWindow->resize(1100, 720);
  fWindow->ShowForm(nullptr);
  ASSERT_TRUE(qvtest::waitUntil(
      [this] {
        QCoreApplication::processEvents();
        return fWindow->isVisible();
      },
      kWait));
  TQVUIMain *model = fWindow->UIMain();
  // The root of all notes is focused so that the list does not depend on the category the window
  // opened with.
  model->Category()->SetFocusUICategory(model->Category()->GetUIAllNotesRoot());
  model->NoteList()->UpdateUINoteList();
  // The expected titles stand in the order of QString's sort, which compares character codes.
  EXPECT_EQ(ListedTitles(), (QStringList{QStringLiteral("会议记录"), QStringLiteral("早上的想法"),
                                         QStringLiteral("购物清单")}));

  // A new note from the toolbar's button (left of its arrow), opened as the command window
  // opens it, titled in the pane's title box and saved by the editor.
  QWidget *button = fWindow->Control(QStringLiteral("btnNewNote"));
  ASSERT_TRUE(button && button->isVisible());
  TQVBaseLocalNoteStore *notes = user->LocalStore()->Notes();
  // The new note is recognised by an id that is not in this set, so its place in the store does
  // not matter.
  QSet<int32_t> before;
  for (int32_t i = 0; i < notes->NoteCount(); ++i)
    before.insert(notes->GetNote(i)->BaseObj.ObjMemID);
  const QPoint leftOfArrow(12, button->height() / 2);
  // The real cursor is put on the same point as the click, so code that asks QCursor::pos() and
  // code that reads the event agree.
  QCursor::setPos(button->mapToGlobal(leftOfArrow));
  QTest::mouseClick(button, Qt::LeftButton, {}, leftOfArrow);
  // With the three synced notes in the store, one click has to give four. This also shows that the
  // click made a note and did not just open a menu.
  ASSERT_EQ(notes->NoteCount(), before.size() + 1);
  PRT_Note made = nullptr;
  for (int32_t i = 0; i < notes->NoteCount() && !made; ++i)
    if (!before.contains(notes->GetNote(i)->BaseObj.ObjMemID))
      made = notes->GetNote(i);
  ASSERT_TRUE(made);
  // The editor has to hold the new note before the save, because SaveCurrentNote works on the note
  // set here.
  model->UIEditor()->SetNote(made);
  auto *title = qobject_cast<QLineEdit *>(fWindow->Control(QStringLiteral("edtNoteTitle")));
  ASSERT_TRUE(title);
  // RoadEditor reads the title from this box, so the text is set before the save is called.
  title->setText(QStringLiteral("从主窗口新建"));
  model->UIEditor()->SaveCurrentNote(true);
  ASSERT_EQ(made->RemoteInfo.NoteTitle, QStringLiteral("从主窗口新建"));
  ASSERT_TRUE(SyncAndWait(user));
  EXPECT_TRUE(ServiceTitles().contains(QStringLiteral("从主窗口新建")))
      << ServiceTitles().join(u',').toStdString();
  // The other device syncs before it dumps, so the title can only appear there if it came through
  // the service.
  const QString seen =
      OnOtherDevice({QStringLiteral("sync"), QStringLiteral("wait"), QStringLiteral("dump")});
  EXPECT_TRUE(seen.contains(QStringLiteral("从主窗口新建"))) << seen.toStdString();

  QDir().mkpath(QStringLiteral(QVTEST_ARTEFACTS "/mainwindow"));
  model->NoteList()->UpdateUINoteList();
  // Up to ten short rounds of events let the window finish its pending updates before the picture
  // is taken. The picture is for people to look at; no check depends on it.
  for (int i = 0; i < 10; ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  fWindow->grab().toImage().save(QStringLiteral(QVTEST_ARTEFACTS "/mainwindow/main-road.png"));
}

} // namespace
