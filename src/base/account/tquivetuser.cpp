// The account object; ownership and destruction order in tquivetuser.h.
#include "base/account/tquivetuser.h"

#include "base/bases/tqvbaseapphotkey.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbaseexportmgr.h"
#include "base/bases/tqvbaseimportmgr.h"
#include "base/bases/tqvbasequivetsyncagent.h"
#include "base/bases/tqvbasesearchnoteengine.h"
#include "base/bases/tqvbaseusersession.h"
#include "base/bases/tqvuibaseformmain.h"
#include "base/db/quivet_dbini.h"
#include "base/db/sqlite3wrap.h"
#include "base/files/quivet_pathname.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/model/tqvbasethread.h"
#include "base/model/tqvbaseuserstore.h"
#include "base/settings/quivet_folders.h"
#include "base/store/quivet_bookmark.h"
#include "base/store/quivet_note_searchengine.h"
#include "base/store/quivet_notestore.h"
#include "base/store/quivet_storedb.h"
#include "base/store/tqvlocalattachstore.h"

#include "platform/loopexit.h"
#include "platform/tickclock.h"
#include "platform/uidispatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

// Section of the account's own store database whose keys LoadSettingsFrom reads; SaveLoginType
// builds a different section name, in the system database.
const QString UserSection = QStringLiteral("User");

// Moves the owned object out of its field first (invariant: the field is
// clear before the object goes), then frees it, swallowing any failure.
template <class T> void FreeField(std::unique_ptr<T> &AField) {
  std::unique_ptr<T> object = std::move(AField);
  try {
    object.reset();
  } catch (...) {
    // A failing destructor must not stop the account's teardown.
  }
}

// Marks the task finished without deleting it. The field comes in by reference and is nulled, so a
// second StopTimers finds nothing to do.
void FinishTimerTask(PNormalTimerTask &ATask) {
  if (!ATask)
    return;
  ATask->IsLoop = false;
  ATask->ActiveStatus = TimerTaskFinished;
  ATask = nullptr;
}

// A service id may come as a JSON text or number.
QString JsonIdText(const QJsonValue &AValue) {
  if (AValue.isString())
    return AValue.toString();
  // The cast to an integer keeps every digit: QString::number on the double itself would turn
  // 1234567 into "1.23457e+06", which could not match the stored id text.
  if (AValue.isDouble())
    return QString::number(static_cast<qint64>(AValue.toDouble()));
  // A missing, null or boolean id ends here as empty text, which ParseUserMetaInfo refuses.
  return {};
}

} // namespace

// MakeSyncAgent and FetchUserMetaInfo stay empty here. Until the program sets them, GetSyncAgent
// returns null, the sync calls do nothing and UpdateUserMetaInfo returns at once.
TQuivetUserServices DefaultQuivetUserServices() {
  TQuivetUserServices services;
  services.MakeLocalStore = [](TQVBaseApp *App, TQVBaseQuivetUser *AUser) {
    // The attachment factory is set before the store is handed out, so no caller gets a default
    // store without one.
    auto store = std::make_unique<TQVLocalObjectsStore>(App, AUser);
    store->SetAttachStoreFactory([](TQVBaseApp *AApp, TQVBaseLocalObjectsStore *AStore) {
      return std::make_unique<TQVLocalAttachStore>(AApp, AStore);
    });
    return std::unique_ptr<TQVBaseLocalObjectsStore>(std::move(store));
  };
  services.MakeBookmarks = [](TQVBaseApp *, TQVBaseQuivetUser *AUser) {
    return std::unique_ptr<TQVBaseBookMarks>(std::make_unique<TQVBookMarks>(AUser));
  };
  // The indexer program is the one the program's own folder object names.
  services.MakeSearchEngine = [](TQVBaseApp *App, TQVBaseQuivetUser *AUser) {
    TQVBaseAppPath *path = App ? App->Path() : nullptr;
    // Without an application or folder object the engine is still made, with an empty program
    // path.
    return std::unique_ptr<TQVBaseSearchNoteEngine>(
        std::make_unique<TQVSearchNoteEngine>(AUser, path ? path->FinderFileUrl() : QString()));
  };
  services.MakeExporter = NewExportMgr;
  services.MakeImporter = NewImportMgr;
  return services;
}

// Only keeps the pointers and moves the makers in. The services are made later by their getters,
// so a maker can rely on a fully constructed account.
TQuivetUser::TQuivetUser(TQVBaseUserStore *AUserStore, TQVBaseApp *App,
                         TQuivetUserServices AServices)
    : TQVBaseQuivetUser(AUserStore), fApp(App), fServices(std::move(AServices)) {}

TQuivetUser::~TQuivetUser() {
  StopTimers();
  fQuivetUserData.StickyNoteEditCtrlList.clear();
  fQuivetUserData.SingleNoteEditCtrlList.clear();
  // The main model's editor still reaches note records when it goes: it is
  // freed while the store that owns them exists.
  try {
    SetUIMain(nullptr);
  } catch (...) {
    // Teardown goes on whatever the model does.
  }
  FreeField(fQuivetUserData.Exporter);
  FreeField(fQuivetUserData.Importer);
  // GetNoteSearchEngine returns this pointer without looking at the owning field, so it is cleared
  // before the engine is freed; left set, it would hand out a freed object.
  fSearchEngine.store(nullptr, std::memory_order_release);
  FreeField(fQuivetUserData.UserNoteSearchEngine);
  FreeField(fQuivetUserData.UserBookmarks);
  if (UserStore())
    UserStore()->RemoveQuivetUser(this);
  FreeServices();
  fQuivetUserData.UserSetting = TUserSettings{};
}

// The agent's threads work on the local store: the agent is stopped and
// freed first, and it is told the store is gone before the store goes.
void TQuivetUser::FreeServices() {
  // The field is read directly because GetSyncAgent would make an agent just to stop it.
  if (fQuivetUserData.SyncAgent) {
    try {
      // StopSyncQuivet logs standard exceptions itself; the catch below takes whatever else it or
      // the two store calls throw, so the agent is still freed.
      StopSyncQuivet();
      fQuivetUserData.SyncAgent->SetLocalStore(nullptr);
      fQuivetUserData.SyncAgent->SetRemoteStore(nullptr);
    } catch (...) {
      // Teardown goes on whatever the agent does.
    }
    FreeField(fQuivetUserData.SyncAgent);
  }
  FreeField(fQuivetUserData.LocalStore);
}

// ---------------------------------------------------------------------------
// Folders, log, editors

QString TQuivetUser::GetAppV9LogFilename() {
  // An empty name means "not known yet": while there is no application or folder object nothing is
  // kept, and the next call tries again.
  if (fQuivetUserData.LogFileName.isEmpty() && fApp && fApp->Path())
    fQuivetUserData.LogFileName = fApp->Path()->AppV9LogFilename();
  return fQuivetUserData.LogFileName;
}

// Setting an empty name makes the next read fetch the folder object's name again.
void TQuivetUser::SetAppV9LogFilename(const QString &AValue) {
  fQuivetUserData.LogFileName = AValue;
}

// Takes the first path it finds: the one kept from an earlier call, the local store's own, then a
// folder named by the account's number under the data root. Once found, the path is kept for the
// life of the account, so a later change of the data root does not move it.
QString TQuivetUser::GetAppV5LocalDataPath() {
  if (!fDataPath.isEmpty())
    return fDataPath;
  TQVBaseLocalObjectsStore *store = GetLocalStore();
  fDataPath = store ? store->DataPath() : QString();
  // An account without an id gets an empty path, which does not count as kept: a call after the
  // sign-in has filled the id works the path out afresh.
  if (!fDataPath.isEmpty() || QuivetUserIDStr().isEmpty() || QuivetUserID() == 0 || !fApp ||
      !fApp->Path())
    return fDataPath;
  QString root = fApp->SystemSettings().DataPath;
  if (root.isEmpty()) {
    root = fApp->Path()->AppV5UserDataRootPath();
  } else if (QDir::isRelativePath(root)) {
    // A relative root would depend on the process's working directory. It is replaced by the
    // default root in the shared settings too, so other accounts get the same root; an empty
    // setting is left empty.
    root = fApp->Path()->AppV5UserDataRootPath();
    fApp->SystemSettings().DataPath = root;
  }
  fDataPath = IncludeTrailingSlash(JoinPath(root, QString::number(QuivetUserID())));
  return fDataPath;
}

// Counts the single-note editors only. Sticky-note editors have their own list and cannot be
// reached by index here.
int32_t TQuivetUser::GetUINoteEditorCount() {
  return static_cast<int32_t>(fQuivetUserData.SingleNoteEditCtrlList.size());
}

// The count is signed, so a negative index is caught before the cast, which would turn -1 into a
// huge position.
TQVUIBaseEditor *TQuivetUser::GetUINoteEditor(int32_t Index) {
  if (Index < 0 || Index >= GetUINoteEditorCount())
    return nullptr;
  return fQuivetUserData.SingleNoteEditCtrlList[static_cast<size_t>(Index)];
}

void TQuivetUser::ShowNoteEditForm(PRT_Note ANote) {
  if (fApp && fApp->UI())
    fApp->UI()->ShowSingleNoteEditForm(this, ANote);
}

void TQuivetUser::QVLog(const QString &ASourceFile, const QString &AMsg, bool AIsLogOnRelease,
                        int32_t AMsgFlag) {
  if (fApp)
    fApp->QVLog(ASourceFile, AMsg, AIsLogOnRelease, AMsgFlag);
}

// ---------------------------------------------------------------------------
// The account's row of the system database

void TQuivetUser::WithUserDB(TSQLite3Database *AUserDB,
                             const std::function<void(TSQLite3Database &)> &AWork) {
  // Work on a passed connection joins whatever transaction its caller has open. A standard
  // exception is logged and ends here, so callers are not told that their write failed.
  try {
    if (AUserDB) {
      AWork(*AUserDB);
      return;
    }
    // The own connection lives only for this call. With no account store, or no connection from
    // it, the work is skipped without a log line.
    std::unique_ptr<TSQLite3Database> own =
        UserStore() ? UserStore()->OpenUserDB(UserStore()->UserDBFile()) : nullptr;
    if (own)
      AWork(*own);
  } catch (const std::exception &e) {
    QVLog(QStringLiteral("quivet.userstore"), QString::fromUtf8(e.what()), true, 0);
  }
}

// ObjStoreID 0 means the account has no row yet. The first successful save inserts one and sets
// ObjStoreID, so the next save updates it. The sign-in kind is written only once the row is
// stored.
void TQuivetUser::SaveChanges(TSQLite3Database *AUserDB, bool AKeepLogin) {
  WithUserDB(AUserDB, [&](TSQLite3Database &db) {
    const bool stored = User().BaseObj.ObjStoreID != 0 ? UpdateUserRow(db, AKeepLogin, true)
                                                       : InsertUserRow(db, AKeepLogin);
    if (stored)
      SaveLoginType(db);
  });
}

// The last false leaves the token and login name out of the statement, so the AKeepLogin value
// before it has no effect and a stored token survives.
void TQuivetUser::SaveUpdateChanges(TSQLite3Database *AUserDB) {
  WithUserDB(AUserDB, [&](TSQLite3Database &db) { UpdateUserRow(db, false, false); });
}

bool TQuivetUser::InsertUserRow(TSQLite3Database &ADB, bool AKeepLogin) {
  auto stat = ADB.Prepare(QStringLiteral(
      "insert into "
      "Users(id,UserID,NickName,UniqueName,IsVip,TotalQuota,UsedQuota,MaxFileSize,AuthToken,"
      "UserSID,LoginName) values "
      "(:id,:UserID,:NickName,:UniqueName,:IsVip,:TotalQuota,:UsedQuota,:MaxFileSize,:AuthToken,:"
      "UserSID,:LoginName)"));
  // SQLite numbers named parameters from 1 in the order they first appear in the statement. A
  // column added in the middle shifts every later number here.
  stat->BindInt(1, LocalID());
  stat->BindText(2, QuivetUserIDStr());
  stat->BindText(3, QuivetNickName());
  stat->BindText(4, QuivetUniqueName());
  stat->BindInt(5, IsVip() ? 1 : 0);
  stat->BindInt64(6, TotalQuota());
  stat->BindInt64(7, UsedQuota());
  stat->BindInt64(8, MaxFileSize());
  // Without AKeepLogin an empty text is stored, so the token stays in memory for this run but is
  // not kept on disk.
  stat->BindText(9, AKeepLogin ? AuthToken() : QString());
  stat->BindText(10, fApp ? fApp->GetCurrentUserSid() : QString());
  stat->BindText(11, LoginAccount());
  // SQLITE_DONE is the normal end of a statement that returns no rows. On any other result
  // ObjStoreID stays 0 and the next SaveChanges tries the insert again.
  if (StepRetryLocked(*stat) != SQLITE_DONE)
    return false;
  User().BaseObj.ObjStoreID = LocalID();
  return true;
}

// AWithLogin: also the token and the login name (a full save).
bool TQuivetUser::UpdateUserRow(TSQLite3Database &ADB, bool AKeepLogin, bool AWithLogin) {
  // Each variant starts with a comma because it continues the "set" list. It also decides what
  // parameter 7 is: the token in a full save, UserSID in the short one.
  const QString login =
      AWithLogin ? QStringLiteral(",AuthToken=:AuthToken,UserSID=:UserSID,LoginName=:LoginName")
                 : QStringLiteral(",UserSID=:UserSID");
  auto stat = ADB.Prepare(QStringLiteral(" update Users set "
                                         "NickName=:NickName,UniqueName=:UniqueName,IsVip=:IsVip,"
                                         "TotalQuota=:TotalQuota,UsedQuota=:UsedQuota,MaxFileSize=:"
                                         "MaxFileSize") +
                          login + QStringLiteral(" where (id=") + QString::number(LocalID()) +
                          QStringLiteral(")"));
  stat->BindText(1, QuivetNickName());
  stat->BindText(2, QuivetUniqueName());
  stat->BindInt(3, IsVip() ? 1 : 0);
  stat->BindInt64(4, TotalQuota());
  stat->BindInt64(5, UsedQuota());
  stat->BindInt64(6, MaxFileSize());
  const QString sid = fApp ? fApp->GetCurrentUserSid() : QString();
  if (AWithLogin) {
    stat->BindText(7, AKeepLogin ? AuthToken() : QString());
    stat->BindText(8, sid);
    stat->BindText(9, LoginAccount());
  } else {
    stat->BindText(7, sid);
  }
  // True means the statement ran to its end, not that a row changed: SQLite also reports done when
  // no row has this id.
  return StepRetryLocked(*stat) == SQLITE_DONE;
}

void TQuivetUser::SaveLoginType(TSQLite3Database &ADB) {
  try {
    // Uses the caller's connection, so the entry is written alongside the row. Each account has
    // its own section, such as "user42" for id 42, so accounts sharing the system database do not
    // overwrite each other's sign-in kind.
    TDBIni ini(&ADB);
    ini.WriteString(QStringLiteral("user") + QuivetUserIDStr(), QStringLiteral("logintype"),
                    LoginTypeName(LoginType()));
  } catch (...) {
    // The sign-in kind is a hint for the next sign-in; the row is saved.
  }
}

// The token in memory goes first, so AuthHeader is empty at once even if the database cannot be
// opened. Only the token column is written; other unsaved changes of the account stay unsaved.
void TQuivetUser::ClearAuthToken() {
  SetAuthToken({});
  WithUserDB(nullptr, [&](TSQLite3Database &db) {
    auto stat = db.Prepare(QStringLiteral(" update Users set AuthToken=:AuthToken where (id=") +
                           QString::number(LocalID()) + QStringLiteral(")"));
    if (!stat->BindText(1, QString()) || StepRetryLocked(*stat) != SQLITE_DONE)
      QVLog(QStringLiteral("quivet.userstore"),
            QStringLiteral("the stored sign-in token cannot be cleared (SQLite code %1)")
                .arg(db.LastError()),
            true, 0);
  });
}

// Changes memory only; SaveChanges is what stores the result. The id is set as text and as number
// together and the two must agree: the data folder uses the number, while the Users row and the
// metadata check use the text.
void CopyLoginUserInfo(TQVBaseQuivetUser &AUser, PRT_LoginUserInfo AUserinfo) {
  if (!AUserinfo)
    return;
  AUser.SetQuivetUserIDStr(QString::number(AUserinfo->UserID));
  AUser.SetQuivetUserID(AUserinfo->UserID);
  AUser.SetLoginAccount(AUserinfo->LoginAccount);
  AUser.SetQuivetUniqueName(AUserinfo->Name);
  AUser.SetQuivetNickName(AUserinfo->NickName);
  AUser.SetIsVip(AUserinfo->IsVip);
  AUser.SetTotalQuota(AUserinfo->TotalQuota);
  AUser.SetUsedQuota(AUserinfo->UsedQuota);
  AUser.SetMaxFileSize(AUserinfo->MaxFileSize);
  AUser.SetAuthToken(AUserinfo->AuthToken);
  AUser.SetLoginType(AUserinfo->LoginType);
}

void TQuivetUser::UpdateLoginInfo(PRT_LoginUserInfo AUserinfo) {
  CopyLoginUserInfo(*this, AUserinfo);
}

// Returns the whole header line, "Authorization:abc" for the token abc, or an empty text when
// there is no usable token.
QString TQuivetUser::AuthHeader() {
  const QString &token = AuthToken();
  if (token.isEmpty())
    return {};
  for (const QChar c : token) {
    // Carriage return (0x0d) and line feed (0x0a) fall below 0x20, and 0x7f is the delete
    // character. A token of "ab", a carriage return and more is refused at its third character.
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
      QVLog(QStringLiteral("quivet.userstore"),
            QStringLiteral("token refused: it holds a control character"), true, 0);
      return {};
    }
  }
  return QStringLiteral("Authorization:") + token;
}

// ---------------------------------------------------------------------------
// Settings, lock and timers

bool TQuivetUser::LoadUserSetting() {
  // The flag makes this a one-time load. After a failure it stays false, so the next call that
  // needs the settings tries again.
  if (fQuivetUserData.UserSetting.IsSettingLoaded)
    return true;
  TQVBaseLocalObjectsStore *store = GetLocalStore();
  std::unique_ptr<TSQLite3Database> db = store ? store->BeginTransactionDB() : nullptr;
  if (!db)
    return false;
  try {
    LoadSettingsFrom(*db);
  } catch (...) {
    fQuivetUserData.UserSetting.IsSettingLoaded = false;
  }
  // Reached after a failed load too, because the exception was caught above: the store gets its
  // connection back either way and can end the transaction it began.
  store->EndTransactionDB(std::move(db));
  // Applied only after the transaction has ended. The loaded flag is already set, so a
  // GetUserSetting call made while the settings are being applied returns at once instead of
  // loading again.
  if (fQuivetUserData.UserSetting.IsSettingLoaded)
    ApplyUserSetting();
  return fQuivetUserData.UserSetting.IsSettingLoaded;
}

void TQuivetUser::LoadSettingsFrom(TSQLite3Database &ADB) {
  TUserSettings &settings = fQuivetUserData.UserSetting;
  TDBIni ini(&ADB);
  const QString storedUserID = ini.ReadString(UserSection, QStringLiteral("UserID"), {});
  settings.LocalPasswordCheckSum = ini.ReadString(UserSection, QStringLiteral("LocalPassword"), {});
  // A store without an account id is stamped with this account's id at its first load.
  if (storedUserID.isEmpty())
    ini.WriteString(UserSection, QStringLiteral("UserID"), QuivetUserIDStr());
  settings.UserDBHeaderTick = ini.ReadInteger(UserSection, QStringLiteral("UserDBHeader"), 0);
  // Zero stands for "not set". The first load takes the clock's current value, cut to 32 bits, and
  // writes it back, so later loads read the same number.
  if (settings.UserDBHeaderTick == 0) {
    settings.UserDBHeaderTick = static_cast<int32_t>(qvplatform::TickClock().now());
    ini.WriteInteger(UserSection, QStringLiteral("UserDBHeader"), settings.UserDBHeaderTick);
  }
  TSystemSettings *system = fApp ? &fApp->SystemSettings() : nullptr;
  // This value comes from the program-wide settings, not the account's database, and is false
  // without an application.
  settings.IsSync_AutoSubmit = system && system->IsSync_AutoSubmit;
  LoadUserSettings(&settings, system, ini);
  // Set last, so an exception in any step above leaves the record marked as not loaded.
  settings.IsSettingLoaded = true;
}

// Never returns null: the pointer is to the account's own record and stays valid as long as the
// account. The first successful call also applies the settings, so a plain read can start timers
// and update hot keys. After a failed load the record is returned all the same, and
// IsSettingLoaded tells the two cases apart.
PUserSettings TQuivetUser::GetUserSetting() {
  LoadUserSetting();
  return &fQuivetUserData.UserSetting;
}

QString TQuivetUser::GetLocalPasswordChecksum() {
  LoadUserSetting();
  return fQuivetUserData.UserSetting.LocalPasswordCheckSum;
}

bool TQuivetUser::HasLocalLockPassword() {
  return !GetLocalPasswordChecksum().isEmpty();
}

// Resets the status, checksum, hint and both automatic lock settings together, so none of those
// settings asks for a lock that has no password. Zero is the value ApplyUserSetting takes as
// "off". Only the lock part of the settings is then saved.
void TQuivetUser::ClearLocalLock() {
  TUserSettings &settings = fQuivetUserData.UserSetting;
  fQuivetUserData.LockStatus = lockNone;
  settings.LocalPasswordCheckSum.clear();
  settings.LockPwdHint.clear();
  settings.AutoLock = 0;
  settings.LockOnMin = 0;
  SaveUserLockToDB(settings, GetLocalStore());
}

// Saves the account's record together with the program-wide settings record. Saving does not
// restart timers or update hot keys; a change to those takes effect through ApplyUserSetting.
void TQuivetUser::SaveUserSetting() {
  SaveUserSettingsToDB(&fQuivetUserData.UserSetting, fApp ? &fApp->SystemSettings() : nullptr,
                       GetLocalStore());
}

void TQuivetUser::SaveUserSetting_Toolbar() {
  SaveUserToolbarToDB(fQuivetUserData.UserSetting, GetLocalStore());
}

// A finished task is dropped by the scheduler and never runs again.
void TQuivetUser::StopTimers() {
  FinishTimerTask(fQuivetUserData.AutoSyncTimerTask);
  FinishTimerTask(fQuivetUserData.AutoLockTimerTask);
}

// Returns null when there is no application or it gives no task, and the timer field then stays
// empty, which FinishTimerTask accepts.
PNormalTimerTask TQuivetUser::AddLoopTimer(int32_t AInterval, const QString &AHint,
                                           TNormalTimerEvent AEvent) {
  PNormalTimerTask task = fApp ? fApp->AddTimerTask(AInterval, AHint) : nullptr;
  if (!task)
    return nullptr;
  task->IsLoop = true;
  task->OnTimerEvent = std::move(AEvent);
  // Armed last, once the loop flag and the event are in place.
  task->ActiveStatus = TimerTaskArmed;
  return task;
}

void TQuivetUser::ApplyUserSetting() {
  // The old timers are finished first, since the fields hold one task each: a second call would
  // otherwise overwrite them and leave the earlier timers running with no way to stop them.
  StopTimers();
  const TUserSettings &settings = fQuivetUserData.UserSetting;
  // The timer events capture this pointer by value and not the account, so a tick does not reach
  // the account through its capture. The session must outlive the timers; if it is null, the ticks
  // do nothing.
  TQVBaseUserSession *session = fApp ? fApp->UserSession() : nullptr;
  // Needs both the switch and a positive time. The setting is in minutes: 5 becomes 5 * 60000 =
  // 300000 ms.
  if (settings.IsSync_AutoSyncAll && settings.SyncAutoSyncTime > 0)
    fQuivetUserData.AutoSyncTimerTask =
        AddLoopTimer(settings.SyncAutoSyncTime * 60000, QStringLiteral("AutoSync"),
                     [session](PNormalTimerTask ATask) {
                       if (session)
                         session->DoAutoSyncTimerEvent(ATask);
                     });
  // AutoLock is in minutes and may hold a fraction: 0.5 gives 30000 ms. Rounding keeps a product
  // that lands just under a whole number from losing a millisecond.
  if (settings.AutoLock > 0)
    fQuivetUserData.AutoLockTimerTask =
        AddLoopTimer(static_cast<int32_t>(std::lround(settings.AutoLock * 60.0 * 1000.0)),
                     QStringLiteral("AutoLock"), [session](PNormalTimerTask ATask) {
                       if (session)
                         session->DoAutoLockTimerEvent(ATask);
                     });
  // This lock setting has no timer of its own; the session is asked to check it right away.
  if (settings.LockOnMin != 0 && session)
    session->DoCheckLockOnMin();
  if (TQVBaseAppHotKey *hotKeys = fApp ? fApp->GetHotKeyMgr() : nullptr)
    hotKeys->UpdateHotKeys(this);
}

void TQuivetUser::CheckCloudSpace() {
  // A quota used up exactly counts as full: 99 of 100 returns here, 100 of 100 shows the hint.
  if (UsedQuota() < TotalQuota() || !fApp || !fApp->UI())
    return;
  // The click handler captures the UI manager and not the account, because the balloon may be
  // clicked after the account is gone.
  TQVBaseAppUIMgr *ui = fApp->UI();
  ui->ShowTrayBalloonHint(QString::fromUtf8(CloudSpaceHintTitle),
                          QString::fromUtf8(CloudSpaceHintText),
                          [ui](QObject *Sender) { ui->ShowVIPGuide1FormEvent(Sender); });
}

// ---------------------------------------------------------------------------
// Services made on first use

TQVBaseBookMarks *TQuivetUser::GetBookmarks() {
  // The other unlocked getters below follow the same pattern. An empty maker leaves the field
  // null, so callers must expect null. The field is filled only when the maker returns, so a maker
  // must not ask the same getter for the object it is making: that would start a second one.
  if (!fQuivetUserData.UserBookmarks && fServices.MakeBookmarks)
    fQuivetUserData.UserBookmarks = fServices.MakeBookmarks(fApp, this);
  return fQuivetUserData.UserBookmarks.get();
}

// Made once, on whichever thread asks first, and read without a lock once
// made.  A worker that saves a body asks for it inside the store's write
// transaction: waiting there for the UI thread, while the UI thread waits
// for that transaction's lock (a bookmark or a setting written), stopped
// both.  The mutex keeps two threads that ask at the same moment from
// making one each.
TQVBaseSearchNoteEngine *TQuivetUser::GetNoteSearchEngine() {
  // The acquire load pairs with the release store below: a thread that sees the pointer also sees
  // the fully built engine behind it.
  if (TQVBaseSearchNoteEngine *made = fSearchEngine.load(std::memory_order_acquire))
    return made;
  const std::lock_guard<std::mutex> lock(fSearchEngineMaking);
  // Checked again under the lock: a thread that waited while another made the engine finds it here
  // and makes no second one.
  if (!fQuivetUserData.UserNoteSearchEngine && fServices.MakeSearchEngine) {
    fQuivetUserData.UserNoteSearchEngine = fServices.MakeSearchEngine(fApp, this);
    // Published only after the owning field is set, so the fast path above cannot see an engine
    // that is still being made.
    fSearchEngine.store(fQuivetUserData.UserNoteSearchEngine.get(), std::memory_order_release);
  }
  return fQuivetUserData.UserNoteSearchEngine.get();
}

TQVBaseExportMgr *TQuivetUser::GetExporter() {
  if (!fQuivetUserData.Exporter && fServices.MakeExporter)
    fQuivetUserData.Exporter = fServices.MakeExporter(fApp, this);
  return fQuivetUserData.Exporter.get();
}

TQVBaseImportMgr *TQuivetUser::GetImporter() {
  if (!fQuivetUserData.Importer && fServices.MakeImporter)
    fQuivetUserData.Importer = fServices.MakeImporter(fApp, this);
  return fQuivetUserData.Importer.get();
}

TQVBaseQuivetSyncAgent *TQuivetUser::GetSyncAgent() {
  if (!fQuivetUserData.SyncAgent && fServices.MakeSyncAgent)
    fQuivetUserData.SyncAgent = fServices.MakeSyncAgent(fApp, this);
  return fQuivetUserData.SyncAgent.get();
}

TQVBaseLocalObjectsStore *TQuivetUser::GetLocalStore() {
  if (!fQuivetUserData.LocalStore && fServices.MakeLocalStore)
    fQuivetUserData.LocalStore = fServices.MakeLocalStore(fApp, this);
  return fQuivetUserData.LocalStore.get();
}

// ---------------------------------------------------------------------------
// Sync

// A run, or a submission with a note or category on its way up.
bool TQuivetUser::GetIsSyncing() {
  // Reads the field, so asking for the state does not make an agent.
  TQVBaseQuivetSyncAgent *agent = fQuivetUserData.SyncAgent.get();
  return agent && (agent->SyncMainThread() != nullptr || agent->IsSubmitting());
}

// Gives the agent its stores anew on each call, before any work starts, since FreeServices or an
// earlier call may have set others. Null, when no agent maker is set, turns the callers' sync
// requests into no-ops.
TQVBaseQuivetSyncAgent *TQuivetUser::AgentWithStores(TQVBaseLocalObjectsStore *ALocal,
                                                     TQVBaseRemoteObjectsStore *ARemote) {
  TQVBaseQuivetSyncAgent *agent = GetSyncAgent();
  if (agent) {
    agent->SetLocalStore(ALocal);
    agent->SetRemoteStore(ARemote);
  }
  return agent;
}

void TQuivetUser::SyncAll(TQVBaseLocalObjectsStore *ALocal, TQVBaseRemoteObjectsStore *ARemote,
                          const QString &ASyncMetaParam) {
  if (TQVBaseQuivetSyncAgent *agent = AgentWithStores(ALocal, ARemote))
    agent->SyncAll(ASyncMetaParam);
}

void TQuivetUser::SyncQuivetAll(const QString &ASyncMetaParam) {
  // The local store is an argument, so it is made before the agent is; the note and category
  // submissions below do the same. All three pass no remote store.
  SyncAll(GetLocalStore(), nullptr, ASyncMetaParam);
}

void TQuivetUser::SyncQuivetSubmitNote(int32_t ANoteLocalID, PRT_Note ANote,
                                       PAttachNodeList AttachNodeList) {
  if (TQVBaseQuivetSyncAgent *agent = AgentWithStores(GetLocalStore(), nullptr))
    agent->SyncSubmitNote(ANoteLocalID, ANote, AttachNodeList);
}

void TQuivetUser::SyncQuivetSubmitCategory(int32_t ACategoryLocalID, PRT_Category ACategory) {
  if (TQVBaseQuivetSyncAgent *agent = AgentWithStores(GetLocalStore(), nullptr))
    agent->SyncSubmitCategory(ACategoryLocalID, ACategory);
}

// Waits about two seconds at most; on the UI thread it keeps serving the
// calls the sync threads hand to it, so they can reach their end.
void TQuivetUser::StopSyncQuivet() {
  // An agent that was never made has nothing to stop, so the getter is avoided here as well.
  TQVBaseQuivetSyncAgent *agent = fQuivetUserData.SyncAgent.get();
  if (!agent)
    return;
  try {
    agent->StopSync();
    qvplatform::UiDispatcher *ui = qvplatform::UiDispatcher::current();
    // The dispatcher decides when there is one, otherwise the thread of the Qt application object.
    // With neither, the caller is treated as a worker and only sleeps.
    const bool onUiThread =
        ui ? ui->isUiThread()
           : QCoreApplication::instance() &&
                 QCoreApplication::instance()->thread() == QThread::currentThread();
    // Ends as soon as the agent has no main sync thread left. The sleeps alone add up to 201 * 10
    // ms = 2.01 seconds when it does not finish.
    for (int round = 0; round < StopSyncRounds && agent->SyncMainThread(); ++round) {
      if (onUiThread)
        qvplatform::serveUiEvents(std::chrono::milliseconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  } catch (const std::exception &e) {
    QVLog(QStringLiteral("quivet.userstore"), QString::fromUtf8(e.what()), true, 0);
  }
}

// ---------------------------------------------------------------------------
// Names and quotas from the service

bool TQuivetUser::ParseUserMetaInfo(const QByteArray &ABody, TMetaInfo &AInfo) const {
  // The empty body of a failed request does not parse to an object, so it is refused here and the
  // account keeps its values.
  const QJsonDocument doc = QJsonDocument::fromJson(ABody);
  if (!doc.isObject())
    return false;
  const QJsonObject meta = doc.object();
  // An answer for another account is refused. The number 42 and the text "42" both match the id
  // "42". The account's own id must not be empty, because a missing userId also reads as empty and
  // the two would match.
  if (JsonIdText(meta.value(QStringLiteral("userId"))) != QuivetUserIDStr() ||
      QuivetUserIDStr().isEmpty())
    return false;
  // A field missing from the answer becomes an empty name or 0 and is applied like any other
  // value; the old one is not kept.
  AInfo.NickName = meta.value(QStringLiteral("nickName")).toString();
  AInfo.UsedQuota = meta.value(QStringLiteral("usedQuota")).toInteger();
  AInfo.TotalQuota = meta.value(QStringLiteral("totalQuota")).toInteger();
  AInfo.MaxFileSize = meta.value(QStringLiteral("maxAttachmentSize")).toInteger();
  return true;
}

// The request's own exception (a sign-in the service refused) is the
// caller's: a sync run ends as a sign-in error on it.
void TQuivetUser::UpdateUserMetaInfo(TQVBaseThread *ARunThread) {
  if (!fServices.FetchUserMetaInfo)
    return;
  const QByteArray body = fServices.FetchUserMetaInfo(this);
  try {
    TMetaInfo info;
    if (!ParseUserMetaInfo(body, info))
      return;
    // The values travel through members to SyncUpdateUserMetaInfo, which takes no arguments. They
    // are set only after the whole answer was accepted, so a refused one leaves them untouched.
    fUpdateing_nickName = info.NickName;
    fUpdateing_usedQuota = info.UsedQuota;
    fUpdateing_totalQuota = info.TotalQuota;
    fUpdateing_MaxFileSize = info.MaxFileSize;
    // Without a thread object the caller is taken to be on the UI thread already, and the values
    // are applied directly.
    if (ARunThread)
      ARunThread->QVSync1(ARunThread, [this] { SyncUpdateUserMetaInfo(); });
    else
      SyncUpdateUserMetaInfo();
  } catch (const std::exception &e) {
    QVLog(QStringLiteral("quivet.userstore"), QString::fromUtf8(e.what()), true, 0);
  }
}

void TQuivetUser::SyncUpdateUserMetaInfo() {
  // With all four values unchanged, nothing is set and the system database is not opened, so
  // repeated sync runs cost no write.
  if (fUpdateing_nickName == QuivetNickName() && fUpdateing_usedQuota == UsedQuota() &&
      fUpdateing_totalQuota == TotalQuota() && fUpdateing_MaxFileSize == MaxFileSize())
    return;
  SetQuivetNickName(fUpdateing_nickName);
  SetUsedQuota(fUpdateing_usedQuota);
  SetTotalQuota(fUpdateing_totalQuota);
  SetMaxFileSize(fUpdateing_MaxFileSize);
  WithUserDB(nullptr, [&](TSQLite3Database &db) {
    // The account's fields are already updated at this point; if the transaction cannot begin,
    // only the stored row stays behind.
    if (!db.BeginTransaction())
      return;
    // The open connection is passed on so that the update belongs to this transaction; with null,
    // SaveUpdateChanges would open a second connection and write outside it.
    SaveUpdateChanges(&db);
    db.Commit();
  });
}
