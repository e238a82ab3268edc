// Attachments of the shown note: the size limit, unique names, the page's
// addresses, image markup, removal and export.
#include "editor_fixture.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>

namespace {

class AttachTest : public EditorTest {
protected:
  void SetUp() override {
    EditorTest::SetUp();
    note = MakeNote(QStringLiteral("N"), QStringLiteral("<p>n</p>"));
    fEditor->SetNote(note);
    TakeScripts();
  }
  QStringList Names() {
    QStringList out;
    for (PRT_AttachNode n = fEditor->NoteAttachs().FirstAttach; n; n = n->NextSibling)
      out << n->Attach->RemoteInfo.AttachName;
    return out;
  }
  QByteArray Bytes(const QString &AUrl) {
    auto stream = fEditor->DoGetAttachStream(AUrl);
    return stream ? stream->readAll() : QByteArray("<nil>");
  }

  PRT_Note note = nullptr;
};

TEST(AttachLimit, TheAccountsLimitInItsThreeForms) {
  const struct {
    int64_t max;
    int64_t size;
    QString message; // empty: accepted
  } cases[] = {
      {0, 26214400, {}},
      {0, 26214401, QStringLiteral("提醒：您能上传的最大附件大小为 25 MB")},
      {20, 20 * 1048576, {}},
      {20, 20 * 1048576 + 1, QStringLiteral("提醒：您能上传的最大附件大小为 20 MB")},
      {65564, 65564LL * 1048576, {}},
      {65565, 65565, {}},
      {65565, 65566, QStringLiteral("提醒：您能上传的最大附件大小为 64.03 KB")},
  };
  for (const auto &c : cases) {
    QString msg;
    EXPECT_EQ(CheckAttachFileSize(c.size, c.max, msg), c.message.isEmpty())
        << c.max << " " << c.size;
    EXPECT_EQ(msg, c.message) << c.max << " " << c.size;
  }
}

TEST_F(AttachTest, AddedFilesGetUniqueNamesAndAreStored) {
  const QString a = WriteFile(QStringLiteral("a.txt"), "alpha");
  const QString bare = WriteFile(QStringLiteral("README"), "bare");
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(fEditor->AddFilesAsNoteAttach({a}, false), 1);
  EXPECT_EQ(fEditor->AddFilesAsNoteAttach({bare, bare, QStringLiteral("/no/such/file")}, false), 2);
  EXPECT_EQ(Names(), (QStringList{"a.txt", "a(1).txt", "a(2).txt", "README", "README(1)"}));
  EXPECT_TRUE(note->LocalInfo.IsHasEmbedAttach);

  // Stored: a fresh load of the note's attachments reads the same bytes.
  TAttachNodeList list;
  Attachs().LoadNoteValidAttachs(note, &list);
  EXPECT_EQ(list.NodeCount, 5);
  QByteArray data;
  ASSERT_TRUE(Attachs().ReadAttachData(list.FirstAttach->Attach->BaseObj.ObjMemID, data));
  EXPECT_EQ(data, QByteArray("alpha"));
  ClearAttachNodeList(list, true);

  // Saving the note now saves its row, the attachment flag being set.
  EXPECT_TRUE(fEditor->Data().EditorSession.ChangeFlag.IsAttachChange);
  fEditor->SaveCurrentNote(false);
  EXPECT_FALSE(fEditor->Data().EditorSession.ChangeFlag.IsAttachChange);
}

TEST_F(AttachTest, AFileOverTheLimitIsRefusedWithTheMessage) {
  fUser.SetMaxFileSize(1);
  const QString big = WriteFile(QStringLiteral("big.bin"), QByteArray(1048577, 'x'));
  EXPECT_EQ(fEditor->AddFilesAsNoteAttach({big}, false), 0);
  EXPECT_EQ(fUI.Hints, QStringList{QStringLiteral("提示:提醒：您能上传的最大附件大小为 1 MB")});
  EXPECT_TRUE(Names().isEmpty());
  // Several files: their messages are not shown.
  fUI.Hints.clear();
  EXPECT_EQ(fEditor->AddFilesAsNoteAttach({big, big}, false), 0);
  EXPECT_TRUE(fUI.Hints.isEmpty());
}

TEST_F(AttachTest, PicturesAreInsertedWithEscapedMarkupAndServedBack) {
  const QString pic = WriteFile(QStringLiteral("x\" onerror=\"alert(1).png"), "PNGDATA");
  ASSERT_EQ(fEditor->AddFilesAsNoteAttach({pic}, false), 1);
  const QString script = TakeScripts().join('\n');
  EXPECT_TRUE(script.startsWith(QLatin1String("insertHtml('<img title=\"x&quot; onerror=")))
      << script.toStdString();
  EXPECT_FALSE(script.contains(QLatin1String("x\" onerror")));
  PRT_Attach attach = fEditor->NoteAttachs().FirstAttach->Attach;
  EXPECT_EQ(attach->RemoteInfo.AttachType, attAttachment);
  const QString url = fEditor->AttachUrl(attach);
  EXPECT_EQ(url, QStringLiteral("https://files.example.test/") + attach->Global_ID);
  EXPECT_EQ(Bytes(url), QByteArray("PNGDATA"));
}

TEST_F(AttachTest, ThePageFindsAttachmentsByItsAddresses) {
  const QString pic = WriteFile(QStringLiteral("图.png"), "PIC");
  ASSERT_EQ(fEditor->AddFilesAsNoteAttach({pic}, true), 1);
  PRT_Attach attach = fEditor->NoteAttachs().FirstAttach->Attach;
  const struct {
    QString url;
    QByteArray bytes;
  } cases[] = {
      {QStringLiteral("tovik://attachment/%E5%9B%BE.png"), "PIC"},
      {QStringLiteral("tovik://attachment/图.png"), "PIC"},
      {QStringLiteral("https://files.example.test/") + attach->Global_ID + "?x=1", "PIC"},
      {QStringLiteral("tovik://attachment/other.png"), "<nil>"},
      {QStringLiteral("https://files.example.test/unknown"), "<nil>"},
      {QStringLiteral("https://elsewhere.test/") + attach->Global_ID, "<nil>"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Bytes(c.url), c.bytes) << c.url.toStdString();
  // Without a global id a picture is named by its percent-encoded name.
  TRT_Attach bare;
  bare.RemoteInfo.AttachName = QStringLiteral("a #b.png");
  EXPECT_EQ(fEditor->AttachUrl(&bare), QStringLiteral("tovik://attachment/a%20%23b.png"));
}

TEST_F(AttachTest, LocalFilesOfThePageBecomeAttachments) {
  int refreshed = 0;
  QEventLoop loop;
  fEditor->Data().UIDoUpdateAttachs = [&](PRT_Note) {
    ++refreshed;
    loop.quit();
  };
  const QString pic = WriteFile(QStringLiteral("x y.png"), "XY");
  const QString url = QUrl::fromLocalFile(pic).toString(QUrl::FullyEncoded);
  ASSERT_TRUE(url.startsWith(QLatin1String("file:///")));
  const QString answer = fEditor->DoAddLocalFileAttach(url, true);
  EXPECT_TRUE(answer.startsWith(QLatin1String("https://files.example.test/")));
  EXPECT_EQ(Names(), QStringList{QStringLiteral("x y.png")});
  EXPECT_TRUE(TakeScripts().isEmpty()); // no markup: the page places it
  EXPECT_TRUE(fEditor->IsDelayRefreshAttachsActive());
  // The delayed refresh reaches the view once.
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(refreshed, 1);

  // Not an existing file: handed back unchanged, nothing attached.
  EXPECT_EQ(fEditor->DoAddLocalFileAttach(QStringLiteral("file:///no/such.png"), true),
            QStringLiteral("file:///no/such.png"));
  EXPECT_EQ(Names().size(), 1);
}

TEST_F(AttachTest, RemovedAttachmentsStayListedAsDeleted) {
  const QString a = WriteFile(QStringLiteral("a.txt"), "alpha");
  ASSERT_EQ(fEditor->AddFilesAsNoteAttach({a}, false), 1);
  PRT_Attach attach = fEditor->NoteAttachs().FirstAttach->Attach;
  int refreshed = 0;
  fEditor->Data().UIDoUpdateAttachs = [&refreshed](PRT_Note) { ++refreshed; };
  fEditor->DeleteAttach(attach);
  fEditor->DeleteAttach(attach);
  EXPECT_EQ(attach->LocalInfo.SyncOp, soLocalDelete);
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(Names(), QStringList{QStringLiteral("a.txt")});
  TRT_Attach foreign;
  fEditor->DeleteAttach(&foreign); // not the shown note's: nothing
  EXPECT_EQ(refreshed, 1);
}

TEST_F(AttachTest, ExportSavesEveryNamedAttachment) {
  const QString a = WriteFile(QStringLiteral("a.txt"), "alpha");
  const QString b = WriteFile(QStringLiteral("b.txt"), "beta");
  ASSERT_EQ(fEditor->AddFilesAsNoteAttach({a, b}, false), 2);
  fEditor->NoteAttachs().LastAttach->Attach->RemoteInfo.AttachName.clear();
  const QString folder = qvtest::makeTempDir(QStringLiteral("export"));
  fEditor->UIDoChooseFolder = [folder] { return folder; };
  fEditor->ExportSaveAttachEvent(nullptr);
  EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("a.txt")});
}

} // namespace
