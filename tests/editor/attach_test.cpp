// Attachments of the shown note: the size limit, unique names, the page's
// addresses, image markup, removal and export.
#include "editor_fixture.h"

#include "ui/editor/chrome/tquivetchromeextension.h"

#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <QUrl>

namespace {

// Drives the editor with real files and with calls made by a fake page, then compares what comes
// out: the shown note's attachment list, the scripts sent to the page, the hints shown and the
// stored bytes. The fixture puts one fresh note on show before each test. Names reads the live
// list while Bytes goes through the editor's lookup by address, so a test can check both routes to
// one attachment. Dialogs and refreshes are callbacks, which a test must replace before the step
// that triggers them.
class AttachTest : public EditorTest {
protected:
  void SetUp() override {
    EditorTest::SetUp();
    note = MakeNote(QStringLiteral("N"), QStringLiteral("<p>n</p>"));
    fEditor->SetNote(note);
    // Showing the note already produces scripts; dropping them lets a later check of TakeScripts
    // speak only of the test's own steps.
    TakeScripts();
  }
  // Follows the sibling links from the first node, so the names come in list order and include
  // attachments marked as deleted.
  QStringList Names() {
    QStringList out;
    for (PRT_AttachNode n = fEditor->NoteAttachs().FirstAttach; n; n = n->NextSibling)
      out << n->Attach->RemoteInfo.AttachName;
    return out;
  }
  // A failed lookup gives the text <nil>, which keeps an address that leads nowhere apart from an
  // attachment with no contents.
  QByteArray Bytes(const QString &AUrl) {
    auto stream = fEditor->DoGetAttachStream(AUrl);
    return stream ? stream->readAll() : QByteArray("<nil>");
  }

  PRT_Note note = nullptr;
};

// A limit of 0 means 25 MB (25 * 1048576 = 26214400), a limit up to 65564 counts megabytes, and
// from 65565 on it counts bytes. So 65565 allows far less than 65564, and its message reads 65565
// / 1024 = 64.03 KB. A file of exactly the limit is accepted; one byte more is refused.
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
    // A fresh string for each case, so that text left by a refused size cannot show up in the
    // check of an accepted one.
    QString msg;
    EXPECT_EQ(CheckAttachFileSize(c.size, c.max, msg), c.message.isEmpty())
        << c.max << " " << c.size;
    EXPECT_EQ(msg, c.message) << c.max << " " << c.size;
  }
}

// The counter goes before the extension, as in a(1).txt, or at the end when there is none, as in
// README(1).
TEST_F(AttachTest, AddedFilesGetUniqueNamesAndAreStored) {
  const QString a = WriteFile(QStringLiteral("a.txt"), "alpha");
  const QString bare = WriteFile(QStringLiteral("README"), "bare");
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(fEditor->AddFilesAsNoteAttach({a}, false), 1);
  // The missing path is skipped without stopping the others, so three paths count as two. The same
  // file given twice in one call becomes two attachments.
  EXPECT_EQ(fEditor->AddFilesAsNoteAttach({bare, bare, QStringLiteral("/no/such/file")}, false), 2);
  EXPECT_EQ(Names(), (QStringList{"a.txt", "a(1).txt", "a(2).txt", "README", "README(1)"}));
  EXPECT_TRUE(note->LocalInfo.IsHasEmbedAttach);

  // Stored: a fresh load of the note's attachments reads the same bytes.
  TAttachNodeList list;
  // Fills a list separate from the editor's, so the five entries must come from the store and not
  // from the nodes the editor holds.
  Attachs().LoadNoteValidAttachs(note, &list);
  EXPECT_EQ(list.NodeCount, 5);
  QByteArray data;
  ASSERT_TRUE(Attachs().ReadAttachData(list.FirstAttach->Attach->BaseObj.ObjMemID, data));
  EXPECT_EQ(data, QByteArray("alpha"));
  // The editor knows nothing of this list, so the test has to clear it itself.
  ClearAttachNodeList(list, true);

  // Saving the note now saves its row, the attachment flag being set.
  EXPECT_TRUE(fEditor->Data().EditorSession.ChangeFlag.IsAttachChange);
  fEditor->SaveCurrentNote(false);
  EXPECT_FALSE(fEditor->Data().EditorSession.ChangeFlag.IsAttachChange);
}

TEST_F(AttachTest, AFileOverTheLimitIsRefusedWithTheMessage) {
  fUser.SetMaxFileSize(1);
  // One byte over the limit of 1 MB, which is 1048576 bytes.
  const QString big = WriteFile(QStringLiteral("big.bin"), QByteArray(1048577, 'x'));
  EXPECT_EQ(fEditor->AddFilesAsNoteAttach({big}, false), 0);
  // A balloon, and the same over the window, for a desktop without a tray.
  EXPECT_EQ(fUI.Hints, (QStringList{QStringLiteral("提示:提醒：您能上传的最大附件大小为 1 MB"),
                                    QStringLiteral("提醒：您能上传的最大附件大小为 1 MB/5000")}));
  EXPECT_TRUE(Names().isEmpty());
  // Several files: their messages are not shown.
  fUI.Hints.clear();
  // The same file twice is enough to make this a call with several files.
  EXPECT_EQ(fEditor->AddFilesAsNoteAttach({big, big}, false), 0);
  EXPECT_TRUE(fUI.Hints.isEmpty());

  // A picture the page's own dialog chose: the page gets nothing back, and
  // the person is told why.
  const QString bigPicture = WriteFile(QStringLiteral("big.png"), QByteArray(1048577, 'x'));
  fHost->OpenFileDialog = [&](const QString &) { return bigPicture; };
  // The choice has to be made through the dialog first. Without it addLocalFile would refuse the
  // path as not chosen, and the size check would not be what this test sees.
  ASSERT_EQ(PageCall(QStringLiteral("getLocalFileDialog")), bigPicture);
  EXPECT_EQ(PageCall(QStringLiteral("addLocalFile"), {bigPicture}), QString());
  EXPECT_EQ(fUI.Hints, (QStringList{QStringLiteral("提示:提醒：您能上传的最大附件大小为 1 MB"),
                                    QStringLiteral("提醒：您能上传的最大附件大小为 1 MB/5000")}));
  EXPECT_TRUE(Names().isEmpty());
}

TEST_F(AttachTest, PicturesAreInsertedWithEscapedMarkupAndServedBack) {
  // Put raw into the title attribute, this name would close it at the first quote and add an
  // onerror handler to the tag.
  const QString pic = WriteFile(QStringLiteral("x\" onerror=\"alert(1).png"), "PNGDATA");
  ASSERT_EQ(fEditor->AddFilesAsNoteAttach({pic}, false), 1);
  const QString script = TakeScripts().join('\n');
  EXPECT_TRUE(script.startsWith(QLatin1String("insertHtml('<img title=\"x&quot; onerror=")))
      << script.toStdString();
  // Looks for the raw quote in all the scripts taken, not just at the start of the first one.
  EXPECT_FALSE(script.contains(QLatin1String("x\" onerror")));
  PRT_Attach attach = fEditor->NoteAttachs().FirstAttach->Attach;
  EXPECT_EQ(attach->RemoteInfo.AttachType, attAttachment);
  // The address is built from the global id alone, so the awkward file name plays no part in
  // finding the bytes again.
  const QString url = fEditor->AttachUrl(attach);
  EXPECT_EQ(url, QStringLiteral("https://files.example.test/") + attach->Global_ID);
  EXPECT_EQ(Bytes(url), QByteArray("PNGDATA"));
}

TEST_F(AttachTest, ThePageFindsAttachmentsByItsAddresses) {
  const QString pic = WriteFile(QStringLiteral("图.png"), "PIC");
  ASSERT_EQ(fEditor->AddFilesAsNoteAttach({pic}, true), 1);
  PRT_Attach attach = fEditor->NoteAttachs().FirstAttach->Attach;
  // An attachment is found by its name, percent-encoded or not, or by its global id under the
  // configured file host, where a query such as ?x=1 is ignored. The right id under another host
  // must find nothing.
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
  // The space becomes %20 and the # becomes %23; left as it is, the # would start a URL fragment
  // and cut the name down to "a ".
  bare.RemoteInfo.AttachName = QStringLiteral("a #b.png");
  EXPECT_EQ(fEditor->AttachUrl(&bare), QStringLiteral("tovik://attachment/a%20%23b.png"));
}

TEST_F(AttachTest, ThePageAttachesOnlyChosenFilesAndTheAccountsTempFiles) {
  int refreshed = 0;
  QEventLoop loop;
  // Counts the refreshes and ends the wait below as soon as one arrives.
  fEditor->Data().UIDoUpdateAttachs = [&](PRT_Note) {
    ++refreshed;
    loop.quit();
  };
  // The dialog callback reads this variable by reference, so later steps change the answer without
  // installing a new callback.
  QString dialogAnswer;
  QStringList filters;
  fHost->OpenFileDialog = [&](const QString &AFilter) {
    filters << AFilter;
    return dialogAnswer;
  };
  // Gives the encoded form, in which "x y.png" ends in x%20y.png. The dialog hands out a plain
  // path, so the editor has to match the two spellings.
  auto fileUrl = [](const QString &APath) {
    return QUrl::fromLocalFile(APath).toString(QUrl::FullyEncoded);
  };

  // The toolbar's picture: the dialog's choice may be read, once.
  const QString chosen = WriteFile(QStringLiteral("x y.png"), "XY");
  dialogAnswer = chosen;
  EXPECT_EQ(PageCall(QStringLiteral("getLocalFileDialog")), chosen);
  EXPECT_EQ(filters, QStringList{TQuivetChromeExtension::PictureFilter()});
  const QString answer = PageCall(QStringLiteral("addLocalFile"), {fileUrl(chosen)});
  EXPECT_TRUE(answer.startsWith(QLatin1String("https://files.example.test/")))
      << answer.toStdString();
  EXPECT_EQ(Names(), QStringList{QStringLiteral("x y.png")});
  EXPECT_TRUE(TakeScripts().isEmpty()); // no markup: the page places it
  // The refresh is only scheduled at this point; it needs a running event loop to happen.
  EXPECT_TRUE(fEditor->IsDelayRefreshAttachsActive());
  // Ends the wait after ten seconds, so a refresh that never comes fails the count below instead
  // of hanging the test.
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(PageCall(QStringLiteral("addLocalFile"), {chosen}), QString()); // used up

  // A cancelled dialog allows nothing.
  dialogAnswer.clear();
  EXPECT_EQ(PageCall(QStringLiteral("getLocalFileDialog")), QString());

  // The account's temp files; nothing else, however it is spelled.
  const QString temp = Attachs().TempPath();
  ASSERT_FALSE(temp.isEmpty());
  const QString outside = WriteFile(QStringLiteral("secret.png"), "SECRET");
  ASSERT_TRUE(QFile::copy(outside, temp + QStringLiteral("clip 1.png")));
  // The link lies in the temp folder but leads outside it, so a check of the folder in the path
  // alone would let it through.
  ASSERT_TRUE(QFile::link(outside, temp + QStringLiteral("link.png")));
  const QString relative = QDir::current().relativeFilePath(outside);
  // The entry with ../ leaves the temp folder and comes back into it, ending at the same link. The
  // relative path and the plain one both name the outside file, which no dialog has chosen.
  const struct {
    QString path;
    bool attached;
  } cases[] = {
      {fileUrl(temp + QStringLiteral("clip 1.png")), true},
      {fileUrl(outside), false},
      {outside, false},
      {temp + QStringLiteral("../") + QDir(temp).dirName() + QStringLiteral("/link.png"), false},
      {fileUrl(temp + QStringLiteral("link.png")), false},
      {relative, false},
      {QStringLiteral("https://elsewhere.test/a.png"), false},
  };
  for (const auto &c : cases) {
    // Accepted files pile up from case to case, so each case is measured against the count just
    // before it.
    const int before = int(Names().size());
    const QString url = PageCall(QStringLiteral("addLocalFile"), {c.path});
    EXPECT_EQ(!url.isEmpty(), c.attached) << c.path.toStdString();
    EXPECT_EQ(Names().size(), before + (c.attached ? 1 : 0)) << c.path.toStdString();
  }
  // The link in the temp folder led to this file; handling the temp files must not have removed
  // it.
  EXPECT_TRUE(QFileInfo::exists(outside));

  // A chosen file gone before it was read: handed back unchanged.
  const QString gone = WriteFile(QStringLiteral("gone.png"), "G");
  dialogAnswer = gone;
  EXPECT_EQ(PageCall(QStringLiteral("getLocalFileDialog")), gone);
  // The permission from the dialog still stands, but there is nothing left to read. That gives the
  // address back, whereas a path that was not allowed gives an empty string.
  QFile::remove(gone);
  EXPECT_EQ(PageCall(QStringLiteral("addLocalFile"), {fileUrl(gone)}), fileUrl(gone));
}

TEST_F(AttachTest, ALockedNoteTakesNoFileFromThePage) {
  const QString chosen = WriteFile(QStringLiteral("p.png"), "P");
  // A cancelled dialog also answers with an empty string; the counter proves that for a locked
  // note it was not opened at all.
  int dialogs = 0;
  fHost->OpenFileDialog = [&](const QString &) {
    ++dialogs;
    return chosen;
  };
  note->RemoteInfo.IsEncrypted = true; // and no password session
  EXPECT_EQ(PageCall(QStringLiteral("getLocalFileDialog")), QString());
  EXPECT_EQ(dialogs, 0);
  EXPECT_EQ(PageCall(QStringLiteral("addLocalFile"), {chosen}), QString());
  EXPECT_TRUE(Names().isEmpty());
}

TEST_F(AttachTest, AControllerClosedDuringThePagesDialogIsNotTouched) {
  const QString chosen = WriteFile(QStringLiteral("p.png"), "P");
  // The arguments are built and the page is looked up while the editor exists, because the
  // callback below destroys it in the middle of the call.
  TCefv8ValueArray args{ICefv8Value::CreateString(QString::number(fEditor->View()->EditorId()))};
  TFakeBrowser *page = Page();
  // The window closes while the dialog is open; the page outlives its view.
  CefRef<ICefBrowser> keep = fEditor->View()->Browser();
  // Destroys the controller from inside a call that it is still serving. Whatever runs after the
  // dialog returns must notice this before using any of its members.
  fHost->OpenFileDialog = [&](const QString &) {
    fEditor.reset();
    return chosen;
  };
  const CefRef<ICefv8Value> answer =
      page->CallAppFunction(QStringLiteral("getLocalFileDialog"), args);
  // The page still gets a proper string, an empty one, although the dialog did return a path.
  ASSERT_TRUE(answer && answer->IsString());
  EXPECT_EQ(answer->GetStringValue(), QString());
}

TEST_F(AttachTest, APasteThatReplacedPicturePathsChangesTheBody) {
  const QString temp = Attachs().TempPath();
  const QString clip = temp + QStringLiteral("clip.png");
  QFile f(clip);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("CLIP");
  // Closing flushes the bytes to disk before addLocalFile reads the file by its path.
  f.close();
  const QString url = PageCall(QStringLiteral("addLocalFile"), {clip});
  ASSERT_FALSE(url.isEmpty());
  // The page reports the replaced paths; its own change notice is lost.
  PageHtml = QStringLiteral("<p>n</p><img src=\"%1\">").arg(url);
  // Neither this call nor the next one carries the new body. The editor has to see the change for
  // itself and fetch the body from the page when it saves.
  EXPECT_EQ(PageCall(QStringLiteral("notifyPasteImagePathReplace")), QStringLiteral("<none>"));
  EXPECT_EQ(PageCall(QStringLiteral("notifyMouseUp")), QStringLiteral("<none>"));
  EXPECT_TRUE(fEditor->IsContentChange());
  fEditor->SaveCurrentNote(false);
  EXPECT_EQ(StoredBody(note), PageHtml);
  TAttachNodeList list;
  Attachs().LoadNoteValidAttachs(note, &list);
  // The picture taken from the temp folder is still a valid attachment after the save, as the
  // stored body refers to it.
  EXPECT_EQ(list.NodeCount, 1);
  ClearAttachNodeList(list, true);
}

// A picture cut out of the screen into the shown note is in the note's
// attachment list at once, not only once the note is opened again.
TEST_F(AttachTest, ACapturedPictureIsListedAtOnce) {
  QImage picture(40, 30, QImage::Format_RGB32);
  // A new QImage has undefined pixels until it is filled.
  picture.fill(Qt::blue);
  const QString file = qvtest::makeTempDir(QStringLiteral("capture")) + QStringLiteral("/cut.png");
  ASSERT_TRUE(picture.save(file));
  fUI.CaptureFile = file;
  QStringList listed;
  // Copies the names at the moment of the refresh, so a picture that joined the list only after
  // the refresh would not count.
  fEditor->Data().UIDoUpdateAttachs = [&](PRT_Note ANote) {
    if (ANote == note)
      listed = Names();
  };
  fEditor->CaptureScreenEvent(nullptr);
  // The refresh arrives later, through the event loop; the wait ends as soon as a name is seen, or
  // fails after thirty seconds.
  EXPECT_TRUE(qvtest::waitUntil([&] { return !listed.isEmpty(); }, std::chrono::seconds(30)))
      << "the attachment list was not refreshed after the capture";
  EXPECT_EQ(listed, QStringList{QStringLiteral("cut.png")});
}

TEST_F(AttachTest, RemovedAttachmentsStayListedAsDeleted) {
  const QString a = WriteFile(QStringLiteral("a.txt"), "alpha");
  ASSERT_EQ(fEditor->AddFilesAsNoteAttach({a}, false), 1);
  PRT_Attach attach = fEditor->NoteAttachs().FirstAttach->Attach;
  int refreshed = 0;
  fEditor->Data().UIDoUpdateAttachs = [&refreshed](PRT_Note) { ++refreshed; };
  // The first call only marks the attachment, so the pointer stays valid for the second, which
  // changes nothing and causes no second refresh.
  fEditor->DeleteAttach(attach);
  fEditor->DeleteAttach(attach);
  EXPECT_EQ(attach->LocalInfo.SyncOp, soLocalDelete);
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(Names(), QStringList{QStringLiteral("a.txt")});
  TRT_Attach foreign;
  fEditor->DeleteAttach(&foreign); // not the shown note's: nothing
  EXPECT_EQ(refreshed, 1);
}

TEST_F(AttachTest, ExportSavesEveryNamedAttachmentNotDeleted) {
  const QString a = WriteFile(QStringLiteral("a.txt"), "alpha");
  const QString b = WriteFile(QStringLiteral("b.txt"), "beta");
  const QString c = WriteFile(QStringLiteral("c.txt"), "gamma");
  ASSERT_EQ(fEditor->AddFilesAsNoteAttach({a, b, c}, false), 3);
  // Each unwanted attachment has one reason to be left out: c.txt is marked deleted, and b.txt
  // loses its name in the next line. That leaves a.txt.
  fEditor->DeleteAttach(fEditor->NoteAttachs().LastAttach->Attach);
  fEditor->NoteAttachs().FirstAttach->NextSibling->Attach->RemoteInfo.AttachName.clear();
  const QString folder = qvtest::makeTempDir(QStringLiteral("export"));
  fEditor->UIDoChooseFolder = [folder] { return folder; };
  fEditor->ExportSaveAttachEvent(nullptr);
  EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("a.txt")});
}

} // namespace

// 另存为 onto a name that holds a link, to someone else's file or to a name
// that does not exist yet: the chosen name then holds the attachment, and
// nothing reaches where the link led.
TEST_F(AttachTest, SaveAsReplacesALinkUnderTheChosenNameNeverWritingThroughIt) {
  ASSERT_EQ(fEditor->AddFilesAsNoteAttach({WriteFile(QStringLiteral("a.txt"), "alpha")}, false), 1);
  PRT_Attach attach = fEditor->NoteAttachs().FirstAttach->Attach;
  fEditor->Data().UIDoGetSelectAttach = [attach] { return attach; };
  const QString elsewhere = qvtest::makeTempDir(QStringLiteral("elsewhere"));
  ASSERT_TRUE(QFile::copy(WriteFile(QStringLiteral("victim"), "someone else's"),
                          elsewhere + QStringLiteral("/victim")));
  // The first pass uses a link to an existing file, the second a dangling one, through which a
  // plain write would create the target.
  for (const QString &leadsTo : {QStringLiteral("victim"), QStringLiteral("not-yet")}) {
    // A new folder for each pass, so the link can be made under the same name and the listing
    // below holds this pass's files only.
    const QString chosen = qvtest::makeTempDir(QStringLiteral("saveas")) + QStringLiteral("/a.txt");
    ASSERT_TRUE(QFile::link(elsewhere + QLatin1Char('/') + leadsTo, chosen));
    fEditor->UIDoChooseSaveFile = [chosen](const QString &) { return chosen; };
    fEditor->SaveSelectedAttachEvent(nullptr);
    EXPECT_FALSE(QFileInfo(chosen).isSymLink()) << leadsTo.toStdString();
    QFile saved(chosen);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("alpha"));
    // Hidden files are listed too, so a leftover temporary whose name begins with a dot would be
    // found.
    EXPECT_EQ(QDir(QFileInfo(chosen).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("a.txt")})
        << "no temporary file is left";
    // In the second pass a write through the link would show up here as a file called not-yet.
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files), QStringList{QStringLiteral("victim")});
    QFile victim(elsewhere + QStringLiteral("/victim"));
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), QByteArray("someone else's"));
  }
}
