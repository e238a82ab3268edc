// The keys a person types into a new note's window in its first moments,
// in the assembled client on a virtual X server of the test's own
// (tests/common/xvfbtest.sh) under a window manager (openbox), with the
// real browser engine and the real editor pages installed where the client
// looks for them: the page of a window just opened loads while the person
// already types, and the page of the main window takes the new note's body
// while the person already types.  The keys are typed on the server's own
// keyboard (XTest) at moments from none to 300 ms after a sticky note made
// with the desk toolbar's 新建 has the keyboard, and after a click on the
// main window's 新建笔记.  Read where a person meets it: every key in the
// note's body as stored on disk once the note is stored, and one note made
// for each.
#include "mainwindowfixture.h"
#include "xdesktop.h"

#include "ui/sticky/stickynoteform.h"

#include <QElapsedTimer>
#include <QProcess>

#include <functional>
#include <string>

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
  TQVUIEditor *StickyEditor() const { return Sticky()->Ctrl()->UIEditorCtrl(); }

  // ATopLevel is shown and has the X server's keyboard.
  void ExpectKeyboardOn(const std::function<QWidget *()> &ATopLevel, const char *AWhat) {
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return IsExposed(ATopLevel()) && fDesktop.HoldsKeyboard(ATopLevel()->winId()); },
        kWait))
        << AWhat;
  }
  void OpenSticky() {
    QWidget *button = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        UnfoldDeskButton(fDesktop, QStringLiteral("btnNewNote"), button, kWait));
    ASSERT_TRUE(ClickByHand(fDesktop, button));
    ExpectKeyboardOn([this] { return Sticky(); }, "新建 opens a sticky note with the keyboard");
  }
  // 新建笔记 clicked by hand, on its left part (its right one is the arrow
  // of its menu).
  void ClickNewNoteInMainWindow() {
    QWidget *button = Main()->Control(QStringLiteral("btnNewNote"));
    ASSERT_NE(button, nullptr);
    const QPoint at = button->mapToGlobal(QPoint(12, button->height() / 2));
    ASSERT_TRUE(fDesktop.ClickAt(at.x(), at.y()));
  }
  void NewNoteInMainWindow() {
    Main()->activateWindow();
    ExpectKeyboardOn([this] { return Main(); }, "the main window has the keyboard");
    ASSERT_NO_FATAL_FAILURE(ClickNewNoteInMainWindow());
  }
  // A sticky note stores what it holds as it closes.
  void CloseSticky() {
    Sticky()->Ctrl()->DoButtonClickEvent(QStringLiteral("btnClose"));
    ASSERT_TRUE(qvtest::waitUntil([this] { return UI()->StickyNoteEditorCount() == 0; }, kWait))
        << "the sticky note stores its text and closes";
  }
  void StoreMainNote() {
    MainEditor()->SaveCurrentNote(true);
    ASSERT_TRUE(qvtest::waitUntil([this] { return !MainEditor()->IsContentChange(); }, kWait))
        << "the main window stores its note";
  }

  XDesktop fDesktop;
  QProcess fWindowManager;
};

// A new note's window with the keyboard: how it is opened, its editor, and
// how its note is stored once the keys are in.
struct TNewNoteWindow {
  const char *Where;
  std::function<void()> Open;
  std::function<TQVUIEditor *()> Editor;
  std::function<void()> Store;
};

TEST_F(FirstKeysEndToEnd, ANewNoteKeepsEveryKeyTypedFromTheMomentItsWindowHasTheKeyboard) {
  const TNewNoteWindow windows[] = {
      {"main", [this] { NewNoteInMainWindow(); }, [this] { return MainEditor(); },
       [this] { StoreMainNote(); }},
      {"sticky", [this] { OpenSticky(); }, [this] { return StickyEditor(); },
       [this] { CloseSticky(); }},
  };
  for (const TNewNoteWindow &window : windows)
    for (const int moment : kMoments) {
      SCOPED_TRACE(std::string(window.Where) + " " + std::to_string(moment));
      const int32_t before = NoteCount();
      ASSERT_NO_FATAL_FAILURE(window.Open());
      Wait(moment);
      const QString typed = TypedAt(window.Where, moment);
      ASSERT_TRUE(fDesktop.TypeText(typed.toLatin1().constData()));
      ASSERT_TRUE(qvtest::waitUntil([&] { return window.Editor()->IsContentChange(); }, kWait))
          << "the keys reach the note's page; the keyboard is on "
          << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                          : std::string("nothing"));
      ASSERT_NO_FATAL_FAILURE(window.Store());
      ASSERT_NO_FATAL_FAILURE(ExpectOneNoteHolding(typed, before));
    }
}

} // namespace
