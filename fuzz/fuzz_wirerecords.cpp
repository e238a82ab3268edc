// The session's reply reader and the wire records read from its value: a
// note, a category and an attachment read from every object of the reply,
// the reply itself included.
#include "fuzzenv.h"

#include "sync/httptext.h"
#include "sync/quivet_basesync.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

void ReadRecords(const QJsonValue &AValue) {
  TRemoteNoteInfo note;
  TRemoteMetaCategoryInfo category;
  TRemoteAttachmentInfo attachment;
  ReadRemoteNote(note, AValue);
  ReadRemoteCategory(category, AValue);
  ReadRemoteAttachment(attachment, AValue);
  JsonValueToText(AValue);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray body = qvfuzz::Bytes(data, size);
  const QJsonValue reply = ParseUtf8JsonReply(body);
  ReadRecords(reply);
  for (const QJsonValue &element : reply.toArray())
    ReadRecords(element);
  for (const QJsonValue &member : reply.toObject())
    ReadRecords(member);
  UrlEncodeAnsi(QString::fromUtf8(body));
  return 0;
}
