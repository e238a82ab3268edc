// The own export container ("SFDS"): one file holding named entries.
//
// Layout (little-endian; positions are offsets from the start of the file):
//
//   0   83 bytes  header
//         0  5  ".SFDS"            25 1  complete flag (0 while writing)
//         5  4  version 0x06B10903 26 4  entry count
//         9 16  format GUID (zero) 30 4  reserved 0
//        34  8  entry-table start  42 8  entry-table end (one past)
//        50  1  table compression  51 16 MD5 of the table bytes
//        67  8  creation time (day-count double, local time)
//        75  8  metadata position (83)
//   83  metadata: Title, Subject, Author (strings), Version (integer),
//       Maker (string), MakerVersion (integer), KeyWords, Comments
//       (strings), extra-info count and fields (sfds_streamingutils.h);
//       written empty, 18 bytes, so entry data starts at 101
//  101  entry data, one entry after another, nothing between them
//       entry table: per entry "SFDS", FileName, FileSize, FileAttributes,
//       StartPosition, EndPosition, CompressionFormat, CompressionLevel,
//       16 raw bytes of the entry's MD5, ExtraDataStr, ExtraDataInt
//
// Writer states: Open --OpenStream--> Entry open --OpenStream/Close-->
// ... --Close--> Closed.  The writer works on a new file that has no name
// yet (heldtempfile.h); Close writes the table and the final header
// (complete flag last), syncs it and links it in under the target's name
// (inside a qvplatform::TDeferredSync scope the sync is left to the scope's
// end).  A writer destroyed before Close, or whose Close failed, leaves no
// file behind: a reader never meets a half-written container under the
// target's name.  An existing file under that name is never replaced: Close
// fails instead.  A writer made on an export folder (writefolder.h) makes
// its file in that folder and Close gives it the folder's first free name.
//
// Reader: the constructor parses the header, metadata and table and raises
// ESFDSException (messages in sfds_consts.h) for anything it cannot trust:
// a wrong magic or version, an incomplete file, a table whose MD5 does not
// match, a record without its marker, an entry whose place lies outside the
// file or whose size disagrees with its place.  Entry data is read through
// windows over a new handle of the file, so entries stream and no entry is
// held in memory.  Extraction checks each entry's MD5 and replaces the disk
// file only when the whole entry arrived with a matching digest.
//
// No compressor is registered: every entry and the table are stored, and an
// entry or table with another compression id is refused on reading.
#pragma once

#include "exchange/sfds_streamingutils.h"

#include "base/db/heldtempfile.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCryptographicHash;
class TWriteFolder;

namespace sfds {

inline constexpr uint32_t FormatVersion = 0x06B10903;
inline constexpr int HeaderSize = 83;
inline constexpr int CopyBlockSize = 32768;
// The largest entry table a reader takes in (it is read whole to be digested).
inline constexpr int64_t MaxTableBytes = 64 * 1024 * 1024;

// Result codes of the copy operations.
enum : int {
  sfdsOK = 0,
  sfdsNoMemory = 11,
  sfdsMD5Mismatch = 13,
  sfdsNoEntry = 15,
  sfdsCannotOpenFile = 16,
  sfdsReadFailed = 18,
  sfdsWriteFailed = 19,
  sfdsCancelled = 21
};

} // namespace sfds

struct SFDS_FileEntryRecord {
  QString FileName;
  QString OriginalFileName;
  int64_t FileSize = 0;
  int32_t FileAttributes = 0;
  int64_t StartPosition = 0;
  int64_t EndPosition = 0;
  uint8_t CompressionFormat = 0;
  uint8_t CompressionLevel = 0;
  QByteArray MD5Digest; // 16 bytes
  QString ExtraDataStr;
  int32_t ExtraDataInt = 0;
};

// The metadata block; extra-info fields are read past and counted.
struct TSFDSMetadata {
  QString Title, Subject, Author;
  int32_t Version = 0;
  QString Maker;
  int32_t MakerVersion = 0;
  QString KeyWords, Comments;
  int32_t ExtraInfoCount = 0;
};

class TSFDS_FileEntrys {
public:
  // The first entry whose name equals AFileName without regard to case.
  const SFDS_FileEntryRecord *FindEntry(const QString &AFileName) const;
  int IndexOf(const QString &AFileName) const;
  bool FileExists(const QString &AFileName) const { return FindEntry(AFileName) != nullptr; }
  int Count() const { return static_cast<int>(fItems.size()); }
  const SFDS_FileEntryRecord &operator[](int AIndex) const { return fItems[AIndex]; }
  void Add(SFDS_FileEntryRecord ARecord) { fItems.push_back(std::move(ARecord)); }

private:
  std::vector<SFDS_FileEntryRecord> fItems;
};

// Called after every copied block: the block's bytes, the total, the bytes
// done, the cancel flag.
using TSFDSProgressEvent =
    std::function<void(int64_t ABlock, int64_t ATotal, int64_t ADone, bool &ACancel)>;

class TSFDSFileWriter {
public:
  // Starts the container for AFileName: header with placeholders and the
  // empty metadata block.  Raises ESFDSException when the file cannot be made.
  explicit TSFDSFileWriter(const QString &AFileName);
  // The same for a new file of AFolder, named AStem + AExt or the first free
  // numbered name when Close puts it in place; AFolder outlives the writer.
  TSFDSFileWriter(TWriteFolder &AFolder, const QString &AStem, const QString &AExt);
  ~TSFDSFileWriter();
  TSFDSFileWriter(const TSFDSFileWriter &) = delete;
  TSFDSFileWriter &operator=(const TSFDSFileWriter &) = delete;

  // Closes the open entry and opens a new one at the end.
  void OpenStream(const QString &AFileName, int32_t AFileAttributes = 0,
                  const QString &AExtraDataStr = {}, int32_t AExtraDataInt = 0);
  // Into the open entry: ACount, or -1 when the file did not take the
  // bytes; raises without an entry, or after Close.
  qint64 Write(const char *ABuffer, qint64 ACount);
  // Copies a disk file into a new entry named AFileName; a result code.
  int WriteFile(const QString &ADiskFileName, const QString &AFileName, bool AThrowExceptions,
                const TSFDSProgressEvent &AProgress = {});
  // Copies the rest of AStream into a new entry; a result code.
  int WriteStream(QIODevice *AStream, const QString &AFileName, bool AThrowExceptions,
                  const TSFDSProgressEvent &AProgress = {});
  // Copies the whole file open as AHandle into a new entry; a result code.
  // Reads with pread(2): the handle's offset does not move.
  int WriteHandle(int AHandle, const QString &AFileName, bool AThrowExceptions);
  // Writes the table and the final header and puts the file in place; a
  // second call does nothing.  Raises when the file could not be completed
  // or the target's name is taken (nothing is left or replaced then).
  void Close();
  bool Closed() const { return fClosed; }
  const TSFDS_FileEntrys &FileEntrys() const { return fFileEntrys; }

private:
  // Writes the placeholder header and the empty metadata.
  void Start();
  void WriteBytes(const QByteArray &ABytes);
  bool Append(const char *AData, qint64 ACount);
  bool WritePending();
  void PutAt(int64_t AOffset, const QByteArray &ABytes);
  int64_t Position() const { return fWritten + fPending.size(); }
  void CloseEntry();
  QByteArray BuildTable() const;
  void WriteFinalHeader(const QByteArray &ATable, int64_t ATableStart, int64_t ATableEnd);
  // Reads up to CopyBlockSize bytes of the source at an offset: the count,
  // 0 at its end, -1 on an error.
  using TBlockReader = std::function<qint64(char *ABuffer, int64_t AOffset)>;
  int CopyIntoEntry(const TBlockReader &ARead, int64_t ATotal, const QString &AFileName,
                    bool AThrowExceptions, const TSFDSProgressEvent &AProgress);

  QString fTargetName;
  // The export folder Close publishes into, or nullptr: by fTargetName.
  TWriteFolder *fFolder = nullptr;
  QString fStem;
  QString fExt;
  TUnpublishedFile fNewFile;
  // Bytes not yet handed to fNewFile (at most about WriteRunBytes), after the
  // fWritten bytes that were.
  QByteArray fPending;
  int64_t fWritten = 0;
  TSFDS_FileEntrys fFileEntrys;
  std::optional<SFDS_FileEntryRecord> fThisEntry;
  std::unique_ptr<QCryptographicHash> fDigest;
  int64_t fFileSize = 0;
  bool fClosed = false;
};

class TSFDSFileReader {
public:
  // Opens and parses AFileName; raises ESFDSException when it is not a
  // container this reader can trust (see the head comment).
  explicit TSFDSFileReader(const QString &AFileName);
  ~TSFDSFileReader();
  TSFDSFileReader(const TSFDSFileReader &) = delete;
  TSFDSFileReader &operator=(const TSFDSFileReader &) = delete;

  const TSFDS_FileEntrys &FileEntrys() const { return fFileEntrys; }
  int FileCount() const { return fFileEntrys.Count(); }
  int64_t AllFilesSize() const { return fAllFilesSize; }
  double TimeCreate() const { return fTimeCreated; }
  const TSFDSMetadata &Metadata() const { return fMetadata; }

  // A new read-only stream over entry AIndex (the caller owns it); raises
  // for a missing entry or one stored with an unknown compression.
  std::unique_ptr<QIODevice> OpenStream(int AIndex, int64_t &AStreamSize);
  // Copies the first entry named AFileName (case ignored) to ADiskFileName,
  // making its folders; a result code.
  int ExtractFile(const QString &AFileName, const QString &ADiskFileName, bool AThrowExceptions,
                  const TSFDSProgressEvent &AProgress = {});
  // Copies entry AIndex into AStream (nullptr with ATest: only checked); a
  // result code.
  int ExtractToStream(int AIndex, QIODevice *AStream, bool ATest, bool AThrowExceptions,
                      const TSFDSProgressEvent &AProgress = {});

private:
  void Parse();
  void ParseMetadata(int64_t AMetadataPos, int64_t ATableStart);
  void ParseTable(const QByteArray &ATable, int32_t ACount);
  SFDS_FileEntryRecord ReadRecord(sfds::TValueReader &AReader);
  [[noreturn]] void Fail(const char *AMessage) const;
  int CopyEntry(int AIndex, QIODevice *ATarget, const QString &ADiskName, bool AThrowExceptions,
                const TSFDSProgressEvent &AProgress);

  QString fFileName;
  int64_t fFileSizeOnDisk = 0;
  TSFDS_FileEntrys fFileEntrys;
  int64_t fAllFilesSize = 0;
  double fTimeCreated = 0;
  TSFDSMetadata fMetadata;
};
