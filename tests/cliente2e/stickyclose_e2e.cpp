// A sticky note closed by the window manager (its close, Alt+F4) keeps what
// was typed just before: the person clicks 新建 on the desk toolbar, types
// a line into the sticky note that opens and closes it at once, before its
// auto-save is due; the note's stored body holds the line once the window
// has gone.  The sticky note's page is played by the test (the in-process
// fake engine); the close is the window manager's message on the test's
// own X server.
#include "editorpagefixture.h"
#include "xdesktop.h"

#include "ui/desktools/tfrmfloatingtoolbar.h"
#include "ui/sticky/stickynoteform.h"

namespace {

class StickyCloseEndToEnd : public ClientEndToEnd {
protected:
  // The installation also holds the sticky note's quick editor page.
  void SetUp() override {
    ClientEndToEnd::SetUp();
    ASSERT_TRUE(fDesktop.Connect());
    QFile page(QFileInfo(fApp->Path()->GetNormalHtmlEditor()).path() +
               QStringLiteral("/quickeditorc.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  }
  TfrmStickyNote *Sticky() const {
    return UI()->StickyNoteEditorCount() == 1
               ? dynamic_cast<TfrmStickyNote *>(UI()->GetStickyNoteEditor(0))
               : nullptr;
  }
  // The sticky note's editor, once its page is made.
  TQVUIEditor *StickyEditor() const {
    TQVUIEditor *editor = Sticky() ? Sticky()->Ctrl()->UIEditorCtrl() : nullptr;
    return editor && editor->View() && editor->View()->Browser() ? editor : nullptr;
  }

  XDesktop fDesktop;
  TPlayedPage fPage;
};

TEST_F(StickyCloseEndToEnd, TheWindowManagersCloseSavesWhatWasJustTyped) {
  ASSERT_NO_FATAL_FAILURE(SignInAsTheNotepadDoes());
  ASSERT_TRUE(
      qvtest::waitUntil([this] { return DeskToolbar() && DeskToolbar()->isVisible(); }, kWait))
      << "the desk toolbar shows";
  PostClick(DeskToolbar()->Button(QStringLiteral("btnNewNote")));
  ASSERT_TRUE(
      qvtest::waitUntil([this] { return StickyEditor() != nullptr && IsShown(Sticky()); }, kWait))
      << "新建 opens a sticky note";
  fPage.Play(StickyEditor());
  // Two reports of typing: the first makes the note, the second arms the
  // auto-save, which is not due before the close.
  const QString line = QStringLiteral("<p>words typed just before the close</p>");
  fPage.Type(StickyEditor(), line.left(10));
  fPage.Type(StickyEditor(), line.mid(10));
  ASSERT_TRUE(qvtest::waitUntil(
      [this] { return StickyEditor()->Note() && Sticky()->Ctrl()->IsAutoSavePending(); }, kWait))
      << "the typing made the note";
  const int32_t note = StickyEditor()->Note()->BaseObj.ObjMemID;

  ASSERT_TRUE(fDesktop.AskToClose(Sticky()->winId()));
  ASSERT_TRUE(qvtest::waitUntil([this] { return UI()->StickyNoteEditorCount() == 0; }, kWait))
      << "the sticky note closes";
  const QString stored = StoredBody(note);
  EXPECT_TRUE(stored.contains(line)) << "the note holds " << stored.toStdString();
}

} // namespace
