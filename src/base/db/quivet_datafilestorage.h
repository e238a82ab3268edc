// The container file that holds the body of every note and every attachment.
//
// On-disk layout (all integers little-endian, header packed, 128 bytes):
//
//   offset width field             value written
//      0     8   Signature         54 0B 16 51 56 45 4E 00
//      8     2   MajorDataVersion  5 (the only major version read back)
//     10     2   MinorDataVersion  620 (any minor version is read back)
//     12     2   DataType          258 note body (UTF-16LE text), 259 attachment
//     14     1   CompressFlag      1: body is a zlib stream (RFC 1950); 0: raw
//     15     1   EncryptFlag       1 marks an encrypted note; never encrypts
//     16     2   Flags             0
//     18     4   ContentLength     content bytes BEFORE compression
//     22   106   Reserve           zero
//    128   ...   body
//
// Writing (TQVDataWriterStream).  Nothing touches the disk until the first
// Write.  That Write creates the target's folders (0700) and a temporary file
// "<target>.XXXXXX.tmp" of a unique name beside the target (0600, O_EXCL,
// held by the writer: heldtempfile.h), so that two writers never share a
// temporary file, not even the normal ("N.db") and pending ("N.up") body of
// one note.  A compressed body of up to 1 MiB (kWholeLimit) is kept in
// memory and deflated at its end in one call over the whole buffer
// (libdeflate: the same zlib stream at the same level as zlib's, for half to
// two thirds of its work), then written in one write with its final header.
// A longer one streams through zlib: the header goes out with ContentLength
// 0, the content through deflate; the end of the content ends the zlib
// stream and rewrites the header with the final length.  Its output is held
// in memory up to 128 KiB with the header before it is written.  Which of the
// two made a body depends only on its length and its first piece, never on
// where it is written.  Finish() fsyncs the file, renames it over the target
// in one step (its lock still held, heldtempfile.h) and fsyncs the folder.
// Invariants:
//   1. The target holds either its old content or the complete new file;
//      rename(2) replaces it atomically, there is no moment without a file.
//   2. The target is replaced only when every write, the flush and the fsync
//      succeeded; after any failure the temporary file is removed, the target
//      is left as it was and Finish() returns false with error() set.
//   3. ContentLength never wraps: content past 4 GiB - 1 bytes fails the
//      writer (TooLarge).
//   4. Only Finish() publishes: a writer destroyed unfinished removes its
//      temporary file and leaves the target as it was, so a caller that stops
//      early on an error never replaces a good file with a partial one.  A
//      writer killed with its process leaves its temporary file;
//      QVRemoveWriterLeftovers removes those of a folder when its owner next
//      opens it.
//
// Batches (TQVDataFileBatch).  One fsync per file bounds a bulk writer such as
// an import to a few files a second, so a bulk writer opens a batch on its
// thread.  A writer of that thread whose target does not exist when it opens
// writes a file without a name (TUnpublishedFile, heldtempfile.h: O_TMPFILE,
// or a held "<target>.XXXXXX.part" where the file system has none), and
// hands it unsynced to the batch; the target stays absent until Commit(),
// which
//   5. syncs every such file (one syncfs(2) per filesystem) BEFORE any of them
//      is linked under its target, so a name never shows content that could
//      still be lost;
//   6. links each under its target without ever replacing a file (a target
//      that appeared meanwhile fails the batch; the files of different
//      folders are linked side by side), then syncs each of their
//      folders (fsync(2)) so the names last: their content is durable already,
//      and a second syncfs would also wait for the files other writers (the
//      next batch among them) are writing meanwhile; a caller commits the database rows that name
//      the files only after a true Commit();
//   7. publishes all or nothing: a failed Commit() removes the targets it had
//      made and every unpublished file, as does a batch destroyed uncommitted;
//      the targets it never made were absent, so no stored file changes.
// A writer whose target exists takes the path above as if no batch were open.
// A writer whose batch ended while it was open publishes its new file itself,
// synced first.  A batch ended on its thread (End()) takes nothing more from
// it, so the thread can open the next batch and write on while another
// thread commits the ended one.
//
// Writing behind (a batch made with TWrites::Behind).  Nobody sees a batch's
// new files before its Commit(), so their making need not hold up the
// writing thread: a writer of that thread whose target does not exist keeps
// its header and content in memory and touches no file; Finish() hands them
// to the batch.  The batch's own threads (started at the first hand-over)
// make the file in two stages: compressors (kCompressors of them) run each
// hand-over through a writer of their own into a complete image in memory,
// in the same pieces, so the bytes are those of a writer in place;
// one maker then creates each unpublished file and puts its image there in
// one write.  Compressing is most of the work and runs side by side; making
// files stays on one thread, since the file system serialises the creation
// of files in a folder and more makers only wait on each other.  Then
//   8. hand-overs are made into files and taken in the order of their
//      Finish(), whatever order their compression ends in, so the last write
//      of a target wins as in place;
//   9. a writer whose content outgrows 1 MiB (kKeptLimit) writes its file
//      itself and hands over the finished file in the same order; the
//      content handed over and not yet made into a file (an image counted
//      as the content it was made of) stays under 32 MiB
//      (kHandedOverLimit): a Finish() waits for room;
//  10. Commit() waits until every hand-over is written before invariant 5;
//      a hand-over that could not be written fails the Commit(), naming its
//      file, and nothing of the batch is published (invariant 7);
//  11. a writer whose batch ended while it kept its content writes and
//      publishes its file at Finish() as a writer in place would;
//  12. whether a target exists is told by a listing of its folder, read once
//      per batch at the first target in it, not by a look-up per file: no
//      other writer makes the names of a bulk writer's new notes while it
//      holds them, and a name made all the same fails the Commit
//      (invariant 6) rather than being replaced.  A name the listing shows
//      (or a folder that cannot be listed) is looked up as before.  A batch
//      in place (the sync's bulk downloads) tells it the same way, once a
//      few targets in the folder were looked up one by one.
//
// Reading (TQVDataReaderStream).  EnsureInitialized() opens the file once and
// checks the header; a file that does not exist reads as empty (true, with
// error() Missing so that callers can tell it from a real empty content).  A
// header that is short, carries a wrong signature, a major version other than
// 5, an unknown CompressFlag or (raw bodies) a length that disagrees with the
// file is rejected: EnsureInitialized() is false, the content reads as empty
// and error() says why.  Faults inside a compressed body surface from Read as
// -1: a damaged stream (CorruptBody), a stream cut short (TruncatedBody) or a
// stream whose inflated length differs from ContentLength (LengthMismatch).
// The read that reaches ContentLength also checks the end of the zlib stream
// and its checksum, so content is never reported whole before it is verified.
// No function here throws.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

static_assert(std::endian::native == std::endian::little,
              "the container header is written byte for byte as little-endian");

inline constexpr std::uint16_t QV_DATATYPE_NOTE = 258;
inline constexpr std::uint16_t QV_DATATYPE_ATTACHMENT = 259;
inline constexpr std::uint16_t QV_DATAFILE_MAJOR_VERSION = 5;
inline constexpr std::uint16_t QV_DATAFILE_MINOR_VERSION = 620;

#pragma pack(push, 1)
struct TQVV5HeaderData {
  std::uint8_t Signature[8];
  std::uint16_t MajorDataVersion;
  std::uint16_t MinorDataVersion;
  std::uint16_t DataType;
  std::uint8_t CompressFlag;
  std::uint8_t EncryptFlag;
  std::uint16_t Flags;
  std::uint32_t ContentLength;
};

// Aligned so that every field but ContentLength (offset 18) sits on its
// natural boundary; read ContentLength by value, never bind a reference to it.
struct alignas(8) TQVV5FileHeader {
  TQVV5HeaderData HeaderData;
  std::uint8_t Reserve[106];
};
#pragma pack(pop)

static_assert(sizeof(TQVV5HeaderData) == 22);
static_assert(sizeof(TQVV5FileHeader) == 128);
static_assert(offsetof(TQVV5HeaderData, MajorDataVersion) == 8);
static_assert(offsetof(TQVV5HeaderData, DataType) == 12);
static_assert(offsetof(TQVV5HeaderData, CompressFlag) == 14);
static_assert(offsetof(TQVV5HeaderData, Flags) == 16);
static_assert(offsetof(TQVV5HeaderData, ContentLength) == 18);
static_assert(offsetof(TQVV5FileHeader, Reserve) == 22);

using PQVV5FileHeader = TQVV5FileHeader *;

// Why a container could not be written or read.  Missing is not a failure: a
// file that does not exist reads as empty content.
enum class TQVDataFileError {
  None,
  Missing,
  IoError,
  ShortHeader,
  BadSignature,
  BadVersion,
  BadCompressFlag,
  LengthMismatch,
  CorruptBody,
  TruncatedBody,
  TooLarge,
  InvalidArgument,
};

// A fixed English description of the error, for logs and messages.
QString QVDataFileErrorText(TQVDataFileError error);

// Removes the temporary files of killed writers below AFolder (its
// subfolders too) that no live writer holds; answers how many went.
int QVRemoveWriterLeftovers(const QString &AFolder);
// Whether AName (a file name without its folder) has the form of a writer's
// temporary file; such a file is removed only while no writer holds it.
bool QVIsWriterTempName(const QString &AName);

enum class TQVSeekOrigin { Begin, Current, End };

class TQVDataFileBatch;
class TFolderHandles;
class TUnpublishedFile;
struct TQVDataFileHandOver;

class TQVDataWriterStream {
public:
  // Fills the header (signature, 5, 620, ADataType, compressed); touches no file.
  TQVDataWriterStream(std::uint16_t ADataType, const QString &fileName);
  // Without Finish() the target is left as it was (invariant 4).
  ~TQVDataWriterStream();

  TQVDataWriterStream(const TQVDataWriterStream &) = delete;
  TQVDataWriterStream &operator=(const TQVDataWriterStream &) = delete;

  // The header to be written; set EncryptFlag (or CompressFlag 0 for a raw
  // body) before the first Write.  ContentLength is kept by the writer.
  PQVV5FileHeader Header() { return &fHeader; }

  // Appends Count content bytes; the first call opens the output even for
  // Count 0.  Returns Count, or -1 once the writer has failed.
  std::int64_t Write(const void *Buffer, std::int64_t Count);
  bool Write(const QByteArray &data);

  // A writer does not move: always 0.
  std::int64_t Seek(std::int64_t, TQVSeekOrigin) { return 0; }
  std::int64_t Read(void *, std::int64_t) = delete;

  // Ends the content before Finish(): completes the compressed body and the
  // header, so that Finish() only publishes.  A writer that saves under a
  // lock does the compressing before it takes the lock.  Writes after it
  // fail; true while nothing failed.
  bool EndContent();

  // Completes the file and moves it over the target.  True when the target
  // now holds the new content, or when nothing was ever written (the target
  // is then untouched); in a batch, when the batch holds the completed file
  // for its Commit().  A second call returns the first call's result.
  bool Finish();

  TQVDataFileError error() const { return fError; }
  QString errorText() const { return fErrorText; }
  const QString &fileName() const { return fFileName; }

private:
  friend class TQVDataFileBatch;
  // A compressor of a batch: it writes the whole file, header and body,
  // into AImage and touches no file.
  TQVDataWriterStream(const QString &fileName, const TQVV5FileHeader &AHeader, QByteArray &AImage);

  bool openOutput();
  bool startKeeping();
  bool createTemporary(const QByteArray &ATarget);
  bool createUnpublished();
  bool startBody();
  bool keepContent(const void *Buffer, std::int64_t Count);
  bool writeKept();
  bool finishKept();
  bool appendContent(const void *Buffer, std::int64_t Count);
  bool startStreaming();
  bool deflateContent(const char *data, std::size_t size);
  bool writeWhole();
  bool deflatePump(int flush);
  bool writeHeld();
  bool appendToFile(const char *data, std::size_t size);
  bool commit();
  bool completeBody();
  bool publishNew();
  bool fail(TQVDataFileError error, const QString &detail);
  void discardTemporary();

  struct Deflater;

  QString fFileName;
  QString fTempName;
  // The new file of a batch's writer; fFd is its descriptor.
  std::unique_ptr<TUnpublishedFile> fNewFile;
  // The content of a writer that writes behind, until Finish() hands it over.
  std::unique_ptr<TQVDataFileHandOver> fKept;
  // Set for a batch's compressor: where the file's bytes go instead.
  QByteArray *fImage = nullptr;
  TQVV5FileHeader fHeader;
  int fFd = -1;
  // A compressed body up to kWholeLimit, kept for one deflate at its end;
  // the deflater streams a longer one.
  QByteArray fWhole;
  std::unique_ptr<Deflater> fDeflater;
  bool fCompressing = false; // the body is a zlib stream
  bool fPacked = false;      // the first Write looked packed: stored blocks
  bool fOpened = false;
  bool fEnded = false;      // EndContent() completed the body
  bool fHeaderHeld = false; // the header waits in the deflater's held output
  bool fFinished = false;
  bool fResult = false;
  TQVDataFileError fError = TQVDataFileError::None;
  QString fErrorText;
};

// Container writes of one thread made durable together (invariants 5-7).
// A batch belongs to the thread that opened it and is current there from its
// construction to its End(), Commit() or destruction, whichever comes first.
// Once ended on that thread, it may be committed or destroyed on another.
class TQVDataFileBatch {
public:
  // Where the new files of the batch's writers are made: by the writers
  // themselves, or behind them on the batch's own threads (invariants 8-11).
  enum class TWrites { InPlace, Behind };

  explicit TQVDataFileBatch(TWrites AWrites = TWrites::InPlace);
  // Without a true Commit() nothing of the batch is published (invariant 7);
  // the batch's threads are stopped and joined first.
  ~TQVDataFileBatch();

  TQVDataFileBatch(const TQVDataFileBatch &) = delete;
  TQVDataFileBatch &operator=(const TQVDataFileBatch &) = delete;

  // Syncs, publishes and syncs again; true when every file of the batch is
  // durably in place.  Ends the batch either way.
  bool Commit();
  // Takes no more of the opening thread's writes; call it on that thread.
  // The files taken wait for Commit() or the destructor.
  void End();
  QString errorText() const { return fErrorText; }
  // Files waiting for Commit(), each holding a descriptor, or handed over
  // to be written (one written a moment ago may count twice).
  std::size_t Size() const;
  // True when the listing of ATarget's folder (invariant 12) has no such
  // name; false when it has, the folder cannot be listed, or it is not
  // listed yet: then only a look-up tells.  On the opening thread.
  bool KnownAbsent(const QByteArray &ATarget);

  // The batch open on the calling thread, or nullptr.
  static TQVDataFileBatch *Current();

private:
  friend class TQVDataWriterStream;
  struct TPending {
    std::unique_ptr<TUnpublishedFile> File;
    QByteArray Target;
  };

  struct TBehind;
  struct TFolderFiles;
  struct TPublishing;

  bool WritesBehind() const { return fBehind != nullptr; }
  void Take(std::unique_ptr<TUnpublishedFile> AFile, const QString &AFileName);
  // Makes AFile, the new file of AFileName, for a writer of the opening
  // thread; false with errno set.
  bool CreateInFolder(TUnpublishedFile &AFile, const QString &AFileName);
  void Adopt(std::unique_ptr<TUnpublishedFile> AFile, const QByteArray &ATarget);
  void HandOver(std::unique_ptr<TQVDataFileHandOver> AWrite);
  void CompressHandedOver();
  void MakeHandedOver();
  static QString Compress(TQVDataFileHandOver &AWrite);
  QString MakeOne(TQVDataFileHandOver &AWrite, TFolderHandles &AFolders);
  bool WaitForHandOvers();
  void StopWriting();
  bool SyncAll();
  bool PublishAll();
  bool SyncFolders();
  void Discard();
  bool Fail(const QByteArray &AFile, const QString &AWhat);

  // What the batch knows of the names in one folder (invariant 12).
  struct TFolderLookups {
    int Asked = 0; // in place: targets asked about before the listing
    // Unset until listed; nullopt for a folder that could not be listed.
    std::optional<std::optional<QSet<QByteArray>>> Listed;
  };
  // In place, a folder is listed from this target on: a batch of a few
  // files (a run that brings one note) pays a look-up per file, not a
  // listing of the whole folder.
  static constexpr int kLookupsBeforeListing = 8;

  // Null for a batch in place.
  std::unique_ptr<TBehind> fBehind;
  QHash<QByteArray, TFolderLookups> fLookups; // the opening thread's alone
  // The folders the opening thread's writers made files in; its alone too.
  std::unique_ptr<TFolderHandles> fFolders;
  std::vector<TPending> fPending;
  // Where each target stands in fPending: a batch takes thousands of files,
  // and comparing each new one with all those before made taking them
  // quadratic.
  QHash<QByteArray, std::size_t> fPendingAt;
  TQVDataFileBatch *fOuter = nullptr;
  bool fOpen = true;
  QString fErrorText;
};

class TQVDataReaderStream {
public:
  // Remembers the name; opens nothing.
  explicit TQVDataReaderStream(const QString &fileName);
  ~TQVDataReaderStream();

  TQVDataReaderStream(const TQVDataReaderStream &) = delete;
  TQVDataReaderStream &operator=(const TQVDataReaderStream &) = delete;

  // Opens and checks the file on the first call.  True for a good header and
  // for a file that does not exist (error() Missing, empty content).
  bool EnsureInitialized();

  // ContentLength of a good header, else 0.
  std::int64_t ActualSize();
  // The header read; all zero when the file is missing or was rejected.
  const TQVV5FileHeader &Header();

  // Up to Count content bytes; 0 at the end, when Count <= 0 or when the file
  // is missing or was rejected; -1 once the body turned out damaged.
  std::int64_t Read(void *Buffer, std::int64_t Count);
  // Moves within [0, ActualSize] and returns the new position, -1 outside
  // it.  Seek(0, End) only answers ActualSize and does not move, so the size
  // can be asked for before reading.  Moving backwards in a compressed body
  // inflates again from its start.
  std::int64_t Seek(std::int64_t Offset, TQVSeekOrigin Origin);
  std::int64_t Write(const void *, std::int64_t) = delete;

  // Reads the remaining content; false (and error() set) when the header was
  // rejected or the body is damaged.  A missing file gives true and nothing.
  bool ReadAll(QByteArray &content);

  bool exists();
  // The open file after EnsureInitialized(), else -1; reading never moves its
  // offset (pread), so a copier can read the raw file through it.
  int handle() const { return fFd; }
  TQVDataFileError error() const { return fError; }
  QString errorText() const { return fErrorText; }
  const QString &fileName() const { return fFileName; }

private:
  bool initialize();
  bool openFile();
  bool readHeader();
  bool checkHeader();
  std::int64_t readRaw(char *Buffer, std::int64_t Count);
  std::int64_t readCompressed(char *Buffer, std::int64_t Count);
  bool inflateInto(char *Buffer, std::size_t Count, std::size_t &produced);
  bool refillInput();
  bool verifyStreamEnd();
  bool skipTo(std::int64_t target);
  bool restartBody();
  bool bodyFailed() const;
  bool reject(TQVDataFileError error, const QString &detail);
  bool bodyFault(TQVDataFileError error, const QString &detail);

  struct Inflater;

  QString fFileName;
  int fFd = -1;
  TQVV5FileHeader fHeader;
  std::unique_ptr<Inflater> fInflater;
  bool fInitDone = false;
  bool fInitResult = false;
  bool fEndVerified = false;
  std::int64_t fPosition = 0;
  std::int64_t fBodySize = 0;
  TQVDataFileError fError = TQVDataFileError::None;
  QString fErrorText;
};

// What reading a whole container gives.  ok() is also true for a missing
// file, whose content is empty; exists() tells the two apart.
struct TQVDataFileContent {
  TQVDataFileError error = TQVDataFileError::None;
  QString errorText;
  TQVV5FileHeader header{};
  QByteArray content;

  bool ok() const { return error == TQVDataFileError::None || error == TQVDataFileError::Missing; }
  bool exists() const { return error != TQVDataFileError::Missing; }
};

// Writes content as one container (EncryptFlag as given) and commits it.
// False, with errorText filled when given, when the target was not replaced.
bool QVWriteDataFile(const QString &fileName, std::uint16_t dataType, const QByteArray &content,
                     std::uint8_t encryptFlag = 0, QString *errorText = nullptr);

// The most content bytes a whole-file read takes in by default.
inline constexpr std::int64_t QVDataFileReadMax = 256 * 1024 * 1024;

// Reads a whole container.  One whose header declares more than maxSize
// content bytes is not read: error TooLarge, empty content, the header kept.
TQVDataFileContent QVReadDataFile(const QString &fileName,
                                  std::int64_t maxSize = QVDataFileReadMax);
