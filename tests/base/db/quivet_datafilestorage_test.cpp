// Container file: the byte layout, round trips, the commit rules of the
// writer (atomic, unique temporary files, nothing replaced after a failed
// write), batches, and the reader's verdict on damaged files.
#include "base/db/quivet_datafilestorage.h"

#include "testenv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray utf16le(const QString &text) {
  return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

QByteArray fileBytes(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  return f.readAll();
}

void putBytes(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray randomBytes(qsizetype size) {
  QByteArray out(size, Qt::Uninitialized);
  QRandomGenerator gen(42);
  for (qsizetype i = 0; i < size; ++i)
    out[i] = static_cast<char>(gen.bounded(256));
  return out;
}

// Text that deflate squeezes to about two thirds.
QByteArray randomLetters(qsizetype size) {
  QByteArray out(size, Qt::Uninitialized);
  QRandomGenerator gen(7);
  for (qsizetype i = 0; i < size; ++i)
    out[i] = static_cast<char>('a' + gen.bounded(26));
  return out;
}

QByteArray repeatedText(qsizetype size) {
  const QByteArray line = "<p>The quick brown fox jumps over the lazy dog.</p>\n";
  return line.repeated(size / line.size() + 1).left(size);
}

// The zlib stream of content as the writer feeds zlib: every call given
// 64 KiB of room, the content without flushing, then the end.  Level 0 is
// what the writer picks for packed data.
QByteArray zlibAsWriterFeedsIt(const QByteArray &content, int level) {
  z_stream z{};
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK ||
      deflateParams(&z, level, Z_DEFAULT_STRATEGY) != Z_OK)
    return {};
  QByteArray out;
  std::vector<char> room(64 * 1024);
  auto pump = [&](int flush) {
    for (;;) {
      z.next_out = reinterpret_cast<Bytef *>(room.data());
      z.avail_out = static_cast<uInt>(room.size());
      const int rc = deflate(&z, flush);
      out.append(room.data(), qsizetype(room.size() - z.avail_out));
      if (flush == Z_FINISH ? rc == Z_STREAM_END || rc == Z_STREAM_ERROR
                            : z.avail_in == 0 && z.avail_out != 0)
        return;
    }
  };
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(content.constData()));
  z.avail_in = static_cast<uInt>(content.size());
  pump(Z_NO_FLUSH);
  pump(Z_FINISH);
  deflateEnd(&z);
  return out;
}

QStringList entries(const QString &dir) {
  return QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

// The names a reader can take: a batch's file waiting for its commit has
// none, or, where the file system has no unnamed files, a held temporary
// one of the writer's.
QStringList withoutPending(QStringList names) {
  names.removeIf([](const QString &name) { return QVIsWriterTempName(name.section('/', -1)); });
  return names;
}

// A step of the test's own that runs just before each rename(2) of the
// thread that set it: this file's rename (at its end) takes the place of the
// C library's for the whole program, and every rename still happens.
thread_local std::function<void()> tBeforeRename;

class TBeforeRename {
public:
  explicit TBeforeRename(std::function<void()> AStep) { tBeforeRename = std::move(AStep); }
  ~TBeforeRename() { tBeforeRename = nullptr; }
  TBeforeRename(const TBeforeRename &) = delete;
  TBeforeRename &operator=(const TBeforeRename &) = delete;
};

class DataFileTest : public ::testing::Test {
protected:
  QString dir = qvtest::makeTempDir(QStringLiteral("container"));
  QString path(const QString &name) const { return dir + QLatin1Char('/') + name; }
};

TEST_F(DataFileTest, NoteTextHasExactHeaderAndZlibBody) {
  const QString file = path(QStringLiteral("7.db"));
  const QByteArray content = utf16le(QStringLiteral("abc"));
  ASSERT_TRUE(QVWriteDataFile(file, QV_DATATYPE_NOTE, content));

  const QByteArray bytes = fileBytes(file);
  ASSERT_GT(bytes.size(), 128);
  EXPECT_EQ(bytes.left(22).toHex(' '),
            QByteArray("54 0b 16 51 56 45 4e 00 05 00 6c 02 02 01 01 00 00 00 06 00 00 00"));
  EXPECT_EQ(bytes.mid(22, 106), QByteArray(106, '\0'));

  QByteArray inflated(6, '\0');
  uLongf inflatedSize = 6;
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(inflated.data()), &inflatedSize,
                       reinterpret_cast<const Bytef *>(bytes.constData() + 128),
                       static_cast<uLong>(bytes.size() - 128)),
            Z_OK);
  EXPECT_EQ(inflated, content);

  TQVDataReaderStream reader(file);
  EXPECT_TRUE(reader.EnsureInitialized());
  EXPECT_EQ(reader.ActualSize(), 6);
  EXPECT_EQ(reader.Header().HeaderData.DataType, 258);
  QByteArray back;
  EXPECT_TRUE(reader.ReadAll(back));
  EXPECT_EQ(back, content);
  EXPECT_EQ(reader.error(), TQVDataFileError::None);
}

TEST_F(DataFileTest, FilesAndFoldersArePrivate) {
  const QString file = path(QStringLiteral("Notes/0000/1.db"));
  ASSERT_TRUE(QVWriteDataFile(file, QV_DATATYPE_NOTE, "x"));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(QFile::encodeName(path(QStringLiteral("Notes/0000"))).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

struct RoundTripCase {
  const char *name;
  std::uint16_t dataType;
  std::uint8_t encryptFlag;
  std::uint8_t compressFlag;
  QByteArray content;
};

TEST_F(DataFileTest, RoundTripsKeepContentAndHeader) {
  const RoundTripCase cases[] = {
      {"empty attachment", QV_DATATYPE_ATTACHMENT, 0, 1, QByteArray()},
      {"encrypted note", QV_DATATYPE_NOTE, 1, 1, utf16le(QStringLiteral("密文 cipher"))},
      {"binary attachment", QV_DATATYPE_ATTACHMENT, 0, 1, randomBytes(300000)},
      {"raw body", QV_DATATYPE_ATTACHMENT, 0, 0, randomBytes(70000)},
  };
  for (const RoundTripCase &c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = path(QString::fromLatin1(c.name));
    {
      TQVDataWriterStream writer(c.dataType, file);
      writer.Header()->HeaderData.EncryptFlag = c.encryptFlag;
      writer.Header()->HeaderData.CompressFlag = c.compressFlag;
      ASSERT_TRUE(writer.Write(c.content));
      ASSERT_TRUE(writer.Finish()) << writer.errorText().toStdString();
    }
    const TQVDataFileContent got = QVReadDataFile(file);
    EXPECT_TRUE(got.ok()) << got.errorText.toStdString();
    EXPECT_TRUE(got.exists());
    EXPECT_EQ(got.content, c.content);
    EXPECT_EQ(got.header.HeaderData.DataType, c.dataType);
    EXPECT_EQ(got.header.HeaderData.EncryptFlag, c.encryptFlag);
    EXPECT_EQ(got.header.HeaderData.CompressFlag, c.compressFlag);
    const std::uint32_t contentLength = got.header.HeaderData.ContentLength;
    EXPECT_EQ(contentLength, static_cast<std::uint32_t>(c.content.size()));
  }
}

TEST_F(DataFileTest, ContentLengthCountsBytesBeforeCompression) {
  const QString file = path(QStringLiteral("big.db"));
  const QByteArray text = repeatedText(1048576);
  {
    TQVDataWriterStream writer(QV_DATATYPE_NOTE, file);
    for (qsizetype at = 0; at < text.size(); at += 10000)
      ASSERT_EQ(writer.Write(text.constData() + at, std::min<qsizetype>(10000, text.size() - at)),
                std::min<qsizetype>(10000, text.size() - at));
    ASSERT_TRUE(writer.Finish());
  }
  EXPECT_LT(QFileInfo(file).size(), 100000);
  TQVDataReaderStream reader(file);
  EXPECT_EQ(reader.ActualSize(), 1048576);
  const std::uint32_t contentLength = reader.Header().HeaderData.ContentLength;
  EXPECT_EQ(contentLength, 1048576u);
}

// Packed data (pictures, archives) goes into the zlib stream unsqueezed;
// the writer that follows on the thread squeezes its text again.
TEST_F(DataFileTest, PackedDataIsStoredAndTheNextBodyStillCompresses) {
  const QByteArray packed = randomBytes(200000);
  const QByteArray text = repeatedText(1048576);
  for (const auto &[name, content] : {std::pair{"packed.db", packed}, std::pair{"text.db", text}}) {
    TQVDataWriterStream writer(QV_DATATYPE_ATTACHMENT, path(QString::fromLatin1(name)));
    ASSERT_TRUE(writer.Write(content));
    ASSERT_TRUE(writer.Finish()) << writer.errorText().toStdString();
  }
  const TQVDataFileContent got = QVReadDataFile(path(QStringLiteral("packed.db")));
  EXPECT_EQ(got.content, packed);
  EXPECT_EQ(got.header.HeaderData.CompressFlag, 1);
  EXPECT_LT(QFileInfo(path(QStringLiteral("packed.db"))).size(), packed.size() + 1024);
  EXPECT_LT(QFileInfo(path(QStringLiteral("text.db"))).size(), 100000);
  EXPECT_EQ(QVReadDataFile(path(QStringLiteral("text.db"))).content, text);
}

// The zlib stream of content deflated in one call over the whole buffer,
// at the default level or, for packed data, in stored blocks.
QByteArray deflatedWhole(const QByteArray &content, int level) {
  libdeflate_compressor *compressor =
      libdeflate_alloc_compressor(level == Z_NO_COMPRESSION ? 0 : 6);
  QByteArray out(qsizetype(libdeflate_zlib_compress_bound(compressor, content.size())), '\0');
  out.resize(qsizetype(libdeflate_zlib_compress(compressor, content.constData(), content.size(),
                                                out.data(), out.size())));
  libdeflate_free_compressor(compressor);
  return out;
}

// What zlib's own reader (the indexer's) makes of a body: the content,
// when the stream ends exactly at the end of the file.
QByteArray inflatedByZlib(const QByteArray &body, qsizetype contentLength) {
  QByteArray out(contentLength, '\0');
  uLongf outSize = uLongf(contentLength);
  uLong inSize = uLong(body.size());
  if (uncompress2(reinterpret_cast<Bytef *>(out.data()), &outSize,
                  reinterpret_cast<const Bytef *>(body.constData()), &inSize) != Z_OK ||
      inSize != uLong(body.size()))
    return QByteArray("not a whole zlib stream");
  out.resize(qsizetype(outSize));
  return out;
}

// A body of up to 1 MiB is deflated in one call over the whole buffer; a
// longer one streams through zlib, its output held before it is written, in
// the bytes of zlib given its usual room, also for stored blocks, which zlib
// cuts by the room it is given.  Either way zlib reads it back, its header
// names the level, and the header's length is the content's.  A body that
// passes the bound only with its last piece hands what it kept to zlib.
TEST_F(DataFileTest, BodyIsOneDeflateUpToTheBoundAndZlibStreamingPastIt) {
  constexpr qsizetype kBound = 1024 * 1024;
  const struct {
    const char *name;
    QByteArray content;
    int level;
    bool whole;
    qsizetype firstPiece = -1; // written in one piece when negative
  } cases[] = {
      {"empty", QByteArray(), Z_DEFAULT_COMPRESSION, true},
      {"small", repeatedText(5000), Z_DEFAULT_COMPRESSION, true},
      {"pasthold", randomLetters(400000), Z_DEFAULT_COMPRESSION, true},
      {"atbound", randomLetters(kBound), Z_DEFAULT_COMPRESSION, true},
      {"pastbound", randomLetters(kBound + 1), Z_DEFAULT_COMPRESSION, false},
      {"packed", randomBytes(100000), Z_NO_COMPRESSION, true},
      {"packedatbound", randomBytes(kBound), Z_NO_COMPRESSION, true},
      {"packedpastbound", randomBytes(kBound + 1), Z_NO_COMPRESSION, false},
      {"pastboundintwopieces", randomLetters(kBound + 1), Z_DEFAULT_COMPRESSION, false, kBound},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = path(QString::fromLatin1(c.name) + QStringLiteral(".db"));
    if (c.firstPiece < 0) {
      ASSERT_TRUE(QVWriteDataFile(file, QV_DATATYPE_ATTACHMENT, c.content));
    } else {
      TQVDataWriterStream writer(QV_DATATYPE_ATTACHMENT, file);
      ASSERT_TRUE(writer.Write(c.content.first(c.firstPiece)));
      ASSERT_TRUE(writer.Write(c.content.sliced(c.firstPiece)));
      ASSERT_TRUE(writer.Finish());
    }
    const QByteArray bytes = fileBytes(file);
    const QByteArray body = bytes.mid(128);
    EXPECT_EQ(body, c.whole ? deflatedWhole(c.content, c.level)
                            : zlibAsWriterFeedsIt(c.content, c.level));
    EXPECT_EQ(inflatedByZlib(body, c.content.size()), c.content);
    EXPECT_EQ(uchar(body.at(1)), c.level == Z_NO_COMPRESSION ? 0x01 : 0x9c);
    TQVV5FileHeader header{};
    std::memcpy(&header, bytes.constData(), sizeof header);
    const std::uint32_t length = header.HeaderData.ContentLength; // packed: no reference to it
    EXPECT_EQ(length, std::uint32_t(c.content.size()));
    EXPECT_EQ(header.HeaderData.CompressFlag, 1);
    EXPECT_EQ(QVReadDataFile(file).content, c.content);
  }
}

TEST_F(DataFileTest, MissingFileReadsAsEmptyButIsReportedMissing) {
  TQVDataReaderStream reader(path(QStringLiteral("none.db")));
  EXPECT_TRUE(reader.EnsureInitialized());
  EXPECT_EQ(reader.ActualSize(), 0);
  char buf[8];
  EXPECT_EQ(reader.Read(buf, sizeof buf), 0);
  EXPECT_FALSE(reader.exists());
  EXPECT_EQ(reader.error(), TQVDataFileError::Missing);

  const TQVDataFileContent got = QVReadDataFile(path(QStringLiteral("none.db")));
  EXPECT_TRUE(got.ok());
  EXPECT_FALSE(got.exists());
  EXPECT_TRUE(got.content.isEmpty());
}

TEST_F(DataFileTest, WriterWithoutWriteTouchesNothing) {
  const QString kept = path(QStringLiteral("kept.db"));
  ASSERT_TRUE(QVWriteDataFile(kept, QV_DATATYPE_NOTE, "old"));
  { TQVDataWriterStream unused(QV_DATATYPE_NOTE, path(QStringLiteral("new.db"))); }
  {
    TQVDataWriterStream unused(QV_DATATYPE_NOTE, kept);
    EXPECT_TRUE(unused.Finish());
  }
  { TQVDataWriterStream unused(QV_DATATYPE_NOTE, path(QStringLiteral("sub/new.db"))); }
  EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("kept.db")});
  EXPECT_EQ(QVReadDataFile(kept).content, QByteArray("old"));
}

TEST_F(DataFileTest, SecondWriterInSequenceWins) {
  const QString file = path(QStringLiteral("3.db"));
  ASSERT_TRUE(QVWriteDataFile(file, QV_DATATYPE_NOTE, "first version"));
  ASSERT_TRUE(QVWriteDataFile(file, QV_DATATYPE_NOTE, "second"));
  EXPECT_EQ(QVReadDataFile(file).content, QByteArray("second"));
  EXPECT_EQ(entries(dir), QStringList{QStringLiteral("3.db")});
}

// The normal and the pending body of one note are written by different
// threads; open at once they must not share a temporary file.
TEST_F(DataFileTest, NormalAndPendingBodiesWrittenAtOnceStaySeparate) {
  const QByteArray normal = repeatedText(200000);
  const QByteArray pending = randomBytes(200000);
  TQVDataWriterStream normalWriter(QV_DATATYPE_NOTE, path(QStringLiteral("9.db")));
  TQVDataWriterStream pendingWriter(QV_DATATYPE_NOTE, path(QStringLiteral("9.up")));
  for (qsizetype at = 0; at < normal.size(); at += 50000) {
    ASSERT_EQ(normalWriter.Write(normal.constData() + at, 50000), 50000);
    ASSERT_EQ(pendingWriter.Write(pending.constData() + at, 50000), 50000);
  }
  ASSERT_TRUE(pendingWriter.Finish());
  ASSERT_TRUE(normalWriter.Finish());
  EXPECT_EQ(QVReadDataFile(path(QStringLiteral("9.db"))).content, normal);
  EXPECT_EQ(QVReadDataFile(path(QStringLiteral("9.up"))).content, pending);
  EXPECT_EQ(entries(dir), (QStringList{QStringLiteral("9.db"), QStringLiteral("9.up")}));
}

TEST_F(DataFileTest, OverlappingWritersOnOneTargetLeaveOneWholeFile) {
  const QString file = path(QStringLiteral("4.db"));
  TQVDataWriterStream early(QV_DATATYPE_NOTE, file);
  TQVDataWriterStream late(QV_DATATYPE_NOTE, file);
  ASSERT_TRUE(early.Write(QByteArray("early content")));
  ASSERT_TRUE(late.Write(QByteArray("late")));
  ASSERT_TRUE(late.Finish());
  ASSERT_TRUE(early.Finish());
  EXPECT_EQ(QVReadDataFile(file).content, QByteArray("early content"));
  EXPECT_EQ(entries(dir), QStringList{QStringLiteral("4.db")});
}

// A caller that stops early on an error frees its writer unfinished: the
// good target stays, and nothing of the partial content remains.
TEST_F(DataFileTest, AWriterFreedUnfinishedPublishesNothing) {
  const QString file = path(QStringLiteral("6.db"));
  ASSERT_TRUE(QVWriteDataFile(file, QV_DATATYPE_NOTE, "good old body"));
  {
    TQVDataWriterStream writer(QV_DATATYPE_NOTE, file);
    ASSERT_TRUE(writer.Write(QByteArray("the first half of a new bo")));
  }
  EXPECT_EQ(QVReadDataFile(file).content, QByteArray("good old body"));
  EXPECT_EQ(entries(dir), QStringList{QStringLiteral("6.db")});
}

// A batch's new file is named in the folder it was made in, whatever stands
// under that folder's path by the commit: a folder moved away takes its
// files with it, and the folder put in its place gets none.
TEST_F(DataFileTest, BatchNamesEachFileInTheFolderItWasMadeIn) {
  const QString made = path(QStringLiteral("made"));
  const QString moved = path(QStringLiteral("moved"));
  {
    TQVDataFileBatch batch;
    ASSERT_TRUE(QVWriteDataFile(made + "/1.db", QV_DATATYPE_NOTE, "body"));
    ASSERT_TRUE(QDir().rename(made, moved));
    ASSERT_TRUE(QDir().mkdir(made));
    ASSERT_TRUE(batch.Commit()) << batch.errorText().toStdString();
  }
  EXPECT_EQ(QVReadDataFile(moved + "/1.db").content, QByteArray("body"));
  EXPECT_EQ(entries(made), QStringList());
}

// A batch publishes new files only at its Commit, after syncing them, the
// last write of a target winning; a file that already exists is replaced at
// once as outside a batch.
TEST_F(DataFileTest, BatchPublishesNewFilesOnlyAtCommit) {
  const QString old = path(QStringLiteral("1.db"));
  ASSERT_TRUE(QVWriteDataFile(old, QV_DATATYPE_NOTE, "old body"));
  TQVDataFileBatch batch;
  EXPECT_EQ(TQVDataFileBatch::Current(), &batch);
  ASSERT_TRUE(QVWriteDataFile(path(QStringLiteral("2.db")), QV_DATATYPE_NOTE, "first"));
  ASSERT_TRUE(QVWriteDataFile(path(QStringLiteral("sub/3.db")), QV_DATATYPE_ATTACHMENT, "third"));
  ASSERT_TRUE(QVWriteDataFile(path(QStringLiteral("2.db")), QV_DATATYPE_NOTE, "2nd"));
  ASSERT_TRUE(QVWriteDataFile(old, QV_DATATYPE_NOTE, "new body"));
  EXPECT_EQ(QVReadDataFile(old).content, QByteArray("new body"));
  EXPECT_FALSE(QVReadDataFile(path(QStringLiteral("2.db"))).exists());
  EXPECT_FALSE(QVReadDataFile(path(QStringLiteral("sub/3.db"))).exists());
  TQVDataWriterStream late(QV_DATATYPE_NOTE, path(QStringLiteral("4.db")));
  ASSERT_TRUE(late.Write(QByteArray("late")));

  ASSERT_TRUE(batch.Commit()) << batch.errorText().toStdString();
  EXPECT_EQ(TQVDataFileBatch::Current(), nullptr);
  EXPECT_EQ(QVReadDataFile(path(QStringLiteral("2.db"))).content, QByteArray("2nd"));
  EXPECT_EQ(QVReadDataFile(path(QStringLiteral("sub/3.db"))).content, QByteArray("third"));
  EXPECT_EQ(withoutPending(entries(dir)),
            (QStringList{QStringLiteral("1.db"), QStringLiteral("2.db")}));
  EXPECT_EQ(entries(path(QStringLiteral("sub"))), QStringList{QStringLiteral("3.db")});
  // A writer opened in the batch and finished after it publishes on its own.
  ASSERT_TRUE(late.Finish()) << late.errorText().toStdString();
  EXPECT_EQ(QVReadDataFile(path(QStringLiteral("4.db"))).content, QByteArray("late"));
}

// A thread ends its batch and writes on while another thread commits it:
// the ended batch takes none of the later writes, the next batch on the
// thread takes them, and each publishes only its own files.
TEST_F(DataFileTest, EndedBatchCommitsOnAnotherThreadWhileTheNextIsWritten) {
  auto first = std::make_unique<TQVDataFileBatch>();
  ASSERT_TRUE(QVWriteDataFile(path(QStringLiteral("1.db")), QV_DATATYPE_NOTE, "first"));
  first->End();
  EXPECT_EQ(TQVDataFileBatch::Current(), nullptr);
  TQVDataFileBatch second;
  EXPECT_EQ(TQVDataFileBatch::Current(), &second);
  bool committed = false;
  std::thread committer([&] { committed = first->Commit(); });
  ASSERT_TRUE(QVWriteDataFile(path(QStringLiteral("2.db")), QV_DATATYPE_NOTE, "second"));
  committer.join();
  ASSERT_TRUE(committed) << first->errorText().toStdString();
  EXPECT_EQ(QVReadDataFile(path(QStringLiteral("1.db"))).content, QByteArray("first"));
  EXPECT_FALSE(QVReadDataFile(path(QStringLiteral("2.db"))).exists());
  EXPECT_EQ(TQVDataFileBatch::Current(), &second);
  ASSERT_TRUE(second.Commit());
  EXPECT_EQ(QVReadDataFile(path(QStringLiteral("2.db"))).content, QByteArray("second"));
  EXPECT_EQ(TQVDataFileBatch::Current(), nullptr);
}

// A failure in the middle of a batch publishes none of it and changes no
// stored file; so does a batch dropped without Commit.
QStringList filesBelow(const QString &dir) {
  QStringList found;
  QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext())
    found << QDir(dir).relativeFilePath(it.next());
  found.sort();
  return found;
}

TEST_F(DataFileTest, FailedOrDroppedBatchPublishesNothing) {
  const QString stored = path(QStringLiteral("9.db"));
  ASSERT_TRUE(QVWriteDataFile(stored, QV_DATATYPE_NOTE, "stored note"));
  const QStringList left{QStringLiteral("6.db"), QStringLiteral("9.db"), QStringLiteral("b/5.db")};
  {
    TQVDataFileBatch batch;
    // Several folders, whose files are published side by side.
    for (const char *name : {"a/4.db", "a/5.db", "b/4.db", "b/5.db", "c/4.db", "4.db", "6.db"})
      ASSERT_TRUE(QVWriteDataFile(path(QLatin1String(name)), QV_DATATYPE_NOTE, name));
    // Another writer makes two targets meanwhile: the batch never replaces them.
    putBytes(path(QStringLiteral("6.db")), "made meanwhile");
    putBytes(path(QStringLiteral("b/5.db")), "made meanwhile");
    EXPECT_FALSE(batch.Commit());
    EXPECT_TRUE(batch.errorText().contains(QStringLiteral("6.db")) ||
                batch.errorText().contains(QStringLiteral("b/5.db")))
        << batch.errorText().toStdString();
  }
  EXPECT_EQ(fileBytes(path(QStringLiteral("6.db"))), QByteArray("made meanwhile"));
  EXPECT_EQ(fileBytes(path(QStringLiteral("b/5.db"))), QByteArray("made meanwhile"));
  EXPECT_EQ(QVReadDataFile(stored).content, QByteArray("stored note"));
  EXPECT_EQ(filesBelow(dir), left);
  {
    TQVDataFileBatch batch;
    ASSERT_TRUE(QVWriteDataFile(path(QStringLiteral("7.db")), QV_DATATYPE_NOTE, "dropped"));
  }
  EXPECT_EQ(TQVDataFileBatch::Current(), nullptr);
  EXPECT_EQ(filesBelow(dir), left);
  // Outside a batch a writer publishes at once again.
  ASSERT_TRUE(QVWriteDataFile(path(QStringLiteral("8.db")), QV_DATATYPE_NOTE, "at once"));
  EXPECT_EQ(QVReadDataFile(path(QStringLiteral("8.db"))).content, QByteArray("at once"));
}

// Writes AContent through one writer in pieces of APiece bytes, as a copier
// does; one empty Write for empty content.
bool writeInPieces(const QString &AFile, const QByteArray &AContent, qsizetype APiece,
                   std::uint8_t AEncryptFlag = 0) {
  TQVDataWriterStream writer(QV_DATATYPE_ATTACHMENT, AFile);
  qsizetype at = 0;
  do {
    const QByteArray piece = AContent.mid(at, APiece);
    if (!writer.Write(piece))
      return false;
    at += piece.size();
  } while (at < AContent.size());
  // Set after the first Write: the header goes out whole at the end.
  writer.Header()->HeaderData.EncryptFlag = AEncryptFlag;
  return writer.Finish();
}

struct WriteBehindCase {
  const char *name;
  QByteArray content;
  qsizetype piece;
  std::uint8_t encryptFlag;
};

// A batch that writes behind publishes nothing before its Commit and then
// the very bytes an in-place batch writes: the packed-data probe and zlib's
// stored blocks depend on how the content came in pieces, and a body past
// the memory limit is written by its writer.
TEST_F(DataFileTest, WriteBehindBatchWritesTheBytesOfAnInPlaceBatch) {
  const WriteBehindCase cases[] = {
      {"compressible body", repeatedText(200000), 65536, 0},
      {"packed picture", randomBytes(300000), 65536, 0},
      {"small first piece", randomBytes(100000), 1000, 1},
      {"empty content", QByteArray(), 65536, 0},
      {"past the memory limit", randomBytes(3 << 20) + repeatedText(1 << 20), 65536, 0},
  };
  const QString inPlace = path(QStringLiteral("inplace"));
  const QString behind = path(QStringLiteral("behind"));
  {
    TQVDataFileBatch batch;
    for (const WriteBehindCase &c : cases)
      ASSERT_TRUE(writeInPieces(inPlace + "/sub/" + c.name, c.content, c.piece, c.encryptFlag));
    ASSERT_TRUE(batch.Commit()) << batch.errorText().toStdString();
  }
  TQVDataFileBatch batch(TQVDataFileBatch::TWrites::Behind);
  for (const WriteBehindCase &c : cases)
    ASSERT_TRUE(writeInPieces(behind + "/sub/" + c.name, c.content, c.piece, c.encryptFlag));
  EXPECT_EQ(batch.Size(), std::size(cases));
  EXPECT_EQ(withoutPending(filesBelow(behind)), QStringList());
  ASSERT_TRUE(batch.Commit()) << batch.errorText().toStdString();
  for (const WriteBehindCase &c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray bytes = fileBytes(behind + "/sub/" + c.name);
    EXPECT_EQ(bytes, fileBytes(inPlace + "/sub/" + c.name));
    EXPECT_EQ(QVReadDataFile(behind + "/sub/" + c.name).content, c.content);
  }
  EXPECT_EQ(filesBelow(behind), filesBelow(inPlace));
}

// A file the batch's thread cannot write (a plain file stands where its
// folder should be) fails the Commit, naming the file; none of the batch is
// published and the stored files stay as they were.
TEST_F(DataFileTest, FailedWriteBehindFailsTheWholeBatch) {
  const QString stored = path(QStringLiteral("9.db"));
  ASSERT_TRUE(QVWriteDataFile(stored, QV_DATATYPE_NOTE, "stored note"));
  TQVDataFileBatch batch(TQVDataFileBatch::TWrites::Behind);
  ASSERT_TRUE(writeInPieces(path(QStringLiteral("1.db")), "before", 64));
  TQVDataWriterStream blocked(QV_DATATYPE_NOTE, path(QStringLiteral("blocked/2.db")));
  ASSERT_TRUE(blocked.Write(QByteArray("blocked")));
  putBytes(path(QStringLiteral("blocked")), "a plain file");
  ASSERT_TRUE(blocked.Finish());
  ASSERT_TRUE(writeInPieces(path(QStringLiteral("3.db")), randomBytes(2 << 20), 65536));
  EXPECT_FALSE(batch.Commit());
  EXPECT_TRUE(batch.errorText().contains(QStringLiteral("blocked/2.db")))
      << batch.errorText().toStdString();
  EXPECT_EQ(filesBelow(dir), (QStringList{QStringLiteral("9.db"), QStringLiteral("blocked")}));
  EXPECT_EQ(QVReadDataFile(stored).content, QByteArray("stored note"));
}

// Hand-overs are taken in order, whether the batch's thread writes them or
// their writer did (past the memory limit), and whichever compression ends
// first (a long body takes longer to compress than a short one after it):
// the last write of a target wins.
TEST_F(DataFileTest, WriteBehindKeepsTheLastWriteOfATarget) {
  const QByteArray large = randomBytes(2 << 20);
  const QByteArray slow = repeatedText(900000);
  TQVDataFileBatch batch(TQVDataFileBatch::TWrites::Behind);
  ASSERT_TRUE(writeInPieces(path(QStringLiteral("1.db")), "small, first", 64));
  ASSERT_TRUE(writeInPieces(path(QStringLiteral("1.db")), large, 65536));
  ASSERT_TRUE(writeInPieces(path(QStringLiteral("2.db")), large, 65536));
  ASSERT_TRUE(writeInPieces(path(QStringLiteral("2.db")), "small, last", 64));
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(writeInPieces(path(QStringLiteral("3.db")), slow, 65536));
    ASSERT_TRUE(writeInPieces(path(QStringLiteral("3.db")), QByteArray::number(round), 64));
  }
  ASSERT_TRUE(batch.Commit()) << batch.errorText().toStdString();
  EXPECT_EQ(QVReadDataFile(path(QStringLiteral("1.db"))).content, large);
  EXPECT_EQ(QVReadDataFile(path(QStringLiteral("2.db"))).content, QByteArray("small, last"));
  EXPECT_EQ(QVReadDataFile(path(QStringLiteral("3.db"))).content, QByteArray("19"));
  EXPECT_EQ(filesBelow(dir),
            (QStringList{QStringLiteral("1.db"), QStringLiteral("2.db"), QStringLiteral("3.db")}));
}

// A batch that writes behind tells stored files from new ones by one
// listing of each folder: a file stored before is replaced in place and a
// new one waits for the Commit; a name someone else makes after the listing
// fails the Commit and keeps its content, and nothing of the batch shows.
TEST_F(DataFileTest, WriteBehindTellsStoredFilesByOneListingOfTheirFolder) {
  ASSERT_TRUE(QVWriteDataFile(path(QStringLiteral("sub/1.db")), QV_DATATYPE_NOTE, "stored"));
  TQVDataFileBatch batch(TQVDataFileBatch::TWrites::Behind);
  ASSERT_TRUE(writeInPieces(path(QStringLiteral("sub/1.db")), "replaced", 64));
  EXPECT_EQ(QVReadDataFile(path(QStringLiteral("sub/1.db"))).content, QByteArray("replaced"));
  ASSERT_TRUE(writeInPieces(path(QStringLiteral("sub/2.db")), "new", 64));
  EXPECT_FALSE(QVReadDataFile(path(QStringLiteral("sub/2.db"))).exists());
  putBytes(path(QStringLiteral("sub/3.db")), "someone else's");
  ASSERT_TRUE(writeInPieces(path(QStringLiteral("sub/3.db")), "the batch's", 64));
  EXPECT_FALSE(batch.Commit());
  EXPECT_EQ(fileBytes(path(QStringLiteral("sub/3.db"))), QByteArray("someone else's"));
  EXPECT_EQ(filesBelow(path(QStringLiteral("sub"))),
            (QStringList{QStringLiteral("1.db"), QStringLiteral("3.db")}));
}

// A batch in place looks up its first targets in a folder one by one, so a
// name made meanwhile is replaced in place as by a writer without a batch;
// from the listing on, a name made after it fails the Commit and stays.
TEST_F(DataFileTest, BatchInPlaceListsAFolderOnceManyTargetsAreInIt) {
  ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("sub"))));
  TQVDataFileBatch batch;
  putBytes(path(QStringLiteral("sub/1.db")), "made before the first look-up");
  ASSERT_TRUE(QVWriteDataFile(path(QStringLiteral("sub/1.db")), QV_DATATYPE_NOTE, "replaced"));
  EXPECT_EQ(QVReadDataFile(path(QStringLiteral("sub/1.db"))).content, QByteArray("replaced"));
  for (int i = 2; i <= 12; ++i)
    ASSERT_TRUE(QVWriteDataFile(path(QStringLiteral("sub/%1.db").arg(i)), QV_DATATYPE_NOTE, "new"));
  putBytes(path(QStringLiteral("sub/20.db")), "made after the listing");
  ASSERT_TRUE(QVWriteDataFile(path(QStringLiteral("sub/20.db")), QV_DATATYPE_NOTE, "the batch's"));
  EXPECT_FALSE(batch.Commit());
  EXPECT_EQ(fileBytes(path(QStringLiteral("sub/20.db"))), QByteArray("made after the listing"));
  EXPECT_EQ(filesBelow(path(QStringLiteral("sub"))),
            (QStringList{QStringLiteral("1.db"), QStringLiteral("20.db")}));
}

// A writer that ends its content early (to compress before a lock) writes
// the bytes a writer that ends at Finish() writes, takes no more content,
// and publishes only at Finish(), in a batch only at its Commit().
TEST_F(DataFileTest, ContentEndedBeforeFinishIsPublishedOnlyByFinish) {
  const QByteArray body = utf16le(QString::fromLatin1(repeatedText(5000)));
  ASSERT_TRUE(QVWriteDataFile(path(QStringLiteral("plain.db")), QV_DATATYPE_NOTE, body));
  TQVDataWriterStream early(QV_DATATYPE_NOTE, path(QStringLiteral("early.db")));
  ASSERT_TRUE(early.Write(body));
  ASSERT_TRUE(early.EndContent());
  EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("early.db"))));
  ASSERT_TRUE(early.Finish()) << early.errorText().toStdString();
  EXPECT_EQ(fileBytes(path(QStringLiteral("early.db"))),
            fileBytes(path(QStringLiteral("plain.db"))));

  TQVDataWriterStream late(QV_DATATYPE_NOTE, path(QStringLiteral("plain.db")));
  ASSERT_TRUE(late.Write(QByteArray("first")));
  ASSERT_TRUE(late.EndContent());
  EXPECT_FALSE(late.Write(QByteArray("more")));
  EXPECT_FALSE(late.Finish());
  EXPECT_EQ(QVReadDataFile(path(QStringLiteral("plain.db"))).content, body);

  TQVDataFileBatch batch;
  TQVDataWriterStream batched(QV_DATATYPE_NOTE, path(QStringLiteral("batched.db")));
  ASSERT_TRUE(batched.Write(body));
  ASSERT_TRUE(batched.EndContent());
  ASSERT_TRUE(batched.Finish());
  EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("batched.db"))));
  ASSERT_TRUE(batch.Commit()) << batch.errorText().toStdString();
  EXPECT_EQ(fileBytes(path(QStringLiteral("batched.db"))),
            fileBytes(path(QStringLiteral("early.db"))));
}

// A batch dropped uncommitted leaves no file, written behind or not yet;
// a writer still keeping its content when its batch ended writes and
// publishes its file itself, or hands it to the batch open by then.
TEST_F(DataFileTest, WriteBehindBatchDroppedOrEndedUnderAWriter) {
  {
    TQVDataFileBatch batch(TQVDataFileBatch::TWrites::Behind);
    for (const char *name : {"a/1.db", "a/2.db", "b/3.db"})
      ASSERT_TRUE(writeInPieces(path(QLatin1String(name)), repeatedText(300000), 65536));
    ASSERT_TRUE(writeInPieces(path(QStringLiteral("b/4.db")), randomBytes(2 << 20), 65536));
  }
  EXPECT_EQ(filesBelow(dir), QStringList());

  auto first = std::make_unique<TQVDataFileBatch>(TQVDataFileBatch::TWrites::Behind);
  TQVDataWriterStream alone(QV_DATATYPE_NOTE, path(QStringLiteral("5.db")));
  TQVDataWriterStream handed(QV_DATATYPE_NOTE, path(QStringLiteral("6.db")));
  ASSERT_TRUE(alone.Write(QByteArray("alone")));
  ASSERT_TRUE(handed.Write(QByteArray("handed")));
  ASSERT_TRUE(first->Commit());
  ASSERT_TRUE(alone.Finish()) << alone.errorText().toStdString();
  EXPECT_EQ(QVReadDataFile(path(QStringLiteral("5.db"))).content, QByteArray("alone"));
  TQVDataFileBatch second(TQVDataFileBatch::TWrites::Behind);
  ASSERT_TRUE(handed.Finish()) << handed.errorText().toStdString();
  EXPECT_FALSE(QVReadDataFile(path(QStringLiteral("6.db"))).exists());
  ASSERT_TRUE(second.Commit()) << second.errorText().toStdString();
  EXPECT_EQ(QVReadDataFile(path(QStringLiteral("6.db"))).content, QByteArray("handed"));
}

// Writers killed mid-write leave "<target>.XXXXXX.tmp"; the owner's sweep
// removes those, never a live writer's file nor another file of the folder.
TEST_F(DataFileTest, LeftoversOfKilledWritersGoButALiveWritersFileStays) {
  const QString target = path(QStringLiteral("sub/7.db"));
  ASSERT_TRUE(QVWriteDataFile(target, QV_DATATYPE_NOTE, "kept"));
  for (int i = 0; i < 3; ++i) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TQVDataWriterStream writer(QV_DATATYPE_NOTE, target);
      writer.Write(QByteArray("secret of a deleted note"));
      ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
  }
  putBytes(path(QStringLiteral("sub/notes.tmp")), "not a writer's file");
  ASSERT_EQ(entries(path(QStringLiteral("sub"))).size(), 5);
  TQVDataWriterStream live(QV_DATATYPE_NOTE, target);
  ASSERT_TRUE(live.Write(QByteArray("live")));

  EXPECT_EQ(QVRemoveWriterLeftovers(dir), 3);
  EXPECT_EQ(entries(path(QStringLiteral("sub"))).size(), 3) << "target, live file, other file";
  ASSERT_TRUE(live.Finish());
  EXPECT_EQ(QVReadDataFile(target).content, QByteArray("live"));
  EXPECT_EQ(entries(path(QStringLiteral("sub"))),
            (QStringList{QStringLiteral("7.db"), QStringLiteral("notes.tmp")}));
}

// The store sweeps leftovers on a thread of its own while the session's
// first edits are written: a writer's file must stay held up to its rename,
// or the sweep takes it for a killed writer's and the write fails.
TEST_F(DataFileTest, ASweepAsAWriterRenamesItsFileRemovesNothing) {
  const QString target = path(QStringLiteral("sub/8.db"));
  int swept = -1;
  {
    const TBeforeRename sweep([&] { swept = QVRemoveWriterLeftovers(dir); });
    TQVDataWriterStream writer(QV_DATATYPE_NOTE, target);
    ASSERT_TRUE(writer.Write(QByteArray("first body")));
    EXPECT_TRUE(writer.Finish()) << writer.errorText().toStdString();
  }
  EXPECT_EQ(swept, 0);
  EXPECT_EQ(QVReadDataFile(target).content, QByteArray("first body"));
}

TEST_F(DataFileTest, ContentPast32BitsIsRefusedNotWrapped) {
  const QString file = path(QStringLiteral("huge.db"));
  ASSERT_TRUE(QVWriteDataFile(file, QV_DATATYPE_ATTACHMENT, "old"));
  TQVDataWriterStream writer(QV_DATATYPE_ATTACHMENT, file);
  const QByteArray chunk(16, 'x');
  ASSERT_EQ(writer.Write(chunk.constData(), chunk.size()), chunk.size());
  // The count is refused before a byte of the buffer is touched.
  const std::int64_t past = std::int64_t{0xFFFFFFFF} - chunk.size() + 1;
  EXPECT_EQ(writer.Write(chunk.constData(), past), -1);
  EXPECT_EQ(writer.error(), TQVDataFileError::TooLarge);
  EXPECT_FALSE(writer.Finish());
  EXPECT_EQ(QVReadDataFile(file).content, QByteArray("old"));
  EXPECT_EQ(entries(dir), QStringList{QStringLiteral("huge.db")});
}

// Makes the process unable to grow files past a few kilobytes while alive.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

// A body kept whole fails at its end, a streamed one at the Write that
// outgrows the file; either way the old target stays.
TEST_F(DataFileTest, FailedWriteKeepsOldTargetAndReportsFailure) {
  const QString file = path(QStringLiteral("5.db"));
  ASSERT_TRUE(QVWriteDataFile(file, QV_DATATYPE_NOTE, "good old body"));
  for (const qsizetype size : {qsizetype(1) << 20, (qsizetype(1) << 20) + 1}) {
    SCOPED_TRACE(size);
    const QByteArray incompressible = randomBytes(size);
    bool finished = true;
    std::int64_t written = 0;
    QString error;
    {
      FileSizeLimit limit(64 * 1024);
      TQVDataWriterStream writer(QV_DATATYPE_NOTE, file);
      written = writer.Write(incompressible.constData(), incompressible.size());
      finished = writer.Finish();
      error = writer.errorText();
    }
    EXPECT_EQ(written, size > (1 << 20) ? -1 : size);
    EXPECT_FALSE(finished);
    EXPECT_TRUE(error.contains(file)) << error.toStdString();
    EXPECT_EQ(QVReadDataFile(file).content, QByteArray("good old body"));
    EXPECT_EQ(entries(dir), QStringList{QStringLiteral("5.db")});
  }
}

TEST_F(DataFileTest, UncreatableFolderIsReported) {
  putBytes(path(QStringLiteral("blocker")), "a file, not a folder");
  QString error;
  EXPECT_FALSE(
      QVWriteDataFile(path(QStringLiteral("blocker/6.db")), QV_DATATYPE_NOTE, "x", 0, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("folder"))) << error.toStdString();
}

// A valid container of the given content whose bytes a case then damages.
QByteArray validContainer(const QString &file, const QByteArray &content) {
  if (!QVWriteDataFile(file, QV_DATATYPE_NOTE, content))
    return {};
  return fileBytes(file);
}

void setU32(QByteArray &bytes, int offset, std::uint32_t value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

struct BadInputCase {
  const char *name;
  std::function<QByteArray(QByteArray)> damage;
  TQVDataFileError expected;
  bool headerAccepted;
};

TEST_F(DataFileTest, BadInputIsRejectedWithItsError) {
  const QByteArray content = repeatedText(100000) + randomBytes(100000);
  const BadInputCase cases[] = {
      {"empty file", [](QByteArray) { return QByteArray(); }, TQVDataFileError::ShortHeader, false},
      {"short file", [](QByteArray b) { return b.left(100); }, TQVDataFileError::ShortHeader,
       false},
      {"wrong signature",
       [](QByteArray b) {
         b[1] = 'X';
         return b;
       },
       TQVDataFileError::BadSignature, false},
      {"major version 6",
       [](QByteArray b) {
         b[8] = 6;
         return b;
       },
       TQVDataFileError::BadVersion, false},
      {"unknown compress flag",
       [](QByteArray b) {
         b[14] = 2;
         return b;
       },
       TQVDataFileError::BadCompressFlag, false},
      {"length too small",
       [&](QByteArray b) {
         setU32(b, 18, static_cast<std::uint32_t>(content.size() - 1));
         return b;
       },
       TQVDataFileError::LengthMismatch, true},
      {"length too large",
       [&](QByteArray b) {
         setU32(b, 18, static_cast<std::uint32_t>(content.size() + 1));
         return b;
       },
       TQVDataFileError::LengthMismatch, true},
      {"bad zlib header",
       [](QByteArray b) {
         b[128] = 0;
         return b;
       },
       TQVDataFileError::CorruptBody, true},
      {"bad zlib checksum",
       [](QByteArray b) {
         b[b.size() - 1] = static_cast<char>(b[b.size() - 1] ^ 0x5A);
         return b;
       },
       TQVDataFileError::CorruptBody, true},
      {"truncated body", [](QByteArray b) { return b.left(b.size() / 2); },
       TQVDataFileError::TruncatedBody, true},
      {"zlib trailer cut", [](QByteArray b) { return b.left(b.size() - 2); },
       TQVDataFileError::TruncatedBody, true},
  };
  for (const BadInputCase &c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = path(QString::fromLatin1(c.name));
    putBytes(file, c.damage(validContainer(file, content)));

    const TQVDataFileContent got = QVReadDataFile(file);
    EXPECT_FALSE(got.ok());
    EXPECT_EQ(got.error, c.expected) << got.errorText.toStdString();
    EXPECT_TRUE(got.content.isEmpty());
    EXPECT_TRUE(got.errorText.contains(file));

    TQVDataReaderStream reader(file);
    EXPECT_EQ(reader.EnsureInitialized(), c.headerAccepted);
    QByteArray buf(content.size() + 16, '\0');
    const std::int64_t first = reader.Read(buf.data(), buf.size());
    const std::int64_t again = reader.Read(buf.data(), buf.size());
    EXPECT_EQ(first, c.headerAccepted ? -1 : 0);
    EXPECT_EQ(again, c.headerAccepted ? -1 : 0);
    if (!c.headerAccepted) {
      EXPECT_EQ(reader.ActualSize(), 0);
    }
  }
}

TEST_F(DataFileTest, OtherMinorVersionsAndRawBodiesAreRead) {
  const QString file = path(QStringLiteral("minor.db"));
  QByteArray bytes = validContainer(file, "body");
  bytes[10] = 0x7F;
  putBytes(file, bytes);
  EXPECT_EQ(QVReadDataFile(file).content, QByteArray("body"));

  QByteArray raw = bytes.left(128) + "raw!";
  raw[14] = 0;
  putBytes(file, raw);
  EXPECT_EQ(QVReadDataFile(file).content, QByteArray("raw!"));
  putBytes(file, raw + "extra");
  EXPECT_EQ(QVReadDataFile(file).error, TQVDataFileError::LengthMismatch);
}

TEST_F(DataFileTest, WholeFileReadsStopAtTheirMaximum) {
  const QString file = path(QStringLiteral("large.db"));
  // A small file that inflates to more than the reader may take whole.
  ASSERT_TRUE(QVWriteDataFile(file, QV_DATATYPE_NOTE, QByteArray(1000, 'z')));
  const TQVDataFileContent over = QVReadDataFile(file, 999);
  EXPECT_EQ(over.error, TQVDataFileError::TooLarge);
  EXPECT_TRUE(over.content.isEmpty());
  EXPECT_EQ(std::uint32_t(over.header.HeaderData.ContentLength), 1000u);
  EXPECT_EQ(QVReadDataFile(file, 1000).content, QByteArray(1000, 'z'));
}

TEST_F(DataFileTest, ReaderSeeksWithinTheContent) {
  const QString file = path(QStringLiteral("seek.db"));
  const QByteArray content = repeatedText(600000);
  ASSERT_TRUE(QVWriteDataFile(file, QV_DATATYPE_ATTACHMENT, content));
  TQVDataReaderStream reader(file);
  EXPECT_EQ(reader.Seek(0, TQVSeekOrigin::End), content.size());

  QByteArray buf(1000, '\0');
  ASSERT_EQ(reader.Read(buf.data(), buf.size()), 1000);
  EXPECT_EQ(buf, content.left(1000));
  EXPECT_EQ(reader.Seek(500000, TQVSeekOrigin::Current), 501000);
  ASSERT_EQ(reader.Read(buf.data(), buf.size()), 1000);
  EXPECT_EQ(buf, content.mid(501000, 1000));
  EXPECT_EQ(reader.Seek(10, TQVSeekOrigin::Begin), 10);
  ASSERT_EQ(reader.Read(buf.data(), buf.size()), 1000);
  EXPECT_EQ(buf, content.mid(10, 1000));
  EXPECT_EQ(reader.Seek(-1, TQVSeekOrigin::Begin), -1);
  EXPECT_EQ(reader.Seek(1, TQVSeekOrigin::End), -1);
  EXPECT_EQ(reader.Seek(-100, TQVSeekOrigin::End), content.size() - 100);
  ASSERT_EQ(reader.Read(buf.data(), buf.size()), 100);
  EXPECT_EQ(reader.Read(buf.data(), buf.size()), 0);
}

} // namespace

extern "C" int rename(const char *AFrom, const char *ATo) noexcept {
  if (tBeforeRename)
    tBeforeRename();
  return ::renameat(AT_FDCWD, AFrom, AT_FDCWD, ATo);
}
