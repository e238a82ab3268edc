// Remote category operations of the sync agent.
//
// Requests (base = DefApiProto + the sync host; tag = "version:<v>" quoted):
//   create  POST   base/v2/note-category        name, globalId, parentId, accessLevel
//   update  POST   base/v1.2/note-category/<id>?If-Match=tag, header If-Match: tag
//   delete  DELETE the update address and header
//
// parentId is the service id of the category's direct parent for create and
// update alike; a new parent is created first.  (Sending the highest
// ancestor on update would move a nested category up the tree on the
// service and on every other client.)  A create answered without an id
// leaves the category pending instead of marking it synced with no id, which
// would orphan it and its notes.
#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseuser.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "sync/quivet_basesync.h"
#include "sync/quivet_remoterequest.h"
#include "sync/quivet_syncagent.h"
#include "sync/thttpsession.h"

namespace {

bool IsVirtual(PRT_Category ACategory) {
  return ACategory->RemoteInfo.CatType == ctVirtualCategory ||
         ACategory->RemoteInfo.CatType == ctRoot;
}

} // namespace

QString TQuivetSyncAgent::ParentRemoteID(TQVBaseSyncThread *ARunThread, THttpSession &ASession,
                                         PRT_Category ACategory) {
  PRT_Category parent = ACategory->ParentCategory;
  if (!parent)
    return ACategory->RemoteInfo.ParentQuivetRemoteID;
  if (IsVirtual(parent))
    return {};
  if (parent->RemoteInfo.QuivetRemoteID.trimmed().isEmpty()) {
    THttpResponse response;
    CreateRemoteCategory(ARunThread, &ASession, &response, parent);
  }
  return parent->RemoteInfo.QuivetRemoteID;
}

bool TQuivetSyncAgent::CreateRemoteCategory(TQVBaseSyncThread *ARunThread,
                                            TBaseHttpSession *ASession, PHttpResponse AHttpResponse,
                                            PRT_Category ACategory) {
  if (!ACategory || IsVirtual(ACategory))
    return false;
  if (!ACategory->RemoteInfo.QuivetRemoteID.trimmed().isEmpty())
    return UpdateRemoteCategory(ARunThread, ASession, AHttpResponse, ACategory);
  std::unique_ptr<THttpSession> own;
  THttpSession &session = SessionFor(ASession, ARunThread, own);
  const QString parentID = ParentRemoteID(ARunThread, session, ACategory);
  SessionFor(&session, ARunThread, own);
  const QJsonObject reply = PostObject(session, SyncBase() + QStringLiteral("/v2/note-category"),
                                       WriteRemoteCategory(*ACategory, parentID, wireCreate));
  CopyResponse(session, AHttpResponse);
  TRemoteMetaCategoryInfo remote;
  if (!IsSuccessStatus(session.ResponseCode()) || !ReadRemoteCategory(remote, reply) ||
      remote.QuivetRemoteID.isEmpty())
    return false;
  if (remote.Global_ID.isEmpty())
    remote.Global_ID = ACategory->Global_ID;
  ApplyRemoteCategory(remote, ACategory);
  // The store finds it by its service id from now on: a category that
  // another client moves under it is filed there.
  if (TQVBaseLocalCategoryStore *categories = LocalStore() ? LocalStore()->Categories() : nullptr)
    categories->UpdateCategory(ACategory);
  SetCategorySyncOp(ACategory->LocalInfo, soLocalNone);
  MarkCategoryChanged(ACategory);
  return true;
}

bool TQuivetSyncAgent::UpdateRemoteCategory(TQVBaseSyncThread *ARunThread,
                                            TBaseHttpSession *ASession, PHttpResponse AHttpResponse,
                                            PRT_Category ACategory) {
  if (!ACategory || IsVirtual(ACategory))
    return false;
  if (ACategory->RemoteInfo.QuivetRemoteID.trimmed().isEmpty())
    return CreateRemoteCategory(ARunThread, ASession, AHttpResponse, ACategory);
  std::unique_ptr<THttpSession> own;
  THttpSession &session = SessionFor(ASession, ARunThread, own);
  const QString parentID = ParentRemoteID(ARunThread, session, ACategory);
  SessionFor(&session, ARunThread, own);
  const QString &version = ACategory->RemoteInfo.QuivetRemoteVersion;
  session.AddHeader(QStringLiteral("If-Match: ") + VersionTag(version));
  const QJsonObject reply =
      PostObject(session,
                 SyncBase() + QStringLiteral("/v1.2/note-category/") +
                     ACategory->RemoteInfo.QuivetRemoteID + VersionQuery(version),
                 WriteRemoteCategory(*ACategory, parentID, wireUpdate));
  CopyResponse(session, AHttpResponse);
  const QString id = JsonValueToText(reply.value(QLatin1String("id")));
  const QString newVersion = JsonValueToText(reply.value(QLatin1String("version")));
  if (!IsSuccessStatus(session.ResponseCode()) || id.isEmpty() || newVersion.isEmpty())
    return false;
  ACategory->RemoteInfo.QuivetRemoteID = id;
  ACategory->RemoteInfo.QuivetRemoteVersion = newVersion;
  SetCategorySyncOp(ACategory->LocalInfo, soLocalNone);
  MarkCategoryChanged(ACategory);
  return true;
}

bool TQuivetSyncAgent::DeleteRemoteCategory(TQVBaseSyncThread *ARunThread,
                                            TBaseHttpSession *ASession, PHttpResponse AHttpResponse,
                                            PRT_Category ACategory) {
  if (!ACategory)
    return false;
  std::unique_ptr<THttpSession> own;
  THttpSession &session = SessionFor(ASession, ARunThread, own);
  const QString &version = ACategory->RemoteInfo.QuivetRemoteVersion;
  session.AddHeader(QStringLiteral("If-Match: ") + VersionTag(version));
  session.Delete(SyncBase() + QStringLiteral("/v1.2/note-category/") +
                 ACategory->RemoteInfo.QuivetRemoteID + VersionQuery(version));
  CopyResponse(session, AHttpResponse);
  return IsDeleteDone(session.ResponseCode());
}
