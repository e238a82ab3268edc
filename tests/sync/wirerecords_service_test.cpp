// The wire records against the real note service: what the writers send is
// what the service keeps, and what it sends back reads and applies to the
// data model field for field (categories, notes with their attachments, the
// default categories of the metadata).
#include "sync/httptext.h"
#include "sync/quivet_basesync.h"
#include "sync/thttpsession.h"

#include "base/files/quivet_utils.h"
#include "base/model/global_id.h"
#include "base/model/qvbase_nodelist.h"
#include "noteservicefixture.h"
#include "scopedtimezone.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

class WireRecordsTest : public SignedInServiceSuite {
protected:
  static void SetUpTestSuite() {
    StartService(QStringLiteral("wire@example.com"), QStringLiteral("pw"));
  }
  void Prepare() {
    fSession->ClearHeader();
    fSession->AddHeader(QStringLiteral("Authorization:") + sToken);
  }
  QJsonValue Post(const QString &APath, const QJsonObject &ABody) {
    Prepare();
    QJsonValue reply;
    fSession->PostJson(sService->BaseUrl() + APath, ABody, reply);
    return reply;
  }
  QJsonValue Get(const QString &APath) {
    Prepare();
    QJsonValue reply;
    EXPECT_TRUE(fSession->Get(sService->BaseUrl() + APath, reply));
    return reply;
  }
  int64_t UserId() {
    return Get(QStringLiteral("/v1/account/metadata?1"))
        .toObject()
        .value(u"userId")
        .toString()
        .toLongLong();
  }
};

} // namespace

TEST_F(WireRecordsTest, CategoryWrittenIsReadBackAndApplied) {
  TRT_Category local;
  local.Global_ID = NewCategoryGlobalID();
  local.RemoteInfo.CategoryName = QStringLiteral("工作 笔记");
  local.RemoteInfo.Access = calPublic;
  TRemoteMetaCategoryInfo info;
  ASSERT_TRUE(ReadRemoteCategory(info, Post(QStringLiteral("/v2/note-category"),
                                            WriteRemoteCategory(local, QString(), wireCreate))));
  EXPECT_EQ(info.QuivetRemoteID, local.Global_ID);
  EXPECT_EQ(info.Global_ID, local.Global_ID);
  EXPECT_FALSE(info.QuivetRemoteVersion.isEmpty());
  EXPECT_EQ(info.QuivetuserID, UserId());
  TRT_Category applied;
  ApplyRemoteCategory(info, &applied);
  EXPECT_EQ(applied.RemoteInfo.CategoryName, local.RemoteInfo.CategoryName);
  EXPECT_EQ(applied.RemoteInfo.Access, calPublic);
  EXPECT_EQ(applied.RemoteInfo.QuivetRemoteID, local.Global_ID);
}

TEST_F(WireRecordsTest, MetadataListsTheDefaultCategories) {
  const QJsonObject metadata =
      Get(QStringLiteral("/v1.2/metadata-and-note-categories?r=1&m=m")).toObject();
  int defaults = 0;
  for (const QJsonValue &c : metadata.value(u"categories").toArray()) {
    TRemoteMetaCategoryInfo info;
    ASSERT_TRUE(ReadRemoteCategory(info, c));
    EXPECT_EQ(info.QuivetuserID, UserId());
    if (info.CategoryType == ctDefault) {
      ++defaults;
      EXPECT_NE(info.AccessLevel, calUnknown);
    }
  }
  EXPECT_EQ(defaults, 2);
}

TEST_F(WireRecordsTest, NoteAndAttachmentRoundTrip) {
  const ScopedTimeZone zone("Asia/Shanghai");
  TRT_Note local;
  local.Global_ID = NewNoteGlobalID();
  local.RemoteInfo.NoteTitle = QStringLiteral("  a b\n c ");
  local.RemoteInfo.Tags = QStringLiteral("x, 标签");
  local.RemoteInfo.IsStarred = true;
  local.RemoteInfo.SourceUrl = QStringLiteral("https://example.com/?a=1&b=\"2\"");
  local.RemoteInfo.Generator = QStringLiteral("tpl");
  local.RemoteInfo.PasswordHint = QStringLiteral("hint");
  local.RemoteInfo.CreatedTime = 41456.25; // 2013-07-01 06:00 local
  local.RemoteInfo.UpdatedTime = 41457.75;
  TNoteWireParts parts;
  parts.WithBody = true;
  parts.Content = QStringLiteral("<p>正文\t with  spaces\r\n</p>");
  const QJsonObject created =
      Post(QStringLiteral("/v2/note"), WriteRemoteNote(local, parts, wireCreate)).toObject();
  const QString id = created.value(u"id").toString();
  ASSERT_EQ(id, local.Global_ID);

  TRT_Attach upload;
  upload.Global_ID = NewAttachGlobalID();
  upload.RemoteInfo.AttachType = attAttachment;
  QByteArray file("attachment bytes \0\x01\xff", 21);
  QByteArray body = AttachmentUploadBody(
      "b0undary", WriteRemoteAttachment(upload, id, QStringLiteral("图 1.png"), wireCreate), file);
  QBuffer request(&body);
  request.open(QIODevice::ReadOnly);
  QBuffer response;
  response.open(QIODevice::WriteOnly);
  Prepare();
  fSession->SetRequestContentType(QStringLiteral("multipart/form-data; boundary=b0undary"));
  fSession->Post(sService->BaseUrl() + QStringLiteral("/v2/note-attachment?r=2"), request,
                 response);
  fSession->SetRequestContentType(QStringLiteral("application/json"));

  const QJsonArray notes =
      Get(QStringLiteral("/v2/notes/") + id + QStringLiteral("?r=3")).toArray();
  ASSERT_EQ(notes.size(), 1);
  TRemoteNoteInfo info;
  ASSERT_TRUE(ReadRemoteNote(info, notes.first()));
  EXPECT_EQ(info.QuivetUserID, UserId());
  TRT_Note applied;
  ApplyRemoteNote(info, &applied);
  EXPECT_EQ(applied.RemoteInfo.NoteTitle, local.RemoteInfo.NoteTitle);
  EXPECT_EQ(applied.RemoteInfo.Tags, local.RemoteInfo.Tags);
  EXPECT_EQ(applied.RemoteInfo.SourceUrl, local.RemoteInfo.SourceUrl);
  EXPECT_EQ(applied.RemoteInfo.Generator, local.RemoteInfo.Generator);
  EXPECT_EQ(applied.RemoteInfo.PasswordHint, local.RemoteInfo.PasswordHint);
  EXPECT_TRUE(applied.RemoteInfo.IsStarred);
  EXPECT_DOUBLE_EQ(applied.RemoteInfo.CreatedTime, local.RemoteInfo.CreatedTime);
  EXPECT_DOUBLE_EQ(applied.RemoteInfo.UpdatedTime, local.RemoteInfo.UpdatedTime);
  EXPECT_EQ(applied.RemoteInfo.ContentAccess->NoteContent, parts.Content);
  EXPECT_EQ(applied.LocalInfo.LastRemoteContentChecksum, StringMD5Hex(parts.Content));
  EXPECT_NE(applied.RemoteInfo.QuivetRemoteVersion, created.value(u"version").toString());

  ASSERT_EQ(info.Attachments->Count(), 1);
  TRT_Attach attach;
  ApplyRemoteAttachment(*static_cast<PRemoteAttachmentInfo>(info.Attachments->Get(0)), &attach);
  EXPECT_EQ(attach.RemoteInfo.AttachName, QStringLiteral("图 1.png"));
  EXPECT_EQ(attach.RemoteInfo.RemoteSize, file.size());
  EXPECT_EQ(attach.RemoteInfo.AttachType, attAttachment);
  EXPECT_EQ(attach.RemoteInfo.Checksum,
            QString::fromLatin1(QCryptographicHash::hash(file, QCryptographicHash::Md5).toHex()));
  EXPECT_TRUE(attach.RemoteInfo.Url.startsWith(sService->BaseUrl()));
  ClearNote(&applied);
}
