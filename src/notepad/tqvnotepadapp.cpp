// The notepad's application object and hand-off (see tqvnotepadapp.h).
#include "notepad/tqvnotepadapp.h"

#include "notepad/qvnotepadform.h"
#include "notepad/tqvnotepadui.h"

#include "base/model/qvbase_datetime.h"
#include "base/settings/tqvbasenet.h"
#include "platform/clientstart.h"
#include "platform/ipcwindow.h"
#include "platform/quivetappcmd.h"
#include "platform/registry.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <cmath>

using namespace std::chrono_literals;

namespace {

// Runs the notepad's process and passes saved files to the client. No client window is kept
// between steps: each step looks it up again, so a client that starts or quits in between is
// noticed. SaveFileToQuivet either sends the path at once or leaves it in fDelaySaveFile, and
// NotifyQuivetLoginUser takes it from there after a sign-in. Both end in SendText, where only a
// nonzero answer counts as success. DataReport stands apart from this and runs once from a timer
// that Run sets.
const QString kQuivetKey = QStringLiteral("Software\\Quivet\\");
constexpr auto kReportTimeout = 15s;
constexpr auto kReportDelay = 3s;

std::unique_ptr<qvplatform::IpcWindow> FindQuivetWindow() {
  return qvplatform::IpcWindow::find(qvplatform::kQuivetApplicationClass);
}

} // namespace

// A QApplication must exist first, because applicationDirPath depends on it. The UI object gets a
// reference to a half-built application here, which works because its constructor only stores it.
TQVNotepadApp::TQVNotepadApp()
    : fProgramFolder(QCoreApplication::applicationDirPath()),
      fUI(std::make_unique<TQVNotepadUI>(*this)) {
  StartQuivet = [this] {
    return qvplatform::startClientProgram(QuivetExeUrl(), {qvplatform::kClientTraySwitch});
  };
  ShowUILoginWindow = [this] { return fUI->ShowUILoginWindow(); };
}

// Defaulted here, not in the header, because the unique_ptr members need their types complete to
// delete them.
TQVNotepadApp::~TQVNotepadApp() = default;

bool TQVNotepadApp::Initialize() {
  QApplication::setApplicationDisplayName(QStringLiteral("记事本"));
  fMainForm = std::make_unique<TMainForm>(this);
  return true;
}

int TQVNotepadApp::Run() {
  fMainForm->show();
  QTimer::singleShot(kReportDelay, this, &TQVNotepadApp::DataReport);
  return QApplication::exec();
}

QString TQVNotepadApp::QuivetExeUrl() const {
  const QFileInfo exe(QDir(fProgramFolder).filePath("quivet"));
  return exe.isFile() && exe.isExecutable() ? exe.absoluteFilePath() : QString();
}

bool TQVNotepadApp::RunQuivet() {
  if (!StartQuivet())
    return false;
  return qvplatform::waitTrying(10s, 10ms, [] { return FindQuivetWindow() != nullptr; });
}

// Empty without a client window. An empty optional never equals kLoginStateSignedIn, so callers
// treat a missing client as not signed in.
std::optional<int64_t> TQVNotepadApp::QueryLoginState() const {
  auto window = FindQuivetWindow();
  if (!window)
    return std::nullopt;
  return window->send(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_QueryLoginState, 0);
}

bool TQVNotepadApp::SaveFileToQuivet(const QString &AFileUrl) {
  // The limit counts UTF-8 bytes, not characters: a path of 1,400 Chinese characters at 3 bytes
  // each is 4,200 bytes and is refused. Nothing has been changed yet, so an earlier delayed file
  // survives the refusal.
  if (fHandingOver || AFileUrl.toUtf8().size() > kMaxCopyDataText)
    return false;
  fHandingOver = true;
  // Stored before any wait; whether it is still set at the end decides if the sign-in window
  // opens.
  fDelaySaveFile = AFileUrl;
  const auto signedIn = [this] { return QueryLoginState() == kLoginStateSignedIn; };
  bool result = false;
  if (FindQuivetWindow()) {
    if (signedIn()) {
      // Cleared before sending: the user is signed in, so a path the client refuses is a plain
      // failure and must not open the sign-in window.
      fDelaySaveFile.clear();
      result = NotifySaveFileToQuivet(AFileUrl);
    }
  } else if (!RunQuivet()) {
    // Reached when the client did not start and also when its window did not appear in time.
    fDelaySaveFile.clear();
    fHandingOver = false;
    return false;
  } else if (qvplatform::waitTrying(3s, 10ms, signedIn)) {
    fDelaySaveFile.clear();
    result = NotifySaveFileToQuivet(AFileUrl);
  }
  // Reset before the sign-in window opens, so a further save is accepted while that window is up;
  // its path then replaces the delayed one. The result is false for a delayed file too.
  fHandingOver = false;
  if (!fDelaySaveFile.isEmpty())
    ShowUILoginWindow();
  return result;
}

bool TQVNotepadApp::SendText(uint32_t ACode, const QString &AText) {
  const QByteArray text = AText.toUtf8();
  auto window = FindQuivetWindow();
  if (!window || text.size() > kMaxCopyDataText)
    return false;
  // The two NUL bytes come on top of the limit, so a text of 4,094 bytes is sent as 4,096.
  const auto answer = window->send(qvplatform::WM_COPYDATA, ACode, 0, text + QByteArray(2, '\0'));
  return answer.has_value() && *answer != 0;
}

bool TQVNotepadApp::NotifySaveFileToQuivet(const QString &AFileUrl) {
  if (!SendText(qvplatform::QuivetAppData_NotepadFile, AFileUrl))
    return false;
  if (OnNotifySaveFileToQuivet)
    OnNotifySaveFileToQuivet(AFileUrl);
  return true;
}

void TQVNotepadApp::NotifyQuivetLoginUser(const QString &AUserData) {
  if (!FindQuivetWindow())
    return;
  // Taken out before the first wait, so the path is gone whatever fails below and a nested call
  // cannot send it again.
  const QString file = std::exchange(fDelaySaveFile, QString());
  if (!SendText(qvplatform::QuivetAppData_LoginJson, AUserData) || file.isEmpty() ||
      !QFileInfo::exists(file))
    return;
  if (qvplatform::waitTrying(4s, 20ms, [this] { return QueryLoginState() == kLoginStateSignedIn; }))
    NotifySaveFileToQuivet(file);
}

void TQVNotepadApp::ShowNotes() {
  if (auto window = FindQuivetWindow()) {
    window->post(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_ShowNotes, 0);
    return;
  }
  // Started without the tray switch, unlike in StartQuivet.
  qvplatform::startClientProgram(QuivetExeUrl());
}

// For example 45000.4 and 45000.5 give 45000, 45000.6 gives 45001, and 45001.5 gives 45002.
QString TQVNotepadApp::ReportDayNumber(TDateTime ANow) {
  // nearbyint rounds in the default mode: to nearest, halves to even.
  return QString::number(qint64(std::nearbyint(ANow)));
}

void TQVNotepadApp::DataReport() {
  qvplatform::Registry registry;
  const QString today = ReportDayNumber(NowDateTime());
  if (registry.read(kQuivetKey, QStringLiteral("QVNotepadLastReport")).value_or(QString()) == today)
    return;
  // Marked before the request goes out, so a failed report is not repeated under the same day
  // number.
  registry.write(qvplatform::Registry::Scope::Machine, kQuivetKey,
                 QStringLiteral("QVNotepadLastReport"), today);
  const QString deviceId = registry.read(kQuivetKey, QStringLiteral("zrmid")).value_or(QString());
  const TServiceEndpoints endpoints = TServiceEndpoints::FromRegistry();
  QString version = QCoreApplication::applicationVersion();
  if (version.isEmpty())
    version = QStringLiteral("0.0.0.0");
  QNetworkRequest request(
      QUrl(endpoints.ApiProto + endpoints.MainSite +
           "/ClientUpdate.ashx?ClientType=quivetpad&CurrentVersion=" + version));
  request.setRawHeader("deviceid", deviceId.isEmpty() ? "#" : deviceId.toUtf8());
  request.setTransferTimeout(int(std::chrono::milliseconds(kReportTimeout).count()));
  if (!fNetwork)
    fNetwork = std::make_unique<QNetworkAccessManager>();
  // The answer is not used; the reply only has to be freed.
  QNetworkReply *reply = fNetwork->get(request);
  // The finished signal also comes after an error or the timeout, so the reply is freed in those
  // cases as well.
  connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}
