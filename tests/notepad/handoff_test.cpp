// The hand-off of a saved file to the client, against a stand-in client
// window on the client's window class, served by its own thread as the real
// client's window is served by its own process.
#include "notepad/qvnotepadform.h"
#include "notepad/tqvnotepadapp.h"

#include "fakeclient.h"
#include "testenv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Runs the application and reads the conversation from the client's side. In Messages(), 338 is
// the question about the sign-in state, 513 carries a file path and 337 the sign-in answer. The
// two replaced hooks only count: the sign-in window claims to have opened but signs nobody in, and
// the client fails to start.
class HandOff : public ::testing::Test {
protected:
  void SetUp() override {
    fApp.ShowUILoginWindow = [this] {
      ++fLoginWindows;
      return true;
    };
    fApp.StartQuivet = [this] {
      ++fStarts;
      return false;
    };
    fFile = QDir(qvtest::makeTempDir()).filePath(QStringLiteral("笔记.txt"));
    QFile file(fFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("text\n");
  }

  TQVNotepadApp fApp;
  QString fFile;
  int fLoginWindows = 0;
  int fStarts = 0;
};

TEST_F(HandOff, SignedInClientGetsThePathAtOnce) {
  FakeClient client(3);
  ASSERT_TRUE(client.IsListening());
  QString notified;
  fApp.OnNotifySaveFileToQuivet = [&](const QString &APath) { notified = APath; };
  EXPECT_TRUE(fApp.SaveFileToQuivet(fFile));
  EXPECT_EQ(client.Messages(), QStringList({"338", "513:" + fFile}));
  EXPECT_EQ(notified, fFile);
  EXPECT_EQ(fLoginWindows, 0);
  EXPECT_EQ(fStarts, 0);
}

TEST_F(HandOff, NobodySignedInDelaysTheFileUntilTheSignIn) {
  FakeClient client(2);
  // False means not delivered yet, not lost: the path is kept until someone signs in.
  EXPECT_FALSE(fApp.SaveFileToQuivet(fFile));
  EXPECT_EQ(client.Messages(), QStringList({"338"}));
  EXPECT_EQ(fLoginWindows, 1);
  EXPECT_EQ(fApp.DelaySaveFile(), fFile);

  const QString answer = QStringLiteral(R"({"errorCode":0,"userId":"u"})");
  fApp.NotifyQuivetLoginUser(answer);
  EXPECT_EQ(client.Messages(), QStringList({"338", "337:" + answer, "338", "513:" + fFile}));
  EXPECT_TRUE(fApp.DelaySaveFile().isEmpty());
}

TEST_F(HandOff, ADelayedFileDeletedBeforeTheSignInIsDropped) {
  FakeClient client(1);
  fApp.SaveFileToQuivet(fFile);
  ASSERT_TRUE(QFile::remove(fFile));
  fApp.NotifyQuivetLoginUser(QStringLiteral("{}"));
  // The sign-in answer is still passed on; with its file gone, the hand-off ends before the state
  // is asked again.
  EXPECT_EQ(client.Messages(), QStringList({"338", "337:{}"}));
  EXPECT_TRUE(fApp.DelaySaveFile().isEmpty());
}

TEST_F(HandOff, AMissingClientIsStartedAndGetsTheFileWhenSignedIn) {
  std::unique_ptr<FakeClient> client;
  fApp.StartQuivet = [&] {
    // The constructor waits until the window has been set up, so the client can be asked as soon
    // as this hook returns.
    client = std::make_unique<FakeClient>(3);
    return true;
  };
  EXPECT_TRUE(fApp.SaveFileToQuivet(fFile));
  ASSERT_TRUE(client);
  EXPECT_EQ(client->Messages(), QStringList({"338", "513:" + fFile}));
  EXPECT_EQ(fLoginWindows, 0);
}

TEST_F(HandOff, TheClientBesideTheNotepadIsStartedHiddenThenGetsTheFile) {
  // The client program: it leaves its arguments beside itself, and the
  // stand-in window opens once they are there.
  const QString folder = qvtest::makeTempDir(QStringLiteral("bin"));
  const QString program = QDir(folder).filePath(QStringLiteral("quivet"));
  QFile script(program);
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.args\"\n");
  script.close();
  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  FakeClient client(3, program + ".args");

  // A separate application, because the fixture's own has StartQuivet replaced and would not run
  // the program.
  TQVNotepadApp app;
  app.SetProgramFolder(folder);
  EXPECT_EQ(app.QuivetExeUrl(), program);
  EXPECT_TRUE(app.SaveFileToQuivet(fFile));
  EXPECT_EQ(client.Messages(), QStringList({"338", "513:" + fFile}));
  QFile arguments(program + ".args");
  ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
  EXPECT_EQ(arguments.readAll(), "/tray\n");
}

TEST_F(HandOff, NoClientProgramFailsWithoutASignInWindow) {
  EXPECT_FALSE(fApp.SaveFileToQuivet(fFile));
  EXPECT_EQ(fStarts, 1);
  EXPECT_EQ(fLoginWindows, 0);
  EXPECT_TRUE(fApp.DelaySaveFile().isEmpty());
}

TEST_F(HandOff, APathTooLongForTheMessageIsRefusedWhole) {
  FakeClient client(3);
  EXPECT_FALSE(fApp.SaveFileToQuivet("/" + QString(5000, u'a')));
  EXPECT_FALSE(fApp.NotifySaveFileToQuivet("/" + QString(4095, u'a')));
  EXPECT_TRUE(client.Messages().isEmpty());
}

TEST_F(HandOff, ALateHandOffOfAnotherFileDoesNotMarkTheOpenDocument) {
  FakeClient client(2);
  ASSERT_TRUE(fApp.Initialize());
  TMainForm *form = fApp.MainForm();
  ASSERT_TRUE(form->OpenDocument(fFile));
  form->SaveDocumentToQuivet();
  EXPECT_EQ(fApp.DelaySaveFile(), fFile);

  const QString other = QDir(qvtest::makeTempDir()).filePath("b.txt");
  QFile(fFile).copy(other);
  ASSERT_TRUE(form->OpenDocument(other));
  // The client takes the first file while the second is open, so the mark must go by path and not
  // land on whatever document is current.
  fApp.NotifyQuivetLoginUser(QStringLiteral("{}"));
  EXPECT_EQ(client.Messages().last(), "513:" + fFile);
  EXPECT_FALSE(form->IsCurrentVersionImportQuivet());

  form->SaveDocumentToQuivet();
  EXPECT_EQ(client.Messages().last(), "513:" + other);
  EXPECT_TRUE(form->IsCurrentVersionImportQuivet());
  // Handed over and unchanged since: a second time does nothing.
  const int count = int(client.Messages().size());
  form->SaveDocumentToQuivet();
  EXPECT_EQ(client.Messages().size(), count);
}

// Whole TDateTime values fall on midnight and hours are fractions of 24: on day 46000, 9 and 11
// o'clock share a number, while 13 o'clock has another.
TEST(DataReport, TheDayNumberChangesAtNoon) {
  const TDateTime day = 46000;
  EXPECT_NE(TQVNotepadApp::ReportDayNumber(day + 11.0 / 24),
            TQVNotepadApp::ReportDayNumber(day + 13.0 / 24));
  EXPECT_EQ(TQVNotepadApp::ReportDayNumber(day + 9.0 / 24),
            TQVNotepadApp::ReportDayNumber(day + 11.0 / 24));
}

} // namespace
