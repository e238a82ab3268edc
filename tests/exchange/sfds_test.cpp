// The own export container: its bytes, tagged values at their boundaries,
// reading back, and every kind of damaged file the reader must refuse.
#include "exchange/sfds.h"
#include "exchange/sfds_streamingutils.h"

#include "testenv.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as empty, the same as an empty file, so callers see the
// failure as a wrong size or content.
QByteArray ReadAll(const QString &AFile) {
  QFile f(AFile);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The helper returns void because ASSERT macros need that. A failed ASSERT leaves only this
// helper, and the calling test runs on. Truncating matters when a shorter file replaces a longer
// one under the same name.
void WriteAll(const QString &AFile, const QByteArray &AData) {
  QFile f(AFile);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(AData), AData.size());
}

// Copied with memcpy because header fields sit at unaligned offsets such as 5, 26 and 34. Nothing
// checks the range, so the array must hold AOffset + sizeof(T) bytes.
template <class T> T At(const QByteArray &AData, int AOffset) {
  T v;
  std::memcpy(&v, AData.constData() + AOffset, sizeof(T));
  return v;
}

template <class T> void Put(QByteArray &AData, int AOffset, T AValue) {
  // The type decides how many bytes are overwritten, so callers name it: a plain 1 << 30 would be
  // an int and change only half of an eight-byte field. data() detaches a shared array first, so
  // patching a copy leaves the original bytes alone.
  std::memcpy(AData.data() + AOffset, &AValue, sizeof(T));
}

// Entries go in list order, and names are not made unique here. Opening the next stream is all
// that separates two entries.
QString WriteContainer(const QList<QPair<QString, QByteArray>> &AEntries) {
  const QString file = qvtest::makeTempDir() + "/c.quivet";
  TSFDSFileWriter writer(file);
  for (const auto &[name, data] : AEntries) {
    writer.OpenStream(name);
    writer.Write(data.constData(), data.size());
  }
  // The file only appears under its name once the writer is closed; a writer destroyed before that
  // leaves nothing.
  writer.Close();
  return file;
}

// Constructing the reader is enough to run the header and table checks. An empty result means the
// file was accepted; other exception types pass through to the test.
QString ReaderError(const QString &AFile) {
  try {
    TSFDSFileReader reader(AFile);
  } catch (const ESFDSException &e) {
    return e.Message();
  }
  return QString();
}

// Replaces the table of a container and fixes its digest, so the reader
// gets past the digest to the records themselves.
void ReplaceTable(QByteArray &AFile, const QByteArray &ATable) {
  // The header keeps the table's start at 34, the file's end at 42 and the table's MD5 at 51. The
  // start stays valid because the new table goes to the same place. The entry count at 26 is left
  // alone, so a caller whose table has another number of records must set it.
  const int64_t start = At<int64_t>(AFile, 34);
  AFile.truncate(start);
  AFile.append(ATable);
  Put<int64_t>(AFile, 42, AFile.size());
  const QByteArray md5 = QCryptographicHash::hash(ATable, QCryptographicHash::Md5);
  std::memcpy(AFile.data() + 51, md5.constData(), 16);
}

// One record of an entry table.
void WriteRecord(sfds::TValueWriter &ATable, int64_t ASize, int64_t AStart, int64_t AEnd,
                 int32_t ACompression) {
  // The marker is four raw bytes with neither tag nor length, unlike the name after it. The order
  // of the calls below is the record format itself: name, size, attributes, start, end,
  // compression, level, digest, extra string, extra integer.
  ATable.WriteRaw("SFDS");
  ATable.WriteString("note");
  ATable.WriteInt64(ASize);
  ATable.WriteInteger(0);
  ATable.WriteInt64(AStart);
  ATable.WriteInt64(AEnd);
  ATable.WriteInteger(ACompression);
  ATable.WriteInteger(0);
  // The digest is raw too, always 16 bytes. Zeros will do here because these records are to be
  // refused when the table is read, before any entry data is.
  ATable.WriteRaw(QByteArray(16, '\0'));
  ATable.WriteString({});
  ATable.WriteInteger(0);
}

} // namespace

TEST(SFDSContainer, EmptyContainerHasTheFixedHeaderAndMetadata) {
  const QString file = WriteContainer({});
  const QByteArray bytes = ReadAll(file);
  // 83 bytes of header and 18 of metadata make 101. This is an ASSERT because the reads below do
  // not check their range.
  ASSERT_EQ(bytes.size(), 101);
  EXPECT_EQ(bytes.left(5), QByteArray(".SFDS"));
  EXPECT_EQ(At<uint32_t>(bytes, 5), 0x06B10903u);
  EXPECT_EQ(bytes.mid(9, 16), QByteArray(16, '\0'));
  // The mark of a finished container; the reader calls a file with 0 here incomplete.
  EXPECT_EQ(bytes.at(25), 1);
  EXPECT_EQ(At<int32_t>(bytes, 26), 0);
  EXPECT_EQ(At<int32_t>(bytes, 30), 0);
  // With no entries the table is empty, so its start and the file's end are both 101, and the
  // digest at 51 is that of no bytes.
  EXPECT_EQ(At<int64_t>(bytes, 34), 101);
  EXPECT_EQ(At<int64_t>(bytes, 42), 101);
  EXPECT_EQ(bytes.at(50), 0);
  EXPECT_EQ(bytes.mid(51, 16), QCryptographicHash::hash({}, QCryptographicHash::Md5));
  EXPECT_GT(At<double>(bytes, 67), 40000.0); // a day count of this century
  // The metadata begins right behind this field: 75 + 8 = 83.
  EXPECT_EQ(At<int64_t>(bytes, 75), 83);
  // Nine tagged values, each a tag and a zero: 06 00 is an empty string, 02 00 the integer 0.
  EXPECT_EQ(bytes.mid(83).toHex(' '),
            QByteArray("06 00 06 00 06 00 02 00 06 00 02 00 06 00 06 00 02 00"));
  TSFDSFileReader reader(file);
  EXPECT_EQ(reader.FileCount(), 0);
}

TEST(SFDSContainer, EntryDataAndTableRecordByteForByte) {
  const QString file = WriteContainer({{"note", "abc"}});
  const QByteArray bytes = ReadAll(file);
  // Entry data starts straight after the metadata, at 101. Three bytes put the end at 104, which
  // is the first byte no longer belonging to the entry.
  EXPECT_EQ(bytes.mid(101, 3), QByteArray("abc"));
  QByteArray record = "SFDS";
  record += QByteArray::fromHex("06046e6f7465"); // "note"
  record += QByteArray::fromHex("0203");         // size 3
  record += QByteArray::fromHex("0200");         // attributes
  record += QByteArray::fromHex("0265");         // start 101
  record += QByteArray::fromHex("0268");         // end 104
  record += QByteArray::fromHex("02000200");     // stored, level 0
  record += QCryptographicHash::hash("abc", QCryptographicHash::Md5);
  record += QByteArray::fromHex("06000200"); // extra string and integer
  // Comparing everything from 104 on also proves that nothing follows the table.
  EXPECT_EQ(bytes.mid(104).toHex(), record.toHex());
  EXPECT_EQ(At<int32_t>(bytes, 26), 1);
  EXPECT_EQ(At<int64_t>(bytes, 34), 104);
  // The header's digest covers the table only, not the entry data or the header.
  EXPECT_EQ(bytes.mid(51, 16), QCryptographicHash::hash(record, QCryptographicHash::Md5));
}

TEST(SFDSContainer, WrittenEntriesReadBackAndExtract) {
  // Larger than the writer keeps back, so its header is completed over the
  // file, while the small containers of the other tests are written at once.
  QByteArray big(600000, '\0');
  // As 7 is odd, the low byte runs through all 256 values before it repeats, so lost or shifted
  // bytes show in the comparison.
  for (int i = 0; i < big.size(); ++i)
    big[i] = char(i * 7);
  // Two names that differ only in case are both stored.
  const QString file = WriteContainer({{"Note", "first"}, {"note", "second"}, {"big.bin", big}});
  TSFDSFileReader reader(file);
  ASSERT_EQ(reader.FileCount(), 3);
  EXPECT_EQ(reader.AllFilesSize(), 5 + 6 + big.size());
  EXPECT_EQ(reader.FileEntrys().FindEntry("NOTE")->StartPosition, 101); // the first of the two

  const QString target = qvtest::makeTempDir() + "/a/b/c/out.bin"; // the folders are made
  // The name is found without regard to case. With false as the last argument a failure comes back
  // as a code; with true it is thrown, as the missing entry below shows.
  ASSERT_EQ(reader.ExtractFile("BIG.BIN", target, false), sfds::sfdsOK);
  EXPECT_EQ(ReadAll(target), big);
  QBuffer second;
  second.open(QIODevice::WriteOnly);
  // Looking up "note" by name gives the first of the two, so the second is reached by its index.
  EXPECT_EQ(reader.ExtractToStream(1, &second, false, false), sfds::sfdsOK);
  EXPECT_EQ(second.data(), QByteArray("second"));
  EXPECT_EQ(reader.ExtractFile("missing", target, false), sfds::sfdsNoEntry);
  EXPECT_THROW(reader.ExtractFile("missing", target, true), ESFDSException);
}

TEST(SFDSContainer, IntegersAndStringsPickTheirTags) {
  // Each pair of neighbours sits on both sides of a limit: 127 still fits a signed byte (tag 2),
  // 128 needs two bytes (tag 3), 32768 four (tag 4) and 2147483648 eight (tag 19).
  struct Case {
    int64_t value;
    uint8_t tag;
  } cases[] = {{127, 2},        {128, 3},           {-128, 2},          {-129, 3},
               {32767, 3},      {32768, 4},         {-32768, 3},        {-32769, 4},
               {2147483647, 4}, {2147483648LL, 19}, {-2147483648LL, 4}, {-2147483649LL, 19}};
  for (const Case &c : cases) {
    sfds::TValueWriter writer;
    writer.WriteInt64(c.value);
    EXPECT_EQ(uint8_t(writer.Data().at(0)), c.tag) << c.value;
    sfds::TValueReader reader(writer.Data());
    EXPECT_EQ(reader.ReadInt64(), c.value);
    // Nothing left over means the reader took exactly as many bytes as the writer made.
    EXPECT_EQ(reader.Left(), 0);
  }
  // A length of 255 still fits the single length byte of tag 6; 256 needs tag 12, whose length
  // takes four bytes.
  for (int length : {255, 256}) {
    sfds::TValueWriter writer;
    writer.WriteString(QString(length, 'x'));
    EXPECT_EQ(uint8_t(writer.Data().at(0)), length < 256 ? 6 : 12);
    sfds::TValueReader reader(writer.Data());
    EXPECT_EQ(reader.ReadString(), QString(length, 'x'));
  }
  // 0x11 is 17, which is none of the integer tags 2, 3, 4 and 19.
  const QByteArray wrongTag = QByteArray::fromHex("1100");
  sfds::TValueReader reader(wrongTag);
  try {
    reader.ReadInteger();
    FAIL();
  } catch (const ESFDSException &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Invalid property value"));
  }
  const QByteArray hugeLength = QByteArray::fromHex("0cffffff7f41"); // 2 GB announced, 1 byte there
  sfds::TValueReader lying(hugeLength);
  EXPECT_THROW(lying.ReadString(), ESFDSException);
}

TEST(SFDSContainer, DamagedFilesAreRefusedWithTheirMessage) {
  const QString good = WriteContainer({{"note", "hello"}, {"note.ini", "[note]"}});
  const QByteArray bytes = ReadAll(good);
  const QString name = qvtest::makeTempDir() + "/bad.quivet";
  const QString quoted = "\r\n\"" + name + "\"";
  // The entries hold 5 and 6 bytes, so the table starts at 101 + 11 = 112.
  const int tableStart = int(At<int64_t>(bytes, 34));

  // Each damage function works on its own copy of the good bytes, so no row sees the damage of
  // another.
  struct Case {
    const char *what;
    std::function<QByteArray()> damage;
    QString message;
  } cases[] = {
      {"wrong magic", [&] { return QByteArray("XSFDS") + bytes.mid(5); },
       "This file is not a SFDS file:" + quoted},
      {"wrong version",
       [&] {
         QByteArray b = bytes;
         b[5] = 0;
         return b;
       },
       "This file is not a SFDS file:" + quoted},
      {"never closed",
       [&] {
         QByteArray b = bytes;
         b[25] = 0;
         return b;
       },
       "This SFDS file is incomplete:" + quoted},
      {"shorter than a header", [&] { return bytes.left(40); },
       "This SFDS file is incomplete:" + quoted},
      {"table start past the end",
       [&] {
         QByteArray b = bytes;
         Put<int64_t>(b, 34, 1 << 30);
         return b;
       },
       "This SFDS file is incomplete:" + quoted},
      {"cut inside the table", [&] { return bytes.left(bytes.size() - 3); },
       "The entry table of this SFDS file is corrupted (MD5 Error):" + quoted},
      {"changed table byte",
       [&] {
         QByteArray b = bytes;
         // Four marker bytes, the tag and the length come first, so this is the first letter of
         // the name. The record stays well formed and only the digest can tell.
         b[tableStart + 6] = 'X';
         return b;
       },
       "The entry table of this SFDS file is corrupted (MD5 Error):" + quoted},
      {"record without marker",
       [&] {
         QByteArray b = bytes;
         QByteArray table = b.mid(tableStart);
         // The digest is made to fit again, so it is the record check that must refuse this.
         table[0] = 'X';
         ReplaceTable(b, table);
         return b;
       },
       "The entry table of this SFDS file is invalid:" + quoted},
      {"entry pointing outside the file",
       [&] {
         QByteArray b = bytes;
         sfds::TValueWriter table;
         // size and place agree, past the end
         WriteRecord(table, (1 << 20) - 101, 101, 1 << 20, 0);
         Put<int32_t>(b, 26, 1);
         ReplaceTable(b, table.Data());
         return b;
       },
       "The entry table of this SFDS file is invalid:" + quoted},
      {"compressed entries whose sizes overflow their sum",
       [&] {
         QByteArray b = bytes;
         sfds::TValueWriter table;
         // Compressed entries may have a size unlike their place in the file, so each record
         // passes on that point and only the sum of the two goes wrong.
         WriteRecord(table, INT64_MAX, 101, 102, 1);
         WriteRecord(table, INT64_MAX, 101, 102, 1);
         Put<int32_t>(b, 26, 2);
         ReplaceTable(b, table.Data());
         return b;
       },
       "The entry table of this SFDS file is invalid:" + quoted},
      // Refused by the place check in any build; only the sanitizer build sees
      // whether its length is worked out before that check (an overflow).
      {"entry whose place spans more than any size (a sanitizer row)",
       [&] {
         QByteArray b = bytes;
         sfds::TValueWriter table;
         WriteRecord(table, 1, INT64_MIN, INT64_MAX, 0);
         Put<int32_t>(b, 26, 1);
         ReplaceTable(b, table.Data());
         return b;
       },
       "The entry table of this SFDS file is invalid:" + quoted},
      {"more records announced than stored",
       [&] {
         QByteArray b = bytes;
         // The count lies outside the digest, so the reader gets as far as the records and runs
         // out of them after two.
         Put<int32_t>(b, 26, 1000);
         return b;
       },
       "The entry table of this SFDS file is invalid:" + quoted},
  };
  for (const Case &c : cases) {
    WriteAll(name, c.damage());
    EXPECT_EQ(ReaderError(name), c.message) << c.what;
  }
}

TEST(SFDSContainer, EntryDigestMismatchLeavesTheTargetAsItWas) {
  const QString good = WriteContainer({{"note", "hello"}});
  QByteArray bytes = ReadAll(good);
  bytes[101] = 'J'; // entry data is not covered by the table digest
  WriteAll(good, bytes);
  const QString target = qvtest::makeTempDir() + "/out.txt";
  // Earlier content makes a difference visible: the target must not be touched before the digest
  // has been checked.
  WriteAll(target, "before");
  TSFDSFileReader reader(good);
  EXPECT_EQ(reader.ExtractFile("note", target, false), sfds::sfdsMD5Mismatch);
  EXPECT_EQ(ReadAll(target), QByteArray("before"));
  try {
    reader.ExtractFile("note", target, true);
    FAIL();
  } catch (const ESFDSException &e) {
    EXPECT_EQ(e.Message(),
              QString("MD5 Error in SFDS file:\r\n\"%1\",\r\nin stream \r\n\"note\".").arg(target));
  }
}

TEST(SFDSContainer, UnfinishedWriterAndCancelledCopyLeaveNoFile) {
  const QString dir = qvtest::makeTempDir();
  {
    // The inner block destroys the writer without Close.
    TSFDSFileWriter writer(dir + "/never.quivet");
    writer.OpenStream("x");
    writer.Write("abc", 3);
  }
  EXPECT_FALSE(QFileInfo::exists(dir + "/never.quivet"));

  QByteArray data(3 * sfds::CopyBlockSize, 'z');
  QBuffer source(&data);
  source.open(QIODevice::ReadOnly);
  TSFDSFileWriter writer(dir + "/c.quivet");
  int calls = 0;
  // The second call cancels, and two of the three blocks are kept: a block is already written when
  // its call is made.
  const int code = writer.WriteStream(
      &source, "z", false, [&](int64_t, int64_t, int64_t, bool &cancel) { cancel = ++calls == 2; });
  EXPECT_EQ(code, sfds::sfdsCancelled);
  writer.Close(); // the entry is closed with what was written
  TSFDSFileReader reader(dir + "/c.quivet");
  EXPECT_EQ(reader.FileEntrys()[0].FileSize, 2 * sfds::CopyBlockSize);
  EXPECT_THROW(writer.Write("a", 1), ESFDSException);
  // Hidden files are listed as well, so a temporary file left behind would show.
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"c.quivet"});
}

// A file that took the name meanwhile is kept as it is: the container fails
// and leaves nothing of its own.
TEST(SFDSContainer, WriterNeverReplacesAnExistingFile) {
  const QString dir = qvtest::makeTempDir();
  const QString target = dir + "/taken.quivet";
  {
    TSFDSFileWriter writer(target);
    writer.OpenStream("x");
    writer.Write("abc", 3);
    // The name is still free when the writer is made and taken before Close, so a check at
    // construction alone would miss it.
    WriteAll(target, "someone else's");
    EXPECT_THROW(writer.Close(), ESFDSException);
  }
  EXPECT_EQ(ReadAll(target), QByteArray("someone else's"));
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"taken.quivet"});
}

// A forked child's descriptors are its own: its container must hold what the
// child wrote, not a file of the parent's that shares the descriptor number.
TEST(SFDSContainer, ForkedChildPublishesItsOwnFile) {
  const QString dir = qvtest::makeTempDir();
  WriteContainer({{"parent", "made before the fork"}});
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child reports through its exit status, 0 only after Close succeeded. It catches
    // everything and leaves by _exit, so it never goes on to run the remaining tests.
    int status = 1;
    try {
      TSFDSFileWriter writer(dir + "/child.quivet");
      writer.OpenStream("x");
      writer.Write("child", 5);
      writer.Close();
      status = 0;
    } catch (...) {
    }
    ::_exit(status);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  TSFDSFileReader reader(dir + "/child.quivet");
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  ASSERT_EQ(reader.ExtractToStream(0, &out, false, false), sfds::sfdsOK);
  EXPECT_EQ(out.data(), QByteArray("child"));
}
