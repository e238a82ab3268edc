// The ENEX importer on a real store: notes, resources and pictures, dates,
// and the hostile or broken files it must refuse without losing anything.
#include "exchange/quivet_export.h"
#include "exchange/quivet_import_evernote.h"

#include "base/bases/qvbase_formmessages.h"
#include "base/db/sqlite3wrap.h"
#include "base/settings/quivet_folders.h"
#include "base/store/tqvnotecontentfiles.h"

#include "allocatorsettings_spy.h"
#include "fakes_ui.h"
#include "import_fixture.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <random>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Resource {
  Resource(QByteArray AData, QString AName, QString ABase64 = QString())
      : data(std::move(AData)), name(std::move(AName)), base64(std::move(ABase64)) {}
  QByteArray data;
  QString name;
  QString base64; // overrides the encoding of data when set
};

QString Md5(const QByteArray &AData) {
  return QString::fromLatin1(QCryptographicHash::hash(AData, QCryptographicHash::Md5).toHex());
}

QByteArray RandomBytes(int ASeed, int ASize) {
  QByteArray data(ASize, Qt::Uninitialized);
  uint32_t state = uint32_t(ASeed) * 2654435761u + 7;
  for (char &c : data)
    c = char((state = state * 1103515245u + 12345u) >> 24);
  return data;
}

QString NoteXml(const QString &ATitle, const QString &ABody, const QList<Resource> &AResources = {},
                const QString &AExtra = {}) {
  QString xml = "<note><title>" + ATitle + "</title>" + AExtra + "<content><![CDATA[" +
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE en-note SYSTEM "
                "\"http://xml.evernote.com/pub/enml2.dtd\"><en-note>" +
                ABody + "</en-note>]]></content>";
  for (const Resource &r : AResources) {
    const QString data = r.base64.isNull() ? QString::fromLatin1(r.data.toBase64()) : r.base64;
    xml += "<resource><data encoding=\"base64\">\n" + data + "\n</data><mime>x</mime>" +
           "<resource-attributes><file-name>" + r.name +
           "</file-name></resource-attributes></resource>";
  }
  return xml + "</note>";
}

QByteArray Enex(const QStringList &ANotes, const QString &ADoctype = {}) {
  return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" +
          (ADoctype.isEmpty()
               ? "<!DOCTYPE en-export SYSTEM \"http://xml.evernote.com/pub/evernote-export3.dtd\">"
               : ADoctype) +
          "<en-export export-date=\"20121212T000000Z\">" + ANotes.join(QString()) + "</en-export>")
      .toUtf8();
}

// The bytes of the one resource of note AIndex of NumberedNotes.
QByteArray NumberedData(int AIndex) {
  return "data" + QByteArray::number(AIndex);
}

// Notes "n0", "n1", ... each with one paragraph and one resource "r.bin" of
// bytes of its own, so that a stored note shows whether it arrived whole.
QStringList NumberedNotes(int ACount) {
  QStringList notes;
  for (int i = 0; i < ACount; ++i)
    notes << NoteXml(QStringLiteral("n%1").arg(i), "<p>x</p>", {{NumberedData(i), "r.bin"}});
  return notes;
}

// A main window that runs OnNoteList whenever the import shows its notes:
// the importer waits for it between batches, its transaction still open.
class NoteListHookForm : public FakeForm {
public:
  using FakeForm::FakeForm;
  std::function<void()> OnNoteList;

protected:
  qint64 WndProc(const qvplatform::WindowMessage &AMessage) override {
    if (AMessage.msg == QuivetMainFormCmd && AMessage.wParam == QuivetMainFormCmd_UpdateUINoteList)
      OnNoteList();
    return FakeForm::WndProc(AMessage);
  }
};

// The note the import made last.
PRT_Note NewestNote(TQVLocalNoteStore &ANotes) {
  PRT_Note newest = ANotes.GetNote(0);
  for (int i = 1; i < ANotes.GetNoteCount(); ++i)
    if (ANotes.GetNote(i)->BaseObj.ObjMemID > newest->BaseObj.ObjMemID)
      newest = ANotes.GetNote(i);
  return newest;
}

bool BodyPublished(TQVLocalObjectsStore &AStore, PRT_Note ANote) {
  return QFile::exists(NoteBodyFile(AStore.DataPath(), ANote->BaseObj.ObjMemID));
}

// Puts a file under the body name of the store's newest note unless its
// body is published already, so that the commit of its transaction fails;
// the note's title, or empty.
QString TakeNewestBodyName(TQVLocalNoteStore &ANotes, const QString &ADataPath) {
  const PRT_Note newest = NewestNote(ANotes);
  const QString body = NoteBodyFile(ADataPath, newest->BaseObj.ObjMemID);
  if (QFile::exists(body))
    return QString(); // its transaction is committed already
  QFile taken(body);
  if (!taken.open(QIODevice::WriteOnly) || taken.write("taken") != 5)
    return QString();
  return newest->RemoteInfo.NoteTitle;
}

// Lowers the process's soft limit on descriptors for a scope, as a machine
// with the usual limit of 1024 has it: a transaction then holds fewer files.
class TUsualDescriptorLimit {
public:
  TUsualDescriptorLimit() {
    fHeld = ::getrlimit(RLIMIT_NOFILE, &fBefore) == 0;
    rlimit usual = fBefore;
    usual.rlim_cur = std::min<rlim_t>(fBefore.rlim_cur, 1024);
    fHeld = fHeld && ::setrlimit(RLIMIT_NOFILE, &usual) == 0;
  }
  ~TUsualDescriptorLimit() {
    if (fHeld)
      ::setrlimit(RLIMIT_NOFILE, &fBefore);
  }
  TUsualDescriptorLimit(const TUsualDescriptorLimit &) = delete;
  TUsualDescriptorLimit &operator=(const TUsualDescriptorLimit &) = delete;

private:
  rlimit fBefore{};
  bool fHeld = false;
};

} // namespace

TEST(EnexDates, LocalTimeFromTheTextAndTheZone) {
  auto day = [](int y, int m, int d, int h, int min) {
    return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d))) + (h * 60 + min) / 1440.0;
  };
  struct Case {
    const char *text;
    bool ok;
    double value;
  } cases[] = {
      {"20121212T083000Z", true, day(2012, 12, 12, 16, 30)}, // a machine at UTC+8
      {"2012-12-12T08:30:00Z", true, day(2012, 12, 12, 16, 30)},
      {"2012-12-12T08:30:00.250+08:00", true, day(2012, 12, 12, 8, 30)},
      {"2012-12-12T08:30:00-01:00", true, day(2012, 12, 12, 17, 30)},
      {"20121212", true, day(2012, 12, 12, 8, 0)},
      {"2012-13-12T08:30:00Z", false, 0},
      {"2012AB12T083000Z", false, 0},
      {"yesterday", false, 0},
      {"20121212T25:00:00Z", false, 0},
      {"2012-12-12T08:30:00+99:2147483647", false, 0}, // offsets are range-checked
      {"2012-12-12T08:30:00-01:60", false, 0},
      {"2012-12-12T08:30:00+24:00", false, 0},
      {"2012-12-12T08:30:00+2:00", false, 0},
  };
  const QTimeZone utc8(8 * 3600);
  for (const Case &c : cases) {
    double value = -1;
    EXPECT_EQ(ParseEnexDate(c.text, utc8, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_NEAR(value, c.value, 1e-6) << c.text;
    }
  }
  // Each date takes the offset of its own moment: summer time in July, not
  // in December, whenever the import runs.
  const QTimeZone berlin("Europe/Berlin");
  ASSERT_TRUE(berlin.isValid());
  double summer = 0, winter = 0;
  ASSERT_TRUE(ParseEnexDate("20120712T120000Z", berlin, summer));
  ASSERT_TRUE(ParseEnexDate("20121212T120000Z", berlin, winter));
  EXPECT_NEAR(summer, day(2012, 7, 12, 14, 0), 1e-6);
  EXPECT_NEAR(winter, day(2012, 12, 12, 13, 0), 1e-6);
}

TEST_F(ImportTest, EnexNotesResourcesAndPictures) {
  const QByteArray png = "PNG-BYTES", jpeg = "JPEG-BYTES", svg = "<svg/>", scan2 = "SCAN-2";
  const QString body = "<div>a&nbsp;b &amp; c</div><en-media type=\"image/png\" hash=\"" +
                       Md5(png) + "\"/>" + "<en-media type=\"image/jpeg\" hash=\"" +
                       Md5(jpeg).toUpper() + "\"/>" + "<en-media type=\"image/svg+xml\" hash=\"" +
                       Md5(svg) + "\"/>" +
                       "<en-media type=\"image/png\" hash=\"00000000000000000000000000000000\"/>";
  const QString dates =
      "<created>20121212T083000Z</created><updated>20101010T000000Z</updated>"
      "<tag>one</tag><tag></tag><tag>two</tag>"
      "<note-attributes><source-url>https://example.org/x</source-url></note-attributes>";
  const QString file = File(
      "export.enex", Enex({
                         NoteXml("Pictures", body,
                                 {{png, "scan.png"},
                                  {jpeg, "photo"},
                                  {svg, "draw.svg"},
                                  {scan2, "Scan.png"},
                                  {QByteArray(), "empty.bin"}},
                                 dates),
                         NoteXml("Second", "<p>plain</p>", {}, "<created>not a date</created>"),
                     }));
  const int before = Notes().GetNoteCount();
  Import({file});
  ASSERT_EQ(Notes().GetNoteCount(), before + 2) << fUser.Log().join("\n").toStdString();
  PRT_Note note = NotesByTitle().value("Pictures");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->NoteCategory, DefaultCategory());
  EXPECT_EQ(note->RemoteInfo.SourceUrl, "https://example.org/x");
  EXPECT_EQ(note->RemoteInfo.Tags, "one,two");
  EXPECT_EQ(note->RemoteInfo.UpdatedTime, note->RemoteInfo.CreatedTime) << "updated before created";

  const auto attachs = AttachData(note);
  EXPECT_EQ(attachs.keys(), (QStringList{"Scan1.png", "draw.svg", "photo.jpeg", "scan.png"}));
  EXPECT_EQ(attachs.value("scan.png"), png);
  EXPECT_EQ(attachs.value("Scan1.png"), scan2);
  EXPECT_EQ(attachs.value("photo.jpeg"), jpeg);

  const QString html = Body(note);
  EXPECT_TRUE(html.startsWith("<en-note><div>a&nbsp;b &amp; c</div><IMG type=\"image/png\" SRC=\""))
      << html.toStdString();
  EXPECT_EQ(html.count("<IMG "), 2);
  EXPECT_TRUE(html.contains("<en-media type=\"image/svg+xml\" hash=\"/")) << html.toStdString();
  EXPECT_TRUE(html.contains("hash=\"00000000000000000000000000000000\""));
  EXPECT_TRUE(LogHas("[DoImportNoteNode][Media][Error][Pictures]"));
  EXPECT_TRUE(LogHas("[DoImportNoteNode][Attach][Error][empty.bin]"));

  PRT_Note second = NotesByTitle().value("Second");
  ASSERT_NE(second, nullptr);
  EXPECT_GT(second->RemoteInfo.CreatedTime, 40000.0) << "a bad date becomes the current time";
  EXPECT_TRUE(LogHas("[DoImportNoteNode][Date][Error][Second] not a date"));
  EXPECT_EQ(Body(second), "<en-note><p>plain</p></en-note>");
  // One worked out while storing, one ahead of it (a body without pictures).
  for (PRT_Note each : {note, second})
    EXPECT_EQ(each->LocalInfo.ContentChecksum, NoteTextChecksum(Body(each)))
        << each->RemoteInfo.NoteTitle.toStdString();
}

// Data that names no encoding is Base64, the format's only one: the picture
// arrives and its body finds it.  A resource that gives no bytes is left out
// of its note and the person is told why, so the import is no plain success.
TEST_F(ImportTest, EnexDataWithoutEncodingArrivesAndResourcesWithoutBytesAreReported) {
  const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d494844520000");
  auto withResource = [](const QString &ATitle, const QString &ABody, const QString &AData) {
    return NoteXml(ATitle, ABody)
        .replace("</note>", "<resource>" + AData +
                                "<mime>image/png</mime><resource-attributes><file-name>" + ATitle +
                                ".png</file-name></resource-attributes></resource></note>");
  };
  const struct {
    const char *Title;
    QString Data;
    const char *Reason;
  } bad[] = {
      {"empty", "<data encoding=\"base64\"></data>", "its data is empty"},
      {"bare", "<data/>", "its data is empty"},
      {"unreadable", "<data>****</data>", "its data is not Base64"},
      {"hex", "<data encoding=\"hex\">00ff</data>", "its data is in the unknown encoding \"hex\""},
      {"none", "", "the resource holds no data"},
  };
  QStringList notes{withResource("plain",
                                 "<en-media type=\"image/png\" hash=\"" + Md5(png) + "\"/>",
                                 "<data>\n" + QString::fromLatin1(png.toBase64()) + "\n</data>")};
  for (const auto &row : bad)
    notes << withResource(row.Title, "<p>kept</p>", row.Data);
  Import({File("encodings.enex", Enex(notes))});
  const auto stored = NotesByTitle();
  ASSERT_TRUE(stored.contains("plain")) << fUser.Log().join("\n").toStdString();
  EXPECT_EQ(AttachData(stored.value("plain")), (QMap<QString, QByteArray>{{"plain.png", png}}));
  EXPECT_TRUE(Body(stored.value("plain")).contains("<IMG type=\"image/png\" SRC=\""))
      << Body(stored.value("plain")).toStdString();
  for (const auto &row : bad) {
    ASSERT_TRUE(stored.contains(row.Title)) << row.Title;
    EXPECT_EQ(Body(stored.value(row.Title)), "<en-note><p>kept</p></en-note>") << row.Title;
    EXPECT_TRUE(AttachData(stored.value(row.Title)).isEmpty()) << row.Title;
    EXPECT_TRUE(LogHas(
        QStringLiteral("[DoImportNoteNode][Attach][Error][%1.png] %2").arg(row.Title, row.Reason)))
        << row.Title << "\n"
        << fUser.Log().join("\n").toStdString();
  }
  EXPECT_FALSE(fUI.Balloons.contains("提示|导入成功"));
  EXPECT_TRUE(fUI.Balloons.join(" ").contains("[empty.png] its data is empty"))
      << fUI.Balloons.join(" ").toStdString();
}

// The sample exports (the fuzzer's seeds too) are whole files: every one
// reaches the note reader and all its notes arrive.
TEST_F(ImportTest, EnexSampleFilesArriveWhole) {
  const struct {
    const char *File;
    QStringList Titles;
  } samples[] = {
      {"note.enex", {"Trip & plans"}},
      {"bare-data.enex", {"Bare data"}},
      {"cut.enex", {"Cut", "After the cut"}},
      {"entities.enex", {QStringLiteral(u"中文 <title>"), "Declared"}},
  };
  for (const auto &sample : samples) {
    const int before = Notes().GetNoteCount();
    Import({QStringLiteral(QVTEST_EXCHANGE_DATA "/") + sample.File});
    EXPECT_EQ(Notes().GetNoteCount(), before + sample.Titles.size()) << sample.File;
    for (const QString &title : sample.Titles)
      EXPECT_FALSE(Body(NotesByTitle().value(title)).isEmpty())
          << sample.File << ": " << title.toStdString();
  }
  const PRT_Note trip = NotesByTitle().value("Trip & plans");
  ASSERT_NE(trip, nullptr);
  EXPECT_EQ(trip->RemoteInfo.Tags, "travel,2012");
  EXPECT_EQ(AttachData(trip).keys(), QStringList{"dot.png"});
  EXPECT_TRUE(Body(trip).contains("<IMG type=\"image/png\" SRC=\"")) << Body(trip).toStdString();
}

// Pictures with content, inside one another, and with attributes that need
// escaping get their new names and addresses at their own places.
TEST_F(ImportTest, EnexPicturesAreRewrittenInPlace) {
  const QByteArray png = "PNG";
  const QString media = "<en-media type=\"image/png\" hash=\"" + Md5(png) + "\"";
  const QString body = "<p>x</p>" + media + " alt=\"a&amp;b &lt;c&gt; &quot;\">cap" + media +
                       "/></en-media><en-media type=\"image/png\" hash=\"ab\">t</en-media>";
  Import({File("inplace.enex", Enex({NoteXml("InPlace", body, {{png, "p.png"}})}))});
  PRT_Note note = NotesByTitle().value("InPlace");
  ASSERT_NE(note, nullptr) << fUser.Log().join("\n").toStdString();
  const QString html = Body(note).replace(QRegularExpression("SRC=\"/[^\"]+\""), "SRC=\"@\"");
  EXPECT_EQ(html, "<en-note><p>x</p><IMG type=\"image/png\" alt=\"a&amp;b &lt;c&gt; &quot;\" "
                  "SRC=\"@\">cap<IMG type=\"image/png\" SRC=\"@\"/></IMG>"
                  "<en-media type=\"image/png\" hash=\"ab\">t</en-media></en-note>");
  EXPECT_TRUE(LogHas("[DoImportNoteNode][Media][Error][InPlace] no resource ab"));
}

// Empty elements are stored as HTML reads them: only HTML's own empty
// elements keep "/>", every other one gets its end tag, so nothing that
// follows it ends up inside it.
TEST_F(ImportTest, EnexEmptyElementsAreStoredAsHtmlReadsThem) {
  const QByteArray png = "PNG", pdf = "PDF";
  const QString body = "<div><en-todo checked=\"true\"/> Speaker grill</div>"
                       "<en-media type=\"application/pdf\" hash=\"" +
                       Md5(pdf) +
                       "\"/>"
                       "<div><br/></div><div/><span/><hr/>"
                       "<en-media type=\"image/png\" hash=\"" +
                       Md5(png) +
                       "\"/>"
                       "<en-media type=\"image/png\" hash=\"cd\"/>";
  Import(
      {File("empty.enex", Enex({NoteXml("Empty", body, {{png, "p.png"}, {pdf, "manual.pdf"}})}))});
  PRT_Note note = NotesByTitle().value("Empty");
  ASSERT_NE(note, nullptr) << fUser.Log().join("\n").toStdString();
  const QString html = Body(note).replace(QRegularExpression("SRC=\"/[^\"]+\""), "SRC=\"@\"");
  EXPECT_EQ(html, "<en-note><div><en-todo checked=\"true\"></en-todo> Speaker grill</div>"
                  "<en-media type=\"application/pdf\" hash=\"" +
                      Md5(pdf) +
                      "\"></en-media>"
                      "<div><br/></div><div></div><span></span><hr/>"
                      "<IMG type=\"image/png\" SRC=\"@\"/>"
                      "<en-media type=\"image/png\" hash=\"cd\"></en-media></en-note>");
}

// Large resources in lines, as exporters write them: the text crosses many
// reads of the file, and a note's resources outgrow what is kept in memory
// partway through the second one.
TEST_F(ImportTest, EnexLargeResourcesArriveWhole) {
  fUser.SetMaxFileSize(50);
  auto lines = [](const QByteArray &AData) {
    QString text;
    const QByteArray base64 = AData.toBase64();
    for (qsizetype i = 0; i < base64.size(); i += 76)
      text += QString::fromLatin1(base64.mid(i, 76)) + "\r\n";
    return text;
  };
  const QByteArray first = RandomBytes(1, 5 * 1024 * 1024 + 1);
  const QByteArray second = RandomBytes(2, 5 * 1024 * 1024 + 2);
  Import(
      {File("large.enex",
            Enex({NoteXml("Large", "<p>x</p>",
                          {{first, "a.bin", lines(first)}, {second, "b.bin", lines(second)}})}))});
  const auto attachs = AttachData(NotesByTitle().value("Large"));
  ASSERT_EQ(attachs.keys(), (QStringList{"a.bin", "b.bin"}))
      << fUser.Log().join("\n").toStdString();
  EXPECT_TRUE(attachs.value("a.bin") == first);
  EXPECT_TRUE(attachs.value("b.bin") == second);
}

// A picture too large to stay in memory is digested from its temporary
// file: its whole bytes give the digest, so the body still finds it, as it
// finds a small one kept in memory next to it.
TEST_F(ImportTest, EnexSpilledPictureIsFoundByItsDigest) {
  fUser.SetMaxFileSize(50);
  const QByteArray large = RandomBytes(3, 9 * 1024 * 1024 + 5);
  const QByteArray small = RandomBytes(4, 700);
  const QString body = "<en-media type=\"image/png\" hash=\"" + Md5(large) +
                       "\"/><en-media type=\"image/gif\" hash=\"" + Md5(small) + "\"/>";
  Import({File("spilled.enex",
               Enex({NoteXml("Spilled", body, {{small, "small.bin"}, {large, "large.bin"}})}))});
  PRT_Note note = NotesByTitle().value("Spilled");
  ASSERT_NE(note, nullptr) << fUser.Log().join("\n").toStdString();
  const auto attachs = AttachData(note);
  ASSERT_EQ(attachs.keys(), (QStringList{"large.png", "small.gif"}))
      << fUser.Log().join("\n").toStdString();
  EXPECT_TRUE(attachs.value("large.png") == large);
  EXPECT_TRUE(attachs.value("small.gif") == small);
  const QString html = Body(note);
  EXPECT_EQ(html.count("<IMG "), 2) << html.toStdString();
  EXPECT_FALSE(html.contains("hash=")) << html.toStdString();
  EXPECT_FALSE(LogHas("[DoImportNoteNode][Media][Error]"));
}

// Base64 is read in whole groups where it can be: white space anywhere,
// groups cut by lines of any length, and every padding still give the
// bytes exactly.
TEST_F(ImportTest, EnexBase64InAnyLayoutArrivesExact) {
  QByteArray bytes(1000, Qt::Uninitialized);
  for (int i = 0; i < bytes.size(); ++i)
    bytes[i] = char(i * 7 + i / 13);
  auto cut = [](const QByteArray &AData, int ALine, const QString &ABreak) {
    const QString text = QString::fromLatin1(AData.toBase64());
    QString laid;
    for (qsizetype i = 0; i < text.size(); i += ALine)
      laid += text.mid(i, ALine) + ABreak;
    return laid;
  };
  struct Case {
    QByteArray data;
    QString base64;
  } const cases[] = {
      {bytes, cut(bytes, 5, "\n")}, // ends "xx=="
      {bytes, cut(bytes, 3, " \t")},
      {bytes, cut(bytes, 77, "\r\n")},
      {bytes.left(998), cut(bytes.left(998), 6, " ")},  // ends "xxx="
      {bytes.left(999), cut(bytes.left(999), 4, "\n")}, // no padding
      {"AB", "Q\nU\tI ="},
      {"A", "Q Q\n=\t="},
      {"AB", "QUI"}, // the last group without its padding
      {"A", "QQ\n"},
  };
  QStringList notes;
  for (size_t i = 0; i < std::size(cases); ++i)
    notes << NoteXml(QStringLiteral("b%1").arg(i), "", {{cases[i].data, "r.bin", cases[i].base64}});
  Import({File("layouts.enex", Enex(notes))});
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_TRUE(AttachData(NotesByTitle().value(QStringLiteral("b%1").arg(i))).value("r.bin") ==
                cases[i].data)
        << i << fUser.Log().join("\n").toStdString();
}

// Exporters lay the content out on lines of its own: white space before the
// XML declaration (inside the CDATA section or around it) is no fault.  A
// body that really is not well-formed keeps its text and says so.
TEST_F(ImportTest, EnexBodiesWithWhiteSpaceArriveAndBrokenOnesKeepTheirText) {
  auto laidOut = [](const QString &ATitle, const QString &ABefore, const QString &AAfter) {
    return NoteXml(ATitle, "<p>kept</p>")
        .replace("<content><![CDATA[<?xml", "<content>" + ABefore + "<?xml")
        .replace("</en-note>]]></content>", "</en-note>" + AAfter + "</content>");
  };
  Import({File("layout.enex", Enex({laidOut("inside", "<![CDATA[\n    ", "\n  ]]>"),
                                    laidOut("around", "\n    <![CDATA[", "]]>\n  "),
                                    laidOut("both", "\r\n\t<![CDATA[ \n", "\n]]>\r\n"),
                                    NoteXml("broken", "<p>a & b</en-note>")}))});
  for (const char *title : {"inside", "around", "both"})
    EXPECT_EQ(Body(NotesByTitle().value(title)), "<en-note><p>kept</p></en-note>") << title;
  const QString broken = Body(NotesByTitle().value("broken"));
  EXPECT_TRUE(broken.contains("&lt;p&gt;a &amp; b&lt;/en-note&gt;")) << broken.toStdString();
  EXPECT_TRUE(LogHas("[DoImportNoteNode][Content][Error][broken]"));
  EXPECT_FALSE(LogHas("[DoImportNoteNode][Content][Error][inside]"));
  EXPECT_TRUE(fUI.Balloons.join(" ").contains("[broken]")) << fUI.Balloons.join(" ").toStdString();
}

// A body cut short (here its root element never closes) keeps what it
// holds and the import goes on; a body whose DOCTYPE declares entities keeps
// its text; a reference the file declares nowhere stays as written.
TEST_F(ImportTest, EnexCutBodiesAndUnknownEntitiesKeepTheirText) {
  const QString cut = "<note><title>cut</title><content>&lt;en-note&gt;</content></note>";
  const QString cutInText =
      "<note><title>cut in text</title><content>&lt;en-note&gt;&lt;p&gt;kept</content></note>";
  const QString declared =
      NoteXml("declared", "&x;").replace("enml2.dtd\">", "enml2.dtd\" [<!ENTITY x \"boom\">]>");
  const QString unknown = "<note><title>a&nbsp;b</title><content>&lt;en-note&gt;c&amp;d&nbsp;"
                          "&lt;/en-note&gt;</content></note>";
  // A body after the declaring one, of a shape the reader of bodies hands
  // on to the XML reader: the declarations are that body's alone.
  const QString readerShape = NoteXml("colon", "<o:p>t</o:p><?pi x?>");
  Import({File("cut.enex", Enex({cut, cutInText, declared, unknown, readerShape,
                                 NoteXml("after", "<p>a</p>")}))});
  const auto notes = NotesByTitle();
  ASSERT_TRUE(notes.contains("after")) << fUser.Log().join("\n").toStdString();
  EXPECT_EQ(Body(notes.value("cut")), "<en-note></en-note>");
  EXPECT_EQ(Body(notes.value("cut in text")), "<en-note><p>kept</p></en-note>");
  EXPECT_TRUE(LogHas("[DoImportNoteNode][Content][Error][cut in text] the body ends early"));
  EXPECT_TRUE(Body(notes.value("declared")).contains("ENTITY x"))
      << Body(notes.value("declared")).toStdString();
  EXPECT_TRUE(LogHas("[DoImportNoteNode][Content][Error][declared]"));
  ASSERT_TRUE(notes.contains("a&nbsp;b")) << notes.keys().join("|").toStdString();
  EXPECT_TRUE(Body(notes.value("a&nbsp;b")).contains("d&amp;nbsp;"))
      << Body(notes.value("a&nbsp;b")).toStdString();
  EXPECT_FALSE(LogHas("[DoImportNoteNode][Content][Error][colon]"));
  EXPECT_TRUE(Body(notes.value("colon")).contains("<o:p>t</o:p>"))
      << Body(notes.value("colon")).toStdString();
}

// Saves AOther with a new title as a window does; false when the save did
// not go through (it waited out the busy time-out of the window's thread).
bool SaveRenamed(TQVLocalObjectsStore &AStore, PRT_Note AOther, const QString &ATitle) {
  {
    const std::lock_guard<std::recursive_mutex> records(AStore.RecordLock());
    AOther->RemoteInfo.NoteTitle = ATitle;
    MarkNoteChanged(AOther);
  }
  AStore.Notes()->SaveChange(nullptr, AOther, false);
  return AOther->BaseObj.DataChangeMode == chgNone;
}

// The window saves a note each time the import shows its notes, on the
// window's thread while the import waits for it: the import holds no
// transaction then, so the save goes through instead of waiting out its
// busy time-out.
TEST_F(ImportTest, EnexImportShowsItsNotesWithoutHoldingTheDatabase) {
  PRT_Note other = MakeNote("other", "<p>0</p>");
  NoteListHookForm mainForm(&fRecordingApp, &fUser);
  int saves = 0;
  bool failed = false;
  mainForm.OnNoteList = [&] {
    if (!failed)
      failed = !SaveRenamed(Store(), other, QStringLiteral("other%1").arg(++saves));
  };
  fUI.BaseUIData().MainForm = &mainForm;
  Import({File("window.enex", Enex(NumberedNotes(60)))});
  fUI.BaseUIData().MainForm = nullptr;
  ASSERT_GT(saves, 0);
  EXPECT_FALSE(failed) << "a save of the window waited for the import's transaction";
  ReopenStore();
  EXPECT_TRUE(NotesByTitle().contains(QStringLiteral("other%1").arg(saves)));
  EXPECT_TRUE(NotesByTitle().contains("n59"));
}

// Tries to take the database's write lock on a connection of its own, as a
// save of the window's would, until it is taken or AGiveUp holds; true when
// it was taken (and given back at once).
bool TakeWriteLockUnless(TQVLocalObjectsStore &AStore, const std::function<bool()> &AGiveUp) {
  const std::unique_ptr<TSQLite3Database> db = AStore.OpenObjectsDB();
  if (!db)
    return false;
  db->SetUIBusyTimeout(std::chrono::milliseconds(0));
  while (sqlite3_exec(db->Handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    if (AGiveUp())
      return false;
    std::this_thread::yield();
  }
  sqlite3_exec(db->Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  return true;
}

// A transaction's files are made durable before the write transaction of
// its rows begins, so another connection writes while they are synced and
// published.  When the window is shown a note whose body is not published
// yet, a write is tried until it goes through or the body appears: a write
// that went through with the body still absent was made during the syncs.
// Were the rows' transaction open across them, no write could.
TEST_F(ImportTest, EnexFilesAreMadeDurableWithoutHoldingTheDatabase) {
  const TUsualDescriptorLimit usualLimit;
  NoteListHookForm mainForm(&fRecordingApp, &fUser);
  int writesDuringSyncs = 0;
  mainForm.OnNoteList = [&] {
    const PRT_Note newest = NewestNote(Notes());
    const auto published = [&] { return BodyPublished(Store(), newest); };
    if (!published() && TakeWriteLockUnless(Store(), published) && !published())
      ++writesDuringSyncs;
  };
  fUI.BaseUIData().MainForm = &mainForm;
  constexpr int Count = 250;
  Import({File("durable.enex", Enex(NumberedNotes(Count)))});
  fUI.BaseUIData().MainForm = nullptr;
  EXPECT_GT(writesDuringSyncs, 0) << "no write went through while the import's files were synced";
  ReopenStore();
  for (int i = 0; i < Count; ++i)
    ASSERT_EQ(AttachData(NotesByTitle().value(QStringLiteral("n%1").arg(i))).value("r.bin"),
              NumberedData(i))
        << i;
}

// The window's thread saves a note over and over while a file of several
// transactions is imported: both take the record lock before the
// database's write transaction, so neither waits on the other for longer
// than a save.  Were they to wait on each other, the save would give up at
// its busy time-out and the test fail there, the import then going on.
TEST_F(ImportTest, EnexImportBesideAnotherWriterFinishes) {
  PRT_Note other = MakeNote("other", "<p>0</p>");
  constexpr int Count = 500;
  const QString file = File("beside.enex", Enex(NumberedNotes(Count)));
  std::promise<int32_t> result;
  std::thread importer([&] {
    TQVImportFile_Evernote enex(&fRecordingApp, nullptr, &fUser, file, DefaultCategory());
    result.set_value(enex.DoImportFile(nullptr, file, nullptr));
  });
  std::future<int32_t> imported = result.get_future();
  int saves = 0;
  while (imported.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    if (!SaveRenamed(Store(), other, QStringLiteral("other%1").arg(++saves))) {
      ADD_FAILURE() << "the import and the other writer wait on each other";
      break;
    }
  }
  importer.join();
  EXPECT_EQ(imported.get(), Count);
  EXPECT_GT(saves, 0);
  ReopenStore();
  EXPECT_EQ(AttachData(NotesByTitle().value(QStringLiteral("n%1").arg(Count - 1))).value("r.bin"),
            NumberedData(Count - 1));
}

// A limit from the service as large as it can be still leaves the reader
// limits that work.
TEST_F(ImportTest, EnexImportsUnderTheLargestLimit) {
  fUser.SetMaxFileSize(INT64_MAX);
  Import({File("limit.enex", Enex({NoteXml("n", "<p>x</p>", {{"d", "r.bin"}})}))});
  ASSERT_TRUE(NotesByTitle().contains("n")) << fUser.Log().join("\n").toStdString();
  EXPECT_EQ(AttachData(NotesByTitle().value("n")).value("r.bin"), "d");
}

// A cancel while the first notes are being made (as the progress window
// sees them) stops the file at its next note: the notes made so far are
// counted and stay, whole, and the files queued after it are dropped.
TEST_F(ImportTest, EnexImportIsCancelledAtTheNextNote) {
  TNoteImportManager manager(&fRecordingApp, &fUser);
  const int before = Notes().GetNoteCount();
  constexpr int Count = 1500;
  manager.ImportFiles({File("long.enex", Enex(NumberedNotes(Count))), File("later.txt", "later")},
                      nullptr, 0);
  ASSERT_TRUE(qvtest::waitUntil([&] { return manager.NotesImported() > 0 || !manager.Busy(); }));
  const int32_t shown = manager.NotesImported();
  manager.CancelImport();
  ASSERT_TRUE(qvtest::waitUntil([&] { return !manager.Busy(); }));
  ASSERT_GT(shown, 0);
  const int32_t made = manager.NotesImported();
  EXPECT_GE(made, shown);
  EXPECT_LT(made, Count);
  EXPECT_FALSE(fUI.Balloons.contains("提示|导入成功"));

  ReopenStore();
  const QMap<QString, PRT_Note> stored = NotesByTitle();
  EXPECT_EQ(stored.size(), before + made);
  EXPECT_FALSE(stored.contains("later.txt"));
  for (int i = 0; i < made; ++i)
    EXPECT_EQ(AttachData(stored.value(QStringLiteral("n%1").arg(i))).value("r.bin"),
              NumberedData(i))
        << i;

  // Files given right after a cancel, while the cancelled run still ends,
  // are imported all the same.
  TNoteImportManager again(&fRecordingApp, &fUser);
  again.ImportFiles({File("second.enex", Enex(NumberedNotes(Count)))}, nullptr, 0);
  ASSERT_TRUE(qvtest::waitUntil([&] { return again.NotesImported() > 0; }));
  again.CancelImport();
  again.ImportFiles({File("after.txt", "after")}, nullptr, 0);
  ASSERT_TRUE(qvtest::waitUntil([&] { return !again.Busy(); }));
  EXPECT_TRUE(NotesByTitle().contains("after.txt"));
}

// The import also leaves the process's allocator settings as it found them.
TEST_F(ImportTest, EnexOfManyNotesAllArrive) {
  QStringList notes;
  for (int i = 0; i < 25; ++i)
    notes << NoteXml(QStringLiteral("n%1").arg(i), "<p>x</p>");
  const int before = Notes().GetNoteCount();
  const int settingsBefore = qvtest::allocatorSettingCalls.load();
  Import({File("many.enex", Enex(notes))});
  EXPECT_EQ(qvtest::allocatorSettingCalls.load(), settingsBefore);
  EXPECT_EQ(Notes().GetNoteCount(), before + 25);
  for (const PRT_Note note : NotesByTitle())
    EXPECT_EQ(note->NoteCategory, DefaultCategory());
  // Every body is on disk.
  for (int i = 0; i < 25; ++i)
    EXPECT_EQ(Body(NotesByTitle().value(QStringLiteral("n%1").arg(i))),
              "<en-note><p>x</p></en-note>");
}

// Bodies an ENEX file carries nested far deeper than any editor writes
// (rt in rt, optgroup and li in turn, divs past where blocks once ran
// together) come in through the importer and go out through the text
// export with their blocks apart.
TEST_F(ImportTest, EnexDeepBodiesExportAsTextWithTheirBlocks) {
  struct Shape {
    QString Name, Open, Close;
  };
  const Shape shapes[] = {{"rt", "<rt>", "</rt>"},
                          {"div", "<div>", "</div>"},
                          {"optgroup", "<optgroup><li>", "</li></optgroup>"}};
  QStringList notes, titles;
  for (int depth : {300, 20000}) {
    for (const Shape &shape : shapes) {
      titles << shape.Name + QString::number(depth);
      notes << NoteXml(titles.back(), shape.Open.repeated(depth) +
                                          "<p>para one</p><h2>heading</h2>" +
                                          shape.Close.repeated(depth));
    }
  }
  Import({File("deep.enex", Enex(notes))});
  const QMap<QString, PRT_Note> imported = NotesByTitle();
  TNoteExportManager manager(&fRecordingApp, &fUser);
  PExportTask task = manager.NewExportTask();
  task->ExportFileType = impText;
  const QString out = qvtest::makeTempDir(QStringLiteral("out"));
  task->OutputPath = out;
  for (const QString &title : titles) {
    ASSERT_TRUE(imported.contains(title)) << title.toStdString();
    manager.AddExportTaskNode(task, nullptr, imported[title]->BaseObj.ObjMemID, {}, {});
  }
  manager.Execute();
  ASSERT_TRUE(qvtest::waitUntil([&] { return !manager.Busy(); }, kImportBound));
  for (const QString &title : titles)
    EXPECT_EQ(ReadFile(out + "/" + title + ".txt"),
              QByteArray("\xEF\xBB\xBFpara one\r\n\r\nheading"))
        << title.toStdString();
}

TEST_F(ImportTest, HostileAndBrokenEnexFiles) {
  const QString laughs =
      "<!DOCTYPE en-export [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\">]>";
  const QString external = "<!DOCTYPE en-export [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>";
  QStringList manyNotes, manyTitles;
  for (int i = 0; i < 12; ++i) {
    manyTitles << QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0'));
    manyNotes << NoteXml(manyTitles.last(), "<p>m</p>");
  }
  manyNotes << NoteXml("cut", "<p>c</p>");
  struct Case {
    const char *what;
    QByteArray file;
    QStringList imported;
    const char *logged;
  } cases[] = {
      {"billion laughs",
       Enex({NoteXml("L", "<p>&d;</p>"), NoteXml("&d;", "")}, laughs),
       {},
       "entity declarations are not accepted"},
      {"external entity",
       Enex({NoteXml("&x;", "<p>x</p>")}, external),
       {},
       "entity declarations are not accepted"},
      {"entities inside a body",
       Enex({NoteXml("B", "<p>x</p>")
                 .replace("<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">",
                          laughs.mid(0, laughs.size()).replace("en-export", "en-note"))}),
       {"B"},
       "[DoImportNoteNode][Content][Error][B]"},
      {"not well-formed midway",
       Enex({NoteXml("before", "<p>1</p>")})
           .replace("</en-export>", "<note><title>x</titl></note></en-export>"),
       {"before"},
       "(line 1)"},
      {"a fault the parser judges only at the end of a small file",
       Enex({NoteXml("s1", "<p>1</p>")}).replace("</en-export>", "<note>& x</note></en-export>"),
       {"s1"},
       "xmlParseEntityRef: no name"},
      {"XML that is no export",
       "<?xml version=\"1.0\"?><html><body><p>x</p></body></html>",
       {},
       "the file is not an ENEX export"},
      {"an export without notes", Enex({}), {}, "the file holds no notes"},
      {"cut short",
       Enex({NoteXml("whole", "<p>1</p>"), NoteXml("cut", "<p>2</p>")}).chopped(40),
       {"whole"},
       "the file ends early"},
      {"cut short after more notes than are read ahead", Enex(manyNotes).chopped(40), manyTitles,
       "the file ends early"},
  };
  PRT_Note kept = MakeNote("kept", "<p>kept</p>");
  for (const Case &c : cases) {
    QStringList titlesBefore = NotesByTitle().keys();
    Import({File("case.enex", c.file)});
    QStringList added;
    for (const QString &title : NotesByTitle().keys()) {
      if (!titlesBefore.contains(title))
        added << title;
    }
    EXPECT_EQ(added, c.imported) << c.what;
    EXPECT_TRUE(LogHas(c.logged)) << c.what;
    for (const QString &title : added)
      Notes().DeleteNote(NotesByTitle().value(title));
  }
  EXPECT_FALSE(fUI.Balloons.contains("提示|导入成功"));
  EXPECT_EQ(Body(kept), "<p>kept</p>");
}

// A resource over the account's limit, its Base64 longer than any text the
// reader gathers, is skipped with the limit's message: its note arrives
// without it, and so do the notes after it.  A broken resource keeps the
// bytes before its fault and its note keeps everything else.
TEST_F(ImportTest, EnexOversizedOrBrokenResourceKeepsItsNote) {
  fUser.SetMaxFileSize(1); // 1 MB
  const QByteArray big = RandomBytes(5, 5 * 1024 * 1024);
  const QString file =
      File("big.enex",
           Enex({NoteXml("small", "<p>s</p>", {{"tiny", "t.bin"}}),
                 NoteXml("large", "<p>l</p>", {{"kept", "k.bin"}, {big, "big.bin"}}),
                 NoteXml("bad", "<p>b</p>",
                         {{"", "r.bin", "QUJD*RA=="}, {"", "pad.bin", "QQ==QUJD"}, {"g", "g.bin"}},
                         "<tag>t</tag>"),
                 NoteXml("after", "<p>a</p>")}));
  Import({file});
  const auto notes = NotesByTitle();
  EXPECT_TRUE(notes.contains("small"));
  EXPECT_TRUE(notes.contains("after")) << fUser.Log().join("\n").toStdString();
  ASSERT_TRUE(notes.contains("large"));
  EXPECT_EQ(Body(notes.value("large")), "<en-note><p>l</p></en-note>");
  EXPECT_EQ(AttachData(notes.value("large")), (QMap<QString, QByteArray>{{"k.bin", "kept"}}));
  EXPECT_TRUE(
      LogHas("[DoImportNoteNode][Attach][Error][big.bin] 提醒：您能上传的最大附件大小为 1 MB"));
  ASSERT_TRUE(notes.contains("bad"));
  EXPECT_EQ(notes.value("bad")->RemoteInfo.Tags, "t");
  EXPECT_EQ(Body(notes.value("bad")), "<en-note><p>b</p></en-note>");
  EXPECT_EQ(AttachData(notes.value("bad")),
            (QMap<QString, QByteArray>{{"r.bin", "ABC"}, {"pad.bin", "A"}, {"g.bin", "g"}}));
  EXPECT_TRUE(LogHas("[DoImportNoteNode][Attach][Error][r.bin] the Base64 data is broken"));

  // One text larger than the reader may gather stops the file there.
  const QString huge =
      File("huge.enex",
           Enex({NoteXml("first", "<p>1</p>"), NoteXml(QString(6 * 1024 * 1024, 'T'), "")}));
  Import({huge});
  EXPECT_TRUE(NotesByTitle().contains("first")) << fUser.Log().join("\n").toStdString();
  EXPECT_TRUE(LogHas("larger than an attachment may be"));
}

// When a transaction's files cannot be published (a file took the name of
// one of its bodies before the commit), the whole transaction is rolled back
// and reported; the account on disk holds only whole notes.
TEST_F(ImportTest, EnexTransactionThatCannotPublishLeavesOnlyWholeNotes) {
  const int before = Notes().GetNoteCount();
  NoteListHookForm mainForm(&fRecordingApp, &fUser);
  QString takenTitle;
  mainForm.OnNoteList = [&] {
    if (takenTitle.isEmpty() && Notes().GetNoteCount() >= before + 20)
      takenTitle = TakeNewestBodyName(Notes(), Store().DataPath());
  };
  fUI.BaseUIData().MainForm = &mainForm;
  Import({File("taken.enex", Enex(NumberedNotes(60)))});
  fUI.BaseUIData().MainForm = nullptr;
  ASSERT_FALSE(takenTitle.isEmpty());
  EXPECT_TRUE(LogHas("cannot publish"));

  ReopenStore();
  const QMap<QString, PRT_Note> stored = NotesByTitle();
  EXPECT_FALSE(stored.contains(takenTitle));
  EXPECT_LE(stored.size(), before + 60 - 10) << stored.keys().join(" ").toStdString();
  for (int i = 0; i < 60; ++i) {
    const PRT_Note note = stored.value(QStringLiteral("n%1").arg(i));
    if (!note)
      continue;
    EXPECT_EQ(Body(note), "<en-note><p>x</p></en-note>") << i;
    EXPECT_EQ(AttachData(note).value("r.bin"), NumberedData(i)) << i;
  }
}

// The commit of one transaction runs while the next one's files are
// written.  The first fails: it is rolled back whole, reported and taken
// off the count, and every later transaction still arrives whole.  Notes
// with a resource fill a transaction's files before the import ends: under
// the usual limit on descriptors a transaction holds a few hundred files.
TEST_F(ImportTest, EnexFailedCommitWhileTheNextIsWrittenLosesOnlyItsOwnNotes) {
  const TUsualDescriptorLimit usualLimit;
  const int before = Notes().GetNoteCount();
  NoteListHookForm mainForm(&fRecordingApp, &fUser);
  QString takenTitle;
  int firstTransaction = 0;
  mainForm.OnNoteList = [&] {
    if (firstTransaction == 0) {
      firstTransaction = Notes().GetNoteCount() - before;
      takenTitle = TakeNewestBodyName(Notes(), Store().DataPath());
    }
  };
  fUI.BaseUIData().MainForm = &mainForm;
  constexpr int Count = 250;
  const QString file = File("two.enex", Enex(NumberedNotes(Count)));
  const int32_t imported = [&] {
    TQVImportFile_Evernote importer(&fRecordingApp, nullptr, &fUser, file, DefaultCategory());
    return importer.DoImportFile(nullptr, file, nullptr);
  }();
  fUI.BaseUIData().MainForm = nullptr;
  ASSERT_FALSE(takenTitle.isEmpty());
  ASSERT_LT(firstTransaction, Count);
  EXPECT_TRUE(LogHas("cannot publish"));
  EXPECT_EQ(imported, Count - firstTransaction);

  ReopenStore();
  const QMap<QString, PRT_Note> stored = NotesByTitle();
  EXPECT_EQ(stored.size(), before + imported);
  for (int i = 0; i < Count; ++i) {
    const PRT_Note note = stored.value(QStringLiteral("n%1").arg(i));
    ASSERT_EQ(note != nullptr, i >= firstTransaction) << i;
    if (!note)
      continue;
    EXPECT_EQ(Body(note), "<en-note><p>x</p></en-note>") << i;
    EXPECT_EQ(AttachData(note).value("r.bin"), NumberedData(i)) << i;
  }
}

// The person opens a note the import shows while its transaction's body
// files are still being published, types, and the body is saved: by the
// editor (as the pending body), or as the normal body (as a lock of the
// note saves it).  The note must open with its imported body, so that what
// is saved holds both, and the save must not take the name the commit is
// about to publish; every note arrives.
TEST_F(ImportTest, EnexNoteOpenedBeforeItsBodyIsPublishedKeepsItAndTheEdit) {
  using TSave = bool (TQVLocalNoteStore::*)(PRT_Note, bool, int32_t);
  const struct {
    const char *name;
    TSave save;
  } saves[] = {{"pending body", &TQVLocalNoteStore::SaveNoteUpdateContent},
               {"normal body", &TQVLocalNoteStore::SaveNoteContent}};
  for (const auto &row : saves) {
    SCOPED_TRACE(row.name);
    NoteListHookForm mainForm(&fRecordingApp, &fUser);
    QString openedTitle;
    mainForm.OnNoteList = [&] {
      if (!openedTitle.isEmpty())
        return;
      const PRT_Note newest = NewestNote(Notes());
      if (BodyPublished(Store(), newest))
        return; // published already: nothing to show
      openedTitle = newest->RemoteInfo.NoteTitle;
      const std::lock_guard<std::recursive_mutex> records(Store().RecordLock());
      ASSERT_TRUE(Notes().LoadNoteContent(newest));
      EnsureNoteContentAccess(newest->RemoteInfo, newest);
      TNoteContentAccess &content = *newest->RemoteInfo.ContentAccess;
      content.NoteContent += QStringLiteral("<p>typed</p>");
      MarkNoteContentChanged(newest);
      ASSERT_TRUE((Notes().*row.save)(newest, true, int32_t(content.NoteContent.size())));
      Notes().SaveChange(nullptr, newest, true);
    };
    fUI.BaseUIData().MainForm = &mainForm;
    constexpr int Count = 60;
    const QString prefix = QString::fromLatin1(row.name).left(1);
    QStringList notes;
    for (int i = 0; i < Count; ++i)
      notes << NoteXml(prefix + QString::number(i), "<p>x</p>", {{NumberedData(i), "r.bin"}});
    Import({File(prefix + ".enex", Enex(notes))});
    fUI.BaseUIData().MainForm = nullptr;
    ASSERT_FALSE(openedTitle.isEmpty()) << "no note was shown before its body was published";
    EXPECT_FALSE(LogHas("cannot publish"));

    ReopenStore();
    const QMap<QString, PRT_Note> stored = NotesByTitle();
    EXPECT_EQ(Body(stored.value(openedTitle)), "<en-note><p>x</p></en-note><p>typed</p>");
    for (int i = 0; i < Count; ++i) {
      const PRT_Note note = stored.value(prefix + QString::number(i));
      ASSERT_TRUE(note) << i;
      EXPECT_EQ(AttachData(note).value("r.bin"), NumberedData(i)) << i;
    }
  }
}

// Storing a note fails midway (here the log throws, as a failing store
// would): the reader and the digester, both waiting on full queues by then,
// are stopped and joined, nothing after the failure is stored, and the notes
// before it commit.  A stage left waiting would hang the import.
TEST_F(ImportTest, EnexStoringFailureStopsEveryStage) {
  const int before = Notes().GetNoteCount();
  constexpr int Before = 300, After = 600;
  QStringList notes = NumberedNotes(Before);
  notes << NoteXml("failing", "", {{QByteArray(), "fail.bin", "QUJD*RA=="}});
  for (int i = 0; i < After; ++i)
    notes << NoteXml(QStringLiteral("after%1").arg(i), "<p>y</p>", {{"late", "r.bin"}});
  const QString file = File("fails.enex", Enex(notes));
  bool failed = false;
  fUser.OnLog = [&](const QString &AMsg) {
    if (!failed && AMsg.contains("[DoImportNoteNode][Attach][Error][fail.bin]")) {
      failed = true;
      throw std::runtime_error("the store failed");
    }
  };
  const int32_t imported = [&] {
    TQVImportFile_Evernote importer(&fRecordingApp, nullptr, &fUser, file, DefaultCategory());
    return importer.DoImportFile(nullptr, file, nullptr);
  }();
  fUser.OnLog = nullptr;
  ASSERT_TRUE(failed);
  EXPECT_TRUE(LogHas("the store failed"));
  EXPECT_EQ(imported, Before + 1); // the note that failed midway was made

  ReopenStore();
  const QMap<QString, PRT_Note> stored = NotesByTitle();
  EXPECT_EQ(stored.size(), before + Before + 1) << stored.lastKey().toStdString();
  for (int i = 0; i < Before; ++i) {
    const PRT_Note note = stored.value(QStringLiteral("n%1").arg(i));
    ASSERT_NE(note, nullptr) << i;
    EXPECT_EQ(AttachData(note).value("r.bin"), NumberedData(i)) << i;
  }
}

namespace {

// The ids of a table's rows, read outside the store.
QSet<int32_t> RowIDs(const QString &ADataPath, const QString &ATable) {
  QSet<int32_t> ids;
  TSQLite3Database db;
  if (!db.Open(ADataPath + QStringLiteral("Data/Quivet.db"), SQLITE_OPEN_READONLY))
    return ids;
  auto stat = db.Prepare(QStringLiteral("select id from ") + ATable);
  while (stat->Step() == SQLITE_ROW)
    ids.insert(stat->ColumnInt(0));
  return ids;
}

// What the account's object folders hold against its rows: every file that
// no row names (or that is not an object's file at all), and every row
// whose file is missing or damaged.
QStringList FilesAgainstRows(const QString &ADataPath) {
  const QSet<int32_t> notes = RowIDs(ADataPath, QStringLiteral("Notes"));
  const QSet<int32_t> attachs = RowIDs(ADataPath, QStringLiteral("Attachments"));
  const QRegularExpression objectFile(QStringLiteral("^([1-9][0-9]*)\\.(db|up|bmp)$"));
  QStringList wrong;
  for (const auto &[folder, rows] :
       {std::pair{"Notes", &notes}, std::pair{"Files", &attachs}, std::pair{"Thumbs", &attachs}}) {
    QDirIterator it(ADataPath + QLatin1String(folder), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      it.next();
      const QRegularExpressionMatch match = objectFile.match(it.fileName());
      if (!match.hasMatch() || !rows->contains(match.captured(1).toInt()))
        wrong << QStringLiteral("no row names ") + it.filePath();
    }
  }
  for (const int32_t id : notes) {
    const TNoteBodyRead body = ReadNoteBody(ADataPath, id);
    if (!body.Exists || !body.Ok)
      wrong << QStringLiteral("the body of note %1 is missing or damaged").arg(id);
  }
  for (const int32_t id : attachs) {
    const QString file = ADataPath + QStringLiteral("Files/") +
                         TQVBaseAppPath::ObjectShardFolder(id) + QString::number(id) +
                         QStringLiteral(".db");
    if (!QFileInfo::exists(file))
      wrong << QStringLiteral("the file of attachment %1 is missing").arg(id);
  }
  return wrong;
}

} // namespace

// An import killed after a transaction's files are published and before
// the rows that name them are committed, or at a moment drawn at random,
// leaves files that no row names.  The next load removes every one of them
// and nothing a row names: each note keeps its body, each attachment its
// file, the ones stored before the import among them.
TEST_F(ImportTest, AKilledEnexImportLeavesNoFileWithoutARow) {
  const TUsualDescriptorLimit usualLimit; // several transactions
  PRT_Note before = MakeNote("before", "<p>stored before</p>");
  AddAttach(before, "before.bin", "kept bytes");
  const QString file = File("killed.enex", Enex(NumberedNotes(300)));
  std::mt19937 random(20261217);
  int killed = 0;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    CloseStore();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (round == 0)
        ::setenv("QV_KILL_POINT", "import-rows", 1);
      OpenStore();
      TQVImportFile_Evernote importer(&fRecordingApp, nullptr, &fUser, file, DefaultCategory());
      importer.DoImportFile(nullptr, file, nullptr);
      ::_exit(0);
    }
    if (round > 0) {
      std::this_thread::sleep_for(
          std::chrono::milliseconds(std::uniform_int_distribution<int>(100, 4000)(random)));
      ::kill(child, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    killed += WIFSIGNALED(status) ? 1 : 0;
    if (round == 0) {
      ASSERT_TRUE(WIFSIGNALED(status)) << "the import ended without reaching its kill point";
    }
    OpenStore(); // the load under test; closing it ends its sweep
    CloseStore();
    const QStringList wrong = FilesAgainstRows(fFolder);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.mid(0, 5).join(u'\n').toStdString() << "\n("
                                 << wrong.size() << " in all)";
    OpenStore();
  }
  EXPECT_GT(killed, 1);
  EXPECT_EQ(Body(NotesByTitle().value("before")), "<p>stored before</p>");
  EXPECT_EQ(AttachData(NotesByTitle().value("before")).value("before.bin"), "kept bytes");
}
