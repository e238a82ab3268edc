// Small text and file helpers: address search, size texts in the user's locale,
// file-name cleaning and file sizes.
#include "base/files/quivet_utils.h"

#include "testenv.h"

#include <QFile>
#include <QLocale>

#include <gtest/gtest.h>

// Fixed inputs are checked against exact results for the text helpers, and a real temporary file
// serves for the size lookup. The size texts depend on Qt's default locale, which is shared by the
// whole process, so each test that formats a size sets the locale it needs first.
TEST(IsValidEmailAddress, FindsAnAddressAnywhereInTheText) {
  const struct {
    const char *text;
    bool valid;
  } cases[] = {
      {"user@example.com", true},
      {"First.Last+tag@Mail.Example.CO.UK", true},
      {"write to me at a-b@c.d today", true},
      {"user@localhost", false},
      {"@example.com", false},
      {"user.example.com", false},
      {"", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(IsValidEmailAddress(QString::fromUtf8(c.text)), c.valid) << c.text;
}

TEST(FormatFileSizeText, UsesUnitsAndDropsTrailingZeros) {
  QLocale::setDefault(QLocale::c());
  const struct {
    int64_t size;
    const char *text;
  } cases[] = {
      {0, "0KB"},
      {1, "1KB"},
      {1023, "1KB"},
      {-1, "1KB"},
      {1024, "1 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024 KB"},
      {1048576, "1 MB"},
      {1073741824LL * 3 / 2, "1.5 GB"},
      {1073741824LL * 5000, "5000 GB"},
  };
  // Nonzero sizes below 1024, negative ones included, give the fixed text "1KB" without a space.
  // The unit is chosen before rounding: 1048575 / 1024 is 1023.999, which prints as "1024 KB" and
  // not "1 MB". GB is the largest unit here, so 5000 GB stays as it is.
  for (const auto &c : cases)
    EXPECT_EQ(FormatFileSizeText(c.size), QString::fromUtf8(c.text)) << c.size;
}

TEST(FormatFileSizeText, UsesTheUsersDecimalSeparator) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(FormatFileSizeText(1536), QStringLiteral("1,5 KB"));
  // 2000 MB / 1024 is 1.953 GB, cut to two decimals.
  EXPECT_EQ(FormatFileSizeText(1048576 * 2000LL), QStringLiteral("1,95 GB"));
  // Puts the C locale back so that later tests in the process do not get a decimal comma.
  QLocale::setDefault(QLocale::c());
}

TEST(StringMD5Hex, HashesUtf16LittleEndianBytes) {
  EXPECT_EQ(StringMD5Hex(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
  // "abc" is hashed as the six bytes 61 00 62 00 63 00, so a digest of its UTF-8 form would not
  // match.
  EXPECT_EQ(StringMD5Hex(QStringLiteral("abc")),
            QStringLiteral("ce1473cf80c6b3fda8e3dfc006adc315"));
}

TEST(RemoveCharsInSet, StripsCharactersNotAllowedInFileNames) {
  EXPECT_EQ(RemoveCharsInSet(QStringLiteral("a:b*c.txt")), QStringLiteral("abc.txt"));
  EXPECT_EQ(RemoveCharsInSet(QStringLiteral("\"*/:<>?\\|\t\x01")), QString());
  EXPECT_EQ(RemoveCharsInSet(QStringLiteral("沃叶 note (1).txt")),
            QStringLiteral("沃叶 note (1).txt"));
}

TEST(GetFileSizeByName, ReportsSizeOrMinusOne) {
  const QString dir = qvtest::makeTempDir(QStringLiteral("size"));
  QFile file(dir + QStringLiteral("/f.bin"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(QByteArray(1234, 'x')), 1234);
  // Closing writes out QFile's buffer, so the size on disk is complete before it is read.
  file.close();
  EXPECT_EQ(GetFileSizeByName(file.fileName()), 1234);
  EXPECT_EQ(GetFileSizeByName(dir + QStringLiteral("/missing")), -1);
  EXPECT_EQ(GetFileSizeByName(QString()), -1);
  // A folder gives 0, so only -1 tells the caller that nothing was found.
  EXPECT_EQ(GetFileSizeByName(dir), 0);
}
