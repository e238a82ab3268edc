// The metadata read: only a whole reply is accepted (a missing or broken
// note list must never look like "the service has no notes"), categories of
// another user are dropped, and the read against the real service.
#include "sync/quivet_syncmetadata.h"

#include "metadatadifference.h"
#include "noteservice_fixture.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

std::unique_ptr<TServiceMetadata> Parse(QByteArrayView AJson, bool ASyncedBefore = true) {
  return ParseRemoteMetadata(AJson, 7, ASyncedBefore);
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
      {R"({"categories":[{"id":"c","userId":7}],"metadata":[{"id":"","version":"v"}]})", true,
       false},
      {R"({"categories":[{"id":"c","userId":7}],"metadata":[{"id":null}]})", true, false},
      {R"({"categories":[{"id":"c","userId":7}],"metadata":[{"id":"a"},"b"]})", true, false},
      {R"({"metadata":[]})", false, false},                 // no categories
      {R"({"categories":{},"metadata":[]})", false, false}, // categories not a list
      {R"({"categories":[],"metadata":[]})", true, false},  // synced before: none is suspicious
      {R"({"categories":[],"metadata":[]})", false, true},  // a new account
      {R"([1,2])", false, false},
      {"", false, false},
      // Not JSON, though the note list before the fault was whole.
      {R"({"categories":[],"metadata":[{"id":"a"}],)", false, false},
      {R"({"categories":[],"metadata":[{"id":"a"}]} x)", false, false},
      {R"({"categories":[],"metadata":[{"id":"a"}]}{})", false, false},
      {R"({"categories":[],"metadata":[{"id":"a" "version":"v"}]})", false, false},
      {R"({"categories":[],"metadata":[{"id":"a\u12"}]})", false, false},
      {R"({"categories":[],"metadata":[{"id":"a","x":01}]})", false, false},
      {R"({"categories":[],"metadata":[{"id":"a","x":tru}]})", false, false},
      {R"({"categories":[],"metadata":[{"id":"a",}]})", false, false},
      // Allowed around the object, as the session's JSON reader allows it.
      {"\xEF\xBB\xBF {\"categories\":[],\"metadata\":[]}\r\n", false, true},
      {"{\"categories\":[],\"metadata\":[]}\n", false, true},
      // The last of two keys counts.
      {R"({"metadata":{},"categories":[],"metadata":[{"id":"a"}]})", false, true},
      {R"({"metadata":[{"id":"a"}],"categories":[],"metadata":7})", false, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.Json);
    EXPECT_EQ(Parse(row.Json, row.SyncedBefore) != nullptr, row.Accepted);
  }
  // Trailing NULs, as some replies end.
  EXPECT_TRUE(Parse(QByteArrayView("{\"categories\":[],\"metadata\":[]}\n\0\0", 34), false));
}

TEST(ParseRemoteMetadata, NoteIdsAndVersionsAreReadAsSent) {
  struct Row {
    const char *Entry;
    QString Id;
    QString Version;
  };
  const Row rows[] = {
      {R"({"id":"n1","version":"AAEC+/=="})", u"n1"_s, u"AAEC+/=="_s},
      {R"({"version":"v","other":{"id":"no","a":[1,{"b":null}]},"id":"n2"})", u"n2"_s, u"v"_s},
      {R"({"id":"笔记 ü","version":"v"})", u"笔记 ü"_s, u"v"_s},
      {R"({"id":"a\"b\\c\/d\n\t\u00fc\u7B14","version":""})", u"a\"b\\c/d\n\t\u00fc\u7b14"_s,
       QString()},
      {R"({"id":"\ud83d\ude00","version":null})", QString::fromUtf8("\xF0\x9F\x98\x80"), QString()},
      {R"({"\u0069d":"escaped-key"})", u"escaped-key"_s, QString()},
      {R"({"id":12345678901234567,"version":-2.5e3})", u"12345678901234567"_s, u"-2500"_s},
      {R"({"id":"a","version":true})", u"a"_s, u"true"_s},
      {R"({"id":"a","version":[1,"x"]})", u"a"_s, u"[1,\"x\"]"_s},
      {R"({"id":"first","id":"last"})", u"last"_s, QString()},
      // Long strings are scanned eight bytes at a time: what ends a word's
      // run (a quote, a backslash) or bars the plain path (a byte above
      // 0x7F) in the middle of a word, after whole words or at their edge.
      {R"({"id":"0123456789abcdef","version":"01234567"})", u"0123456789abcdef"_s, u"01234567"_s},
      {R"({"id":"0123456789abcdefü-after","version":"0123456\"89\\x"})",
       u"0123456789abcdefü-after"_s, u"0123456\"89\\x"_s},
      {R"({"id":"笔记0123456789abcdef","version":"0123456789abcde\u00fc"})",
       u"笔记0123456789abcdef"_s, u"0123456789abcdeü"_s},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.Entry);
    const QByteArray json =
        QByteArray(R"({"categories":[],"metadata":[ )") + row.Entry + R"( , {"id":"z"} ]})";
    const auto metadata = Parse(json, false);
    ASSERT_TRUE(metadata);
    ASSERT_EQ(metadata->Notes.size(), 2u);
    EXPECT_EQ(metadata->Notes[0].QuivetRemoteID, row.Id);
    EXPECT_EQ(metadata->Notes[0].QuivetRemoteVersion, row.Version);
    EXPECT_EQ(metadata->Notes[1].QuivetRemoteID, u"z"_s);
  }
}

TEST(ParseRemoteMetadata, ABrokenUtf8SequenceReadsAsAReplacement) {
  const auto metadata =
      Parse("{\"categories\":[{\"id\":\"c\xFF\",\"userId\":7}],\"metadata\":[{\"id\":\"a\xC3\"}]}");
  ASSERT_TRUE(metadata);
  ASSERT_EQ(metadata->Remote.Categories->Count(), 1);
  EXPECT_EQ(static_cast<PRemoteMetaCategoryInfo>((*metadata->Remote.Categories)[0])->QuivetRemoteID,
            u"c\ufffd"_s);
  EXPECT_EQ(metadata->Notes[0].QuivetRemoteID, u"a\ufffd"_s);
}

// The same reply read by this reader and by the session's JSON reader:
// accepted or refused alike, and read alike.
TEST(ParseRemoteMetadata, ReadsEveryReplyAsTheSessionsReaderDoes) {
  const QByteArray bom("\xEF\xBB\xBF");
  const QByteArray head(R"({"categories":[{"id":"c","userId":7}],"metadata":[)");
  const QByteArray entries[] = {
      // A U+FEFF inside an id stays, escaped or not, wherever it stands.
      R"({"id":"a\n)" + bom + R"(b","version":"v"})",
      R"({"id":")" + bom + R"(a","version":")" + bom + R"(\t"})",
      R"({"id":"\ufeffa","version":"\ud800"})",
      // Broken UTF-8 inside an array, a plain string and an unrelated key.
      "{\"id\":[\"\xFF\"],\"version\":[\"a\xC3\",1]}",
      "{\"id\":\"a\xE4\\n\",\"version\":\"v\"}",
      "{\"id\":\"a\",\"x\xF0\":\"\xE4\"}",
      R"({"id":{"k":"\u00e9"},"version":1e3})",
      R"({"id":-0,"version":12345678901234567890})",
      R"({"id":"a","id":"b"})",
      // A number out of a double's range makes the reply no JSON; a control
      // character and an unknown escape stand for themselves.
      R"({"id":"a","x":1e400})",
      "{\"id\":\"a\tb\",\"version\":\"\x01\"}",
      R"({"id":"a\q","version":"\x"})",
      R"({"id":"a","version":1.})",
      R"({"id":"a","version":-})",
  };
  for (const QByteArray &entry : entries) {
    for (const QByteArray &reply :
         {head + entry + "]}", bom + head + entry + R"(,{"id":"z"}]})" + "\n",
          head + entry + "]}\xA0"}) {
      SCOPED_TRACE(reply.toHex().toStdString());
      EXPECT_EQ(qvtest::MetadataReaderDigest(reply, 7, true),
                qvtest::SessionReaderDigest(reply, 7, true));
    }
  }
}

TEST(ParseRemoteMetadata, DeepNestingIsRefused) {
  const QByteArray deep = QByteArray(1000, '[') + QByteArray(1000, ']');
  EXPECT_FALSE(Parse(R"({"categories":[],"metadata":[],"x":)" + deep + "}", false));
}

TEST(ParseRemoteMetadata, CategoriesOfAnotherUserAreDropped) {
  auto metadata = Parse(R"({"categories":[{"id":"mine","userId":7},{"id":"theirs","userId":8}],
                "metadata":[{"id":"a","version":"1"},{"id":"b","version":"2"}]})");
  ASSERT_TRUE(metadata);
  ASSERT_EQ(metadata->Remote.Categories->Count(), 1);
  EXPECT_EQ(static_cast<PRemoteMetaCategoryInfo>((*metadata->Remote.Categories)[0])->QuivetRemoteID,
            QStringLiteral("mine"));
  ASSERT_EQ(metadata->Notes.size(), 2u);
  EXPECT_EQ(metadata->Notes[1].QuivetRemoteID, QStringLiteral("b"));
  EXPECT_EQ(metadata->Notes[1].QuivetRemoteVersion, QStringLiteral("2"));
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
  EXPECT_EQ(read.Metadata->Remote.Categories->Count(), 2) << "the two defaults";
  ASSERT_EQ(read.Metadata->Notes.size(), 1u);
  EXPECT_EQ(read.Metadata->Notes[0].QuivetRemoteID, note->RemoteInfo.QuivetRemoteID);

  fService.AddFault({{"path", "^/v1\\.2/metadata-and-note-categories"}, {"cutAfter", 30}});
  read = RetrieveRemoteMetadata(a->Agent, nullptr, QString(), true, 2);
  EXPECT_FALSE(read.Metadata) << "a cut reply is a failed read";
}

// The reply is read in the charset its Content-Type names.
TEST_F(MetadataReadTest, TheReplyIsReadInItsCharset) {
  auto a = NewClient();
  const QString body = QStringLiteral(R"({"categories":[],"metadata":[{"id":"é","version":"v"}]})");
  const struct {
    const char *ContentType;
    QString Id;
  } rows[] = {
      {"application/json", u"é"_s},
      {"application/json; charset=UTF-8", u"é"_s},
      {"application/json; charset=iso-8859-1", u"Ã©"_s}, // the two UTF-8 bytes as Latin-1
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.ContentType);
    fService.ClearFaults();
    fService.AddFault({{"path", "^/v1\\.2/metadata-and-note-categories"},
                       {"body", body},
                       {"contentType", row.ContentType}});
    const TMetadataRead read = RetrieveRemoteMetadata(a->Agent, nullptr, QString(), false, 1);
    ASSERT_TRUE(read.Metadata) << read.ResponseCode;
    ASSERT_EQ(read.Metadata->Notes.size(), 1u);
    EXPECT_EQ(read.Metadata->Notes[0].QuivetRemoteID, row.Id);
  }
}

} // namespace
