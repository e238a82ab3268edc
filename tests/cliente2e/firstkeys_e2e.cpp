// The keys a person types into a new note's window in its first moments,
// in the assembled client on a virtual X server of the test's own
// (tests/common/xvfbtest.sh) under a window manager (openbox), with the
// real browser engine and the real editor pages installed where the client
// looks for them: the page of a window just opened loads while the person
// already types.  The keys are typed on the server's own keyboard (XTest)
// at moments from none to 300 ms after a sticky note made with the desk
// toolbar's 新建 has the keyboard.  Read where a person meets it: every key
// in the note's body as stored on disk once the note is closed, and one
// note made for each.
#include "mainwindowfixture.h"
#include "xdesktop.h"

#include "ui/sticky/stickynoteform.h"

#include <QElapsedTimer>
#include <QProcess>

namespace {

constexpr int kMoments[] = {0, 50, 100, 200, 300};

// The text typed at AMoment: letters and digits the keyboard has keys for.
QString TypedAt(const char *AWhere, int AMoment) {
  return QStringLiteral("%1keys%2typed").arg(QLatin1String(AWhere)).arg(AMoment);
}

class FirstKeysEndToEnd : public MainWindowEndToEnd {
protected:
  void ChooseEngine() override {
    const TInstallation installed = Installation();
    ASSERT_TRUE(QFile::remove(installed.Engine));
    ASSERT_TRUE(QFile::link(QStringLiteral(QVBROWSER_PATH), installed.Engine));
    ASSERT_TRUE(QDir(installed.Editor).removeRecursively());
    ASSERT_TRUE(QFile::link(QStringLiteral(QVTEST_EDITOR_DIR), installed.Editor));
  }
  void SetUp() override {
    MainWindowEndToEnd::SetUp();
    ASSERT_TRUE(fDesktop.Connect());
    fWindowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    ASSERT_TRUE(fWindowManager.waitForStarted()) << "openbox runs";
    ASSERT_TRUE(qvtest::waitUntil([this] { return fDesktop.RunsWindowManager(); }, kWait));
    ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  }
  void TearDown() override {
    MainWindowEndToEnd::TearDown();
    fWindowManager.terminate();
    fWindowManager.waitForFinished();
  }

  // The client runs while the person waits AMs before typing: the delay
  // is the input itself.
  static void Wait(int AMs) {
    QElapsedTimer since;
    since.start();
    qvtest::waitUntil([&] { return since.elapsed() >= AMs; }, kWait);
  }
  // The notes of the account whose stored body holds AText.
  QList<int32_t> NotesHolding(const QString &AText) const {
    QList<int32_t> ids;
    TQVBaseLocalNoteStore *notes = User()->LocalStore()->Notes();
    for (int32_t i = 0; i < notes->GetNoteCount(); ++i)
      if (const int32_t id = notes->GetNote(i)->BaseObj.ObjMemID; StoredBody(id).contains(AText))
        ids << id;
    return ids;
  }
  // Each note's title and stored body, for a failure to show.
  QString StoredNotes() const {
    QStringList shown;
    TQVBaseLocalNoteStore *notes = User()->LocalStore()->Notes();
    for (int32_t i = 0; i < notes->GetNoteCount(); ++i) {
      PRT_Note note = notes->GetNote(i);
      shown << note->RemoteInfo.NoteTitle + u'|' + StoredBody(note->BaseObj.ObjMemID);
    }
    return shown.join(QStringLiteral("\n"));
  }
  // One note more than ABefore, whose stored body holds AText.
  void ExpectOneNoteHolding(const QString &AText, int32_t ABefore) {
    EXPECT_TRUE(qvtest::waitUntil([&] { return NotesHolding(AText).size() == 1; }, kWait))
        << "every key typed is in the stored note; held by " << NotesHolding(AText).size()
        << "; the stored notes: " << StoredNotes().toStdString();
    EXPECT_EQ(NoteCount(), ABefore + 1) << "one note made: " << StoredNotes().toStdString();
  }
  TfrmStickyNote *Sticky() const {
    return UI()->StickyNoteEditorCount() == 1
               ? dynamic_cast<TfrmStickyNote *>(UI()->GetStickyNoteEditor(0))
               : nullptr;
  }

  XDesktop fDesktop;
  QProcess fWindowManager;
};

TEST_F(FirstKeysEndToEnd, ANewStickyNoteKeepsEveryKeyTypedFromTheMomentItHasTheKeyboard) {
  for (const int moment : kMoments) {
    SCOPED_TRACE(moment);
    const int32_t before = NoteCount();
    QWidget *button = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        UnfoldDeskButton(fDesktop, QStringLiteral("btnNewNote"), button, kWait));
    ASSERT_TRUE(ClickByHand(fDesktop, button));
    ASSERT_TRUE(qvtest::waitUntil(
        [this] { return IsExposed(Sticky()) && fDesktop.HoldsKeyboard(Sticky()->winId()); },
        kWait))
        << "新建 opens a sticky note with the keyboard";
    Wait(moment);
    const QString typed = TypedAt("sticky", moment);
    ASSERT_TRUE(fDesktop.TypeText(typed.toLatin1().constData()));
    ASSERT_TRUE(qvtest::waitUntil(
        [this] { return Sticky()->Ctrl()->UIEditorCtrl()->IsContentChange(); }, kWait))
        << "the keys reach the sticky note";
    // Its closing stores what it holds.
    Sticky()->Ctrl()->DoButtonClickEvent(QStringLiteral("btnClose"));
    ASSERT_TRUE(qvtest::waitUntil([this] { return UI()->StickyNoteEditorCount() == 0; }, kWait))
        << "the sticky note stores its text and closes";
    ASSERT_NO_FATAL_FAILURE(ExpectOneNoteHolding(typed, before));
  }
}

} // namespace
