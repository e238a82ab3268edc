// Reading and writing text files in their own encoding: the table of real
// files in every common encoding, the detection rules at their edges, and
// the strict encoding on save.
#include "notepad/tqvtextfile.h"

#include "testenv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// The build sets this path. The tests only read from this folder; what they save goes to a
// temporary folder, so the sample files keep their exact bytes.
const QString kTextFileData = QStringLiteral(QVTEST_NOTEPAD_DATA);

// A file that cannot be opened is recorded as a failure but does not stop the test: the caller
// gets an empty array and goes on to its own comparison.
QByteArray ReadAllExpectingIt(const QString &AFileName) {
  QFile file(AFileName);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << AFileName.toStdString();
  return file.readAll();
}

// One row of the table: a sample file and what Load must report for it. Reference holds LF
// whatever LineBreak says, because a loaded text has its line breaks turned into LF.
struct EncodingCase {
  const char *File;      // in tests/notepad/data
  const char *Reference; // the same text in UTF-8 with LF
  const char *Encoding;
  bool Bom;
  TTextLineBreak LineBreak;
};

// The rows that share zh.utf8 are one text stored in different encodings, so they must all load to
// the same string. File also gives the test its name and so has to be unique in the table.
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

// Load has to find the encoding from the bytes alone. The test then encodes the text with exactly
// what Load reported, which shows that the document carries enough to rebuild its file.
TEST_P(EncodingTable, ReadsTheTextAndWritesItBackByteExact) {
  const EncodingCase &c = GetParam();
  const QString file = kTextFileData + "/" + c.File;
  QString error;
  const auto doc = TQVTextFile::Load(file, &error);
  ASSERT_TRUE(doc) << error.toStdString();
  EXPECT_EQ(doc->Encoding.Name.toStdString(), c.Encoding);
  EXPECT_EQ(doc->Encoding.Bom, c.Bom);
  EXPECT_EQ(doc->LineBreak, c.LineBreak);
  // Each sample is long and regular enough to be recognised, so none may be reported as a mere
  // guess.
  EXPECT_FALSE(doc->Guessed);
  EXPECT_EQ(doc->Text, QString::fromUtf8(ReadAllExpectingIt(kTextFileData + "/" + c.Reference)));

  TTextEncodeError encodeError;
  // Encode gets the text with LF and has to put back both the file's own line breaks and its mark,
  // if it had one.
  const auto same = TQVTextFile::Encode(doc->Text, doc->Encoding, doc->LineBreak, &encodeError);
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, ReadAllExpectingIt(file));

  // An edit that the encoding can hold: the untouched part stays byte-exact.
  const QString edited = doc->Text + doc->Text.left(3) + "\n";
  const auto bytes = TQVTextFile::Encode(edited, doc->Encoding, doc->LineBreak, &encodeError);
  ASSERT_TRUE(bytes);
  const QString saved = QDir(qvtest::makeTempDir()).filePath(c.File);
  ASSERT_TRUE(TQVTextFile::Write(saved, *bytes, &error)) << error.toStdString();
  // The edit only appends, so the old file must be a prefix of the new one: a changed mark, line
  // break or character before the edit would show here.
  EXPECT_TRUE(ReadAllExpectingIt(saved).startsWith(ReadAllExpectingIt(file)));
  // Loading detects the encoding afresh from the longer file, so this also checks that the edit
  // does not tip the detection to another encoding.
  const auto reread = TQVTextFile::Load(saved, &error);
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->Text, edited);
  EXPECT_EQ(reread->Encoding, doc->Encoding);
}

// GoogleTest accepts only letters, digits and underscores in these names, so the dot has to go:
// utf8.txt becomes utf8.
INSTANTIATE_TEST_SUITE_P(Files, EncodingTable, ::testing::ValuesIn(kCases), [](const auto &info) {
  QString name = QString::fromLatin1(info.param.File);
  return name.remove(QLatin1String(".txt")).toStdString();
});

TEST(TextFileDecode, EdgesOfTheDetection) {
  struct {
    // Arrays with zero bytes are given their length, since a QByteArray made from a plain literal
    // ends at the first zero. FF FE 00 00 also begins with the UTF-16LE mark FF FE, so the longer
    // UTF-32LE mark has to win.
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
      {QByteArray("\xFF\xFE\0\0a\0\0\0", 8), "UTF-32LE", true, "a"},
      {QByteArray("\0\0\xFE\xFF\0\0\0a", 8), "UTF-32BE", true, "a"},
      // A file that is only a mark keeps it.
      {QByteArray("\xFF\xFE\0\0", 4), "UTF-32LE", true, QString()},
      {QByteArray("\0\0\xFE\xFF", 4), "UTF-32BE", true, QString()},
      {QByteArray("\xFF\xFE", 2), "UTF-16LE", true, QString()},
      {QByteArray("\xFE\xFF", 2), "UTF-16BE", true, QString()},
      {QByteArray("\xEF\xBB\xBF"), "UTF-8", false, QStringLiteral("\uFEFF")},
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
    TTextEncodeError error;
    // Encode gives an optional, and an empty optional equals no array. For the empty file it must
    // therefore succeed with zero bytes, not fail.
    EXPECT_EQ(TQVTextFile::Encode(doc.Text, doc.Encoding, doc.LineBreak, &error), c.Bytes)
        << c.Bytes.toHex().toStdString();
  }
}

// The marks must not be composed: in WINDOWS-1258 the bytes 61 EC are a and an acute accent, and
// joined into á they would be saved as the single byte E1.
TEST(TextFileDecodeAs, CodePagesWithCombiningMarksKeepEveryByte) {
  struct {
    const char *Encoding;
    QByteArray Bytes;
    QString Text;
  } const cases[] = {
      // The last letter is not held back and lost.
      {"WINDOWS-1255", "\xF9\xEC\xE5\xED", QStringLiteral("שלום")},
      {"WINDOWS-1258", "Ha", "Ha"},
      // A letter and its combining mark stay two characters.
      {"WINDOWS-1258", "a\xEC", QStringLiteral("a\u0301")},
      {"WINDOWS-1255", "\xF9\xD1", QStringLiteral("\u05E9\u05C1")},
  };
  for (const auto &c : cases) {
    // The encoding is named here because detection would not choose it: "Ha", for one, is valid
    // UTF-8.
    const auto doc = TQVTextFile::DecodeAs(c.Bytes, {c.Encoding, false});
    ASSERT_TRUE(doc) << c.Encoding;
    EXPECT_EQ(doc->Text, c.Text) << c.Encoding;
    TTextEncodeError error;
    EXPECT_EQ(TQVTextFile::Encode(doc->Text, doc->Encoding, doc->LineBreak, &error), c.Bytes)
        << c.Encoding;
  }
}

// Every encoding that the detection can choose: the detector's names that the
// converter knows, the fallbacks and the Unicode encodings with their marks.
// (The detector's 7-bit ISO-2022 encodings never get their turn: their files
// are valid UTF-8.)
const TTextEncoding kOfferedEncodings[] = {
    {"UTF-8", false},
    {"UTF-8", true},
    {"UTF-16LE", true},
    {"UTF-16BE", true},
    {"UTF-32LE", true},
    {"UTF-32BE", true},
    {"GB18030", false},
    {"BIG5", false},
    {"EUC-JP", false},
    {"EUC-KR", false},
    {"EUC-TW", false},
    {"SHIFT_JIS", false},
    {"IBM852", false},
    {"IBM855", false},
    {"IBM866", false},
    {"ISO-8859-1", false},
    {"ISO-8859-2", false},
    {"ISO-8859-3", false},
    {"ISO-8859-4", false},
    {"ISO-8859-5", false},
    {"ISO-8859-6", false},
    {"ISO-8859-7", false},
    {"ISO-8859-8", false},
    {"ISO-8859-9", false},
    {"ISO-8859-10", false},
    {"ISO-8859-11", false},
    {"ISO-8859-13", false},
    {"ISO-8859-15", false},
    {"ISO-8859-16", false},
    {"KOI8-R", false},
    {"MAC-CENTRALEUROPE", false},
    {"MAC-CYRILLIC", false},
    {"TIS-620", false},
    {"VISCII", false},
    {"WINDOWS-1250", false},
    {"WINDOWS-1251", false},
    {"WINDOWS-1252", false},
    {"WINDOWS-1253", false},
    {"WINDOWS-1255", false},
    {"WINDOWS-1256", false},
    {"WINDOWS-1257", false},
    {"WINDOWS-1258", false},
};

// Every character of the scripts these encodings serve that the encoding
// holds, then letters with combining marks, ending in a letter.
QString SampleTextOf(const TTextEncoding &AEncoding) {
  // Both ends are included, so 0x4E00 to 0x4F00 gives 257 characters. A range must end below
  // 0xFFFF, or the char16_t counter would wrap round and the loop would not end. Starting at 0x20
  // keeps line breaks out of the sample.
  const std::pair<char16_t, char16_t> ranges[] = {
      {0x20, 0x7E},     {0xA0, 0x52F},    {0x590, 0x6FF},   {0xE00, 0xE7F},   {0x1E00, 0x1EFF},
      {0x2000, 0x206F}, {0x20A0, 0x20CF}, {0x2100, 0x2200}, {0x3000, 0x30FF}, {0x4E00, 0x4F00},
      {0xAC00, 0xAC80}, {0xFB1D, 0xFB4F}, {0xFF00, 0xFF60}};
  QStringList pieces;
  for (const auto &[first, last] : ranges)
    for (char16_t c = first; c <= last; ++c)
      pieces << QString(QChar(c));
  // A letter and its mark form one piece, taken only if the encoding holds both. The single
  // letters come last so that a converter holding back its final letter would lose it and fail the
  // round trip.
  pieces << "a\u0301"
         << "e\u0300"
         << "\u05E9\u05C1"
         << "\u05D1\u05BC"
         << "a"
         << "\u05D0";
  QString text;
  TTextEncodeError error;
  // Pieces are tried one by one because Encode is strict: a single character outside the encoding
  // would make it refuse the whole text.
  for (const QString &piece : pieces)
    if (TQVTextFile::Encode(piece, AEncoding, TTextLineBreak::LF, &error))
      text += piece;
  return text;
}

TEST(TextFileRoundTrip, AnUnchangedTextSavesTheSameBytesInEveryOfferedEncoding) {
  for (const TTextEncoding &encoding : kOfferedEncodings) {
    const std::string name = encoding.Name.toStdString() + (encoding.Bom ? " with mark" : "");
    TTextEncodeError error;
    const auto bytes =
        TQVTextFile::Encode(SampleTextOf(encoding), encoding, TTextLineBreak::LF, &error);
    const auto doc = bytes ? TQVTextFile::DecodeAs(*bytes, encoding) : std::nullopt;
    // A missing document stands for either step failing. The loop goes on to the next encoding,
    // where an ASSERT would end the test at the first bad one.
    if (!doc) {
      ADD_FAILURE() << name << (bytes ? " does not decode" : " does not encode");
      continue;
    }
    // Bytes are compared, not texts, as the file on disk is what must not change. The sample has
    // no line breaks, so the kind that DecodeAs reports makes no difference.
    EXPECT_EQ(TQVTextFile::Encode(doc->Text, doc->Encoding, doc->LineBreak, &error), *bytes)
        << name;
  }
}

// Encode is given one kind of line break for the whole text, so a file that mixes them, as this
// one does, is not restored byte for byte.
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
  // 81 cannot start a UTF-8 character, and FF cannot follow it in GB18030. Even a guessed encoding
  // has to give every byte back, so that opening and saving such a file does not alter it.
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
  // The position counts from 0 in the text as passed in, where the line break is one character: a,
  // b, LF, c, d are 0 to 4 and 中 is 5. Counted after the change to CRLF it would be 6.
  EXPECT_EQ(error.Position, 5);
  EXPECT_TRUE(error.Message.contains(QStringLiteral("中")));
}

// The target's folder does not exist, so Write has to fail with a message and must not create that
// folder or leave a partial file.
TEST(TextFileWrite, AFailedWriteReportsAndLeavesNothingBehind) {
  const QString dir = qvtest::makeTempDir();
  QString error;
  EXPECT_FALSE(TQVTextFile::Write(dir + "/missing/a.txt", "x", &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(TQVTextFile::Load(dir + "/none.txt", &error));
  EXPECT_TRUE(QDir(dir).isEmpty());
}

} // namespace
