// The sign-in controller and its attempt thread (see tqvuserlogin.h).
#include "session/tqvuserlogin.h"

#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/model/tqvbasethread.h"
#include "base/settings/tqvbasenet.h"
#include "platform/quivetappcmd.h"
#include "sync/httptext.h"
#include "sync/thttpsession.h"

#include <QBuffer>
#include <QJsonObject>
#include <QUrl>

namespace {

const QString kSource = QStringLiteral("quivet.user.login");
// An answer of the passport site is a small JSON object; anything bigger
// is not one.
constexpr qsizetype kMaxAnswerBytes = 1024 * 1024;

// "userId" is text or a number on the wire.
QString UserIdText(const QJsonValue &AValue) {
  // 12345 and "12345" both give "12345". A fraction such as 1.5 fails the comparison, since
  // toInteger gives 0 for it, and falls through to the empty text, as null does.
  if (AValue.isString())
    return AValue.toString();
  if (AValue.isDouble() && AValue.toDouble() == double(AValue.toInteger()))
    return QString::number(AValue.toInteger());
  return {};
}

// Fields that are missing or of another type become empty, false or 0. An id such as "abc" leaves
// UserID at 0, which both callers reject. LoginAccount, UniqueName and LoginType are left to the
// callers.
void FillAccount(const QJsonObject &AObject, TRT_LoginUserInfo &AInfo) {
  AInfo.UserIDStr = UserIdText(AObject.value(QStringLiteral("userId")));
  bool ok = false;
  const qint64 id = AInfo.UserIDStr.toLongLong(&ok);
  AInfo.UserID = ok ? id : 0;
  AInfo.Name = AObject.value(QStringLiteral("displayAccount")).toString();
  AInfo.NickName = AObject.value(QStringLiteral("nickname")).toString();
  AInfo.IsVip = AObject.value(QStringLiteral("isVip")).toBool();
  AInfo.TotalQuota = AObject.value(QStringLiteral("totalQuota")).toInteger();
  AInfo.UsedQuota = AObject.value(QStringLiteral("usedQuota")).toInteger();
  AInfo.AuthToken = AObject.value(QStringLiteral("token")).toString();
}

TLoginResult NetworkFailure() {
  TLoginResult result;
  result.Status = loginFail;
  result.NetworkError = true;
  result.Error.Message = QString::fromUtf8(TQVUserLogin::NetworkErrorMessage);
  return result;
}

// Both values are encoded because "&", "=", "+" and "%" have a meaning in a form: the password
// "a&b=c" is sent as "a%26b%3Dc".
QByteArray CredentialsForm(const QString &AUser, const QString &APassword) {
  return "type=email&username=" + QUrl::toPercentEncoding(AUser) +
         "&password=" + QUrl::toPercentEncoding(APassword);
}

} // namespace

TLoginResult ParseLoginAnswer(const QByteArray &ARaw, const QString &AAccount,
                              TLoginAnswerKind AKind) {
  TLoginResult result;
  // Failure is set first, so each early return below reports one; only the end of the function
  // turns it into success.
  result.Status = loginFail;
  const QJsonValue answer = ParseJsonReply(ARaw);
  if (!answer.isObject()) {
    result.Error.Message = QString::fromUtf8(TQVUserLogin::DefaultFailMessage);
    return result;
  }
  const QJsonObject object = answer.toObject();
  // The presence of the key decides, not its value: an answer with "errorCode" 0 fails too.
  if (object.contains(QStringLiteral("errorCode"))) {
    result.Error.Code = object.value(QStringLiteral("errorCode")).toInt();
    result.Error.Message = object.value(QStringLiteral("message")).toString();
    if (result.Error.Message.isEmpty())
      result.Error.Message = QString::fromUtf8(TQVUserLogin::DefaultFailMessage);
    return result;
  }
  FillAccount(object, result.Info);
  if (AKind == TLoginAnswerKind::SignIn)
    result.Info.LoginAccount = AAccount;
  else
    result.Info.UniqueName = result.Info.Name;
  // Info stays filled on this path although the status is loginFail, so a reader of the result
  // must look at Status first.
  if (result.Info.UserID == 0) {
    result.Error.Message = QString::fromUtf8(TQVUserLogin::ZeroUserIdMessage);
    return result;
  }
  result.Status = loginSuccess;
  return result;
}

// One attempt: the POST and the parse on this thread, the result handed to
// the UI thread.
class TQVUserLogin::TLoginThread : public TQVBaseThread {
public:
  // The time-out is copied while the thread object is built, so a later SetTimeoutMs counts from
  // the next attempt on.
  TLoginThread(TQVUserLogin &ALogin, QString AUrl, QString AUser, QString APassword,
               TLoginAnswerKind AKind)
      : TQVBaseThread(ALogin.QVApp()), fLogin(ALogin), fUrl(std::move(AUrl)),
        fUser(std::move(AUser)), fPassword(std::move(APassword)), fKind(AKind),
        fTimeoutMs(ALogin.TimeoutMs()) {}
  // The join has to happen here, before fStop and the strings that Exchange uses are destroyed.
  ~TLoginThread() override {
    NotifyTerminate();
    WaitFor();
  }

  void NotifyTerminate() override {
    fStop.store(true);
    TQVBaseThread::NotifyTerminate();
  }

protected:
  void Execute() override {
    const TLoginResult result = Exchange();
    // The lambda refers to the local result, so this relies on QVSync1 returning only after the
    // lambda has run. The stop is tested again inside because it may arrive while the call waits
    // for the UI thread.
    if (!QVIsTerminated())
      QVSync1(this, [this, &result] {
        if (!QVIsTerminated())
          fLogin.ApplyResult(result);
      });
    // Cleared last, also after a stop. ApplyResult therefore runs with fBusy still true, and an
    // OnLoginFail handler that calls LoginQuivet directly is ignored; otherwise StartThread would
    // join this thread while it waits for the handler.
    fLogin.fBusy.store(false);
  }

private:
  TLoginResult Exchange() {
    THttpSession session(App());
    session.SetUserAgent(App()->NoteUserAgent());
    session.SetStopFlag(&fStop);
    TQVHTTP &http = session.Http();
    http.SetConnectTimeout(fTimeoutMs);
    http.SetReadTimeout(fTimeoutMs);
    http.SetContentType(QStringLiteral("application/x-www-form-urlencoded"));
    QByteArray form = CredentialsForm(fUser, fPassword);
    // QBuffer works on form itself, not on a copy, so form must outlive the request.
    QBuffer request(&form);
    request.open(QIODevice::ReadOnly);
    QByteArray raw;
    const TQVHttpResult reply =
        http.Post(fUrl, {}, request, [&raw](int32_t, const char *AData, size_t ALength) {
          raw.append(AData, qsizetype(ALength));
          return raw.size() <= kMaxAnswerBytes;
        });
    // Overwrites the encoded password as soon as Post returns, ahead of both returns below.
    form.fill('\0');
    // 407: the proxy wants credentials; no answer of the service came.
    if (!reply.Completed || reply.Status == 407)
      return NetworkFailure();
    // Other error statuses reach the parser too, because their body may carry the service's
    // errorCode and message.
    return ParseLoginAnswer(raw, fUser, fKind);
  }

  TQVUserLogin &fLogin;
  QString fUrl, fUser, fPassword;
  TLoginAnswerKind fKind;
  int32_t fTimeoutMs;
  std::atomic<bool> fStop{false};
};

TQVUserLogin::TQVUserLogin(TQVBaseApp *App) : TQVBaseUserLogin(App), fApp(App) {
  ClearLoginUserInfo(fLoginUserInfo);
}

TQVUserLogin::~TQVUserLogin() {
  // The thread goes first: it holds a reference to this controller and writes fBusy as its last
  // step.
  fMainLoginThread.reset();
  ClearLoginUserInfo(fLoginUserInfo);
}

void TQVUserLogin::LoginQuivet(const QString &AUser, const QString &APassword) {
  StartThread(QStringLiteral("/service/authenticate"), AUser, APassword, TLoginAnswerKind::SignIn);
}

void TQVUserLogin::RegisterQuivet(const QString &AUser, const QString &APassword) {
  StartThread(QStringLiteral("/service/register"), AUser, APassword,
              TLoginAnswerKind::Registration);
}

void TQVUserLogin::StartThread(const QString &APath, const QString &AUser, const QString &APassword,
                               TLoginAnswerKind AKind) {
  // A call during a running attempt is dropped without any notification.
  if (fBusy.load() || !fApp || !fApp->Net())
    return;
  fMainLoginThread.reset(); // a finished attempt: joined here
  // ResetLoginState sets the type to loginUnknown, so the real type must be set after it.
  ResetLoginState();
  SetLoginType(loginQuivet);
  const TQVBaseNet &net = *fApp->Net();
  const QString url = net.DefApiProto() + net.quivet_passport_site() + APath;
  fMainLoginThread = std::make_unique<TLoginThread>(*this, url, AUser, APassword, AKind);
  // Set before Start: a thread that finished quickly could otherwise clear the flag first, and it
  // would then stay true and block later attempts.
  fBusy.store(true);
  if (!fMainLoginThread->Start()) {
    // Without a running Execute nobody else would clear the flag or report the end. OnLoginFail is
    // then called before LoginQuivet or RegisterQuivet returns.
    fBusy.store(false);
    ApplyResult(NetworkFailure());
  }
}

void TQVUserLogin::ApplyResult(const TLoginResult &AResult) {
  fLoginUserInfo = AResult.Info;
  LoginError() = AResult.Error;
  fIsNetworkError = AResult.NetworkError;
  // The status must be in place before the notification, which chooses its branch by it.
  SetLoginStatus(AResult.Status);
  SyncDoNotifyLoginResult();
}

void TQVUserLogin::SyncDoNotifyLoginResult() {
  switch (LoginStatus()) {
  case loginSuccess:
    Log(QStringLiteral("TQVUserLogin.SyncDoNotifyLoginResult success"));
    // Filled in here because ApplyResult has just replaced the whole record with the one from the
    // answer.
    fLoginUserInfo.IsKeepLogin = IsKeepLogin();
    if (fApp)
      fApp->PostMessage(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_LoginDone, 0);
    break;
  case loginFail:
    Log(QStringLiteral("TQVUserLogin.SyncDoNotifyLoginResult fail"));
    // The handler gets a pointer to the controller's own error, which the next ResetLoginState
    // clears; it should copy what it wants to keep.
    if (OnLoginFail())
      OnLoginFail()(&LoginError());
    break;
  default:
    Log(QStringLiteral("TQVUserLogin.SyncDoNotifyLoginResult unknown"));
    break;
  }
}

void TQVUserLogin::ResetLoginState() {
  SetLoginStatus(loginIng);
  ClearLoginUserInfo(fLoginUserInfo);
  SetLoginType(loginUnknown);
  ClearLoginError();
  fPendingAccount.clear();
  fIsNetworkError = false;
}

void TQVUserLogin::BeginLoginByPage(TLoginType AType, const QString &AAccount) {
  if (fBusy.load())
    return;
  // The reset clears the type and the pending account, so both are stored after it. It also leaves
  // the status at loginIng, which CheckLoginResponseJson requires.
  ResetLoginState();
  SetLoginType(AType);
  fPendingAccount = AAccount;
}

// The answer is read into a local record, so a rejected one changes nothing and the sign-in stays
// pending. Acceptance moves the status to loginSuccess, which makes a second answer fail the first
// test. This method does not call SyncDoNotifyLoginResult itself.
bool TQVUserLogin::CheckLoginResponseJson(const QString &AValue) {
  if (fBusy.load() || LoginStatus() != loginIng)
    return false;
  const QJsonValue answer = ParseJsonReply(AValue.toUtf8());
  if (!answer.isObject())
    return false;
  const QJsonObject object = answer.toObject();
  if (object.contains(QStringLiteral("errorCode")))
    return false;
  TRT_LoginUserInfo info;
  FillAccount(object, info);
  if (info.UserIDStr.isEmpty() || info.UserID == 0)
    return false;
  // The account named by the page is compared with "displayAccount" without regard to case; an
  // empty pending account accepts any name.
  if (!fPendingAccount.isEmpty() && info.Name.compare(fPendingAccount, Qt::CaseInsensitive) != 0)
    return false;
  // Taken from the controller, where BeginLoginByPage put it, since the record is about to replace
  // fLoginUserInfo as a whole.
  info.LoginType = LoginType();
  info.UniqueName = info.Name;
  fLoginUserInfo = info;
  SetLoginStatus(loginSuccess);
  return true;
}

void TQVUserLogin::SyncDoShowLoginErrorHint() {
  if (!ErrorMessage().isEmpty() && fApp && fApp->UI())
    fApp->UI()->ShowAppMsgHint(ErrorMessage(), 2000, nullptr);
}

void TQVUserLogin::Log(const QString &AMsg) const {
  if (fApp)
    fApp->QVLog(kSource, AMsg, true, 0);
}
