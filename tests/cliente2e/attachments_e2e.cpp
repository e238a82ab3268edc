// Attachments in the assembled client, as a person meets them:
//  - a note with a picture added by the editor's 添加附件..., exported from
//    its row's menu (导出, the file picker), imported back from the same
//    menu (导入), then 同步: the service's records must show each of the
//    two notes linking pictures of its own attachments (a copy that links
//    the original's would show none of them in the editor, which finds a
//    picture among the note's own attachments);
//  - a note with more attachments than fit beside each other: the panel
//    under the editor shows its first two rows whole.
// The editor page is played by the test (editorpagefixture.h).
#include "editorpagefixture.h"

#include <QImage>
#include <QJsonArray>
#include <QListWidget>
#include <QRegularExpression>

#include <algorithm>

namespace {

const QString kAlbumTitle = QStringLiteral("相册");

class AttachmentsEndToEnd : public EditorPageEndToEnd {
protected:
  // The service's notes titled kAlbumTitle.
  QList<QJsonObject> ServiceAlbums() {
    QList<QJsonObject> albums;
    const QJsonObject state = fService.Control("GET", QStringLiteral("/control/state")).toObject();
    for (const QJsonValue &account : state.value(u"accounts").toArray())
      for (const QJsonValue &note : account[u"notes"].toArray())
        if (note[u"title"].toString() == kAlbumTitle)
          albums << note.toObject();
    return albums;
  }
};

// One application object per process: each row has a fixture of its own.
class AttachmentCopyEndToEnd : public AttachmentsEndToEnd {};
class AttachmentPanelEndToEnd : public AttachmentsEndToEnd {};

QString RedPicture(const QString &AFolder) {
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::red);
  const QString path = AFolder + QStringLiteral("/red.png");
  return picture.save(path) ? path : QString();
}

QStringList LinkedIds(const QJsonObject &ANote) {
  QStringList ids;
  static const QRegularExpression link(QStringLiteral("<img[^>]* src=\"[^\"]*/([^/\"]+)\""));
  for (const auto &match : link.globalMatch(ANote.value(u"content").toString()))
    ids << match.captured(1);
  return ids;
}

QStringList AttachmentIds(const QJsonObject &ANote) {
  QStringList ids;
  for (const QJsonValue &attach : ANote.value(u"attachments").toArray())
    ids << attach[u"globalId"].toString() << attach[u"id"].toString();
  return ids;
}

TEST_F(AttachmentCopyEndToEnd, AnImportedOwnFileLinksPicturesOfItsOwn) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  const QString folder = qvtest::makeTempDir(QStringLiteral("files"));
  const QString picture = RedPicture(folder);
  ASSERT_FALSE(picture.isEmpty());

  ASSERT_NO_FATAL_FAILURE(NewNote(QStringLiteral("<p>相册</p>")));
  PickInNextFileDialog(picture, QStringLiteral("attach-picker"));
  PostClick(Main()->Control(QStringLiteral("btnAddAttachment")));
  ASSERT_TRUE(
      qvtest::waitUntil([this] { return fPage.Html.contains(QLatin1String("<img")); }, kWait))
      << "the picture never reached the page";

  const QString file = folder + QStringLiteral("/album.quivet");
  ASSERT_NO_FATAL_FAILURE(ClickListedNote(kAlbumTitle, Qt::RightButton));
  PickInNextFileDialog(file, QStringLiteral("export-picker"));
  ASSERT_NO_FATAL_FAILURE(ClickMenuRows({QStringLiteral("导出")}));
  ASSERT_TRUE(qvtest::waitUntil([&file] { return QFile::exists(file); }, kWait))
      << "no export file";
  const int32_t notes = NoteCount();
  ASSERT_NO_FATAL_FAILURE(ClickListedNote(kAlbumTitle, Qt::RightButton));
  PickInNextFileDialog(file, QStringLiteral("import-picker"));
  ASSERT_NO_FATAL_FAILURE(ClickMenuRows({QStringLiteral("导入")}));
  ASSERT_TRUE(qvtest::waitUntil([&] { return NoteCount() == notes + 1; }, kWait))
      << "the file made no note";

  ASSERT_TRUE(qvtest::waitUntil([this] { return Idle(); }, kWait));
  const int runs = RunsStarted();
  PostClick(Main()->Control(QStringLiteral("btnSync")));
  ASSERT_TRUE(qvtest::waitUntil([&] { return RunsStarted() > runs; }, kWait)) << "同步 ran no sync";
  // A sync the import asked for may replace the run, and an import that
  // ends while the run goes leaves its pictures to the next one, which a
  // person starts with 同步 again: the records are read once both notes are
  // up with their pictures and the client is idle.
  QList<QJsonObject> albums;
  int pressedAt = runs;
  ASSERT_TRUE(qvtest::waitUntil(
      [&] {
        albums = ServiceAlbums();
        const bool up = albums.size() == 2 &&
                        std::all_of(albums.cbegin(), albums.cend(), [](const QJsonObject &AAlbum) {
                          return !AAlbum.value(u"attachments").toArray().isEmpty();
                        });
        if (Idle() && !up && RunsStarted() > pressedAt) {
          pressedAt = RunsStarted();
          PostClick(Main()->Control(QStringLiteral("btnSync")));
        }
        return Idle() && up;
      },
      kWait))
      << "the service holds " << albums.size() << " of the notes with their pictures";
  QStringList linked;
  for (const QJsonObject &album : albums) {
    const QStringList ids = LinkedIds(album);
    const QString note = QString::fromUtf8(QJsonDocument(album).toJson());
    ASSERT_EQ(ids.size(), 1) << note.toStdString();
    EXPECT_TRUE(AttachmentIds(album).contains(ids.first()))
        << "a picture of another note's: " << note.toStdString();
    linked << ids;
  }
  EXPECT_NE(linked[0], linked[1]);
}

// The files of AFolder named in ANames, as a person picks several in the
// picker's name box.
QString PickedFiles(const QString &AFolder, const QStringList &ANames) {
  QStringList quoted;
  for (const QString &name : ANames) {
    QFile file(AFolder + u'/' + name);
    if (!file.open(QIODevice::WriteOnly) || file.write("attached") != 8)
      return {};
    quoted << u'"' + file.fileName() + u'"';
  }
  return quoted.join(u' ');
}

TEST_F(AttachmentPanelEndToEnd, ShowsItsFirstTwoRowsWhole) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  // A window narrow enough that the list wraps before its six columns.
  Main()->resize(1000, 700);
  const QStringList names{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"};
  const QString files = PickedFiles(qvtest::makeTempDir(QStringLiteral("files")), names);
  ASSERT_FALSE(files.isEmpty());

  ASSERT_NO_FATAL_FAILURE(NewNote(QStringLiteral("<p>many files</p>")));
  PickInNextFileDialog(files, QStringLiteral("attach-picker"));
  PostClick(Main()->Control(QStringLiteral("btnAddAttachment")));
  auto *list = Main()->findChild<QListWidget *>(QStringLiteral("AttachList"));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(qvtest::waitUntil([&] { return list->count() == names.size(); }, kWait))
      << "listed " << list->count();
  RunPostedCommands();
  ASSERT_TRUE(list->isVisible());
  const auto columns = [list] { return list->viewport()->width() / list->gridSize().width(); };
  ASSERT_LT(columns(), names.size()) << "the list must wrap for this check";
  ASSERT_GE(2 * columns(), names.size()) << "two rows must hold them all for this check";
  const QRect shown = list->viewport()->rect();
  for (int i = 0; i < list->count(); ++i) {
    const QRect item = list->visualItemRect(list->item(i));
    EXPECT_TRUE(shown.contains(item))
        << list->item(i)->text().toStdString() << " is cut: item " << item.top() << ".."
        << item.bottom() << ", panel " << shown.top() << ".." << shown.bottom();
  }
  KeepPicture(Main(), QStringLiteral("attachment-panel"));
}

} // namespace
