// A picture added to a note with the editor's 添加附件, in the assembled
// client on a virtual X server of the test's own (tests/common/xvfbtest.sh),
// the button clicked with the server's own pointer (XTest) as a person's
// mouse clicks it.  Read where a person meets it: the screen where the
// attachment panel's new row draws its icon, which shows something from the
// moment the row shows and the picture's thumbnail as soon as that is made,
// without the note being opened again.
#include "mainwindowfixture.h"
#include "xdesktop.h"

#include <QFileInfo>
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
  // The row the panel shows, and whether it was made before the thumbnail
  // was there: a row the panel happens to make anew later (the note saved
  // or opened again) reads the thumbnail by itself.
  QListWidgetItem *row = nullptr;
  bool rowBeforeThumb = false;
  QString thumb;
  const auto watchRow = [&] {
    if (list->count() != 1)
      return false;
    if (const std::vector<TStoredAttach> stored = StoredAttachments(note);
        thumb.isEmpty() && stored.size() == 1)
      thumb = User()->LocalStore()->Attachs()->GetAttachThumbLocalUrl(stored[0].ID);
    if (list->item(0) != row) {
      row = list->item(0);
      rowBeforeThumb = !thumb.isEmpty() && !QFileInfo::exists(thumb);
    }
    return !thumb.isEmpty();
  };
  ASSERT_TRUE(qvtest::waitUntil([&] { return list->isVisible() && watchRow(); }, kWait))
      << "the panel lists the new attachment";
  ASSERT_TRUE(rowBeforeThumb) << "the thumbnail was there before the row";
  const QImage first =
      SettledScreen(AttachIconArea(list, row).translated(list->viewport()->mapToGlobal(QPoint())));
  EXPECT_FALSE(first.isNull() || IsBlank(first)) << "the row's icon is blank";
  EXPECT_TRUE(qvtest::waitUntil(
      [&] { return watchRow() && rowBeforeThumb && AttachIconShows(list, row, thumb); }, kWait))
      << "the row shows the picture's thumbnail";
  KeepScreen(QStringLiteral("attach-icon"));
}

} // namespace
