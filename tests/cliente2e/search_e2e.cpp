// The main window of the assembled client as a person uses it, with the
// real indexer (QVFinder, installed beside the client as a package puts it)
// behind the search box: a word of a note's body typed into the search box
// lists the note, a word found nowhere shows the not-found notice; the "+"
// of the tree's "笔记" header makes a category; a note exported from the
// list's context menu under a bare name takes the type of the filter
// chosen in the picker, which opens in the home folder; and the toolkit's
// own dialogs speak the windows' language.
//
// One application object lives per process, so the actions run as one
// table in order; each row acts and then waits for its effect.
#include "searchfixture.h"

#include "base/model/tqvbaselocalcategorystore.h"

#include <QDialogButtonBox>
#include <QPushButton>

using namespace qvplatform;

namespace {

const QString kSentFile = QStringLiteral("寄来的.txt");
const QString kOtherFile = QStringLiteral("另一个.txt");
const QString kBodyWord = QStringLiteral("quokka");
const QString kNowhereWord = QStringLiteral("zyxwvnowhere");

class SearchEndToEnd : public ClientWithIndexer {
protected:
  int32_t CategoryCount() const { return User()->LocalStore()->Categories()->GetCategoryCount(); }
  // The list's first row (the one note a search found): clicked to select
  // it, then right-clicked for its context menu.
  void RightClickFirstRow() {
    TvgVirtualListBox *list = Main()->NoteListControl();
    QWidget *view = list->viewport();
    const QPoint row(view->width() / 2, 20);
    // The context menu acts on the selection, which a loaded machine may
    // not have made yet when the right click arrives.  A row already
    // selected is not clicked again: a click on a selected row starts its
    // rename, which would close the menu.
    if (list->SelectedCount() != 1)
      PostClickAt(view, row, Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil([list] { return list->SelectedCount() == 1; }, kWait))
        << "the row was not selected";
    PostClickAt(view, row, Qt::RightButton);
  }
  // Answers the next save picker by choosing the filter that starts with
  // AFilter and typing ABareName (no extension), as a person does; the
  // folder the picker opened in goes to AOpenedIn.
  static void SaveInNextPicker(const QString &AFilter, const QString &ABareName,
                               QString &AOpenedIn) {
    AnswerWindow([] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()); },
                 [AFilter, ABareName, &AOpenedIn](QWidget *AWindow) {
                   auto *dialog = static_cast<QFileDialog *>(AWindow);
                   AOpenedIn = dialog->directory().absolutePath();
                   for (const QString &filter : dialog->nameFilters())
                     if (filter.startsWith(AFilter))
                       dialog->selectNameFilter(filter);
                   KeepPicture(dialog, QStringLiteral("export-bare-name"));
                   TypeIntoPicker(dialog, ABareName);
                 });
  }
  // Keeps the display's own picture (the root window) in $QVTEST_SHOTS,
  // for a person to look at on a real X server.
  static void KeepScreen(const QString &AName) {
    const QString folder = qEnvironmentVariable("QVTEST_SHOTS");
    if (!folder.isEmpty() && QGuiApplication::primaryScreen())
      QGuiApplication::primaryScreen()->grabWindow(0).save(folder + u'/' + AName +
                                                           QStringLiteral(".png"));
  }
};

TEST_F(SearchEndToEnd, SearchNewCategoryAndExportAsAPersonDoesThem) {
  SignInAsTheNotepadDoes();
  const QString files = qvtest::makeTempDir(QStringLiteral("files"));
  // Two notes: only a search that reads bodies lists the first alone.
  const QString sent = files + u'/' + kSentFile;
  const QString other = files + u'/' + kOtherFile;
  for (const auto &[name, text] : {std::pair{sent, "a note about the " + kBodyWord.toUtf8()},
                                   std::pair{other, QByteArray("a note about the weather")}}) {
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  int32_t categoriesBefore = 0;
  QString pickerOpenedIn;
  const QString exportBase = QDir::homePath() + QStringLiteral("/exported");

  const struct {
    const char *name;
    std::function<void()> act;
    std::function<bool()> done;
  } actions[] = {
      {"the toolkit's own buttons speak Chinese", [] {},
       [] {
         QDialogButtonBox box(QDialogButtonBox::Cancel);
         return box.button(QDialogButtonBox::Cancel)->text() == QStringLiteral("取消");
       }},
      {"the main window from the tray icon", [this] { UI()->AppController->TrayIconClick(); },
       [this] { return IsShown(UI()->MainForm()); }},
      {"two files sent to the client become listed notes",
       [&sent, &other] {
         for (const QString &name : {sent, other})
           FromAnotherProgram(WM_COPYDATA, QuivetAppData_SendToFile, 0, AsCopyData(name));
       },
       [this] { return Listed().contains(kSentFile) && Listed().contains(kOtherFile); }},
      // The indexer takes the note's body as soon as it is saved; a search
      // typed before that finds nothing, and a person types it again.
      {"a word of the body typed into the search box lists its note",
       [this] { TypeSearch(kBodyWord); },
       [this] {
         if (NotFoundShown())
           TypeSearch(kBodyWord);
         return Listed() == QStringList{kSentFile} && !NotFoundShown();
       }},
      {"导出 of the found note under a bare name with Web page chosen: an HTML file",
       [this, &pickerOpenedIn] {
         SaveInNextPicker(QStringLiteral("Web page"), QStringLiteral("exported"), pickerOpenedIn);
         // A search still on its way can list the notes again under the
         // menu and take the selection with it; the 导出 then has nothing
         // to export, and a person clicks again.
         for (int attempt = 0; attempt < 3 && pickerOpenedIn.isEmpty(); ++attempt) {
           ASSERT_NO_FATAL_FAILURE(RightClickFirstRow());
           TvgBitmapMenuButton *row = nullptr;
           ASSERT_TRUE(qvtest::waitUntil(
               [&row] { return (row = ShownMenuRow(QStringLiteral("导出"))) != nullptr; }, kWait));
           PostClick(row);
           qvtest::waitUntil([&pickerOpenedIn] { return !pickerOpenedIn.isEmpty(); },
                             std::chrono::seconds(10));
         }
       },
       [&exportBase] {
         QFile file(exportBase + QStringLiteral(".html"));
         return file.open(QIODevice::ReadOnly) && file.readAll().contains(kBodyWord.toUtf8());
       }},
      {"a word found nowhere: the list is empty and says so",
       [this] {
         KeepScreen(QStringLiteral("search-found"));
         TypeSearch(kNowhereWord);
       },
       [this] { return NotFoundShown() && Listed().isEmpty(); }},
      {"the search box emptied: the notice goes, the notes come back",
       [this] {
         KeepScreen(QStringLiteral("search-not-found"));
         SearchBox()->clear();
       },
       [this] {
         return !NotFoundShown() && Listed().contains(kSentFile) && Listed().contains(kOtherFile);
       }},
      {"the \"+\" of the 笔记 header: a new category, its name box open",
       [this, &categoriesBefore] {
         categoriesBefore = CategoryCount();
         auto *plus = Tree()->findChild<QWidget *>(QStringLiteral("btnNewCategory"));
         ASSERT_NE(plus, nullptr);
         PostClick(plus);
       },
       [this, &categoriesBefore] {
         return CategoryCount() == categoriesBefore + 1 && Tree()->IsEditMode();
       }},
  };
  for (const auto &action : actions) {
    SCOPED_TRACE(action.name);
    action.act();
    EXPECT_TRUE(qvtest::waitUntil(action.done, kWait))
        << action.name << "; listed: " << Listed().join(u',').toStdString();
  }
  EXPECT_EQ(pickerOpenedIn, QDir::homePath()) << "the first picker opens in the home folder";
  EXPECT_FALSE(QFile::exists(exportBase + QStringLiteral(".quivet")));
}

} // namespace
