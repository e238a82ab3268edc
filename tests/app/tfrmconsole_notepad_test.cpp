// The notepad's file handed to the command window through its socket, as
// the notepad sends it: the file becomes a note of the signed-in account,
// tied to the file, through the account's real import manager.
#include "app/tfrmconsole.h"

#include "base/bases/tqvbaseusersession.h"
#include "platform/ipcmessages.h"
#include "platform/quivetappcmd.h"

#include "import_fixture.h"

#include "outsidecall.h"
#include "signedinsession.h"

#include <QDir>

using namespace qvplatform;

namespace {

using qvtest::SignedInSession;

class NotepadFileTest : public ImportTest {
protected:
  void SetUp() override {
    ImportTest::SetUp();
    fUser.ImportMgr = &fImporter;
    fSession.User = &fUser;
    fApp.BaseAppData().UserSession = &fSession;
    fApp.BaseAppData().UIMgr = &fUI;
    ASSERT_TRUE(fConsole.Listen());
  }
  void TearDown() override {
    ASSERT_TRUE(qvtest::waitUntil([this] { return !fImporter.Busy(); }));
    fApp.BaseAppData().UIMgr = nullptr;
    fApp.BaseAppData().UserSession = nullptr;
    fUser.ImportMgr = nullptr;
    ImportTest::TearDown();
  }

  // The notepad's send: the path in its 4,096-byte buffer.
  std::optional<int64_t> HandOver(const QString &APath) {
    QByteArray text = APath.toUtf8();
    text.append(QByteArray(2, '\0'));
    return qvtest::SendFromOutside(WM_COPYDATA, QuivetAppData_NotepadFile, 0, text);
  }

  // Waits for the import's closing balloon.
  bool ImportDone(int ACount) {
    return qvtest::waitUntil([this, ACount] { return fUI.Balloons.size() == ACount; });
  }

  TNoteImportManager fImporter{&fApp, &fUser};
  SignedInSession fSession{&fApp};
  TfrmConsole fConsole{fApp, fWindows};
};

TEST_F(NotepadFileTest, TheSavedFileBecomesTheAccountsNoteTiedToTheFile) {
  const QString path = File(QStringLiteral("记事 1.txt"), "first line\nsecond\n");
  ASSERT_EQ(HandOver(path), std::optional<int64_t>(1)) << "the notepad marks its text handed over";
  ASSERT_TRUE(ImportDone(1));
  EXPECT_EQ(fUI.Balloons.value(0), QStringLiteral("提示|保存到云端成功")) << "a notepad import";
  PRT_Note note = NotesByTitle().value(QStringLiteral("记事 1.txt"));
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(Body(note), QStringLiteral("<p>first line</p>\r\n<p>second</p>"));
  EXPECT_EQ(note->NoteCategory, DefaultCategory());

  // The notepad saves the same file again: the same note takes the text.
  WriteFile(path, "changed\n");
  ASSERT_EQ(HandOver(path), std::optional<int64_t>(1));
  ASSERT_TRUE(ImportDone(2));
  EXPECT_EQ(NotesByTitle().size(), 1);
  EXPECT_EQ(Body(NotesByTitle().value(QStringLiteral("记事 1.txt"))),
            QStringLiteral("<p>changed</p>"));
}

TEST_F(NotepadFileTest, OnlyAnAbsolutePathOfAnExistingRegularFileIsTaken) {
  File(QStringLiteral("here.txt"), "text\n");
  const QString folderWithTxtName = fDir + QStringLiteral("/folder.txt");
  ASSERT_TRUE(QDir().mkpath(folderWithTxtName));
  for (const QString &path : {QStringLiteral("here.txt"), fDir + QStringLiteral("/gone.txt"),
                              folderWithTxtName, QString()}) {
    EXPECT_EQ(HandOver(path), std::optional<int64_t>(0)) << qPrintable(path);
  }
  // A taken file afterwards shows that nothing refused was queued.
  ASSERT_EQ(HandOver(fDir + QStringLiteral("/here.txt")), std::optional<int64_t>(1));
  ASSERT_TRUE(ImportDone(1));
  EXPECT_EQ(NotesByTitle().keys(), QStringList{QStringLiteral("here.txt")});
}

TEST_F(NotepadFileTest, WithNobodySignedInTheFileIsNotTaken) {
  fSession.User = nullptr;
  const QString path = File(QStringLiteral("kept.txt"), "text\n");
  EXPECT_EQ(HandOver(path), std::optional<int64_t>(0))
      << "the notepad keeps the file for a sign-in";
  fSession.User = &fUser;
  EXPECT_EQ(HandOver(path), std::optional<int64_t>(1));
  ASSERT_TRUE(ImportDone(1));
  EXPECT_EQ(NotesByTitle().keys(), QStringList{QStringLiteral("kept.txt")});
}

} // namespace
