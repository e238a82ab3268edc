// The desktop tools' fixture (see desktools_fixture.h).
#include "desktools_fixture.h"

#include "base/bases/tqvbasesearchnoteengine.h"
#include "base/db/sqlite3wrap.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/settings/quivet_folders.h"
#include "base/store/tqvlocalattachstore.h"
#include "base/store/tqvlocalnotestore.h"

// Gives each test one signed-in account on temporary folders and takes it apart again. SetUp hooks
// the UI manager, user store and session into the application's base data, then SignIn builds the
// user and hands it to the session. The application and the session hold plain pointers to objects
// the fixture owns, so a pointer is cleared before its object is reset. Note then adds stored
// notes to whichever account is current.
DesktoolsApp::DesktoolsApp() {
  Path()->SetV90AppDataRootPath(qvtest::makeTempDir(QStringLiteral("root")) + u'/');
}

PNormalTimerTask DesktoolsApp::AddTimerTask(int32_t AInterval, const QString &) {
  return fTimers.Add(AInterval);
}

void DesktoolsTest::SetUp() {
  fApp.BaseAppData().UIMgr = &fUI;
  fApp.SystemSettings().DataPath = qvtest::makeTempDir(QStringLiteral("data"));
  TQVBaseApp *app = &fApp;
  fUserStore = std::make_unique<TQVUserStore>(
      app, nullptr, [app](TQVBaseUserStore *AStore) -> std::unique_ptr<TQVBaseQuivetUser> {
        return std::make_unique<TQuivetUser>(AStore, app, TQuivetUserServices{});
      });
  fUserStore->OpenUserDB(qvtest::makeTempDir(QStringLiteral("sdb")) +
                         QStringLiteral("/Quivet.sdb"));
  fApp.BaseAppData().UserStore = fUserStore.get();
  fSession = std::make_unique<TQVUserSession>(app);
  fApp.BaseAppData().UserSession = fSession.get();
  // A failed assertion in SignIn returns only from SignIn, but GoogleTest skips the test body
  // after a fatal failure during SetUp.
  SignIn();
}

void DesktoolsTest::SignIn(
    std::function<std::unique_ptr<TQVBaseSearchNoteEngine>(TQVBaseQuivetUser *)>
        AMakeSearchEngine) {
  // A test may sign in again after SetUp has done so, so the session lets go of the old user
  // before that user is destroyed.
  fSession->SetCurrentUser(nullptr);
  fUser.reset();
  const QString folder = qvtest::makeTempDir(QStringLiteral("acct")) + QLatin1Char('/');
  TQuivetUserServices services;
  // The folder is captured by value, so the factory does not depend on this function's locals.
  services.MakeLocalStore = [folder](TQVBaseApp *AApp, TQVBaseQuivetUser *AUser) {
    auto store = std::make_unique<TQVLocalObjectsStore>(AApp, AUser);
    store->SetDataPath(folder);
    store->SetAttachStoreFactory([](TQVBaseApp *AApp2, TQVBaseLocalObjectsStore *AStore) {
      return std::make_unique<TQVLocalAttachStore>(AApp2, AStore);
    });
    store->Initialize();
    return std::unique_ptr<TQVBaseLocalObjectsStore>(std::move(store));
  };
  if (AMakeSearchEngine)
    services.MakeSearchEngine = [AMakeSearchEngine](TQVBaseApp *, TQVBaseQuivetUser *AUser) {
      return AMakeSearchEngine(AUser);
    };
  fUser = std::make_unique<TQuivetUser>(nullptr, &fApp, services);
  fUser->SetQuivetUserID(4242);
  fUser->SetQuivetUserIDStr(QStringLiteral("4242"));
  ASSERT_TRUE(fUser->LoadUserSetting());
  fSession->SetCurrentUser(fUser.get());
}

void DesktoolsTest::TearDown() {
  // Undoes SetUp in reverse: user, session, user store, UI manager.
  fSession->SetCurrentUser(nullptr);
  fUser.reset();
  fApp.BaseAppData().UserSession = nullptr;
  fSession.reset();
  fApp.BaseAppData().UserStore = nullptr;
  fUserStore.reset();
  fApp.BaseAppData().UIMgr = nullptr;
}

PRT_Note DesktoolsTest::Note(const QString &ATitle, double AUpdated) {
  TQVLocalNoteStore &notes = *Store().NoteStore();
  PRT_Note note = notes.NewNote(Store().Categories()->DefaultPrivate());
  note->RemoteInfo.NoteTitle = ATitle;
  EnsureNoteContentAccess(note->RemoteInfo, note);
  note->RemoteInfo.ContentAccess->NoteContent = QStringLiteral("<p>x</p>");
  MarkNoteContentChanged(note);
  notes.SaveNoteContent(note, true, 8);
  notes.SaveChange(nullptr, note, true);
  // Set after both saves, so tests can order notes by small made-up times such as 100 and 101.
  note->RemoteInfo.UpdatedTime = AUpdated;
  return note;
}
