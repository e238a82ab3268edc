// The search words marked in the open note's page, in the assembled client
// whose editor page the test plays (the in-process fake engine keeps what
// the client asks the page to find): a search typed into the main window's
// search box marks its words in the note the editor shows; emptying the box
// with Esc, or picking another category in the tree, takes the marks out of
// the page again.  Picking a category lists that category's notes and
// leaves what was typed in the search box as it stands.
#include "editorpagefixture.h"

#include "ui/controls/vg_treeview.h"

#include <QLineEdit>
#include <QTest>

namespace {

const QString kMarkedWord = QStringLiteral("quokka");
const QString kMarksOut = QStringLiteral("stop+clear");

class SearchHighlightEndToEnd : public EditorPageEndToEnd {
protected:
  QLineEdit *Box(const char *AName) const {
    return qobject_cast<QLineEdit *>(Main()->Control(QLatin1String(AName)));
  }
  bool ListsTheResults() const {
    return MainModel()->NoteList()->CategoryUIVirtualNode() ==
           MainModel()->Category()->GetUISearchMainRoot();
  }
  // What the client last asked the page to find ("stop+clear": its marks
  // taken out).
  QString LastFind() const {
    const QStringList &log = Page()->FindLog;
    return log.isEmpty() ? QString() : log.last();
  }
  // The search box as a person types into it.
  void Search(const QString &AWords) {
    QLineEdit *box = Box("edtSearch");
    box->setFocus();
    QTest::keyClicks(box, AWords);
  }
  // A search for kMarkedWord, which lists its note and marks the word in it.
  void SearchMarked() {
    Search(kMarkedWord);
    ASSERT_TRUE(qvtest::waitUntil(
        [this] { return ListsTheResults() && Listed() == QStringList{kMarkedWord}; }, kWait))
        << "the search lists the note; listed: " << Listed().join(u',').toStdString();
    ASSERT_TRUE(qvtest::waitUntil([this] { return LastFind() == kMarkedWord; }, kWait))
        << "the page marks the words; last asked: " << LastFind().toStdString();
  }
};

TEST_F(SearchHighlightEndToEnd, AnEmptiedBoxOrAnotherCategoryTakesTheMarksOutOfThePage) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  ASSERT_NO_FATAL_FAILURE(
      NewNote(QStringLiteral("<p>the ") + kMarkedWord + QStringLiteral(" smiles</p>")));
  QLineEdit *title = Box("edtNoteTitle");
  ASSERT_NE(title, nullptr);
  title->setFocus();
  title->selectAll();
  QTest::keyClicks(title, kMarkedWord);
  PRT_Note note = MainEditor()->Note();
  ASSERT_TRUE(qvtest::waitUntil([&] { return note->RemoteInfo.NoteTitle == kMarkedWord; }, kWait));

  // Esc empties the box: the category's notes come back, unmarked.
  ASSERT_NO_FATAL_FAILURE(SearchMarked());
  QTest::keyClick(Box("edtSearch"), Qt::Key_Escape);
  EXPECT_TRUE(
      qvtest::waitUntil([this] { return !ListsTheResults() && !Listed().isEmpty(); }, kWait))
      << "the category's notes are listed again";
  EXPECT_TRUE(qvtest::waitUntil([this] { return LastFind() == kMarksOut; }, kWait))
      << "the marks stay in the page; last asked: " << LastFind().toStdString();
  EXPECT_EQ(MainEditor()->Note(), note);

  // Another category picked while the box holds the words.
  ASSERT_NO_FATAL_FAILURE(SearchMarked());
  const bool allListed =
      MainModel()->Category()->FocusUICategory() == MainModel()->Category()->GetUIAllNotesRoot();
  ASSERT_NO_FATAL_FAILURE(ClickTreeItem(
      allListed ? QStringLiteral("私人笔记") : QStringLiteral("所有笔记"), Qt::LeftButton));
  EXPECT_TRUE(qvtest::waitUntil(
      [this] { return !ListsTheResults() && Listed() == QStringList{kMarkedWord}; }, kWait))
      << "the category's notes are listed; listed: " << Listed().join(u',').toStdString()
      << "; the tree's selected row: "
      << (Tree()->Selected() ? Tree()->Selected()->Text().toStdString() : "none")
      << "; the whole account was listed before the click: " << allListed;
  EXPECT_TRUE(qvtest::waitUntil([this] { return LastFind() == kMarksOut; }, kWait))
      << "the marks stay in the page; last asked: " << LastFind().toStdString();
  EXPECT_EQ(Box("edtSearch")->text(), kMarkedWord) << "the box keeps what was typed";
  EXPECT_EQ(MainEditor()->Note(), note);
}

} // namespace
