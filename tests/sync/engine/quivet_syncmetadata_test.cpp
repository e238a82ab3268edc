// The metadata read: only a whole reply is accepted (a missing or broken
// note list must never look like "the service has no notes"), categories of
// another user are dropped, and the read against the real service.
#include "sync/quivet_syncmetadata.h"

#include "metadatadifference.h"
#include "noteservice_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <random>
#include <vector>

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
      R"({"id":"a","version":.5e-38,"x":[-.5,.0]})",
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

// Every text the number grammar can be asked about, up to five characters
// of its alphabet (signs, a point, digits, exponents): accepted, refused and
// read as the session's reader and Qt's JSON reader do, wherever a value
// starts (".5e-38" is a number to both).
TEST(ParseRemoteMetadata, ReadsEveryNumberAsQtsJsonReaderDoes) {
  const QByteArray alphabet("-+.019eE");
  std::vector<QByteArray> numbers{""};
  for (size_t from = 0; from < numbers.size(); ++from)
    if (numbers[from].size() < 5)
      for (const char c : alphabet)
        numbers.push_back(numbers[from] + c);
  numbers.insert(numbers.end(), {".5e-38", "-.5E+38", "1e400", "-1e-400", "12345678901234567890"});
  for (const QByteArray &number : numbers) {
    SCOPED_TRACE(number.toStdString());
    const QByteArray reply = R"({"categories":[],"metadata":[{"id":"a","version":)" + number +
                             R"(},{"id":"b","x":[)" + number + "]}]}";
    const qvtest::TMetadataDigest read = qvtest::MetadataReaderDigest(reply, 7, false);
    ASSERT_EQ(read, qvtest::SessionReaderDigest(reply, 7, false));
    QJsonParseError error;
    QJsonDocument::fromJson(R"({"x":)" + number + "}", &error);
    ASSERT_EQ(read.has_value(), error.error == QJsonParseError::NoError);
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

// A list of notes "n00".."nNN" under one category, each entry as the
// service writes it, or as ADecorate rewrites it.
QByteArray ListReply(const std::vector<QByteArray> &AEntries, const QByteArray &ATail = {}) {
  QByteArray reply = R"({"categories":[{"id":"c","userId":7}],"metadata":[)";
  for (size_t i = 0; i < AEntries.size(); ++i)
    reply += (i ? "," : "") + AEntries[i];
  return reply + "]" + ATail + "}";
}

QByteArray Entry(int AId, const QByteArray &AVersion) {
  return "{\"id\":\"n" + QByteArray::number(AId).rightJustified(3, '0') + "\",\"version\":\"" +
         AVersion + "\"}";
}

// Reads AReply with the kept buffers, as the agent reads its download; the
// digest of what was read.
qvtest::TMetadataDigest ReadKept(TMetadataBuffers &ABuffers, const QByteArray &AReply,
                                 bool AInTheReplyBlock = true) {
  if (!AInTheReplyBlock)
    return qvtest::MetadataDigest(ParseRemoteMetadata(AReply, 7, true, ABuffers).get());
  ABuffers.Reply = AReply;
  ABuffers.Reply.detach();
  return qvtest::MetadataDigest(ParseRemoteMetadata(ABuffers.Reply, 7, true, ABuffers).get());
}

// A run after a few changes takes the entries that did not change from the
// last read; what it reads must be what a read of that reply alone gives,
// whatever changed where, also for a reply refused, one repaired, or one
// read while the last read's metadata still lives.
TEST(ParseRemoteMetadata, AReplyReadAfterAnotherReadsAsItselfAlone) {
  std::vector<QByteArray> base;
  for (int i = 0; i < 40; ++i)
    base.push_back(Entry(i, "v" + QByteArray::number(i)));
  base[7] = R"({"id":"n\u0030007","version":12,"x":[1,{"y":null}]})";
  base[20] = "{\"id\":\"n020\xC3\xA9\",\"version\":\"v20\"}";
  const QByteArray first = ListReply(base);
  auto with = [&](auto AChange) {
    std::vector<QByteArray> entries = base;
    AChange(entries);
    return entries;
  };
  const struct Row {
    const char *Name;
    QByteArray Reply;
  } rows[] = {
      {"same", first},
      {"a version, same length", ListReply(with([](auto &E) { E[12] = Entry(12, "w2"); }))},
      {"a version, longer", ListReply(with([](auto &E) { E[12] = Entry(12, "v12-longer"); }))},
      {"the first entry", ListReply(with([](auto &E) { E[0] = Entry(0, "w"); }))},
      {"the last entry", ListReply(with([](auto &E) { E[39] = Entry(39, "w"); }))},
      {"an escaped entry", ListReply(with([](auto &E) { E[7] = Entry(7, "v7"); }))},
      {"an entry added",
       ListReply(with([](auto &E) { E.insert(E.begin() + 15, Entry(99, "a")); }))},
      {"one added first", ListReply(with([](auto &E) { E.insert(E.begin(), Entry(98, "a")); }))},
      {"one added last", ListReply(with([](auto &E) { E.push_back(Entry(97, "a")); }))},
      {"an entry gone", ListReply(with([](auto &E) { E.erase(E.begin() + 15); }))},
      {"all gone", ListReply({})},
      {"an id given twice", ListReply(with([](auto &E) { E[30] = Entry(5, "v5"); }))},
      {"an entry that is no object", ListReply(with([](auto &E) { E[10] = "3"; }))},
      {"an entry without an id", ListReply(with([](auto &E) { E[33] = R"({"version":"v"})"; }))},
      {"white space between entries",
       QByteArray(first).replace("},{\"id\":\"n025", "} , {\"id\":\"n025")},
      {"a second list after it", ListReply(base, R"(,"metadata":[{"id":"m","version":"1"}])")},
      {"a key after the list", ListReply(base, R"(,"x":1)")},
      {"categories after the list",
       ListReply(base, R"(,"categories":[{"id":"d","userId":7},{"id":"e","userId":7}])")},
      {"the end cut", first.chopped(3)},
      {"a byte cut inside an entry", first.left(400) + first.mid(401)},
      {"broken UTF-8",
       ListReply(with([](auto &E) { E[25] = "{\"id\":\"n\xFF\",\"version\":\"v\"}"; }))},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.Name);
    const qvtest::TMetadataDigest alone = qvtest::MetadataReaderDigest(row.Reply, 7, true);
    EXPECT_EQ(alone, qvtest::SessionReaderDigest(row.Reply, 7, true));
    TMetadataBuffers buffers;
    ASSERT_TRUE(ReadKept(buffers, first));
    EXPECT_EQ(ReadKept(buffers, row.Reply), alone);
    EXPECT_EQ(ReadKept(buffers, first, false), qvtest::MetadataReaderDigest(first, 7, true))
        << "and back";
    EXPECT_EQ(ReadKept(buffers, row.Reply, false), alone);
    // The second read of a mass removal, while the first's metadata lives.
    {
      buffers.Reply = first;
      const auto living = ParseRemoteMetadata(buffers.Reply, 7, true, buffers);
      EXPECT_EQ(ReadKept(buffers, row.Reply), alone);
      EXPECT_EQ(qvtest::MetadataDigest(living.get()), qvtest::MetadataReaderDigest(first, 7, true));
    }
    EXPECT_EQ(ReadKept(buffers, row.Reply), alone);
  }
}

// Runs one after another, each after a few changes of any kind, as many
// runs of a client meet them.
TEST(ParseRemoteMetadata, RunAfterRunReadsEachReplyAsItselfAlone) {
  std::mt19937 random(62);
  auto below = [&](size_t AEnd) { return size_t(random() % std::max<size_t>(AEnd, 1)); };
  std::vector<QByteArray> entries;
  for (int i = 0; i < 60; ++i)
    entries.push_back(Entry(i, "v" + QByteArray::number(i)));
  TMetadataBuffers buffers;
  const QByteArray noise = R"({}[]",: \0-19aeuvx)";
  for (int run = 0; run < 400; ++run) {
    for (size_t changes = 1 + below(3); changes > 0; --changes) {
      switch (below(4)) {
      case 0:
        entries[below(entries.size())] =
            Entry(int(below(99)), "v" + QByteArray::number(uint32_t(random())));
        break;
      case 1:
        entries.insert(entries.begin() + below(entries.size() + 1), Entry(int(below(999)), "n"));
        break;
      case 2:
        if (!entries.empty())
          entries.erase(entries.begin() + below(entries.size()));
        break;
      default:
        break;
      }
    }
    QByteArray reply = ListReply(entries);
    if (below(5) == 0) // now and then a byte that spoils or reshapes it
      reply[below(reply.size())] = noise[below(noise.size())];
    SCOPED_TRACE(reply.toStdString());
    ASSERT_EQ(ReadKept(buffers, reply, below(4) != 0),
              qvtest::MetadataReaderDigest(reply, 7, true));
  }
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
