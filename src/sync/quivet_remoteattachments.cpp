// Remote attachment operations of the sync agent: upload, re-upload, delete
// and download of attachment files.
//
// Requests (base = DefApiProto + the sync host; tag = "version:<v>" quoted):
//   create    POST   base/v2/note-attachment?r=<tick>              multipart
//   update    POST   base/v1.2/note-attachment/<id>?If-Match=tag&r=<tick>
//                    multipart, header If-Match: tag; without the file
//                    "X-Update-Control: skip-file"
//   refresh   GET    base/v1.2/note-attachment/<id or global id>?r=<tick>
//   delete    DELETE base/v1.2/note-attachment/<id>?If-Match=tag, same header
//   download  GET    <url>?r=<tick>, header "Cookie: .VarekVisiting=true"
//
// A multipart body holds the part "attachment" (the JSON description) and,
// when the file goes up, the part "file".  The body is written to a private
// temporary file first, streaming from the attachment's reader, so that the
// request has a length and no attachment is ever held whole in memory.
//
// Ideas a reader needs:
//   1. A download goes through the attachment's container writer, which
//      writes a temporary file and moves it over the attachment's file only
//      when finished.  It is finished only when the whole 2xx body came and
//      the attachment's file did not change meanwhile; otherwise the writer
//      is dropped and the old file stays as it was.
//   2. An upload's reply is taken as the attachment's synced state only when
//      neither the note's change generation nor the attachment's file moved
//      while the request was out; otherwise the local change stays pending.
//   3. A 412 on an update means another client changed the attachment.  A
//      local description change goes up again over the service's version; a
//      local file change is kept as a new attachment of the note, and the
//      original takes the service's file.  Neither side's file is lost.
//   4. An accepted update tells the editor's record of the attachment its new
//      version (on the UI thread), as that record is saved again later.
//   5. An attachment change gives the note a new version on the service; the
//      note takes it only when the reply's previous version is the one this
//      client holds, so that another client's note change still shows as a
//      difference to the next comparison.
#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvuibaseeditor.h"
#include "base/bases/tqvuibaseformmain.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalattachstore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/store/tqvlocalattachstore.h"
#include "platform/tickclock.h"
#include "platform/uidispatcher.h"
#include "sync/quivet_basesync.h"
#include "sync/quivet_remoterequest.h"
#include "sync/quivet_syncagent.h"
#include "sync/thttpsession.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QTemporaryFile>

#include <sys/stat.h>

namespace {

constexpr int64_t kDefaultAttachLimit = 26214400; // 25 MiB
constexpr int64_t kMiBLimitBelow = 30720;
constexpr qint64 kCopyBlock = 64 * 1024;
const QByteArray kBoundary = QByteArrayLiteral("qv-attachment-7d1f0c3a9b2e4f6880a5");

// What says that an attachment's file was replaced: a writer renames a new
// file over it, so the inode changes, and an in-place change moves the time.
struct TFileStamp {
  int64_t Inode = -1;
  int64_t Size = -1;
  int64_t ModifiedNs = -1;
  bool operator==(const TFileStamp &) const = default;
};

TFileStamp StampOf(const QString &APath) {
  struct stat st {};
  if (APath.isEmpty() || ::stat(QFile::encodeName(APath).constData(), &st) != 0)
    return {};
  return {int64_t(st.st_ino), int64_t(st.st_size),
          int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The first size the service refuses: MaxFileSize 0 or less means 25 MiB,
// a small value counts MiB.
int64_t AttachSizeLimit(const TQVBaseQuivetUser *AUser) {
  const int64_t limit = AUser ? AUser->MaxFileSize() : 0;
  if (limit <= 0)
    return kDefaultAttachLimit;
  return limit < kMiBLimitBelow ? limit * 1048576 : limit;
}

QString Tick(const qvplatform::TickClock &AClock) {
  return QString::number(AClock.now());
}

// The note id a create names: the global id, or the service id when the
// global id is blank or a "null" placeholder.
QString NoteIdForCreate(PRT_Note ANote) {
  const QString &gid = ANote->Global_ID;
  if (gid.trimmed().isEmpty() || gid.toLower().contains(QLatin1String("null")))
    return ANote->RemoteInfo.QuivetRemoteID;
  return gid;
}

// A checked-out access of one attachment's file; checked in on every exit.
// An unfinished writer is dropped at the check-in, leaving the old file.
class TAttachAccess {
public:
  TAttachAccess(TQVBaseLocalAttachStore &AStore, int32_t AttachID)
      : fStore(AStore), fAccess(AStore.CheckOutAttachFileAccess(AttachID)) {}
  ~TAttachAccess() { fStore.CheckInAttachFileAccess(fAccess); }
  TAttachAccess(const TAttachAccess &) = delete;
  TAttachAccess &operator=(const TAttachAccess &) = delete;

  QIODevice *Reader() { return fAccess ? fStore.OpenAttachReader(fAccess) : nullptr; }
  QIODevice *Writer() { return fAccess ? fStore.OpenAttachWriter(fAccess) : nullptr; }
  // Moves what the writer holds over the attachment's file.
  bool FinishWriter() {
    if (auto *local = dynamic_cast<TQVLocalAttachStore *>(&fStore))
      return local->FinishAttachWriter(fAccess);
    fStore.CloseAttachWriter(fAccess);
    return true;
  }

private:
  TQVBaseLocalAttachStore &fStore;
  PAttachFileAccess fAccess;
};

enum class TCopyResult { Done, TooLarge, Failed };

// Copies the rest of AFrom into ATo; ALimit (when above 0) is the first size
// that is refused.
TCopyResult CopyStream(QIODevice &AFrom, QIODevice &ATo, int64_t ALimit) {
  QByteArray block(kCopyBlock, Qt::Uninitialized);
  int64_t total = 0;
  for (;;) {
    const qint64 n = AFrom.read(block.data(), block.size());
    if (n < 0)
      return TCopyResult::Failed;
    if (n == 0)
      return TCopyResult::Done;
    total += n;
    if (ALimit > 0 && total >= ALimit)
      return TCopyResult::TooLarge;
    if (ATo.write(block.constData(), n) != n)
      return TCopyResult::Failed;
  }
}

QByteArray PartHead(const QByteArray &ADisposition, const QByteArray &AType) {
  return "--" + kBoundary + "\r\nContent-Disposition: form-data; " + ADisposition +
         "\r\nContent-Type: " + AType + "\r\n\r\n";
}

QJsonObject ParseObject(const QByteArray &AText) {
  return QJsonDocument::fromJson(AText).object();
}

QString Field(const QJsonObject &AObject, const char *AName) {
  return JsonValueToText(AObject.value(QLatin1String(AName)));
}

// The note takes the version an attachment change gave it, when this client
// held the version the change started from.
void AdoptNoteVersion(std::recursive_mutex &ALock, PRT_Note ANote, const QJsonObject &AReply) {
  const QString noteVersion = Field(AReply, "noteVersion");
  std::lock_guard<std::recursive_mutex> lock(ALock);
  if (!ANote || noteVersion.isEmpty() ||
      Field(AReply, "preNoteVersion") != ANote->RemoteInfo.QuivetRemoteVersion)
    return;
  ANote->RemoteInfo.QuivetRemoteVersion = noteVersion;
  MarkNoteChanged(ANote);
}

} // namespace

// One upload of an attachment as it goes out.
struct TQuivetSyncAgent::TAttachUpload {
  PRT_Attach Attach = nullptr;
  PRT_Note Note = nullptr;
  TQVBaseLocalAttachStore *Store = nullptr;
  bool IsCreate = false;
  bool WithFile = false;    // send the file when it can be read and is small enough
  bool FileChanged = false; // the local file was to go up when the upload began
  QJsonObject Description;
  QJsonObject Reply; // of the last request sent
  uint64_t Generation = 0;
  TFileStamp Stamp;
};

bool TQuivetSyncAgent::CheckAttachSyncSize(int64_t ASize) const {
  return ASize < AttachSizeLimit(User());
}

QJsonObject TQuivetSyncAgent::GetAttachObject(THttpSession &ASession, const QString &AId) {
  ASession.ClearHeader();
  if (User())
    ASession.AddHeader(User()->AuthHeader());
  QJsonValue reply;
  try {
    ASession.Get(SyncBase() + QStringLiteral("/v1.2/note-attachment/") + AId +
                     QStringLiteral("?r=") + Tick(Clock()),
                 reply);
  } catch (const std::exception &) {
    return {};
  }
  const QJsonObject object = reply.toObject();
  if (!IsSuccessStatus(ASession.ResponseCode()) || Field(object, "id").isEmpty())
    return {};
  return object;
}

namespace {

// Writes the multipart body of AUpload into ABody, ready to be read from its
// start.  AWithFile tells whether the file part is in it: it is left out
// when the file cannot be read or is too large, which only an update may
// live with.  False when the body cannot be made.
bool WriteUploadBody(const TQuivetSyncAgent::TAttachUpload &AUpload, int64_t ALimit,
                     QFileDevice &ABody, bool &AWithFile) {
  AWithFile = false;
  const QByteArray description = QJsonDocument(AUpload.Description).toJson(QJsonDocument::Compact);
  if (ABody.write(PartHead("name=\"attachment\"", "text/plain; charset=utf8") + description +
                  "\r\n") <= 0)
    return false;
  if (AUpload.WithFile) {
    TAttachAccess access(*AUpload.Store, AUpload.Attach->BaseObj.ObjMemID);
    QIODevice *reader = access.Reader();
    if (reader) {
      const qint64 mark = ABody.pos();
      ABody.write(PartHead("name=\"file\"; filename=\"attachment\"", "application/octet-stream"));
      const TCopyResult copied = CopyStream(*reader, ABody, ALimit);
      if (copied == TCopyResult::Failed)
        return false;
      AWithFile = copied == TCopyResult::Done && ABody.write("\r\n") == 2;
      if (!AWithFile && !(ABody.resize(mark) && ABody.seek(mark)))
        return false;
    }
  }
  if (AUpload.IsCreate && !AWithFile)
    return false;
  const QByteArray closing = "--" + kBoundary + "--\r\n";
  return ABody.write(closing) == closing.size() && ABody.seek(0);
}

} // namespace

// POSTs the multipart body of AUpload; false when nothing was sent or the
// transfer failed (the status stays readable on the session).  The reply
// object goes to AUpload.Reply.
bool TQuivetSyncAgent::SendAttach(THttpSession &ASession, TAttachUpload &AUpload) {
  QTemporaryFile body;
  bool withFile = false;
  if (!body.open() || !WriteUploadBody(AUpload, AttachSizeLimit(User()), body, withFile))
    return false;

  ASession.ClearHeader();
  if (User())
    ASession.AddHeader(User()->AuthHeader());
  QString url;
  const QString &id = AUpload.Attach->RemoteInfo.QuivetRemoteID;
  const QString &version = AUpload.Attach->RemoteInfo.QuivetRemoteVersion;
  if (AUpload.IsCreate) {
    url = SyncBase() + QStringLiteral("/v2/note-attachment?r=") + Tick(Clock());
  } else {
    url = SyncBase() + QStringLiteral("/v1.2/note-attachment/") + id + VersionQuery(version) +
          QStringLiteral("&r=") + Tick(Clock());
    ASession.AddHeader(QStringLiteral("If-Match: ") + VersionTag(version));
    if (!withFile)
      ASession.AddHeader(QStringLiteral("X-Update-Control: skip-file"));
  }
  const QString savedType = ASession.RequestContentType();
  ASession.SetRequestContentType(QStringLiteral("multipart/form-data; boundary=") +
                                 QString::fromLatin1(kBoundary));
  QBuffer reply;
  reply.open(QIODevice::WriteOnly);
  try {
    ASession.Post(url, body, reply);
  } catch (const std::exception &) {
    ASession.SetRequestContentType(savedType);
    return false;
  }
  ASession.SetRequestContentType(savedType);
  AUpload.Reply = ParseObject(reply.data());
  return true;
}

void TQuivetSyncAgent::AcceptAttachReply(TAttachUpload &AUpload, const QJsonObject &AReply) {
  PRT_Attach attach = AUpload.Attach;
  TRemoteAttachmentInfo info;
  ReadRemoteAttachment(info, AReply);
  const int32_t localSize = attach->LocalInfo.LocalSize;
  ApplyRemoteAttachment(info, attach);
  const bool fileMoved =
      StampOf(AUpload.Store->GetAttachLocalUrl(attach->BaseObj.ObjMemID)) != AUpload.Stamp;
  const bool noteMoved = AUpload.Note && NoteChangeGeneration(AUpload.Note) != AUpload.Generation;
  if (fileMoved || noteMoved) {
    // Changed while the request was out: the change is still to go up.
    SetAttachSyncOp(attach->LocalInfo, soLocalUpdate);
    attach->LocalInfo.LocalSize = localSize;
    attach->LocalInfo.IsDataChanged = fileMoved || attach->LocalInfo.IsDataChanged ? 1 : 0;
  } else {
    SetAttachSyncOp(attach->LocalInfo, soLocalNone);
    attach->LocalInfo.IsDataChanged = 0;
  }
  MarkAttachChanged(attach);
  AdoptNoteVersion(StoreLock(), AUpload.Note, AReply);
}

bool TQuivetSyncAgent::CreateRemoteAttach(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                                          PQVSyncTaskInfo ASyncTask, PHttpResponse AHttpResponse,
                                          PRT_Attach Attach, PLocalMetaAttachInfo AttachMeta) {
  if (!Attach)
    return false;
  if (!Attach->RemoteInfo.QuivetRemoteID.trimmed().isEmpty() &&
      !Attach->RemoteInfo.QuivetRemoteVersion.trimmed().isEmpty())
    return UpdateRemoteAttach(ARunThread, ASession, ASyncTask, AHttpResponse, Attach);
  TQVBaseLocalAttachStore *store = LocalStore() ? LocalStore()->Attachs() : nullptr;
  TQVBaseLocalNoteStore *notes = LocalStore() ? LocalStore()->Notes() : nullptr;
  if (!Attach->Note && notes)
    Attach->Note = notes->FindNoteByLocalID(Attach->LocalInfo.NoteID);
  if (!store || !Attach->Note || NoteIdForCreate(Attach->Note).isEmpty())
    return false;
  if (ASyncTask)
    ASyncTask->RunBeginTick = Clock().now();

  const int32_t id = Attach->BaseObj.ObjMemID;
  const QString path = store->GetAttachLocalUrl(id);
  TAttachUpload up;
  up.Attach = Attach;
  up.Note = Attach->Note;
  up.Store = store;
  up.IsCreate = up.WithFile = up.FileChanged = true;
  up.Generation = NoteChangeGeneration(Attach->Note);
  up.Stamp = StampOf(path);
  if (up.Stamp == TFileStamp{}) {
    // The file is gone: the attachment can never go up.
    if (App())
      App()->QVLog(QStringLiteral("quivet.synclogic"),
                   QStringLiteral("[CreateRemoteAttach][AddAttachStream nil]") + path, true, 0);
    SetAttachSyncOp(Attach->LocalInfo, soLocalNone);
    Attach->LocalInfo.IsDataChanged = 0;
    MarkAttachChanged(Attach);
    return false;
  }
  up.Description = WriteRemoteAttachment(
      *Attach, NoteIdForCreate(Attach->Note),
      AttachMeta ? AttachMeta->OldName : Attach->RemoteInfo.AttachName, wireCreate);
  std::unique_ptr<THttpSession> own;
  THttpSession &session = SessionFor(ASession, ARunThread, own);
  const bool sent = SendAttach(session, up);
  CopyResponse(session, AHttpResponse);
  const int32_t code = session.ResponseCode();
  if (!sent || !IsSuccessStatus(code)) {
    if (code == 413)
      SyncHandleSizeOverFlowError(ARunThread);
    return false;
  }
  const QJsonObject &reply = up.Reply;
  if (!Field(reply, "id").isEmpty()) {
    AcceptAttachReply(up, reply);
    return true;
  }
  const int errorCode = reply.value(QLatin1String("errorCode")).toInt();
  if (errorCode == 413) {
    SyncHandleSizeOverFlowError(ARunThread);
  } else if (errorCode == 412 && !Attach->Global_ID.isEmpty()) {
    // The service has it already: an earlier create's reply was lost.
    const QJsonObject service = GetAttachObject(session, Attach->Global_ID);
    if (!service.isEmpty()) {
      AcceptAttachReply(up, service);
      return true;
    }
  }
  return false;
}

bool TQuivetSyncAgent::UpdateRemoteAttach(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                                          PQVSyncTaskInfo ASyncTask, PHttpResponse AHttpResponse,
                                          PRT_Attach Attach) {
  if (!Attach)
    return false;
  if (Attach->RemoteInfo.QuivetRemoteID.trimmed().isEmpty() &&
      Attach->RemoteInfo.QuivetRemoteVersion.trimmed().isEmpty())
    return CreateRemoteAttach(ARunThread, ASession, ASyncTask, AHttpResponse, Attach, nullptr);
  TQVBaseLocalAttachStore *store = LocalStore() ? LocalStore()->Attachs() : nullptr;
  TQVBaseLocalNoteStore *notes = LocalStore() ? LocalStore()->Notes() : nullptr;
  if (!store)
    return false;
  if (!Attach->Note && notes)
    Attach->Note = notes->FindNoteByLocalID(Attach->LocalInfo.NoteID);
  if (ASyncTask)
    ASyncTask->RunBeginTick = Clock().now();

  TAttachUpload up;
  up.Attach = Attach;
  up.Note = Attach->Note;
  up.Store = store;
  up.WithFile = up.FileChanged = Attach->LocalInfo.IsDataChanged != 0;
  up.Generation = up.Note ? NoteChangeGeneration(up.Note) : 0;
  up.Stamp = StampOf(store->GetAttachLocalUrl(Attach->BaseObj.ObjMemID));
  up.Description =
      WriteRemoteAttachment(*Attach, up.Note ? up.Note->RemoteInfo.QuivetRemoteID : QString(),
                            Attach->RemoteInfo.AttachName, wireUpdate);
  std::unique_ptr<THttpSession> own;
  THttpSession &session = SessionFor(ASession, ARunThread, own);
  const bool sent = SendAttach(session, up);
  CopyResponse(session, AHttpResponse);
  if (session.ResponseCode() == 412)
    return SolveStaleAttach(ARunThread, session, up);
  if (!sent || !IsSuccessStatus(session.ResponseCode()) || Field(up.Reply, "id").isEmpty())
    return false;
  AcceptAttachReply(up, up.Reply);
  TellEditorAttachVersion(Attach->BaseObj.ObjMemID, Attach->RemoteInfo.QuivetRemoteVersion);
  return true;
}

void TQuivetSyncAgent::TellEditorAttachVersion(int32_t AttachID, const QString &AVersion) {
  qvplatform::UiDispatcher *ui = qvplatform::UiDispatcher::current();
  if (!ui)
    return;
  std::weak_ptr<TQuivetSyncAgent *> life = fLife;
  ui->post([life, AttachID, AVersion] {
    const auto agent = life.lock();
    TQVBaseQuivetUser *user = agent ? (*agent)->User() : nullptr;
    TQVUIBaseFormMain *main = user ? user->UIMain() : nullptr;
    TQVUIBaseEditor *editor = main ? main->UIEditor() : nullptr;
    if (!editor || !editor->Note())
      return;
    for (PRT_AttachNode node = editor->NoteAttachs().FirstAttach; node; node = node->NextSibling)
      if (node->Attach && node->Attach->BaseObj.ObjMemID == AttachID)
        node->Attach->RemoteInfo.QuivetRemoteVersion = AVersion;
  });
}

bool TQuivetSyncAgent::SolveStaleAttach(TQVBaseSyncThread *ARunThread, THttpSession &ASession,
                                        TAttachUpload &AUpload) {
  PRT_Attach attach = AUpload.Attach;
  TRemoteAttachmentInfo service;
  if (!ReadRemoteAttachment(service,
                            GetAttachObject(ASession, attach->RemoteInfo.QuivetRemoteID)) ||
      service.QuivetRemoteID.isEmpty())
    return false;
  if (!AUpload.FileChanged) {
    // Only the description changed here: it goes up over the service's
    // version, and the other client's file stays.
    attach->RemoteInfo.QuivetRemoteVersion = service.QuivetRemoteVersion;
    AUpload.WithFile = false;
    if (!SendAttach(ASession, AUpload) || !IsSuccessStatus(ASession.ResponseCode()) ||
        Field(AUpload.Reply, "id").isEmpty())
      return false;
    AcceptAttachReply(AUpload, AUpload.Reply);
    return true;
  }
  // Both files changed: the local one becomes a new attachment of the note,
  // and this attachment takes the service's file.
  TQVBaseLocalAttachStore &store = *AUpload.Store;
  PRT_Attach copy = store.NewAttach(attach->Note, chgNew, 0);
  if (!copy)
    return false;
  copy->RemoteInfo.AttachName = attach->RemoteInfo.AttachName;
  copy->RemoteInfo.AttachType = attach->RemoteInfo.AttachType;
  copy->LocalInfo.NoteID = attach->LocalInfo.NoteID;
  copy->LocalInfo.LocalSize = attach->LocalInfo.LocalSize;
  copy->LocalInfo.IsDataReady = 1;
  copy->LocalInfo.IsDataChanged = 1;
  bool copied = false;
  {
    TAttachAccess from(store, attach->BaseObj.ObjMemID);
    TAttachAccess to(store, copy->BaseObj.ObjMemID);
    QIODevice *reader = from.Reader();
    QIODevice *writer = to.Writer();
    copied = reader && writer && CopyStream(*reader, *writer, 0) == TCopyResult::Done &&
             to.FinishWriter();
  }
  bool created = false;
  if (copied) {
    store.SaveChange(nullptr, copy);
    created = CreateRemoteAttach(ARunThread, nullptr, nullptr, nullptr, copy, nullptr);
    store.SaveChange(nullptr, copy);
  }
  store.FreeAttach(nullptr, copy);
  if (!copied)
    return false;
  ApplyRemoteAttachment(service, attach);
  SetAttachSyncOp(attach->LocalInfo, soWaitRemote);
  attach->LocalInfo.IsDataChanged = 0;
  if (DownloadRemoteAttach(ARunThread, nullptr, nullptr, nullptr, service.Url,
                           attach->BaseObj.ObjMemID)) {
    SetAttachSyncOp(attach->LocalInfo, soLocalNone);
    attach->LocalInfo.IsDataReady = 1;
  }
  MarkAttachChanged(attach);
  return created;
}

bool TQuivetSyncAgent::DeleteRemoteAttach(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                                          PHttpResponse AHttpResponse, PRT_Attach Attach) {
  if (!Attach || Attach->RemoteInfo.QuivetRemoteVersion.trimmed().isEmpty())
    return false;
  std::unique_ptr<THttpSession> own;
  THttpSession &session = SessionFor(ASession, ARunThread, own);
  const QString &version = Attach->RemoteInfo.QuivetRemoteVersion;
  session.AddHeader(QStringLiteral("If-Match: ") + VersionTag(version));
  const QString text = session.Delete(SyncBase() + QStringLiteral("/v1.2/note-attachment/") +
                                      Attach->RemoteInfo.QuivetRemoteID + VersionQuery(version));
  CopyResponse(session, AHttpResponse);
  const int32_t code = session.ResponseCode();
  if (code >= 200 && code <= 298) {
    TQVBaseLocalNoteStore *notes = LocalStore() ? LocalStore()->Notes() : nullptr;
    if (!Attach->Note && notes)
      Attach->Note = notes->FindNoteByLocalID(Attach->LocalInfo.NoteID);
    AdoptNoteVersion(StoreLock(), Attach->Note, ParseObject(text.toUtf8()));
  }
  return IsDeleteDone(code);
}

bool TQuivetSyncAgent::DownloadRemoteAttach(TQVBaseSyncThread *ARunThread,
                                            TBaseHttpSession *ASession, PQVSyncTaskInfo ASyncTask,
                                            PHttpResponse AHttpResponse, const QString &AUrl,
                                            int32_t AttachLocalID) {
  if (ASyncTask)
    ASyncTask->RunBeginTick = Clock().now();
  TQVBaseLocalAttachStore *store = LocalStore() ? LocalStore()->Attachs() : nullptr;
  if (!store || AUrl.isEmpty())
    return false;
  std::unique_ptr<THttpSession> own;
  THttpSession &session = SessionFor(ASession, ARunThread, own);
  session.AddHeader(QStringLiteral("Cookie: .VarekVisiting=true"));
  const QString path = store->GetAttachLocalUrl(AttachLocalID);
  const TFileStamp before = StampOf(path);
  TAttachAccess access(*store, AttachLocalID);
  QIODevice *writer = access.Writer();
  bool received = false;
  if (writer) {
    const QChar joint = AUrl.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    try {
      received = session.Get(AUrl + joint + QStringLiteral("r=") + Tick(Clock()), *writer);
    } catch (const ETokenInvalid &) {
      received = false;
    }
  }
  CopyResponse(session, AHttpResponse);
  // A file changed here while the body came is a local edit: it stays.
  return received && StampOf(path) == before && access.FinishWriter();
}
