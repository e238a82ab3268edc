// The metadata read: only a whole reply is accepted (a missing or broken
// note list must never look like "the service has no notes"), categories of
// another user are dropped, and the read against the real service.
#include "sync/quivet_syncmetadata.h"

#include "noteservice_fixture.h"

#include <QJsonArray>

namespace {

QJsonValue Reply(const char *AJson) {
  return QJsonDocument::fromJson(AJson).object();
}

TEST(ParseRemoteMetadata, OnlyAWholeReplyIsAccepted) {
  struct Row {
    const char *Json;
    bool SyncedBefore;
    bool Accepted;
  };
  const Row rows[] = {
      {R"({"categories":[{"id":"c","userId":7}],"metadata":[{"id":"n","version":"v"}]})", true,
       true},
      {R"({"categories":[{"id":"c","userId":7}]})", true, false},               // no note list
      {R"({"categories":[{"id":"c","userId":7}],"metadata":{}})", true, false}, // not a list
      {R"({"categories":[{"id":"c","userId":7}],"metadata":[{"version":"v"}]})", true, false},
      {R"({"metadata":[]})", false, false},                // no categories
      {R"({"categories":[],"metadata":[]})", true, false}, // synced before: none is suspicious
      {R"({"categories":[],"metadata":[]})", false, true}, // a new account
      {R"([1,2])", false, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.Json);
    EXPECT_EQ(ParseRemoteMetadata(Reply(row.Json), 7, row.SyncedBefore) != nullptr, row.Accepted);
  }
}

TEST(ParseRemoteMetadata, CategoriesOfAnotherUserAreDropped) {
  auto metadata = ParseRemoteMetadata(
      Reply(R"({"categories":[{"id":"mine","userId":7},{"id":"theirs","userId":8}],
                "metadata":[{"id":"a","version":"1"},{"id":"b","version":"2"}]})"),
      7, true);
  ASSERT_TRUE(metadata);
  ASSERT_EQ(metadata->Categories->Count(), 1);
  EXPECT_EQ(static_cast<PRemoteMetaCategoryInfo>((*metadata->Categories)[0])->QuivetRemoteID,
            QStringLiteral("mine"));
  const std::vector<TRemoteNoteStamp> stamps = RemoteNoteStamps(*metadata);
  ASSERT_EQ(stamps.size(), 2u);
  EXPECT_EQ(stamps[1].QuivetRemoteID, QStringLiteral("b"));
  EXPECT_EQ(stamps[1].QuivetRemoteVersion, QStringLiteral("2"));
}

class MetadataReadTest : public NoteServiceTest {};

TEST_F(MetadataReadTest, ReadsTheServiceAndFailsOnACutReply) {
  auto a = NewClient();
  PRT_Note note = a->Notes().NewNote(a->Cats().DefaultPrivate());
  note->Global_ID = NewNoteGlobalID();
  ASSERT_TRUE(a->Agent.CreateRemoteNote(nullptr, nullptr, nullptr, note));
  // The account's service user id, as the sign-in gives it to the account.
  std::unique_ptr<THttpSession> session = a->Agent.NewSignedSession(nullptr);
  QJsonValue account;
  ASSERT_TRUE(
      session->Get(a->Agent.SyncBase() + QStringLiteral("/v1/account/metadata?r=1"), account));
  a->User.SetQuivetUserID(account[QLatin1String("userId")].toString().toLongLong());

  TMetadataRead read = RetrieveRemoteMetadata(a->Agent, nullptr, QStringLiteral("m=m"), true, 2);
  ASSERT_TRUE(read.Metadata) << read.ResponseCode;
  EXPECT_EQ(read.Metadata->Categories->Count(), 2) << "the two defaults";
  const std::vector<TRemoteNoteStamp> stamps = RemoteNoteStamps(*read.Metadata);
  ASSERT_EQ(stamps.size(), 1u);
  EXPECT_EQ(stamps[0].QuivetRemoteID, note->RemoteInfo.QuivetRemoteID);

  fService.AddFault({{"path", "^/v1\\.2/metadata-and-note-categories"}, {"cutAfter", 30}});
  read = RetrieveRemoteMetadata(a->Agent, nullptr, QString(), true, 2);
  EXPECT_FALSE(read.Metadata) << "a cut reply is a failed read";
}

} // namespace
