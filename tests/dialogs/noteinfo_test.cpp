// The note information pop-up over the shipped "NoteInfoPanel" file.
#include "dialogs_fixture.h"

#include "base/model/tqvbaselocalcategorystore.h"
#include "base/settings/tqvbasenet.h"
#include "base/store/tqvlocalnotestore.h"
#include "ui/dialogs/tnoteinfopaneljuictrl.h"
#include "ui/forms/juicontrols.h"

#include <QLineEdit>

namespace {

// Opens the pop-up on a note made in the fixture's store and checks what it shows, opens and
// writes back. SetUp supplies service addresses and a note that is already synchronized; a test
// changes the note before OpenInfo, which fills the window. Two hooks replace the desktop: opened
// addresses land in Opened, and the pointer position is read from Cursor. The hide check runs as a
// timer task that the tests step by hand, and the count of live tasks shows whether it was
// dropped.
class NoteInfoTest : public DialogsTest {
protected:
  void SetUp() override {
    DialogsTest::SetUp();
    TServiceEndpoints e = TServiceEndpoints::Defaults();
    e.ApiProto = QStringLiteral("https://");
    e.MainSite = QStringLiteral("main.example.test");
    fNet.SetEndpoints(e);
    // The application holds a plain pointer to this member, so TearDown has to take it back.
    fApp.BaseAppData().Network = &fNet;
    fNote = MakeNote(QStringLiteral("clip"), QStringLiteral("<p>x</p>"));
    fNote->RemoteInfo.SourceUrl = QStringLiteral("https://example.org/page");
    // Starting from "nothing to send" lets a test see that an edit marked the note.
    fNote->LocalInfo.SyncOp = soLocalNone;
  }
  void TearDown() override {
    // The base goes first, so the network object is still reachable while the windows and the
    // account are taken down.
    DialogsTest::TearDown();
    fApp.BaseAppData().Network = nullptr;
  }
  TNoteInfoPanelJuiCtrl *OpenInfo() {
    auto *ctrl = Open<TNoteInfoPanelJuiCtrl>(QStringLiteral("NoteInfoPanel"), fUser.get());
    // The hooks are set before Execute, so nothing in the opening can reach the real desktop.
    ctrl->OpenAddress = [this](const QString &AAddress) { Opened << AAddress; };
    ctrl->CursorPos = [this] { return Cursor; };
    ctrl->Execute(fNote, 100, 100);
    return ctrl;
  }
  // The control must be a TvgQVJuiText, as the cast result is used directly.
  QString Text(QWidget *AControl) { return qobject_cast<TvgQVJuiText *>(AControl)->Text(); }

  TQVBaseNet fNet{&fApp};
  // The store owns the record; after UnloadAll this pointer dangles.
  PRT_Note fNote = nullptr;
  QStringList Opened;
  QPoint Cursor;
};

TEST_F(NoteInfoTest, APrivateNoteShowsNoSharingAndTakesTheShortHeight) {
  TNoteInfoPanelJuiCtrl *ctrl = OpenInfo();
  TNoteInfoPanelJuiData &d = ctrl->Data();
  EXPECT_EQ(Text(d.Text_ShareStatus), QStringLiteral("私有"));
  EXPECT_EQ(Text(d.Text_SyncStatus), QStringLiteral("已同步"));
  EXPECT_FALSE(d.Image_QRCode->isVisible());
  EXPECT_FALSE(d.Text_ShareAddr->isVisible());
  EXPECT_EQ(FormOf(ctrl)->height(), 200);
  EXPECT_EQ(d.Text_SrcUrl->text(), QStringLiteral("https://example.org/page"));
}

TEST_F(NoteInfoTest, ASharedNoteShowsItsAddressAndAQRCode) {
  fNote->RemoteInfo.Access = notePublic;
  fNote->RemoteInfo.QuivetRemoteID = QStringLiteral("n-7");
  fNote->LocalInfo.SyncOp = soLocalUpdate;
  TNoteInfoPanelJuiCtrl *ctrl = OpenInfo();
  TNoteInfoPanelJuiData &d = ctrl->Data();
  EXPECT_EQ(Text(d.Text_ShareStatus), QStringLiteral("共享"));
  EXPECT_EQ(Text(d.Text_SyncStatus), QStringLiteral("待同步"));
  // Only the start is compared, because the value after "?r=" is not fixed by this test.
  EXPECT_TRUE(
      ctrl->ShareAddress().startsWith(QStringLiteral("https://main.example.test/U/4242/N/n-7?r=")));
  EXPECT_TRUE(d.Image_QRCode->isVisible());
  EXPECT_FALSE(qobject_cast<TvgQVJuiImage *>(d.Image_QRCode.data())->Picture().isNull());
  ctrl->DoButtonClickEvent(QStringLiteral("txtShareAddr"));
  EXPECT_EQ(Opened, QStringList{ctrl->ShareAddress()});
}

TEST_F(NoteInfoTest, OnlyWebAddressesAreOpened) {
  TNoteInfoPanelJuiCtrl *ctrl = OpenInfo();
  for (const char *address : {"file:///bin/sh", "/usr/bin/xterm", "javascript:alert(1)",
                              "ftp://example.org/x", "https://", "  "}) {
    ctrl->Data().Text_SrcUrl->setText(QString::fromLatin1(address));
    ctrl->DoButtonClickEvent(QStringLiteral("btnOpenSrcUrl"));
  }
  EXPECT_TRUE(Opened.isEmpty()) << Opened.join(u' ').toStdString();
  // The spaces around the address must be gone when it is opened.
  ctrl->Data().Text_SrcUrl->setText(QStringLiteral(" http://example.org/a "));
  ctrl->DoButtonClickEvent(QStringLiteral("btnOpenSrcUrl"));
  EXPECT_EQ(Opened, QStringList{QStringLiteral("http://example.org/a")});
}

TEST_F(NoteInfoTest, AnEditedSourceIsWrittenThroughTheStore) {
  TNoteInfoPanelJuiCtrl *ctrl = OpenInfo();
  ctrl->Data().Text_SrcUrl->setText(QStringLiteral("https://example.org/other"));
  // setText does not emit editingFinished, so the signal is sent by hand.
  emit ctrl->Data().Text_SrcUrl->editingFinished();
  EXPECT_EQ(fNote->RemoteInfo.SourceUrl, QStringLiteral("https://example.org/other"));
  EXPECT_NE(fNote->LocalInfo.SyncOp, soLocalNone);
}

TEST_F(NoteInfoTest, TheHideCheckClosesWhenThePointerLeavesOrTheNoteIsFreed) {
  const int before = fApp.LiveTimerTasks(); // the account's own
  TNoteInfoPanelJuiCtrl *ctrl = OpenInfo();
  QPointer<TJuiDialogForm> form = FormOf(ctrl);
  ctrl->StartCheckHide();
  const QRect frame = form->frameGeometry();
  Cursor = QPoint(frame.left() - 1, frame.center().y());
  fApp.RunTimerTasks();
  EXPECT_TRUE(form->isVisible()) << "1 px outside still counts";
  // No editingFinished follows this edit, so the closing itself has to write it.
  ctrl->Data().Text_SrcUrl->setText(QStringLiteral("https://example.org/moved"));
  Cursor = QPoint(frame.left() - 3, frame.center().y());
  fApp.RunTimerTasks();
  // The form may be hidden or already deleted, so the QPointer is tested first.
  EXPECT_FALSE(form && form->isVisible());
  EXPECT_EQ(fNote->RemoteInfo.SourceUrl, QStringLiteral("https://example.org/moved"));
  EXPECT_EQ(fApp.LiveTimerTasks(), before);

  TNoteInfoPanelJuiCtrl *second = OpenInfo();
  QPointer<TJuiDialogForm> secondForm = FormOf(second);
  second->StartCheckHide();
  // With the pointer inside the window, only the freed note can cause the closing.
  Cursor = secondForm->frameGeometry().center();
  Store().NoteStore()->UnloadAll(); // the records are freed (sign-out)
  fApp.RunTimerTasks();
  EXPECT_FALSE(secondForm && secondForm->isVisible());
  EXPECT_EQ(fApp.LiveTimerTasks(), before);
}

TEST_F(NoteInfoTest, APopUpFreedEarlyLeavesNoTaskBehind) {
  const int before = fApp.LiveTimerTasks();
  TNoteInfoPanelJuiCtrl *ctrl = OpenInfo();
  ctrl->StartCheckHide();
  EXPECT_EQ(fApp.LiveTimerTasks(), before + 1);
  delete FormOf(ctrl);
  EXPECT_EQ(fApp.LiveTimerTasks(), before);
  // A task left behind would now call into the deleted controller.
  fApp.RunTimerTasks();
}

} // namespace
