// The import manager and the text, any-file and own-file importers on a
// real store: dispatch by extension, size limits, the queue, the sync
// requests and balloons, and damaged own files that must make no note.
#include "exchange/quivet_export_quivetv1.h"
#include "exchange/quivet_import_asattach.h"
#include "exchange/quivet_import_evernote.h"
#include "exchange/quivet_import_html.h"
#include "exchange/quivet_import_quivetv1.h"
#include "exchange/quivet_import_text.h"
#include "exchange/sfds.h"

#include "exchange/quivet_exchange.h"
#include "exchange/quivet_export.h"

#include "base/bases/qvbase_formmessages.h"
#include "base/files/quivet_utils.h"
#include "base/model/qvbase_datetime.h"
#include "platform/quivetappcmd.h"

#include "fakes_ui.h"
#include "import_fixture.h"

#include <QDate>
#include <QDir>
#include <QImage>
#include <QStringEncoder>

#include <thread>

namespace {

// A null importer casts to null and gives false, so a refused file fails the expectation instead
// of crashing the test. The pointer is only looked at; the caller's unique_ptr keeps the importer.
template <class T> bool Is(const std::unique_ptr<TQVBaseImportFile> &AImporter) {
  return dynamic_cast<T *>(AImporter.get()) != nullptr;
}

} // namespace

// The extension is matched without regard to case, and the importers for text, html, own and
// Evernote files are made here for paths that do not exist. Only the any-file importer, which
// takes what is left over, is tested for a missing file and for size.
TEST_F(ImportTest, DispatchByExtensionAndSizeLimit) {
  const QString bin = File("report.htm", "x");
  QFile big(fDir + "/big.pdf");
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  ASSERT_TRUE(big.resize(30 * 1024 * 1024)); // sparse: no disk is used
  big.close();
  QString message;
  // The message is cleared before each call, so every expectation below sees only what its own
  // call wrote and not the text of an earlier refusal.
  auto make = [&](const QString &APath) {
    message.clear();
    return NewImporter(&fApp, nullptr, &fUser, APath, nullptr, message);
  };
  EXPECT_TRUE(Is<TQVImportFile_Text>(make(fDir + "/A.TXT")));
  EXPECT_TRUE(Is<TQVImportFile_Html>(make(fDir + "/a.shtml")));
  EXPECT_TRUE(Is<TQVImportFile_QuivetV1>(make(fDir + "/a.quivet")));
  EXPECT_TRUE(Is<TQVImportFile_Evernote>(make(fDir + "/a.enex")));
  EXPECT_TRUE(Is<TQVImportFile_Evernote>(make(fDir + "/a.ynote")));
  EXPECT_TRUE(Is<TQVImportFile_AsAttach>(make(bin))) << ".htm is no HTML importer's";
  // A missing file gives no importer and no message, while a file over the limit gives no importer
  // and a text for the user. Callers can tell the two apart by the message.
  EXPECT_EQ(make(fDir + "/missing.bin"), nullptr);
  EXPECT_EQ(message, QString());
  EXPECT_EQ(make(big.fileName()), nullptr);
  EXPECT_EQ(message, QStringLiteral("提醒：您能上传的最大附件大小为 25 MB"));
  // Small settings count in megabytes: the 30 MB file passes under 50 and is refused under 1.
  fUser.SetMaxFileSize(50);
  EXPECT_TRUE(Is<TQVImportFile_AsAttach>(make(big.fileName())));
  fUser.SetMaxFileSize(1);
  EXPECT_EQ(make(big.fileName()), nullptr);
  EXPECT_EQ(message, QStringLiteral("提醒：您能上传的最大附件大小为 1 MB"));
  // A setting this large is taken as bytes, not megabytes: 1000000 bytes is less than the file's
  // 31457280, so the file is refused, and the message shows the limit as FormatFileSizeText writes
  // it.
  fUser.SetMaxFileSize(1000000);
  EXPECT_EQ(make(big.fileName()), nullptr);
  EXPECT_EQ(message,
            QStringLiteral("提醒：您能上传的最大附件大小为 ") + FormatFileSizeText(1000000));
  // 65564 is the last value read as megabytes, giving 68748836864 bytes. One more, 65565, is read
  // as plain bytes and so gives a far smaller limit. Values above that megabyte maximum are cut
  // down to it, as INT64_MAX shows.
  EXPECT_EQ(MaxImportFileSize(65564), int64_t(65564) * 1024 * 1024);
  EXPECT_EQ(MaxImportFileSize(65565), 65565);
  EXPECT_EQ(MaxImportFileSize(INT64_MAX), int64_t(65564) * 1024 * 1024) << "held, not overflowing";
}

// Under the largest limit the service can give, a small text or page is
// read as it is: nothing the size of the limit is asked for.
TEST_F(ImportTest, SmallFilesImportUnderTheLargestLimit) {
  fUser.SetMaxFileSize(INT64_MAX);
  Import({File("small.txt", "small"), File("small.html", "<p>small</p>")});
  const auto notes = NotesByTitle();
  ASSERT_TRUE(notes.contains("small.txt")) << fUser.Log().join("\n").toStdString();
  EXPECT_TRUE(Body(notes.value("small.txt")).contains("small"));
  ASSERT_TRUE(notes.contains("small.html"));
  EXPECT_EQ(Body(notes.value("small.html")), "<p>small</p>");
}

// Five paths go in and four notes come out: the missing file adds none and does not turn the
// success balloon into an error.
TEST_F(ImportTest, FilesOfOneCallBecomeNotesAndTheRunEndsWithSyncAndBalloon) {
  // The byte order mark must not reach the body. Each line becomes one paragraph whether it ends
  // in CR LF or LF, markup in a line is passed through unescaped, the blank line gives an empty
  // paragraph, and the final line break adds none, so four lines make four paragraphs.
  const QString text = File("list.txt", "\xEF\xBB\xBFone\r\n<b>x</b>\n\nlast\n");
  const QString html = File("page.html", "<p>page</p>");
  // The length is given because the first byte is zero; read as a C string the data would be
  // empty.
  const QString any = File("data.bin", QByteArray("\0\1\2", 3));
  const QString empty = File("empty.pdf", "");
  const int before = Notes().GetNoteCount();
  Import({text, html, any, empty, fDir + "/missing.bin"});

  auto notes = NotesByTitle();
  EXPECT_EQ(Notes().GetNoteCount(), before + 4);
  ASSERT_TRUE(notes.contains("page.html"));
  EXPECT_EQ(Body(notes["page.html"]), "<p>page</p>");
  ASSERT_TRUE(notes.contains("list.txt"));
  EXPECT_EQ(Body(notes["list.txt"]), "<p>one</p>\r\n<p><b>x</b></p>\r\n<p></p>\r\n<p>last</p>");
  // Notes made by the any-file importer are titled with the day of the import, an underscore and
  // the file name. Their body is one empty paragraph and the file itself is the attachment.
  const QString day = QDate::currentDate().toString("yyyyMMdd");
  ASSERT_TRUE(notes.contains(day + "_data.bin"));
  EXPECT_EQ(Body(notes[day + "_data.bin"]), "<p></p>");
  EXPECT_EQ(AttachData(notes[day + "_data.bin"]),
            (QMap<QString, QByteArray>{{"data.bin", QByteArray("\0\1\2", 3)}}));
  // A file of no bytes still becomes a note, with an attachment of no bytes.
  ASSERT_TRUE(notes.contains(day + "_empty.pdf"));
  EXPECT_EQ(AttachData(notes[day + "_empty.pdf"]), (QMap<QString, QByteArray>{{"empty.pdf", {}}}));
  EXPECT_EQ(notes["list.txt"]->NoteCategory, DefaultCategory());

  // once after the job, once on the UI thread at the end of the run
  EXPECT_EQ(fRecordingApp.PostedCount(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_Sync, 2),
            2);
  // The whole list is compared, so the run shows exactly one balloon and not one per file.
  EXPECT_EQ(fUI.Balloons, QStringList{"提示|导入成功"});
}

// Text and HTML files in the encodings the notepad saves arrive as text,
// not as garbled bytes.
TEST_F(ImportTest, TextAndHtmlFilesInTheirOwnEncodings) {
  // The sample is a long sentence because the encoding is worked out from the bytes alone, and
  // Big5 and GBK share most of their byte ranges.
  const QString big5Text =
      QString::fromUtf8("這是一個用繁體中文寫的筆記，內容包含了許多不同的漢字，"
                        "以便偵測程式能夠判斷它的編碼方式。");
  // QStringEncoder knows Big5 only where Qt was built with a codec for it. The check stops the
  // test there instead of comparing against an empty file.
  QStringEncoder big5("Big5");
  ASSERT_TRUE(big5.isValid());
  // The name serves as file name and as the title the note is looked up by. Text lines are
  // expected back in paragraphs, while a page comes back unwrapped, with its meta tag still saying
  // gbk although the body is now decoded text.
  struct Case {
    const char *name;
    QByteArray bytes;
    QString body;
  } const cases[] = {
      {"gb.txt", "\xD6\xD0\xCE\xC4\xB1\xCA\xBC\xC7\r\nline2",
       QString::fromUtf8("<p>中文笔记</p>\r\n<p>line2</p>")},
      {"big5.txt", big5.encode(big5Text), "<p>" + big5Text + "</p>"},
      {"latin.txt", "caf\xE9 cr\xE8me", QString::fromUtf8("<p>café crème</p>")},
      {"utf8.txt", "\xE4\xB8\xAD", QString::fromUtf8("<p>中</p>")},
      {"gbk.html", "<meta charset=\"gbk\"><p>\xD6\xD0\xCE\xC4</p>",
       QString::fromUtf8("<meta charset=\"gbk\"><p>中文</p>")},
      {"plain.html", "<p>\xD6\xD0\xCE\xC4\xB1\xCA</p>", QString::fromUtf8("<p>中文笔</p>")},
  };
  QStringList files;
  // All the files go into one call, so an encoding found for one file must not carry over to the
  // next.
  for (const Case &c : cases)
    files << File(c.name, c.bytes);
  Import(files);
  const auto notes = NotesByTitle();
  for (const Case &c : cases) {
    ASSERT_TRUE(notes.contains(c.name)) << c.name;
    EXPECT_EQ(Body(notes.value(c.name)), c.body) << c.name;
  }
}

// The first three links write one picture in different ways: percent-encoded in double quotes,
// with a leading dot in single quotes under an upper-case tag, and as an unquoted file address.
// All must resolve to the same file and share one attachment.
TEST_F(ImportTest, HtmlFileBringsThePicturesBesideItAndNoOtherFile) {
  ASSERT_TRUE(QDir(fDir).mkpath("页面/pics"));
  QImage red(3, 2, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(fDir + "/页面/pics/红.png", "PNG"));
  // This is a real picture that exists one level above the page, so its link can only be refused
  // for where it lies, not because it cannot be read.
  ASSERT_TRUE(red.save(fDir + "/outside.png", "PNG"));
  // The opposite case: it lies beside the page but is no picture.
  File("页面/notes.txt", "not a picture");
  const QString page =
      "<p>图</p><img alt=\"a\" src=\"%1\"><IMG SRC='%2'><img src=%3>"
      "<img src=\"../outside.png\"><img src=\"notes.txt\"><img data-src=\"pics/红.png\">"
      "<img src=\"https://example.com/x.png\"><img src=\"data:image/gif;base64,R0lG\">";
  const QString html = File("页面/page.html", page.arg("pics/%E7%BA%A2.png", "./pics/红.png",
                                                       "file://" + fDir + "/页面/pics/红.png")
                                                  .toUtf8());

  Import({html});
  PRT_Note note = NotesByTitle().value("page.html");
  ASSERT_NE(note, nullptr);
  const QMap<QString, QByteArray> attachs = AttachData(note);
  ASSERT_EQ(attachs.keys(), QStringList({"红.png"})) << "one attachment per picture file";
  EXPECT_EQ(attachs.first(), ReadFile(fDir + "/页面/pics/红.png"));
  TAttachNodeList list;
  list.Note = note;
  Attachs()->LoadNoteValidAttachs(note, &list);
  ASSERT_NE(list.FirstAttach, nullptr);
  // The address is built before the list is cleared, because the attachment is reached through the
  // list's nodes. In the body a link to an attachment is a slash followed by its id.
  const QString address = "/" + list.FirstAttach->Attach->Global_ID;
  ClearAttachNodeList(list, true);
  // Filling the same template with the address three times also proves that the rest of the page,
  // quoting, letter case and the data-src attribute included, comes through unchanged.
  EXPECT_EQ(Body(note), page.arg(address, address, address))
      << "a link out of the page's folder, to a file that is no picture or elsewhere stays";
  // The refused local links are named in the log, which tells why a picture did not come along.
  EXPECT_TRUE(LogHas("../outside.png"));
  EXPECT_TRUE(LogHas("notes.txt"));
}

// Importing the same path again updates the note made from it rather than adding a second one. The
// tie ends when that note is deleted.
TEST_F(ImportTest, TextFileStaysTiedToItsNote) {
  const QString text = File("tied.txt", "first");
  Import({text});
  PRT_Note note = NotesByTitle().value("tied.txt");
  ASSERT_NE(note, nullptr);
  WriteFile(text, "second");
  // A run of type 1 announces a save instead of an import, so the last balloon has another text
  // than that of a type 0 run.
  Import({text}, nullptr, 1);
  // The same record must be returned, not merely one with the same title.
  EXPECT_EQ(NotesByTitle().value("tied.txt"), note);
  EXPECT_EQ(Body(note), "<p>second</p>");
  EXPECT_EQ(fUI.Balloons.last(), "提示|保存到云端成功");

  // With its note deleted, the file must produce a new note; the next import may not write into
  // the deleted one.
  Notes().DeleteNote(note);
  Import({text});
  PRT_Note again = NotesByTitle().value("tied.txt");
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, note);
}

TEST_F(ImportTest, LimitMessageReachesTheBalloonAndVirtualCategoryIsReplaced) {
  QFile big(fDir + "/huge.iso");
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  // The cast comes before the shift because 2 << 30 does not fit a 32-bit int. The size,
  // 2147483648, is one more than such an int holds, so code keeping it in 32 bits would see a
  // negative number and let the file pass the limit.
  ASSERT_TRUE(big.resize(int64_t(2) << 30)); // a 2 GB file, sparse
  big.close();
  const QString small = File("small.txt", "s");
  // A virtual category cannot hold the imported note, so the note is expected in the default
  // category.
  TRT_Category tags;
  tags.RemoteInfo.CatType = ctVirtualCategory;
  const int before = Notes().GetNoteCount();
  // The refused file comes first to show that the run goes on to the next one. The limit text then
  // takes the place of the success text, although one note was made.
  Import({big.fileName(), small}, &tags, 5);
  EXPECT_EQ(Notes().GetNoteCount(), before + 1);
  EXPECT_EQ(NotesByTitle().value("small.txt")->NoteCategory, DefaultCategory());
  EXPECT_EQ(fUI.Balloons, QStringList{"提示|提醒：您能上传的最大附件大小为 25 MB"});

  Import({}, nullptr, 7); // an empty run of another type shows nothing
  EXPECT_EQ(fUI.Balloons.size(), 1);
}

// The second call is made without waiting for the first, so it may arrive while that run is still
// at work. It must be queued, neither dropped nor run beside it.
TEST_F(ImportTest, TwoQuickCallsRunInOrderOnOneThread) {
  const QString a = File("a.txt", "a");
  const QString b = File("b.txt", "b");
  TNoteImportManager manager(&fRecordingApp, &fUser);
  manager.ImportFiles({a}, nullptr, 1);
  manager.ImportFiles({b}, nullptr, 0);
  // The calls return before the work is done, so the notes may be read only once the manager is
  // idle.
  ASSERT_TRUE(qvtest::waitUntil([&] { return !manager.Busy(); }));
  const auto notes = NotesByTitle();
  EXPECT_TRUE(notes.contains("a.txt") && notes.contains("b.txt"));
  // The smaller memory id belongs to the record made first, which shows that the runs kept the
  // order of the calls.
  EXPECT_LT(notes["a.txt"]->BaseObj.ObjMemID, notes["b.txt"]->BaseObj.ObjMemID);
  EXPECT_FALSE(fUI.Balloons.isEmpty());
  // The first balloon has the text of type 1, so each queued run keeps the type it was called
  // with.
  EXPECT_EQ(fUI.Balloons.first(), "提示|保存到云端成功");
}

TEST_F(ImportTest, OwnFileComesBackAsANewNote) {
  PRT_Note source = MakeNote("Trip", "<p>plan</p>");
  source->RemoteInfo.Tags = "travel";
  // Only the flag and the hint are set; the body is not enciphered. The test is that both travel
  // with the body's bytes, which are compared as stored further down.
  source->RemoteInfo.IsEncrypted = true;
  source->RemoteInfo.PasswordHint = "usual";
  AddAttach(source, "map.png", "PNGDATA", attEmbedded);
  AddAttach(source, "ticket.pdf", "PDFDATA");
  // The odd milliseconds show that the dates are carried to the millisecond and not cut to whole
  // seconds.
  source->RemoteInfo.CreatedTime = UnixMsToDateTime(1300000000123);
  source->RemoteInfo.UpdatedTime = UnixMsToDateTime(1400000000456);
  source->RemoteInfo.SourceUrl = "https://example.com/trip?a=1&b=2";
  const QString file = fDir + "/trip.quivet";
  ASSERT_TRUE(TQVExportFile_QuivetV1(&fApp, &fUser).DoExportNote(source, file));
  // The source is renamed after the export, so the file still says "Trip" and a lookup by that
  // title finds the copy alone.
  source->RemoteInfo.NoteTitle = "Trip (original)";

  Import({file});
  PRT_Note copy = NotesByTitle().value("Trip");
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, source);
  EXPECT_EQ(copy->RemoteInfo.Tags, "travel");
  EXPECT_TRUE(copy->RemoteInfo.IsEncrypted);
  EXPECT_EQ(copy->RemoteInfo.PasswordHint, "usual");
  EXPECT_EQ(ReadFile(Notes().GetNoteLocalUrl(copy)), ReadFile(Notes().GetNoteLocalUrl(source)));
  EXPECT_EQ(AttachData(copy), AttachData(source));
  // Its dates and source address came with it.
  EXPECT_EQ(DateTimeToUnixMs(copy->RemoteInfo.CreatedTime), 1300000000123);
  EXPECT_EQ(DateTimeToUnixMs(copy->RemoteInfo.UpdatedTime), 1400000000456);
  EXPECT_EQ(copy->RemoteInfo.SourceUrl, "https://example.com/trip?a=1&b=2");
  // The description taken out of the container must not stay behind in the store's import folder.
  EXPECT_FALSE(QFile::exists(fFolder + "import/import.ini"));
  // The size the store keeps (and the sync checks) is the file's.
  ReopenStore();
  // The store was reopened, so the note is looked up anew instead of using the earlier record
  // pointers. Sizes read now come from the database; both attachments hold 7 bytes.
  TAttachNodeList list;
  list.Note = NotesByTitle().value("Trip");
  Attachs()->LoadNoteValidAttachs(list.Note, &list);
  QMap<QString, int32_t> sizes;
  for (PRT_AttachNode node = list.FirstAttach; node; node = node->NextSibling)
    sizes[node->Attach->RemoteInfo.AttachName] = node->Attach->LocalInfo.LocalSize;
  ClearAttachNodeList(list, true);
  EXPECT_EQ(sizes, (QMap<QString, int32_t>{{"map.png", 7}, {"ticket.pdf", 7}}));
  EXPECT_EQ(DateTimeToUnixMs(list.Note->RemoteInfo.CreatedTime), 1300000000123) << "stored";
}

// A title or name comes back as it was, also where an ini reader would
// take quotes or blanks at its ends for its own.
TEST_F(ImportTest, OwnFileKeepsQuotesAndBlanksAtTheEndsOfValues) {
  // One title consists of nothing but two quote characters, which a reader that strips quotes
  // would turn into an empty title. Another begins with an ideographic space and ends in a plain
  // blank, which trimming would remove.
  const QStringList titles = {"\"Quoted\"", "'single'", "\"\"", QStringLiteral("\u3000报告 "),
                              "plain \"mid\" quote"};
  for (const QString &title : titles) {
    PRT_Note source = MakeNote(title, "<p>x</p>");
    // The attachment name gets a further pair of single quotes, so a title that already has them
    // is stored with two at each end, and removing even one pair shows.
    AddAttach(source, "'" + title + "'", "DATA");
    // The file is named by the title's index, as the titles themselves hold characters unfit for a
    // file name. The titles are all different, so indexOf gives each its own number.
    const QString file = fDir + QStringLiteral("/n%1.quivet").arg(titles.indexOf(title));
    ASSERT_TRUE(TQVExportFile_QuivetV1(&fApp, &fUser).DoExportNote(source, file));
    source->RemoteInfo.NoteTitle = "exported";
  }
  QStringList files;
  for (qsizetype i = 0; i < titles.size(); ++i)
    files << fDir + QStringLiteral("/n%1.quivet").arg(i);
  Import(files);
  for (const QString &title : titles) {
    PRT_Note copy = NotesByTitle().value(title);
    ASSERT_NE(copy, nullptr) << title.toStdString();
    TAttachNodeList list;
    list.Note = copy;
    Attachs()->LoadNoteValidAttachs(copy, &list);
    ASSERT_NE(list.FirstAttach, nullptr);
    EXPECT_EQ(list.FirstAttach->Attach->RemoteInfo.AttachName, "'" + title + "'");
    ClearAttachNodeList(list, true);
  }
}

// The copy's pictures are its own attachments: its body links them by
// their new ids, whether the file names the originals by the id the
// exporter writes or only by the service's.
TEST_F(ImportTest, OwnFileCopyLinksItsBodyToItsOwnAttachments) {
  // The body starts empty because its links need the attachment ids, which exist only after the
  // attachments are added.
  PRT_Note source = MakeNote("Album", "");
  PRT_Attach map = Attachs()->GetAttachByID(nullptr, source, AddAttach(source, "map.png", "PNG"));
  PRT_Attach photo =
      Attachs()->GetAttachByID(nullptr, source, AddAttach(source, "photo.png", "JPG"));
  // Only the photo gets a service id, and it is saved before the export so that the exporter finds
  // it. The body then names the map by its local id and the photo by the service's, covering both
  // ways.
  photo->RemoteInfo.QuivetRemoteID = "Z1AGSERVICE0001";
  MarkAttachChanged(photo);
  Attachs()->SaveChange(nullptr, photo);
  const QString page = "<p>a<img src=\"https://files.example/%1\" title=\"map.png\"/>"
                       "<img src=\"https://files.example/%2\"/></p>";
  // The text is put together before the two attachment objects are deleted, since it reads the
  // map's id.
  const QString body = page.arg(map->Global_ID, "Z1AGSERVICE0001");
  delete map;
  delete photo;
  // The content object must exist before its text is set, and the note is marked changed before
  // the save.
  EnsureNoteContentAccess(source->RemoteInfo, source);
  source->RemoteInfo.ContentAccess->NoteContent = body;
  MarkNoteContentChanged(source);
  ASSERT_TRUE(Notes().SaveNoteContent(source, true, 0));
  const QString file = fDir + "/album.quivet";
  ASSERT_TRUE(TQVExportFile_QuivetV1(&fApp, &fUser).DoExportNote(source, file));
  source->RemoteInfo.NoteTitle = "Album (original)";

  Import({file});
  PRT_Note copy = NotesByTitle().value("Album");
  ASSERT_NE(copy, nullptr);
  TAttachNodeList list;
  list.Note = copy;
  Attachs()->LoadNoteValidAttachs(copy, &list);
  QMap<QString, QString> ids;
  for (PRT_AttachNode node = list.FirstAttach; node; node = node->NextSibling)
    ids[node->Attach->RemoteInfo.AttachName] = node->Attach->Global_ID;
  ClearAttachNodeList(list, true);
  ASSERT_EQ(ids.size(), 2);
  // Only the id inside each address is replaced: the host in front of it and the title attribute
  // stay as they were.
  EXPECT_EQ(Body(copy), page.arg(ids["map.png"], ids["photo.png"]));
  EXPECT_EQ(Body(source), body) << "the original keeps its links";
}

TEST_F(ImportTest, DamagedOwnFilesMakeNoNote) {
  PRT_Note source = MakeNote("Src", "<p>body</p>");
  AddAttach(source, "a.txt", "A");
  const QString good = fDir + "/good.quivet";
  ASSERT_TRUE(TQVExportFile_QuivetV1(&fApp, &fUser).DoExportNote(source, good));
  const QByteArray bytes = ReadFile(good);
  // The reader is used only to find where the body's entry starts, so that a byte inside it can be
  // damaged on purpose.
  TSFDSFileReader reader(good);
  const int64_t bodyStart = reader.FileEntrys().FindEntry("note")->StartPosition;

  // Writes a container holding the given entries.
  auto container = [&](const QString &AName, const QList<QPair<QString, QByteArray>> &AEntries) {
    const QString path = fDir + "/" + AName;
    TSFDSFileWriter writer(path);
    for (const auto &[name, data] : AEntries) {
      // Each OpenStream starts a new entry, and the writes that follow belong to it until the next
      // one is opened.
      writer.OpenStream(name);
      writer.Write(data.constData(), data.size());
    }
    // The writer is closed before the path is handed out, so the container is complete and only
    // its contents are at fault.
    writer.Close();
    return path;
  };
  QByteArray badBody = bytes;
  // Exclusive-or with a value other than zero always changes the byte, whatever it was, so the
  // damage cannot miss.
  badBody[int(bodyStart) + 140] ^= 0x5A; // entry data, not covered by the table digest
  // The cases fail at successive depths: the container is cut short, damaged inside or no
  // container at all; then sound containers lack the description, carry a body that is no data
  // file, or announce 99999999 attachments without holding any.
  const QStringList bad{
      File("cut.quivet", bytes.left(bytes.size() - 10)),
      File("body.quivet", badBody),
      File("junk.quivet", "not a container at all"),
      container("noini.quivet", {{"note", "x"}}),
      container("badbody.quivet",
                {{"note", "not a data file"}, {"note.ini", "[note]\r\nname=B\r\n"}}),
      container("many.quivet", {{"note.ini", "[note]\r\nname=M\r\nattachs=99999999\r\n"}}),
  };
  const int before = Notes().GetNoteCount();
  // The files go in one at a time, so a note made by mistake is reported with the file that made
  // it.
  for (const QString &file : bad) {
    Import({file});
    EXPECT_EQ(Notes().GetNoteCount(), before) << file.toStdString();
  }
  // Either text will do for the cut file and the damaged body, as the log is searched as a whole.
  EXPECT_TRUE(LogHas("This SFDS file is incomplete") || LogHas("corrupted (MD5 Error)"));
  EXPECT_TRUE(LogHas("This file is not a SFDS file"));
  EXPECT_TRUE(LogHas("Requested stream can't be opened because it does not exist."));
  EXPECT_TRUE(LogHas("MD5 Error in SFDS file"));
  EXPECT_FALSE(fUI.Balloons.contains("提示|导入成功"));
  EXPECT_EQ(Body(source), "<p>body</p>") << "the stored note is as it was";
  EXPECT_EQ(AttachData(source).value("a.txt"), QByteArray("A"));

  // Names from the description cannot leave the attachment's folder; an
  // announced attachment without its entry is kept without a file.
  const QString escape =
      container("escape.quivet",
                {{"note.ini", "[note]\r\nname=E\r\nattachs=2\r\n[attach1]\r\nname=../../evil\r\n"
                              "file=../../../outside\r\n[attach2]\r\nname=..\r\n"},
                 {"../../../outside", "data"}});
  // Unlike the files above, this one does make a note: bad names are made harmless and a missing
  // attachment is reported, but neither stops the import.
  Import({escape});
  PRT_Note imported = NotesByTitle().value("E");
  ASSERT_NE(imported, nullptr);
  const auto attachs = AttachData(imported);
  // Slashes become underscores, so "../../evil" turns into ".._.._evil". The name ".." has no
  // slash but still means the parent folder, so its dots are replaced too, giving "__".
  EXPECT_EQ(attachs.keys(), (QStringList{".._.._evil", "__"}));
  EXPECT_TRUE(fUI.Balloons.join(" ").contains("the attachment __ is missing from"))
      << fUI.Balloons.join(" ").toStdString();
  EXPECT_FALSE(QFile::exists(fFolder + "../outside"));
  EXPECT_FALSE(QFile::exists(QFileInfo(fFolder).dir().absolutePath() + "/outside"));
}

TEST_F(ImportTest, MainWindowIsRefreshedDuringAndAfterTheRun) {
  FakeForm mainForm(&fRecordingApp, &fUser);
  // The fixture's window data now points to a local object, which is why the pointer is set back
  // to null before the test ends.
  fUI.BaseUIData().MainForm = &mainForm;
  // Counts the messages of one refresh code; the code travels in wParam of the main form command.
  auto count = [&](int32_t ACode) {
    return std::count_if(mainForm.Received.begin(), mainForm.Received.end(), [&](const auto &m) {
      return m.msg == QuivetMainFormCmd && m.wParam == ACode;
    });
  };
  Import({File("r.txt", "r")});
  // The first two refreshes must have arrived by the time Import returns. The one for the tags may
  // come later and is waited for.
  EXPECT_EQ(count(QuivetMainFormCmd_RefreshUICategory), 1);
  EXPECT_EQ(count(QuivetMainFormCmd_UpdateUINoteList), 1);
  EXPECT_TRUE(
      qvtest::waitUntil([&] { return count(QuivetMainFormCmd_UpdateUITagsCategory) == 1; }));
  fUI.BaseUIData().MainForm = nullptr;
}

// A note is listed from the moment the import makes it.  Locked at once,
// while the import still waits to store its body (here on the database,
// which another writer holds), the lock waits for the body instead of being
// refused, and the body on disk is the cipher text of the file's text.
TEST_F(ImportTest, LockingANoteTheImportIsStillMakingWaitsForItsBody) {
  const QString text = File("early.txt", "the file's text");
  // The store must be empty here, because the test waits for a count of 1 and then takes the note
  // at index 0 as the imported one.
  ASSERT_EQ(Notes().GetNoteCount(), 0);
  // BEGIN IMMEDIATE takes SQLite's write lock at once on a second connection, so the import can
  // list its note but cannot store the body until this connection is closed.
  std::unique_ptr<TSQLite3Database> writer = Store().OpenObjectsDB();
  ASSERT_TRUE(writer && writer->Execute(QStringLiteral("BEGIN IMMEDIATE;")));
  // The writer lets go only when the user-interface thread serves a call a
  // thread waits on: while the lock below waits for the record lock, or
  // after it has returned.
  const auto letGo = [&] { fDispatcher.invokeAndWait([&] { writer.reset(); }); };
  TNoteImportManager manager(&fRecordingApp, &fUser);
  manager.ImportFiles({text}, nullptr, 0);
  if (!qvtest::waitUntil([&] { return Notes().GetNoteCount() == 1; })) {
    // The database is released before the early return. The manager, declared later, is destroyed
    // first and would otherwise go down with its import still waiting for the writer.
    writer.reset();
    FAIL() << "the import listed no note";
  }
  PRT_Note note = Notes().GetNote(0);
  // The release runs on a thread of its own because this thread is about to wait inside
  // EncryptNote, and only this thread can serve the call that closes the writer.
  std::thread release(letGo);
  const bool locked = Notes().EncryptNote(note, QStringLiteral("pw"), QStringLiteral("hint"));
  // The wait comes before the join: the other thread may still need this one to serve its call,
  // and a join would block both. The result is asserted only after the join, as leaving the test
  // with a joinable std::thread ends the program.
  const bool ended = qvtest::waitUntil([&] { return !manager.Busy(); });
  release.join();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(locked);
  EXPECT_EQ(note->RemoteInfo.NoteTitle, "early.txt");
  EXPECT_TRUE(note->RemoteInfo.IsEncrypted);
  const QString stored = Body(note);
  // The plain body begins with a tag, so a stored text without any "<" is not the plain one.
  EXPECT_FALSE(stored.contains(u'<'));
  bool decrypted = false;
  EXPECT_EQ(Notes().DecryptNoteContent(note, stored, QStringLiteral("pw"), decrypted),
            "<p>the file's text</p>");
  EXPECT_TRUE(decrypted);
}

// Each importer makes its note and stores the note's body under the record
// lock, so a lock of the note or a sync run never meets it without its
// body: while another holds the lock, the file's note is not listed yet.
TEST_F(ImportTest, NoImportedNoteIsListedBeforeItsBody) {
  const QString own = fDir + "/own.quivet";
  ASSERT_TRUE(
      TQVExportFile_QuivetV1(&fApp, &fUser).DoExportNote(MakeNote("Own", "<p>own body</p>"), own));
  const QString day = QDate::currentDate().toString("yyyyMMdd");
  // One case for each importer: text, any-file and own-file, with the title and body its note must
  // have.
  const struct {
    QString File, Title, Body;
  } cases[] = {
      {File("held.txt", "held text"), "held.txt", "<p>held text</p>"},
      {File("held.bin", "bytes"), day + "_held.bin", "<p></p>"},
      {own, "Own", "<p>own body</p>"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.File.toStdString());
    const int before = Notes().GetNoteCount();
    TNoteImportManager manager(&fRecordingApp, &fUser);
    {
      // This thread holds the record lock, so the import must wait for it before making the note.
      // The inner scope ends before the wait for Busy below, which could not succeed while the
      // lock was held.
      const std::lock_guard<std::recursive_mutex> held(Store().RecordLock());
      manager.ImportFiles({c.File}, nullptr, 0);
      // This wait is meant to run out: a note listed within the 500 milliseconds is the failure.
      // It costs half a second per case.
      EXPECT_FALSE(qvtest::waitUntil([&] { return Notes().GetNoteCount() > before; },
                                     std::chrono::milliseconds(500)));
    }
    ASSERT_TRUE(qvtest::waitUntil([&] { return !manager.Busy(); }));
    ASSERT_EQ(Notes().GetNoteCount(), before + 1);
    PRT_Note note = NotesByTitle().value(c.Title);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(Body(note), c.Body);
  }
}

TEST(ExchangeManagers, RegisteredMakersServeTheAccounts) {
  RegisterExchangeManagers();
  // The maker's result is a temporary that lives to the end of the whole expression, so the raw
  // pointer is still valid when it is cast.
  EXPECT_NE(dynamic_cast<TNoteImportManager *>(NewImportMgr(nullptr, nullptr).get()), nullptr);
  EXPECT_NE(dynamic_cast<TNoteExportManager *>(NewExportMgr(nullptr, nullptr).get()), nullptr);
  // The makers are kept globally, so they are emptied again to keep later tests from finding these
  // managers.
  SetImportMgrFactory({});
  SetExportMgrFactory({});
}
