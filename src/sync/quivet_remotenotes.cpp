// Remote note operations of the sync agent: create, update, delete and
// download of notes on the service.
//
// Requests (base = DefApiProto + the sync host; tag = "version:<v>" quoted):
//   create    POST   base/v2/note                    note object with content
//   update    POST   base/v1.2/note/<id>?If-Match=tag (percent-encoded),
//                    header If-Match: tag;
//                    without a body change "X-Update-Control: skip-content"
//   delete    DELETE base/v1.2/note/<id>?If-Match=tag, the same header
//   download  GET    base/v2/notes/<id>,<id>,...?r=<tick>
//
//   empty     POST   base/v2/trash/empty?r=<tick>    empty object
//
// A locked note's body goes up only as cipher text: a plain body of an
// encrypted note (its file's header says plain) is encrypted with the
// password typed in this session, and without it the note is not sent (it
// stays pending).  The body sent is the stored one; one that cannot be read
// is not sent.
//
// Accepting a reply (create, update): the note takes the service's id and
// version; its pending operation and change bits are cleared only when its
// change generation did not move while the request was out.  Otherwise the
// note stays soLocalUpdate and goes up again.
//
// One note is in flight at most once at a time (quivet_noteflights.h).
//
// Log lines (SyncLog): the request with the note's title or ids, then its
// outcome: "[succ]", or a failure marker with the status that decided it
// ("[fail 1] 413" on a create, "[Fail 1] 500" on an update), "[mismatch:
// id/version]" for a refused version.  Never a body or a header.
//
// A 412 on an update (another client changed the note since this one last
// saw it) downloads the service's copy and decides (quivet_notemerger.h):
// take it, send the local body once more over the new version, or keep both
// as a conflict copy.  The rows the decision changed (the note's, the new
// note holding the service's copy, their attachment rows) commit in one
// transaction, as a download's do (quivet_syncwork.h).  A 409 on a create
// (the service has the global id: an earlier create's reply was lost) is
// judged by the service's body (AdoptCreatedNote).
#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseuser.h"
#include "base/db/sqlite3wrap.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/settings/tqvbasenet.h"
#include "platform/killpoint.h"
#include "platform/tickclock.h"
#include "sync/quivet_attachmentplanning.h"
#include "sync/quivet_basesync.h"
#include "sync/quivet_notemerger.h"
#include "sync/quivet_remoterequest.h"
#include "sync/quivet_syncagent.h"
#include "sync/thttpsession.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <iterator>

namespace {

// The class of the thread a request is made for, as the note requests' log
// lines begin with it.
QString ThreadTag(TQVBaseSyncThread *ARunThread) {
  if (dynamic_cast<TQVSyncQuivetSubmitThread *>(ARunThread))
    return QStringLiteral("[TQVSyncQuivetSubmitThread]");
  return QStringLiteral("[TQVSyncQuivetMainThread]");
}

// AMarker with the status that decided it.
QString Outcome(const char *AMarker, int32_t AStatus) {
  return QLatin1String(AMarker) + QLatin1Char(' ') + QString::number(AStatus);
}

} // namespace

QString TQuivetSyncAgent::SyncBase() const {
  TQVBaseNet *net = App() ? App()->Net() : nullptr;
  return net ? net->DefApiProto() + net->quivet_sync_site() : QString();
}

std::unique_ptr<THttpSession> TQuivetSyncAgent::NewSession(TQVBaseSyncThread *ARunThread) {
  auto session = std::make_unique<THttpSession>(App(), fHttpPool);
  if (App())
    session->SetUserAgent(App()->NoteUserAgent());
  if (auto *run = dynamic_cast<TQVSyncQuivetMainThread *>(ARunThread))
    session->SetStopFlag(run->HttpStopFlag());
  else if (auto *submit = dynamic_cast<TQVSyncQuivetSubmitThread *>(ARunThread))
    session->SetStopFlag(submit->HttpStopFlag());
  return session;
}

std::unique_ptr<THttpSession> TQuivetSyncAgent::NewSignedSession(TQVBaseSyncThread *ARunThread) {
  std::unique_ptr<THttpSession> own;
  SessionFor(nullptr, ARunThread, own);
  return own;
}

THttpSession &TQuivetSyncAgent::SessionFor(TBaseHttpSession *ASession,
                                           TQVBaseSyncThread *ARunThread,
                                           std::unique_ptr<THttpSession> &AOwn) {
  auto *given = dynamic_cast<THttpSession *>(ASession);
  THttpSession &session = given ? *given : *(AOwn = NewSession(ARunThread));
  session.ClearHeader();
  if (User())
    session.AddHeader(User()->AuthHeader());
  return session;
}

std::optional<QJsonObject> TQuivetSyncAgent::NoteBody(PRT_Note ANote, bool ACreate) {
  std::lock_guard<std::recursive_mutex> lock(StoreLock());
  TNoteWireParts parts;
  // The note's own category, also for a note in the trash, whose service id
  // may have come after the note was filed, or whose category was deleted
  // before this load.
  TQVBaseLocalCategoryStore *categories = LocalStore() ? LocalStore()->Categories() : nullptr;
  const int32_t categoryID = ANote->LocalInfo.CategoryID;
  PRT_Category category = categories ? categories->FindCategoryByID(categoryID) : nullptr;
  const QString deletedID =
      !category && categories ? categories->DeletedCategoryServiceID(categoryID) : QString();
  if (!category)
    category = ANote->NoteCategory;
  if (category && category->LocalInfo.SyncOp == soInvalidData && !ANote->RemoteInfo.IsDeleted &&
      categories && categories->DefaultPrivate()) {
    // The service deleted the category while this note was changed here:
    // the note stays, in the default category, as a load files it, instead
    // of in a category the tree no longer shows.
    categories->SetNoteCategory(ANote, categories->DefaultPrivate());
    MarkNoteChanged(ANote);
    category = ANote->NoteCategory;
  }
  if (!deletedID.isEmpty()) {
    ANote->RemoteInfo.QuivetRemoteCategory = deletedID;
  } else if (category && category->LocalInfo.SyncOp == soInvalidData) {
    ANote->RemoteInfo.QuivetRemoteCategory.clear();
  } else if (category && !category->RemoteInfo.QuivetRemoteID.isEmpty()) {
    ANote->RemoteInfo.QuivetRemoteCategory = category->RemoteInfo.QuivetRemoteID;
  }
  parts.CategoryRemoteID = ANote->RemoteInfo.QuivetRemoteCategory;
  parts.WithBody = ACreate || IsNoteContentChanged(ANote);
  TQVBaseLocalNoteStore *notes = LocalStore() ? LocalStore()->Notes() : nullptr;
  const QString typed =
      ANote->PasswordSession ? ANote->PasswordSession->OriginPassword.trimmed() : QString();
  if (parts.WithBody && ANote->RemoteInfo.IsEncrypted && ANote->RemoteInfo.Password.isEmpty() &&
      !typed.isEmpty() && notes) {
    ANote->RemoteInfo.Password = notes->EncodePassword(typed);
    MarkNoteChanged(ANote);
  }
  // The lock is the note's own: a note downloaded from another client is
  // locked with no stored password, and stays locked on the service.
  parts.IsEncrypted = ANote->RemoteInfo.IsEncrypted;
  const bool hasPassword = parts.IsEncrypted && !ANote->RemoteInfo.Password.isEmpty();
  if (parts.WithBody) {
    parts.Password = hasPassword ? ANote->RemoteInfo.Password : QString();
    // A body that cannot be read is not sent as an empty one over the
    // service's: the note stays pending.
    bool cipher = false;
    if (!notes || !notes->ReadStoredNoteBody(ANote, parts.Content, cipher))
      return std::nullopt;
    if (ANote->RemoteInfo.IsEncrypted && !cipher) {
      // The body of a locked note is still plain, as its file's header
      // records (the store's own test, never a look at the text): it goes
      // up only as cipher text, never in the clear; without the password
      // (or when the cipher fails) the note stays pending until it can be
      // encrypted.
      bool encrypted = false;
      if (!typed.isEmpty() && notes && hasPassword)
        parts.Content = notes->EncryptNoteContent(ANote, parts.Content, typed, encrypted);
      if (!encrypted)
        return std::nullopt;
    }
  }
  return WriteRemoteNote(*ANote, parts, ACreate ? wireCreate : wireUpdate);
}

void TQuivetSyncAgent::AcceptNoteReply(PRT_Note ANote, uint64_t AGeneration) {
  std::lock_guard<std::recursive_mutex> lock(StoreLock());
  // Deleted for good in 回收站 while its move to the trash went up: the
  // deletion has still to reach the service.
  if (ANote->LocalInfo.SyncOp == soLocalDelete)
    return;
  if (NoteChangeGeneration(ANote) != AGeneration) {
    // Edited while the request was out: the edit is still to go up.
    SetNoteSyncOp(ANote->LocalInfo, soLocalUpdate);
    MarkNoteChanged(ANote);
    return;
  }
  SetNoteSyncOp(ANote->LocalInfo, soLocalNone);
  ANote->LocalInfo.IsNoteChangeFlag = 0;
  ANote->LocalInfo.LastRemoteContentChecksum = ANote->LocalInfo.ContentChecksum;
  MarkNoteChanged(ANote);
}

bool TQuivetSyncAgent::CreateRemoteNote(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                                        PHttpResponse AHttpResponse, PRT_Note ANote) {
  const TNoteFlights::TLease flight(fNoteFlights, ANote->BaseObj.ObjMemID);
  const QString tag = ThreadTag(ARunThread);
  if (!ANote->RemoteInfo.QuivetRemoteID.isEmpty()) {
    SyncLog(tag + QStringLiteral("[CreateRemoteNote2Update:") + ANote->RemoteInfo.QuivetRemoteID +
            QLatin1Char(']'));
    return UpdateRemoteNote(ARunThread, ASession, AHttpResponse, ANote);
  }
  SyncLog(tag + QStringLiteral("[CreateRemoteNote]") + ANote->RemoteInfo.NoteTitle);
  const uint64_t generation = NoteChangeGeneration(ANote);
  std::unique_ptr<THttpSession> own;
  THttpSession &session = SessionFor(ASession, ARunThread, own);
  const std::optional<QJsonObject> body = NoteBody(ANote, true);
  if (!body) {
    SyncLog(tag + QStringLiteral("[CreateRemoteNote][fail 2] body held back"));
    return false;
  }
  const QJsonObject reply = PostObject(session, SyncBase() + QStringLiteral("/v2/note"), *body);
  CopyResponse(session, AHttpResponse);
  const int32_t code = session.ResponseCode();
  if (code == 413 || reply.value(QLatin1String("errorCode")).toInt() == 413) {
    SyncLog(tag + QStringLiteral("[CreateRemoteNote]") + Outcome("[fail 1]", 413));
    SyncHandleSizeOverFlowError(ARunThread);
    return false;
  }
  if (code == 409 && !ANote->Global_ID.isEmpty())
    return AdoptCreatedNote(ARunThread, ANote, body->value(QLatin1String("content")).toString(),
                            generation);
  const QString id = JsonValueToText(reply.value(QLatin1String("id")));
  if (!IsSuccessStatus(code) || id.isEmpty()) {
    SyncLog(tag + QStringLiteral("[CreateRemoteNote]") + Outcome("[fail 1]", code));
    return false;
  }
  SyncLog(tag + QStringLiteral("[CreateRemoteNote][succ]"));
  {
    std::lock_guard<std::recursive_mutex> lock(StoreLock());
    ANote->RemoteInfo.QuivetRemoteID = id;
    ANote->RemoteInfo.QuivetRemoteVersion = JsonValueToText(reply.value(QLatin1String("version")));
  }
  AcceptNoteReply(ANote, generation);
  return true;
}

// The service has the note's global id already.  When it holds the very
// body this create sent, it is this create (sent again after its reply was
// lost): the note takes the service's id and version as from a reply.
// Otherwise the note takes the id with no version, so that the next run's
// comparison decides instead of a blind overwrite.
bool TQuivetSyncAgent::AdoptCreatedNote(TQVBaseSyncThread *ARunThread, PRT_Note ANote,
                                        const QString &ASentContent, uint64_t AGeneration) {
  QStringList texts;
  TRemoteNoteInfo remote;
  const bool own = DownloadRemoteNotes(ARunThread, nullptr, nullptr, ANote->Global_ID, &texts) &&
                   texts.size() == 1 &&
                   ReadRemoteNote(remote, QJsonDocument::fromJson(texts[0].toUtf8()).object()) &&
                   remote.QuivetRemoteID == ANote->Global_ID && remote.Content == ASentContent;
  {
    std::lock_guard<std::recursive_mutex> lock(StoreLock());
    ANote->RemoteInfo.QuivetRemoteID = ANote->Global_ID;
    ANote->RemoteInfo.QuivetRemoteVersion = own ? remote.QuivetRemoteVersion : QString();
    if (!own) {
      SetNoteSyncOp(ANote->LocalInfo, soLocalUpdate);
      MarkNoteChanged(ANote);
      return false;
    }
  }
  AcceptNoteReply(ANote, AGeneration);
  return true;
}

bool TQuivetSyncAgent::PostNoteUpdate(THttpSession &ASession, PHttpResponse AHttpResponse,
                                      PRT_Note ANote, uint64_t AGeneration) {
  const QString &version = ANote->RemoteInfo.QuivetRemoteVersion;
  const QString url = SyncBase() + QStringLiteral("/v1.2/note/") +
                      ANote->RemoteInfo.QuivetRemoteID + VersionQuery(version);
  ASession.ClearHeader();
  if (User())
    ASession.AddHeader(User()->AuthHeader());
  ASession.AddHeader(QStringLiteral("If-Match: ") + VersionTag(version));
  const QString tag = QStringLiteral("[UpdateRemoteNote]");
  if (!IsNoteContentChanged(ANote)) {
    SyncLog(tag + QStringLiteral("[skipcontent]"));
    ASession.AddHeader(QStringLiteral("X-Update-Control: skip-content"));
  }
  const std::optional<QJsonObject> body = NoteBody(ANote, false);
  if (!body) {
    SyncLog(tag + QStringLiteral("[Fail 3] body held back"));
    return false;
  }
  const QJsonObject reply = PostObject(ASession, url, *body);
  CopyResponse(ASession, AHttpResponse);
  const int32_t code = ASession.ResponseCode();
  const QString newVersion = JsonValueToText(reply.value(QLatin1String("version")));
  if (code == 412) {
    SyncLog(tag + QStringLiteral("[mismatch:") + ANote->RemoteInfo.QuivetRemoteID +
            QLatin1Char('/') + version + QLatin1Char(']'));
    return false;
  }
  if (!IsSuccessStatus(code) || newVersion.isEmpty()) {
    SyncLog(tag + Outcome(IsSuccessStatus(code) ? "[Fail 2]" : "[Fail 1]", code));
    return false;
  }
  SyncLog(tag + QStringLiteral("[succ]"));
  {
    std::lock_guard<std::recursive_mutex> lock(StoreLock());
    ANote->RemoteInfo.QuivetRemoteVersion = newVersion;
  }
  AcceptNoteReply(ANote, AGeneration);
  return true;
}

bool TQuivetSyncAgent::UpdateRemoteNote(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                                        PHttpResponse AHttpResponse, PRT_Note ANote) {
  const TNoteFlights::TLease flight(fNoteFlights, ANote->BaseObj.ObjMemID);
  if (ANote->RemoteInfo.QuivetRemoteID.isEmpty()) {
    SyncLog(ThreadTag(ARunThread) + QStringLiteral("[UpdateRemoteNote2Create:") + ANote->Global_ID +
            QLatin1Char(']'));
    return CreateRemoteNote(ARunThread, ASession, AHttpResponse, ANote);
  }
  SyncLog(ThreadTag(ARunThread) + QStringLiteral("[UpdateRemoteNote]") +
          ANote->RemoteInfo.NoteTitle);
  if (ANote->LocalInfo.SyncOp == soLocalCreate) {
    SetNoteSyncOp(ANote->LocalInfo, soLocalUpdate);
    MarkNoteChanged(ANote);
  }
  const uint64_t generation = NoteChangeGeneration(ANote);
  std::unique_ptr<THttpSession> own;
  THttpSession &session = SessionFor(ASession, ARunThread, own);
  if (PostNoteUpdate(session, AHttpResponse, ANote, generation))
    return true;
  if (session.ResponseCode() != 412)
    return false;
  return SolveUpdateConflict(ARunThread, AHttpResponse, ANote, generation);
}

bool TQuivetSyncAgent::SolveUpdateConflict(TQVBaseSyncThread *ARunThread,
                                           PHttpResponse AHttpResponse, PRT_Note ANote,
                                           uint64_t AGeneration) {
  QStringList texts;
  DownloadRemoteNotes(ARunThread, nullptr, nullptr, ANote->RemoteInfo.QuivetRemoteID, &texts);
  TRemoteNoteInfo remote;
  if (texts.isEmpty() ||
      !ReadRemoteNote(remote, QJsonDocument::fromJson(texts[0].toUtf8()).object()) ||
      remote.QuivetRemoteID != ANote->RemoteInfo.QuivetRemoteID || !LocalStore() ||
      !LocalStore()->Notes() || !LocalStore()->Categories())
    return false;
  TNoteConflictOutcome outcome;
  {
    std::lock_guard<std::recursive_mutex> lock(StoreLock());
    if (NoteChangeGeneration(ANote) != AGeneration)
      return false; // edited meanwhile: the next attempt decides with the new body
    TQVSyncNoteMerger merger(*LocalStore()->Notes(), *LocalStore()->Categories(),
                             LocalStore()->Attachs());
    merger.HoldRowWrites();
    PRT_Note serviceCopy = nullptr;
    outcome = merger.SolveConflict(ANote, remote, &serviceCopy);
    qvplatform::killPoint("upload-conflict-decided");
    SaveDecidedRows(merger, ANote, serviceCopy);
  }
  switch (outcome) {
  case TNoteConflictOutcome::TakeService:
    return true;
  case TNoteConflictOutcome::SendLocal: {
    std::unique_ptr<THttpSession> own = NewSession(ARunThread);
    return PostNoteUpdate(*own, AHttpResponse, ANote, AGeneration);
  }
  case TNoteConflictOutcome::MakeCopy:
    return CreateRemoteNote(ARunThread, nullptr, AHttpResponse, ANote);
  }
  return false;
}

// Every row the decision changed, in one transaction: a copy's note row
// never lags behind its attachment rows, which a later note would take over
// after a crash between the two.
void TQuivetSyncAgent::SaveDecidedRows(TQVSyncNoteMerger &AMerger, PRT_Note ANote,
                                       PRT_Note AServiceCopy) {
  std::vector<PRT_Note> notes{ANote};
  TAttachRowWrites rows = AMerger.TakeRowWrites(ANote);
  if (AServiceCopy) {
    notes.push_back(AServiceCopy);
    TAttachRowWrites copyRows = AMerger.TakeRowWrites(AServiceCopy);
    std::move(copyRows.begin(), copyRows.end(), std::back_inserter(rows));
  }
  std::unique_ptr<TSQLite3Database> db = LocalStore()->BeginTransactionDB();
  WriteNoteRows(*LocalStore(), db.get(), notes, rows);
  LocalStore()->EndTransactionDB(std::move(db));
}

bool TQuivetSyncAgent::DeleteRemoteNote(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                                        PHttpResponse AHttpResponse, PRT_Note ANote) {
  std::unique_ptr<THttpSession> own;
  THttpSession &session = SessionFor(ASession, ARunThread, own);
  const QString &version = ANote->RemoteInfo.QuivetRemoteVersion;
  SyncLog(QStringLiteral("[DeleteRemoteNote][") + ANote->RemoteInfo.QuivetRemoteID +
          QLatin1Char('/') + version + QLatin1Char(']'));
  session.AddHeader(QStringLiteral("If-Match: ") + VersionTag(version));
  session.Delete(SyncBase() + QStringLiteral("/v1.2/note/") + ANote->RemoteInfo.QuivetRemoteID +
                 VersionQuery(version));
  CopyResponse(session, AHttpResponse);
  return IsDeleteDone(session.ResponseCode());
}

bool TQuivetSyncAgent::DownloadRemoteNotes(TQVBaseSyncThread *ARunThread,
                                           TBaseHttpSession *ASession, PHttpResponse AHttpResponse,
                                           const QString &ANoteRemoteIds, QStringList *ANotes) {
  QJsonArray notes;
  if (!DownloadRemoteNotes(ARunThread, ASession, AHttpResponse, ANoteRemoteIds, &notes) || !ANotes)
    return false;
  for (const QJsonValue &note : notes)
    *ANotes << QString::fromUtf8(QJsonDocument(note.toObject()).toJson(QJsonDocument::Compact));
  return true;
}

bool TQuivetSyncAgent::DownloadRemoteNotes(TQVBaseSyncThread *ARunThread,
                                           TBaseHttpSession *ASession, PHttpResponse AHttpResponse,
                                           const QString &ANoteRemoteIds, QJsonArray *ANotes) {
  std::unique_ptr<THttpSession> own;
  THttpSession &session = SessionFor(ASession, ARunThread, own);
  QJsonValue reply;
  try {
    session.Get(SyncBase() + QStringLiteral("/v2/notes/") + ANoteRemoteIds + QStringLiteral("?r=") +
                    QString::number(Clock().now()),
                reply);
  } catch (const std::exception &) {
    CopyResponse(session, AHttpResponse);
    SyncLog(QStringLiteral("Download Note Error:") + ANoteRemoteIds);
    return false;
  }
  CopyResponse(session, AHttpResponse);
  if (!IsSuccessStatus(session.ResponseCode()) || !reply.isArray()) {
    SyncLog(QStringLiteral("Download Note Error:") + ANoteRemoteIds);
    return false;
  }
  if (!ANotes)
    return false;
  *ANotes = reply.toArray();
  return true;
}

bool TQuivetSyncAgent::EmptyTrash(TQVBaseSyncThread *ARunThread, TBaseHttpSession *ASession,
                                  PHttpResponse AHttpResponse) {
  std::unique_ptr<THttpSession> own;
  THttpSession &session = SessionFor(ASession, ARunThread, own);
  PostObject(session,
             SyncBase() + QStringLiteral("/v2/trash/empty?r=") + QString::number(Clock().now()),
             QJsonObject());
  CopyResponse(session, AHttpResponse);
  return IsSuccessStatus(session.ResponseCode());
}
