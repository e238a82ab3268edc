// Rewriting of addresses inside HTML tags only, and a callback that keeps the
// address leaves the HTML unchanged.
#include "base/model/replacetoviklinks.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Replaces every address it is given by "[" + address + "]" and records it.
struct Recorder {
  QStringList seen;
  TTovikLinkCallback callback() {
    return [this](PAttachNodeList, QString &AUrl) {
      seen << AUrl;
      AUrl = QLatin1Char('[') + AUrl + QLatin1Char(']');
    };
  }
};

} // namespace

TEST(ReplaceTovikLinks, RewritesAddressesInsideTagsOnly) {
  struct Case {
    const char *html;
    const char *result;
    int links;
  } cases[] = {
      {R"(<img src="tovik://attachment/1">)", R"(<img src="[tovik://attachment/1]">)", 1},
      {R"(<img src='tovik://attachment/2' alt="x">)",
       R"(<img src='[tovik://attachment/2]' alt="x">)", 1},
      // unquoted: ends at the blank, or at the '>' that closes the tag
      {R"(<img src=tovik://attachment/3 alt=x>)", R"(<img src=[tovik://attachment/3] alt=x>)", 1},
      {R"(<img src=tovik://attachment/3>after)", R"(<img src=[tovik://attachment/3]>after)", 1},
      {R"(<IMG SRC="TOVIK://Attachment/4">)", R"(<IMG SRC="[TOVIK://Attachment/4]">)", 1},
      {R"(<a href="tovik://a/1"><img src="tovik://a/2"></a>)",
       R"(<a href="[tovik://a/1]"><img src="[tovik://a/2]"></a>)", 2},
      // outside a tag, and a '>' inside a quoted value does not end the tag
      {R"(see tovik://a/5 <p title="a>b" data-x="tovik://a/6">)",
       R"(see tovik://a/5 <p title="a>b" data-x="[tovik://a/6]">)", 1},
      {R"(<img src="tovik://a/7)", R"(<img src="[tovik://a/7])", 1}, // cut-off text
      {"plain text", "plain text", 0},
  };
  for (const Case &c : cases) {
    Recorder recorder;
    QString result = QStringLiteral("head:");
    ReplaceTovikLinks(nullptr, QString::fromUtf8(c.html), result, recorder.callback());
    EXPECT_EQ(result, QStringLiteral("head:") + QString::fromUtf8(c.result)) << c.html;
    EXPECT_EQ(recorder.seen.size(), c.links) << c.html;
  }
}

TEST(ReplaceTovikLinks, CallbackThatKeepsTheAddressLeavesTheHtmlAsItWas) {
  const QString html = QStringLiteral(R"(<p>中文<img src="tovik://attachment/9" />尾</p>)");
  QString result;
  PAttachNodeList seenList = nullptr;
  TAttachNodeList list;
  ReplaceTovikLinks(&list, html, result,
                    [&](PAttachNodeList AList, QString &) { seenList = AList; });
  EXPECT_EQ(result, html);
  EXPECT_EQ(seenList, &list);
}
