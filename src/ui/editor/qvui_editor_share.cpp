// The note editor controller: sharing the shown note (see qvui_editor.h).
//
// The two Weibo shares first ask the note service for a snapshot picture of
// the note, so they run on a short-lived thread.  Everything the thread
// needs (title, service id, access, public address, the request's headers
// and addresses) is copied when the share starts, so the thread never reads
// the controller or the note; the controller joins its share threads before
// it is destroyed.
//
// The share page's query is built from name=value pairs whose values are
// each percent-encoded, so a title holding "&" or "=" stays one value.
#include "ui/editor/qvui_editor.h"

#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbaseuser.h"
#include "base/files/quivet_utils.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/settings/tqvbasenet.h"
#include "platform/registry.h"
#include "sync/thttpsession.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Builds a share page address for the shown note and opens it, hands the note to the mail form, or
// opens or copies its public address. StartShare gathers the note, request and settings on the
// calling thread and starts a thread that gets a picture address from RequestSnapshot, puts it
// into the query with SinaUrl or QQUrl and opens the result. The thread list in fShares is guarded
// by its Lock, and WaitShares empties and joins it. A failed snapshot only drops the picture; the
// share goes on.
const QString kHint = QStringLiteral("提示");

// Only the value is encoded, so AName must already be plain query text. A title of A&B=1 gives
// title=A%26B%3D1.
QString QueryPair(const QString &AName, const QString &AValue) {
  return AName + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(AValue));
}

QString RequestSnapshot(TQVBaseApp *App, const TSnapshotRequest &ARequest, const QString &ANoteID,
                        int AWidth, int AHeight) {
  // SnapshotRequest leaves Base empty when there is no network object; the share then goes on
  // without a picture.
  if (ARequest.Base.isEmpty())
    return {};
  try {
    THttpSession session(App);
    session.SetUserAgent(ARequest.UserAgent);
    if (!ARequest.AuthHeader.isEmpty())
      session.AddHeader(ARequest.AuthHeader);
    // Encoding the id keeps it one path segment: a/b is sent as a%2Fb.
    QString url =
        ARequest.Base + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(ANoteID));
    // A zero in either dimension leaves the size out; 500 and 800 append /500x800.
    if (AWidth != 0 && AHeight != 0)
      url += QStringLiteral("/%1x%2").arg(AWidth).arg(AHeight);
    // The body of the answer is itself the picture's address. Trimming keeps a trailing line end
    // from being encoded into the pic value.
    return session.Get(url).trimmed();
  } catch (const std::exception &) {
    // An exception that left the share thread's function would end the whole program, so a failed
    // request becomes an empty address here.
    return {};
  }
}

// The pic= and url= pairs both shares end with.
void AddPictureAndAddress(QStringList &AQuery, const TShareNoteInfo &AInfo,
                          const QString &APicture) {
  if (!APicture.isEmpty())
    AQuery << QueryPair(QStringLiteral("pic"), APicture);
  // The address goes out only for a public note; with other access the page gets the title and the
  // picture, if any.
  if (AInfo.Access == notePublic && !AInfo.PublicUrl.isEmpty())
    AQuery << QueryPair(QStringLiteral("url"), AInfo.PublicUrl);
}

QString SinaUrl(const TShareSettings &ASettings, const TShareNoteInfo &AInfo,
                const QString &APicture) {
  QStringList query{QueryPair(QStringLiteral("title"), AInfo.Title),
                    QueryPair(QStringLiteral("appkey"), ASettings.SinaAppKey),
                    QueryPair(QStringLiteral("ralateUid"), ASettings.SinaFollowUid)};
  AddPictureAndAddress(query, AInfo, APicture);
  return ASettings.SinaPage + QLatin1Char('?') + query.join(QLatin1Char('&'));
}

QString QQUrl(const TShareSettings &ASettings, const TShareNoteInfo &AInfo,
              const QString &APicture) {
  QStringList query{
      QueryPair(QStringLiteral("title"), AInfo.Title + QStringLiteral(" 分享自@沃叶记事")),
      QueryPair(QStringLiteral("appkey"), ASettings.QQAppKey)};
  AddPictureAndAddress(query, AInfo, APicture);
  // The page address already carries a query of its own, so the pairs follow an ampersand, not a
  // second question mark.
  return ASettings.QQPage + QStringLiteral("?c=share&a=index&") + query.join(QLatin1Char('&'));
}

} // namespace

TShareSettings TShareSettings::FromRegistry() {
  const qvplatform::Registry registry;
  // A value that is present wins, an empty one included (it turns a share off).
  const auto setting = [&registry](const char *AName, const QString &ADefault = QString()) {
    // The default replaces only a missing value. Trimming comes last, so a value of nothing but
    // blanks also counts as empty.
    return registry.read(QStringLiteral("Software\\Quivet\\Service\\"), QLatin1String(AName))
        .value_or(ADefault)
        .trimmed();
  };
  // The values fill the structure by position, so their order must match its fields.
  return {setting("SinaSharePage", QStringLiteral("https://service.weibo.com/share/share.php")),
          setting("SinaAppKey"), setting("SinaFollowUid"),
          setting("QQSharePage", QStringLiteral("https://share.v.t.qq.com/index.php")),
          setting("QQAppKey")};
}

// Blocks until each started share has ended, its web request included. The list is swapped out
// under the lock and joined outside it, so a second call finds nothing left to join. A std::thread
// destroyed while still joinable would end the program.
void TQVUIEditor::WaitShares() {
  if (!fShares)
    return;
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(fShares->Lock);
    threads.swap(fShares->Threads);
  }
  for (std::thread &t : threads)
    t.join();
}

// A null note gives a default TShareNoteInfo, which StartShare relies on when it is called with no
// note shown.
TShareNoteInfo TQVUIEditor::ShareInfo(PRT_Note ANote) {
  TShareNoteInfo info;
  if (!ANote)
    return info;
  info.Title = ANote->RemoteInfo.NoteTitle;
  info.RemoteID = ANote->RemoteInfo.QuivetRemoteID;
  info.Access = ANote->RemoteInfo.Access;
  if (Notes())
    info.PublicUrl = Notes()->GetNotePublicUrl(ANote);
  return info;
}

QString TQVUIEditor::SinaShareUrl(const TShareNoteInfo &AInfo, const QString &APicture) const {
  return SinaUrl(ShareSettings, AInfo, APicture);
}

QString TQVUIEditor::QQShareUrl(const TShareNoteInfo &AInfo, const QString &APicture) const {
  return QQUrl(ShareSettings, AInfo, APicture);
}

// Runs the request on the calling thread and blocks it until the answer comes. StartShare does not
// go through here: it calls RequestSnapshot with a request copied beforehand.
QString TQVUIEditor::GetNoteSnapshotUrl(const QString &ANoteID, int AWidth, int AHeight) {
  return RequestSnapshot(App(), SnapshotRequest(), ANoteID, AWidth, AHeight);
}

TSnapshotRequest TQVUIEditor::SnapshotRequest() const {
  TQVBaseNet *net = App() ? App()->Net() : nullptr;
  TSnapshotRequest request;
  if (net)
    request.Base = net->DefApiProto() + net->quivet_main_site() + QStringLiteral("/snapshot");
  request.AuthHeader = User() ? User()->AuthHeader() : QString();
  request.UserAgent = App() ? App()->NoteUserAgent() : QString();
  return request;
}

// AType 1 shares to Sina, 3 opens the help page, and other values take the QQ path.
void TQVUIEditor::StartShare(int AType) {
  if (!fShares)
    fShares = std::make_unique<TShares>();
  TQVBaseNet *net = App() ? App()->Net() : nullptr;
  const QString help =
      net ? net->DefApiProto() + net->quivet_home_site() + QStringLiteral("/?act=help&item=save")
          : QString();
  // The captures are evaluated here, on the calling thread, before the new thread starts. The app
  // pointer is the one thing not copied by value in full, so the application object must outlive
  // the thread. The open function is called on the share thread, so a handler set in OpenUrl has
  // to work there.
  auto run = [AType, help, info = ShareInfo(Note()), request = SnapshotRequest(),
              settings = ShareSettings, app = App(),
              open = OpenUrl ? OpenUrl : std::function<void(const QString &)>(ShellOpen)] {
    if (AType == 3) {
      open(help);
      return;
    }
    // Without a remote id the Sina share ends silently, before any request is made.
    if (AType == 1 && info.RemoteID.isEmpty())
      return;
    // A share whose page is turned off has nowhere to go.
    if ((AType == 1 ? settings.SinaPage : settings.QQPage).isEmpty())
      return;
    const bool isPrivate = info.Access == notePrivate;
    // A private note passes 0 by 0, so its request carries no size; other notes ask for /500x800.
    const QString pic =
        RequestSnapshot(app, request, info.RemoteID, isPrivate ? 0 : 500, isPrivate ? 0 : 800);
    open(AType == 1 ? SinaUrl(settings, info, pic) : QQUrl(settings, info, pic));
  };
  // The thread is added under the lock, so WaitShares never swaps the list while it is being
  // changed.
  std::lock_guard<std::mutex> lock(fShares->Lock);
  fShares->Threads.emplace_back(std::move(run));
}

void TQVUIEditor::ShareMailToEvent(QObject *) {
  PRT_Note note = Note();
  if (!note || !App() || !App()->UI())
    return;
  // The mail form is given only the remote id, not the note's text.
  if (note->RemoteInfo.IsEncrypted)
    App()->UI()->ShowTrayBalloonHint(kHint, QStringLiteral("加密笔记无法发送邮件"), nullptr);
  else
    App()->UI()->ShowSendMailForm(note->RemoteInfo.QuivetRemoteID);
}

void TQVUIEditor::ShareToSinaEvent(QObject *) {
  PRT_Note note = Note();
  if (!note)
    return;
  // Encryption has to be checked here: ShareInfo does not copy that flag, so the share thread
  // could not refuse the note later.
  if (note->RemoteInfo.IsEncrypted) {
    if (App() && App()->UI())
      App()->UI()->ShowTrayBalloonHint(kHint, QStringLiteral("加密笔记无法分享到新浪"), nullptr);
    return;
  }
  StartShare(1);
}

void TQVUIEditor::ShareToQQEvent(QObject *) {
  PRT_Note note = Note();
  if (!note)
    return;
  if (note->RemoteInfo.IsEncrypted) {
    if (App() && App()->UI())
      App()->UI()->ShowTrayBalloonHint(kHint, QStringLiteral("加密笔记无法分享到腾讯"), nullptr);
    return;
  }
  StartShare(2);
}

// Needs no note: type 3 opens the help page and returns before the note's data is looked at.
void TQVUIEditor::ShareToWeiXinEvent(QObject *) {
  StartShare(3);
}

void TQVUIEditor::OpenShareUrlEvent(QObject *) {
  if (!Note() || !Notes())
    return;
  const QString url = Notes()->GetNotePublicUrl(Note());
  if (url.isEmpty())
    return;
  if (OpenUrl)
    OpenUrl(url);
  else
    ShellOpen(url);
}

void TQVUIEditor::CopyShareUrlEvent(QObject *) {
  if (!Note() || !Notes())
    return;
  const QString url = Notes()->GetNotePublicUrl(Note());
  // SetClipboardText, when set, takes the place of the system clipboard. The clipboard needs a
  // QGuiApplication, so under a plain QCoreApplication nothing is copied.
  if (SetClipboardText)
    SetClipboardText(url);
  else if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    QGuiApplication::clipboard()->setText(url);
}
