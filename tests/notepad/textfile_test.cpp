// Reading and writing text files in their own encoding: the table of real
// files in every common encoding, the detection rules at their edges, and
// the strict encoding on save.
#include "notepad/tqvtextfile.h"

#include "testenv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

const QString kData = QStringLiteral(QVTEST_NOTEPAD_DATA);

QByteArray ReadAll(const QString &AFileName) {
  QFile file(AFileName);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << AFileName.toStdString();
  return file.readAll();
}

struct EncodingCase {
  const char *File;      // in tests/notepad/data
  const char *Reference; // the same text in UTF-8 with LF
  const char *Encoding;
  bool Bom;
  TTextLineBreak LineBreak;
};

const EncodingCase kCases[] = {
    {"utf8.txt", "zh.utf8", "UTF-8", false, TTextLineBreak::CRLF},
    {"utf8bom.txt", "zh.utf8", "UTF-8", true, TTextLineBreak::CRLF},
    {"utf16le.txt", "zh.utf8", "UTF-16LE", true, TTextLineBreak::CRLF},
    {"utf16be.txt", "zh.utf8", "UTF-16BE", true, TTextLineBreak::CRLF},
    {"gb18030.txt", "zh.utf8", "GB18030", false, TTextLineBreak::CRLF},
    {"big5.txt", "big5.utf8", "BIG5", false, TTextLineBreak::CRLF},
    {"shiftjis.txt", "shiftjis.utf8", "SHIFT_JIS", false, TTextLineBreak::LF},
    {"cp1252.txt", "cp1252.utf8", "WINDOWS-1252", false, TTextLineBreak::LF},
};

class EncodingTable : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(EncodingTable, ReadsTheTextAndWritesItBackByteExact) {
  const EncodingCase &c = GetParam();
  const QString file = kData + "/" + c.File;
  QString error;
  const auto doc = TQVTextFile::Load(file, &error);
  ASSERT_TRUE(doc) << error.toStdString();
  EXPECT_EQ(doc->Encoding.Name.toStdString(), c.Encoding);
  EXPECT_EQ(doc->Encoding.Bom, c.Bom);
  EXPECT_EQ(doc->LineBreak, c.LineBreak);
  EXPECT_FALSE(doc->Guessed);
  EXPECT_EQ(doc->Text, QString::fromUtf8(ReadAll(kData + "/" + c.Reference)));

  TTextEncodeError encodeError;
  const auto same = TQVTextFile::Encode(doc->Text, doc->Encoding, doc->LineBreak, &encodeError);
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, ReadAll(file));

  // An edit that the encoding can hold: the untouched part stays byte-exact.
  const QString edited = doc->Text + doc->Text.left(3) + "\n";
  const auto bytes = TQVTextFile::Encode(edited, doc->Encoding, doc->LineBreak, &encodeError);
  ASSERT_TRUE(bytes);
  const QString saved = QDir(qvtest::makeTempDir()).filePath(c.File);
  ASSERT_TRUE(TQVTextFile::Write(saved, *bytes, &error)) << error.toStdString();
  EXPECT_TRUE(ReadAll(saved).startsWith(ReadAll(file)));
  const auto reread = TQVTextFile::Load(saved, &error);
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->Text, edited);
  EXPECT_EQ(reread->Encoding, doc->Encoding);
}

INSTANTIATE_TEST_SUITE_P(Files, EncodingTable, ::testing::ValuesIn(kCases), [](const auto &info) {
  QString name = QString::fromLatin1(info.param.File);
  return name.remove(QLatin1String(".txt")).toStdString();
});

TEST(TextFileDecode, EdgesOfTheDetection) {
  struct {
    QByteArray Bytes;
    const char *Encoding;
    bool Bom;
    QString Text;
  } const cases[] = {
      {QByteArray("\xEF\xBB\xBF"
                  "a"),
       "UTF-8", true, "a"},
      {QByteArray("\xFF\xFE"
                  "a\0",
                  4),
       "UTF-16LE", true, "a"},
      {QByteArray("\xFE\xFF\0a", 4), "UTF-16BE", true, "a"},
      {QByteArray("\xE4\xB8\xAD\xE6\x96\x87"), "UTF-8", false, QStringLiteral("中文")},
      // Four bytes of Chinese: too short for the detector, read as GB18030.
      {QByteArray("\xD6\xD0\xCE\xC4"), "GB18030", false, QStringLiteral("中文")},
      {QByteArray(), "UTF-8", false, QString()},
  };
  for (const auto &c : cases) {
    const TTextDocument doc = TQVTextFile::Decode(c.Bytes);
    EXPECT_EQ(doc.Encoding.Name.toStdString(), c.Encoding) << c.Bytes.toHex().toStdString();
    EXPECT_EQ(doc.Encoding.Bom, c.Bom) << c.Bytes.toHex().toStdString();
    EXPECT_EQ(doc.Text, c.Text) << c.Bytes.toHex().toStdString();
  }
}

TEST(TextFileDecode, LineBreaksBecomeLinesAndTheFirstKindIsKept) {
  const TTextDocument doc = TQVTextFile::Decode("a\nb\rc\r\nd");
  EXPECT_EQ(doc.Text, "a\nb\nc\nd");
  EXPECT_EQ(doc.LineBreak, TTextLineBreak::LF);
  EXPECT_EQ(TQVTextFile::Decode("a\rb").LineBreak, TTextLineBreak::CR);
  TTextEncodeError error;
  EXPECT_EQ(*TQVTextFile::Encode("a\nb", TTextEncoding::Utf8(), TTextLineBreak::CR, &error),
            "a\rb");
}

TEST(TextFileDecode, BytesNoEncodingFitsAreGuessedAndKeptByteForByte) {
  const QByteArray bytes("\x81\xFF\x30");
  const TTextDocument doc = TQVTextFile::Decode(bytes);
  EXPECT_TRUE(doc.Guessed);
  TTextEncodeError error;
  EXPECT_EQ(*TQVTextFile::Encode(doc.Text, doc.Encoding, doc.LineBreak, &error), bytes);
}

TEST(TextFileEncode, ACharacterTheEncodingCannotHoldFailsWithItsPosition) {
  TTextEncodeError error;
  const auto bytes = TQVTextFile::Encode(QStringLiteral("ab\ncd中e"), {"WINDOWS-1252", false},
                                         TTextLineBreak::CRLF, &error);
  EXPECT_FALSE(bytes);
  EXPECT_EQ(error.Position, 5);
  EXPECT_TRUE(error.Message.contains(QStringLiteral("中")));
}

TEST(TextFileWrite, AFailedWriteReportsAndLeavesNothingBehind) {
  const QString dir = qvtest::makeTempDir();
  QString error;
  EXPECT_FALSE(TQVTextFile::Write(dir + "/missing/a.txt", "x", &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(TQVTextFile::Load(dir + "/none.txt", &error));
  EXPECT_TRUE(QDir(dir).isEmpty());
}

} // namespace
