// The feedback manager (see tfeedbackmanager.h).
#include "session/tfeedbackmanager.h"

#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvbaseusersession.h"
#include "base/files/quivet_pathname.h"
#include "base/model/qvbase_datetime.h"
#include "base/model/tqvbasethread.h"
#include "base/settings/quivet_folders.h"
#include "base/settings/tqvbasenet.h"
#include "platform/knownfolders.h"
#include "session/tinitext.h"
#include "sync/httptext.h"
#include "sync/thttpsession.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QSysInfo>
#include <QUuid>

#include <cmath>

namespace {

// Keeps feedback entries in a sectioned text file and uploads them from background threads.
// SaveFeedbackInfo() numbers an entry and writes it with succ 0; StartUpload() gives a copy of the
// current info to a thread, which posts it and, on a confirmed reply, has MarkUploaded() set succ
// to 1 on the UI thread. The number in fID links the two, so an entry must be saved before its
// upload starts if it is to be marked.
const QString kSection = QStringLiteral("FeedBack");

// Keeps a description on one line of the file by spelling out its line breaks: "a", CR, LF, "b"
// becomes "a#13#10b".
QString ContentText(const QString &ADesc) {
  QString text = ADesc;
  text.replace(QLatin1Char('\r'), QStringLiteral("#13"));
  text.replace(QLatin1Char('\n'), QStringLiteral("#10"));
  return text;
}

// Builds a form with the single field "data". The blank line ends the part's headers, and the two
// extra hyphens after the last boundary close the form.
QByteArray MultipartBody(const QByteArray &ABoundary, const QByteArray &AData) {
  return "--" + ABoundary + "\r\n" +
         "Content-Disposition: form-data; name=\"data\"\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n\r\n" +
         AData + "\r\n--" + ABoundary + "--\r\n";
}

} // namespace

QJsonObject FeedbackUploadJson(const TFeedbackInfo &AInfo) {
  // The real system name travels at the end of the description, because the "os" field is fixed to
  // "PC".
  return {{"desc", AInfo.fDesc + QStringLiteral("\r\n") + AInfo.fOs},
          {"browser", AInfo.fBrowser},
          {"email", AInfo.fEmail},
          {"os", QStringLiteral("PC")},
          {"qq", AInfo.fQQ},
          {"userid", AInfo.fUserID},
          {"nickname", AInfo.fNickName},
          {"version", AInfo.fVerion},
          {"product", AInfo.fProduct},
          {"type", int(AInfo.fFeedbackType)},
          {"status", int(AInfo.fFeedbackStatus)}};
}

bool IsFeedbackReplySuccess(const QByteArray &AReply) {
  const QJsonValue reply = ParseJsonReply(AReply);
  const QJsonValue result = reply.toObject().value(QStringLiteral("result"));
  // The result may be the number 1 or the text "1". A reply that is no object, or has no result,
  // yields an empty text and counts as failure.
  return result.isDouble() ? result.toInteger() == 1 : result.toString() == QStringLiteral("1");
}

// One upload: the POST on this thread, the confirmation on the UI thread.
class TFeedbackManager::TUploadThread : public TQVBaseThread {
public:
  TUploadThread(TFeedbackManager &AManager, const TFeedbackInfo &AInfo)
      : TQVBaseThread(AManager.App()), fManager(AManager), fInfo(AInfo) {}
  // Joins here, while fInfo and fStop still exist, since Execute() uses both.
  ~TUploadThread() override {
    NotifyTerminate();
    WaitFor();
  }
  void NotifyTerminate() override {
    fStop.store(true);
    TQVBaseThread::NotifyTerminate();
  }

protected:
  void Execute() override {
    // A thread told to stop skips the confirmation, so its entry keeps succ 0 even if the post got
    // through.
    if (Upload() && !QVIsTerminated())
      QVSync1(this, [this] { fManager.MarkUploaded(fInfo.fID); });
    fManager.fUploadings.fetch_sub(1);
  }

private:
  bool Upload() {
    const TQVBaseNet *net = App() ? App()->Net() : nullptr;
    if (!net)
      return false;
    THttpSession session(App());
    session.SetUserAgent(App()->NoteUserAgent());
    session.SetStopFlag(&fStop);
    const QByteArray boundary = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    // The header must name the same boundary that separates the body, or the receiver cannot split
    // the form.
    session.SetRequestContentType(QStringLiteral("multipart/form-data; boundary=") +
                                  QString::fromLatin1(boundary));
    QByteArray body = MultipartBody(
        boundary, QJsonDocument(FeedbackUploadJson(fInfo)).toJson(QJsonDocument::Compact));
    // The buffer works on body itself, without a copy, so body must live until Post() returns.
    QBuffer request(&body);
    request.open(QIODevice::ReadOnly);
    QByteArray reply;
    QBuffer response(&reply);
    response.open(QIODevice::WriteOnly);
    try {
      session.Post(net->DefApiProto() + net->quivet_main_site() + QStringLiteral("/feedback/post"),
                   request, response);
    } catch (...) {
      // A failed request is only an unsuccessful upload; the exception stops here and Execute()
      // still lowers the counter.
      return false;
    }
    return IsFeedbackReplySuccess(reply);
  }

  TFeedbackManager &fManager;
  TFeedbackInfo fInfo;
  std::atomic<bool> fStop{false};
};

TFeedbackManager::TFeedbackManager(TQVBaseApp *App) : TQVBaseAppFeedBackMgr(App) {}

TFeedbackManager::~TFeedbackManager() {
  // The threads hold a reference to this manager, so they end before its members are destroyed.
  fThreads.clear(); // each stops and joins
}

void TFeedbackManager::GetBaseInfo() {
  fFeedbackInfo.fOs = QSysInfo::prettyProductName() + QLatin1Char(' ') + QSysInfo::kernelType() +
                      QLatin1Char('.') + QSysInfo::kernelVersion();
  fFeedbackInfo.fFeedbackType = 1;
  fFeedbackInfo.fFeedbackStatus = UnHandle;
  // An unset version or name leaves the field as it was instead of blanking it.
  if (!QCoreApplication::applicationVersion().isEmpty())
    fFeedbackInfo.fVerion = QCoreApplication::applicationVersion();
  if (!QCoreApplication::applicationName().isEmpty())
    fFeedbackInfo.fProduct = QCoreApplication::applicationName();
}

QString TFeedbackManager::GetQVV5FeedBackFilename() const {
  const QString root = fApp && fApp->Path() ? fApp->Path()->V90AppDataRootPath() : QString();
  return root.isEmpty() ? QString()
                        : IncludeTrailingSlash(root) + QStringLiteral("AppData/tovikfeedback.txt");
}

void TFeedbackManager::FillUserFields() {
  TQVBaseUserSession *session = fApp ? fApp->UserSession() : nullptr;
  TQVBaseQuivetUser *user = session ? session->CurrentUser() : nullptr;
  if (!user)
    return;
  // Only empty fields are filled, so an id or nickname given earlier wins over the current user's.
  if (fFeedbackInfo.fUserID.isEmpty())
    fFeedbackInfo.fUserID = user->QuivetUserIDStr();
  if (fFeedbackInfo.fNickName.isEmpty())
    fFeedbackInfo.fNickName = user->QuivetNickName();
}

int32_t TFeedbackManager::SaveFeedbackInfo() {
  const QString file = GetQVV5FeedBackFilename();
  FillUserFields();
  TIniText ini;
  // Dropping the last path part leaves the folder, which must exist before the file can be saved.
  if (file.isEmpty() || !qvplatform::KnownFolders::makeFolders(file.section('/', 0, -2)) ||
      !ini.Load(file))
    return 0;
  // A missing count reads as 0, so the first entry is 1; a count of 4 makes this one number 5, in
  // section "FeedBack5".
  const int32_t n = int32_t(ini.IntValue(kSection, QStringLiteral("count"), 0)) + 1;
  ini.SetValue(kSection, QStringLiteral("count"), QString::number(n));
  fFeedbackInfo.fID = n;
  const QString section = kSection + QString::number(n);
  ini.SetValue(section, QStringLiteral("content"), ContentText(fFeedbackInfo.fDesc));
  ini.SetValue(section, QStringLiteral("qq"), fFeedbackInfo.fQQ);
  ini.SetValue(section, QStringLiteral("mail"), fFeedbackInfo.fEmail);
  ini.SetValue(section, QStringLiteral("uid"), fFeedbackInfo.fUserID);
  ini.SetValue(section, QStringLiteral("nick"), fFeedbackInfo.fNickName);
  // Rounded to the nearest whole number, not cut: 45000.75 is stored as 45001.
  ini.SetValue(section, QStringLiteral("day"),
               QString::number(int64_t(std::llround(NowDateTime()))));
  ini.SetValue(section, QStringLiteral("succ"), QStringLiteral("0"));
  return ini.Save(file) ? n : 0;
}

void TFeedbackManager::StartUpload() {
  if (fFeedbackInfo.fDesc.trimmed().isEmpty())
    return;
  FillUserFields();
  // Finished threads are let go only here and in the destructor, so each new upload clears the
  // earlier ones.
  std::erase_if(fThreads,
                [](const std::unique_ptr<TQVBaseThread> &AThread) { return AThread->Finished(); });
  auto thread = std::make_unique<TUploadThread>(*this, fFeedbackInfo);
  // Raised before the start because the thread lowers it itself; a quick upload could otherwise
  // take it below zero. When the start fails, Execute() never runs and the count is taken back
  // here.
  fUploadings.fetch_add(1);
  if (!thread->Start()) {
    fUploadings.fetch_sub(1);
    return;
  }
  fThreads.push_back(std::move(thread));
}

void TFeedbackManager::MarkUploaded(int32_t AID) {
  const QString file = GetQVV5FeedBackFilename();
  TIniText ini;
  // An id of 0 or less belongs to no saved entry. The file is read afresh, so entries added during
  // the upload are kept.
  if (AID <= 0 || file.isEmpty() || !ini.Load(file))
    return;
  ini.SetValue(kSection + QString::number(AID), QStringLiteral("succ"), QStringLiteral("1"));
  ini.Save(file);
}
