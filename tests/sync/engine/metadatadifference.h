// The metadata reader set beside the session's JSON reader: the same reply
// read both ways must be accepted or refused alike and give the same
// categories, note ids and versions.  Shared by the reader's tests and its
// fuzz target.
#pragma once

#include "sync/httptext.h"
#include "sync/quivet_basesync.h"
#include "sync/quivet_syncmetadata.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <optional>
#include <string>

namespace qvtest {

// What a run must take from a reply, one line each: ids of the user's
// categories, then "id|version" of each note; nullopt for a reply the run
// must refuse.
using TMetadataDigest = std::optional<std::string>;

inline std::string Lines(const QStringList &ALines) {
  return ALines.join(u'\n').toStdString();
}

// The reply through the session's reader (ParseUtf8JsonReply) and the rules
// of quivet_syncmetadata.h.
inline TMetadataDigest SessionReaderDigest(const QByteArray &AReply, int64_t AUserID,
                                           bool ASyncedBefore) {
  const QJsonValue reply = ParseUtf8JsonReply(AReply);
  const QJsonValue categories = reply[QLatin1String("categories")];
  const QJsonValue notes = reply[QLatin1String("metadata")];
  if (!reply.isObject() || !categories.isArray() || !notes.isArray())
    return std::nullopt;
  QStringList digest;
  for (const QJsonValue &category : categories.toArray()) {
    TRemoteMetaCategoryInfo info;
    if (ReadRemoteCategory(info, category) && info.QuivetuserID == AUserID &&
        !info.QuivetRemoteID.isEmpty())
      digest << info.QuivetRemoteID;
  }
  if (digest.isEmpty() && ASyncedBefore)
    return std::nullopt;
  for (const QJsonValue &note : notes.toArray()) {
    const QString id = JsonValueToText(note[QLatin1String("id")]);
    if (!note.isObject() || id.isEmpty())
      return std::nullopt;
    digest << id + u'|' + JsonValueToText(note[QLatin1String("version")]);
  }
  return Lines(digest);
}

// What a run takes from a read metadata (nullptr: a refused reply).
inline TMetadataDigest MetadataDigest(const TServiceMetadata *AMetadata) {
  if (!AMetadata)
    return std::nullopt;
  const TServiceMetadata *metadata = AMetadata;
  QStringList digest;
  for (int i = 0; i < metadata->Remote.Categories->Count(); ++i)
    digest
        << static_cast<PRemoteMetaCategoryInfo>((*metadata->Remote.Categories)[i])->QuivetRemoteID;
  for (const TRemoteNoteStamp &note : metadata->Notes)
    digest << note.QuivetRemoteID.toString() + u'|' + note.QuivetRemoteVersion.toString();
  return Lines(digest);
}

inline TMetadataDigest MetadataReaderDigest(const QByteArray &AReply, int64_t AUserID,
                                            bool ASyncedBefore) {
  return MetadataDigest(ParseRemoteMetadata(AReply, AUserID, ASyncedBefore).get());
}

} // namespace qvtest
