// The wire records: reading replies (types, enumerations, ids, odd values),
// applying a record to the data model, and the objects the client writes.
#include "sync/quivet_basesync.h"

#include "base/files/quivet_utils.h"
#include "base/model/global_id.h"
#include "base/model/qvbase_nodelist.h"
#include "scopedtimezone.h"
#include "sync/httptext.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Goes through the client's own reply parser, so the readers get the same kind of value as from a
// real reply. A typing error in a test's JSON gives Undefined, which the readers refuse, so the
// ASSERT_TRUE around the read catches it.
QJsonValue json(const char *AText) {
  return ParseJsonReply(QByteArray(AText));
}

} // namespace

// Unrecognised text and empty text are different cases for the access level: "Shared" falls back
// to private, so an unfamiliar level is not taken for public, while an empty text stays unknown.
// The mode, category type and attachment type turn unfamiliar text into their unknown value.
TEST(WireEnumerations, ReadIgnoringCaseWithThePartsDefaults) {
  EXPECT_EQ(TextToCategoryAccessLevel(QStringLiteral("Shared")), calPrivate);
  EXPECT_EQ(TextToCategoryAccessLevel(QString()), calUnknown);
  EXPECT_EQ(TextToCategoryAccessLevel(QStringLiteral("PUBLIC")), calPublic);
  EXPECT_EQ(TextToCategoryAccessMode(QStringLiteral("DEFAULT")), amNormal);
  EXPECT_EQ(TextToCategoryAccessMode(QStringLiteral("other")), amUnknown);
  EXPECT_EQ(TextToCategoryType(QStringLiteral("virtual")), ctVirtualCategory);
  EXPECT_EQ(TextToCategoryType(QStringLiteral("Root")), ctRoot);
  EXPECT_EQ(TextToCategoryType(QStringLiteral("folder")), ctUnknown);
  EXPECT_EQ(TextToAttachmentType(QStringLiteral("Embedded")), attEmbedded);
  EXPECT_EQ(TextToAttachmentType(QStringLiteral("image")), attUnknown);
}

TEST(JsonValueToText, NumbersKeepEveryDigit) {
  const QJsonObject o = json(R"({"a":9007199254740993,"b":12,"c":1.5,"d":null,"e":true,
                                 "f":"x","g":[1,"y"]})")
                            .toObject();
  // This is 2^53 + 1, the first whole number a double cannot hold. Read through a double it would
  // come out as 9007199254740992, and an id sent as a number would name another record.
  EXPECT_EQ(JsonValueToText(o.value(u"a")), QStringLiteral("9007199254740993"));
  EXPECT_EQ(JsonValueToText(o.value(u"b")), QStringLiteral("12"));
  EXPECT_EQ(JsonValueToText(o.value(u"c")), QStringLiteral("1.5"));
  EXPECT_EQ(JsonValueToText(o.value(u"d")), QString());
  EXPECT_EQ(JsonValueToText(o.value(u"missing")), QString());
  EXPECT_EQ(JsonValueToText(o.value(u"e")), QStringLiteral("true"));
  EXPECT_EQ(JsonValueToText(o.value(u"f")), QStringLiteral("x"));
  // Elements are joined with a comma and a space, numbers included. A value that is not an array
  // gives an empty text, not a list of one.
  EXPECT_EQ(JsonArrayToText(o.value(u"g")), QStringLiteral("1, y"));
  EXPECT_EQ(JsonArrayToText(o.value(u"f")), QString());
}

// The same object is read as all three record kinds. For "ab12" the category ends with an empty
// global id, while the note and the attachment keep "ab12" as sent; only the well-formed id passes
// through all three.
TEST(ReadRemoteCategory, NullOrMalformedGlobalIdIsEmptiedOnlyForCategories) {
  const QString good = NewCategoryGlobalID();
  for (const QString &gid :
       {QStringLiteral("NULL"), QStringLiteral("ab12"), QStringLiteral("x-null-y"), good}) {
    const QJsonObject o{{QStringLiteral("globalId"), gid}};
    TRemoteMetaCategoryInfo category;
    ASSERT_TRUE(ReadRemoteCategory(category, o));
    EXPECT_EQ(category.Global_ID, gid == good ? good : QString()) << gid.toStdString();
    TRemoteNoteInfo note;
    ASSERT_TRUE(ReadRemoteNote(note, o));
    EXPECT_EQ(note.Global_ID, gid);
    TRemoteAttachmentInfo attach;
    ASSERT_TRUE(ReadRemoteAttachment(attach, o));
    EXPECT_EQ(attach.Global_ID, gid);
  }
}

// The service may send an id as a number and a user id as text: 123 becomes the text "123", and
// "77" becomes the number 77. The enumeration values are written in mixed case on purpose, since
// reading them must not depend on it.
TEST(ReadRemoteCategory, ReadsEveryKeyAndNumbersAsText) {
  TRemoteMetaCategoryInfo info;
  ASSERT_TRUE(ReadRemoteCategory(info, json(R"({"id":123,"version":"v9","name":"工作",
      "parentId":"","userId":"77","accessLevel":"Public","type":"DEFAULT",
      "accessMode":"password"})")));
  EXPECT_EQ(info.QuivetRemoteID, QStringLiteral("123"));
  EXPECT_EQ(info.QuivetRemoteVersion, QStringLiteral("v9"));
  EXPECT_EQ(info.Name, QStringLiteral("工作"));
  EXPECT_EQ(info.QuivetuserID, 77);
  EXPECT_EQ(info.AccessLevel, calPublic);
  EXPECT_EQ(info.CategoryType, ctDefault);
  EXPECT_EQ(info.AccessMode, amPassword);
}

TEST(ReadRemoteNote, ImportanceTagsBooleansAndAttachments) {
  // The times in the reply are in UTC, and the zone is fixed so that the day number checked below
  // does not depend on the machine.
  const ScopedTimeZone zone("UTC");
  TRemoteNoteInfo info;
  ASSERT_TRUE(ReadRemoteNote(info, json(R"({"id":"n1","userId":5,"title":null,
      "tags":["a","b"],"importance":5,"encrypted":true,"deleted":false,
      "createTime":"2019-05-06T07:08:09Z","updateTime":"bad","content":"<p> x </p>",
      "attachments":[{"id":"a1","filesize":10,"type":"embedded"},"junk",
                     {"id":"a2","uploadTime":"2019-05-06T07:08:10Z"}]})")));
  EXPECT_EQ(info.Title, QString());
  EXPECT_EQ(info.TagNames, QStringLiteral("a, b"));
  EXPECT_TRUE(info.IsStarred);
  EXPECT_TRUE(info.IsEncrypted);
  EXPECT_FALSE(info.IsDeleted);
  EXPECT_EQ(info.QuivetUserID, 5);
  // An unreadable time gives 0 and does not make the whole read fail.
  EXPECT_EQ(info.UpdatedTime, 0);
  // Day 43591 is 2019-05-06, and 07:08:09 adds about 0.297 to it, so the right value lies just
  // above this bound.
  EXPECT_GT(info.CreatedTime, 43591.0);
  EXPECT_EQ(info.Content, QStringLiteral("<p> x </p>"));
  // The "junk" entry is not an object and is skipped, so two of the three entries remain, in the
  // order they were sent. The second one is therefore a2.
  ASSERT_EQ(info.Attachments->Count(), 2);
  const auto *first = static_cast<PRemoteAttachmentInfo>(info.Attachments->Get(0));
  EXPECT_EQ(first->fileSize, 10);
  EXPECT_EQ(first->AttachmentType, attEmbedded);
  EXPECT_EQ(static_cast<PRemoteAttachmentInfo>(info.Attachments->Get(1))->QuivetRemoteID,
            QStringLiteral("a2"));
  // Only a number above zero sets the star: 5 did so above, while zero, a negative number and a
  // text do not.
  for (const char *importance : {"0", "-1", "\"x\""}) {
    TRemoteNoteInfo other;
    ASSERT_TRUE(
        ReadRemoteNote(other, json((std::string(R"({"importance":)") + importance + "}").c_str())));
    EXPECT_FALSE(other.IsStarred) << importance;
  }
}

// Missing keys, nulls and values of the wrong type all read as defaults: a
// reply can never leave a record in a half-filled or invented state.
TEST(ReadRemoteNote, MissingOrWrongTypedValuesReadAsDefaults) {
  TRemoteNoteInfo info;
  // Each value here except the id has the wrong JSON type. The text "a,b" is not split into tags,
  // and "yes" does not count as true.
  ASSERT_TRUE(ReadRemoteNote(info, json(R"({"id":"n1","tags":"a,b","attachments":{"id":"x"},
      "encrypted":"yes","userId":{"n":1},"createTime":17})")));
  EXPECT_EQ(info.TagNames, QString());
  // The list exists even when nothing was read into it, so code that walks the attachments of a
  // read note needs no null check.
  ASSERT_NE(info.Attachments, nullptr);
  EXPECT_EQ(info.Attachments->Count(), 0);
  EXPECT_FALSE(info.IsEncrypted);
  EXPECT_EQ(info.QuivetUserID, 0);
  EXPECT_EQ(info.CreatedTime, 0);
  TRemoteNoteInfo empty;
  ASSERT_TRUE(ReadRemoteNote(empty, QJsonObject()));
  ASSERT_NE(empty.Attachments, nullptr);
  EXPECT_EQ(empty.Attachments->Count(), 0);
}

TEST(ReadRemoteRecords, RefuseWhatIsNotAnObject) {
  // In order: a missing value, an array, a text and a JSON null.
  for (const QJsonValue &v : {QJsonValue(QJsonValue::Undefined), QJsonValue(QJsonArray{1}),
                              QJsonValue(QStringLiteral("x")), QJsonValue()}) {
    TRemoteNoteInfo note;
    // Planted to show that a refused read leaves the record alone and does not clear it first.
    note.QuivetRemoteID = QStringLiteral("kept");
    EXPECT_FALSE(ReadRemoteNote(note, v));
    EXPECT_EQ(note.QuivetRemoteID, QStringLiteral("kept"));
    TRemoteMetaCategoryInfo category;
    EXPECT_FALSE(ReadRemoteCategory(category, v));
    TRemoteAttachmentInfo attach;
    EXPECT_FALSE(ReadRemoteAttachment(attach, v));
  }
}

TEST(ApplyRemoteNote, CopiesTheRecordAndSetsTheChecksums) {
  TRemoteNoteInfo info;
  ASSERT_TRUE(ReadRemoteNote(info, json(R"({"id":"N","version":"3","title":"","globalId":"G",
      "categoryId":"C","sourceUrl":"u","tags":["t"],"generator":"g","passwordHint":"h",
      "importance":1,"deleted":true,"content":"正文"})")));
  TRT_Note note;
  // Two values planted before the apply. The old checksum belongs to the body being replaced and
  // must go; the template flag is not among the keys of this reply and must survive.
  note.LocalInfo.ContentChecksum = QStringLiteral("old");
  note.RemoteInfo.IsTemplate = true;
  ApplyRemoteNote(info, &note);
  EXPECT_EQ(note.RemoteInfo.QuivetRemoteID, QStringLiteral("N"));
  EXPECT_EQ(note.RemoteInfo.QuivetRemoteVersion, QStringLiteral("3"));
  EXPECT_EQ(note.RemoteInfo.NoteTitle, QString());
  EXPECT_EQ(note.Global_ID, QStringLiteral("G"));
  EXPECT_EQ(note.RemoteInfo.QuivetRemoteCategory, QStringLiteral("C"));
  EXPECT_EQ(note.RemoteInfo.Tags, QStringLiteral("t"));
  EXPECT_EQ(note.RemoteInfo.PasswordHint, QStringLiteral("h"));
  EXPECT_TRUE(note.RemoteInfo.IsStarred);
  EXPECT_TRUE(note.RemoteInfo.IsDeleted);
  EXPECT_TRUE(note.RemoteInfo.IsTemplate);
  ASSERT_NE(note.RemoteInfo.ContentAccess, nullptr);
  EXPECT_EQ(note.RemoteInfo.ContentAccess->NoteContent, QStringLiteral("正文"));
  // The content holder is created by the apply and points back to its note, so it must not outlive
  // the note.
  EXPECT_EQ(note.RemoteInfo.ContentAccess->Note, &note);
  // The local checksum is emptied, while the checksum of the service's body is kept beside it as
  // the last known remote state.
  EXPECT_TRUE(note.LocalInfo.ContentChecksum.isEmpty());
  EXPECT_EQ(note.LocalInfo.LastRemoteContentChecksum, StringMD5Hex(QStringLiteral("正文")));
  EXPECT_EQ(note.BaseObj.DataChangeMode, chgUpdate);
  // The note lives on the stack and its content holder was made by the apply, so it is cleared by
  // hand before it goes out of scope.
  ClearNote(&note);
}

// The ids are compared before anything is written: the note is A and the record is B, so the call
// throws while title, content and change mode are still untouched. A note without a service id, as
// in the test above, takes the id of the record.
TEST(ApplyRemoteNote, AnotherServiceIdRaisesAndChangesNothing) {
  TRemoteNoteInfo info;
  ASSERT_TRUE(ReadRemoteNote(info, json(R"({"id":"B","title":"new","content":"x"})")));
  TRT_Note note;
  note.RemoteInfo.QuivetRemoteID = QStringLiteral("A");
  note.RemoteInfo.NoteTitle = QStringLiteral("old");
  EXPECT_THROW(ApplyRemoteNote(info, &note), std::runtime_error);
  EXPECT_EQ(note.RemoteInfo.NoteTitle, QStringLiteral("old"));
  EXPECT_EQ(note.RemoteInfo.ContentAccess, nullptr);
  EXPECT_EQ(note.BaseObj.DataChangeMode, chgNone);
}

TEST(ApplyRemoteCategory, CopiesEveryField) {
  TRemoteMetaCategoryInfo info;
  ASSERT_TRUE(ReadRemoteCategory(info, json(R"({"id":"c","version":"2","name":"n",
      "parentId":"p","accessLevel":"public","type":"system","accessMode":"login"})")));
  TRT_Category category;
  category.Global_ID = QStringLiteral("old");
  ApplyRemoteCategory(info, &category);
  // The reply has no globalId, and the empty value replaces "old": the apply copies what the
  // record holds and does not merge it with what the category had.
  EXPECT_EQ(category.Global_ID, QString());
  EXPECT_EQ(category.RemoteInfo.QuivetRemoteID, QStringLiteral("c"));
  EXPECT_EQ(category.RemoteInfo.ParentQuivetRemoteID, QStringLiteral("p"));
  EXPECT_EQ(category.RemoteInfo.CategoryName, QStringLiteral("n"));
  EXPECT_EQ(category.RemoteInfo.Access, calPublic);
  EXPECT_EQ(category.RemoteInfo.CatType, ctSystem);
  EXPECT_EQ(category.RemoteInfo.AccessMode, amLogin);
  EXPECT_EQ(category.BaseObj.DataChangeMode, chgUpdate);
}

// Sizes are kept to 32 bits in the data model; a size beyond that range is
// held at the largest value instead of wrapping to a negative one.
TEST(ApplyRemoteAttachment, CopiesFieldsAndHoldsHugeSizes) {
  TRemoteAttachmentInfo info;
  ASSERT_TRUE(ReadRemoteAttachment(info, json(R"({"id":"a","version":"1","globalId":"g",
      "filename":"图.png","type":"attachment","url":"https://f/g","filesize":5000000000,
      "checksum":"abc"})")));
  TRT_Attach attach;
  ApplyRemoteAttachment(info, &attach);
  EXPECT_EQ(attach.RemoteInfo.AttachName, QStringLiteral("图.png"));
  EXPECT_EQ(attach.RemoteInfo.Url, QStringLiteral("https://f/g"));
  EXPECT_EQ(attach.RemoteInfo.AttachType, attAttachment);
  EXPECT_EQ(attach.Global_ID, QStringLiteral("g"));
  // 5000000000 is above the 32-bit maximum of 2147483647. Cutting off the high bits would leave
  // 705032704, a believable but wrong size, so both sizes are held at the maximum.
  EXPECT_EQ(attach.RemoteInfo.RemoteSize, INT32_MAX);
  EXPECT_EQ(attach.LocalInfo.LocalSize, INT32_MAX);
  EXPECT_EQ(attach.BaseObj.DataChangeMode, chgUpdate);
}

// The global id is sent only when a record is created. An update goes out without that key, which
// is checked for the category, the note and the attachment in turn.
TEST(WriteRemoteRecords, CreateAndUpdateCarryTheirKeys) {
  const ScopedTimeZone zone("UTC");
  TRT_Category category;
  category.RemoteInfo.CategoryName = QStringLiteral("n");
  category.RemoteInfo.Access = calPrivate;
  category.Global_ID = QStringLiteral("G");
  const QJsonObject created = WriteRemoteCategory(category, QStringLiteral("p"), wireCreate);
  EXPECT_EQ(created.value(u"globalId").toString(), QStringLiteral("G"));
  EXPECT_EQ(created.value(u"accessLevel").toString(), QStringLiteral("private"));
  EXPECT_EQ(created.value(u"parentId").toString(), QStringLiteral("p"));
  EXPECT_FALSE(WriteRemoteCategory(category, QString(), wireUpdate).contains(u"globalId"));

  TRT_Note note;
  note.Global_ID = QStringLiteral("NG");
  note.RemoteInfo.Tags = QStringLiteral("a, b");
  note.RemoteInfo.IsStarred = true;
  // Half a day past day 43831 is noon. The fixed zone makes the local noon and the written UTC
  // time the same.
  note.RemoteInfo.CreatedTime = 43831.5; // 2020-01-01 12:00
  TNoteWireParts parts;
  parts.WithBody = true;
  parts.Content = QStringLiteral("c");
  const QJsonObject n = WriteRemoteNote(note, parts, wireCreate);
  EXPECT_EQ(n.value(u"globalId").toString(), QStringLiteral("NG"));
  EXPECT_EQ(n.value(u"tags").toArray(), (QJsonArray{QStringLiteral("a"), QStringLiteral("b")}));
  EXPECT_EQ(n.value(u"importance").toInt(), 1);
  EXPECT_EQ(n.value(u"createTime").toString(), QStringLiteral("2020-01-01T12:00:00Z"));
  // The key is written even though this test sets no category.
  EXPECT_TRUE(n.contains(u"categoryId"));
  EXPECT_EQ(n.value(u"content").toString(), QStringLiteral("c"));
  // Default parts carry no body, so the update has no content or password key at all. The tags are
  // still written, as an empty array.
  TRT_Note bare;
  const QJsonObject u = WriteRemoteNote(bare, TNoteWireParts(), wireUpdate);
  EXPECT_FALSE(u.contains(u"content") || u.contains(u"password") || u.contains(u"globalId"));
  EXPECT_EQ(u.value(u"tags").toArray(), QJsonArray());

  TRT_Attach attach;
  attach.Global_ID = QStringLiteral("AG");
  attach.RemoteInfo.AttachType = attEmbedded;
  // An infinite value has no date to write, and the record goes out without uploadTime.
  attach.RemoteInfo.CreatedTime = std::numeric_limits<double>::infinity();
  const QJsonObject a =
      WriteRemoteAttachment(attach, QStringLiteral("N"), QStringLiteral("f"), wireUpdate);
  EXPECT_EQ(a.value(u"type").toString(), QStringLiteral("embedded"));
  EXPECT_FALSE(a.contains(u"uploadTime") || a.contains(u"globalId"));
  EXPECT_EQ(WriteRemoteAttachment(attach, QStringLiteral("N"), QStringLiteral("f"), wireCreate)
                .value(u"globalId")
                .toString(),
            QStringLiteral("AG"));
}

// The lists hold records made with new, so clearing has to delete the records as well as the
// lists. The checks here see only that the owning pointers are null afterwards.
TEST(ClearRemoteRecords, FreeWhatTheyOwn) {
  TRemoteMetadata data;
  data.Categories = std::make_unique<TQVList>();
  data.Categories->Add(new TRemoteMetaCategoryInfo{});
  data.Notes = std::make_unique<TQVStringList>();
  data.Notes->AddObject(QStringLiteral("n"), new TRemoteMetaNoteInfo{});
  ClearRemoteMetadata(data);
  EXPECT_EQ(data.Categories, nullptr);
  EXPECT_EQ(data.Notes, nullptr);
  TRemoteNoteInfo note;
  ASSERT_TRUE(ReadRemoteNote(note, json(R"({"id":"x","attachments":[{"id":"a"}]})")));
  ClearRemoteNote(note);
  EXPECT_EQ(note.Attachments, nullptr);
  EXPECT_TRUE(note.QuivetRemoteID.isEmpty());
  PQVSyncTaskInfo task = NewSyncTaskInfo(taskUpdateRemoteNote);
  EXPECT_EQ(task->TaskStatus, taskNew);
  // Takes the pointer by reference and sets it to null, so the caller is not left holding a freed
  // task.
  FreeSyncTaskInfo(task);
  EXPECT_EQ(task, nullptr);
}
