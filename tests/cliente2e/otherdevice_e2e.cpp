// The note a person has open while another device of the account changes
// what surrounds it, brought in by 同步:
//  - the other device renames the note's category and adds an attachment:
//    the category box names the new name and the panel under the editor
//    lists the attachment, without the person opening the note again;
//  - the other device deletes the category while the person has typed into
//    the note: the note stays, filed in the default category (the tree
//    counts it there, the box names it) and the service's copy is filed
//    there too, with what the person typed;
//  - the person retitles one note and types into another while the other
//    device changes the first one's body and the second one's title: each
//    side's change survives on the service and on the screen (the body
//    decides a conflict, and a title edited on one side only is kept);
//  - a title the client takes from the first line of what the person
//    typed into an untitled note survives the other device's star;
//  - the same for the tags: a tag list changed on one side only survives
//    the other side's edit, and when both changed it this client's wins.
// The other device speaks to the local note service over its own session;
// the editor page is played by the test (editorpagefixture.h).
#include "editorpagefixture.h"

#include "base/model/tqvbaselocalcategorystore.h"
#include "sync/thttpsession.h"

#include <QBuffer>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QListWidget>
#include <QTest>

namespace {

const QString kPhoneCategory = QStringLiteral("手机分类");
const QString kRenamedCategory = QStringLiteral("手机分类·改");
const QString kDefaultCategory = QStringLiteral("默认分类");
const QString kPrivateRoot = QStringLiteral("私人笔记");
const QString kPhoneNote = QStringLiteral("手机上的笔记");
const QString kTypedHere = QStringLiteral("<p>电脑上接着写</p>");

class OtherDeviceEndToEnd : public EditorPageEndToEnd {
protected:
  // The other device: a session of its own on the same account.
  THttpSession &Phone() {
    if (!fPhone) {
      fPhone = std::make_unique<THttpSession>(fApp.get());
      fPhone->AddHeader(QStringLiteral("Authorization:") + fService.SignIn(kLogin, kPassword));
    }
    return *fPhone;
  }
  QString PhonePost(const QString &APath, const QJsonObject &ABody) {
    QJsonValue reply;
    Phone().PostJson(fService.BaseUrl() + APath, ABody, reply);
    return reply[u"id"].toString();
  }
  void PhoneAttaches(const QString &ANoteId, const QString &AName) {
    QByteArray body = AttachmentUploadBody(
        "ph0ne", QJsonObject{{"noteId", ANoteId}, {"filename", AName}, {"type", "attachment"}},
        "taken on the phone");
    QBuffer request(&body);
    request.open(QIODevice::ReadOnly);
    QBuffer response;
    response.open(QIODevice::WriteOnly);
    Phone().SetRequestContentType(QStringLiteral("multipart/form-data; boundary=ph0ne"));
    Phone().Post(fService.BaseUrl() + QStringLiteral("/v2/note-attachment"), request, response);
    Phone().SetRequestContentType(QStringLiteral("application/json"));
  }
  // 同步 pressed once the client is idle; returns when that run has ended.
  void PressSyncAndWait() {
    ASSERT_TRUE(qvtest::waitUntil([this] { return Idle(); }, kWait));
    const int runs = RunsStarted();
    PostClick(Main()->Control(QStringLiteral("btnSync")));
    ASSERT_TRUE(qvtest::waitUntil([&] { return RunsStarted() > runs; }, kWait))
        << "同步 ran no sync";
    ASSERT_TRUE(qvtest::waitUntil([this] { return Idle(); }, kWait)) << "the run never ended";
    RunPostedCommands();
  }
  // A title typed into the title box; Chinese comes from the input method.
  void TypeTitle(const QString &ATitle) {
    auto *box = qobject_cast<QLineEdit *>(Main()->Control(QStringLiteral("edtNoteTitle")));
    ASSERT_NE(box, nullptr);
    box->setFocus();
    box->selectAll();
    QInputMethodEvent commit;
    commit.setCommitString(ATitle);
    QApplication::sendEvent(box, &commit);
  }
  QString TitleBoxText() const {
    auto *box = qobject_cast<QLineEdit *>(Main()->Control(QStringLiteral("edtNoteTitle")));
    return box ? box->text() : QStringLiteral("<no box>");
  }
  QString CategoryBoxText() const {
    auto *box = qobject_cast<QComboBox *>(Main()->Control(QStringLiteral("cmbNoteCategory")));
    return box && box->lineEdit() ? box->lineEdit()->text() : QStringLiteral("<no box>");
  }
  // The count the tree shows beside the private root's default category.
  QString PrivateDefaultCount() const {
    TvgImageTreeItem *root = TreeItem(kPrivateRoot);
    for (int i = 0; root && i < root->Count(); ++i)
      if (auto *item = dynamic_cast<TvgImageTreeItem *>(root->Item(i));
          item && item->Text() == kDefaultCategory)
        return item->StaticText();
    return QStringLiteral("<no item>");
  }
  QStringList ListedAttachments() const {
    QStringList names;
    auto *list = Main()->findChild<QListWidget *>(QStringLiteral("AttachList"));
    for (int i = 0; list && list->isVisible() && i < list->count(); ++i)
      names << list->item(i)->text();
    return names;
  }
  QJsonObject ServiceNote(const QString &AId) {
    const QJsonObject state = fService.Control("GET", QStringLiteral("/control/state")).toObject();
    for (const QJsonValue &account : state.value(u"accounts").toArray())
      for (const QJsonValue &note : account[u"notes"].toArray())
        if (note[u"id"].toString() == AId)
          return note.toObject();
    return {};
  }

  std::unique_ptr<THttpSession> fPhone;
};

TEST_F(OtherDeviceEndToEnd, TheOpenNoteFollowsTheOtherDevicesCategoryAndAttachments) {
  const QString category =
      PhonePost(QStringLiteral("/v2/note-category"), {{"name", kPhoneCategory}});
  const QString note = PhonePost(QStringLiteral("/v2/note"), {{"title", kPhoneNote},
                                                              {"categoryId", category},
                                                              {"tags", QJsonArray()},
                                                              {"content", "<p>手机写的</p>"}});
  ASSERT_FALSE(category.isEmpty() || note.isEmpty());
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  ASSERT_TRUE(qvtest::waitUntil([this] { return NoteTitled(kPhoneNote) && Idle(); }, kWait))
      << "the sign-in's sync never brought the phone's note";
  ASSERT_NO_FATAL_FAILURE(ClickListedNote(kPhoneNote));
  ASSERT_EQ(CategoryBoxText(), kPhoneCategory);

  PhonePost(QStringLiteral("/v1.2/note-category/") + category, {{"name", kRenamedCategory}});
  PhoneAttaches(note, QStringLiteral("照片.txt"));
  ASSERT_NO_FATAL_FAILURE(PressSyncAndWait());
  EXPECT_EQ(CategoryBoxText(), kRenamedCategory);
  EXPECT_EQ(ListedAttachments().size(), 1) << ListedAttachments().join(u',').toStdString();

  TypeBody(kTypedHere);
  Phone().Delete(fService.BaseUrl() + QStringLiteral("/v1.2/note-category/") + category);
  ASSERT_NO_FATAL_FAILURE(PressSyncAndWait());
  PRT_Category home = User()->LocalStore()->Categories()->DefaultPrivate();
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(NoteTitled(kPhoneNote)->NoteCategory, home) << "the note is filed in no shown category";
  // The tree redraws its counts once its throttle lets it.
  EXPECT_TRUE(
      qvtest::waitUntil([this] { return PrivateDefaultCount() == QLatin1String("(1)"); }, kWait))
      << PrivateDefaultCount().toStdString();
  EXPECT_EQ(CategoryBoxText(), kDefaultCategory);
  const QJsonObject served = ServiceNote(note);
  EXPECT_EQ(served[u"categoryId"].toString(), home->RemoteInfo.QuivetRemoteID);
  EXPECT_EQ(served[u"content"].toString(), kTypedHere);
  KeepPicture(Main(), QStringLiteral("other-device-category-gone"));
}

class OtherDeviceTitleEndToEnd : public OtherDeviceEndToEnd {};

TEST_F(OtherDeviceTitleEndToEnd, ATitleEditedOnOneSideOnlySurvivesTheOthersBodyEdit) {
  const QString retitled = PhonePost(
      QStringLiteral("/v2/note"),
      {{"title", "电脑要改标题"}, {"tags", QJsonArray()}, {"content", "<p>原来的正文</p>"}});
  const QString rewritten =
      PhonePost(QStringLiteral("/v2/note"),
                {{"title", "电脑要改正文"}, {"tags", QJsonArray()}, {"content", "<p>原来的</p>"}});
  ASSERT_FALSE(retitled.isEmpty() || rewritten.isEmpty());
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  ASSERT_TRUE(qvtest::waitUntil(
      [this] { return NoteTitled(QStringLiteral("电脑要改正文")) && Idle(); }, kWait));
  // The other device's changes come in first; the person, not synced since,
  // edits the same notes.
  const QString phoneBody = QStringLiteral("<p>手机上改的正文</p>");
  const QString phoneTitle = QStringLiteral("手机上改的标题");
  PhonePost(QStringLiteral("/v1.2/note/") + retitled, {{"content", phoneBody}});
  PhonePost(QStringLiteral("/v1.2/note/") + rewritten, {{"title", phoneTitle}});
  const QString typedTitle = QStringLiteral("电脑上改的标题");
  ASSERT_NO_FATAL_FAILURE(ClickListedNote(QStringLiteral("电脑要改标题")));
  ASSERT_NO_FATAL_FAILURE(TypeTitle(typedTitle));
  ASSERT_NO_FATAL_FAILURE(ClickListedNote(QStringLiteral("电脑要改正文")));
  TypeBody(kTypedHere);
  ASSERT_NO_FATAL_FAILURE(PressSyncAndWait());

  const QJsonObject first = ServiceNote(retitled);
  EXPECT_EQ(first[u"title"].toString(), typedTitle);
  EXPECT_EQ(first[u"content"].toString(), phoneBody);
  const QJsonObject second = ServiceNote(rewritten);
  EXPECT_EQ(second[u"title"].toString(), phoneTitle);
  EXPECT_EQ(second[u"content"].toString(), kTypedHere);
  EXPECT_EQ(TitleBoxText(), phoneTitle) << "the open note's title box";
  EXPECT_NE(NoteTitled(typedTitle), nullptr) << "the retitled note in the list";
  KeepPicture(Main(), QStringLiteral("other-device-titles"));
}

// A title the client gives the note itself, from the first line of the body
// typed into an untitled note, is a change of the title here as much as one
// typed into the title box: it stands beside the other device's star.
class OtherDeviceBodyTitleEndToEnd : public OtherDeviceEndToEnd {};

TEST_F(OtherDeviceBodyTitleEndToEnd, ATitleTakenFromTheBodySurvivesTheOtherDevicesStar) {
  const QString untitled = QStringLiteral("未命名笔记");
  const QString id =
      PhonePost(QStringLiteral("/v2/note"),
                {{"title", untitled}, {"tags", QJsonArray()}, {"content", "<p>原来的</p>"}});
  ASSERT_FALSE(id.isEmpty());
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  ASSERT_TRUE(qvtest::waitUntil([&] { return NoteTitled(untitled) && Idle(); }, kWait));
  PhonePost(QStringLiteral("/v1.2/note/") + id, {{"importance", 1}});
  ASSERT_NO_FATAL_FAILURE(ClickListedNote(untitled));
  TypeBody(kTypedHere);
  ASSERT_NO_FATAL_FAILURE(PressSyncAndWait());

  const QString firstLine = QStringLiteral("电脑上接着写");
  const QJsonObject served = ServiceNote(id);
  EXPECT_EQ(served[u"title"].toString(), firstLine);
  EXPECT_GT(served[u"importance"].toInt(), 0) << "the other device's star";
  EXPECT_EQ(served[u"content"].toString(), kTypedHere);
  EXPECT_EQ(TitleBoxText(), firstLine) << "the open note's title box";
}

class OtherDeviceTagsEndToEnd : public OtherDeviceEndToEnd {
protected:
  // A tag typed into the editor's tag box and taken with Return.
  void AddTag(const QString &ATag) {
    auto *box = qobject_cast<QLineEdit *>(Main()->Control(QStringLiteral("edtTagEdit")));
    ASSERT_NE(box, nullptr);
    box->setFocus();
    QTest::keyClicks(box, ATag);
    QTest::keyClick(box, Qt::Key_Return);
  }
  QStringList ServiceTags(const QString &AId) {
    QStringList tags;
    for (const QJsonValue &tag : ServiceNote(AId)[u"tags"].toArray())
      tags << tag.toString();
    return tags;
  }
};

TEST_F(OtherDeviceTagsEndToEnd, ATagListEditedOnOneSideOnlySurvivesTheOthersEdit) {
  const QString phoneBody = QStringLiteral("<p>手机上改的正文</p>");
  struct TCase {
    QString Title;
    bool PhoneTags, PhoneBody, DeskTag, DeskBody; // who changes what
    QStringList Tags;                             // then on the service
    QString Body;
  } cases[] = {
      {QStringLiteral("手机改标签"), true, false, false, true, {"phone"}, kTypedHere},
      {QStringLiteral("电脑改标签"), false, true, true, false, {"old", "desk"}, phoneBody},
      {QStringLiteral("两边改标签"), true, false, true, true, {"old", "desk"}, kTypedHere},
  };
  QString ids[std::size(cases)];
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TCase &c = cases[i];
    ids[i] = PhonePost(
        QStringLiteral("/v2/note"),
        {{"title", c.Title}, {"tags", QJsonArray{"old"}}, {"content", "<p>原来的正文</p>"}});
    ASSERT_FALSE(ids[i].isEmpty());
  }
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  ASSERT_TRUE(qvtest::waitUntil(
      [&] {
        for (const TCase &c : cases)
          if (!NoteTitled(c.Title))
            return false;
        return Idle();
      },
      kWait));
  // The other device's changes come in first; the person, not synced since,
  // edits the same notes.
  for (size_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].PhoneTags)
      PhonePost(QStringLiteral("/v1.2/note/") + ids[i], {{"tags", QJsonArray{"phone"}}});
    if (cases[i].PhoneBody)
      PhonePost(QStringLiteral("/v1.2/note/") + ids[i], {{"content", phoneBody}});
  }
  for (const TCase &c : cases) {
    ASSERT_NO_FATAL_FAILURE(ClickListedNote(c.Title));
    if (c.DeskTag) {
      ASSERT_NO_FATAL_FAILURE(AddTag(QStringLiteral("desk")));
    }
    if (c.DeskBody)
      TypeBody(kTypedHere);
  }
  ASSERT_NO_FATAL_FAILURE(PressSyncAndWait());

  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(ServiceTags(ids[i]), cases[i].Tags) << cases[i].Title.toStdString();
    EXPECT_EQ(ServiceNote(ids[i])[u"content"].toString(), cases[i].Body)
        << cases[i].Title.toStdString();
  }
}

} // namespace
