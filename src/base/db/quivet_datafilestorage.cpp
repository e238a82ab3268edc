// Writer and reader of the container file; the layout and the invariants
// are described in quivet_datafilestorage.h.
#include "base/db/quivet_datafilestorage.h"

#include "base/db/heldtempfile.h"

#include "platform/filesync.h"
#include "platform/folderentries.h"
#include "platform/knownfolders.h"

#define ZLIB_CONST
#include <libdeflate.h>
#include <zlib.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint8_t kSignature[8] = {0x54, 0x0B, 0x16, 0x51, 0x56, 0x45, 0x4E, 0x00};
constexpr std::int64_t kHeaderSize = sizeof(TQVV5FileHeader);
// Large enough that the system calls cost little next to zlib's work.
constexpr std::size_t kIoBufferSize = 256 * 1024;
// zlib counts in 32-bit uInt; larger requests are fed in slices of this size.
constexpr std::size_t kZlibSlice = std::size_t{1} << 30;
// ReadAll reserves at most this much up front, so that a forged ContentLength
// cannot make it allocate gigabytes before the body proves it.
constexpr std::int64_t kMaxUpfrontReserve = 64 * 1024 * 1024;
constexpr std::int64_t kReadAllChunk = 1024 * 1024;
// A writer that writes behind keeps at most this much content in memory
// (invariant 9), and a batch holds at most this much of it not yet written.
constexpr qsizetype kKeptLimit = 1024 * 1024;
constexpr qsizetype kHandedOverLimit = 32 * 1024 * 1024;
// A compressed body of at most this much is kept until its end and deflated
// in one call over the whole buffer, which costs half to two thirds of
// zlib's streaming work at the same level; a longer one streams through
// zlib.  The bound of what a batch keeps, so that every hand-over is
// deflated whole.
constexpr qsizetype kWholeLimit = kKeptLimit;
// The level zlib's Z_DEFAULT_COMPRESSION stands for.
constexpr int kDefaultLevel = 6;
// How much of a body's first write is looked at before zlib squeezes it,
// and the least that tells anything.
constexpr std::size_t kProbeSize = 16 * 1024;
constexpr std::size_t kProbeMinimum = 4 * 1024;
// Bits of information per byte above which deflate cannot win more than a
// few percent: pictures, archives and other packed data.
constexpr double kPackedEntropy = 7.8;
// Compressors of a batch that writes behind: zlib's work on a small body
// costs about as much as making its file, so two keep the one maker busy
// with room to spare.
constexpr int kCompressors = 2;
// Hand-overs waiting for a compressor when the compressors are woken.
constexpr std::size_t kWakeCompressorsAt = 16;
// Threads that link a committing batch's files, each into folders of its
// own.
constexpr std::size_t kPublishers = 8;

// Zero bytes of the sample, counted in runs of at most 255 so that the
// compiler counts many bytes at once.
std::size_t zeroBytes(const char *data, std::size_t size) {
  std::size_t zeros = 0;
  for (std::size_t i = 0; i < size;) {
    const std::size_t end = std::min(size, i + 255);
    std::uint8_t run = 0;
    for (; i < end; ++i)
      run += data[i] == 0;
    zeros += run;
  }
  return zeros;
}

// True when the sample's bytes are spread so evenly that deflate would
// spend its time for nothing.  A byte histogram cannot see long repeats,
// so a body made of copies of packed data is stored unsqueezed too: it
// costs space, never correctness.
bool looksPacked(const char *data, std::size_t size) {
  // A byte that makes up a share p of at least a tenth of the sample keeps
  // it under 7.7 bits a byte (at most h(p) + (1 - p) log2 255, which falls
  // as p grows past 1/256): the zero high bytes of UTF-16 text tell it in a
  // count that costs a fraction of the table.
  if (zeroBytes(data, size) * 10 >= size)
    return false;
  // Four tables, summed after: a text's many equal bytes (UTF-16's zero
  // high bytes) would otherwise make every count wait for the one before.
  std::array<std::array<std::uint32_t, 256>, 4> parts{};
  std::size_t i = 0;
  for (; i + 4 <= size; i += 4)
    for (std::size_t k = 0; k < 4; ++k)
      ++parts[k][static_cast<std::uint8_t>(data[i + k])];
  for (; i < size; ++i)
    ++parts[0][static_cast<std::uint8_t>(data[i])];
  std::array<std::uint32_t, 256> counts{};
  for (std::size_t b = 0; b < 256; ++b)
    counts[b] = parts[0][b] + parts[1][b] + parts[2][b] + parts[3][b];
  double bits = 0;
  for (const std::uint32_t count : counts) {
    if (count == 0)
      continue;
    const double p = double(count) / double(size);
    bits -= p * std::log2(p);
  }
  return bits > kPackedEntropy;
}

// The whole-buffer compressor of this thread for a body at the default
// level, or one that only stores (packed data); made at first use and kept,
// since making one costs more than compressing a small body.  Null when it
// cannot be made.
libdeflate_compressor *wholeCompressor(bool APacked) {
  using TCompressor = std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)>;
  thread_local std::array<TCompressor, 2> made{TCompressor(nullptr, &libdeflate_free_compressor),
                                               TCompressor(nullptr, &libdeflate_free_compressor)};
  TCompressor &compressor = made[APacked ? 1 : 0];
  if (!compressor)
    compressor.reset(libdeflate_alloc_compressor(APacked ? Z_NO_COMPRESSION : kDefaultLevel));
  return compressor.get();
}

QString withErrno(const QString &what, int err) {
  return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
}

QString describe(const QString &fileName, TQVDataFileError error, const QString &detail) {
  return fileName + QStringLiteral(": ") + QVDataFileErrorText(error) + QStringLiteral(" (") +
         detail + QStringLiteral(")");
}

// Hands all size bytes to writeSome, which writes a part and answers how
// much (as write(2) does), until done; false on an error or a zero write.
template <typename WriteSome>
bool writeAll(const char *data, std::size_t size, WriteSome writeSome) {
  while (size > 0) {
    const ssize_t n = writeSome(data, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool writeFully(int fd, const char *data, std::size_t size) {
  return writeAll(data, size, [fd](const char *d, std::size_t s) { return ::write(fd, d, s); });
}

bool pwriteFully(int fd, const char *data, std::size_t size, off_t offset) {
  return writeAll(data, size, [fd, &offset](const char *d, std::size_t s) {
    const ssize_t n = ::pwrite(fd, d, s, offset);
    if (n > 0)
      offset += n;
    return n;
  });
}

// Reads until size bytes arrived or the file ended; -1 on an error.
ssize_t preadFully(int fd, char *data, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, data + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return -1;
    if (n == 0)
      break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

QByteArray folderOf(const QByteArray &path) {
  const qsizetype slash = path.lastIndexOf('/');
  if (slash < 0)
    return QByteArrayLiteral(".");
  if (slash == 0)
    return QByteArrayLiteral("/");
  return path.left(slash);
}

// The folder is made only when the file cannot be created without it: a
// bulk writer (an import) fills the same few folders thousands of times, and
// asking for them before every file cost more path lookups than the write.
// AMake creates the file and answers its descriptor, -1 with errno set;
// on -1 AError says why.
template <typename Make> int createInFolder(const QString &AFileName, Make AMake, QString &AError) {
  int fd = AMake();
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
    if (!qvplatform::KnownFolders::makeFolders(
            QFile::decodeName(folderOf(QFile::encodeName(AFileName))))) {
      AError = withErrno(QStringLiteral("cannot create folder"), errno);
      return -1;
    }
    fd = AMake();
  }
  if (fd < 0)
    AError = withErrno(QStringLiteral("cannot create temporary file"), errno);
  return fd;
}

// A new file of a batch has no name until the batch's Commit() gives it its
// target's: nothing to rename, and nothing left behind by a crash.  ACreate
// makes the file a TUnpublishedFile is.
template <typename Create>
std::unique_ptr<TUnpublishedFile> createUnpublishedFile(const QString &AFileName, QString &AError,
                                                        Create ACreate) {
  std::unique_ptr<TUnpublishedFile> file;
  createInFolder(
      AFileName,
      [&] {
        file = std::make_unique<TUnpublishedFile>();
        if (ACreate(*file))
          return file->Handle();
        const int err = errno;
        file.reset();
        errno = err;
        return -1;
      },
      AError);
  return file;
}

} // namespace

QString QVDataFileErrorText(TQVDataFileError error) {
  switch (error) {
  case TQVDataFileError::None:
    return QStringLiteral("no error");
  case TQVDataFileError::Missing:
    return QStringLiteral("the file does not exist");
  case TQVDataFileError::IoError:
    return QStringLiteral("input/output error");
  case TQVDataFileError::ShortHeader:
    return QStringLiteral("the file is shorter than its 128-byte header");
  case TQVDataFileError::BadSignature:
    return QStringLiteral("the file is not a container file (wrong signature)");
  case TQVDataFileError::BadVersion:
    return QStringLiteral("unsupported container version");
  case TQVDataFileError::BadCompressFlag:
    return QStringLiteral("unknown compression flag");
  case TQVDataFileError::LengthMismatch:
    return QStringLiteral("the content length does not match the header");
  case TQVDataFileError::CorruptBody:
    return QStringLiteral("the compressed body is damaged");
  case TQVDataFileError::TruncatedBody:
    return QStringLiteral("the body is cut short");
  case TQVDataFileError::TooLarge:
    return QStringLiteral("the content is 4 GiB or larger");
  case TQVDataFileError::InvalidArgument:
    return QStringLiteral("invalid argument");
  }
  return QStringLiteral("unknown error");
}

// ---------------------------------------------------------------------------
// Writer

// What a writer that writes behind gives its batch: the content it kept, cut
// where its Writes were cut, since zlib's stored blocks and the packed-data
// probe depend on those pieces; or, past kKeptLimit, the file it wrote.
struct TQVDataFileHandOver {
  QString FileName;
  TQVV5FileHeader Header{};
  QByteArray Content;
  // Where each Write's bytes end in Content.
  std::vector<qsizetype> Ends;
  std::unique_ptr<TUnpublishedFile> File;
  // The whole file, header and body, once a compressor made it of Content.
  QByteArray Image;
  // Content bytes counted against kHandedOverLimit until the file is made.
  qsizetype Held = 0;
  // Compressed, or a file already: the maker can take it.
  bool Ready = false;

  void Keep(const char *AData, qsizetype ACount) {
    Content.append(AData, ACount);
    Ends.push_back(Content.size());
  }
  // Gives AWrite the pieces in order; false as soon as it refuses one.
  template <typename Write> bool Replay(Write AWrite) const {
    qsizetype begin = 0;
    for (const qsizetype end : Ends) {
      if (!AWrite(Content.constData() + begin, end - begin))
        return false;
      begin = end;
    }
    return true;
  }
};

struct TQVDataWriterStream::Deflater {
  z_stream z{};
  bool initialized = false;
  int level = Z_DEFAULT_COMPRESSION;
  // Left uninitialised, and small enough to come from the heap: a bulk
  // writer (an import) makes thousands of writers, and zero-filling a fresh
  // mapping for each cost more than compressing most bodies.
  // Every deflate call is given kOutSize bytes of room, whatever was held
  // before it: zlib cuts its stored blocks by the room it is given, so the
  // room must not vary with what waits to be written.
  static constexpr std::size_t kOutSize = 64 * 1024;
  static constexpr std::size_t kHeldSize = 2 * kOutSize;
  std::unique_ptr<char[]> out = std::make_unique_for_overwrite<char[]>(kHeldSize);
  // Bytes at the start of out not written yet.
  std::size_t held = 0;

  ~Deflater() {
    if (initialized)
      deflateEnd(&z);
  }

  // A started deflater: the one a finished writer of this thread left, or a
  // new one; nullptr when zlib cannot start.  Starting zlib afresh for
  // every file freed and took back its few hundred kilobytes each time,
  // and the allocator handed them to the system and faulted them in again:
  // for a bulk writer that cost more than the compression.
  static std::unique_ptr<Deflater> take() {
    std::unique_ptr<Deflater> d = std::move(spare());
    if (d && deflateReset(&d->z) == Z_OK && d->setLevel(Z_DEFAULT_COMPRESSION)) {
      d->held = 0; // an unfinished writer's bytes go with it
      return d;
    }
    d = std::make_unique<Deflater>();
    if (deflateInit(&d->z, Z_DEFAULT_COMPRESSION) != Z_OK)
      return nullptr;
    d->initialized = true;
    return d;
  }
  // Before the first deflate call of a stream, so zlib has nothing to flush.
  bool setLevel(int ALevel) {
    if (ALevel == level)
      return true;
    if (deflateParams(&z, ALevel, Z_DEFAULT_STRATEGY) != Z_OK)
      return false;
    level = ALevel;
    return true;
  }
  // Keeps d for the thread's next writer; take() puts the level back.
  static void keep(std::unique_ptr<Deflater> d) {
    if (d)
      spare() = std::move(d);
  }

private:
  static std::unique_ptr<Deflater> &spare() {
    static thread_local std::unique_ptr<Deflater> kept;
    return kept;
  }
};

TQVDataWriterStream::TQVDataWriterStream(std::uint16_t ADataType, const QString &fileName)
    : fFileName(fileName), fHeader{} {
  auto &h = fHeader.HeaderData;
  std::memcpy(h.Signature, kSignature, sizeof kSignature);
  h.MajorDataVersion = QV_DATAFILE_MAJOR_VERSION;
  h.MinorDataVersion = QV_DATAFILE_MINOR_VERSION;
  h.DataType = ADataType;
  h.CompressFlag = 1;
}

TQVDataWriterStream::TQVDataWriterStream(const QString &fileName, const TQVV5FileHeader &AHeader,
                                         QByteArray &AImage)
    : fFileName(fileName), fImage(&AImage), fHeader(AHeader) {}

// Invariant 4: an unfinished writer publishes nothing.
TQVDataWriterStream::~TQVDataWriterStream() {
  discardTemporary();
  Deflater::keep(std::move(fDeflater));
}

std::int64_t TQVDataWriterStream::Write(const void *Buffer, std::int64_t Count) {
  if (fFinished || fError != TQVDataFileError::None)
    return -1;
  if (fEnded) {
    fail(TQVDataFileError::InvalidArgument, QStringLiteral("write after the end of the content"));
    return -1;
  }
  if (Count < 0 || (Count > 0 && Buffer == nullptr)) {
    fail(TQVDataFileError::InvalidArgument, QStringLiteral("bad buffer or count"));
    return -1;
  }
  if (!fOpened && !openOutput())
    return -1;
  const std::uint64_t total =
      std::uint64_t{fHeader.HeaderData.ContentLength} + static_cast<std::uint64_t>(Count);
  if (total > std::numeric_limits<std::uint32_t>::max()) {
    fail(TQVDataFileError::TooLarge, QString::number(total) + QStringLiteral(" bytes"));
    return -1;
  }
  if (Count > 0 && !(fKept ? keepContent(Buffer, Count) : appendContent(Buffer, Count)))
    return -1;
  fHeader.HeaderData.ContentLength = static_cast<std::uint32_t>(total);
  return Count;
}

bool TQVDataWriterStream::Write(const QByteArray &data) {
  return Write(data.constData(), data.size()) == data.size();
}

bool TQVDataWriterStream::openOutput() {
  fOpened = true;
  const QByteArray target = QFile::encodeName(fFileName);
  if (target.isEmpty() || target.endsWith('/'))
    return fail(TQVDataFileError::InvalidArgument, QStringLiteral("no file name"));
  if (fHeader.HeaderData.CompressFlag > 1)
    return fail(TQVDataFileError::BadCompressFlag, QStringLiteral("header set by the caller"));
  if (fImage)
    return startBody();
  TQVDataFileBatch *batch = TQVDataFileBatch::Current();
  struct stat st {};
  const bool forBatch = batch && (batch->KnownAbsent(target) ||
                                  (::lstat(target.constData(), &st) != 0 && errno == ENOENT));
  if (forBatch && batch->WritesBehind())
    return startKeeping();
  return (forBatch ? createUnpublished() : createTemporary(target)) && startBody();
}

// The header as it is now fixes whether the body is compressed, as it does
// when a writer in place opens its file; the rest of it is taken at
// Finish(), as a writer in place rewrites it then.
bool TQVDataWriterStream::startKeeping() {
  fKept = std::make_unique<TQVDataFileHandOver>();
  fKept->FileName = fFileName;
  fKept->Header = fHeader;
  fHeader.HeaderData.ContentLength = 0;
  return true;
}

// A compressed body starts in memory (fWhole); the header goes out with it.
bool TQVDataWriterStream::startBody() {
  fHeader.HeaderData.ContentLength = 0;
  fCompressing = fHeader.HeaderData.CompressFlag == 1;
  return fCompressing || appendToFile(reinterpret_cast<const char *>(&fHeader), kHeaderSize);
}

// Invariant 9: past the limit the writer goes on as a writer in place.
bool TQVDataWriterStream::keepContent(const void *Buffer, std::int64_t Count) {
  fKept->Keep(static_cast<const char *>(Buffer), static_cast<qsizetype>(Count));
  return fKept->Content.size() <= kKeptLimit || writeKept();
}

// Writes the kept content into a new unpublished file, piece by piece as it
// came, with the header the writer had when it started keeping.
bool TQVDataWriterStream::writeKept() {
  const std::unique_ptr<TQVDataFileHandOver> kept = std::move(fKept);
  fHeader.HeaderData.CompressFlag = kept->Header.HeaderData.CompressFlag;
  return createUnpublished() && startBody() && kept->Replay([this](const char *data, qsizetype n) {
    if (!appendContent(data, n))
      return false;
    fHeader.HeaderData.ContentLength += static_cast<std::uint32_t>(n);
    return true;
  });
}

// The batch open on this thread writes the file behind; with none open
// (invariant 11) the writer writes it now and publishes it as in place.
bool TQVDataWriterStream::finishKept() {
  TQVDataFileBatch *batch = TQVDataFileBatch::Current();
  if (!batch || !batch->WritesBehind())
    return writeKept() && commit();
  const std::uint8_t compress = fKept->Header.HeaderData.CompressFlag;
  fKept->Header = fHeader;
  fKept->Header.HeaderData.CompressFlag = compress;
  batch->HandOver(std::move(fKept));
  return true;
}

bool TQVDataWriterStream::createTemporary(const QByteArray &ATarget) {
  QString error;
  fFd = createInFolder(
      fFileName,
      [&] {
        QByteArray name = ATarget + ".XXXXXX.tmp";
        const int fd = CreateHeldTempFile(name, 4);
        if (fd >= 0)
          fTempName = QFile::decodeName(name);
        return fd;
      },
      error);
  return fFd >= 0 || fail(TQVDataFileError::IoError, error);
}

bool TQVDataWriterStream::createUnpublished() {
  QString error;
  TQVDataFileBatch *batch = TQVDataFileBatch::Current();
  fNewFile = createUnpublishedFile(fFileName, error, [&](TUnpublishedFile &AFile) {
    return batch ? batch->CreateInFolder(AFile, fFileName) : AFile.Create(fFileName);
  });
  fFd = fNewFile ? fNewFile->Handle() : -1;
  return fNewFile || fail(TQVDataFileError::IoError, error);
}

bool TQVDataWriterStream::appendContent(const void *Buffer, std::int64_t Count) {
  const char *data = static_cast<const char *>(Buffer);
  const auto size = static_cast<std::size_t>(Count);
  if (!fCompressing)
    return appendToFile(data, size);
  // The stream stays a zlib stream either way; packed data goes into it in
  // stored blocks, which costs a copy instead of a futile search.
  if (fHeader.HeaderData.ContentLength == 0)
    fPacked = size >= kProbeMinimum && looksPacked(data, std::min(size, kProbeSize));
  if (!fDeflater && fWhole.size() + Count <= kWholeLimit) {
    fWhole.append(data, static_cast<qsizetype>(Count));
    return true;
  }
  return (fDeflater || startStreaming()) && deflateContent(data, size);
}

// The body outgrew kWholeLimit: zlib takes what was kept and the rest.  The
// header waits with the compressed bytes, as it does with a whole body.
bool TQVDataWriterStream::startStreaming() {
  fDeflater = Deflater::take();
  if (!fDeflater)
    return fail(TQVDataFileError::IoError, QStringLiteral("cannot start zlib"));
  if (fPacked && !fDeflater->setLevel(Z_NO_COMPRESSION))
    return fail(TQVDataFileError::IoError, QStringLiteral("zlib refused the level"));
  std::memcpy(fDeflater->out.get(), &fHeader, kHeaderSize);
  fDeflater->held = kHeaderSize;
  fHeaderHeld = true;
  const QByteArray kept = std::exchange(fWhole, QByteArray());
  return deflateContent(kept.constData(), static_cast<std::size_t>(kept.size()));
}

bool TQVDataWriterStream::deflateContent(const char *data, std::size_t size) {
  while (size > 0) {
    const std::size_t slice = std::min(size, kZlibSlice);
    fDeflater->z.next_in = reinterpret_cast<const Bytef *>(data);
    fDeflater->z.avail_in = static_cast<uInt>(slice);
    if (!deflatePump(Z_NO_FLUSH))
      return false;
    data += slice;
    size -= slice;
  }
  return true;
}

// The body kept whole, deflated in one call and written in one write with
// its final header before it.
bool TQVDataWriterStream::writeWhole() {
  libdeflate_compressor *compressor = wholeCompressor(fPacked);
  if (!compressor)
    return fail(TQVDataFileError::IoError, QStringLiteral("cannot start the compressor"));
  const std::size_t size = static_cast<std::size_t>(fWhole.size());
  const std::size_t room = libdeflate_zlib_compress_bound(compressor, size);
  const auto file = std::make_unique_for_overwrite<char[]>(kHeaderSize + room);
  const std::size_t body = libdeflate_zlib_compress(compressor, fWhole.constData(), size,
                                                    file.get() + kHeaderSize, room);
  if (body == 0)
    return fail(TQVDataFileError::IoError, QStringLiteral("the compressor refused the data"));
  fWhole = QByteArray();
  std::memcpy(file.get(), &fHeader, kHeaderSize);
  return appendToFile(file.get(), kHeaderSize + body);
}

// Runs deflate until it took all input (Z_NO_FLUSH) or ended the stream
// (Z_FINISH), writing out every full buffer.
bool TQVDataWriterStream::deflatePump(int flush) {
  z_stream &z = fDeflater->z;
  for (;;) {
    if (Deflater::kHeldSize - fDeflater->held < Deflater::kOutSize && !writeHeld())
      return false;
    z.next_out = reinterpret_cast<Bytef *>(fDeflater->out.get() + fDeflater->held);
    z.avail_out = static_cast<uInt>(Deflater::kOutSize);
    const int rc = deflate(&z, flush);
    if (rc == Z_STREAM_ERROR)
      return fail(TQVDataFileError::IoError, QStringLiteral("zlib refused the data"));
    fDeflater->held += Deflater::kOutSize - z.avail_out;
    if (flush == Z_FINISH ? rc == Z_STREAM_END : z.avail_in == 0 && z.avail_out != 0)
      return true;
  }
}

// The held output, with the header as it was when it started (its final
// form is written by completeBody, as without holding).
bool TQVDataWriterStream::writeHeld() {
  const std::size_t held = std::exchange(fDeflater->held, 0);
  fHeaderHeld = false;
  return appendToFile(fDeflater->out.get(), held);
}

bool TQVDataWriterStream::appendToFile(const char *data, std::size_t size) {
  if (fImage) {
    fImage->append(data, static_cast<qsizetype>(size));
    return true;
  }
  if (!writeFully(fFd, data, size))
    return fail(TQVDataFileError::IoError, withErrno(QStringLiteral("cannot write"), errno));
  return true;
}

bool TQVDataWriterStream::Finish() {
  if (fFinished)
    return fResult;
  fFinished = true;
  if (!fOpened)
    fResult = fError == TQVDataFileError::None;
  else if (fKept)
    fResult = fError == TQVDataFileError::None && finishKept();
  else
    fResult = fError == TQVDataFileError::None && commit();
  discardTemporary();
  Deflater::keep(std::move(fDeflater));
  return fResult;
}

// A writer that keeps its content (writes behind) has nothing to end: the
// batch compresses it.  The deflater goes back to the thread at once.
bool TQVDataWriterStream::EndContent() {
  if (fFinished || fEnded || !fOpened || fKept || fError != TQVDataFileError::None)
    return fError == TQVDataFileError::None;
  fEnded = true;
  const bool ended = completeBody();
  Deflater::keep(std::move(fDeflater));
  return ended;
}

// The end of the zlib stream and the final header.
bool TQVDataWriterStream::completeBody() {
  // The body's form was fixed when the output opened.
  fHeader.HeaderData.CompressFlag = fCompressing ? 1 : 0;
  if (fCompressing && !fDeflater)
    return writeWhole();
  if (fDeflater && !deflatePump(Z_FINISH))
    return false;
  if (fHeaderHeld) {
    std::memcpy(fDeflater->out.get(), &fHeader, kHeaderSize);
    return writeHeld();
  }
  if (fDeflater && !writeHeld())
    return false;
  if (fImage) {
    std::memcpy(fImage->data(), &fHeader, kHeaderSize);
    return true;
  }
  if (!pwriteFully(fFd, reinterpret_cast<const char *>(&fHeader), kHeaderSize, 0))
    return fail(TQVDataFileError::IoError, withErrno(QStringLiteral("cannot write header"), errno));
  return true;
}

// Invariant 2: every step must succeed before the rename; any failure leaves
// the temporary file to discardTemporary().
bool TQVDataWriterStream::commit() {
  if (!fEnded && !completeBody())
    return false;
  if (fImage)
    return true;
  if (fNewFile)
    return publishNew();
  if (::fsync(fFd) != 0)
    return fail(TQVDataFileError::IoError, withErrno(QStringLiteral("cannot sync"), errno));
  // Renamed while the descriptor, and with it the file's lock, is held: a
  // sweep of leftovers running meanwhile (the store's, at its load) takes an
  // unlocked temporary file for a killed writer's and removes it.
  const QByteArray target = QFile::encodeName(fFileName);
  if (::rename(QFile::encodeName(fTempName).constData(), target.constData()) != 0)
    return fail(TQVDataFileError::IoError, withErrno(QStringLiteral("cannot replace file"), errno));
  fTempName.clear();
  // The content was synced before it took the target's name: close(2) can
  // tell nothing more of it.
  ::close(fFd);
  fFd = -1;
  // The new content is in place; the folder sync makes the rename itself
  // survive a power loss, and a caller is told when that is not assured.
  if (!qvplatform::syncFolderOf(fFileName))
    return fail(TQVDataFileError::IoError, withErrno(QStringLiteral("cannot sync folder"), errno));
  return true;
}

// The batch syncs and publishes the file (invariants 5-7).  A batch that
// ended while the writer was open left it to publish the file on its own,
// durable before it is named.
bool TQVDataWriterStream::publishNew() {
  fFd = -1;
  if (TQVDataFileBatch *batch = TQVDataFileBatch::Current()) {
    batch->Take(std::move(fNewFile), fFileName);
    return true;
  }
  if (::fsync(fNewFile->Handle()) != 0)
    return fail(TQVDataFileError::IoError, withErrno(QStringLiteral("cannot sync"), errno));
  if (!fNewFile->Publish())
    return fail(TQVDataFileError::IoError, withErrno(QStringLiteral("cannot publish"), errno));
  if (::fsync(fNewFile->Folder()->Fd()) != 0)
    return fail(TQVDataFileError::IoError, withErrno(QStringLiteral("cannot sync folder"), errno));
  return true;
}

void TQVDataWriterStream::discardTemporary() {
  fKept.reset();
  if (fNewFile) {
    fNewFile.reset();
    fFd = -1;
  }
  if (fFd >= 0) {
    ::close(fFd);
    fFd = -1;
  }
  if (!fTempName.isEmpty()) {
    ::unlink(QFile::encodeName(fTempName).constData());
    fTempName.clear();
  }
}

bool TQVDataWriterStream::fail(TQVDataFileError error, const QString &detail) {
  if (fError == TQVDataFileError::None) {
    fError = error;
    fErrorText = describe(fFileName, error, detail);
  }
  return false;
}

namespace {

// ".part": a batch's new file where the file system has no unnamed files.
const QRegularExpression &WriterTempName() {
  static const QRegularExpression name(QStringLiteral("^.+\\.[A-Za-z0-9]{6}\\.(tmp|part)$"));
  return name;
}

} // namespace

int QVRemoveWriterLeftovers(const QString &AFolder) {
  return RemoveUnheldFiles(AFolder, WriterTempName());
}

bool QVIsWriterTempName(const QString &AName) {
  return WriterTempName().match(AName).hasMatch();
}

// ---------------------------------------------------------------------------
// Reader

struct TQVDataReaderStream::Inflater {
  z_stream z{};
  bool initialized = false;
  int level = Z_DEFAULT_COMPRESSION;
  bool inputEnded = false;
  bool streamEnded = false;
  std::int64_t fileOffset = kHeaderSize;
  // As large as the body, up to kIoBufferSize, and left uninitialised: an
  // export opens a reader for every note, and zero-filling a full buffer for
  // a body of a few hundred bytes cost more than inflating it.
  std::size_t inSize;
  std::unique_ptr<char[]> in;

  explicit Inflater(std::int64_t ABodySize)
      : inSize(static_cast<std::size_t>(
            std::clamp<std::int64_t>(ABodySize, 1, static_cast<std::int64_t>(kIoBufferSize)))),
        in(std::make_unique_for_overwrite<char[]>(inSize)) {}

  ~Inflater() {
    if (initialized)
      inflateEnd(&z);
  }
};

TQVDataReaderStream::TQVDataReaderStream(const QString &fileName)
    : fFileName(fileName), fHeader{} {}

TQVDataReaderStream::~TQVDataReaderStream() {
  if (fFd >= 0)
    ::close(fFd);
}

bool TQVDataReaderStream::EnsureInitialized() {
  if (!fInitDone) {
    fInitDone = true;
    fInitResult = initialize();
  }
  return fInitResult;
}

bool TQVDataReaderStream::initialize() {
  if (!openFile())
    return fError == TQVDataFileError::Missing;
  if (!readHeader() || !checkHeader())
    return false;
  if (fHeader.HeaderData.CompressFlag == 0)
    return true;
  fInflater = std::make_unique<Inflater>(fBodySize);
  if (inflateInit(&fInflater->z) != Z_OK)
    return reject(TQVDataFileError::IoError, QStringLiteral("cannot start zlib"));
  fInflater->initialized = true;
  return true;
}

bool TQVDataReaderStream::openFile() {
  // O_NONBLOCK keeps a FIFO planted under the name from blocking the open.
  fFd = ::open(QFile::encodeName(fFileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fFd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
    fError = TQVDataFileError::Missing;
    fErrorText = describe(fFileName, fError, QStringLiteral("nothing to read"));
    return false;
  }
  if (fFd < 0)
    return reject(TQVDataFileError::IoError, withErrno(QStringLiteral("cannot open"), errno));
  struct stat st {};
  if (::fstat(fFd, &st) != 0)
    return reject(TQVDataFileError::IoError, withErrno(QStringLiteral("cannot stat"), errno));
  if (!S_ISREG(st.st_mode))
    return reject(TQVDataFileError::IoError, QStringLiteral("not a regular file"));
  fBodySize = st.st_size - kHeaderSize;
  return true;
}

bool TQVDataReaderStream::readHeader() {
  const ssize_t got = preadFully(fFd, reinterpret_cast<char *>(&fHeader), kHeaderSize, 0);
  if (got < 0)
    return reject(TQVDataFileError::IoError, withErrno(QStringLiteral("cannot read"), errno));
  if (got < kHeaderSize)
    return reject(TQVDataFileError::ShortHeader, QString::number(got) + QStringLiteral(" bytes"));
  return true;
}

bool TQVDataReaderStream::checkHeader() {
  const TQVV5HeaderData &h = fHeader.HeaderData;
  if (std::memcmp(h.Signature, kSignature, sizeof kSignature) != 0)
    return reject(TQVDataFileError::BadSignature, QStringLiteral("first eight bytes"));
  if (h.MajorDataVersion != QV_DATAFILE_MAJOR_VERSION)
    return reject(TQVDataFileError::BadVersion,
                  QStringLiteral("major version ") + QString::number(h.MajorDataVersion));
  if (h.CompressFlag > 1)
    return reject(TQVDataFileError::BadCompressFlag, QString::number(h.CompressFlag));
  if (h.CompressFlag == 0 && fBodySize != std::int64_t{h.ContentLength})
    return reject(TQVDataFileError::LengthMismatch,
                  QString::number(fBodySize) + QStringLiteral(" body bytes, header says ") +
                      QString::number(h.ContentLength));
  return true;
}

std::int64_t TQVDataReaderStream::ActualSize() {
  return EnsureInitialized() ? std::int64_t{fHeader.HeaderData.ContentLength} : 0;
}

const TQVV5FileHeader &TQVDataReaderStream::Header() {
  EnsureInitialized();
  return fHeader;
}

bool TQVDataReaderStream::exists() {
  EnsureInitialized();
  return fError != TQVDataFileError::Missing;
}

bool TQVDataReaderStream::bodyFailed() const {
  return fInitResult && fError != TQVDataFileError::None && fError != TQVDataFileError::Missing;
}

std::int64_t TQVDataReaderStream::Read(void *Buffer, std::int64_t Count) {
  if (!EnsureInitialized() || Count <= 0 || fFd < 0)
    return 0;
  if (bodyFailed())
    return -1;
  char *out = static_cast<char *>(Buffer);
  return fInflater ? readCompressed(out, Count) : readRaw(out, Count);
}

std::int64_t TQVDataReaderStream::readRaw(char *Buffer, std::int64_t Count) {
  const std::int64_t want = std::min(Count, ActualSize() - fPosition);
  const ssize_t got = preadFully(fFd, Buffer, static_cast<std::size_t>(want),
                                 static_cast<off_t>(kHeaderSize + fPosition));
  if (got < 0) {
    bodyFault(TQVDataFileError::IoError, withErrno(QStringLiteral("cannot read"), errno));
    return -1;
  }
  if (got < want) {
    bodyFault(TQVDataFileError::TruncatedBody, QStringLiteral("file shrank"));
    return -1;
  }
  fPosition += got;
  return got;
}

std::int64_t TQVDataReaderStream::readCompressed(char *Buffer, std::int64_t Count) {
  const auto want = static_cast<std::size_t>(std::min(Count, ActualSize() - fPosition));
  std::size_t done = 0;
  while (done < want) {
    std::size_t produced = 0;
    if (!inflateInto(Buffer + done, std::min(want - done, kZlibSlice), produced))
      return -1;
    done += produced;
    if (fInflater->streamEnded && done < want) {
      bodyFault(TQVDataFileError::LengthMismatch, QStringLiteral("body ends before ContentLength"));
      return -1;
    }
  }
  fPosition += static_cast<std::int64_t>(done);
  if (fPosition == ActualSize() && !verifyStreamEnd())
    return -1;
  return static_cast<std::int64_t>(done);
}

// Inflates until Count bytes came out or the zlib stream ended.
bool TQVDataReaderStream::inflateInto(char *Buffer, std::size_t Count, std::size_t &produced) {
  z_stream &z = fInflater->z;
  z.next_out = reinterpret_cast<Bytef *>(Buffer);
  z.avail_out = static_cast<uInt>(Count);
  while (z.avail_out > 0 && !fInflater->streamEnded) {
    if (z.avail_in == 0 && !fInflater->inputEnded && !refillInput())
      return false;
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END)
      fInflater->streamEnded = true;
    else if (rc == Z_BUF_ERROR && z.avail_in == 0 && fInflater->inputEnded)
      return bodyFault(TQVDataFileError::TruncatedBody, QStringLiteral("zlib stream incomplete"));
    else if (rc == Z_MEM_ERROR)
      return bodyFault(TQVDataFileError::IoError, QStringLiteral("out of memory"));
    else if (rc != Z_OK)
      return bodyFault(TQVDataFileError::CorruptBody, QString::fromLatin1(z.msg ? z.msg : "zlib"));
  }
  produced = Count - z.avail_out;
  return true;
}

bool TQVDataReaderStream::refillInput() {
  const ssize_t got =
      preadFully(fFd, fInflater->in.get(), fInflater->inSize, fInflater->fileOffset);
  if (got < 0)
    return bodyFault(TQVDataFileError::IoError, withErrno(QStringLiteral("cannot read"), errno));
  fInflater->inputEnded = got == 0;
  fInflater->fileOffset += got;
  fInflater->z.next_in = reinterpret_cast<const Bytef *>(fInflater->in.get());
  fInflater->z.avail_in = static_cast<uInt>(got);
  return true;
}

// Once ContentLength bytes came out, the zlib stream must end there, with a
// good checksum; bytes after its end are ignored.
bool TQVDataReaderStream::verifyStreamEnd() {
  if (fEndVerified)
    return true;
  char probe[64];
  std::size_t produced = 0;
  if (!inflateInto(probe, sizeof probe, produced))
    return false;
  if (produced > 0)
    return bodyFault(TQVDataFileError::LengthMismatch,
                     QStringLiteral("body holds more than ContentLength"));
  fEndVerified = true;
  return true;
}

std::int64_t TQVDataReaderStream::Seek(std::int64_t Offset, TQVSeekOrigin Origin) {
  if (!EnsureInitialized())
    return 0;
  if (Origin == TQVSeekOrigin::End && Offset == 0)
    return ActualSize();
  const std::int64_t base = Origin == TQVSeekOrigin::Begin     ? 0
                            : Origin == TQVSeekOrigin::Current ? fPosition
                                                               : ActualSize();
  const std::int64_t target = base + Offset;
  if (target < 0 || target > ActualSize() || bodyFailed())
    return -1;
  if (!fInflater) {
    fPosition = target;
    return fPosition;
  }
  if (target < fPosition && !restartBody())
    return -1;
  return skipTo(target) ? fPosition : -1;
}

bool TQVDataReaderStream::skipTo(std::int64_t target) {
  if (fPosition >= target)
    return true;
  std::vector<char> scratch(
      static_cast<std::size_t>(std::min<std::int64_t>(target - fPosition, kIoBufferSize)));
  while (fPosition < target) {
    const auto step = std::min<std::int64_t>(target - fPosition, std::ssize(scratch));
    if (Read(scratch.data(), step) <= 0)
      return false;
  }
  return true;
}

bool TQVDataReaderStream::restartBody() {
  if (inflateReset(&fInflater->z) != Z_OK)
    return bodyFault(TQVDataFileError::IoError, QStringLiteral("cannot restart zlib"));
  fInflater->z.avail_in = 0;
  fInflater->inputEnded = false;
  fInflater->streamEnded = false;
  fInflater->fileOffset = kHeaderSize;
  fPosition = 0;
  fEndVerified = false;
  return true;
}

bool TQVDataReaderStream::ReadAll(QByteArray &content) {
  content.clear();
  if (!EnsureInitialized())
    return false;
  content.reserve(std::min(ActualSize() - fPosition, kMaxUpfrontReserve));
  for (;;) {
    // At least one byte is asked for, so that an empty body is verified too.
    const std::int64_t chunk = std::clamp<std::int64_t>(ActualSize() - fPosition, 1, kReadAllChunk);
    const qsizetype old = content.size();
    content.resize(old + chunk);
    const std::int64_t got = Read(content.data() + old, chunk);
    content.resize(old + std::max<std::int64_t>(got, 0));
    if (got < 0) {
      content.clear();
      return false;
    }
    if (got == 0)
      return true;
  }
}

bool TQVDataReaderStream::reject(TQVDataFileError error, const QString &detail) {
  if (fFd >= 0) {
    ::close(fFd);
    fFd = -1;
  }
  fHeader = TQVV5FileHeader{};
  fError = error;
  fErrorText = describe(fFileName, error, detail);
  return false;
}

bool TQVDataReaderStream::bodyFault(TQVDataFileError error, const QString &detail) {
  if (!bodyFailed()) {
    fError = error;
    fErrorText = describe(fFileName, error, detail);
  }
  return false;
}

// ---------------------------------------------------------------------------
// Batches

namespace {
thread_local TQVDataFileBatch *tCurrentBatch = nullptr;

// The names in AFolder; an empty set for a folder that does not exist yet,
// nullopt for one that cannot be read to its end.
std::optional<QSet<QByteArray>> listFolder(const QByteArray &AFolder) {
  QSet<QByteArray> names;
  if (!qvplatform::forEachFolderEntry(AFolder,
                                      [&](const char *AName) { names.insert(QByteArray(AName)); }))
    return std::nullopt;
  return names;
}

// One syncfs(2) per filesystem among AFds.
bool SyncFileSystemsOf(const std::vector<int> &AFds, int &AFailedFd) {
  std::vector<dev_t> synced;
  for (const int fd : AFds) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      AFailedFd = fd;
      return false;
    }
    if (std::find(synced.begin(), synced.end(), st.st_dev) != synced.end())
      continue;
    if (::syncfs(fd) != 0) {
      AFailedFd = fd;
      return false;
    }
    synced.push_back(st.st_dev);
  }
  return true;
}

} // namespace

// The hand-overs of a batch that writes behind, and its threads.  Queue
// holds them in the order of their Finish(); the compressors take them in
// that order from NextToCompress on and mark each Ready once its image is
// made, while the maker takes the front one once it is Ready, so files are
// made and adopted in the queue's order (invariant 8) whatever order the
// compressions end in.  Everything here is shared under Lock; fPending too
// while the threads run.
struct TQVDataFileBatch::TBehind {
  std::mutex Lock;
  // A hand-over for the compressors, or the end of the writing.
  std::condition_variable Work;
  // The front hand-over can be made into a file, or the end of the writing.
  std::condition_variable FrontReady;
  // Room in the queue (invariant 9).
  std::condition_variable Room;
  std::deque<std::unique_ptr<TQVDataFileHandOver>> Queue;
  // The first hand-over of Queue that no compressor has taken.
  std::size_t NextToCompress = 0;
  // Content bytes held by the hand-overs whose file is not made yet.
  qsizetype Bytes = 0;
  // Hand-overs not yet taken into fPending (or dropped).
  std::size_t Unadopted = 0;
  // No hand-over follows: the threads end once the queue is empty.
  bool Closing = false;
  // The batch is dropped: the threads end at once, leaving the queue.
  bool Stopping = false;
  // The first hand-over that could not be written; the rest are dropped.
  QString Error;
  std::thread Maker;
  std::vector<std::thread> Compressors;

  // AError empty: written.
  void KeepFirstError(const QString &AError) {
    if (Error.isEmpty())
      Error = AError;
  }
  // Under Lock; false when the system refused the maker.  Without any
  // compressor the maker compresses too.
  bool Start(TQVDataFileBatch *ABatch) {
    if (Maker.joinable())
      return true;
    try {
      Maker = std::thread([ABatch] { ABatch->MakeHandedOver(); });
    } catch (const std::system_error &) {
      return false;
    }
    try {
      for (int i = 0; i < kCompressors; ++i)
        Compressors.emplace_back([ABatch] { ABatch->CompressHandedOver(); });
    } catch (const std::system_error &) {
      // Fewer compressors only cost time.
    }
    return true;
  }
  // Under Lock: whether the maker can take the front hand-over now.
  bool FrontCanBeMade() const {
    return !Queue.empty() && (Queue.front()->Ready || Compressors.empty());
  }
  void Finish(bool AStopping) {
    {
      const std::lock_guard lock(Lock);
      Closing = true;
      Stopping = Stopping || AStopping;
      Work.notify_all();
      FrontReady.notify_all();
    }
    if (Maker.joinable())
      Maker.join();
    for (std::thread &compressor : Compressors)
      compressor.join();
    Compressors.clear();
  }
};

TQVDataFileBatch::TQVDataFileBatch(TWrites AWrites)
    : fBehind(AWrites == TWrites::Behind ? std::make_unique<TBehind>() : nullptr),
      fOuter(tCurrentBatch) {
  tCurrentBatch = this;
}

TQVDataFileBatch::~TQVDataFileBatch() {
  StopWriting();
  Discard();
  End();
}

TQVDataFileBatch *TQVDataFileBatch::Current() {
  return tCurrentBatch;
}

std::size_t TQVDataFileBatch::Size() const {
  if (!fBehind)
    return fPending.size();
  const std::lock_guard lock(fBehind->Lock);
  return fPending.size() + fBehind->Unadopted;
}

bool TQVDataFileBatch::KnownAbsent(const QByteArray &ATarget) {
  TFolderLookups &folder = fLookups[folderOf(ATarget)];
  if (!folder.Listed) {
    if (!fBehind && ++folder.Asked < kLookupsBeforeListing)
      return false;
    folder.Listed = listFolder(folderOf(ATarget));
  }
  return folder.Listed->has_value() &&
         !(*folder.Listed)->contains(ATarget.mid(ATarget.lastIndexOf('/') + 1));
}

// A file a writer of this thread wrote itself; behind, it keeps its place
// among the hand-overs (invariant 8).
void TQVDataFileBatch::Take(std::unique_ptr<TUnpublishedFile> AFile, const QString &AFileName) {
  if (!fBehind) {
    Adopt(std::move(AFile), QFile::encodeName(AFileName));
    return;
  }
  auto write = std::make_unique<TQVDataFileHandOver>();
  write->FileName = AFileName;
  write->File = std::move(AFile);
  HandOver(std::move(write));
}

// A batch's writers make thousands of files in a few folders: each is made
// relative to its folder's descriptor, opened once a batch, so the kernel
// looks up no path for it.
bool TQVDataFileBatch::CreateInFolder(TUnpublishedFile &AFile, const QString &AFileName) {
  if (!fFolders)
    fFolders = std::make_unique<TFolderHandles>();
  TFolderRef folder = fFolders->Of(folderOf(QFile::encodeName(AFileName)));
  return folder && AFile.CreateIn(std::move(folder), AFileName);
}

// Invariant 9: waits while the queue holds too much content, unless it is
// empty, so that any hand-over goes in the end.
void TQVDataFileBatch::HandOver(std::unique_ptr<TQVDataFileHandOver> AWrite) {
  std::unique_lock lock(fBehind->Lock);
  if (!fBehind->Start(this)) {
    // Made in place then, and still in order: nothing was queued.
    lock.unlock();
    TFolderHandles folders;
    QString error = Compress(*AWrite);
    if (error.isEmpty())
      error = MakeOne(*AWrite, folders);
    lock.lock();
    fBehind->KeepFirstError(error);
    return;
  }
  const qsizetype size = AWrite->Content.size();
  const auto hasRoom = [&] {
    return fBehind->Bytes == 0 || fBehind->Bytes + size <= kHandedOverLimit;
  };
  if (!hasRoom()) {
    // Whatever is left waiting for its compressor is what makes room.
    fBehind->Work.notify_all();
    fBehind->Room.wait(lock, hasRoom);
  }
  fBehind->Bytes += size;
  ++fBehind->Unadopted;
  AWrite->Held = size;
  AWrite->Ready = AWrite->File != nullptr;
  fBehind->Queue.push_back(std::move(AWrite));
  // Woken for every hand-over, the compressors cost the writing thread a
  // wake-up per file; woken for a few at a time, they take them in a row.
  if (fBehind->Queue.size() - fBehind->NextToCompress >= kWakeCompressorsAt)
    fBehind->Work.notify_all();
  if (fBehind->Queue.size() == 1 && fBehind->FrontCanBeMade())
    fBehind->FrontReady.notify_one();
}

// A compressor of the batch: makes the images of the hand-overs in the
// queue's order, several at once with the other compressors; after a
// failure it only marks them, to free their room.
void TQVDataFileBatch::CompressHandedOver() {
  std::unique_lock lock(fBehind->Lock);
  for (;;) {
    fBehind->Work.wait(lock, [&] {
      return fBehind->Stopping || fBehind->Closing ||
             fBehind->NextToCompress < fBehind->Queue.size();
    });
    if (fBehind->Stopping || fBehind->NextToCompress >= fBehind->Queue.size())
      return;
    // Stays in the queue until it is Ready: the maker takes only those.
    TQVDataFileHandOver &write = *fBehind->Queue[fBehind->NextToCompress++];
    if (write.Ready)
      continue;
    const bool failed = !fBehind->Error.isEmpty();
    lock.unlock();
    const QString error = failed ? QString() : Compress(write);
    lock.lock();
    fBehind->KeepFirstError(error);
    write.Ready = true;
    if (&write == fBehind->Queue.front().get())
      fBehind->FrontReady.notify_one();
  }
}

// The maker of the batch: makes the file of each hand-over in the queue's
// order (invariant 8) until the batch closes; after a failure it only
// drops them, to free their room.
void TQVDataFileBatch::MakeHandedOver() {
  TFolderHandles folders;
  std::unique_lock lock(fBehind->Lock);
  for (;;) {
    fBehind->FrontReady.wait(lock, [&] {
      return fBehind->Stopping || fBehind->FrontCanBeMade() ||
             (fBehind->Closing && fBehind->Queue.empty());
    });
    if (fBehind->Stopping || fBehind->Queue.empty())
      return;
    std::unique_ptr<TQVDataFileHandOver> write = std::move(fBehind->Queue.front());
    fBehind->Queue.pop_front();
    if (fBehind->NextToCompress > 0)
      --fBehind->NextToCompress;
    const bool failed = !fBehind->Error.isEmpty();
    lock.unlock();
    QString error;
    if (!failed && !write->Ready)
      error = Compress(*write);
    if (!failed && error.isEmpty())
      error = MakeOne(*write, folders);
    const qsizetype held = write->Held;
    write.reset();
    lock.lock();
    fBehind->KeepFirstError(error);
    fBehind->Bytes -= held;
    --fBehind->Unadopted;
    fBehind->Room.notify_one();
  }
}

// Runs the writer code into the hand-over's image, piece by piece as the
// content came, so the bytes are those of a writer in place.  Empty when
// the image is made (or the hand-over is a file already), else why not.
QString TQVDataFileBatch::Compress(TQVDataFileHandOver &AWrite) {
  if (AWrite.File)
    return {};
  AWrite.Image.reserve(kHeaderSize + AWrite.Content.size() + 64);
  TQVDataWriterStream writer(AWrite.FileName, AWrite.Header, AWrite.Image);
  if (writer.Write(nullptr, 0) == 0)
    AWrite.Replay([&writer](const char *data, qsizetype n) { return writer.Write(data, n) == n; });
  const bool made = writer.Finish();
  AWrite.Content = QByteArray();
  AWrite.Ends = {};
  return made ? QString() : writer.errorText();
}

// Creates the unpublished file of a compressed hand-over with its whole
// image in one write, and takes it; empty when taken, else why not.  The
// file is made relative to its folder's descriptor in AFolders: a batch
// makes thousands of files in a few folders.
QString TQVDataFileBatch::MakeOne(TQVDataFileHandOver &AWrite, TFolderHandles &AFolders) {
  std::unique_ptr<TUnpublishedFile> file = std::move(AWrite.File);
  QString error;
  if (!file)
    file = createUnpublishedFile(AWrite.FileName, error, [&](TUnpublishedFile &AFile) {
      TFolderRef folder = AFolders.Of(folderOf(QFile::encodeName(AWrite.FileName)));
      return folder && AFile.CreateIn(std::move(folder), AWrite.FileName);
    });
  if (!file)
    return describe(AWrite.FileName, TQVDataFileError::IoError, error);
  if (!AWrite.Image.isEmpty() && !file->WriteAt(0, AWrite.Image.constData(), AWrite.Image.size()))
    return describe(AWrite.FileName, TQVDataFileError::IoError,
                    withErrno(QStringLiteral("cannot write"), errno));
  Adopt(std::move(file), QFile::encodeName(AWrite.FileName));
  return {};
}

// Invariant 10.
bool TQVDataFileBatch::WaitForHandOvers() {
  if (!fBehind)
    return true;
  fBehind->Finish(false);
  if (fBehind->Error.isEmpty())
    return true;
  fErrorText = fBehind->Error;
  return false;
}

// What was handed over and not yet made goes; the files made go with
// Discard().
void TQVDataFileBatch::StopWriting() {
  if (!fBehind)
    return;
  fBehind->Finish(true);
  fBehind->Queue.clear();
}

// A later write of the same target wins, as it would outside a batch.
void TQVDataFileBatch::Adopt(std::unique_ptr<TUnpublishedFile> AFile, const QByteArray &ATarget) {
  std::unique_lock<std::mutex> lock;
  if (fBehind)
    lock = std::unique_lock(fBehind->Lock);
  const auto at = fPendingAt.constFind(ATarget);
  if (at != fPendingAt.cend()) {
    fPending[*at].File = std::move(AFile);
    return;
  }
  fPendingAt.insert(ATarget, fPending.size());
  fPending.push_back({std::move(AFile), ATarget});
}

// The files of one folder, linked by one publisher.
struct TQVDataFileBatch::TFolderFiles {
  const TOpenFolder *Folder;
  std::vector<TPending *> Files;
};

// Publishers take whole folders in turn; the first failure stops them all
// at their next file, and Discard() then finds what was linked.
struct TQVDataFileBatch::TPublishing {
  explicit TPublishing(const std::vector<TFolderFiles> &AFolders) : Folders(AFolders) {}
  void Run() {
    for (std::size_t at = Next++; at < Folders.size(); at = Next++)
      for (TPending *file : Folders[at].Files) {
        if (Stopped.load(std::memory_order_relaxed))
          return;
        if (!file->File->Publish())
          Fail(*file, errno);
      }
  }
  void Fail(const TPending &AFile, int AErrno) {
    const std::lock_guard lock(Lock);
    if (!Failed) {
      Failed = &AFile;
      FailedErrno = AErrno;
    }
    Stopped = true;
  }

  const std::vector<TFolderFiles> &Folders;
  std::atomic<std::size_t> Next{0};
  std::atomic<bool> Stopped{false};
  std::mutex Lock;
  const TPending *Failed = nullptr;
  int FailedErrno = 0;
};

bool TQVDataFileBatch::Commit() {
  End();
  const bool ok = WaitForHandOvers() && SyncAll() && PublishAll() && SyncFolders();
  if (!ok)
    Discard();
  fPending.clear();
  fPendingAt.clear();
  return ok;
}

// Invariant 5 before the moves, invariant 6 after them: the descriptors stay
// open until the end, and syncfs of any of them covers its filesystem.  The
// files of one folder share its filesystem, so one file per folder is asked
// for it: a batch holds thousands of files in a few folders.
bool TQVDataFileBatch::SyncAll() {
  std::vector<QByteArrayView> folders;
  std::vector<int> fds;
  for (const TPending &file : fPending) {
    const QByteArrayView folder =
        QByteArrayView(file.Target).first(std::max<qsizetype>(file.Target.lastIndexOf('/'), 0));
    if (std::find(folders.rbegin(), folders.rend(), folder) != folders.rend())
      continue;
    folders.push_back(folder);
    fds.push_back(file.File->Handle());
  }
  int failed = -1;
  if (SyncFileSystemsOf(fds, failed))
    return true;
  for (const TPending &file : fPending)
    if (file.File->Handle() == failed)
      return Fail(file.Target, QStringLiteral("cannot sync"));
  return false;
}

// Each file is linked relative to the folder it was made in, which it holds
// open: a batch publishes thousands of files into a few folders, and a link
// relative to its folder looks up one name.  A folder's entries are locked
// while a link adds one, so links into one folder wait on each other and
// links into different folders do not: the folders' files are linked side
// by side, a folder's on one thread.
bool TQVDataFileBatch::PublishAll() {
  std::vector<TFolderFiles> folders;
  for (TPending &file : fPending) {
    const TOpenFolder *folder = file.File->Folder().get();
    auto at = std::find_if(folders.begin(), folders.end(), [folder](const TFolderFiles &AFolder) {
      return AFolder.Folder == folder;
    });
    if (at == folders.end())
      at = folders.insert(folders.end(), TFolderFiles{folder, {}});
    at->Files.push_back(&file);
  }
  TPublishing publishing(folders);
  // The calling thread is one of the publishers.
  const std::size_t publishers = std::min<std::size_t>(folders.size(), kPublishers);
  std::vector<std::thread> helpers;
  try {
    while (helpers.size() + 1 < publishers)
      helpers.emplace_back([&publishing] { publishing.Run(); });
  } catch (const std::system_error &) {
    // Fewer publishers only cost time.
  }
  publishing.Run();
  for (std::thread &helper : helpers)
    helper.join();
  if (!publishing.Failed)
    return true;
  errno = publishing.FailedErrno;
  return Fail(publishing.Failed->Target, QStringLiteral("cannot publish"));
}

// Invariant 6: the names published last.
bool TQVDataFileBatch::SyncFolders() {
  std::vector<const TOpenFolder *> synced;
  for (const TPending &file : fPending) {
    const TOpenFolder *folder = file.File->Folder().get();
    if (std::find(synced.rbegin(), synced.rend(), folder) != synced.rend())
      continue;
    if (::fsync(folder->Fd()) != 0)
      return Fail(folderOf(file.Target), QStringLiteral("cannot sync folder"));
    synced.push_back(folder);
  }
  return true;
}

// Invariant 7: what was published was absent before, what was not goes
// with its file.
void TQVDataFileBatch::Discard() {
  for (const TPending &file : fPending)
    if (file.File && file.File->Published())
      ::unlinkat(file.File->Folder()->Fd(),
                 file.Target.constData() + file.Target.lastIndexOf('/') + 1, 0);
  fPending.clear();
  fPendingAt.clear();
}

void TQVDataFileBatch::End() {
  if (fOpen && tCurrentBatch == this)
    tCurrentBatch = fOuter;
  fOpen = false;
}

bool TQVDataFileBatch::Fail(const QByteArray &AFile, const QString &AWhat) {
  fErrorText =
      describe(QFile::decodeName(AFile), TQVDataFileError::IoError, withErrno(AWhat, errno));
  return false;
}

// ---------------------------------------------------------------------------
// Whole-file helpers

bool QVWriteDataFile(const QString &fileName, std::uint16_t dataType, const QByteArray &content,
                     std::uint8_t encryptFlag, QString *errorText) {
  TQVDataWriterStream writer(dataType, fileName);
  writer.Header()->HeaderData.EncryptFlag = encryptFlag;
  writer.Write(content);
  const bool ok = writer.Finish();
  if (!ok && errorText)
    *errorText = writer.errorText();
  return ok;
}

TQVDataFileContent QVReadDataFile(const QString &fileName, std::int64_t maxSize) {
  TQVDataFileContent result;
  TQVDataReaderStream reader(fileName);
  if (reader.EnsureInitialized() && reader.ActualSize() > maxSize) {
    result.error = TQVDataFileError::TooLarge;
    result.errorText = describe(fileName, result.error,
                                QStringLiteral("%1 content bytes, at most %2 are read whole")
                                    .arg(reader.ActualSize())
                                    .arg(maxSize));
    result.header = reader.Header();
    return result;
  }
  reader.ReadAll(result.content);
  result.error = reader.error();
  result.errorText = reader.errorText();
  result.header = reader.Header();
  return result;
}
