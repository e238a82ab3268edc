// A sticky note made from the desk toolbar counts in the main window's
// category tree at once: the person clicks 新建 on the desk toolbar, types in
// the sticky note that opens, and the counts beside 所有笔记 and 私人笔记
// go up by one while the main window stays open. The sticky note's
// page is played by the test (the in-process fake engine).
#include "mainwindowfixture.h"

#include "ui/desktools/tfrmfloatingtoolbar.h"
#include "ui/sticky/stickynoteform.h"

namespace {

// Generous for the posted redraw, and well short of the held sync run's
// giving up (over 30 s), after which that run would redraw the tree.
constexpr auto kRedraw = std::chrono::seconds(15);

const QString kAllNotes = QStringLiteral("所有笔记");
const QString kPrivateNotes = QStringLiteral("私人笔记");

class StickyCountsEndToEnd : public MainWindowEndToEnd {
protected:
  // The installation also holds the sticky note's quick editor page.
  void SetUp() override {
    MainWindowEndToEnd::SetUp();
    const QString editor = fApp->Path()->GetNormalHtmlEditor();
    ASSERT_FALSE(editor.isEmpty());
    QFile page(QFileInfo(editor).path() + QStringLiteral("/quickeditorc.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  }
  TfrmFloatingToolbar *Bar() const {
    return dynamic_cast<TfrmFloatingToolbar *>(UI()->BaseUIData().ToolBarForm);
  }
  TfrmStickyNote *Sticky() const {
    return UI()->StickyNoteEditorCount() == 1
               ? dynamic_cast<TfrmStickyNote *>(UI()->GetStickyNoteEditor(0))
               : nullptr;
  }
  // The sticky note's page, once its view is made.
  TFakeBrowser *Page() const {
    TQVUIEditor *editor = Sticky() ? Sticky()->Ctrl()->UIEditorCtrl() : nullptr;
    return editor && editor->View() ? static_cast<TFakeBrowser *>(editor->View()->Browser().get())
                                    : nullptr;
  }
  // The person types a few words: the page reports its edit.
  void TypeIntoSticky() const {
    TQVUIEditor *editor = Sticky()->Ctrl()->UIEditorCtrl();
    Page()->CallAppFunction(
        QStringLiteral("notifyContentChange"),
        {ICefv8Value::CreateString(QString::number(editor->View()->EditorId()))});
  }
  QStringList Counts() const { return {TreeCount(kAllNotes), TreeCount(kPrivateNotes)}; }
};

QString Plus1(const QString &ACount) {
  bool ok = false;
  const int n = ACount.mid(1, ACount.size() - 2).toInt(&ok);
  return ok ? QStringLiteral("(%1)").arg(n + 1) : QStringLiteral("<not a count: %1>").arg(ACount);
}

TEST_F(StickyCountsEndToEnd, ANoteMadeInAStickyNoteCountsInTheTreeAtOnce) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  ASSERT_TRUE(qvtest::waitUntil([this] { return !User()->IsSyncing(); }, kWait))
      << "the sign-in's sync";
  const int32_t notesBefore = NoteCount();
  QStringList expected;
  ASSERT_TRUE(qvtest::waitUntil(
      [&] { return TreeCount(kAllNotes) == QStringLiteral("(%1)").arg(notesBefore); }, kWait))
      << "the tree counts the account's notes: " << TreeCount(kAllNotes).toStdString();
  for (const QString &count : Counts())
    expected << Plus1(count);
  // A sync run redraws the whole tree: the service holds the next run at
  // its first request, so only the new note's own path can redraw it.
  const int held = fService.AddFault({{"path", "."}, {"nth", 1}, {"hang", true}});

  ASSERT_TRUE(qvtest::waitUntil([this] { return Bar() && Bar()->isVisible(); }, kWait))
      << "the desk toolbar shows";
  QWidget *button = Bar()->Button(QStringLiteral("btnNewNote"));
  ASSERT_NE(button, nullptr);
  PostClick(button);
  ASSERT_TRUE(qvtest::waitUntil([this] { return Page() != nullptr; }, kWait))
      << "新建 opens a sticky note";
  TypeIntoSticky();
  ASSERT_TRUE(qvtest::waitUntil([&] { return NoteCount() == notesBefore + 1; }, kWait))
      << "the typing made a note";

  EXPECT_TRUE(qvtest::waitUntil([&] { return Counts() == expected; }, kRedraw))
      << "the tree shows " << Counts().join(u' ').toStdString() << ", not "
      << expected.join(u' ').toStdString();
  fService.Control("POST", QStringLiteral("/control/release?id=") + QString::number(held));
  KeepScreen(QStringLiteral("stickycounts"));
}

} // namespace
