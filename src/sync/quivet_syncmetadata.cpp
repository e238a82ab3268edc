// The service's metadata as a run reads it (see quivet_syncmetadata.h).
#include "sync/quivet_syncmetadata.h"

#include "base/bases/tqvbaseuser.h"
#include "base/model/qvbaseclass.h"
#include "platform/tickclock.h"
#include "sync/quivet_syncagent.h"
#include "sync/thttpsession.h"

#include <QJsonArray>
#include <QJsonObject>

#include <exception>

std::unique_ptr<TRemoteMetadata> ParseRemoteMetadata(const QJsonValue &AReply, int64_t AUserID,
                                                     bool ASyncedBefore) {
  const QJsonObject reply = AReply.toObject();
  const QJsonValue categories = reply.value(QLatin1String("categories"));
  const QJsonValue notes = reply.value(QLatin1String("metadata"));
  if (!categories.isArray() || !notes.isArray())
    return nullptr;
  auto metadata = std::make_unique<TRemoteMetadata>();
  metadata->Categories = std::make_unique<TQVList>();
  for (const QJsonValue &value : categories.toArray()) {
    auto info = std::make_unique<TRemoteMetaCategoryInfo>();
    if (ReadRemoteCategory(*info, value) && info->QuivetuserID == AUserID &&
        !info->QuivetRemoteID.isEmpty())
      metadata->Categories->Add(info.release());
  }
  if (metadata->Categories->Count() == 0 && ASyncedBefore)
    return nullptr;
  metadata->Notes = std::make_unique<TQVStringList>();
  for (const QJsonValue &value : notes.toArray()) {
    const QJsonObject entry = value.toObject();
    auto info = std::make_unique<TRemoteMetaNoteInfo>();
    info->QuivetRemoteID = JsonValueToText(entry.value(QLatin1String("id")));
    info->QuivetRemoteVersion = JsonValueToText(entry.value(QLatin1String("version")));
    if (info->QuivetRemoteID.isEmpty())
      return nullptr;
    const QString id = info->QuivetRemoteID;
    metadata->Notes->AddObject(id, info.release());
  }
  return metadata;
}

std::vector<TRemoteNoteStamp> RemoteNoteStamps(const TRemoteMetadata &AMetadata) {
  std::vector<TRemoteNoteStamp> stamps;
  if (!AMetadata.Notes)
    return stamps;
  stamps.reserve(AMetadata.Notes->Count());
  for (int32_t i = 0; i < AMetadata.Notes->Count(); ++i) {
    const auto *info = static_cast<const TRemoteMetaNoteInfo *>(AMetadata.Notes->Objects(i));
    stamps.push_back({info->QuivetRemoteID, info->QuivetRemoteVersion});
  }
  return stamps;
}

TMetadataRead RetrieveRemoteMetadata(TQuivetSyncAgent &AAgent, TQVBaseSyncThread *ARunThread,
                                     const QString &ASyncMetaParam, bool ASyncedBefore,
                                     int ATries) {
  TMetadataRead read;
  const int64_t userID = AAgent.User() ? AAgent.User()->QuivetUserID() : 0;
  for (int attempt = 0; attempt < ATries && !read.Metadata; ++attempt) {
    std::unique_ptr<THttpSession> session = AAgent.NewSignedSession(ARunThread);
    QString url = AAgent.SyncBase() + QStringLiteral("/v1.2/metadata-and-note-categories?r=") +
                  QString::number(AAgent.Clock().now());
    if (!ASyncMetaParam.isEmpty())
      url += QLatin1Char('&') + ASyncMetaParam;
    QJsonValue reply;
    try {
      session->Get(url, reply);
    } catch (const std::exception &) {
      // A 401: ResponseCode says so below.
    }
    read.ResponseCode = session->ResponseCode();
    if (read.ResponseCode == 401)
      break;
    if (read.ResponseCode >= 200 && read.ResponseCode <= 299)
      read.Metadata = ParseRemoteMetadata(reply, userID, ASyncedBefore);
  }
  return read;
}
