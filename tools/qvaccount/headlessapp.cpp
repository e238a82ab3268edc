// The application object of the headless account driver (see headlessapp.h).
#include "headlessapp.h"

#include "base/account/tquivetuser.h"
#include "base/db/quivet_dbini.h"
#include "base/db/sqlite3wrap.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/settings/quivet_folders.h"
#include "base/settings/tsystemsettings.h"
#include "base/store/quivet_userstore.h"
#include "platform/machineid.h"
#include "platform/quivetappcmd.h"
#include "session/clientservices.h"
#include "session/tqvusersession.h"

#include <QDir>

#include <unistd.h>

// A hint has no title, so Title stays empty; the other two arguments are dropped.
void TNoticeUI::ShowAppMsgHint(const QString &AHint, int32_t, TfrmAppBaseForm *) {
  fNotices.push_back({QStringLiteral("hint"), QString(), AHint});
}

// The click handler is dropped along with the window, so whatever it would start never runs here.
void TNoticeUI::ShowTrayBalloonHint(const QString &ATitle, const QString &AMsg, TNotifyEvent) {
  fNotices.push_back({QStringLiteral("balloon"), ATitle, AMsg});
}

// The network settings and the notice UI go into BaseAppData here, before Open builds the store
// and the session. A device id is settled once, so GetLocalMachineID gives the same answer for the
// whole run.
THeadlessApp::THeadlessApp(const QString &ADataDir, const TServiceEndpoints &AEndpoints,
                           const QString &ADevice)
    : fDataDir(ADataDir), fDevice(ADevice), fNet(std::make_unique<TQVBaseNet>(this)),
      fUI(std::make_unique<TNoticeUI>(this)) {
  if (fDevice.isEmpty())
    fDevice = qvplatform::MachineId().text();
  fNet->SetEndpoints(AEndpoints);
  BaseAppData().Network = fNet.get();
  BaseAppData().UIMgr = fUI.get();
}

// Each BaseAppData pointer is cleared before its object is freed, so code running during the
// teardown finds null rather than a dead object. fUI and fNet go after this body, with the
// members, as does fClock, which the store and the session were given.
THeadlessApp::~THeadlessApp() {
  // The session names accounts of the store: it goes first.
  BaseAppData().UserSession = nullptr;
  fSession.reset();
  BaseAppData().UserStore = nullptr;
  fUserStore.reset();
  BaseAppData().UIMgr = nullptr;
  BaseAppData().Network = nullptr;
}

// For user number 1000 this gives "uid:1000".
QString THeadlessApp::GetCurrentUserSid() {
  return QStringLiteral("uid:") + QString::number(getuid());
}

// The order matters: the root path comes before the database name taken from it, the store before
// the session, and the settings before any login. On a failure the parts already built stay until
// the destructor. Refusal stays None unless an account's store refused.
bool THeadlessApp::Open(QString &AError) {
  if (!QDir().mkpath(fDataDir)) {
    AError = QStringLiteral("the data folder cannot be made: ") + fDataDir;
    return false;
  }
  Path()->SetV90AppDataRootPath(QDir(fDataDir).absolutePath());
  TQVBaseApp *app = this;
  // The factory keeps this, so the store must not outlive the application object.
  fUserStore = std::make_unique<TQVUserStore>(
      app, nullptr, [app, this](TQVBaseUserStore *AStore) -> std::unique_ptr<TQVBaseQuivetUser> {
        TQuivetUserServices services = ClientQuivetUserServices(fClock);
        // No indexer program runs beside a scripted account.
        services.MakeSearchEngine = nullptr;
        return std::make_unique<TQuivetUser>(AStore, app, std::move(services));
      });
  BaseAppData().UserStore = fUserStore.get();
  if (!fUserStore->OpenUserDB(Path()->AppV90SystemDBFilename())) {
    AError = QStringLiteral("the system database cannot be opened in ") + fDataDir;
    return false;
  }
  LoadSystemSettings();
  fSession = std::make_unique<TQVUserSession>(this, &fClock);
  BaseAppData().UserSession = fSession.get();
  // Without a remembered account or its token nobody is signed in, and Open still succeeds. The
  // refusal is read only after Login.
  if (TQVBaseQuivetUser *last = fSession->TryGetLastLoginQuivetUser(nullptr);
      last && !last->AuthToken().isEmpty()) {
    fSession->Login(last);
    fRefusal = RefusalOf(last);
    if (fRefusal != TStoreRefusal::None) {
      AError = RefusalError(fRefusal);
      return false;
    }
  }
  return true;
}

// The database handle belongs to this method and is released on return. If it cannot be opened,
// the settings keep their present values and only CurrentUserSid is set.
void THeadlessApp::LoadSystemSettings() {
  std::unique_ptr<TSQLite3Database> db = fUserStore->OpenUserDB(Path()->AppV90SystemDBFilename());
  if (db) {
    TDBIni ini(db.get());
    // Never LoadSystemSettings: it points the desktop's autostart entry at
    // the program that loads it, and this tool leaves the user's desktop
    // alone.
    ReadSystemSettings(SystemSettings(), ini);
  }
  SystemSettings().CurrentUserSid = GetCurrentUserSid();
}

// No account, or an account without a local store, counts as no refusal.
TStoreRefusal THeadlessApp::RefusalOf(TQVBaseQuivetUser *AUser) {
  TQVBaseLocalObjectsStore *store = AUser ? AUser->LocalStore() : nullptr;
  return store ? store->Refusal() : TStoreRefusal::None;
}

// Call this only with a real refusal: every value but the first two gets the file lock text.
QString THeadlessApp::RefusalError(TStoreRefusal AWhy) {
  const QString why =
      AWhy == TStoreRefusal::HeldElsewhere ? QStringLiteral("the account is open in another program")
      : AWhy == TStoreRefusal::Unwritable
          ? QStringLiteral("the account's folder cannot be made or written")
          : QStringLiteral("the account's disk does not support file locks");
  return why + QStringLiteral("; nothing was read or changed");
}

// Also null before Open has made the session.
TQVBaseQuivetUser *THeadlessApp::User() const {
  return fSession ? fSession->CurrentUser() : nullptr;
}

// The handler runs directly inside this call, not queued; with no handler set the sync command is
// dropped too.
void THeadlessApp::PostMessage(uint32_t Msg, int32_t wParam, int32_t lParam) {
  if (Msg == qvplatform::QuivetAppCmd && wParam == int32_t(qvplatform::QuivetAppCmd_Sync) &&
      OnSyncCommand)
    OnSyncCommand(lParam);
}
