// The stand-alone note window on the shipped theme file, with the fake page:
// loading its note, closing (and not closing) it, the sync's notices, full
// screen.
#include "pane_fixture.h"

#include "ui/editorpane/noteeditor_editor.h"
#include "ui/editorpane/noteeditorform.h"
#include "ui/editorpane/qvui_noteeditor.h"
#include "ui/formbase/vg_tagtextbox.h"
#include "ui/forms/juicontrols.h"

#include "platform/quivetappcmd.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>

#include <functional>

namespace {

// Opens a real note window from the theme file over a fake page, and drives it through edits,
// closing, syncs, full screen and minimising. Open brings a window to the point where its editor
// holds the note. From then on fHtml stands for the page's content and fAnswer decides whether the
// page replies to a save. The tests compare these with the bodies in the store, which shows
// whether an edit was kept, replaced or written.
const QString kThemeFile =
    QStringLiteral(QVTEST_THEMES) + QStringLiteral("default/zh_cn/NoteEditor.jui");

class NoteWindowTest : public PaneTest {
protected:
  // The window is deleted before the fixture takes down the account it uses. After a test in which
  // the window closed itself the pointer is null, and the delete does nothing.
  void TearDown() override {
    delete fForm.data();
    PaneTest::TearDown();
  }

  // The order matters: initializing the editor creates the view and browser that PlayPage reaches
  // into, and the page must be able to take a body before Execute sends one. The checks are not
  // fatal because the function returns a value.
  TfrmNoteEditor *Open(PRT_Note ANote) {
    fForm = new TfrmNoteEditor(nullptr, &fApp, &fUser, kThemeFile);
    TQVUIEditor *editor = fForm->Editor();
    QWidget *panel = fForm->Browser()->HostPanel();
    editor->EditCore()->Data().RootParentWindow = panel;
    EXPECT_TRUE(editor->EditCore()->InitializeHtmlEditor(
        &fApp, QStringLiteral("/opt/quivet/Editor/editorc.html"), QStringLiteral("token-1"), fForm,
        panel));
    PlayPage(editor, &fHtml, &fAnswer);
    fForm->Execute(ANote);
    EXPECT_TRUE(qvtest::waitUntil([&] { return editor->Note() == ANote; }));
    return fForm;
  }
  // The window's page reports an edit: it now holds AHtml.
  void EditWindow(const QString &AHtml) {
    // The notice carries only the view's ID. The new body is handed over later, when the editor
    // asks the page to save.
    fHtml = AHtml;
    auto *page = static_cast<TFakeBrowser *>(fForm->Editor()->View()->Browser().get());
    page->CallAppFunction(
        QStringLiteral("notifyContentChange"),
        {ICefv8Value::CreateString(QString::number(fForm->Editor()->View()->EditorId()))});
  }
  QWidget *Control(const char *AName) {
    return fForm->Ctrl()->FindVgObject(QString::fromLatin1(AName));
  }

  // Becomes null when the window is deleted, which is how the closing test sees that it has gone.
  QPointer<TfrmNoteEditor> fForm;
  // Written from both sides: by the page when the editor sets a body, and by EditWindow when a
  // test edits.
  QString fHtml;
  bool fAnswer = true;
};

TEST_F(NoteWindowTest, ShowsItsNoteOnceThePageIsReady) {
  PRT_Note note = MakeNote(QStringLiteral("窗口里的笔记"), QStringLiteral("<p>body</p>"));
  Open(note);
  EXPECT_EQ(fHtml, QStringLiteral("<p>body</p>"));
  EXPECT_EQ(qobject_cast<QLineEdit *>(Control("edtNoteTitle"))->text(),
            QStringLiteral("窗口里的笔记"));
  EXPECT_EQ(fForm->windowTitle(), QStringLiteral("窗口里的笔记"));
  EXPECT_EQ(fForm->EditNote(), note);
  EXPECT_EQ(fForm->EditorPane()->TagCtrl()->Note(), note);
  for (const char *hidden : {"btnnewnote", "btnDelete", "btnFoldLeft"})
    EXPECT_TRUE(Control(hidden)->isHidden()) << hidden;
}

TEST_F(NoteWindowTest, AWindowWhoseEditCannotBeSavedStaysOpenWithANotice) {
  PRT_Note note = MakeNote(QStringLiteral("closing"), QStringLiteral("<p>old</p>"));
  Open(note);
  EditWindow(QStringLiteral("<p>new words</p>"));
  // From here the page ignores save requests, so the closing window cannot obtain the new words.
  fAnswer = false;
  fForm->CloseForm(nullptr);
  // Runs the queued events first, so that a close put off to the event loop would show up before
  // the window is checked.
  QApplication::processEvents();
  ASSERT_FALSE(fForm.isNull());
  EXPECT_TRUE(fForm->isVisible());
  EXPECT_TRUE(
      fUI.Hints.contains(QStringLiteral("%1/3000").arg(TfrmNoteEditor::CloseSaveFailedHint)));
  EXPECT_EQ(StoredBody(note), QStringLiteral("<p>old</p>"));

  fAnswer = true;
  fForm->CloseForm(nullptr);
  // Waits because the window may be deleted only later, by the event loop. The store is read after
  // that.
  EXPECT_TRUE(qvtest::waitUntil([&] { return fForm.isNull(); }));
  EXPECT_EQ(StoredBody(note), QStringLiteral("<p>new words</p>"));
  EXPECT_EQ(fUser.AutoSubmitted.size(), 0); // automatic submission is off
}

TEST_F(NoteWindowTest, ASyncReloadsACleanWindowAndNeverOverwritesAnEdit) {
  PRT_Note note = MakeNote(QStringLiteral("shared"), QStringLiteral("<p>v1</p>"));
  Open(note);
  TQVUINoteEditor *model = fForm->Ctrl()->UIEditorCtrl();

  DownloadFromService(note, QStringLiteral("<p>from the service</p>"), QStringLiteral("v2"));
  // The download changes only the stored note; this call tells the window about it. With no edit
  // open, the page takes the new body.
  model->NotifySyncStatusChange();
  EXPECT_EQ(fHtml, QStringLiteral("<p>from the service</p>"));

  // The edit is not yet saved when the next version arrives, so the two bodies conflict: the edit
  // stays in the page and the service's version goes into a copy of the note.
  EditWindow(QStringLiteral("<p>my edit</p>"));
  DownloadFromService(note, QStringLiteral("<p>newer on the service</p>"), QStringLiteral("v3"));
  model->NotifySyncStatusChange();
  EXPECT_EQ(fHtml, QStringLiteral("<p>my edit</p>")); // the page keeps the edit
  const QList<PRT_Note> copies = NotesTitled(QStringLiteral("shared（内容副本）"));
  ASSERT_EQ(copies.size(), 1);
  EXPECT_EQ(StoredBody(copies.first()), QStringLiteral("<p>newer on the service</p>"));

  // Saving the kept edit settles the original note, and must not make a second copy.
  fForm->Editor()->SaveCurrentNote(false);
  EXPECT_EQ(StoredBody(note), QStringLiteral("<p>my edit</p>"));
  EXPECT_EQ(NotesTitled(QStringLiteral("shared（内容副本）")).size(), 1);
}

TEST_F(NoteWindowTest, FullScreenComesBackToTheExactEarlierPlace) {
  PRT_Note note = MakeNote(QStringLiteral("wide"), QStringLiteral("<p>x</p>"));
  Open(note);
  // A place and size chosen by the test, so that coming back to some default position would not
  // pass.
  fForm->setGeometry(120, 80, 700, 520);
  const QRect before = fForm->geometry();
  QWidget *layout = Control("NoteEditorLayout");
  // The parent from the theme is remembered because full screen moves the layout under vgRoot1,
  // and it must return to this very widget.
  QWidget *home = layout->parentWidget();
  fForm->FullScreenSwitch(nullptr);
  EXPECT_EQ(layout->parentWidget(), fForm->vgRoot1());
  fForm->FullScreenSwitch(nullptr);
  EXPECT_EQ(layout->parentWidget(), home);
  EXPECT_EQ(fForm->geometry(), before);
  EXPECT_FALSE(fForm->isMaximized());
}

TEST_F(NoteWindowTest, ClickingIntoTheDefaultTitleEmptiesItButNotARealOne) {
  PRT_Note note = MakeNote(QStringLiteral("real"), QStringLiteral("<p>x</p>"));
  Open(note);
  auto *title = qobject_cast<QLineEdit *>(Control("edtNoteTitle"));
  fForm->NoteTitleMouseActivate();
  EXPECT_EQ(title->text(), QStringLiteral("real"));
  // Puts the default title into the box as plain text, so the click handler has to recognise it by
  // its wording.
  title->setText(EditorUntitledNote);
  fForm->NoteTitleMouseActivate();
  EXPECT_EQ(title->text(), QString());
}

// With the main window hidden, a minimised note window is the last one out
// of sight: it must ask for the lock check as the main window does.
TEST_F(NoteWindowTest, MinimisingByTheCaptionButtonOrTheWindowManagerAsksForTheLockCheck) {
  Open(MakeNote(QStringLiteral("minimised"), QStringLiteral("<p>x</p>")));
  const auto lockChecks = [this] {
    return fApp.PostedCount(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_CheckLockOnMin);
  };
  // Each way pairs a label for failure messages with the action, and both run through the same
  // steps.
  const std::vector<std::pair<const char *, std::function<void()>>> minimises = {
      {"caption button", [this] { fForm->FormMinButton()->OnClick(); }},
      {"window manager", [this] { fForm->setWindowState(Qt::WindowMinimized); }}};
  for (const auto &[way, minimise] : minimises) {
    // The count is cleared before restoring and maximising, so a check posted by either would
    // bring the total to 2. The second pass starts from the window that the first left minimised.
    fApp.ForgetPosted();
    fForm->showNormal();
    fForm->FormMaxButton()->OnClick();
    ASSERT_TRUE(qvtest::waitUntil([this] { return fForm->isMaximized(); })) << way;
    minimise();
    EXPECT_TRUE(qvtest::waitUntil([this] { return fForm->isMinimized(); })) << way;
    EXPECT_FALSE(fForm->IsFormShowing()) << way;
    EXPECT_EQ(lockChecks(), 1) << way << ": restoring and maximising ask nothing, minimising once";
  }
}

} // namespace
