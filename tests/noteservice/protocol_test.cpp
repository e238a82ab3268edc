// The protocol endpoints against a real service process over HTTPS.
#include "noteservicefixture.h"

#include <QSet>

using Headers = httplib::Headers;

namespace {

// An answer without a version gives an empty string here. Tests pass the result to ifMatch() for
// the next change, so it has to come from the latest answer for that object.
QString version(const Reply &r) {
  return r.object().value(u"version").toString();
}

} // namespace

TEST_F(NoteServiceTest, SignInAndRegistrationAnswerAsTheClientReadsThem) {
  // The credentials travel in the query and the JSON body is empty. %40 and %20 must be decoded,
  // so the password compared is "secret pw", the one signUp() uses when given none.
  const Reply ok = client->post("/service/authenticate?type=email&username=ann%40example.org&"
                                "password=secret%20pw",
                                {});
  ASSERT_EQ(ok.status, 200);
  const QJsonObject a = ok.object();
  EXPECT_GT(a.value(u"userId").toInteger(), 0);
  EXPECT_EQ(a.value(u"displayAccount").toString(), u"ann@example.org");
  EXPECT_EQ(a.value(u"nickname").toString(), u"ann");
  EXPECT_FALSE(a.value(u"token").toString().isEmpty());
  EXPECT_NE(a.value(u"token").toString().toStdString(), token) << "each sign-in has its token";
  for (const char *key : {"isVip", "totalQuota", "usedQuota"})
    EXPECT_TRUE(a.contains(QLatin1String(key))) << key;

  struct Case {
    std::string path;
    int errorCode;
  } cases[] = {
      {"/service/authenticate?type=email&username=ann%40example.org&password=wrong", 1},
      {"/service/authenticate?type=email&username=nobody&password=secret%20pw", 1},
      {"/service/authenticate?type=qq&username=ann%40example.org&password=secret%20pw", 4},
      {"/service/register?type=email&username=ANN%40example.org&password=x", 2},
      {"/service/register?type=email&username=&password=x", 3},
  };
  // Refusals come with status 200 and are told only by errorCode in the body, so checking the
  // status alone would take them for success.
  for (const Case &c : cases) {
    const Reply r = client->post(c.path, {});
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(r.object().value(u"errorCode").toInt(), c.errorCode) << c.path;
    EXPECT_FALSE(r.object().contains(u"token")) << c.path;
  }
}

TEST_F(NoteServiceTest, EverySyncEndpointRefusesAMissingOrUnknownToken) {
  const std::string paths[] = {"/v1/account/metadata?1",
                               "/v2/Meta/GetLastUpdateTime?r=1",
                               "/v1.2/metadata-and-note-categories?r=1&m=m",
                               "/v2/notes/a,b",
                               "/v1.2/note-attachment/x",
                               "/Z1AG00"};
  // Several of these paths name objects that do not exist. They must still give 401 and not 404,
  // which shows that the token is judged before anything is looked up.
  for (const std::string &path : paths) {
    EXPECT_EQ(client->get(path).status, 401) << path;
    EXPECT_EQ(client->get(path, "00ff").status, 401) << path;
  }
  EXPECT_EQ(client->post("/v2/note", {{"title", "t"}}, "00ff").status, 401);
  EXPECT_EQ(client->del("/v1.2/note/x", "").status, 401);
  // The control state shows what the service really holds: the fixture's account is the first one,
  // and the refused post must not have left a note in it.
  EXPECT_EQ(client->control("GET", "/control/state")
                .object()
                .value(u"accounts")[0]
                .toObject()
                .value(u"notes")
                .toArray()
                .size(),
            0);
}

TEST_F(NoteServiceTest, AccountMetadataAndStampFollowEveryChange) {
  const Reply meta = client->get("/v1/account/metadata?12345", token);
  ASSERT_EQ(meta.status, 200);
  EXPECT_TRUE(meta.object().value(u"userId").isString()) << "the client compares it as text";
  for (const char *key : {"nickName", "usedQuota", "totalQuota", "maxAttachmentSize"})
    EXPECT_TRUE(meta.object().contains(QLatin1String(key))) << key;

  // Two reads with different r values give the same stamp: neither reading nor the query moves it,
  // only a change such as createNote() does.
  const std::string before = client->get("/v2/Meta/GetLastUpdateTime?r=1", token).body;
  EXPECT_EQ(client->get("/v2/Meta/GetLastUpdateTime?r=2", token).body, before);
  createNote(0);
  const std::string after = client->get("/v2/Meta/GetLastUpdateTime?r=3", token).body;
  EXPECT_FALSE(after.empty());
  EXPECT_NE(after, before);
  // Only the content counts here: "<p>body</p>" is 11 bytes, and the title "t" and the tag "x" add
  // nothing.
  EXPECT_EQ(client->get("/v1/account/metadata?1", token).object().value(u"usedQuota").toInteger(),
            QByteArray("<p>body</p>").size());
}

TEST_F(NoteServiceTest, MetadataListsDefaultCategoriesAndEveryNoteWithItsVersion) {
  const QJsonObject note = createNote(0);
  const QJsonObject trashed = createNote(1);
  // Trashing is an update that sets the deleted flag, not a DELETE request, so the note stays in
  // the account and in the metadata list.
  ASSERT_EQ(
      client->post("/v1.2/note/" + noteId(1).toStdString(), {{"deleted", true}}, token).status,
      200);
  const Reply r = client->get("/v1.2/metadata-and-note-categories?r=1&m=a", token);
  ASSERT_EQ(r.status, 200);
  int privateDefaults = 0, publicDefaults = 0;
  for (const QJsonValue &c : r.object().value(u"categories").toArray()) {
    const QJsonObject o = c.toObject();
    // In notes and categories userId is a JSON number, whereas the account metadata gives it as
    // text.
    EXPECT_EQ(o.value(u"userId").toInteger(), trashed.value(u"userId").toInteger());
    EXPECT_EQ(o.value(u"type").toString(), u"default");
    // The comparison yields a bool that is added as 0 or 1, so each counter ends as the number of
    // categories with that access level.
    privateDefaults += o.value(u"accessLevel").toString() == u"private";
    publicDefaults += o.value(u"accessLevel").toString() == u"public";
  }
  EXPECT_EQ(privateDefaults, 1);
  EXPECT_EQ(publicDefaults, 1);
  const QJsonArray metadata = r.object().value(u"metadata").toArray();
  ASSERT_EQ(metadata.size(), 2) << "trashed notes are listed too";
  QStringList ids;
  for (const QJsonValue &m : metadata) {
    ids << m.toObject().value(u"id").toString();
    EXPECT_FALSE(m.toObject().value(u"version").toString().isEmpty());
  }
  EXPECT_TRUE(ids.contains(note.value(u"id").toString()));
  EXPECT_TRUE(ids.contains(noteId(1)));
}

TEST_F(NoteServiceTest, NotesKeepTheClientsGlobalIdAndJudgeIfMatchByTheHeader) {
  const QJsonObject created = createNote(0);
  const std::string path = "/v1.2/note/" + noteId(0).toStdString();
  EXPECT_EQ(created.value(u"id").toString(), noteId(0));
  EXPECT_GT(created.value(u"userId").toInteger(), 0);
  EXPECT_EQ(created.value(u"tags").toArray(), QJsonArray{"x"});
  const QString v1 = created.value(u"version").toString();

  // A create with an id already in use is refused and does not turn into an update of the existing
  // note; v1 therefore stays current for the steps below.
  EXPECT_EQ(client->post("/v2/note", {{"globalId", noteId(0)}}, token).status, 409);

  // A stale header fails even when the query names the current version,
  // and the header alone decides (the client's retry keeps the old query).
  const std::string staleQuery = path + "?If-Match=%22version:stale%22";
  // Here the query carries the current version v1 and the header a stale one. The 412 also means
  // that the title "x" is not stored and v1 remains valid for the next request.
  EXPECT_EQ(client
                ->post(path + "?If-Match=%22version:" + v1.toStdString() + "%22", {{"title", "x"}},
                       token, ServiceClient::ifMatch(QStringLiteral("stale")))
                .status,
            412);
  // The reverse case: the query is stale and the header holds v1, so the update goes through and
  // gives a new version.
  const Reply updated =
      client->post(staleQuery, {{"title", "t2"}}, token, ServiceClient::ifMatch(v1));
  ASSERT_EQ(updated.status, 200);
  const QString v2 = version(updated);
  EXPECT_NE(v2, v1);
  EXPECT_EQ(updated.object().value(u"title").toString(), u"t2");

  // With skip-content the service drops the sent content but applies the other fields: the title
  // becomes "t3" while the body stays as createNote() wrote it.
  Headers skip = ServiceClient::ifMatch(v2);
  skip.emplace("X-Update-Control", "skip-content");
  const Reply skipped =
      client->post(path, {{"content", "<p>lost</p>"}, {"title", "t3"}}, token, skip);
  ASSERT_EQ(skipped.status, 200);
  EXPECT_EQ(skipped.object().value(u"content").toString(), u"<p>body</p>");
  EXPECT_EQ(skipped.object().value(u"title").toString(), u"t3");

  // Deletes obey If-Match as updates do: v1 is outdated by now, and only the version from the last
  // answer is accepted.
  EXPECT_EQ(client->del(path, token, ServiceClient::ifMatch(v1)).status, 412);
  EXPECT_EQ(client->del(path, token, ServiceClient::ifMatch(version(skipped))).status, 200);
  // After a DELETE the note is gone for good: a second delete and an update both give 404, even
  // without an If-Match header. A note that merely has the deleted flag set is still listed.
  EXPECT_EQ(client->del(path, token).status, 404);
  EXPECT_EQ(client->post(path, {{"title", "x"}}, token).status, 404);
}

// Clients compare versions ignoring case and order downloads by the first
// 8 bytes of the decoded version: many changes in a row give versions that
// never meet ignoring case, and whose prefix grows.
TEST_F(NoteServiceTest, VersionsDifferIgnoringCaseAndTheirPrefixGrows) {
  createNote(0);
  const std::string path = "/v1.2/note/" + noteId(0).toStdString();
  // Base64 tells upper from lower case, so two different versions such as "Ab" and "aB" would be
  // one to a client that ignores case. The set holds the lower-case forms to catch that.
  QSet<QString> folded;
  // Starting at -1 lets the first key be 0 or more.
  qint64 previous = -1;
  // If the prefix rises by one per change, 300 rounds are enough to pass a multiple of 256, where
  // the lowest byte wraps and the next one must take the carry.
  for (int i = 0; i < 300; ++i) {
    // No If-Match header is sent, so each update is taken whatever the current version is.
    const Reply updated = client->post(path, {{"title", QString::number(i)}}, token);
    ASSERT_EQ(updated.status, 200);
    const QString v = version(updated);
    EXPECT_FALSE(folded.contains(v.toLower())) << v.toStdString();
    folded.insert(v.toLower());
    // With the abort option a malformed version decodes to an empty array, which the size check
    // catches; without it Qt would skip the bad characters and give some bytes anyway.
    const QByteArray bytes = QByteArray::fromBase64(
        v.toLatin1(), QByteArray::AbortOnBase64DecodingErrors | QByteArray::Base64Encoding);
    ASSERT_GE(bytes.size(), 8) << v.toStdString();
    // The first byte is the lowest: the loop runs from byte 7 down to byte 0, so 2C 01 followed by
    // six zeros gives 0x012C, which is 300. The cast to quint8 keeps a byte of 0x80 or more from
    // being sign-extended over the higher ones.
    qint64 key = 0;
    for (int b = 7; b >= 0; --b)
      key = (key << 8) | quint8(bytes[b]);
    EXPECT_GT(key, previous);
    previous = key;
  }
}

TEST_F(NoteServiceTest, AnotherAccountsObjectsDoNotExist) {
  createNote(0);
  const std::string other = client->signUp("bob@example.org");
  const std::string path = "/v1.2/note/" + noteId(0).toStdString();
  // Reading by id leaves out what the account does not own, so the array is empty, while changing
  // or deleting gives 404. Neither answer shows that the id exists in another account.
  EXPECT_EQ(client->get("/v2/notes/" + noteId(0).toStdString(), other).array().size(), 0);
  EXPECT_EQ(client->post(path, {{"title", "mine"}}, other).status, 404);
  EXPECT_EQ(client->del(path, other).status, 404);
  EXPECT_EQ(client->get("/v1.2/metadata-and-note-categories?r=1", other)
                .object()
                .value(u"metadata")
                .toArray()
                .size(),
            0);
  // The owner's read comes last: the note must have survived the other account's delete and kept
  // its title "t". The id "unknown" is left out without failing the request.
  const Reply mine = client->get("/v2/notes/" + noteId(0).toStdString() + ",unknown", token);
  ASSERT_EQ(mine.array().size(), 1);
  EXPECT_EQ(mine.array()[0].toObject().value(u"title").toString(), u"t");
}

TEST_F(NoteServiceTest, CategoriesCreateUpdateDeleteAndKeepTheDefaults) {
  const QString gid = NewCategoryGlobalID();
  const Reply created = client->post(
      "/v2/note-category",
      {{"name", "工作"}, {"globalId", gid}, {"parentId", ""}, {"accessLevel", "public"}}, token);
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(created.object().value(u"id").toString(), gid);
  EXPECT_EQ(created.object().value(u"type").toString(), u"normal");
  EXPECT_EQ(client->post("/v2/note-category", {{"name", "again"}, {"globalId", gid}}, token).status,
            409);
  const std::string path = "/v1.2/note-category/" + gid.toStdString();
  EXPECT_EQ(client->post(path, {{"name", "x"}}, token, ServiceClient::ifMatch("old")).status, 412);
  // Only the name is sent, so the access level set at creation has to remain "public". The version
  // comes from the create answer because the refused request before it changed nothing.
  const Reply renamed =
      client->post(path, {{"name", "项目"}}, token, ServiceClient::ifMatch(version(created)));
  ASSERT_EQ(renamed.status, 200);
  EXPECT_EQ(renamed.object().value(u"name").toString(), u"项目");
  EXPECT_EQ(renamed.object().value(u"accessLevel").toString(), u"public");
  EXPECT_EQ(client->del(path, token, ServiceClient::ifMatch(version(renamed))).status, 200);
  EXPECT_EQ(client->del(path, token).status, 404);

  // The test's own category is deleted by now, so this list holds the defaults. The service
  // refuses to delete them with 403, unlike the 404 for a category that is gone.
  for (const QJsonValue &c : client->get("/v1.2/metadata-and-note-categories", token)
                                 .object()
                                 .value(u"categories")
                                 .toArray())
    EXPECT_EQ(client
                  ->del("/v1.2/note-category/" + c.toObject().value(u"id").toString().toStdString(),
                        token)
                  .status,
              403);
}

TEST_F(NoteServiceTest, AttachmentsChangeTheirNotesVersionAndServeTheirBytes) {
  const QJsonObject note = createNote(0);
  const QString gid = NewAttachGlobalID();
  // The length is given because the data has a zero byte in it: built from the literal alone, the
  // string would end after "pic", 3 bytes instead of 14.
  const std::string bytes("pic\0ture bytes", 14);
  const QJsonObject description{{"noteId", noteId(0)},
                                {"globalId", gid},
                                {"filename", "图.png"},
                                {"type", "embedded"},
                                {"uploadTime", "2026-01-02T03:04:05Z"}};
  const Reply created = client->upload("/v2/note-attachment?r=1", description, bytes, token);
  ASSERT_EQ(created.status, 200) << created.body;
  const QJsonObject a = created.object();
  EXPECT_EQ(a.value(u"id").toString(), gid);
  EXPECT_EQ(a.value(u"filesize").toInteger(), 14);
  // preNoteVersion is the note's version just before the upload and noteVersion the one after it,
  // so an attachment change counts as a change of its note.
  EXPECT_EQ(a.value(u"preNoteVersion").toString(), note.value(u"version").toString());
  EXPECT_NE(a.value(u"noteVersion").toString(), note.value(u"version").toString());
  const QString url = a.value(u"url").toString();
  EXPECT_EQ(url, service.baseUrl() + u'/' + gid);

  // The file is served from the root path by its id and must come back byte for byte, zero byte
  // included. The extra cookie does not disturb this, and the later download works without it.
  const Reply download =
      client->get("/" + gid.toStdString() + "?r=2", token, {{"Cookie", ".VarekVisiting=true"}});
  EXPECT_EQ(download.status, 200);
  EXPECT_EQ(download.body, bytes);
  // A valid token of another account is not enough: the file is reported as absent, not as
  // forbidden.
  EXPECT_EQ(client->get("/" + gid.toStdString(), client->signUp("eve@example.org")).status, 404);

  // Sending the same globalId again is answered with status 200 and errorCode 412 in the body,
  // unlike notes and categories, where a taken id gives status 409.
  const Reply again = client->upload("/v2/note-attachment?r=3", description, bytes, token);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.object().value(u"errorCode").toInt(), 412);

  const std::string path = "/v1.2/note-attachment/" + gid.toStdString();
  EXPECT_EQ(client->get(path + "?r=4", token).object().value(u"filename").toString(), u"图.png");
  // If-Match takes the attachment's own version here, not the note's. With skip-file the new name
  // is stored and the uploaded "ignored" is dropped, which the download below confirms.
  Headers skip = ServiceClient::ifMatch(version(created));
  skip.emplace("X-Update-Control", "skip-file");
  const Reply renamed =
      client->upload(path + "?r=5", {{"noteId", noteId(0)}, {"filename", "b.png"}},
                     std::string("ignored"), token, skip);
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_EQ(renamed.object().value(u"filename").toString(), u"b.png");
  EXPECT_EQ(client->get("/" + gid.toStdString(), token).body, bytes);
  // The rename gave the attachment a new version, so the one from its creation is now refused.
  EXPECT_EQ(client
                ->upload(path, {{"filename", "c"}}, std::nullopt, token,
                         ServiceClient::ifMatch(version(created)))
                .status,
            412);

  const QJsonArray notes = client->get("/v2/notes/" + noteId(0).toStdString(), token).array();
  ASSERT_EQ(notes.size(), 1);
  const QJsonObject listed = notes[0].toObject();
  // Renaming the attachment moved the note's version too: the note as listed must carry the
  // noteVersion from the rename answer.
  EXPECT_EQ(listed.value(u"version").toString(), renamed.object().value(u"noteVersion").toString());
  ASSERT_EQ(listed.value(u"attachments").toArray().size(), 1);
  EXPECT_EQ(listed.value(u"attachments")[0].toObject().value(u"url").toString(), url);

  const Reply deleted = client->del(path, token, ServiceClient::ifMatch(version(renamed)));
  ASSERT_EQ(deleted.status, 200);
  // The delete continues the chain: its preNoteVersion is the version the note was just listed
  // with.
  EXPECT_EQ(deleted.object().value(u"preNoteVersion").toString(),
            listed.value(u"version").toString());
  EXPECT_FALSE(deleted.object().value(u"noteVersion").toString().isEmpty());
  EXPECT_EQ(client->del(path, token).status, 404);
  EXPECT_EQ(client->get("/" + gid.toStdString(), token).status, 404);
  // An upload for a note that does not exist gives 404, the same as a missing attachment.
  EXPECT_EQ(client->upload("/v2/note-attachment", {{"noteId", "missing"}}, bytes, token).status,
            404);
}

TEST_F(NoteServiceTest, QuotaRefusesCreatesAndGrowthButNotShrinking) {
  createNote(0, QStringLiteral("0123456789"));
  // The account metadata holds userId as text, so toInteger() would give 0; it is parsed here
  // because the control endpoint is sent a number.
  const qint64 userId = client->get("/v1/account/metadata?1", token)
                            .object()
                            .value(u"userId")
                            .toString()
                            .toLongLong();
  ASSERT_EQ(
      client->control("POST", "/control/quota", {{"userId", userId}, {"totalQuota", 12}}).status,
      200);
  // The note uses 10 of 12 bytes. Three more would make 13 and the 5-byte attachment 15, so both
  // are refused.
  EXPECT_EQ(client->post("/v2/note", {{"content", "abc"}}, token).status, 413);
  EXPECT_EQ(
      client->upload("/v2/note-attachment", {{"noteId", noteId(0)}}, std::string(5, 'x'), token)
          .status,
      413);
  const std::string path = "/v1.2/note/" + noteId(0).toStdString();
  // An update is judged by the total it would lead to: 13 bytes of new content are too many, while
  // 2 bytes pass. The used quota then falls from 10 to 2, which also shows that the refused
  // requests left nothing behind.
  EXPECT_EQ(client->post(path, {{"content", "0123456789abc"}}, token).status, 413);
  EXPECT_EQ(client->post(path, {{"content", "01"}}, token).status, 200);
  EXPECT_EQ(client->get("/v1/account/metadata?2", token).object().value(u"usedQuota").toInteger(),
            2);
}

// The account's largest attachment as the client reads the figure: a small
// value counts megabytes, one from 65565 on bytes.  (Refusals are judged by
// the headers alone: connection_test.)
TEST_F(NoteServiceTest, AnAttachmentWithinTheLimitAsTheClientCountsItIsTaken) {
  createNote(0);
  const qint64 userId = client->get("/v1/account/metadata?1", token)
                            .object()
                            .value(u"userId")
                            .toString()
                            .toLongLong();
  // A limit of 1 allows 1048576 bytes, so 200000 fit, though they would not if it counted bytes.
  // The second file is exactly 3 MB (3145728 bytes), so the limit itself is still allowed. 70000
  // lies above the switch and counts bytes, so 60000 fit.
  const struct {
    qint64 limit;
    size_t size;
  } cases[] = {
      {1, 200000},
      {3, size_t(3) << 20},
      {70000, 60000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.limit << " and " << c.size << " bytes");
    // Only the attachment limit is sent; the total quota is left out, and it has to hold all three
    // files together, as none is deleted between the cases.
    ASSERT_EQ(client
                  ->control("POST", "/control/quota",
                            {{"userId", userId}, {"maxAttachmentSize", c.limit}})
                  .status,
              200);
    EXPECT_EQ(client
                  ->upload("/v2/note-attachment", {{"noteId", noteId(0)}}, std::string(c.size, 'x'),
                           token)
                  .status,
              200);
  }
}

TEST_F(NoteServiceTest, MalformedRequestsChangeNothing) {
  createNote(0);
  const std::string path = "/v1.2/note/" + noteId(0).toStdString();
  // The stamp is taken after createNote(), so any change made by the requests below would show as
  // a different stamp at the end.
  const std::string stamp = client->get("/v2/Meta/GetLastUpdateTime", token).body;
  // The bodies are raw text because a QJsonObject could not express a cut-off object or a
  // top-level array. Values of the wrong type are refused, not converted: 5 for a title, "yes" for
  // a flag, "a,b" for a list of tags.
  struct Case {
    std::string path;
    std::string body;
  } cases[] = {
      {"/v2/note", "{\"title\":"},
      {"/v2/note", "[1,2]"},
      {"/v2/note", R"({"title":5})"},
      {"/v2/note", R"({"globalId":"Z1NG-not-an-id"})"},
      {"/v2/note", R"({"globalId":"../../etc"})"},
      {path, R"({"deleted":"yes"})"},
      {path, R"({"tags":"a,b"})"},
      {"/v2/note-category", R"({"globalId":"Z1NG00CC33221100554477668899AABBCCDDEEFF"})"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(client->postRaw(c.path, c.body, token).status, 400) << c.body;
  // This one gives 404 instead of 400: the empty description names no note, so there is none to
  // attach to.
  EXPECT_EQ(client->upload("/v2/note-attachment", {}, std::nullopt, token).status, 404);
  EXPECT_EQ(client->get("/v2/Meta/GetLastUpdateTime", token).body, stamp);
}

TEST_F(NoteServiceTest, SplashAndFeedbackEndpoints) {
  // The splash list is read without a token, and a fresh service has nothing in it.
  EXPECT_EQ(client->get("/resource/download/pc").array().size(), 0);
  ASSERT_EQ(client
                ->control("POST", "/control/splash",
                          {{"name", "s1.png"},
                           {"startDate", 1000},
                           {"expireDate", 2000},
                           {"param", "p"},
                           {"title", "标题"},
                           {"picture", QString::fromLatin1(QByteArray("PNG").toBase64())}})
                .status,
            200);
  // A name with a path in it is refused, and the list read next must still hold only the first
  // entry.
  EXPECT_EQ(client->control("POST", "/control/splash", {{"name", "../x"}}).status, 400);
  const QJsonArray list = client->get("/resource/download/pc").array();
  ASSERT_EQ(list.size(), 1);
  const QJsonObject link = list[0].toObject().value(u"link").toObject();
  EXPECT_EQ(link.value(u"title").toString(), u"标题");
  EXPECT_EQ(list[0].toObject().value(u"startDate").toInteger(), 1000);
  const std::string href = link.value(u"href").toString().toStdString();
  // get() takes a path, so whatever stands before "/resource/" in the link is cut off. The picture
  // was sent as Base64 and must be served decoded. A link without "/resource/" would make substr()
  // throw.
  EXPECT_EQ(client->get(href.substr(href.find("/resource/"))).body, "PNG");

  // A plain httplib client knows nothing of the service's own CA, so the file has to be set or the
  // HTTPS request fails.
  httplib::Client raw(service.baseUrl().toStdString());
  raw.set_ca_cert_path(service.caFile().toStdString());
  raw.enable_server_certificate_verification(true);
  const httplib::Result r =
      raw.Post("/feedback/post",
               httplib::MultipartFormDataItems{{"data", R"({"desc":"好用","os":"PC","type":1})", "",
                                                "text/plain; charset=utf-8"}});
  // The result is empty when no response came, so it has to be checked before r->body is read.
  ASSERT_TRUE(r);
  EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object().value(u"result"),
            1);
  const QJsonArray feedback =
      client->control("GET", "/control/state").object().value(u"feedback").toArray();
  // The feedback was posted without a token and is found again through the control state, where
  // the entry is kept as text; the Chinese characters must survive the way there.
  ASSERT_EQ(feedback.size(), 1);
  EXPECT_TRUE(feedback[0].toString().contains(u"好用"));
}
