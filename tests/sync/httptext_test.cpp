// Query encoding and the JSON reply parser: what reaches the wire and what a
// reply turns into, including the fall-back for replies with trailing NULs.
#include "sync/httptext.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

TEST(UrlEncodeAnsi, EncodesOnlyControlHighAndReservedBytes) {
  const struct {
    QString in;
    QString out;
  } cases[] = {
      {QStringLiteral("a b+c"), QStringLiteral("a%20b%2Bc")},
      {QStringLiteral("x/y?z=1"), QStringLiteral("x/y?z=1")},
      {QString(), QString()},
      {QStringLiteral("&%#*<>"), QStringLiteral("%26%25%23%2A%3C%3E")},
      {QStringLiteral("\"version:7\""), QStringLiteral("\"version:7\"")},
      {QStringLiteral("a\tb\n"), QStringLiteral("a%09b%0A")},
      {QStringLiteral("图"), QStringLiteral("%E5%9B%BE")},
      {QStringLiteral("😀"), QStringLiteral("%F0%9F%98%80")},
      {QString(QChar(0xD800)) + u'x', QStringLiteral("?x")},
  };
  for (const auto &c : cases)
    EXPECT_EQ(UrlEncodeAnsi(c.in), c.out) << c.in.toStdString();
}

TEST(ParseJsonReply, ReadsObjectsAndArraysAndRefusesTheRest) {
  EXPECT_TRUE(ParseJsonReply(R"({"id":"1"})").isObject());
  EXPECT_TRUE(ParseJsonReply(R"([{"id":"1"}])").isArray());
  for (const QByteArray &bad :
       {QByteArray(), QByteArray("  "), QByteArray("<html>"), QByteArray(R"({"id":"1")"),
        QByteArray("42"), QByteArray("\"text\""), QByteArray("{\"a\":1}x")})
    EXPECT_TRUE(ParseJsonReply(bad).isUndefined()) << bad.toStdString();
}

TEST(ParseJsonReply, TrailingLineFeedAndNulStillParse) {
  const QJsonValue v = ParseJsonReply(QByteArray("{\"id\":\"7\"}\n\0\0", 13));
  ASSERT_TRUE(v.isObject());
  EXPECT_EQ(v.toObject().value(u"id").toString(), QStringLiteral("7"));
}

// The fall-back must not touch the text inside strings: a title or body with
// spaces and line breaks arrives as sent, even on the second attempt.
TEST(ParseJsonReply, FallBackKeepsWhiteSpaceInsideStrings) {
  const QByteArray body("{\"title\":\"a b\\n c\",\"content\":\"x  y\"} \r\n\0", 40);
  const QJsonObject o = ParseJsonReply(body).toObject();
  EXPECT_EQ(o.value(u"title").toString(), QStringLiteral("a b\n c"));
  EXPECT_EQ(o.value(u"content").toString(), QStringLiteral("x  y"));
}

TEST(ParseJsonReply, NulInsideTheTextIsNotRemoved) {
  EXPECT_TRUE(ParseJsonReply(QByteArray("{\"a\":\0\"b\"}", 10)).isUndefined());
}
