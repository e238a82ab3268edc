// A refused attachment on a virtual X server of the test's own with no
// tray host and no notification service (a desktop that shows no balloon):
//  - a file over the account's largest attachment (the service's figure 1,
//    read as 1 MB), added with 添加附件, is told over the main window;
//  - an attachment the service refuses with 413 when the sync sends it is
//    told over the main window too;
//  - so is one the background upload of a saved note meets the 413 for,
//    with no sync run; and the next run, pressed once the service has room
//    again, still tells it and then sends the attachment.
// Both are read on the display's pixels, where a person meets them.
#include "mainwindowfixture.h"

#include <QJsonArray>
#include <QListWidget>

namespace {

QString WriteFile(const QString &AName, qsizetype ASize) {
  const QString path = qvtest::makeTempDir(QStringLiteral("files")) + u'/' + AName;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(ASize, 'x')) != ASize)
    return {};
  return path;
}

class AttachRefusedEndToEnd : public MainWindowEndToEnd {
protected:
  // The service's figure for the account's largest attachment.
  void SetLargestAttachment(qint64 AFigure) {
    const QJsonObject state = fService.Control("GET", QStringLiteral("/control/state")).toObject();
    for (const QJsonValue &account : state.value(u"accounts").toArray())
      if (account[u"login"].toString() == kLogin)
        fService.Control("POST", QStringLiteral("/control/quota"),
                         {{"userId", account[u"userId"]}, {"maxAttachmentSize", AFigure}});
  }
  // Adds AFile to the shown note with 添加附件 and its file picker.
  void AddAttachment(const QString &AFile) {
    PickInNextFileDialog(AFile, QStringLiteral("attachrefused-picker"));
    PostClick(Main()->Control(QStringLiteral("btnAddAttachment")));
  }
  // The notice over the main window that tells AText, on the display.
  void ExpectNoticeTelling(const QString &AText, const QString &APicture) {
    TJuiDialogForm *notice = nullptr;
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
          notice = ShownNotice();
          return notice && NoticeText(notice).contains(AText) && notice->windowHandle() &&
                 notice->windowHandle()->isExposed();
        },
        kWait))
        << "no notice tells " << AText.toStdString()
        << "; shown: " << NoticeText(ShownNotice()).toStdString();
    KeepScreen(APicture);
    ExpectNoticeOverMainWindow(notice);
  }
  // A new note from the toolbar, given a small file with 添加附件, which its
  // attachment list then shows.
  void NewNoteWithSmallAttachment() {
    const PRT_Note note = NewNoteFromToolbar();
    ASSERT_NE(note, nullptr);
    const QString small = WriteFile(QStringLiteral("small.bin"), 1000);
    ASSERT_FALSE(small.isEmpty());
    AddAttachment(small);
    auto *list = Main()->findChild<QListWidget *>(QStringLiteral("AttachList"));
    ASSERT_TRUE(list && qvtest::waitUntil([list] { return list->count() == 1; }, kWait))
        << "the file became an attachment";
  }
};

class AttachOverLimitEndToEnd : public AttachRefusedEndToEnd {};
class AttachServiceRefusedEndToEnd : public AttachRefusedEndToEnd {};
class AttachBackgroundRefusedEndToEnd : public AttachRefusedEndToEnd {
protected:
  // The file names of every attachment the service holds for the account.
  QStringList ServiceAttachments() {
    QStringList names;
    const QJsonObject state = fService.Control("GET", QStringLiteral("/control/state")).toObject();
    for (const QJsonValue &account : state.value(u"accounts").toArray())
      for (const QJsonValue &note : account[u"notes"].toArray())
        for (const QJsonValue &attach : note[u"attachments"].toArray())
          names << attach[u"filename"].toString();
    return names;
  }
};

TEST_F(AttachOverLimitEndToEnd, AFileOverTheLimitIsToldOverTheMainWindowWithoutATray) {
  SetLargestAttachment(1);
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  // The figure comes with the account's details, a while after the sign-in.
  ASSERT_TRUE(qvtest::waitUntil([this] { return User()->MaxFileSize() == 1; }, kWait));
  const PRT_Note note = NewNoteFromToolbar();
  ASSERT_NE(note, nullptr);
  const QString big = WriteFile(QStringLiteral("big.bin"), (1 << 20) + 1);
  ASSERT_FALSE(big.isEmpty());

  AddAttachment(big);
  ASSERT_NO_FATAL_FAILURE(ExpectNoticeTelling(QStringLiteral("最大附件大小为 1 MB"),
                                              QStringLiteral("attach-over-limit")));
  auto *list = Main()->findChild<QListWidget *>(QStringLiteral("AttachList"));
  EXPECT_TRUE(!list || list->count() == 0) << "the refused file is no attachment";
}

TEST_F(AttachServiceRefusedEndToEnd, AnAttachmentTheServiceRefusesIsToldOverTheMainWindow) {
  fService.AddFault({{"method", "POST"}, {"path", "note-attachment"}, {"status", 413}});
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  ASSERT_NO_FATAL_FAILURE(NewNoteWithSmallAttachment());

  // 同步, or the run the client started itself meanwhile, sends it.
  PostClick(Main()->Control(QStringLiteral("btnSync")));
  ASSERT_NO_FATAL_FAILURE(ExpectNoticeTelling(QStringLiteral("云端空间不足"),
                                              QStringLiteral("attach-service-refused")));
}

TEST_F(AttachBackgroundRefusedEndToEnd, ARefusalOutsideARunIsToldAndTheNextRunKeepsIt) {
  fService.AddFault({{"method", "POST"}, {"path", "note-attachment"}, {"status", 413}});
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  // The sign-in's run is over before the file comes.
  ASSERT_TRUE(qvtest::waitUntil([this] { return RunsStarted() > 0 && Idle(); }, kWait));
  const int runs = RunsStarted();
  ASSERT_NO_FATAL_FAILURE(NewNoteWithSmallAttachment());
  // Moving on to another new note saves this one, which then goes up in
  // the background, with no run to tell its end.
  ASSERT_NE(NewNoteFromToolbar(), nullptr);
  ASSERT_NO_FATAL_FAILURE(ExpectNoticeTelling(QStringLiteral("云端空间不足"),
                                              QStringLiteral("attach-background-refused")));
  EXPECT_EQ(RunsStarted(), runs) << "a sync run told it, not the background upload";
  EXPECT_TRUE(ServiceAttachments().isEmpty());

  // The service has room again; the notice has gone.  同步 does not forget
  // the refusal: its run tells it, and the run it asks for sends the file.
  fService.ClearFaults();
  ASSERT_TRUE(qvtest::waitUntil([] { return ShownNotice() == nullptr; }, kWait));
  ASSERT_TRUE(qvtest::waitUntil([this] { return Idle(); }, kWait));
  PostClick(Main()->Control(QStringLiteral("btnSync")));
  ASSERT_NO_FATAL_FAILURE(ExpectNoticeTelling(QStringLiteral("云端空间不足"),
                                              QStringLiteral("attach-background-next-run")));
  EXPECT_TRUE(qvtest::waitUntil(
      [this] { return ServiceAttachments().contains(QStringLiteral("small.bin")); }, kWait))
      << "the file went up once the service had room";
}

} // namespace
