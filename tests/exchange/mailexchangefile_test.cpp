// The mail exchange file: the exact layout, and texts that XML cannot carry
// as they stand coming back exactly.

#include "exchange/quivet_mailexchangefile.h"

#include <gtest/gtest.h>

namespace {

// A failed read is reported with its error text, but the function still returns, so the caller's
// comparisons run and fail as well.
TMailExchangeData RoundTrip(const TMailExchangeData &AData) {
  TMailExchangeData back;
  QString error;
  EXPECT_TRUE(ReadMailExchangeXml(WriteMailExchangeXml(AData), back, error)) << qPrintable(error);
  return back;
}

// The title is escaped, while the body stands unescaped in a CDATA section. Lines end in CR LF,
// with none after the closing tag, and an empty attachment list still writes its element.
TEST(MailExchangeFile, LayoutIsExact) {
  EXPECT_EQ(WriteMailExchangeXml({"a&b<c", "<p>hi</p>", {}}),
            QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<quivet>\r\n"
                       "\t<title>a&amp;b&lt;c</title>\r\n"
                       "\t<content>\r\n\t\t<![CDATA[<p>hi</p>]]>\r\n\t</content>\r\n"
                       "\t<attachments>\r\n\t</attachments>\r\n</quivet>"));
  EXPECT_EQ(WriteMailExchangeXml({"", "", {"a.txt", "b (2).txt"}}),
            QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<quivet>\r\n"
                       "\t<title></title>\r\n"
                       "\t<content>\r\n\t\t<![CDATA[]]>\r\n\t</content>\r\n"
                       "\t<attachments>\r\n"
                       "\t\t<attachment>\r\n\t\t\t<file>a.txt</file>\r\n\t\t</attachment>\r\n"
                       "\t\t<attachment>\r\n\t\t\t<file>b (2).txt</file>\r\n\t\t</attachment>\r\n"
                       "\t</attachments>\r\n</quivet>"));
}

// Each case breaks plain XML in its own way. A parser turns CR LF and lone CR into LF, "]]>" ends
// a CDATA section, and XML 1.0 has no place for U+0000, U+0007, U+000C or U+FFFE, not even as
// references.
TEST(MailExchangeFile, EveryTextRoundTripsExactly) {
  // Half of a surrogate pair is valid in a QString but has no UTF-8 form, so an ordinary
  // conversion would replace it.
  const QString lone = QString(QChar(0xD800)) + "x";
  const struct {
    QString title, body;
  } cases[] = {
      {"plain", "<p>a</p>"},
      {"", ""},
      {"  spaced  ", "   "},
      {"cr\r\nlf", "line\r\nnext\rlast\r"},
      {"]]>", "a]]>b]]]]>c]]"},
      {QString("bell") + QChar(7), QString("nul") + QChar(0) + "ff" + QChar(0xC) + "]]>"},
      {lone, QString::fromUtf8("\xF0\x9F\x98\x80 ok 中文") + lone},
      {"U+FFFE " + QString(QChar(0xFFFE)), "\t\n"},
  };
  for (const auto &c : cases) {
    // Three attachments show that their order is kept as well.
    const TMailExchangeData back = RoundTrip({c.title, c.body, {"a.txt", "b.txt", "c.txt"}});
    EXPECT_EQ(back.Title, c.title);
    EXPECT_EQ(back.Content, c.body);
    EXPECT_EQ(back.Attachments, QStringList({"a.txt", "b.txt", "c.txt"}));
  }
}

TEST(MailExchangeFile, ReaderRefusesBadFiles) {
  // Besides broken XML, the reader refuses a wrong root, a document type with entities, attachment
  // names that are empty or hold a path, content that is not base64 although marked so, and
  // elements inside the content.
  const char *bad[] = {
      "",
      "<quivet><title>x</title>",
      "<other/>",
      "<!DOCTYPE quivet [<!ENTITY e \"x\">]><quivet><title>&e;</title></quivet>",
      "<quivet><attachments><attachment><file>../x</file></attachment></attachments></quivet>",
      "<quivet><attachments><attachment><file>a/b</file></attachment></attachments></quivet>",
      "<quivet><attachments><attachment><file></file></attachment></attachments></quivet>",
      "<quivet><content encoding=\"utf-16le-base64\">!!!</content></quivet>",
      "<quivet><content><b/></content></quivet>",
  };
  for (const char *bytes : bad) {
    // The title is filled beforehand to show that a refused read empties the result, so a caller
    // never works on left-over or half-read data.
    TMailExchangeData data{"kept?", "", {}};
    QString error;
    EXPECT_FALSE(ReadMailExchangeXml(bytes, data, error)) << bytes;
    EXPECT_FALSE(error.isEmpty()) << bytes;
    EXPECT_TRUE(data.Title.isEmpty() && data.Attachments.isEmpty()) << bytes;
  }
}

TEST(MailExchangeFile, ReaderJoinsSectionsAndTakesPlainText) {
  TMailExchangeData data;
  QString error;
  // The blanks and line breaks around the CDATA sections are layout and are dropped, while the
  // sections join to "ab". The title may follow the content.
  ASSERT_TRUE(ReadMailExchangeXml("<quivet><content>\r\n <![CDATA[a]]><![CDATA[b]]>\r\n</content>"
                                  "<title>t</title></quivet>",
                                  data, error));
  EXPECT_EQ(data.Content, "ab");
  EXPECT_EQ(data.Title, "t");
  // The same object is used again: the content is replaced, not added to "ab".
  ASSERT_TRUE(ReadMailExchangeXml("<quivet><content>x &amp; y</content></quivet>", data, error));
  EXPECT_EQ(data.Content, "x & y");
}

} // namespace
