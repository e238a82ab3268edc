// The session's reply reader and the wire records read from its value: a
// note, a category and an attachment read from every object of the reply,
// the reply itself included.  Checks, as a round trip through the local
// records: a record read is applied to a local one and written as the
// client sends it; that object read, applied and written again gives the
// same object (what one round changes, a second does not), and the fields
// the client sends come back as they were read.
#include "fuzzenv.h"

#include "base/model/qvbase_nodelist.h"
#include "sync/httptext.h"
#include "sync/quivet_basesync.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

QJsonObject NoteRound(const QJsonValue &AValue, TRemoteNoteInfo &AInfo) {
  ReadRemoteNote(AInfo, AValue);
  TRT_Note note;
  ApplyRemoteNote(AInfo, &note);
  TNoteWireParts parts;
  parts.CategoryRemoteID = AInfo.CategoryRemoteID;
  parts.IsEncrypted = AInfo.IsEncrypted;
  parts.WithBody = true;
  parts.Content = AInfo.Content;
  const QJsonObject written = WriteRemoteNote(note, parts, wireCreate);
  ClearNote(&note);
  return written;
}

void CheckNote(const QJsonValue &AValue) {
  TRemoteNoteInfo read, again;
  const QJsonObject written = NoteRound(AValue, read);
  if (NoteRound(written, again) != written)
    qvfuzz::Finding("a note written from what was read changes on a second round");
  if (again.Title != read.Title || again.Content != read.Content ||
      again.sourceUrl != read.sourceUrl || again.generator != read.generator ||
      again.PasswordHint != read.PasswordHint || again.CategoryRemoteID != read.CategoryRemoteID ||
      again.IsStarred != read.IsStarred || again.IsDeleted != read.IsDeleted ||
      again.IsEncrypted != read.IsEncrypted || again.Global_ID != read.Global_ID)
    qvfuzz::Finding("a note's sent fields do not come back as they were read");
}

QJsonObject CategoryRound(const QJsonValue &AValue, TRemoteMetaCategoryInfo &AInfo) {
  ReadRemoteCategory(AInfo, AValue);
  TRT_Category category;
  ApplyRemoteCategory(AInfo, &category);
  return WriteRemoteCategory(category, AInfo.ParentQuivetRemoteID, wireCreate);
}

void CheckCategory(const QJsonValue &AValue) {
  TRemoteMetaCategoryInfo read, again;
  const QJsonObject written = CategoryRound(AValue, read);
  if (CategoryRound(written, again) != written)
    qvfuzz::Finding("a category written from what was read changes on a second round");
  if (again.Name != read.Name || again.ParentQuivetRemoteID != read.ParentQuivetRemoteID ||
      again.Global_ID != read.Global_ID)
    qvfuzz::Finding("a category's sent fields do not come back as they were read");
}

QJsonObject AttachmentRound(const QJsonValue &AValue, TRemoteAttachmentInfo &AInfo) {
  ReadRemoteAttachment(AInfo, AValue);
  TRT_Attach attach;
  ApplyRemoteAttachment(AInfo, &attach);
  return WriteRemoteAttachment(attach, QStringLiteral("note"), AInfo.FileName, wireCreate);
}

void CheckAttachment(const QJsonValue &AValue) {
  TRemoteAttachmentInfo read, again;
  const QJsonObject written = AttachmentRound(AValue, read);
  if (AttachmentRound(written, again) != written)
    qvfuzz::Finding("an attachment written from what was read changes on a second round");
  if (again.FileName != read.FileName || again.Global_ID != read.Global_ID)
    qvfuzz::Finding("an attachment's sent fields do not come back as they were read");
}

void CheckRecords(const QJsonValue &AValue) {
  if (AValue.isObject()) {
    CheckNote(AValue);
    CheckCategory(AValue);
    CheckAttachment(AValue);
  }
  JsonValueToText(AValue);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray body = qvfuzz::Bytes(data, size);
  const QJsonValue reply = ParseUtf8JsonReply(body);
  CheckRecords(reply);
  for (const QJsonValue &element : reply.toArray())
    CheckRecords(element);
  for (const QJsonValue &member : reply.toObject())
    CheckRecords(member);
  UrlEncodeAnsi(QString::fromUtf8(body));
  return 0;
}
