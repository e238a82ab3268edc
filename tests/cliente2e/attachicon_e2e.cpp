// A picture added to a note with the editor's 添加附件, in the assembled
// client on a virtual X server of the test's own (tests/common/xvfbtest.sh),
// the button clicked with the server's own pointer (XTest) as a person's
// mouse clicks it.  Read where a person meets it: the screen where the
// attachment panel's new row draws its icon, which shows something from the
// moment the row shows and the picture's thumbnail as soon as that is made,
// without the note being opened again.
#include "mainwindowfixture.h"
#include "xdesktop.h"

#include <QImage>
#include <QPainter>

#include <vector>

namespace {

class AttachIconEndToEnd : public MainWindowEndToEnd {
protected:
  void SetUp() override {
    MainWindowEndToEnd::SetUp();
    ASSERT_TRUE(fDesktop.Connect());
    ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  }

  XDesktop fDesktop;
};

// A picture a thumbnail of which cannot pass for a file-type icon: red,
// with a blue band across its middle.
QString BandedPicture(const QString &AFolder) {
  QImage picture(64, 64, QImage::Format_RGB32);
  picture.fill(Qt::red);
  QPainter(&picture).fillRect(0, 24, 64, 16, Qt::blue);
  const QString path = AFolder + QStringLiteral("/banded.png");
  return picture.save(path) ? path : QString();
}

TEST_F(AttachIconEndToEnd, TheNewRowShowsThePicturesThumbnailOnceItIsMade) {
  const PRT_Note note = NewNoteFromToolbar();
  ASSERT_NE(note, nullptr);
  const QString picture = BandedPicture(qvtest::makeTempDir(QStringLiteral("files")));
  ASSERT_FALSE(picture.isEmpty());

  PickInNextFileDialog(picture, QStringLiteral("attach-icon-picker"));
  ASSERT_TRUE(ClickByHand(fDesktop, Main()->Control(QStringLiteral("btnAddAttachment"))));
  QListWidget *list = AttachPanelList();
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(qvtest::waitUntil([&] { return list->isVisible() && list->count() == 1; }, kWait))
      << "the panel lists the new attachment";
  const QImage first = SettledScreen(
      AttachIconArea(list, list->item(0)).translated(list->viewport()->mapToGlobal(QPoint())));
  EXPECT_FALSE(first.isNull() || IsBlank(first)) << "the row's icon is blank";

  const std::vector<TStoredAttach> stored = StoredAttachments(note);
  ASSERT_EQ(stored.size(), 1u);
  const QString thumb = User()->LocalStore()->Attachs()->GetAttachThumbLocalUrl(stored[0].ID);
  EXPECT_TRUE(qvtest::waitUntil(
      [&] { return list->count() == 1 && AttachIconShows(list, list->item(0), thumb); }, kWait))
      << "the row shows the picture's thumbnail";
  KeepScreen(QStringLiteral("attach-icon"));
}

} // namespace
