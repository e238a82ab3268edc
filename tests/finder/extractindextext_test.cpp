// HTML to index text: blank thinning, <pre> blocks, entities and the first
// private link inside a tag.
#include "finder/extractindextext.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>

namespace {

struct Case {
  const char *name;
  const char16_t *html;
  const char16_t *text;
};

const Case kCases[] = {
    {"empty", u"", u""},
    {"only tags", u"<p><br/></p>", u""},
    {"two spaces become one", u"a  b", u"a b"},
    {"space before a line break goes, CR LF stays", u"a \r\nb", u"a\r\nb"},
    {"space before a tag goes", u"a <b>x</b>", u"ax"},
    {"paragraph around text", u"<p>x</p>", u"x"},
    {"tab run keeps the last blank", u"a\t \tb", u"a\tb"},
    {"blanks kept inside pre", u"<pre>a  b</pre>  c", u"a  b c"},
    {"pre in capitals", u"<PRE>a  b</PRE>", u"a  b"},
    {"pre with attributes is a plain tag", u"<pre class=\"x\">a  b</pre>", u"a b"},
    {"tags inside pre removed", u"<pre>a<i>b</i></pre>", u"ab"},
    {"entities", u"&quot;&apos;&gt;&lt;&amp;&nbsp;", u"\"'><& "},
    {"entity in capitals", u"x &AMP; y", u"x & y"},
    {"unknown entity loses only its ampersand", u"&copy;", u"copy;"},
    {"entities decoded inside pre", u"<pre>&lt;a&gt;</pre>", u"<a>"},
    {"quoted link with > removed whole", u"<img src=\"tovik://attachment/a>b\">x", u"x"},
    {"single-quoted link", u"<img src='tovik://a>b'>x", u"x"},
    {"unquoted link ends at the space", u"<img src=tovik://a>b x>y", u"y"},
    {"second link ends the tag at its >",
     u"<a href=\"tovik://1\">p</a><a href=\"tovik://2>3\">q</a>", u"p3\"q"},
    {"link without delimiter skips nine", u"<a tovik://xyz>q", u"q"},
    {"text ending inside a tag", u"ab<p class=", u"ab"},
    {"chinese text", u"<p>中文 搜索</p>", u"中文 搜索"},
    {"text ends at an embedded NUL", u"ab\0cd", u"ab"},
};

TEST(ExtractIndexTextTest, Cases) {
  for (const Case &c : kCases) {
    const QString html = c.name == std::string("text ends at an embedded NUL")
                             ? QString::fromUtf16(c.html, 5)
                             : QString::fromUtf16(c.html);
    EXPECT_EQ(ExtractIndexText(html), QString::fromUtf16(c.text)) << c.name;
  }
}

// Whatever a tag, a link or an entity skips, nothing after the text's first
// NUL is read: pieces that make links with and without their delimiters,
// entities and pre blocks, cut anywhere by a NUL, and only after it a 'Z'.
TEST(ExtractIndexTextTest, NothingAfterTheFirstNulIsRead) {
  const char16_t *const pieces[] = {u"<a href=", u"tovik://", u"\"",   u"'", u" ", u">", u"<pre>",
                                    u"</pre>",   u"&",        u"amp;", u"x", u"<", u"="};
  std::mt19937 random(5);
  for (int round = 0; round < 5000; ++round) {
    QString html;
    for (int length = int(random() % 12); length > 0; --length)
      html += QString::fromUtf16(pieces[random() % std::size(pieces)]);
    html.insert(qsizetype(random() % (html.size() + 1)), QChar());
    QString tail;
    for (const QChar c : html.sliced(html.indexOf(QChar())))
      tail += c == QLatin1Char('x') || c.isNull() ? QLatin1Char('Z') : c;
    html = html.first(html.indexOf(QChar())) + QChar() + tail;
    SCOPED_TRACE(html.toStdString());
    ASSERT_FALSE(ExtractIndexText(html).contains(QLatin1Char('Z')));
  }
}

} // namespace
