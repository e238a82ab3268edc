// A body's draft is the same, byte for byte and picture for picture, whether
// the body is read by the drafter's own reader or by Qt's reader and writer:
// the own reader must give up wherever it would differ.
#include "exchange/enexbodydraft.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// One input and its label. Name goes into SCOPED_TRACE, so a failure deep in the shared comparison
// still says which body caused it.
struct TBodyCase {
  const char *Name;
  QString Body;
};

// Wraps the text in ADepth divs inside one root: Nested(2) gives
// <en-note><div><div>deep</div></div></en-note>. The markup is well-formed at every depth, so only
// the nesting is put to the test.
QString Nested(int ADepth) {
  return QStringLiteral("<en-note>") + QStringLiteral("<div>").repeated(ADepth) +
         QStringLiteral("deep") + QStringLiteral("</div>").repeated(ADepth) +
         QStringLiteral("</en-note>");
}

// The DOCTYPE names an external subset but declares nothing itself. That changes how an undeclared
// reference such as &nbsp; may be read, so the same body appears in the table both with this
// prolog and without it.
const QString Prolog =
    QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<!DOCTYPE en-note SYSTEM \"http://example.com/enml2.dtd\">\n");

// The rows carry no expected result, since the two ways of drafting are compared only with each
// other. A malformed body is therefore as useful here as a good one, and a new row needs just a
// name and a body.
std::vector<TBodyCase> Cases() {
  return {
      {"plain", "<en-note><div>Hello</div><p>world</p></en-note>"},
      {"prolog laid out", "\n    " + Prolog + "<en-note><div>x</div></en-note>\n  "},
      {"no-break spaces around", QStringLiteral(u"\u00a0<en-note>x</en-note>\u3000")},
      {"declaration variants",
       "<?xml version='1.0' encoding='utf-8' standalone='yes' ?><en-note>a</en-note>"},
      {"declaration, other encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><en-note/>"},
      {"declaration, version 1.1", "<?xml version=\"1.1\"?><en-note/>"},
      {"declaration, standalone upper case", "<?xml version=\"1.0\" standalone=\"YES\"?><a/>"},
      {"declaration, no space between", "<?xml version=\"1.0\"encoding=\"UTF-8\"?><a/>"},
      {"declaration not at start", "<a/><?xml version=\"1.0\"?>"},
      {"public doctype",
       "<!DOCTYPE en-note PUBLIC \"-//X//DTD Y//EN\" 'http://example.com/y.dtd'><en-note/>"},
      {"doctype without id", "<!DOCTYPE en-note><en-note>x</en-note>"},
      {"doctype declaring entities",
       "<!DOCTYPE en-note [<!ENTITY x \"boom\">]><en-note>&x;</en-note>"},
      {"predefined entities",
       "<en-note>&lt;b&gt; &amp; &quot;q&quot; &apos;a&apos; > \"</en-note>"},
      {"entity declared nowhere", "<en-note>a&nbsp;b</en-note>"},
      {"entity with an external subset", Prolog + "<en-note>a&nbsp;b</en-note>"},
      {"character references", "<en-note>&#160;&#x41;&#13;</en-note>"},
      {"cdata", "<en-note><![CDATA[a<b>&c]]></en-note>"},
      {"comments", "<!-- before --><en-note><!-- in --><b>x</b></en-note><!-- after -->"},
      {"processing instruction", "<en-note><?pi data?></en-note>"},
      {"empty elements",
       "<en-note><div/><div></div><span /><br/><br></br><hr /><BR/><img src=\"a\"/>"
       "<IMG src='b'></IMG><p><br/>x</p></en-note>"},
      {"pictures",
       "<en-note><en-media type=\"image/png\" hash=\"ABCdef\"/>"
       "<EN-MEDIA Type='image/JPEG' hash='12' width=\"10\">in</EN-MEDIA>"
       "<en-media type=\"application/pdf\" hash=\"34\"/><en-media type=\"image/gif\"/>"
       "<div><en-media hash=\"56\" type=\"image/bmp\" style=\"a&amp;b&quot;\"></en-media></div>"
       "</en-note>"},
      {"attributes needing escaping",
       "<en-note><a title='say \"hi\" &amp; &lt;go&gt;' href=\"a?b=1&amp;c=2\" x=\"1>0\" "
       "y = 'it&apos;s' z=\"\">t</a></en-note>"},
      {"attribute white space", "<en-note><a x=\"1\n2\t3\r\n4\">t</a></en-note>"},
      {"attribute with a colon or xmlns",
       "<en-note xmlns=\"http://example.com/ns\"><a x:y=\"1\" xml:lang=\"zh\">t</a></en-note>"},
      {"attribute given twice", "<en-note><a x=\"1\" x=\"2\"/></en-note>"},
      {"attributes without space", "<en-note><a x=\"1\"y=\"2\"/></en-note>"},
      {"less-than in an attribute", "<en-note><a x=\"1<2\"/></en-note>"},
      {"unquoted attribute", "<en-note><a x=1/></en-note>"},
      {"spaces inside tags", "<en-note ><div  class = \"c\"  >x</div\n></en-note\t>"},
      {"non-ascii", QStringLiteral(u"<en-note><div title=\"标题\">中文 — ключ ü\u0085\u00a0</div>"
                                   u"</en-note>")},
      {"beyond the first plane",
       QStringLiteral(u"<en-note><p t=\"😀\">😀 and \U0001F600</p></en-note>")},
      {"lone surrogate", QString(QStringLiteral("<en-note>a")) + QChar(0xD800) + "b</en-note>"},
      {"not a character", QString(QStringLiteral("<en-note>a")) + QChar(0xFFFE) + "</en-note>"},
      {"control character", QStringLiteral("<en-note>a\x01</en-note>")},
      {"line ends and tabs",
       "<en-note>\r\n<div>a\r\nb\rc\td</div>\r\n<div>\r</div>\n\t</en-note>\r\n"},
      {"white space only text", "<en-note>  <div> </div>\n</en-note>"},
      {"text outside the root", "x<en-note/>"},
      {"text after the root", "<en-note/>x"},
      {"two roots", "<en-note/><en-note/>"},
      {"cdata end in text", "<en-note>a]]>b</en-note>"},
      {"unclosed", "<en-note><div>x</en-note>"},
      {"mismatched case", "<en-note><div>x</DIV></en-note>"},
      {"end tag first", "</en-note>"},
      {"stray ampersand", "<en-note>a & b</en-note>"},
      {"empty", ""},
      {"white space only", "  \n "},
      {"text only", "just text"},
      {"names with digits and dots", "<en-note><h1.x a-b.c_d=\"1\">t</h1.x></en-note>"},
      {"colon element", "<en-note><o:p>t</o:p></en-note>"},
      {"deep nesting", Nested(5000)},
      {"cut after the root's start", "<en-note>"},
      {"cut in text", QStringLiteral(u"<en-note><div>a 😀 &amp; b")},
      {"cut in an end tag", "<en-note><div>x</di"},
      {"cut in an attribute", "<en-note><p>k</p><div a=\"1"},
      {"cut in a picture", "<en-note><en-media type=\"image/png\" hash=\"ab\">"},
      {"cut in a comment", "<en-note>a<!-- c"},
      {"cut in an entity", "<en-note>a &am"},
      {"cut in the prolog", "<?xml version=\"1.0\"?><!DOCTYPE en-note SYS"},
  };
}

// Takes two finished drafts of the same body. Differences in the flags and the Html are reported
// without stopping, so one run shows all of them; only a differing number of pictures ends the
// comparison.
void ExpectSameDraft(const TEnexBodyDraft &AOwn, const TEnexBodyDraft &AReader) {
  EXPECT_EQ(AOwn.Parsed, AReader.Parsed);
  EXPECT_EQ(AOwn.Cut, AReader.Cut);
  EXPECT_EQ(AOwn.Html, AReader.Html);
  // The loop below indexes both lists by the size of the first, so unequal sizes must stop here.
  // The assertion returns from this helper alone, and the caller goes on to its next body.
  ASSERT_EQ(AOwn.Pictures.size(), AReader.Pictures.size());
  for (size_t i = 0; i < AOwn.Pictures.size(); ++i) {
    const TEnexPicture &own = AOwn.Pictures[i];
    const TEnexPicture &reader = AReader.Pictures[i];
    // Positions are compared on their own because equal Html does not prove them equal: a draft
    // can hold the right markup and still point at the wrong place in it.
    EXPECT_EQ(own.Tag.Start, reader.Tag.Start) << "picture " << i;
    EXPECT_EQ(own.Tag.End, reader.Tag.End) << "picture " << i;
    EXPECT_EQ(own.EndTag.Start, reader.EndTag.Start) << "picture " << i;
    EXPECT_EQ(own.EndTag.End, reader.EndTag.End) << "picture " << i;
    EXPECT_EQ(own.Hash, reader.Hash) << "picture " << i;
    EXPECT_EQ(own.Ext, reader.Ext) << "picture " << i;
    EXPECT_TRUE(own.Attributes == reader.Attributes) << "picture " << i;
  }
}

TEST(EnexBodyDraft, OwnReaderWritesWhatQtsReaderAndWriterWrite) {
  for (const TBodyCase &body : Cases()) {
    SCOPED_TRACE(body.Name);
    TEnexBodyDraft own;
    TEnexBodyDraft reader;
    // Each call fills its own draft, so the order in which the two are evaluated does not matter.
    // The drafts are compared even when both calls return false, as a refused body still leaves a
    // draft behind.
    EXPECT_EQ(DraftEnexBody(body.Body, own), DraftEnexBodyByReader(body.Body, reader));
    ExpectSameDraft(own, reader);
  }
}

// The shared form pinned down, so that both ways cannot drift together.
TEST(EnexBodyDraft, WritesTheMarkupHtmlReads) {
  // In the first row the prolog and the white space around the root vanish, the empty div gains an
  // end tag while br keeps "/>", and the single-quoted value is written in double quotes with its
  // inner quote as &quot;. In the second the element name is lower-cased, but the hash value keeps
  // its case.
  const struct {
    QString Body;
    QString Html;
  } cases[] = {
      {"\n  " + Prolog + "<en-note><div/><br/><p a='x\"&amp;'>&lt;&apos;</p></en-note>\n",
       "<en-note><div></div><br/><p a=\"x&quot;&amp;\">&lt;'</p></en-note>"},
      {"<en-note><!--c--><EN-MEDIA hash=\"Ab\" type=\"image/png\"/></en-note>",
       "<en-note><!--c--><en-media hash=\"Ab\" type=\"image/png\"></en-media></en-note>"},
  };
  for (const auto &c : cases) {
    TEnexBodyDraft draft;
    EXPECT_TRUE(DraftEnexBody(c.Body, draft));
    EXPECT_EQ(draft.Html, c.Html);
  }
  TEnexBodyDraft draft;
  EXPECT_TRUE(DraftEnexBody(QStringLiteral("<en-note><en-media hash=\"Ab\" type=\"image/png\"/>"
                                           "</en-note>"),
                            draft));
  ASSERT_EQ(draft.Pictures.size(), 1u);
  // Start and End are offsets into Html, and End stops before the tag's ">". Here the tag begins
  // at 9, after <en-note>, and is 36 characters long, so End is 45.
  EXPECT_EQ(draft.Html.mid(draft.Pictures[0].Tag.Start,
                           draft.Pictures[0].Tag.End - draft.Pictures[0].Tag.Start),
            QStringLiteral("<en-media hash=\"Ab\" type=\"image/png\""));
  // The Hash field is lower-cased although the attribute in Html still reads "Ab".
  EXPECT_EQ(draft.Pictures[0].Hash, QStringLiteral("ab"));
  EXPECT_EQ(draft.Pictures[0].Ext, QStringLiteral(".png"));
}

// Whether ARun ends within a generous time in a child process: a drafter
// that loops forever fails its test instead of hanging the suite.
bool EndsInAChild(const std::function<void()> &ARun) {
  // The child works on a copy of the process, so whatever ARun changes is lost to the caller; only
  // the exit status comes back. It leaves by _exit, which skips the exit handlers it inherited
  // from the test program.
  const pid_t child = ::fork();
  if (child == 0) {
    ARun();
    ::_exit(0);
  }
  // 600 polls of 0.1 s allow about a minute. A failed fork gives -1 and skips both the loop and
  // the kill, ending in false.
  for (int waited = 0; child > 0 && waited < 600; ++waited) {
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child still runs. A child ended by a signal counts
    // as a failure too, so a crash is not taken for a normal end.
    if (::waitpid(child, &status, WNOHANG) == child)
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ::usleep(100000);
  }
  // The child is killed and then waited for, so that it does not stay behind as a zombie.
  if (child > 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  return false;
}

// A body cut short keeps what it holds and closes its elements; one that
// declares entities is kept as text, never as a blank.
TEST(EnexBodyDraft, CutBodiesKeepWhatTheyHoldAndDeclaredEntitiesKeepTheText) {
  // Parsed is the expected return value. A start tag cut inside an attribute is dropped whole, so
  // <div a="1 leaves only the paragraph before it, while the cut end tag </di still closes its
  // div.
  const struct {
    QString Body;
    bool Parsed;
    bool Cut;
    QString Html;
  } cases[] = {
      {"<en-note>", true, true, "<en-note></en-note>"},
      {"<en-note><div>a &amp; b", true, true, "<en-note><div>a &amp; b</div></en-note>"},
      {"<en-note><div>x</di", true, true, "<en-note><div>x</div></en-note>"},
      {"<en-note><p>k</p><div a=\"1", true, true, "<en-note><p>k</p></en-note>"},
      {"<en-note><en-media type=\"image/png\" hash=\"ab\">", true, true,
       "<en-note><en-media type=\"image/png\" hash=\"ab\"></en-media></en-note>"},
      {"<!DOCTYPE en-note [<!ENTITY x \"boom\">]><en-note>&x;</en-note>", false, false,
       "<div><pre>&lt;!DOCTYPE en-note [&lt;!ENTITY x &quot;boom&quot;&gt;]&gt;"
       "&lt;en-note&gt;&amp;x;&lt;/en-note&gt;</pre></div>"},
  };
  // This must come first and must be an ASSERT: the loop after it drafts the same bodies in this
  // process, where an endless one would hang the suite.
  ASSERT_TRUE(EndsInAChild([&] {
    for (const auto &c : cases) {
      TEnexBodyDraft draft;
      DraftEnexBody(c.Body, draft);
    }
  })) << "drafting a cut body does not end";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Body.toStdString());
    TEnexBodyDraft draft;
    EXPECT_EQ(DraftEnexBody(c.Body, draft), c.Parsed);
    EXPECT_EQ(draft.Cut, c.Cut);
    EXPECT_EQ(draft.Html, c.Html);
  }
  TEnexBodyDraft picture;
  // Index 4 is the en-media row, so a row inserted above it shifts this index.
  DraftEnexBody(cases[4].Body, picture);
  ASSERT_EQ(picture.Pictures.size(), 1u);
  // EndTag.End lies just past the ">" of </en-media>, unlike Tag.End, which stops before its own.
  // Html is 67 characters long and </en-note> takes 10, which gives 57.
  EXPECT_EQ(picture.Pictures[0].EndTag.End, picture.Html.size() - qsizetype(strlen("</en-note>")));
}

} // namespace
