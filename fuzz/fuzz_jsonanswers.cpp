// The JSON answers the client reads by looking up a few fields, each read by
// the code that reads it in the program: the account's names and quotas
// (TQuivetUser::UpdateUserMetaInfo), the notepad's sign-in answer
// (TQVNotepadLoginWindow::IsSignInAnswer), the feedback service's reply
// (IsFeedbackReplySuccess), and the service's replies to the upload of a
// note and of an attachment (TQuivetSyncAgent: CreateRemoteNote,
// UpdateRemoteNote, CreateRemoteAttach on a real store), these served by a
// local server as the body of a reply whose status the first byte chooses.
// Checks: an account answer is taken by at most one of two users, since it
// names one; a notepad answer taken is taken again as Qt's JSON writer
// writes it; an upload the service took leaves the note or attachment with
// the service's id and version, and one it refused leaves a new note
// without an id.
#include "fuzzenv.h"

#include "base/account/tquivetuser.h"
#include "base/model/global_id.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaseuserstore.h"
#include "base/settings/tqvbasenet.h"
#include "base/store/quivet_notestore.h"
#include "base/store/tqvlocalattachstore.h"
#include "base/store/tqvlocalcategorystore.h"
#include "base/store/tqvlocalnotestore.h"
#include "notepad/tqvnotepadloginwindow.h"
#include "platform/tickclock.h"
#include "session/tfeedbackmanager.h"
#include "sync/quivet_syncagent.h"

#include "fakes_user.h"
#include "fuzzserver.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <iterator>
#include <memory>

namespace {

// The statuses an upload's reply may come with: taken, the id already
// known, another client's change first, too large.
constexpr int kStatuses[] = {200, 409, 412, 413};

// An account the service knows, on a fresh store under the private folder.
class TUploadUser : public FakeQuivetUser {
public:
  explicit TUploadUser(TQVBaseUserStore *AStore) : FakeQuivetUser(AStore) {}
  TQVBaseLocalObjectsStore *GetLocalStore() override { return Store.get(); }
  PUserSettings GetUserSetting() override { return &Settings; }
  QString AuthHeader() override { return QStringLiteral("Authorization:token"); }
  void QVLog(const QString &, const QString &, bool, int32_t) override {}

  std::unique_ptr<TQVLocalObjectsStore> Store;
  TUserSettings Settings;
};

// One client of the local server: app, network settings, account, store and
// sync agent, made afresh for each input.
class TUploadClient {
public:
  TUploadClient() : fNet(&fApp), fUserStore(&fApp, nullptr), fUser(&fUserStore) {
    TServiceEndpoints endpoints = TServiceEndpoints::Defaults();
    endpoints.ApiProto = QStringLiteral("http://");
    endpoints.PassportSite = endpoints.MainSite = endpoints.SyncSite = endpoints.FilesSite =
        QStringLiteral("127.0.0.1:%1").arg(qvfuzz::TLocalServer::Port());
    fNet.SetEndpoints(endpoints);
    fApp.BaseAppData().Network = &fNet;
    fUser.SetQuivetUserID(1);
    const QString folder = qvfuzz::PrivateFolder() + QStringLiteral("upload/");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    fUser.Store = std::make_unique<TQVLocalObjectsStore>(&fApp, &fUser);
    fUser.Store->SetDataPath(folder);
    fUser.Store->SetAttachStoreFactory([](TQVBaseApp *AApp, TQVBaseLocalObjectsStore *AStore) {
      return std::make_unique<TQVLocalAttachStore>(AApp, AStore);
    });
    fUser.Store->Initialize();
    fAgent = std::make_unique<TQuivetSyncAgent>(&fUser, fClock);
    fAgent->SetLocalStore(fUser.Store.get());
  }
  ~TUploadClient() {
    fAgent.reset();
    if (fUser.Store && fUser.Store->Attachs())
      static_cast<TQVLocalAttachStore *>(fUser.Store->Attachs())->Finalize();
    fUser.Store.reset();
    fApp.BaseAppData().Network = nullptr;
  }
  TUploadClient(const TUploadClient &) = delete;
  TUploadClient &operator=(const TUploadClient &) = delete;

  TQuivetSyncAgent &Agent() { return *fAgent; }
  TQVLocalNoteStore &Notes() { return *fUser.Store->NoteStore(); }

  PRT_Note NewNote() {
    PRT_Note note = Notes().NewNote(fUser.Store->CategoryStore()->DefaultPrivate());
    note->Global_ID = NewNoteGlobalID();
    EnsureNoteContentAccess(note->RemoteInfo, note);
    note->RemoteInfo.ContentAccess->NoteContent = QStringLiteral("<p>body</p>");
    MarkNoteContentChanged(note);
    MarkNoteSyncUpdate(note, false);
    Notes().SaveNoteContent(note, false, 0);
    return note;
  }

  PRT_Attach NewAttach(PRT_Note ANote) {
    auto &attachs = *static_cast<TQVLocalAttachStore *>(fUser.Store->Attachs());
    PRT_Attach attach = attachs.NewAttach(ANote, chgNew, 0);
    attach->RemoteInfo.AttachName = QStringLiteral("a.txt");
    attach->LocalInfo.NoteID = ANote->BaseObj.ObjMemID;
    attach->LocalInfo.LocalSize = 5;
    attach->LocalInfo.IsDataReady = 1;
    attach->LocalInfo.IsDataChanged = 1;
    attach->Note = ANote;
    if (!attachs.WriteAttachData(attach->BaseObj.ObjMemID, "bytes"))
      qvfuzz::Finding("the attachment's file cannot be written");
    attachs.SaveChange(nullptr, attach);
    return attach;
  }
  void FreeAttach(PRT_Attach AAttach) { fUser.Store->Attachs()->FreeAttach(nullptr, AAttach); }

private:
  FakeApp fApp;
  TQVBaseNet fNet;
  TQVBaseUserStore fUserStore;
  TUploadUser fUser;
  qvplatform::TickClock fClock;
  std::unique_ptr<TQuivetSyncAgent> fAgent;
};

void CheckUploads(const QByteArray &ABody, int AStatus) {
  const qvfuzz::TLocalServer server("HTTP/1.1 " + QByteArray::number(AStatus) +
                                    " X\r\nContent-Type: application/json\r\nContent-Length: " +
                                    QByteArray::number(ABody.size()) + "\r\n\r\n" + ABody);
  TUploadClient client;
  PRT_Note note = client.NewNote();
  const bool created = client.Agent().CreateRemoteNote(nullptr, nullptr, nullptr, note);
  if (created != !note->RemoteInfo.QuivetRemoteID.isEmpty() && AStatus != 409)
    qvfuzz::Finding("a created note and its service id disagree");
  note->RemoteInfo.QuivetRemoteID = QStringLiteral("r1");
  note->RemoteInfo.QuivetRemoteVersion = QStringLiteral("v1");
  if (client.Agent().UpdateRemoteNote(nullptr, nullptr, nullptr, note) &&
      note->RemoteInfo.QuivetRemoteVersion.isEmpty())
    qvfuzz::Finding("an updated note has no version");
  PRT_Attach attach = client.NewAttach(note);
  const bool attached =
      client.Agent().CreateRemoteAttach(nullptr, nullptr, nullptr, nullptr, attach, nullptr);
  const bool withId = !attach->RemoteInfo.QuivetRemoteID.isEmpty();
  client.FreeAttach(attach);
  if (attached && !withId)
    qvfuzz::Finding("a created attachment has no service id");
}

// The account's answer, as the account of AUserId reads it; whether it took
// the answer.
bool AccountTakes(const QByteArray &AAnswer, int64_t AUserId) {
  TQuivetUserServices services;
  services.FetchUserMetaInfo = [&](TQVBaseQuivetUser *) { return AAnswer; };
  TQuivetUser user(nullptr, nullptr, services);
  user.SetQuivetUserID(AUserId);
  user.SetQuivetUserIDStr(QString::number(AUserId));
  user.SetQuivetNickName(QStringLiteral("\x01unset"));
  user.UpdateUserMetaInfo(nullptr);
  return user.QuivetNickName() != QStringLiteral("\x01unset");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  const QByteArray answer = qvfuzz::Bytes(data + 1, size - 1);
  if (AccountTakes(answer, 7) && AccountTakes(answer, 8))
    qvfuzz::Finding("an account answer is taken by two users");
  const QString text = QString::fromUtf8(answer);
  if (TQVNotepadLoginWindow::IsSignInAnswer(text)) {
    const QByteArray rewritten = QJsonDocument::fromJson(text.toUtf8()).toJson();
    if (!TQVNotepadLoginWindow::IsSignInAnswer(QString::fromUtf8(rewritten)))
      qvfuzz::Finding("a sign-in answer is no answer as Qt's JSON writer writes it");
  }
  IsFeedbackReplySuccess(answer);
  CheckUploads(answer, kStatuses[data[0] % std::size(kStatuses)]);
  return 0;
}
