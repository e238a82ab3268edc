// The HTML importer; see quivet_import_html.h.
#include "exchange/quivet_import_html.h"

#include "exchange/quivet_import_text.h"

#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

namespace {

// Turns one page into one note: the bytes are read and decoded, the note is made, its picture
// links are rewritten, and the resulting markup is stored as its body. Each image link passes
// through LocalPath, PictureBesidePage and PictureAddress in turn, and one that drops out on the
// way keeps its original text. The attachment list and the link cache last for a single page.
// Note, pictures and body are handled under one hold of the record lock, which ends before the
// window is told.
const char *const HtmlLogSource = "quivet.import.html";

// Without a mark or a meta charset, Qt's answer for HTML is UTF-8 whatever
// the bytes: only a named encoding is taken from it.
QString DecodeHtml(const QByteArray &ABytes) {
  // Lower case lets "CHARSET" count too. A charset named only after the first 1024 bytes does not,
  // and such a page goes to DecodeText.
  const QByteArray head = ABytes.left(1024).toLower();
  const bool named =
      QStringConverter::encodingForData(ABytes).has_value() || head.contains("charset");
  QStringDecoder decoder = QStringDecoder::decoderForHtml(ABytes);
  // A charset that Qt does not support gives an invalid decoder, so that page falls back to
  // DecodeText as well.
  if (!named || !decoder.isValid())
    return DecodeText(ABytes);
  return decoder.decode(ABytes);
}

// The file a picture link names on this computer: a relative link is read
// from the page's folder.  Empty for a link elsewhere (another scheme).
QString LocalPath(const QDir &APageFolder, const QString &ALink) {
  const QUrl url(QString(ALink).replace(QLatin1String("&amp;"), QLatin1String("&")));
  if (url.isLocalFile())
    return url.toLocalFile();
  // "pics/a.png?v=2" gives pics/a.png in the page's folder, as path() leaves the query out.
  // "//host/a.png" has a host and is refused. An absolute "/a.png" comes back unchanged, for
  // PictureBesidePage to judge.
  if (url.scheme().isEmpty() && url.host().isEmpty() && !url.path().isEmpty())
    return APageFolder.filePath(url.path());
  return {};
}

// APath when it is a picture file in the page's folder or below it, with
// its symbolic links resolved; empty otherwise.
QString PictureBesidePage(const QDir &APageFolder, const QString &APath) {
  const QString file = QFileInfo(APath).canonicalFilePath();
  const QString folder = APageFolder.canonicalPath();
  // The canonical path of a missing file is empty. The added slash keeps a sibling out: for the
  // folder /x/page, /x/page2/a.png does not match.
  if (file.isEmpty() || folder.isEmpty() || !file.startsWith(folder + QLatin1Char('/')))
    return {};
  return QImageReader(file).canRead() ? file : QString();
}

} // namespace

QString TQVImportFile_Html::PictureAddress(PRT_Note ANote, const QString &APicture,
                                           TAttachNodeList &AList,
                                           QHash<QString, QString> &ALinks) {
  // The key is the resolved path, so different spellings of one file share an attachment. A
  // failure is not remembered and is tried again at the next link.
  if (const auto known = ALinks.constFind(APicture); known != ALinks.cend())
    return *known;
  PRT_Attach attach = AttachFile(AList, ANote, APicture, HtmlLogSource);
  if (!attach)
    return {};
  const QString address = FilesSite() + QLatin1Char('/') + attach->Global_ID;
  ALinks.insert(APicture, address);
  return address;
}

QString TQVImportFile_Html::AttachPictures(PRT_Note ANote, const QString &AHtml,
                                           TAttachNodeList &AList) {
  static const QRegularExpression image(QStringLiteral("<img\\b[^>]*>"),
                                        QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression source(
      QStringLiteral("\\ssrc\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"'>]+))"),
      QRegularExpression::CaseInsensitiveOption);
  const QDir folder = QFileInfo(fFileName).absoluteDir();
  QHash<QString, QString> links;
  QString html;
  qsizetype copied = 0;
  for (auto tags = image.globalMatch(AHtml); tags.hasNext();) {
    const QRegularExpressionMatch tag = tags.next();
    const QRegularExpressionMatch src = source.match(tag.captured());
    // The group that matched tells the quoting: 1 for double quotes, 2 for single, 3 for none.
    // Without a src the index is not positive and the tag is passed over.
    const int value = src.lastCapturedIndex();
    const QString path = value > 0 ? LocalPath(folder, src.captured(value)) : QString();
    if (path.isEmpty())
      continue;
    const QString picture = PictureBesidePage(folder, path);
    if (picture.isEmpty())
      ReportError(HtmlLogSource, QStringLiteral("the picture %1 of %2 is left out: only a "
                                                "picture file in the page's folder is taken")
                                     .arg(src.captured(value), fFileName));
    const QString address =
        picture.isEmpty() ? QString() : PictureAddress(ANote, picture, AList, links);
    if (address.isEmpty())
      continue;
    // The src offsets count from the tag, so the tag's own start is added. In <p><img src="a.png">
    // the tag starts at 3 and the value at 10 within it: characters 0 to 12 are copied, the
    // address follows, and copying resumes at 18, the closing quote.
    const qsizetype start = tag.capturedStart() + src.capturedStart(value);
    html += QStringView(AHtml).mid(copied, start - copied);
    html += address;
    copied = tag.capturedStart() + src.capturedEnd(value);
  }
  html += QStringView(AHtml).mid(copied);
  return html;
}

int32_t TQVImportFile_Html::DoImportFile(TQVBaseThread *, const QString &AFileName,
                                         PRT_Category ACategory) {
  if (ACategory)
    fCategory = ACategory;
  QByteArray bytes;
  if (!ReadWholeFile(AFileName, HtmlLogSource, bytes))
    return 0;
  const QString html = DecodeHtml(bytes);
  {
    auto records = LockRecords();
    PRT_Note note = Store()->Notes()->NewNote(fCategory);
    if (!note) {
      ReportError(HtmlLogSource, QStringLiteral("no new note can be made for ") + AFileName);
      return 0;
    }
    note->RemoteInfo.NoteTitle = QFileInfo(AFileName).fileName();
    TAttachNodeList pictures;
    pictures.Note = note;
    // This comes before the body is stored, because the new addresses exist only once the pictures
    // are attached.
    const QString body = AttachPictures(note, html, pictures);
    ClearAttachNodeList(pictures, true);
    if (!StoreNoteBody(note, body, HtmlLogSource))
      return 0;
  }
  ShowStoredNote();
  return 1;
}
