// The editor's find bar, with a recording stand-in for the editor page.
#include "ui/dialogs/teditorfindjuictrl.h"

#include "fakes_user.h"
#include "testenv.h"
#include "ui/forms/juicontrols.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Tests the find bar through key presses and clicks, with the search itself replaced by a list of
// requests. A key travels from the line edit through the bar to the controller, which asks
// HasEditor and then calls FindText; the overrides here answer the first and record or fail the
// second. The tests then read the list, the history and the reload flag. The placement test uses a
// bar with its default controller, as it never searches.
class RecordingFindCtrl : public TEditorFindJuiCtrl {
public:
  using TEditorFindJuiCtrl::TEditorFindJuiCtrl;
  QStringList Finds;
  bool Fail = false;
  bool Editor = true;

protected:
  bool HasEditor() const override { return Editor; }
  void FindText(const QString &AText, bool AIsNext) override {
    // Thrown into the controller's own search code, which has to catch it and turn it into
    // NeedReload.
    if (Fail)
      throw std::runtime_error("page gone");
    // Searching "ab" onwards gives "ab/next"; a fresh or backward search gives "ab/first", since
    // both pass false.
    Finds << QStringLiteral("%1/%2").arg(AText, AIsNext ? u"next" : u"first");
  }
};

class FindBarTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The bar is given this controller, which is what makes the static_cast in Ctrl valid.
    fForm = new TfrmFind(nullptr, &fApp, nullptr, new RecordingFindCtrl(nullptr, &fApp, true),
                         QStringLiteral(QVTEST_THEMES "/default/zh_cn/DlgEditorFind.jui"));
  }
  // Null once the bar has closed and deleted itself, and then nothing happens.
  void TearDown() override { delete fForm.data(); }
  RecordingFindCtrl *Ctrl() { return static_cast<RecordingFindCtrl *>(fForm->Ctrl()); }
  QLineEdit *Edit() { return fForm->cmbKeywords()->lineEdit(); }

  FakeApp fApp;
  QPointer<TfrmFind> fForm;
};

TEST_F(FindBarTest, TypingSearchesAfreshAndEnterAndTheButtonsContinue) {
  QTest::keyClicks(Edit(), QStringLiteral("ab"));
  // Every typed character starts a search of its own over the text so far.
  EXPECT_EQ(Ctrl()->Finds, (QStringList{QStringLiteral("a/first"), QStringLiteral("ab/first")}));
  Ctrl()->Finds.clear();
  QTest::keyClick(Edit(), Qt::Key_Return);
  QTest::keyClick(Edit(), Qt::Key_Up);
  QTest::keyClick(Edit(), Qt::Key_Down);
  fForm->btnPrevious()->click();
  // Return and Down go on to the next match, Up and the button go back.
  EXPECT_EQ(Ctrl()->Finds, (QStringList{QStringLiteral("ab/next"), QStringLiteral("ab/first"),
                                        QStringLiteral("ab/next"), QStringLiteral("ab/first")}));
  EXPECT_EQ(Edit()->selectedText(), QStringLiteral("ab")) << "the text is selected for the next";
  // The half-typed "a" is not remembered, and four repeated searches leave a single "ab".
  EXPECT_EQ(Ctrl()->HistoryItems(), QStringList{QStringLiteral("ab")});
}

TEST_F(FindBarTest, TheHistoryKeepsOneCopyOfEachKeyword) {
  Ctrl()->SetHistoryItems({QStringLiteral("x"), QStringLiteral("y")});
  // "x" and "y" are known already and keep their places; only "z" is added, at the end.
  for (const char *word : {"x", "y", "z"}) {
    Edit()->setText(QString::fromLatin1(word));
    QTest::keyClick(Edit(), Qt::Key_Return);
  }
  EXPECT_EQ(Ctrl()->HistoryItems(),
            (QStringList{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")}));
}

TEST_F(FindBarTest, WithoutAnEditorNothingIsSearchedAndAPageErrorAsksForAReload) {
  Ctrl()->Editor = false;
  QTest::keyClicks(Edit(), QStringLiteral("ab"));
  QTest::keyClick(Edit(), Qt::Key_Return);
  EXPECT_TRUE(Ctrl()->Finds.isEmpty());
  // A missing editor is not an error, so no reload is asked for.
  EXPECT_FALSE(Ctrl()->NeedReload());
  Ctrl()->Editor = true;
  Ctrl()->Fail = true;
  // "ab" is still in the box, so Return reaches FindText, which now throws.
  QTest::keyClick(Edit(), Qt::Key_Return);
  EXPECT_TRUE(Ctrl()->NeedReload());
}

TEST_F(FindBarTest, EscEmptiesTheBoxAndClosesTheBar) {
  fForm->ShowForm(nullptr);
  QTest::keyClicks(Edit(), QStringLiteral("ab"));
  QTest::keyClick(Edit(), Qt::Key_Escape);
  EXPECT_TRUE(Edit()->text().isEmpty());
  // The bar is deleted from the event loop, not within the key press, so the test has to wait for
  // it.
  EXPECT_TRUE(qvtest::waitUntil([this] { return fForm.isNull(); }));
}

// The bar opens in the middle of the screen above every window, wherever
// the editor window that owns it stands (the window manager would put it in
// a corner of its own choice).
TEST(FindBarPlace, TheBarOpensCentredOnTheScreenAboveEveryWindow) {
  FakeApp app;
  QWidget owner;
  owner.setGeometry(40, 30, 500, 400);
  owner.show();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // The owner stands near the top left corner, so a bar centred on it would miss the screen's
  // centre. The cast gives both list entries the same type, which the deduction needs.
  for (QWidget *parent : {&owner, static_cast<QWidget *>(nullptr)}) {
    QPointer<TfrmFind> bar = new TfrmFind(parent, &app, nullptr);
    bar->ShowForm(nullptr);
    // Two pixels of slack absorb the rounding when odd sizes are halved.
    EXPECT_LE((bar->frameGeometry().center() - screen.center()).manhattanLength(), 2);
    EXPECT_TRUE(bar->windowFlags() & Qt::WindowStaysOnTopHint);
    // Deleted while its owner still exists; the second bar has no parent that would do it.
    delete bar.data();
  }
}

} // namespace
