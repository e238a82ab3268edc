// The dialog suites' fixture (see dialogs_fixture.h).
#include "dialogs_fixture.h"

#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/settings/quivet_folders.h"
#include "base/store/tqvlocalattachstore.h"
#include "base/store/tqvlocalnotestore.h"

#include "base/db/quivet_dbini.h"
#include "base/db/sqlite3wrap.h"

#include <QApplication>

// Builds the surroundings a dialog test runs in, takes them down again and reads back what a
// dialog stored. The application's paths go to a fresh temporary root first, and SetUp then links
// UI manager, user store, session and account through raw pointers, so TearDown has to undo those
// links before it frees the objects. MakeNote writes through the account's local store. StoredBody
// and the other Stored readers go back to storage instead of trusting the objects in memory, so a
// test can tell a saved change from one that was only made in memory.
DialogsApp::DialogsApp() {
  Path()->SetV90AppDataRootPath(qvtest::makeTempDir(QStringLiteral("root")) + u'/');
  Path()->SetIsGreenVersion(0);
}

PNormalTimerTask DialogsApp::AddTimerTask(int32_t AInterval, const QString &) {
  return fTimers.Add(AInterval);
}

void DialogsApp::AdvanceTimerTasks(int32_t AMs) {
  // Tasks that are not armed keep their ExecTick, so the time that passes does not count for them.
  // The clocks move before the run, so the tasks see the full AMs in this same call.
  for (const auto &task : fTimers.All())
    if (task->ActiveStatus == TimerTaskArmed)
      task->ExecTick += AMs;
  RunTimerTasks();
}

QString DialogsTest::ThemesPath() {
  return QStringLiteral(QVTEST_THEMES "/");
}

QString DialogsTest::JuiFile(const QString &AJuiCode) {
  return ThemesPath() + QStringLiteral("default/zh_cn/") + AJuiCode + QStringLiteral(".jui");
}

void DialogsTest::SetUp() {
  fApp.BaseAppData().UIMgr = &fUI;
  fDataPath = qvtest::makeTempDir(QStringLiteral("data"));
  fApp.SystemSettings().DataPath = fDataPath;
  TQVBaseApp *app = &fApp;
  // Users made by the store itself get empty services. Only fUser, built further down, is given
  // the maker of a local store.
  fUserStore = std::make_unique<TQVUserStore>(
      app, nullptr, [app](TQVBaseUserStore *AStore) -> std::unique_ptr<TQVBaseQuivetUser> {
        return std::make_unique<TQuivetUser>(AStore, app, TQuivetUserServices{});
      });
  fSystemDB = qvtest::makeTempDir(QStringLiteral("sdb")) + QStringLiteral("/Quivet.sdb");
  fUserStore->OpenUserDB(fSystemDB);
  fApp.BaseAppData().UserStore = fUserStore.get();
  fSession = std::make_unique<TQVUserSession>(app);
  fApp.BaseAppData().UserSession = fSession.get();
  // The lambda below keeps its own copy of this path, because it can be called after SetUp's
  // locals are gone.
  const QString folder = qvtest::makeTempDir(QStringLiteral("acct")) + QLatin1Char('/');
  TQuivetUserServices services;
  services.MakeLocalStore = [folder](TQVBaseApp *AApp, TQVBaseQuivetUser *AUser) {
    auto store = std::make_unique<TQVLocalObjectsStore>(AApp, AUser);
    store->SetDataPath(folder);
    store->SetAttachStoreFactory([](TQVBaseApp *AApp2, TQVBaseLocalObjectsStore *AStore) {
      return std::make_unique<TQVLocalAttachStore>(AApp2, AStore);
    });
    store->Initialize();
    // The explicit conversion makes the lambda return the base pointer; without it the deduced
    // type would be that of the derived store.
    return std::unique_ptr<TQVBaseLocalObjectsStore>(std::move(store));
  };
  fUser = std::make_unique<TQuivetUser>(nullptr, app, services);
  fUser->SetQuivetUserID(4242);
  fUser->SetQuivetUserIDStr(QStringLiteral("4242"));
  // A fatal failure here leaves SetUp before the session gets its user; gtest then skips the test
  // body but still runs TearDown.
  ASSERT_TRUE(fUser->LoadUserSetting());
  fSession->SetCurrentUser(fUser.get());
}

void DialogsTest::TearDown() {
  // A window may already be gone, deleted by the test or by itself. Its QPointer is then null and
  // the delete does nothing. Windows go first because they were given fUser and the application.
  for (const QPointer<TJuiDialogForm> &form : fForms)
    delete form.data();
  fSession->SetCurrentUser(nullptr);
  fUser.reset();
  fApp.BaseAppData().UserSession = nullptr;
  fSession.reset();
  fApp.BaseAppData().UserStore = nullptr;
  fUserStore.reset();
  fApp.BaseAppData().UIMgr = nullptr;
}

PRT_Note DialogsTest::MakeNote(const QString &ATitle, const QString &ABody) {
  TQVLocalNoteStore &notes = *Store().NoteStore();
  PRT_Note note = notes.NewNote(Store().Categories()->DefaultPrivate());
  note->RemoteInfo.NoteTitle = ATitle;
  // ContentAccess is dereferenced on the next line, so it has to exist by then.
  EnsureNoteContentAccess(note->RemoteInfo, note);
  note->RemoteInfo.ContentAccess->NoteContent = ABody;
  MarkNoteContentChanged(note);
  notes.SaveNoteContent(note, true, int32_t(ABody.size()));
  notes.SaveChange(nullptr, note, true);
  return note;
}

QString DialogsTest::StoredBody(PRT_Note ANote) {
  TQVLocalNoteStore &notes = *Store().NoteStore();
  notes.UnLoadNoteContent(ANote);
  if (!notes.LoadNoteContent(ANote) || !ANote->RemoteInfo.ContentAccess)
    return QStringLiteral("<none>");
  const QString body = ANote->RemoteInfo.ContentAccess->NoteContent;
  notes.UnLoadNoteContent(ANote);
  return body;
}

TSystemSettings DialogsTest::StoredSystem() {
  // Starts from a default object, not from the application's live settings, so a value that was
  // never stored shows up as the default.
  TSystemSettings settings;
  std::unique_ptr<TSQLite3Database> db = fUserStore->OpenUserDB(fSystemDB);
  TDBIni ini(db.get());
  LoadSystemProxy(settings, ini);
  LoadSystemUserData(settings, ini);
  return settings;
}

bool DialogsTest::StoredAutoRun() {
  std::unique_ptr<TSQLite3Database> db = fUserStore->OpenUserDB(fSystemDB);
  TDBIni ini(db.get());
  // A missing key reads as false, the same as a stored false.
  return ini.ReadBool(QStringLiteral("General"), QStringLiteral("AutoRun"), false);
}

TUserSettings DialogsTest::StoredUser() {
  TUserSettings settings;
  std::unique_ptr<TSQLite3Database> db = Store().BeginTransactionDB();
  {
    TDBIni ini(db.get());
    LoadUserSettings(&settings, nullptr, ini);
  }
  Store().EndTransactionDB(std::move(db));
  return settings;
}
