// A mail handed over by the mail client's add-in becomes one note with its
// attachments, through the client's mail-import class.

#include "exchange/quivet_import_mail.h"
#include "exchange/qvoutlookservices.h"

#include "platform/ipcmessages.h"

#include "import_fixture.h"

#include <future>
#include <thread>

namespace {

class MailImportTest : public ImportTest {
protected:
  TQVOutlookServices services{
      [this](const TMailExchangeData &AMail, const QString &AFolder, QString &AError) {
        TQVImportFile_Mail importer(&fRecordingApp, nullptr, &fUser, AFolder, DefaultCategory());
        const bool made = importer.ImportMail(AMail, AFolder);
        AError = importer.ErrorMessage();
        return made;
      }};
};

TEST_F(MailImportTest, MailBecomesANoteWithItsAttachments) {
  QString error;
  const QString folder = NewMailExchangeFolder(error);
  ASSERT_FALSE(folder.isEmpty()) << qPrintable(error);
  WriteFile(folder + "a.txt", "alpha");
  WriteFile(folder + "big.bin", QByteArray(70000, 'x'));
  const QString body = "<p onclick=\"x()\">hi ]]> \r\n</p><script>alert(1)</script>";
  WriteFile(folder + kMailExchangeFileName,
            WriteMailExchangeXml({"", body, {"a.txt", "big.bin", "missing.txt"}}));
  fUser.SetMaxFileSize(65565);

  EXPECT_EQ(services.Import(folder + kMailExchangeFileName, qvplatform::QVSource_Outlook), 0)
      << qPrintable(services.LastError());
  PRT_Note note = NotesByTitle().value(QStringLiteral("未命名笔记"));
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->NoteCategory, DefaultCategory());
  EXPECT_EQ(Body(note), body) << "stored as markup, exactly";
  EXPECT_EQ(AttachData(note), (QMap<QString, QByteArray>{{"a.txt", "alpha"}}));
  EXPECT_TRUE(LogHas(FileSizeLimitMessage(65565)));
  EXPECT_FALSE(QFileInfo::exists(folder));
}

// The mail's note is made and its body stored under the record lock, so a
// sync run never meets the note without its body: while a sync thread holds
// the lock, the import waits before it makes the note.
TEST_F(MailImportTest, TheNoteIsMadeOnlyOnceTheRecordLockIsFree) {
  QString error;
  const QString folder = NewMailExchangeFolder(error);
  ASSERT_FALSE(folder.isEmpty()) << qPrintable(error);
  TQVImportFile_Mail importer(&fRecordingApp, nullptr, &fUser, folder, DefaultCategory());
  const int before = Notes().GetNoteCount();
  int whileHeld = -1;
  std::promise<void> taken;
  std::thread sync([&] {
    const std::lock_guard<std::recursive_mutex> held(Store().RecordLock());
    taken.set_value();
    // Time for the import to reach the lock; it waits there until this ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    whileHeld = Notes().GetNoteCount();
  });
  taken.get_future().wait();
  EXPECT_TRUE(importer.ImportMail({"held", "<p>held</p>", {}}, folder))
      << qPrintable(importer.ErrorMessage());
  sync.join();
  EXPECT_EQ(whileHeld, before) << "no note while the lock is held";
  PRT_Note note = NotesByTitle().value(QStringLiteral("held"));
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(Body(note), "<p>held</p>");
}

} // namespace
