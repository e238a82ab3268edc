// The editor pane over the note editor controller: what it shows for a
// note, the twins' differences, attachments, the category move, and that
// it leaves nothing behind when it goes.
#include "pane_fixture.h"

#include "platform/registry.h"
#include "ui/editorpane/qvui_notecatcombo.h"
#include "ui/formbase/vg_tagtextbox.h"
#include "ui/forms/juicontrols.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>

#include <mutex>

namespace {

// Shows notes through the fixture's editor and reads the result from the named controls, from the
// note records, or from a store opened afresh. Each test that needs a pane makes it before
// SetNote, so that the editor's callbacks reach it. Where a test writes to a record directly, it
// calls the matching refresh itself, as a direct write tells the pane nothing. The controls belong
// to the fixture's window and outlive the pane, while the editor is shared by the panes a test
// makes.
class EditorPaneTest : public PaneTest {
protected:
  QString Text(const char *AName) { return Find<TvgQVJuiText>(AName)->Text(); }
};

// The one hint an empty title box draws: the theme's hint text when the box
// has one (its placeholder then stays empty, or both would be drawn), else
// the placeholder.
QString TitleHint(QLineEdit *ABox) {
  // The cast gives null for a plain line edit, and a themed box may have no hint object; both
  // cases fall back to the placeholder.
  auto *juiBox = qobject_cast<TvgQVJuiTextBox *>(ABox);
  if (!juiBox || !juiBox->InputHint())
    return ABox->placeholderText();
  // EXPECT and not ASSERT, because a fatal GoogleTest check cannot be used in a function that
  // returns a value.
  EXPECT_EQ(ABox->placeholderText(), QString()) << "the hint is drawn once";
  return juiBox->InputHint()->Text();
}

TEST_F(EditorPaneTest, ViewingAnUntitledNoteChangesNothingButAnEditGivesItATitle) {
  PRT_Note untitled = MakeNote(QString(), QStringLiteral("<p>first line</p>"));
  PRT_Note other = MakeNote(QStringLiteral("other"), QStringLiteral("<p>x</p>"));
  // Taken before the note is shown, so that a time stamp or sync state touched by merely viewing
  // it would differ afterwards.
  const double updated = untitled->RemoteInfo.UpdatedTime;
  const TLocalSyncOperation op = untitled->LocalInfo.SyncOp;
  auto pane = MakePane(TEditorPaneKind::MainWindow);

  fEditor->SetNote(untitled);
  auto *title = Find<QLineEdit>("edtNoteTitle");
  EXPECT_EQ(title->text(), QString());
  EXPECT_EQ(TitleHint(title), EditorUntitledNote);
  // Leaving the note is the moment when a title made up for it could be written back, so the
  // record is compared only after this switch.
  fEditor->SetNote(other);
  EXPECT_EQ(untitled->RemoteInfo.NoteTitle, QString());
  EXPECT_EQ(untitled->RemoteInfo.UpdatedTime, updated);
  EXPECT_EQ(untitled->LocalInfo.SyncOp, op);

  fEditor->SetNote(untitled);
  // Only now does the note have changed content. The save takes the title from the body's text
  // without its tags: <p>typed words</p> becomes "typed words".
  Edit(QStringLiteral("<p>typed words</p>"));
  fEditor->SaveCurrentNote(false);
  EXPECT_EQ(untitled->RemoteInfo.NoteTitle, QStringLiteral("typed words"));
}

TEST_F(EditorPaneTest, TheTwinsDifferInSizeTextAndUntitledHint) {
  const struct {
    TEditorPaneKind Kind;
    QString Size;
    QString Hint;
  } cases[] = {{TEditorPaneKind::MainWindow, QStringLiteral("大小 1 KB"), EditorUntitledNote},
               {TEditorPaneKind::NoteWindow, QStringLiteral("大小 0 KB"), QString()}};
  for (const auto &c : cases) {
    PRT_Note note = MakeNote(QString(), QString(400, QLatin1Char('x')));
    // Set by hand so that the size text has a known input: 400 is shown as 1 KB by the main window
    // and as 0 KB by the note window.
    note->LocalInfo.ContentSize = 400;
    // The pane lives for one pass, but the title box serves both. The second case therefore also
    // proves that the first pane's hint does not linger.
    auto pane = MakePane(c.Kind);
    fEditor->SetNote(note);
    EXPECT_EQ(Text("txtStatus3"), c.Size);
    EXPECT_EQ(TitleHint(Find<QLineEdit>("edtNoteTitle")), c.Hint);
    EXPECT_TRUE(Text("txtStatus1").startsWith(QStringLiteral("创建时间 ")));
    fEditor->SetNote(nullptr);
  }
  // 1600 lies between one and two KB; cutting off the fraction would give 1 here.
  EXPECT_EQ(PaneSizeText(1600, true), QStringLiteral("大小 2 KB"));
}

TEST_F(EditorPaneTest, AttachmentPanelHeight) {
  // Three items in two columns need two rows, so the height is the 32 of the header plus 2 * 58,
  // where 58 is the item height of 48 plus 10. One row of small items would come to 32 + 30 = 62,
  // but 100 is expected as the least open height. Zero columns must still give a height, here 148,
  // and an empty list stays at the header even when expanded.
  const struct {
    int Count, Columns, ItemHeight;
    bool Expanded;
    int Height;
  } cases[] = {{3, 2, 48, true, 32 + 2 * 58},
               {3, 2, 48, false, 32},
               {1, 6, 20, true, 100},
               {9, 0, 48, true, 32 + 2 * 58},
               {0, 6, 48, true, 32}};
  for (const auto &c : cases)
    EXPECT_EQ(PaneAttachPanelHeight(32, c.Count, c.Columns, c.ItemHeight, c.Expanded), c.Height)
        << c.Count << "/" << c.Columns << "/" << c.Expanded;
}

TEST_F(EditorPaneTest, ListsAttachmentsWithTheirStateAndSavesAllInsideTheFolderWithoutOverwriting) {
  PRT_Note note = MakeNote(QStringLiteral("with files"), QStringLiteral("<p>x</p>"));
  auto pane = MakePane(TEditorPaneKind::NoteWindow);
  fEditor->SetNote(note);
  // Fatal if fewer than three files are taken, because the next lines follow the node pointers
  // without checking them.
  ASSERT_EQ(fEditor->AddFilesAsNoteAttach({WriteFile(QStringLiteral("evil.txt"), "evil"),
                                           WriteFile(QStringLiteral("b.txt"), "bee"),
                                           WriteFile(QStringLiteral("gone.txt"), "deleted")},
                                          true),
            3);
  PRT_Attach evil = fEditor->NoteAttachs().FirstAttach->Attach;
  PRT_Attach bee = fEditor->NoteAttachs().FirstAttach->NextSibling->Attach;
  // Removes gone.txt, the last one added. It must vanish from the list and from the count in the
  // info line, which is why both expect 2.
  fEditor->DeleteAttach(fEditor->NoteAttachs().LastAttach->Attach);
  // Used as a path, this name would climb out of the chosen folder. The tool tip still shows it as
  // stored; only the saved file's name is changed.
  evil->RemoteInfo.AttachName = QStringLiteral("../../evil.txt");
  // With a remote ID and no local data the attachment reads as not downloaded, while the first
  // one, left without a remote ID here, reads as not uploaded.
  bee->RemoteInfo.QuivetRemoteID = QStringLiteral("r-1");
  bee->LocalInfo.IsDataReady = 0;
  // The records were changed behind the pane's back, so the list is rebuilt by hand before it is
  // read.
  pane->DoUIUpdateAttachs(note);

  QListWidget *list = pane->AttachList();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->count(), 2);
  EXPECT_TRUE(
      list->item(0)->toolTip().startsWith(QStringLiteral("../../evil.txt（未上传）\n修改时间：")));
  EXPECT_TRUE(list->item(1)->toolTip().startsWith(QStringLiteral("b.txt（未下载）\n")));
  EXPECT_TRUE(Text("lblAttachmentListInfo").startsWith(QStringLiteral("共 2 个附件 (")));

  // The target is a subfolder, so that a file landing one level up can be noticed. The folder
  // "into" itself does not show in that last check, which lists files only.
  const QString parent = qvtest::makeTempDir(QStringLiteral("save"));
  const QString folder = parent + QStringLiteral("/into");
  ASSERT_TRUE(QDir().mkpath(folder));
  pane->UIDoChooseFolder = [folder] { return folder; };
  EXPECT_EQ(pane->SaveAllAttachsClick(nullptr), 2);
  // The second run meets its own earlier files and must add a number before the extension, so
  // b.txt is joined by b (2).txt.
  EXPECT_EQ(pane->SaveAllAttachsClick(nullptr), 2);
  // Hidden is needed because .._.._evil.txt, with its slashes turned into underscores, begins with
  // a dot and would otherwise be missing from the listing on Unix.
  QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
  // Gives a fixed order for the comparison; a space sorts before a dot, so the numbered copy comes
  // first.
  names.sort();
  EXPECT_EQ(names, (QStringList{".._.._evil (2).txt", ".._.._evil.txt", "b (2).txt", "b.txt"}));
  EXPECT_EQ(QDir(parent).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(EditorPaneTest, OnlyExistingFilesDroppedOnTheListBecomeAttachments) {
  PRT_Note note = MakeNote(QStringLiteral("drop"), QStringLiteral("<p>x</p>"));
  auto pane = MakePane(TEditorPaneKind::MainWindow);
  fEditor->SetNote(note);
  const QString file = WriteFile(QStringLiteral("dropped.txt"), "d");
  // Offers a folder, a path that does not exist and a real file. Only the last may count, and the
  // two refused ones must not stop it from being taken.
  pane->AttachListDragDrop({QFileInfo(file).absolutePath(), QStringLiteral("/no/such/file"), file});
  EXPECT_EQ(fEditor->NoteAttachs().NodeCount, 1);
}

TEST_F(EditorPaneTest, PickingACategoryMovesTheNoteAndStoresItAtOnce) {
  PRT_Category target = MakeCategory(Store().Categories()->PrivateRoot(), QStringLiteral("target"));
  // The category is stored on its own here, because the test later reopens the store and expects
  // the note to point at it.
  Store().Categories()->SaveChange(nullptr, target);
  PRT_Note note = MakeNote(QStringLiteral("moving"), QStringLiteral("<p>x</p>"));
  PRT_Category home = note->NoteCategory;
  // The IDs are copied out as plain numbers because the record pointers belong to the store that
  // is closed below. Afterwards the note is found again by its ID.
  const int32_t id = note->BaseObj.ObjMemID;
  const int32_t targetId = target->BaseObj.ObjMemID;
  auto pane = MakePane(TEditorPaneKind::MainWindow);
  fEditor->SetNote(note);
  TNoteCategoryComboCtrl *combo = pane->NoteCategoryComboCtrl();
  // Fills the rows as an opening would; without it rowOf would have nothing to search.
  combo->DoOnBeforeDropDown(nullptr);
  QComboBox *box = combo->ComboTextBox();
  // Finds a category by its record and not by a fixed row number, so the test does not depend on
  // the order of the list. It gives -1 when the category is not offered.
  const auto rowOf = [box, combo](PRT_Category ACategory) {
    for (int i = 0; i < box->count(); ++i)
      if (combo->CategoryAt(i) == ACategory)
        return i;
    return -1;
  };

  pane->NoteCategoryChangeTracking(rowOf(Store().Categories()->PrivateRoot())); // a root: no
  pane->NoteCategoryChangeTracking(rowOf(home));                                // its own: no
  EXPECT_EQ(note->NoteCategory, home);
  pane->NoteCategoryChangeTracking(rowOf(target));
  EXPECT_EQ(note->NoteCategory, target);
  EXPECT_EQ(combo->Text(), QStringLiteral("target"));

  // Stored without a save of the editor: a fresh store finds it there.
  pane.reset();
  // The editor still shows a note of this store, so it is destroyed before the store closes.
  fEditor.reset();
  fUser.CloseStore();
  fUser.OpenStore(&fApp, fFolder);
  PRT_Note again = Notes().FindNoteByLocalID(id);
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->NoteCategory);
  EXPECT_EQ(again->NoteCategory->BaseObj.ObjMemID, targetId);
}

TEST_F(EditorPaneTest, APaneThatGoesLeavesTheEditorNoCallbackAndTheTagBoxNoRecord) {
  PRT_Note note = MakeNote(QStringLiteral("tagged"), QStringLiteral("<p>x</p>"));
  note->RemoteInfo.Tags = QStringLiteral("one,two");
  auto pane = MakePane(TEditorPaneKind::MainWindow);
  fEditor->SetNote(note);
  ASSERT_TRUE(pane->TagCtrl());
  EXPECT_EQ(pane->TagCtrl()->Tags(), QStringLiteral("one,two"));
  EXPECT_EQ(pane->TagCtrl()->Note(), note);
  fEditor->SetNote(nullptr);
  // The tag box must drop its record as soon as the editor shows no note, not only when the pane
  // is destroyed.
  EXPECT_EQ(pane->TagCtrl()->Note(), nullptr);

  pane.reset();
  const TQVUIBaseEditorData &d = fEditor->Data();
  // Each hook converts to true while it is set, so a single one left behind fails the check.
  EXPECT_FALSE(d.UIDoLoadNote || d.UIDoGetNoteTitle || d.UIDoShowEditor || d.UIDoRefreshNoteTitle ||
               d.UIDoUpdateAttachs || d.UIDoGetSelectAttach || d.UIDoSetFocusContent ||
               d.UIDoGetIsFullScreen || d.UIDoDebug || d.UIDoGetNoteOriginPwdInput);
  fEditor->SetNote(note); // reaches nothing of the pane (AddressSanitizer)
}

// Tags changed outside the box: the box follows the shown note's stored
// tags; another note's change, or a locked note, leaves it as it is.
TEST_F(EditorPaneTest, TheTagBoxFollowsTheShownNotesStoredTagsOnARefresh) {
  PRT_Note note = MakeNote(QStringLiteral("tagged"), QStringLiteral("<p>x</p>"));
  PRT_Note other = MakeNote(QStringLiteral("other"), QStringLiteral("<p>y</p>"));
  note->RemoteInfo.Tags = QStringLiteral("one,two");
  auto pane = MakePane(TEditorPaneKind::MainWindow);
  fEditor->SetNote(note);
  // A reference to the editor's own hook, called directly in place of the code that reports a tag
  // change. It is usable only while the pane that set it is alive.
  const TNoteProc &refresh = fEditor->Data().UIDoRefreshNoteTag;
  ASSERT_TRUE(refresh);

  note->RemoteInfo.Tags = QStringLiteral("two");
  refresh(other);
  EXPECT_EQ(pane->TagCtrl()->Tags(), QStringLiteral("one,two"));
  refresh(note);
  EXPECT_EQ(pane->TagCtrl()->Tags(), QStringLiteral("two"));

  // The record says "three" but the note is now locked, so the refresh must leave the box at "two"
  // and not reveal the new tags.
  note->RemoteInfo.Tags = QStringLiteral("three");
  note->RemoteInfo.IsEncrypted = true;
  refresh(note);
  EXPECT_EQ(pane->TagCtrl()->Tags(), QStringLiteral("two"));
}

// A title longer than the box shows its start whenever the pane fills the
// box (a note opened, a locked note, a title changed elsewhere); what the
// person types keeps the cursor where the typing left it.
TEST_F(EditorPaneTest, ALongTitleShowsItsStartButTypingKeepsTheCursor) {
  const QString longTitle =
      QStringLiteral("沃叶截图 a title far too long for the box ").repeated(6) +
      QStringLiteral("26/12/16 18:01:02");
  PRT_Note open = MakeNote(longTitle, QStringLiteral("<p>x</p>"));
  PRT_Note locked = MakeNote(longTitle, QStringLiteral("<p>y</p>"));
  locked->RemoteInfo.IsEncrypted = true;
  auto pane = MakePane(TEditorPaneKind::MainWindow);
  fWindow->show();
  auto *title = Find<QLineEdit>("edtNoteTitle");

  fEditor->SetNote(locked);
  EXPECT_EQ(title->cursorPosition(), 0) << "a locked note";
  fEditor->SetNote(open);
  EXPECT_EQ(title->cursorPosition(), 0) << "an opened note";
  // Writing the record and then calling the hook stands for a rename that did not come from the
  // title box.
  open->RemoteInfo.NoteTitle = QStringLiteral("renamed ") + longTitle;
  fEditor->Data().UIDoRefreshNoteTitle(open);
  EXPECT_EQ(title->text(), open->RemoteInfo.NoteTitle);
  EXPECT_EQ(title->cursorPosition(), 0) << "a title changed elsewhere";

  title->setFocus();
  // Moves the cursor to the end without selecting, so that the typed character is appended and
  // replaces nothing.
  title->end(false);
  QKeyEvent typed(QEvent::KeyPress, Qt::Key_Exclam, Qt::NoModifier, QStringLiteral("!"));
  // sendEvent delivers the key before it returns, so the next line can already expect the note's
  // title to carry the exclamation mark, without any save.
  QApplication::sendEvent(title, &typed);
  EXPECT_EQ(open->RemoteInfo.NoteTitle, QStringLiteral("renamed ") + longTitle + u'!');
  EXPECT_EQ(title->cursorPosition(), title->text().size()) << "typing";
}

// The footer names the locked note's own dates, not those of the note shown
// before it.
TEST_F(EditorPaneTest, AnEncryptedNoteWithoutItsPasswordShowsThePromptOnly) {
  PRT_Note before = MakeNote(QStringLiteral("plain"), QStringLiteral("<p>p</p>"));
  // The four times of the two notes all differ, so a footer left over from the plain note cannot
  // pass for the locked one's.
  before->RemoteInfo.CreatedTime = 40000.25;
  before->RemoteInfo.UpdatedTime = 40001.5;
  PRT_Note note = MakeNote(QStringLiteral("secret"), QStringLiteral("<p>x</p>"));
  note->RemoteInfo.IsEncrypted = true;
  note->RemoteInfo.PasswordHint = QStringLiteral("the usual");
  note->RemoteInfo.CreatedTime = 45000.75;
  note->RemoteInfo.UpdatedTime = 45002.125;
  auto pane = MakePane(TEditorPaneKind::MainWindow);
  // A child of a hidden window never counts as visible in Qt, so the check of ltPassword needs the
  // window shown.
  fWindow->show();
  fEditor->SetNote(before);
  fEditor->SetNote(note);
  EXPECT_EQ(Text("lblPwdHint"), QStringLiteral("the usual"));
  EXPECT_TRUE(Find<QLineEdit>("edtNoteTitle")->isReadOnly());
  EXPECT_FALSE(Find<QComboBox>("cmbNoteCategory")->isEnabled());
  EXPECT_TRUE(Find<QWidget>("ltPassword")->isVisible());
  // The expected text comes from the pane's own formatting function: what is tested is whose time
  // is shown, not how it is written.
  EXPECT_EQ(Text("txtStatus1"), PaneCreatedText(note->RemoteInfo.CreatedTime));
  EXPECT_EQ(Text("txtStatus2"), PaneUpdatedText(note->RemoteInfo.UpdatedTime));
}

} // namespace

// The share pages come from the settings beside the service addresses; a
// page set to nothing leaves the share menu, and its share opens nothing.
TEST_F(EditorPaneTest, TheShareMenuOffersOnlyTheSharesWhosePagesAreSet) {
  qvplatform::Registry registry;
  // Written before FromRegistry reads the settings. SinaPage is not written here and still comes
  // back with an address, while QQPage stays blank as set.
  ASSERT_TRUE(registry.write(qvplatform::Registry::Scope::User,
                             QStringLiteral("Software\\Quivet\\Service\\"),
                             QStringLiteral("QQSharePage"), QString()));
  fEditor->ShareSettings = TShareSettings::FromRegistry();
  EXPECT_EQ(fEditor->ShareSettings.SinaPage,
            QStringLiteral("https://service.weibo.com/share/share.php"));
  EXPECT_EQ(fEditor->ShareSettings.QQPage, QString());

  // The fixture's window has no share button, so one is added before the pane is made and can look
  // for its controls. The window owns it.
  auto *share = new QPushButton(fWindow.get());
  share->setObjectName(QStringLiteral("btnShare"));
  auto pane = MakePane(TEditorPaneKind::MainWindow);
  QStringList captions;
  // Takes the place of the real popup and records the captions it was given, so no menu has to be
  // opened and closed.
  pane->UIDoPopupMenu = [&captions](const QList<TEditorMenuItem> &AItems, QPoint) {
    for (const TEditorMenuItem &item : AItems)
      captions << item.Caption;
  };
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  // The press alone must bring up the menu; no release is sent.
  QApplication::sendEvent(share, &press);
  EXPECT_EQ(captions, (QStringList{"发送邮件", "分享到新浪微博"}));

  QStringList opened;
  // Guards the list in case a share opens its address from another thread. WaitShares then lets
  // pending shares finish before the list is read.
  std::mutex lock;
  fEditor->OpenUrl = [&](const QString &AUrl) {
    std::lock_guard<std::mutex> guard(lock);
    opened << AUrl;
  };
  fEditor->SetNote(MakeNote(QStringLiteral("shared"), QStringLiteral("<p>x</p>")));
  fEditor->ShareToQQEvent(nullptr);
  fEditor->WaitShares();
  EXPECT_EQ(opened, QStringList());
}
