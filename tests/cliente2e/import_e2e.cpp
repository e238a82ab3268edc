// A person's import of a large file in the assembled client: the File
// menu's ENEX import and the file picker, the progress window that the
// run opens (its count of notes), and its cancel, which stops the run at
// the next note and keeps the notes made until then.
#include "clientfixture.h"

#include "app/timportprogressjuictrl.h"
#include "base/bases/tqvbaseimportmgr.h"
#include "ui/forms/juicontrols.h"
#include "ui/forms/juiwindow.h"

#include <QTest>

namespace {

constexpr int kFileNotes = 50000;

// Far more notes than the run can make before the test cancels it, even
// on a fast machine without sanitizers.
QString WriteLargeEnex(const QString &AFolder) {
  const QString path = AFolder + QStringLiteral("/many.enex");
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    return {};
  file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<en-export>\n");
  for (int i = 0; i < kFileNotes; ++i)
    file.write("<note><title>Imported " + QByteArray::number(i) +
               "</title><content><![CDATA[<en-note><div>A short note.</div></en-note>]]>"
               "</content></note>\n");
  file.write("</en-export>\n");
  return path;
}

TJuiDialogForm *ShownImportProgress() {
  for (QWidget *widget : QApplication::topLevelWidgets()) {
    auto *form = qobject_cast<TJuiDialogForm *>(widget);
    if (form && form->isVisible() && dynamic_cast<TImportProgressJuiCtrl *>(form->FormCtrl()))
      return form;
  }
  return nullptr;
}

QString ShownCount(TJuiDialogForm *AForm) {
  auto *count =
      AForm ? AForm->findChild<TvgQVJuiText *>(QStringLiteral("txtImportCount")) : nullptr;
  return count ? count->Text() : QString();
}

using ImportEndToEnd = ClientEndToEnd;

TEST_F(ImportEndToEnd, ProgressShowsTheNotesMadeAndCancelStopsTheRunKeepingThem) {
  SignInAsTheNotepadDoes();
  UI()->AppController->TrayIconClick();
  ASSERT_TRUE(qvtest::waitUntil([this] { return IsShown(UI()->MainForm()); }, kWait));
  const int32_t notesBefore = NoteCount();
  const QString file = WriteLargeEnex(qvtest::makeTempDir(QStringLiteral("files")));
  ASSERT_FALSE(file.isEmpty());

  PickInNextFileDialog(file, QStringLiteral("import-dialog"));
  ASSERT_NO_FATAL_FAILURE(ClickMainMenu(
      {QStringLiteral("文件"), QStringLiteral("导入"), QStringLiteral("导入EverNote文件")}));

  // The window shows once notes are being made, with their count.
  QPointer<TJuiDialogForm> progress;
  ASSERT_TRUE(qvtest::waitUntil(
      [&progress] {
        progress = ShownImportProgress();
        return progress && ShownCount(progress) != ImportedNotesText(0);
      },
      kWait));
  EXPECT_TRUE(ShownCount(progress).startsWith(QStringLiteral("已导入 ")));
  KeepPicture(progress, QStringLiteral("import-progress"));

  auto *cancel = progress->findChild<TvgQVJuiRect *>(QStringLiteral("btnCancel"));
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(cancel, Qt::LeftButton);
  TQVBaseImportMgr *importer = User()->Importer();
  ASSERT_TRUE(qvtest::waitUntil([&progress] { return progress.isNull(); }, kWait))
      << "the window closes once the run has stopped";

  const int32_t kept = NoteCount() - notesBefore;
  EXPECT_GT(kept, 0) << "the notes made before the cancel stay";
  EXPECT_LT(kept, kFileNotes) << "the run stopped inside the file";
  EXPECT_EQ(kept, importer->NotesImported()) << "every note counted is in the store";
  EXPECT_TRUE(HasNoteTitled(QStringLiteral("Imported 0")));
  EXPECT_FALSE(HasNoteTitled(QStringLiteral("Imported %1").arg(kFileNotes - 1)));
}

} // namespace
