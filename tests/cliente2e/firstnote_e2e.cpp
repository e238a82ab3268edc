// The first sign-in on an account that already has notes, with no note
// opened before on this machine: the main window opens on the note the list
// shows at its top, the most recently changed one, not the oldest.
#include "clientfixture.h"

#include "sync/thttpsession.h"

#include <QJsonArray>

namespace {

const QString kOldest = QStringLiteral("最早的笔记");
const QString kMiddle = QStringLiteral("去年的笔记");
const QString kNewest = QStringLiteral("最新的笔记");

class FirstNoteEndToEnd : public ClientEndToEnd {
protected:
  // Another device of the account wrote the notes before this sign-in.
  void WrittenOnAnotherDevice(const QString &ATitle, const QString &AUpdated) {
    THttpSession phone(fApp.get());
    phone.AddHeader(QStringLiteral("Authorization:") + fService.SignIn(kLogin, kPassword));
    QJsonValue reply;
    phone.PostJson(fService.BaseUrl() + QStringLiteral("/v2/note"),
                   QJsonObject{{"title", ATitle},
                               {"tags", QJsonArray()},
                               {"createTime", AUpdated},
                               {"updateTime", AUpdated},
                               {"content", QStringLiteral("<p>%1</p>").arg(ATitle)}},
                   reply);
    ASSERT_FALSE(reply[u"id"].toString().isEmpty()) << ATitle.toStdString();
  }
  // The title of the note in the list's top row.
  QString TopRowTitle() const {
    TvgVirtualListBox *list = dynamic_cast<TfrmMain *>(UI()->MainForm())->NoteListControl();
    for (int i = 0; i < list->NodeCount(); ++i)
      if (PvgVirtualListNode node = list->GetNode(i);
          node->VirtualItemType == TMainForm_NoteListCtrl::NodeNote)
        return static_cast<PNoteListUIVirtualNode>(node->VirtualItemObject)
            ->Note->RemoteInfo.NoteTitle;
    return QStringLiteral("<no row>");
  }
  QString TitleBox() const {
    auto *main = dynamic_cast<TfrmMain *>(UI()->MainForm());
    auto *box =
        main ? qobject_cast<QLineEdit *>(main->Control(QStringLiteral("edtNoteTitle"))) : nullptr;
    return box ? box->text() : QStringLiteral("<no title box>");
  }
};

TEST_F(FirstNoteEndToEnd, TheFirstSignInOpensTheListsTopRow) {
  // Written oldest first, so the oldest is also the first one stored here.
  ASSERT_NO_FATAL_FAILURE(WrittenOnAnotherDevice(kOldest, QStringLiteral("2019-03-01T08:00:00Z")));
  ASSERT_NO_FATAL_FAILURE(WrittenOnAnotherDevice(kNewest, QStringLiteral("2024-05-02T09:30:00Z")));
  ASSERT_NO_FATAL_FAILURE(WrittenOnAnotherDevice(kMiddle, QStringLiteral("2023-11-20T18:00:00Z")));
  SignInAsTheNotepadDoes();
  // The sign-in's own sync brings the notes down before the person opens
  // the main window.
  ASSERT_TRUE(qvtest::waitUntil(
      [this] {
        return HasNoteTitled(kOldest) && HasNoteTitled(kMiddle) && HasNoteTitled(kNewest) &&
               !User()->IsSyncing();
      },
      kWait))
      << Titles().join(u' ').toStdString();

  Post(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_ShowOrLogin, 0);
  ASSERT_TRUE(qvtest::waitUntil([this] { return IsShown(UI()->MainForm()); }, kWait));
  EXPECT_TRUE(qvtest::waitUntil(
      [this] { return TopRowTitle() == kNewest && TitleBox() == kNewest; }, kWait))
      << "the top row: " << TopRowTitle().toStdString()
      << "; the editor's title: " << TitleBox().toStdString();
  EXPECT_EQ(MainEditor()->Note(), NoteTitled(kNewest));
}

} // namespace
