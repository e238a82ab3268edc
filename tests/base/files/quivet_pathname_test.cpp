// Path helpers: outside names made into one component, joins that stay inside
// the folder, and the trailing slash.
#include "base/files/quivet_pathname.h"

#include <gtest/gtest.h>

// Tables of inputs and expected texts pin down how a name from outside becomes a single path
// component. Separators and control characters turn into underscores, and names that are empty or
// consist of one or two dots are replaced, while other dots survive. JoinPath applies the same
// cleaning to its second argument, so the joined path cannot climb out of the folder.
TEST(SafePathName, TurnsOutsideNamesIntoOneComponent) {
  const struct {
    QString in;
    QString out;
  } cases[] = {
      {QStringLiteral("12345"), QStringLiteral("12345")},
      {QStringLiteral("note.txt"), QStringLiteral("note.txt")},
      {QStringLiteral("..."), QStringLiteral("...")},
      {QStringLiteral(".hidden"), QStringLiteral(".hidden")},
      {QStringLiteral("沃叶"), QStringLiteral("沃叶")},
      {QString(), QStringLiteral("_")},
      {QStringLiteral("."), QStringLiteral("_")},
      {QStringLiteral(".."), QStringLiteral("__")},
      {QStringLiteral("../etc/passwd"), QStringLiteral(".._etc_passwd")},
      {QStringLiteral("/abs"), QStringLiteral("_abs")},
      {QStringLiteral("a\\b"), QStringLiteral("a_b")},
      {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QStringLiteral("a_b")},
      {QStringLiteral("line\nbreak"), QStringLiteral("line_break")},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(SafePathName(c.in), c.out) << c.in.toStdString();
    // A name counts as safe exactly when cleaning leaves it unchanged: "..." passes, while an
    // empty name fails because it becomes "_".
    EXPECT_EQ(IsSafePathName(c.in), c.in == c.out) << c.in.toStdString();
  }
}

TEST(SafePathName, JoinStaysInsideTheFolder) {
  EXPECT_EQ(JoinPath(QStringLiteral("/data/"), QStringLiteral("..")), QStringLiteral("/data/__"));
  EXPECT_EQ(JoinPath(QStringLiteral("/data"), QStringLiteral("a/b")), QStringLiteral("/data/a_b"));
  // Surplus slashes at the end of the folder are dropped before the single separator is added.
  EXPECT_EQ(JoinPath(QStringLiteral("/data//"), QStringLiteral("x")), QStringLiteral("/data/x"));
}

TEST(SafePathName, TrailingSlashIsExactlyOne) {
  EXPECT_EQ(IncludeTrailingSlash(QStringLiteral("/a/b")), QStringLiteral("/a/b/"));
  EXPECT_EQ(IncludeTrailingSlash(QStringLiteral("/a/b//")), QStringLiteral("/a/b/"));
  EXPECT_EQ(IncludeTrailingSlash(QStringLiteral("/")), QStringLiteral("/"));
  // An empty path stays empty; adding a slash would turn it into the root folder.
  EXPECT_EQ(IncludeTrailingSlash(QString()), QString());
}
