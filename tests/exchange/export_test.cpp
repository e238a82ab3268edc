// Exporters and the export manager on a real store: the own file's entries
// and description, HTML and text files, HTML to text, file names that never
// replace a file, the counts of a task, and notes whose data is damaged.
#include "exchange/htmltotext.h"
#include "exchange/quivet_export.h"
#include "exchange/quivet_export_html.h"
#include "exchange/quivet_export_quivetv1.h"
#include "exchange/quivet_export_text.h"
#include "exchange/sfds.h"

#include "base/store/tqvnotecontentfiles.h"

#include "import_fixture.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QThread>

#include <libxml/HTMLparser.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include <ctime>

namespace {

QString EntryText(TSFDSFileReader &AReader, const QString &AName) {
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  const int index = AReader.FileEntrys().IndexOf(AName);
  if (index < 0 || AReader.ExtractToStream(index, &out, false, false) != sfds::sfdsOK)
    return QStringLiteral("<missing>");
  return QString::fromUtf8(out.data());
}

// The words of a text, split at every kind of whitespace.
QStringList Words(const QString &AText) {
  QStringList words(1);
  for (QChar c : AText) {
    if (!c.isSpace())
      words.back() += c;
    else if (!words.back().isEmpty())
      words << QString();
  }
  if (words.back().isEmpty())
    words.removeLast();
  return words;
}

// The words a browser shows of AHtml, read by another parser (libxml2's,
// building a tree) and another judgement of what sets words apart: every
// element but those that flow within a line stands apart, and nothing of
// the elements never shown is read.
class TShownWords {
public:
  explicit TShownWords(const QString &AHtml) {
    const QByteArray bytes = AHtml.toUtf8();
    htmlDocPtr doc = htmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8",
                                    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR |
                                        HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (doc)
      Walk(xmlDocGetRootElement(doc));
    xmlFreeDoc(doc);
  }
  QStringList Words() const { return ::Words(fText); }

private:
  void Walk(xmlNodePtr ANode) {
    for (; ANode; ANode = ANode->next) {
      if (ANode->type == XML_TEXT_NODE || ANode->type == XML_CDATA_SECTION_NODE) {
        fText += QString::fromUtf8(reinterpret_cast<const char *>(ANode->content));
        continue;
      }
      if (ANode->type != XML_ELEMENT_NODE)
        continue;
      const QString name = QString::fromUtf8(reinterpret_cast<const char *>(ANode->name)).toLower();
      if (NeverShown.contains(name))
        continue;
      const bool apart = !FlowsInLine.contains(name);
      fText += apart ? QStringLiteral(" ") : QString();
      Walk(ANode->children);
      fText += apart ? QStringLiteral(" ") : QString();
    }
  }

  const QStringList NeverShown = {"head",     "script",  "style",    "title",   "template",
                                  "noscript", "iframe",  "noembed",  "noframes", "datalist"};
  const QStringList FlowsInLine = {"a",    "abbr", "b",      "bdi",  "bdo",    "big",  "cite",
                                   "code", "del",  "dfn",    "em",   "font",   "i",    "img",
                                   "ins",  "kbd",  "mark",   "q",    "s",      "samp", "small",
                                   "span", "strike", "strong", "sub", "sup",   "time", "tt",
                                   "u",    "var",  "en-media", "en-crypt", "label", "nobr"};
  QString fText;
};

// The words of a text file the text export wrote: its entities read back.
QStringList WrittenWords(const QByteArray &AFile) {
  QString text = QString::fromUtf8(AFile);
  text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&amp;", "&");
  return Words(text);
}

} // namespace

TEST(HtmlToText, FollowsTheWriterStates) {
  struct Case {
    const char *html;
    const char *text;
  } cases[] = {
      {"<p>a</p><p>b</p>", "a\r\n\r\nb"},
      {"x<br>y", "x\r\ny"},
      {"<div>x<br><br>y</div>", "x\r\ny"},
      {"Tom &amp; Jerry \"<b>quoted</b>\"", "Tom &amp; Jerry &quot;quoted&quot;"},
      {"<p>  hello \n\t  world  </p><p> next</p>", "hello world\r\n\r\nnext"},
      {"one <b>two</b> three", "one two three"},
      {"<pre>a\n  b</pre>", "a\r\n  b"},
      {"<a href='x'> link</a>", " link"},            // an anchor first counts as text before it
      {"<table><tr><td>1</td></tr><tr><td>2</td></tr></table>", "1\r\n\r\n2"},
      {"", ""},
      // List items begin lines of their own; lists and quotes are blocks.
      {"<ul><li>item one</li><li>item two</li></ul>", "item one\r\nitem two"},
      {"<p>before</p><ol><li>a<li>b</ol><p>after", "before\r\n\r\na\r\nb\r\n\r\nafter"},
      {"<dl><dt>term</dt><dd>meaning</dd></dl>", "term\r\nmeaning"},
      {"said<blockquote>quoted</blockquote>", "said\r\n\r\nquoted"},
      {"<li>x<br></li><li>y</li>", "x\r\ny"},
      // Attributes are read past as the parser reads them, quoted '>'
      // included; raw text and comments keep what looks like tags.
      {"<span title='a>b' class=\"c\">x</span> y", "x y"},
      {"<pre class=p>a\n  b</pre>", "a\r\n  b"},
      {"a<!-- <p class=x> -->b", "ab"},
      {"<textarea>1<p>2</textarea>", "1&lt;p&gt;2"},
      // The ways markup ends, and a tag cut off by the end of the body.
      {"a<!-->b<!--->c<!-- x --!>d<?pi>e</1>f</>g<!doctype html>h", "abcdefgh"},
      {"x <3 y<p class='never closed", "x &lt;3 y"},
      // svg's own title holds markup, not text to its end tag.
      {"<svg><title/><g/></svg><p>after", "after"},
      {"<svg><title>tip<g/></title><text>shown</text></svg>", "shown"},
      // References, the standard's list and numbers, and text read as the
      // parser reads it: CR LF and CR as LF, the first line feed of pre dropped.
      {"caf&eacute; &#233;&#xE9; &copy 1 &notit; &bogus; &#128;&#0;",
       "café éé © 1 ¬it; &amp;bogus; €\uFFFD"},
      {"<pre>\r\nline\r\nnext\rend</pre>", "line\r\nnext\r\nend"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(HtmlToText(QString::fromUtf8(c.html)), QString::fromUtf8(c.text)) << c.html;
}

// The text reads as the body reads on screen: what a block, a line or a
// cell holds stands apart from what follows it as well as from what comes
// before, and what is never shown is not written, up to its own end tag
// whatever stands inside, or to the end when that never comes.
TEST(HtmlToText, SetsApartWhatTheScreenSetsApartAndWritesNothingHidden) {
  struct Case {
    const char *html;
    const char *text;
  } cases[] = {
      // Ends of blocks, lines and cells.
      {"<h1>Title</h1>Text", "Title\r\n\r\nText"},
      {"<div>a</div>b", "a\r\n\r\nb"},
      {"<h1>T</h1>text<hr>end", "T\r\n\r\ntext\r\n\r\nend"},
      {"<p>Petter,</p>3 <div><span>in</span></div>2", "Petter,\r\n\r\n3\r\n\r\nin\r\n\r\n2"},
      {"<ul><li>a</li></ul>b<blockquote>q</blockquote>c", "a\r\n\r\nb\r\n\r\nq\r\n\r\nc"},
      {"<li>item</li>next", "item\r\nnext"},
      {"<div><div>a</div></div><div><div>b</div></div>", "a\r\n\r\nb"},
      {"<div>a</div> <div>b</div>", "a\r\n\r\nb"},
      {"<pre>x</pre>y", "x\r\n\r\ny"},
      {"a</div>b</P>c", "a\r\n\r\nb\r\n\r\nc"}, // misnested ends count as well
      {"<table><tr><td>1</td><td>2</td><th>3</th></tr></table>", "1\t2\t3"},
      {"<td>1</td>2", "1\t2"},
      {"<td>a</td><td></td><td>b</td>", "a\tb"},
      {"<select><option>one</option><option>two</select>", "one\r\ntwo"},
      {"<table><tr><td><p>x</p></td><td>y</td></tr></table>", "x\r\n\r\ny"},
      // Never shown: raw text to its end tag (any case, attributes and all),
      // hidden elements nested in others, one never shut.
      {"<script>a<b>c</script >d", "d"},
      {"<STYLE type=text/css>p { color: red }</StYlE>shown", "shown"},
      {"<title>Page</title><h1>Head</h1>", "Head"},
      {"a<script>if (x < 1) document.write('</p><p>')</script>b", "ab"},
      {"a<script>var s = '</scriptx>';</script>b", "ab"},
      {"<template><p>t</p><template>u</template>v</template>w", "w"},
      {"<noscript><p>enable scripts</noscript>x", "x"},
      {"<iframe src=x>fallback</iframe>y<noembed>e</noembed><noframes>f</noframes>z", "yz"},
      {"<datalist><option>d</option></datalist>x", "x"},
      {"a</script>b</template>c", "abc"}, // an end tag that shuts nothing hides nothing
      {"<template>a</style>b</template>c", "c"},
      {"text<script>alert(1)<p>rest of the body</p>", "text"},
      {"text<style>p{}<p>rest", "text"},
      {"<svg><style>.a{}</style><title>t</svg>after", "after"},
      {"<svg><title>t<p>after", "after"},
      {"<h2><a href=x>link</a></h2><p>x</p>", "link\r\n\r\nx"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(HtmlToText(QString::fromUtf8(c.html)), QString::fromUtf8(c.text)) << c.html;
}

// A body nested far deeper than a thread's stack takes calls is read all
// the same: here on a thread whose stack holds a tenth of the levels' calls.
TEST(HtmlToText, DeepNestingDoesNotExhaustTheStack) {
  constexpr int Depth = 45000;
  const QString html =
      QString("<span>").repeated(Depth) + "deep" + QString("</span>").repeated(Depth);
  QString text;
  std::unique_ptr<QThread> walker(QThread::create([&] { text = HtmlToText(html); }));
  walker->setStackSize(256 * 1024);
  walker->start();
  walker->wait();
  EXPECT_EQ(text, "deep");
}

// Nested formatting elements that each carry their own attribute, and
// block tags under deep nesting, once cost the square of their count: the
// export of such a body must end, and keep the body's text and blocks.
TEST(HtmlToText, DeepFormattingElementsAreRead) {
  constexpr int Depth = 100000;
  QString html;
  for (int i = 0; i < Depth; ++i)
    html += QStringLiteral("<i class=\"c%1\">").arg(i);
  html += QStringLiteral("deep") + QString("</i>").repeated(Depth) + "<p>after</p>" +
          QString("<span>").repeated(Depth) + QString("<div>x</div>").repeated(Depth / 10);
  auto text = std::make_shared<QString>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  // Detached, so that a parse that never ends fails the test instead of
  // holding it.
  std::thread([html, text, done] {
    *text = HtmlToText(html);
    *done = true;
  }).detach();
  ASSERT_TRUE(qvtest::waitUntil([&] { return done->load(); }, std::chrono::minutes(2)));
  EXPECT_TRUE(text->startsWith("deep\r\n\r\nafter\r\n\r\nx\r\n\r\nx"))
      << text->left(40).toStdString();
  EXPECT_EQ(text->count("\r\n\r\nx"), Depth / 10);
}

namespace {

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The least of three readings of AHtml, in the thread's CPU time: what the
// machine's load adds to one reading is not the reading's own.
double SecondsToRead(const QString &AHtml) {
  double least = 0;
  for (int i = 0; i < 3; ++i) {
    const double start = ThreadSeconds();
    const QString text = HtmlToText(AHtml);
    const double seconds = ThreadSeconds() - start;
    least = i == 0 ? seconds : std::min(least, seconds);
  }
  return least;
}

} // namespace

// The reading's cost grows as the body's length, for every shape of markup:
// a unit repeated to eight times the length may take about eight times the
// time (three times that for the sanitizer's pauses and the caches), never
// the sixty-four times of a cost that grows with the square of the length,
// as a tag cut off by the end read again from each '<' would.
TEST(HtmlToText, TimeGrowsAsTheBodyGrows) {
  constexpr qsizetype Short = 8 * 1024;
  constexpr double Ratio = 8;
  // What the allocator adds to the longer reading alone: its buffers come
  // from the system, page by page, where the shorter one's are kept.
  constexpr double AllocatorSlack = 0.05;
  const char *const units[] = {
      "<i class=\"c\">x", "<span><div></span>", "<optgroup><li>", "<rt>", "<table><tr><td>",
      "<svg><g><title>", "<template><p>", "<i title='x", "<p a=1 b=\"2\"", "<!-- x", "</1 x",
      "<script>x</scrip", "&amp &#12 &notit", "<pre>\r\n \t x", "x<br>",
  };
  for (const char *unit : units) {
    const QString body = QString::fromUtf8(unit);
    const qsizetype times = Short / body.size() + 1;
    const double shorter = SecondsToRead(body.repeated(times));
    const double longer = SecondsToRead(body.repeated(times * qsizetype(Ratio)));
    EXPECT_LE(longer, 3 * Ratio * shorter + AllocatorSlack)
        << unit << ": " << shorter << " s for " << Short / 1024 << " KB, " << longer << " s for "
        << Ratio * Short / 1024 << " KB";
  }
}

// The name a note's file is to take, before the export folder numbers it
// when taken (exportfolder_test.cpp).
TEST(ExportNames, CleanedFromTheTitleOrTheNodesName) {
  const QString dir = QStringLiteral("/out/");
  auto joined = [](const TExportFileName &AName) { return AName.Folder + AName.Stem + AName.Ext; };
  EXPECT_EQ(joined(ExportFileName({}, dir, "a:b?", "txt")), dir + "ab.txt");
  EXPECT_EQ(joined(ExportFileName({}, dir, "Report™ »plan«", "html")), dir + "Report plan«.html");
  // A title that leaves no name gives the name the list shows.
  for (const QString &title : {QString(), QString("*?<>|"), QString("/")})
    EXPECT_EQ(joined(ExportFileName({}, dir, title, "txt")), dir + "未命名笔记.txt")
        << title.toStdString();
  EXPECT_EQ(joined(ExportFileName(dir + "??.html", {}, "ignored", "x")), dir + "未命名笔记.html");
  EXPECT_TRUE(ExportFileName({}, QString(), "title", "txt").Stem.isEmpty());
  const TExportFileName chosen = ExportFileName("  " + dir + "my:file.quivet ", {}, "ignored", "x");
  EXPECT_EQ(chosen.Folder, dir);
  EXPECT_EQ(chosen.Stem, "myfile");
  EXPECT_EQ(chosen.Ext, ".quivet");
  // A name without a folder goes to the task's output folder.
  EXPECT_EQ(ExportFileName("n.txt", dir, "ignored", "x").Folder, QString());
}

// Titles too long for one name are cut at a whole character, the one a
// person sees (letters of one to three bytes, pairs of surrogates, a letter
// with its combining mark, an emoji with its modifier), wherever the limit
// of 255 bytes falls within one: the name is valid UTF-8, the title's start
// up to a character's end, and as long as the limit lets it be.
TEST_F(ExchangeTest, LongTitlesAreCutAtAWholeCharacter) {
  const QStringList units = {QStringLiteral(u"汉"), QStringLiteral(u"\U0001F600"),
                             QStringLiteral(u"e\u0301"), QStringLiteral(u"\U0001F44D\U0001F3FD"),
                             QStringLiteral(u"\u00E9\u0328\u0301")};
  const QStringList shifts = {"", "a", "ab", "abc"}; // the limit falls at each byte of a unit
  QStringList titles;
  for (const QString &unit : units)
    for (const QString &shift : shifts)
      titles << shift + unit.repeated(120);
  const QString dir = qvtest::makeTempDir(QStringLiteral("out"));
  TNoteExportManager manager(&fApp, &fUser);
  PExportTask task = manager.NewExportTask();
  task->ExportFileType = impText;
  task->OutputPath = dir;
  for (const QString &title : titles)
    manager.AddExportTaskNode(task, nullptr, MakeNote(title, "<p>x</p>")->BaseObj.ObjMemID, {}, {});
  manager.Execute();
  ASSERT_TRUE(qvtest::waitUntil([&] { return !manager.Busy(); }));
  const QStringList files = QDir(dir).entryList(QDir::Files);
  EXPECT_EQ(files.size(), titles.size());
  for (const QString &file : files) {
    SCOPED_TRACE(file.toStdString());
    const QByteArray name = QFile::encodeName(file);
    EXPECT_EQ(QString::fromUtf8(name).toUtf8(), name) << "not valid UTF-8";
    EXPECT_FALSE(file.contains(QChar::ReplacementCharacter));
    ASSERT_TRUE(file.endsWith(".txt"));
    const QString stem = file.chopped(4);
    const auto title = std::find_if(titles.begin(), titles.end(),
                                    [&](const QString &t) { return t.startsWith(stem); });
    ASSERT_NE(title, titles.end()) << "no title begins with the name";
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, *title);
    graphemes.setPosition(stem.size());
    EXPECT_TRUE(graphemes.isAtBoundary()) << "a character is cut";
    const qsizetype next = graphemes.toNextBoundary();
    EXPECT_LE(name.size(), 255);
    EXPECT_GT(name.size() + title->mid(stem.size(), next - stem.size()).toUtf8().size(), 255)
        << "one more character would fit";
  }
}

// The exporter reads inside a transaction that it keeps across a run's
// notes; a writer that does not wait must be able to commit outside a run,
// after a note failed (the thread logs it) and once the run ended.
TEST_F(ExchangeTest, OwnFileExportHoldsNoLockOutsideARun) {
  PRT_Note note = MakeNote("Held", "<p>body</p>");
  PRT_Note damaged = MakeNote("damaged", "<p>y</p>");
  QByteArray bytes = ReadFile(Notes().GetNoteLocalUrl(damaged));
  bytes[bytes.size() - 3] ^= 0x55;
  WriteFile(Notes().GetNoteLocalUrl(damaged), bytes);
  const QString dir = qvtest::makeTempDir();
  const QByteArray database = QFile::encodeName(Store().ObjDBFile());
  const auto writerCommits = [&database] {
    sqlite3 *db = nullptr;
    const bool committed =
        sqlite3_open_v2(database.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_exec(db,
                     "BEGIN IMMEDIATE; CREATE TABLE IF NOT EXISTS Probe(x);"
                     "INSERT INTO Probe VALUES(1); COMMIT;",
                     nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return committed;
  };
  TQVExportFile_QuivetV1 exporter(&fApp, &fUser);
  ASSERT_TRUE(exporter.DoExportNote(note, dir + "/alone.quivet"));
  EXPECT_TRUE(writerCommits()) << "a note outside a run keeps nothing";
  exporter.BeginRun();
  ASSERT_TRUE(exporter.DoExportNote(note, dir + "/first.quivet"));
  EXPECT_THROW(exporter.DoExportNote(damaged, dir + "/damaged.quivet"), std::exception);
  EXPECT_TRUE(writerCommits()) << "a failed note keeps nothing";
  ASSERT_TRUE(exporter.DoExportNote(note, dir + "/second.quivet"));
  exporter.EndRun();
  EXPECT_TRUE(writerCommits()) << "EndRun lets the read go";
  EXPECT_TRUE(TSFDSFileReader(dir + "/second.quivet").FileEntrys().FileExists("note"));
}

TEST_F(ExchangeTest, OwnFileHoldsBodyLiveAttachmentsAndDescription) {
  PRT_Note note = MakeNote("Plan\r\nattachs=9", "<p>body</p>");
  note->RemoteInfo.Tags = "work,home";
  AddAttach(note, "kept.pdf", "PDF");
  PRT_Attach deleted = Attachs()->GetAttachByID(nullptr, note, AddAttach(note, "gone.txt", "old"));
  deleted->LocalInfo.IsDeleted = true;
  MarkAttachChanged(deleted);
  Attachs()->SaveChange(nullptr, deleted);
  delete deleted;
  QFile::remove(Attachs()->GetAttachLocalUrl(AddAttach(note, "missing.png", "png", attEmbedded)));

  const QString file = qvtest::makeTempDir() + "/plan.quivet";
  TQVExportFile_QuivetV1 exporter(&fApp, &fUser);
  ASSERT_TRUE(exporter.DoExportNote(note, file));

  TSFDSFileReader reader(file);
  ASSERT_EQ(reader.FileCount(), 3) << EntryText(reader, "note.ini").toStdString();
  EXPECT_EQ(reader.FileEntrys()[0].FileName, "note");
  EXPECT_EQ(reader.FileEntrys()[2].FileName, "note.ini");
  const QString attachEntry = reader.FileEntrys()[1].FileName;
  const QString ini = EntryText(reader, "note.ini");
  const QString category = note->NoteCategory ? note->NoteCategory->RemoteInfo.CategoryName : "";
  QString expected = QStringLiteral("[note]\r\nid=%1\r\nname=Plan  attachs=9\r\nrid=\r\nrver=\r\n"
                                    "tags=work,home\r\n")
                         .arg(note->BaseObj.ObjMemID);
  if (note->NoteCategory)
    expected += "category=" + category + "\r\n";
  expected += "attachs=2\r\n";
  EXPECT_TRUE(ini.startsWith(expected)) << ini.toStdString();
  EXPECT_TRUE(ini.contains("[attach1]\r\n")) << ini.toStdString();
  const QRegularExpression kept("\\[attach1\\]\r\nid=\\d+\r\nname=kept.pdf\r\nrid=\r\nsize=\\d+\r\n"
                                "rver=\r\nfile=" +
                                QRegularExpression::escape(attachEntry) + "\r\n");
  EXPECT_TRUE(kept.match(ini).hasMatch()) << ini.toStdString();
  EXPECT_TRUE(ini.contains("[attach2]\r\n"));
  const QRegularExpression missing(
      "name=missing.png\r\nrid=\r\nsize=\\d+\r\nrver=\r\nembed=1\r\ngi=\\w+\r\n$");
  EXPECT_TRUE(missing.match(ini).hasMatch()) << ini.toStdString();
  EXPECT_FALSE(ini.contains("gone.txt"));
  EXPECT_FALSE(ini.contains("encrypt="));
  EXPECT_EQ(ReadFile(Notes().GetNoteLocalUrl(note)), [&] {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    reader.ExtractToStream(0, &out, false, false);
    return out.data();
  }());
}

// The editor's pending body is newer than the saved one: the own file
// carries it.
TEST_F(ExchangeTest, OwnFileCarriesTheNewestBody) {
  PRT_Note note = MakeNote("Draft", "<p>saved</p>");
  EnsureNoteContentAccess(note->RemoteInfo, note);
  note->RemoteInfo.ContentAccess->NoteContent = "<p>pending</p>";
  ASSERT_TRUE(Notes().SaveNoteUpdateContent(note, true, 14));
  const QString dir = qvtest::makeTempDir();
  ASSERT_TRUE(TQVExportFile_QuivetV1(&fApp, &fUser).DoExportNote(note, dir + "/d.quivet"));
  TSFDSFileReader reader(dir + "/d.quivet");
  ASSERT_EQ(reader.ExtractFile("note", dir + "/note.db", false), sfds::sfdsOK);
  EXPECT_EQ(ReadNoteBodyFile(dir + "/note.db").Text, "<p>pending</p>");
}

TEST_F(ExchangeTest, EncryptedNoteOnlyAsOwnFile) {
  PRT_Note note = MakeNote("secret", "<p>x</p>");
  note->RemoteInfo.IsEncrypted = true;
  note->RemoteInfo.Password = "stored-form";
  note->RemoteInfo.PasswordHint = "hint";
  const QString dir = qvtest::makeTempDir();
  EXPECT_FALSE(TQVExportFile_Html(&fApp, &fUser).DoExportNote(note, dir + "/s.html"));
  EXPECT_FALSE(TQVExportFile_Text(&fApp, &fUser).DoExportNote(note, dir + "/s.txt"));
  ASSERT_TRUE(TQVExportFile_QuivetV1(&fApp, &fUser).DoExportNote(note, dir + "/s.quivet"));
  TSFDSFileReader reader(dir + "/s.quivet");
  EXPECT_TRUE(
      EntryText(reader, "note.ini").contains("encrypt=1\r\npwd=stored-form\r\npwdhint=hint\r\n"));
  EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{"s.quivet"});
}

TEST_F(ExchangeTest, HtmlAndTextFilesCarryABom) {
  PRT_Note note = MakeNote("t", "<p>a &amp; b</p><p>c</p>");
  const QString dir = qvtest::makeTempDir();
  ASSERT_TRUE(TQVExportFile_Html(&fApp, &fUser).DoExportNote(note, dir + "/t.html"));
  EXPECT_EQ(ReadFile(dir + "/t.html"), QByteArray("\xEF\xBB\xBF<p>a &amp; b</p><p>c</p>"));
  TQVExportFile_Text text(&fApp, &fUser);
  ASSERT_TRUE(text.DoExportNote(note, dir + "/   .txt"));
  ASSERT_TRUE(text.DoExportNote(note, dir + "/   .txt"));
  EXPECT_EQ(ReadFile(dir + "/未命名笔记.txt"), QByteArray("\xEF\xBB\xBF"
                                                          "a &amp; b\r\n\r\nc"));
  EXPECT_TRUE(QFile::exists(dir + "/未命名笔记 (1).txt"));
  EXPECT_EQ(note->RemoteInfo.ContentAccess, nullptr) << "a body it loaded is released";
}

// Blocks are told apart however deep or askew the markup before them: each
// unit opened (or opened and misclosed) over and over, then two blocks,
// written by the export manager as text files.
TEST_F(ExchangeTest, TextExportKeepsBlocksApartUnderAnyNesting) {
  const QStringList units = {"<div/>",
                             "<div>",
                             "<span>",
                             "<rt>",
                             "<rp>",
                             "<option>",
                             "<optgroup><li>",
                             "<span><div></span>",
                             "<i class=c>",
                             "<b><p>",
                             "<table><tr><td>",
                             "<ul><li>",
                             "<dl><dd>",
                             "<pre>",
                             "<select>",
                             "<svg><g>",
                             "<font face=x><h1>"};
  const QString blocks = QStringLiteral("<p>para one</p><h2>heading</h2>");
  const QString dir = qvtest::makeTempDir(QStringLiteral("out"));
  TNoteExportManager manager(&fApp, &fUser);
  PExportTask task = manager.NewExportTask();
  task->ExportFileType = impText;
  task->OutputPath = dir;
  QStringList titles;
  for (int depth : {300, 20000}) {
    for (qsizetype i = 0; i < units.size(); ++i) {
      titles << QStringLiteral("shape %1 deep %2").arg(i).arg(depth);
      PRT_Note note = MakeNote(titles.back(), units[i].repeated(depth) + blocks);
      manager.AddExportTaskNode(task, nullptr, note->BaseObj.ObjMemID, {}, {});
    }
  }
  manager.Execute();
  ASSERT_TRUE(qvtest::waitUntil([&] { return !manager.Busy(); }, std::chrono::minutes(2)));
  for (const QString &title : titles)
    EXPECT_EQ(ReadFile(dir + "/" + title + ".txt"),
              QByteArray("\xEF\xBB\xBFpara one\r\n\r\nheading"))
        << title.toStdString();
}

// Real bodies read word for word as the screen shows them: the notes of
// every sample export and a web page, imported by the importer and written
// by the export manager as text, against an independent reading of each
// stored body.
TEST_F(ImportTest, TextExportHasTheWordsTheScreenShows) {
  QStringList files;
  QDirIterator samples(QStringLiteral(QVTEST_EXCHANGE_DATA), {"*.enex"}, QDir::Files);
  while (samples.hasNext())
    files << samples.next();
  files << File("page.html",
                "<!DOCTYPE html><html><head><meta charset=utf-8><title>Clipped page</title>"
                "<style>body { font: 12px serif } .x::before { content: 'no' }</style>"
                "<script>var seen = '<p>never</p>';</script></head>"
                "<body><h1>Heading</h1>First line<div>Block,</div>3 more<ul><li>one</li>"
                "<li>two</li></ul><table><tr><td>10</td><td>20</td></tr></table>"
                "<p>Tail &amp; end</p><script>track();</script></body></html>");
  Import(files);
  const QString dir = qvtest::makeTempDir(QStringLiteral("out"));
  TNoteExportManager manager(&fApp, &fUser);
  PExportTask task = manager.NewExportTask();
  task->ExportFileType = impText;
  task->OutputPath = dir;
  const QList<PRT_Note> notes = NotesByTitle().values();
  ASSERT_GT(notes.size(), files.size()); // some files hold two notes
  for (PRT_Note note : notes)
    manager.AddExportTaskNode(task, note, note->BaseObj.ObjMemID, {}, {});
  manager.Execute();
  ASSERT_TRUE(qvtest::waitUntil([&] { return !manager.Busy(); }));
  for (PRT_Note note : notes) {
    const QString title = note->RemoteInfo.NoteTitle;
    const QString name = title.isEmpty() ? QStringLiteral("未命名笔记") : title;
    const QByteArray file = ReadFile(dir + "/" + RemoveInvalidFileNameChars(name) + ".txt");
    ASSERT_FALSE(file.isEmpty()) << title.toStdString();
    EXPECT_EQ(WrittenWords(file), TShownWords(Body(note)).Words())
        << title.toStdString() << "\n" << file.toStdString() << "\n"
        << Body(note).toStdString();
  }
}

TEST_F(ExchangeTest, ManagerCountsEachNoteAndGoesOnAfterFailures) {
  PRT_Note good = MakeNote("a:b?", "<p>x</p>");
  PRT_Note damaged = MakeNote("damaged", "<p>y</p>");
  PRT_Note unnamed = MakeNote("<>|", "<p>z</p>");
  QByteArray bytes = ReadFile(Notes().GetNoteLocalUrl(damaged));
  bytes[bytes.size() - 3] ^= 0x55;
  WriteFile(Notes().GetNoteLocalUrl(damaged), bytes);

  const QString dir = qvtest::makeTempDir();
  TNoteExportManager manager(&fApp, &fUser);
  for (TImExportFileType type : {impText, impText, impQuivetV1, impEvernote}) {
    PExportTask task = manager.NewExportTask();
    task->ExportFileType = type;
    task->OutputPath = dir;
    for (PRT_Note note : {good, damaged, unnamed})
      manager.AddExportTaskNode(task, nullptr, note->BaseObj.ObjMemID, {}, {});
    manager.AddExportTaskNode(task, nullptr, 999999, {}, {}); // not in the store
    manager.Execute();
  }
  ASSERT_TRUE(qvtest::waitUntil([&] { return !manager.Busy(); }));
  const auto done = manager.DoneTasks();
  ASSERT_EQ(done.size(), 4u);
  EXPECT_EQ(done[0].SuccessCount, 2); // the damaged body cannot be read as text
  EXPECT_EQ(done[0].FailCount, 2);
  EXPECT_EQ(done[1].SuccessCount, 2);
  EXPECT_EQ(done[2].SuccessCount, 2); // the damaged note is refused as a whole
  EXPECT_EQ(done[2].FailCount, 2);
  EXPECT_EQ(done[3].SuccessCount + done[3].FailCount, 0);
  QStringList files = QDir(dir).entryList(QDir::Files);
  files.sort();
  EXPECT_EQ(files, (QStringList{"ab (1).txt", "ab.quivet", "ab.txt", "未命名笔记 (1).txt",
                                "未命名笔记.quivet", "未命名笔记.txt"}));
  EXPECT_FALSE(QFile::exists(dir + "/damaged.quivet"));
  bool logged = false;
  for (const QString &line : fUser.Log())
    logged =
        logged ||
        line.contains(QStringLiteral("[ExportNote][Error][%1]").arg(damaged->BaseObj.ObjMemID));
  EXPECT_TRUE(logged);
}

TEST_F(ExchangeTest, TasksQueuedWhileTheThreadEndsAreAllRun) {
  PRT_Note note = MakeNote("n", "<p>x</p>");
  TNoteExportManager manager(&fApp, &fUser);
  for (int i = 0; i < 200; ++i) {
    PExportTask task = manager.NewExportTask();
    task->ExportFileType = impEvernote; // no exporter: the task only passes through
    manager.AddExportTaskNode(task, note, 0, {}, {});
    manager.Execute();
  }
  ASSERT_TRUE(qvtest::waitUntil([&] { return !manager.Busy(); }));
  EXPECT_EQ(manager.DoneTasks().size(), 200u);
}

// Every note of a folder export is written, those whose title leaves no
// name as 未命名笔记 under names of their own; a note that cannot be
// written is told to the person.
TEST_F(ImportTest, FolderExportWritesEveryNoteAndTellsWhatFailed) {
  const QStringList titles = {"", "???", "/", "<>", "plain"};
  TNoteExportManager manager(&fRecordingApp, &fUser);
  PExportTask task = manager.NewExportTask();
  task->ExportFileType = impText;
  const QString out = qvtest::makeTempDir(QStringLiteral("out"));
  task->OutputPath = out;
  for (const QString &title : titles) {
    PRT_Note note = MakeNote(title, "<p>" + title.toHtmlEscaped() + ".</p>");
    manager.AddExportTaskNode(task, nullptr, note->BaseObj.ObjMemID, {}, {});
  }
  manager.AddExportTaskNode(task, nullptr, 999999, {}, {}); // deleted meanwhile
  manager.Execute();
  ASSERT_TRUE(qvtest::waitUntil([&] { return !manager.Busy(); }));
  QStringList files = QDir(out).entryList(QDir::Files);
  files.sort();
  EXPECT_EQ(files, (QStringList{"plain.txt", "未命名笔记 (1).txt", "未命名笔记 (2).txt",
                                "未命名笔记 (3).txt", "未命名笔记.txt"}));
  EXPECT_EQ(fUI.Balloons, QStringList{"提示|笔记《999999》未能导出"});
  EXPECT_TRUE(LogHas("[ExportNote][Error][999999] the note is gone"));
}

// A link planted under the name an export would take, leading to a file
// that does not exist yet, is a taken name: the export goes beside it and
// makes nothing where the link leads.
TEST_F(ExchangeTest, ExportNeverWritesThroughALink) {
  PRT_Note note = MakeNote("note", "<p>x</p>");
  const QString dir = qvtest::makeTempDir(QStringLiteral("out"));
  const QString elsewhere = qvtest::makeTempDir(QStringLiteral("elsewhere"));
  TNoteExportManager manager(&fApp, &fUser);
  for (TImExportFileType type : {impText, impHtml, impQuivetV1}) {
    const QString ext = type == impText ? "txt" : type == impHtml ? "html" : "quivet";
    ASSERT_TRUE(QFile::link(elsewhere + "/planted." + ext, dir + "/note." + ext));
    PExportTask task = manager.NewExportTask();
    task->ExportFileType = type;
    task->OutputPath = dir;
    manager.AddExportTaskNode(task, nullptr, note->BaseObj.ObjMemID, {}, {});
    manager.Execute();
  }
  ASSERT_TRUE(qvtest::waitUntil([&] { return !manager.Busy(); }));
  for (const auto &result : manager.DoneTasks())
    EXPECT_EQ(result.SuccessCount, 1);
  for (const QString ext : {"txt", "html", "quivet"})
    EXPECT_TRUE(QFileInfo(dir + "/note (1)." + ext).isFile()) << ext.toStdString();
  // An exporter called with a link's name itself.
  ASSERT_TRUE(QFile::link(elsewhere + "/direct.txt", dir + "/direct.txt"));
  EXPECT_TRUE(TQVExportFile_Text(&fApp, &fUser).DoExportNote(note, dir + "/direct.txt"));
  EXPECT_TRUE(QFileInfo(dir + "/direct (1).txt").isFile());
  EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
}

// A stop asked of the export (the manager goes, as at exit) ends a task
// at the next note instead of after its last.
TEST_F(ExchangeTest, StopEndsATaskAtTheNextNote) {
  constexpr int Count = 200;
  const QString dir = qvtest::makeTempDir(QStringLiteral("out"));
  {
    TNoteExportManager manager(&fApp, &fUser);
    PExportTask task = manager.NewExportTask();
    task->ExportFileType = impHtml;
    task->OutputPath = dir;
    for (int i = 0; i < Count; ++i)
      manager.AddExportTaskNode(task, MakeNote(QString::number(i), "<p>x</p>"), 0, {}, {});
    manager.Execute();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !QDir(dir).isEmpty(QDir::Files); }));
  }
  EXPECT_LT(QDir(dir).entryList(QDir::Files).size(), Count);
}
