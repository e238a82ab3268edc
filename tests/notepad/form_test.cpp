// The main window's document commands with scripted answers to its
// questions: nothing unsaved is dropped, a save never loses characters, an
// unreadable file changes nothing; find and replace.
#include "notepad/qvnotepadform.h"
#include "notepad/tqvnotepadapp.h"

#include "platform/registry.h"
#include "testenv.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace {

const QString kData = QStringLiteral(QVTEST_NOTEPAD_DATA);

QByteArray ReadAll(const QString &AFileName) {
  QFile file(AFileName);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Answers the form's questions from public fields instead of opening dialogs, so a command runs to
// its end without waiting for a person. A test sets the fields before it calls the command. With
// the defaults a save is wanted (Yes), but the file dialog counts as cancelled because
// SaveFileName holds nothing. Errors and Messages gather over several commands.
class ScriptedForm : public TMainForm {
public:
  using TMainForm::TMainForm;

  TAnswer SaveChanges = TAnswer::Yes;
  std::optional<QString> SaveFileName;   // nothing: the dialog is cancelled
  std::optional<TOpenChoice> OpenChoice; // nothing: the dialog is cancelled
  bool SaveFileImport = false;
  bool SaveInUtf8 = false;
  int Utf8Questions = 0;
  QStringList Errors;
  QStringList Messages;

protected:
  TAnswer AskSaveChanges() override { return SaveChanges; }
  TAnswer AskOverwrite(const QString &) override { return TAnswer::Yes; }
  bool AskSaveInUtf8(const QString &) override {
    ++Utf8Questions;
    return SaveInUtf8;
  }
  std::optional<QString> AskSaveFileName(const QString &, bool *AImport) override {
    *AImport = SaveFileImport;
    return SaveFileName;
  }
  std::optional<TOpenChoice> AskOpenFileName() override { return OpenChoice; }
  void ShowMessage(const QString &AText) override { Messages << AText; }
  void ShowError(const QString &AText) override { Errors << AText; }
};

// A form on its own application object, not visible until a test calls show(). No client window
// listens here, so a hand-off would end in StartQuivet; the replacement launches nothing, reports
// failure and leaves its trace in fStarts.
class Form : public ::testing::Test {
protected:
  void SetUp() override {
    fApp.StartQuivet = [this] {
      ++fStarts;
      return false;
    };
  }
  QString CopyOf(const char *AFile) {
    const QString copy = QDir(qvtest::makeTempDir()).filePath(QString::fromLatin1(AFile));
    EXPECT_TRUE(QFile::copy(kData + "/" + AFile, copy));
    // QFile::copy carries the permissions over, and the test data may be read-only. Without this
    // the save tests could fail for a reason that has nothing to do with the form.
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    return copy;
  }
  // Inserts through a copy of the editor's cursor, straight into the document. No key event is
  // sent, so a read-only editor would take the text too. Tests about key handling use Key instead.
  void Type(const QString &AText) {
    QTextCursor cursor = fForm.Editor()->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(AText);
  }

  // Declared before the form, which is given a pointer to it: members are built in this order and
  // destroyed in reverse, so the application outlives the form.
  TQVNotepadApp fApp;
  ScriptedForm fForm{&fApp};
  int fStarts = 0;
};

TEST_F(Form, ANewDocumentIsUnmodifiedAndClosesWithoutAQuestion) {
  // If closing asked anything, Cancel would refuse it; a close that succeeds therefore shows that
  // no question came up.
  fForm.SaveChanges = TMainForm::TAnswer::Cancel;
  fForm.show();
  fForm.Editor()->undo(); // Ctrl+Z in a text nobody touched has nothing to undo
  EXPECT_FALSE(fForm.Editor()->document()->isModified());
  for (const QLabel *panel : fForm.statusBar()->findChildren<QLabel *>())
    EXPECT_NE(panel->text(), QStringLiteral("已修改"));
  EXPECT_TRUE(fForm.close()) << "nothing to save, so nothing is asked";
}

TEST_F(Form, TheModifiedMarkFollowsTheDocumentThroughNewAndOpen) {
  const auto marked = [this] {
    for (const QLabel *panel : fForm.statusBar()->findChildren<QLabel *>())
      if (panel->text() == QStringLiteral("已修改"))
        return true;
    return false;
  };
  fForm.show();
  ASSERT_TRUE(fForm.OpenDocument(CopyOf("utf8.txt")));
  EXPECT_FALSE(marked());
  fForm.FileNew();
  EXPECT_FALSE(fForm.Editor()->document()->isModified());
  EXPECT_FALSE(marked()) << "a new, empty text shows no modified mark";
  Type("x");
  EXPECT_TRUE(marked());
  fForm.SaveChanges = TMainForm::TAnswer::No;
  fForm.FileNew();
  EXPECT_FALSE(marked());
}

TEST_F(Form, TheStatusPanelsStandFromTheLeftInTheirOrder) {
  fForm.resize(800, 400);
  fForm.show();
  Type("x");
  // The layout places the panels while events are handled; their positions and widths are not
  // settled before that.
  QCoreApplication::processEvents();
  const QLabel *position = nullptr, *modified = nullptr;
  for (const QLabel *panel : fForm.statusBar()->findChildren<QLabel *>()) {
    if (panel->text().startsWith(QStringLiteral("行:")))
      position = panel;
    else if (panel->text() == QStringLiteral("已修改"))
      modified = panel;
  }
  ASSERT_TRUE(position && modified);
  EXPECT_LT(position->x(), 20) << "the caret's line and column come first, at the left";
  EXPECT_GE(modified->x(), position->x() + position->width());
  EXPECT_LT(modified->x(), fForm.statusBar()->width() / 2);
}

TEST_F(Form, YesToSaveWithACancelledSaveAsKeepsTextAndWindow) {
  fForm.show();
  Type("unsaved");
  // Yes leads to a save, the text has no file name yet, and the empty SaveFileName cancels that
  // dialog. The cancel has to travel back to both callers: close() must refuse and FileNew() must
  // leave the text alone.
  fForm.SaveChanges = TMainForm::TAnswer::Yes;
  EXPECT_FALSE(fForm.close());
  EXPECT_TRUE(fForm.isVisible());
  fForm.FileNew();
  EXPECT_EQ(fForm.EditorText(), "unsaved");
  EXPECT_TRUE(fForm.Editor()->document()->isModified());
}

TEST_F(Form, AFailedSaveAsKeepsTheTextAndHandsNothingOver) {
  Type("unsaved");
  fForm.SaveFileName = qvtest::makeTempDir() + "/missing/a.txt";
  // With the import asked for, a successful save would go on to the hand-off; fStarts staying at 0
  // shows that the failure ends the command before it.
  fForm.SaveFileImport = true;
  EXPECT_FALSE(fForm.ConfirmSaveChanges());
  EXPECT_EQ(fForm.Errors.size(), 1);
  EXPECT_EQ(fStarts, 0);
  EXPECT_EQ(fForm.EditorText(), "unsaved");
}

TEST_F(Form, AnEditedFileIsSavedBackInItsOwnEncoding) {
  const QString file = CopyOf("gb18030.txt");
  const QByteArray before = ReadAll(file);
  ASSERT_TRUE(fForm.OpenDocument(file));
  Type(QStringLiteral("再见"));
  ASSERT_TRUE(fForm.FileSave());
  // The two characters take two bytes each in GB18030, D4 D9 and BC FB, and follow the untouched
  // old bytes. In UTF-8 they would take six, so a save in the wrong encoding cannot pass.
  EXPECT_EQ(ReadAll(file), before + QByteArray("\xD4\xD9\xBC\xFB"));
  EXPECT_EQ(fForm.Utf8Questions, 0);
}

TEST_F(Form, ACharacterTheEncodingCannotHoldIsSavedOnlyInUtf8WithConsent) {
  const QString file = CopyOf("cp1252.txt");
  const QByteArray before = ReadAll(file);
  ASSERT_TRUE(fForm.OpenDocument(file));
  Type(QStringLiteral("中"));
  // Windows-1252 has no 中. Without consent the save must fail before it touches the file: the
  // bytes stay as they were and the text stays modified, so the character is neither dropped nor
  // replaced.
  fForm.SaveInUtf8 = false;
  EXPECT_FALSE(fForm.FileSave());
  EXPECT_EQ(ReadAll(file), before);
  EXPECT_TRUE(fForm.Editor()->document()->isModified());

  fForm.SaveInUtf8 = true;
  EXPECT_TRUE(fForm.FileSave());
  // Consent converts the whole file, not just the new character, so the old part is compared with
  // its UTF-8 twin. The form then stays in UTF-8 for later saves.
  EXPECT_EQ(QString::fromUtf8(ReadAll(file)),
            QString::fromUtf8(ReadAll(kData + "/cp1252.utf8")) + QStringLiteral("中"));
  EXPECT_EQ(fForm.Encoding(), TTextEncoding::Utf8());
}

TEST_F(Form, AFileThatCannotBeReadChangesNothing) {
  const QString file = CopyOf("utf8.txt");
  ASSERT_TRUE(fForm.OpenDocument(file));
  Type("x");
  EXPECT_FALSE(fForm.OpenDocument(qvtest::makeTempDir() + "/none.txt"));
  EXPECT_EQ(fForm.FileName(), file);
  EXPECT_TRUE(fForm.EditorText().endsWith("x"));
  EXPECT_EQ(fForm.Errors.size(), 1);
}

QString WriteFile(const QString &AName, const QByteArray &ABytes) {
  const QString name = QDir(qvtest::makeTempDir()).filePath(AName);
  QFile file(name);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(ABytes) == ABytes.size());
  return name;
}

// A key typed into the editor, as the keyboard gives it.
void Key(QWidget *AEditor, Qt::Key AKey, const QString &AText = {}) {
  // sendEvent delivers the key at once, so the result can be checked on the next line. Unlike
  // Type, this passes through the editor's own key handling, which a read-only state can block.
  QKeyEvent press(QEvent::KeyPress, AKey, Qt::NoModifier, AText);
  QCoreApplication::sendEvent(AEditor, &press);
}

// The caption must match in full, including a mnemonic such as (&W). A missing item fails the test
// but gives back null, so callers check the pointer before they trigger the action.
QAction *MenuAction(const QMainWindow &AForm, const QString &ACaption) {
  for (QAction *action : AForm.menuBar()->findChildren<QAction *>())
    if (action->text() == ACaption)
      return action;
  ADD_FAILURE() << "no menu item " << ACaption.toStdString();
  return nullptr;
}

TEST_F(Form, TheEditorsPopUpMenuOffersTheEditCommandsWithDateAndTime) {
  fForm.show();
  // Emitted by hand in place of a right click. The menu has to open without blocking, as the
  // following lines look it up and read it while it is open.
  emit fForm.Editor()->customContextMenuRequested(QPoint(10, 10));
  auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
  ASSERT_TRUE(menu);
  QStringList items;
  for (const QAction *action : menu->actions())
    items << (action->isSeparator() ? QStringLiteral("-") : action->text());
  EXPECT_EQ(items, QStringList({"撤销(&U)", "-", "剪切(&T)", "复制(&C)", "粘贴(&P)", "删除", "-",
                                "全选", "-", "时间/日期"}));
  menu->close();
}

TEST_F(Form, AFileOpenedReadOnlyIsChangedByNoCommandUntilTheNextDocument) {
  const QString file = CopyOf("utf8.txt");
  fForm.show();
  fForm.OpenChoice = TMainForm::TOpenChoice{file, true};
  fForm.FileOpen();
  ASSERT_EQ(fForm.FileName(), file);
  const QString text = fForm.EditorText();
  Key(fForm.Editor(), Qt::Key_A, "a");
  Key(fForm.Editor(), Qt::Key_Delete);
  for (const char *command : {"删除", "时间/日期"})
    if (QAction *action = MenuAction(fForm, QString::fromUtf8(command)))
      action->trigger();
  // The search text is the file's own first character, so there is something to find; a count of 0
  // shows the read-only state at work.
  EXPECT_EQ(fForm.RunReplace(text.left(1), "#", {}, true), 0);
  EXPECT_EQ(fForm.EditorText(), text);
  EXPECT_FALSE(fForm.Editor()->document()->isModified());

  fForm.FileNew();
  Key(fForm.Editor(), Qt::Key_A, "a");
  EXPECT_EQ(fForm.EditorText(), "a") << "a new document can be typed into";

  fForm.SaveChanges = TMainForm::TAnswer::No;
  fForm.OpenChoice = TMainForm::TOpenChoice{file, false};
  fForm.FileOpen();
  Key(fForm.Editor(), Qt::Key_A, "a");
  EXPECT_NE(fForm.EditorText(), text) << "a file opened without the box can be edited";
}

// The editor's document keeps U+2029 as its own block end and turns U+FDD0
// and U+FDD1 into one too; in a file they are text like any other, beside a
// line separator and the file's own CR LF breaks.
TEST_F(Form, SeparatorsTheEditorKeepsForItselfStayInTheFileThroughOpenEditAndSave) {
  const QString text =
      QStringLiteral("one\u2029two\u2028three\uFDD0four\uFDD1\u2029\u2029five\r\nsix");
  const QString file = WriteFile("separators.txt", text.toUtf8());
  fForm.show();
  ASSERT_TRUE(fForm.OpenDocument(file));
  EXPECT_EQ(fForm.EditorText(), QString(text).replace("\r\n", "\n"));
  EXPECT_EQ(fForm.Editor()->document()->blockCount(), 2) << "only the file's line break is a line";

  const QString copy = qvtest::makeTempDir() + "/copy.txt";
  fForm.SaveFileName = copy;
  ASSERT_TRUE(fForm.FileSaveAs());
  EXPECT_EQ(ReadAll(copy), text.toUtf8()) << "saved unchanged, the file is the same";

  // Typed right after a kept separator, a letter stays a letter; a line
  // broken with Enter is the file's line break; the end gets a mark.
  QTextCursor cursor(fForm.Editor()->document());
  // Positions 0 to 2 hold "one" and position 3 the kept separator, so 4 lies right behind it. X
  // and Enter there must give "one", separator, X, line break, "two".
  cursor.setPosition(4);
  fForm.Editor()->setTextCursor(cursor);
  Key(fForm.Editor(), Qt::Key_X, "X");
  Key(fForm.Editor(), Qt::Key_Return, "\r");
  fForm.Editor()->moveCursor(QTextCursor::End);
  Key(fForm.Editor(), Qt::Key_Exclam, "!");
  ASSERT_TRUE(fForm.FileSave());
  EXPECT_EQ(QString::fromUtf8(ReadAll(copy)),
            QStringLiteral("one\u2029X\r\ntwo\u2028three\uFDD0four\uFDD1\u2029\u2029five\r\nsix!"));

  // A separator deleted and brought back by undo is the same character.
  cursor.setPosition(3);
  fForm.Editor()->setTextCursor(cursor);
  // The caret stands before the separator at position 3, so Delete removes it and the X moves up
  // into its place.
  Key(fForm.Editor(), Qt::Key_Delete);
  EXPECT_EQ(fForm.EditorText().left(5), "oneX\n");
  fForm.Editor()->undo();
  EXPECT_EQ(fForm.EditorText().left(6), QStringLiteral("one\u2029X\n"));
}

// A file of one long line, wrapped or not: the text on the screen is the
// file's, and saved again it is the same file.
TEST_F(Form, AFileOfOneLongLineRoundTrips) {
  QString line;
  // The number makes each piece findable. A piece is 27 characters plus its digits, so the loop
  // ends after piece 3261 with 100012 characters, and piece 3000, which is searched for below,
  // begins at index 91890.
  for (int i = 0; line.size() < 100000; ++i)
    line += QStringLiteral("第%1段 words, then more words; ").arg(i);
  const QString file = WriteFile("long.txt", line.toUtf8());
  fForm.resize(640, 480);
  fForm.show();
  for (const bool wrap : {true, false}) {
    SCOPED_TRACE(wrap ? "wrapped" : "unwrapped");
    // Triggering the item toggles the mode, so it is done only when the current mode is not the
    // wanted one.
    if ((fForm.Editor()->lineWrapMode() == QPlainTextEdit::WidgetWidth) != wrap)
      for (QAction *menu : fForm.menuBar()->actions())
        for (QAction *item : menu->menu()->actions())
          if (item->text() == QStringLiteral("自动换行(&W)"))
            item->trigger();
    ASSERT_TRUE(fForm.OpenDocument(file));
    QCoreApplication::processEvents();
    EXPECT_EQ(fForm.EditorText(), line);
    EXPECT_EQ(fForm.Editor()->document()->blockCount(), 1);
    const QString copy = qvtest::makeTempDir() + "/copy.txt";
    fForm.SaveFileName = copy;
    ASSERT_TRUE(fForm.FileSaveAs());
    EXPECT_EQ(ReadAll(copy), line.toUtf8());
    EXPECT_TRUE(fForm.FindInEditor(QStringLiteral("第3000段"), TFindOptions{}, true));
    EXPECT_EQ(fForm.Editor()->textCursor().selectedText(), QStringLiteral("第3000段"));
    // Columns count from 1, and the panel is expected to show where the match begins, not where it
    // ends: index 91890 gives column 91891.
    const QString column = QString::number(line.indexOf(QStringLiteral("第3000段")) + 1);
    QStringList panels;
    for (const QLabel *panel : fForm.statusBar()->findChildren<QLabel *>())
      panels << panel->text().simplified();
    EXPECT_TRUE(panels.contains(QStringLiteral("行: 1 列: ") + column))
        << qPrintable(panels.join('|'));
  }
}

// Whatever place and size the last run left, the window opens whole on
// the available area of the screen.
TEST(FormPlace, TheWindowOpensInsideTheAvailableScreen) {
  const QString key = QStringLiteral("Applications\\quivetpad.exe");
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // With a height of 480 the second case would reach 439 pixels below the area, and with a width
  // of 640 the third would end 261 pixels left of its edge. The last is twice the area in both
  // directions, so moving it cannot be enough: it has to shrink.
  const struct {
    const char *Name;
    std::optional<QRect> Stored;
  } cases[] = {{"nothing stored", std::nullopt},
               {"below the foot", QRect(area.left(), area.bottom() - 40, 640, 480)},
               {"left of the screen", QRect(area.left() - 900, area.top(), 640, 480)},
               {"larger than the screen", QRect(area.topLeft(), area.size() * 2)}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    qvplatform::Registry registry;
    registry.removeKey(qvplatform::Registry::Scope::User, key);
    if (c.Stored) {
      const std::pair<const char *, int> values[] = {{"form.left", c.Stored->left()},
                                                     {"form.top", c.Stored->top()},
                                                     {"form.width", c.Stored->width()},
                                                     {"form.height", c.Stored->height()}};
      for (const auto &[name, value] : values)
        registry.write(qvplatform::Registry::Scope::User, key, QString::fromLatin1(name),
                       QString::number(value));
    }
    // Built only after the values are written: the geometry is checked straight after
    // construction, without a show(), so the constructor has to have read them.
    TQVNotepadApp app;
    TMainForm form(&app);
    EXPECT_TRUE(area.contains(form.geometry())) << form.geometry().x() << "," << form.geometry().y()
                                                << " " << form.width() << "x" << form.height();
  }
  qvplatform::Registry().removeKey(qvplatform::Registry::Scope::User, key);
}

TEST(FormSaveName, TheProposalDropsOnlyTheTextExtension) {
  EXPECT_EQ(TMainForm::ProposedSaveName("/d/notes.txt"), "notes");
  EXPECT_EQ(TMainForm::ProposedSaveName("/d/NOTES.TXT"), "NOTES");
  EXPECT_EQ(TMainForm::ProposedSaveName("/d/readme"), "readme");
  EXPECT_EQ(TMainForm::ProposedSaveName(QStringLiteral("未命名")), "");
}

// The first option is case, the second whole words. "ab" is found in "xAB" until case counts; with
// whole words it is not found in "abc" but is in "x ab, c", where a space and a comma bound it.
TEST_F(Form, FindHonoursCaseAndWholeWords) {
  struct {
    const char *Text;
    const char *What;
    TFindOptions Options;
    bool Found;
  } const cases[] = {
      {"xAB", "ab", {false, false, true}, true},
      {"xAB", "ab", {true, false, true}, false},
      {"abc", "ab", {false, true, true}, false},
      {"x ab, c", "ab", {false, true, true}, true},
  };
  for (const auto &c : cases) {
    fForm.Editor()->setPlainText(c.Text);
    EXPECT_EQ(fForm.FindInEditor(c.What, c.Options, true), c.Found) << c.Text << " " << c.What;
  }
  fForm.Editor()->setPlainText("ab ab ab");
  QTextCursor end = fForm.Editor()->textCursor();
  end.movePosition(QTextCursor::End);
  fForm.Editor()->setTextCursor(end);
  // Searches backwards. The text is 8 characters long and the caret stands at 8, so the nearest
  // match starts at 6; a search that wrapped round to the front would select 0.
  ASSERT_TRUE(fForm.FindInEditor("ab", {false, false, false}, false));
  EXPECT_EQ(fForm.Editor()->textCursor().selectionStart(), 6);
}

TEST_F(Form, ReplaceAllAndACaseOnlyReplacement) {
  fForm.Editor()->setPlainText("abc Abc abc");
  // With the default options case counts here, so 2 of the 3 words change and "Abc" stays.
  EXPECT_EQ(fForm.RunReplace("abc", "ABC", {}, true), 2);
  EXPECT_EQ(fForm.EditorText(), "ABC Abc ABC");
  EXPECT_EQ(fForm.RunReplace("zz", "y", {}, true), 0);
  EXPECT_EQ(fForm.Messages.size(), 1);
}

// The command as a person gives it: 替换 from the menu, the two texts
// typed into the dialog, then its button.
TEST_F(Form, ReplaceAllFromTheDialogCoversTheWholeTextWhereverTheCaretStands) {
  // 11 is the end of the text, 5 lies inside the second "abc", and 2 to 6 selects "c ab". A
  // replace all that began at the caret would miss matches in each case, for example all three
  // from 11.
  struct {
    const char *Name;
    int Anchor, Position; // the selection before the command
  } const cases[] = {
      {"caret at the end", 11, 11},
      {"caret in the middle", 5, 5},
      {"a selection that is no match", 2, 6},
  };
  QAction *replace = nullptr;
  for (QAction *menu : fForm.menuBar()->actions())
    for (QAction *item : menu->menu()->actions())
      if (item->text() == QStringLiteral("替换(&R)"))
        replace = item;
  ASSERT_NE(replace, nullptr);
  for (const auto &c : cases) {
    fForm.Editor()->setPlainText("abc abc abc");
    QTextCursor cursor = fForm.Editor()->textCursor();
    cursor.setPosition(c.Anchor);
    cursor.setPosition(c.Position, QTextCursor::KeepAnchor);
    fForm.Editor()->setTextCursor(cursor);
    replace->trigger();
    auto *dialog = fForm.findChild<TQVFindDialog *>();
    ASSERT_NE(dialog, nullptr);
    const QList<QLineEdit *> edits = dialog->findChildren<QLineEdit *>();
    ASSERT_EQ(edits.size(), 2);
    // The first edit found takes the search text, the second the replacement. That order comes
    // from how the dialog builds its children, so rearranging them can swap the two.
    edits[0]->setText("abc");
    edits[1]->setText("xy");
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
      if (button->text() == QStringLiteral("全部替换(&A)"))
        button->click();
    EXPECT_EQ(fForm.EditorText().toStdString(), "xy xy xy") << c.Name;
    EXPECT_TRUE(fForm.Messages.isEmpty()) << c.Name << ": " << qPrintable(fForm.Messages.join('|'));
    fForm.Messages.clear();
  }
}

} // namespace
