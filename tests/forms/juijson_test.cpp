// Reading .jui text: decoding, the lenient parse and the member order.
#include "ui/forms/juijson.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

TEST(JuiDecode, MarkUtf8AndEightBitTextAllReadAsWritten) {
  const QString chinese = QStringLiteral("{\"t\":\"沃叶\"}");
  EXPECT_EQ(DecodeJuiBytes("\xEF\xBB\xBF" + chinese.toUtf8()), chinese);
  EXPECT_EQ(DecodeJuiBytes(chinese.toUtf8()), chinese) << "valid UTF-8 with high bytes";
  EXPECT_EQ(DecodeJuiBytes("{\"a\":1}"), QStringLiteral("{\"a\":1}"));
  EXPECT_EQ(DecodeJuiBytes("\"caf\xE9\""), QStringLiteral("\"café\"")) << "not UTF-8: 8-bit text";
}

TEST(JuiParse, AcceptsTheLenientForms) {
  const char *good[] = {
      "{}",
      "{\"a\": 1, \"b\": [1, 2,],}",
      "{ // comment\n a: 'x', /* block */ \"b-c\": TRUE, d: null }",
      "{\"s\": \"\\u6C83\\n\"}",
      "[1, -2.5e3, \"x\"]",
  };
  for (const char *text : good) {
    QString error;
    EXPECT_NE(ParseJuiText(QString::fromUtf8(text), &error), nullptr)
        << text << ": " << error.toStdString();
  }
}

TEST(JuiParse, RejectsBrokenTextWithWhereAndWhy) {
  const std::pair<const char *, const char *> bad[] = {
      {"{\"a\": 1", "',' or '}' expected"},
      {"{\"a\" 1}", "':' expected"},
      {"{\"a\": \"x}", "unterminated string"},
      {"{\"a\": 1} 2", "text after the value"},
      {"{/* x", "unterminated comment"},
      {"{\"a\": nope}", "is not a value"},
      {"", "a value is missing"},
      {"{\"a\": \"\\u12\"}", "bad \\u escape"},
  };
  for (const auto &[text, why] : bad) {
    QString error;
    EXPECT_EQ(ParseJuiText(QString::fromUtf8(text), &error), nullptr) << text;
    EXPECT_TRUE(error.contains(QLatin1String(why))) << text << " -> " << error.toStdString();
    EXPECT_TRUE(error.startsWith(QLatin1String("line "))) << error.toStdString();
  }
  QString error;
  EXPECT_EQ(ParseJuiText(QString(200, u'['), &error), nullptr);
  EXPECT_TRUE(error.contains(QLatin1String("nested too deeply")));
}

TEST(JuiParse, ALaterDuplicateReplacesTheValueInPlace) {
  const auto v = ParseJuiText(QStringLiteral("{\"a\":1,\"b\":2,\"a\":3}"));
  ASSERT_TRUE(v);
  ASSERT_EQ(v->members.size(), 2u);
  EXPECT_EQ(v->Member(QStringLiteral("a"))->AsText(), QStringLiteral("3"));
}

TEST(JuiMembers, VisitedByDescendingHashTiesByName) {
  EXPECT_EQ(JuiMemberHash(QString()), 0u);
  EXPECT_EQ(JuiMemberHash(QStringLiteral("a")), 97u + 0x9E370001u);
  EXPECT_EQ(JuiMemberHash(QStringLiteral("ab")), (97u + 0x9E370001u) * 129u + 98u + 0x9E370001u);
  const auto v = ParseJuiText(QStringLiteral("{\"align\":1,\"width\":2,\"a\":3,\"b\":4}"));
  ASSERT_TRUE(v);
  QStringList order;
  for (const TJuiMember *m : JuiMemberOrder(*v))
    order << m->first;
  EXPECT_LT(order.indexOf(QStringLiteral("width")), order.indexOf(QStringLiteral("align")))
      << "width is visited before align";
  for (qsizetype i = 1; i < order.size(); ++i)
    EXPECT_GE(JuiMemberHash(order[i - 1]), JuiMemberHash(order[i]));
}

} // namespace
