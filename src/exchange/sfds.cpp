// The own export container: writer, reader and entry windows; see sfds.h.
#include "exchange/sfds.h"

#include "base/db/writefolder.h"
#include "exchange/sfds_consts.h"

#include "base/files/quivet_pathname.h"
#include "base/model/qvbase_datetime.h"
#include "platform/filesync.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include <unistd.h>

using namespace sfds;

namespace {

constexpr char Magic[] = ".SFDS";
constexpr int MagicSize = 5;
constexpr char RecordMarker[] = "SFDS";
constexpr int RecordMarkerSize = 4;
// Offsets follow from PlaceholderHeader: 5 bytes of magic, 4 of version and 16 of GUID put the
// complete flag at 25 and the entry count at 26.
constexpr int OffsetComplete = 25;
constexpr int OffsetCount = 26;
constexpr int64_t MaxMetadataBytes = 16 * 1024 * 1024;
// The writer hands its bytes to the file in runs of at least this size, so a
// small container (the usual exported note) is written in one call.
constexpr qsizetype WriteRunBytes = 256 * 1024;

// The value's bytes go in as they lie in memory, which is little-endian order on a little-endian
// machine; ReadLEAt takes them back the same way.
template <class T> void AppendLE(QByteArray &AData, T AValue) {
  AData.append(reinterpret_cast<const char *>(&AValue), sizeof(T));
}

// Copied with memcpy because header fields are not aligned; the table start, eight bytes long,
// sits at offset 34. The caller must have made sure that AOffset plus the size of T lies within
// AData.
template <class T> T ReadLEAt(const QByteArray &AData, int AOffset) {
  T value;
  std::memcpy(&value, AData.constData() + AOffset, sizeof(T));
  return value;
}

// The metadata block the system writes: every field empty or 0, no extra
// information.
QByteArray EmptyMetadata() {
  // The order and types of these nine values must match what ParseMetadata reads: title, subject,
  // author, version, maker, maker version, key words, comments and the number of extra fields.
  TValueWriter writer;
  writer.WriteString({});
  writer.WriteString({});
  writer.WriteString({});
  writer.WriteInteger(0);
  writer.WriteString({});
  writer.WriteInteger(0);
  writer.WriteString({});
  writer.WriteString({});
  writer.WriteInteger(0);
  return writer.Data();
}

// The layout Parse reads by fixed offsets: count 26, reserved 30, table start 34, table end 42,
// table compression 50, digest 51, creation time 67, metadata position 75. A field added or
// resized here moves the ones after it and breaks those offsets. The zero flag makes Parse refuse
// a container that was never closed.
QByteArray PlaceholderHeader() {
  QByteArray header;
  header.append(Magic, MagicSize);
  AppendLE<uint32_t>(header, FormatVersion);
  header.append(QByteArray(16, '\0')); // format GUID
  AppendLE<uint8_t>(header, 0);        // not complete
  AppendLE<int32_t>(header, 0);        // entry count
  AppendLE<int32_t>(header, 0);        // reserved
  AppendLE<int64_t>(header, -1);       // table start
  AppendLE<int64_t>(header, -1);       // table end
  AppendLE<uint8_t>(header, 0);        // table stored
  header.append(QByteArray(16, '\0')); // table MD5
  AppendLE<double>(header, NowDateTime());
  // The position of the metadata block, which Start writes directly behind this header.
  AppendLE<int64_t>(header, HeaderSize);
  return header;
}

QString WithName(const char *AMessage, const QString &AName) {
  return QString::fromLatin1(AMessage).arg(AName);
}

// Raises AMessage when asked to, else answers ACode.
int Failed(int ACode, bool AThrow, const QString &AMessage) {
  if (AThrow) {
    // A cancel has an exception type of its own, so a caller can tell the user's stop from an
    // error.
    if (ACode == sfdsCancelled)
      throw ESFDSUserAbortedOperation(AMessage);
    throw ESFDSException(AMessage);
  }
  return ACode;
}

// A read-only window [start, end) of a file of its own.
class TSelectiveStream : public QIODevice {
public:
  TSelectiveStream(const QString &AFileName, int64_t AStart, int64_t AEnd)
      : fFile(AFileName), fStart(AStart), fEnd(AEnd) {}

  bool OpenWindow() {
    if (!fFile.open(QIODevice::ReadOnly))
      return false;
    // Without a buffer in QIODevice, pos() inside readData is the place of the very bytes being
    // asked for.
    return open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }
  qint64 size() const override { return fEnd - fStart; }
  bool isSequential() const override { return false; }

protected:
  qint64 readData(char *AData, qint64 AMaxSize) override {
    // Reads are cut at the window's end. In a window from 100 to 150 at position 40, a request for
    // 64 bytes gives the 10 bytes at file offset 140, and the next one gives 0, which CopyEntry
    // takes as the end.
    const qint64 left = size() - pos();
    const qint64 count = std::min(AMaxSize, left);
    if (count <= 0)
      return 0;
    if (!fFile.seek(fStart + pos()))
      return -1;
    return fFile.read(AData, count);
  }
  qint64 writeData(const char *, qint64) override {
    setErrorString(QString::fromLatin1(SCannotWriteReadOnly));
    return -1;
  }

private:
  QFile fFile;
  int64_t fStart;
  int64_t fEnd;
};

} // namespace

// ---------------------------------------------------------------------------
// Entry list

const SFDS_FileEntryRecord *TSFDS_FileEntrys::FindEntry(const QString &AFileName) const {
  // The pointer leads into the list itself, not to a copy, so it should not be kept while entries
  // are added.
  const int index = IndexOf(AFileName);
  return index < 0 ? nullptr : &fItems[index];
}

// Names compare without regard to case and the first match wins. A later entry whose name differs
// only in case can be reached by its index alone.
int TSFDS_FileEntrys::IndexOf(const QString &AFileName) const {
  for (size_t i = 0; i < fItems.size(); ++i) {
    if (fItems[i].FileName.compare(AFileName, Qt::CaseInsensitive) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Writer

TSFDSFileWriter::TSFDSFileWriter(const QString &AFileName)
    : fTargetName(AFileName),
      fDigest(std::make_unique<QCryptographicHash>(QCryptographicHash::Md5)) {
  // Private from the first byte; gone with the writer unless Close()
  // published it.
  if (!fNewFile.Create(AFileName))
    throw ESFDSException(WithName(SCannotOpenFile, AFileName));
  Start();
}

// Here fTargetName serves only the error messages: Close gives the stem and extension to the
// folder's Publish. The folder is kept as a pointer and must outlive the writer's Close.
TSFDSFileWriter::TSFDSFileWriter(TWriteFolder &AFolder, const QString &AStem, const QString &AExt)
    : fTargetName(IncludeTrailingSlash(AFolder.Path()) + AStem + AExt), fFolder(&AFolder),
      fStem(AStem), fExt(AExt),
      fDigest(std::make_unique<QCryptographicHash>(QCryptographicHash::Md5)) {
  if (!AFolder.Create(fNewFile))
    throw ESFDSException(WithName(SCannotOpenFile, fTargetName));
  Start();
}

void TSFDSFileWriter::Start() {
  WriteBytes(PlaceholderHeader());
  WriteBytes(EmptyMetadata());
}

TSFDSFileWriter::~TSFDSFileWriter() = default;

void TSFDSFileWriter::WriteBytes(const QByteArray &ABytes) {
  if (!Append(ABytes.constData(), ABytes.size()))
    throw ESFDSException(QString::fromLatin1(SWriteError));
}

bool TSFDSFileWriter::Append(const char *AData, qint64 ACount) {
  // Bytes gather here until a run is full, so a true result means accepted, not yet written. A
  // failed write may therefore show only at a later call or in Close.
  fPending.append(AData, ACount);
  return fPending.size() < WriteRunBytes || WritePending();
}

bool TSFDSFileWriter::WritePending() {
  if (fPending.isEmpty())
    return true;
  // On failure neither fWritten nor the pending bytes change, so the two still describe the same
  // state of the file.
  if (!fNewFile.WriteAt(fWritten, fPending.constData(), fPending.size()))
    return false;
  fWritten += fPending.size();
  fPending.clear();
  return true;
}

// The header goes into the pending bytes while none were written yet, else
// over the file.
void TSFDSFileWriter::PutAt(int64_t AOffset, const QByteArray &ABytes) {
  if (fWritten == 0) {
    // Same length out as in, so nothing behind the header moves. This relies on Start having put
    // the header at the front of the pending bytes.
    fPending.replace(AOffset, ABytes.size(), ABytes);
    return;
  }
  // Pending bytes go out first, so the table is written to the file before the header fields that
  // point to it.
  if (!WritePending() || !fNewFile.WriteAt(AOffset, ABytes.constData(), ABytes.size()))
    throw ESFDSException(QString::fromLatin1(SWriteError));
}

void TSFDSFileWriter::OpenStream(const QString &AFileName, int32_t AFileAttributes,
                                 const QString &AExtraDataStr, int32_t AExtraDataInt) {
  if (fClosed)
    throw ESFDSException(QString::fromLatin1(SStreamClosed));
  // Opening an entry ends the one before it, so a caller need not close entries itself. The new
  // one joins the list only in CloseEntry, once its end, size and digest are known.
  CloseEntry();
  SFDS_FileEntryRecord entry;
  entry.FileName = AFileName;
  entry.OriginalFileName = AFileName;
  entry.FileAttributes = AFileAttributes;
  entry.ExtraDataStr = AExtraDataStr;
  entry.ExtraDataInt = AExtraDataInt;
  entry.StartPosition = Position();
  fThisEntry = std::move(entry);
  fDigest->reset();
  fFileSize = 0;
}

qint64 TSFDSFileWriter::Write(const char *ABuffer, qint64 ACount) {
  if (fClosed)
    throw ESFDSException(QString::fromLatin1(SStreamClosed));
  if (!fThisEntry)
    throw ESFDSException(QString::fromLatin1(SNoStreamOpen));
  if (ACount <= 0)
    return 0;
  // Size and digest are brought up to date only after the bytes were accepted, so both cover just
  // what went into the container.
  if (!Append(ABuffer, ACount))
    return -1;
  fFileSize += ACount;
  fDigest->addData(QByteArrayView(ABuffer, ACount));
  return ACount;
}

void TSFDSFileWriter::CloseEntry() {
  if (!fThisEntry)
    return;
  // Entries are stored uncompressed, so the distance from start to end equals FileSize; ParseTable
  // refuses a stored entry where it does not.
  fThisEntry->EndPosition = Position();
  fThisEntry->MD5Digest = fDigest->result();
  fThisEntry->FileSize = fFileSize;
  fFileEntrys.Add(std::move(*fThisEntry));
  fThisEntry.reset();
}

int TSFDSFileWriter::WriteFile(const QString &ADiskFileName, const QString &AFileName,
                               bool AThrowExceptions, const TSFDSProgressEvent &AProgress) {
  if (!QFileInfo(ADiskFileName).isFile())
    return Failed(sfdsNoEntry, AThrowExceptions, QString::fromLatin1(SNoSuchEntry));
  QFile source(ADiskFileName);
  if (!source.open(QIODevice::ReadOnly))
    return Failed(sfdsCannotOpenFile, AThrowExceptions, WithName(SCannotOpenFile, ADiskFileName));
  return WriteStream(&source, AFileName, AThrowExceptions, AProgress);
}

int TSFDSFileWriter::WriteStream(QIODevice *AStream, const QString &AFileName,
                                 bool AThrowExceptions, const TSFDSProgressEvent &AProgress) {
  if (!AStream)
    return Failed(sfdsNoEntry, AThrowExceptions, QString::fromLatin1(SNilSource));
  // Copying starts at the stream's current position, while the total given to the progress event
  // is the size of the whole stream.
  const auto read = [AStream](char *ABuffer, int64_t) {
    return AStream->read(ABuffer, CopyBlockSize);
  };
  return CopyIntoEntry(read, AStream->size(), AFileName, AThrowExceptions, AProgress);
}

int TSFDSFileWriter::WriteHandle(int AHandle, const QString &AFileName, bool AThrowExceptions) {
  const auto read = [AHandle](char *ABuffer, int64_t AOffset) -> qint64 {
    ssize_t got;
    do
      got = ::pread(AHandle, ABuffer, CopyBlockSize, AOffset);
    while (got < 0 && errno == EINTR);
    return got;
  };
  // The total only feeds a progress event, and there is none.
  return CopyIntoEntry(read, 0, AFileName, AThrowExceptions, {});
}

// The loop shared by WriteStream and WriteHandle. A block shorter than CopyBlockSize means the
// end, so ARead must fill every block but the last. A source of exactly two blocks takes a third
// read that returns 0; an empty source gives an entry of size 0.
int TSFDSFileWriter::CopyIntoEntry(const TBlockReader &ARead, int64_t ATotal,
                                   const QString &AFileName, bool AThrowExceptions,
                                   const TSFDSProgressEvent &AProgress) {
  OpenStream(AFileName);
  QByteArray buffer(CopyBlockSize, Qt::Uninitialized);
  int64_t done = 0;
  for (;;) {
    const qint64 got = ARead(buffer.data(), done);
    if (got < 0)
      return Failed(sfdsReadFailed, AThrowExceptions, QString::fromLatin1(SReadError));
    if (got > 0 && Write(buffer.constData(), got) != got)
      return Failed(sfdsWriteFailed, AThrowExceptions, QString::fromLatin1(SWriteError));
    done += got;
    bool cancel = false;
    // The event also comes for the last block, which may be empty, and a cancel asked for there
    // still counts.
    if (AProgress)
      AProgress(got, ATotal, done, cancel);
    if (cancel)
      return Failed(sfdsCancelled, AThrowExceptions, QString::fromLatin1(SAborted));
    if (got < CopyBlockSize)
      return sfdsOK;
  }
}

// The order of the fields must stay that of ReadRecord. The marker in front of each record lets
// the reader notice at once when it has lost its place.
QByteArray TSFDSFileWriter::BuildTable() const {
  TValueWriter table;
  for (int i = 0; i < fFileEntrys.Count(); ++i) {
    const SFDS_FileEntryRecord &entry = fFileEntrys[i];
    table.WriteRaw(QByteArray(RecordMarker, RecordMarkerSize));
    table.WriteString(entry.FileName);
    table.WriteInt64(entry.FileSize);
    table.WriteInteger(entry.FileAttributes);
    table.WriteInt64(entry.StartPosition);
    table.WriteInt64(entry.EndPosition);
    table.WriteInteger(entry.CompressionFormat);
    table.WriteInteger(entry.CompressionLevel);
    table.WriteRaw(entry.MD5Digest);
    table.WriteString(entry.ExtraDataStr);
    table.WriteInteger(entry.ExtraDataInt);
  }
  return table.Data();
}

void TSFDSFileWriter::WriteFinalHeader(const QByteArray &ATable, int64_t ATableStart,
                                       int64_t ATableEnd) {
  // These fields come to 4 + 4 + 8 + 8 + 1 + 16 = 41 bytes and cover offsets 26 to 66, so the
  // creation time at 67 and the metadata position behind it stay as Start wrote them.
  QByteArray fields;
  AppendLE<int32_t>(fields, fFileEntrys.Count());
  AppendLE<int32_t>(fields, 0);
  AppendLE<int64_t>(fields, ATableStart);
  AppendLE<int64_t>(fields, ATableEnd);
  AppendLE<uint8_t>(fields, 0);
  fields.append(QCryptographicHash::hash(ATable, QCryptographicHash::Md5));
  PutAt(OffsetCount, fields);
  // The complete flag goes last: a file is complete only once all else is
  // (in one write when the header is still pending: the file is private
  // until the rename anyway).
  PutAt(OffsetComplete, QByteArray(1, '\1'));
}

void TSFDSFileWriter::Close() {
  if (fClosed)
    return;
  // The last entry must be in the list before the table is built, and its end is also where the
  // table starts.
  CloseEntry();
  // From here OpenStream and Write throw, so no entry data can land behind the table; a second
  // Close returns at once.
  fClosed = true;
  const int64_t tableStart = Position();
  const QByteArray table = BuildTable();
  WriteBytes(table);
  WriteFinalHeader(table, tableStart, Position());
  if (!WritePending())
    throw ESFDSException(WithName(SCannotOpenFile, fTargetName));
  if (fFolder) {
    if (fFolder->Publish(fNewFile, fStem, fExt).isEmpty())
      throw ESFDSException(WithName(SCannotOpenFile, fTargetName));
    return;
  }
  qvplatform::TDeferredSync *later = qvplatform::TDeferredSync::Current();
  // Without a deferred sync the data is forced to disk before the file gets its final name, so
  // that after a crash the name does not stand for content that was never written. With one, the
  // published file is handed to it by name instead.
  if ((!later && ::fsync(fNewFile.Handle()) != 0) || !fNewFile.Publish())
    throw ESFDSException(WithName(SCannotOpenFile, fTargetName));
  if (later)
    later->Add(fTargetName);
  else
    qvplatform::syncFolderOf(fTargetName);
}

// ---------------------------------------------------------------------------
// Reader

TSFDSFileReader::TSFDSFileReader(const QString &AFileName) : fFileName(AFileName) {
  // A reader exists only when header, metadata and table were accepted; anything else leaves the
  // constructor as an exception.
  Parse();
}

TSFDSFileReader::~TSFDSFileReader() = default;

// This never returns. The checks in the parsing methods rely on that and use the values they
// tested without an else branch.
void TSFDSFileReader::Fail(const char *AMessage) const {
  throw ESFDSException(WithName(AMessage, fFileName));
}

void TSFDSFileReader::Parse() {
  QFile file(fFileName);
  if (!file.open(QIODevice::ReadOnly))
    throw ESFDSException(WithName(SCannotOpenFile, fFileName));
  fFileSizeOnDisk = file.size();
  const QByteArray header = file.read(HeaderSize);
  // Nine bytes are enough to tell a foreign file from a container. A file with the right magic and
  // version but a short header, or without its complete flag, is reported as incomplete instead.
  if (header.size() < MagicSize + 4 ||
      QByteArray(header.constData(), MagicSize).compare(Magic, Qt::CaseInsensitive) != 0 ||
      ReadLEAt<uint32_t>(header, MagicSize) != FormatVersion)
    Fail(SNotSFDSFile);
  if (header.size() < HeaderSize || header.at(OffsetComplete) == 0)
    Fail(SIncomplete);
  const int32_t count = ReadLEAt<int32_t>(header, OffsetCount);
  const int64_t tableStart = ReadLEAt<int64_t>(header, 34);
  const int64_t tableEnd = ReadLEAt<int64_t>(header, 42);
  const uint8_t tableCompression = ReadLEAt<uint8_t>(header, 50);
  const QByteArray tableMD5 = header.mid(51, 16);
  fTimeCreated = ReadLEAt<double>(header, 67);
  const int64_t metadataPos = ReadLEAt<int64_t>(header, 75);

  // The table start is not yet checked at this point; ParseMetadata uses it only to limit how much
  // it reads, under a fixed maximum.
  ParseMetadata(metadataPos, tableStart);
  if (tableStart < HeaderSize || tableStart > fFileSizeOnDisk || !file.seek(tableStart))
    Fail(SIncomplete);
  if (tableCompression != 0)
    throw ESFDSDecompressionError(WithName(
        SUnknownCompression, QString::number(tableCompression, 16).rightJustified(3, '0')));
  // The subtraction cannot overflow: the table start was found to lie inside the file above, and
  // the end is known by then not to be before it. The cap keeps the read below from asking for
  // more than MaxTableBytes.
  if (tableEnd < tableStart || tableEnd - tableStart > MaxTableBytes || count < 0)
    Fail(STableInvalid);
  // A table cut short is digested as far as it goes, so it fails the digest.
  const QByteArray table = file.read(tableEnd - tableStart);
  if (QCryptographicHash::hash(table, QCryptographicHash::Md5) != tableMD5)
    Fail(STableCorrupted);
  ParseTable(table, count);
}

void TSFDSFileReader::ParseMetadata(int64_t AMetadataPos, int64_t ATableStart) {
  if (AMetadataPos < 0 || AMetadataPos > fFileSizeOnDisk)
    Fail(SIncomplete);
  QFile file(fFileName);
  if (!file.open(QIODevice::ReadOnly) || !file.seek(AMetadataPos))
    Fail(SIncomplete);
  // With metadata at 83 and the table at 1083, at most 1000 bytes are read. The block may run on
  // into entry data, which does no harm since the values are taken from its front. A table that
  // lies before the metadata leaves only the fixed maximum.
  const int64_t limit = ATableStart > AMetadataPos ? ATableStart - AMetadataPos : MaxMetadataBytes;
  const QByteArray block = file.read(std::min(limit, MaxMetadataBytes));
  TValueReader reader(block);
  fMetadata.Title = reader.ReadString();
  fMetadata.Subject = reader.ReadString();
  fMetadata.Author = reader.ReadString();
  fMetadata.Version = reader.ReadInteger();
  fMetadata.Maker = reader.ReadString();
  fMetadata.MakerVersion = reader.ReadInteger();
  fMetadata.KeyWords = reader.ReadString();
  fMetadata.Comments = reader.ReadString();
  const int32_t fields = reader.ReadInteger();
  for (int32_t i = 0; i < fields; ++i) {
    reader.ReadString(); // name
    // The type number says how the value is stored. Names and values are read only to step past
    // them; just their count is kept.
    switch (reader.ReadInteger()) {
    case 0:
      reader.ReadString();
      break;
    case 1:
      reader.ReadInt64();
      break;
    case 2:
      reader.ReadDate();
      break;
    case 3:
      reader.ReadInteger();
      break;
    default:
      reader.ReadBinary();
    }
  }
  fMetadata.ExtraInfoCount = std::max(fields, 0);
}

SFDS_FileEntryRecord TSFDSFileReader::ReadRecord(TValueReader &AReader) {
  // Also catches a header count larger than the table: once the records are used up fewer than
  // four bytes are left, and the container is refused.
  if (AReader.Left() < RecordMarkerSize ||
      AReader.ReadRaw(RecordMarkerSize).compare(RecordMarker, Qt::CaseInsensitive) != 0)
    Fail(STableInvalid);
  SFDS_FileEntryRecord entry;
  entry.OriginalFileName = AReader.ReadString();
  entry.FileName = entry.OriginalFileName;
  entry.FileSize = AReader.ReadInt64();
  entry.FileAttributes = AReader.ReadInteger();
  entry.StartPosition = AReader.ReadInt64();
  entry.EndPosition = AReader.ReadInt64();
  entry.CompressionFormat = static_cast<uint8_t>(AReader.ReadInteger());
  entry.CompressionLevel = static_cast<uint8_t>(AReader.ReadInteger());
  entry.MD5Digest = AReader.ReadRaw(16);
  entry.ExtraDataStr = AReader.ReadString();
  entry.ExtraDataInt = AReader.ReadInteger();
  return entry;
}

// Takes exactly ACount records and checks each before it joins the list, so OpenStream can use the
// positions without testing them again.
void TSFDSFileReader::ParseTable(const QByteArray &ATable, int32_t ACount) {
  TValueReader reader(ATable);
  for (int32_t i = 0; i < ACount; ++i) {
    SFDS_FileEntryRecord entry = ReadRecord(reader);
    // An entry must lie inside the file, and a stored entry is exactly as
    // long as its place: nothing read through it can reach other bytes.
    const bool inside = entry.StartPosition >= HeaderSize && entry.FileSize >= 0 &&
                        entry.EndPosition >= entry.StartPosition &&
                        entry.EndPosition <= fFileSizeOnDisk;
    // Its length is worked out only once both ends are known to be inside.
    const bool sized = inside && (entry.CompressionFormat != 0 ||
                                  entry.EndPosition - entry.StartPosition == entry.FileSize);
    // A compressed entry's size is only announced: their sum must still fit.
    if (!inside || !sized || entry.FileSize > std::numeric_limits<int64_t>::max() - fAllFilesSize)
      Fail(STableInvalid);
    // Cannot overflow, because the check above compared the size with the room still left in the
    // sum.
    fAllFilesSize += entry.FileSize;
    fFileEntrys.Add(std::move(entry));
  }
}

// Each stream opens the file anew by name and holds nothing of the reader, so several can be read
// side by side. Reading through it does not check the entry's digest; CopyEntry does that for the
// extracting methods.
std::unique_ptr<QIODevice> TSFDSFileReader::OpenStream(int AIndex, int64_t &AStreamSize) {
  if (AIndex < 0 || AIndex >= fFileEntrys.Count())
    throw ESFDSException(QString::fromLatin1(SNoSuchEntry));
  const SFDS_FileEntryRecord &entry = fFileEntrys[AIndex];
  if (entry.CompressionFormat != 0)
    throw ESFDSDecompressionError(WithName(
        SUnknownCompression, QString::number(entry.CompressionFormat, 16).rightJustified(3, '0')));
  auto window =
      std::make_unique<TSelectiveStream>(fFileName, entry.StartPosition, entry.EndPosition);
  if (!window->OpenWindow())
    throw ESFDSException(WithName(SCannotOpenFile, fFileName));
  AStreamSize = entry.FileSize;
  return window;
}

int TSFDSFileReader::ExtractFile(const QString &AFileName, const QString &ADiskFileName,
                                 bool AThrowExceptions, const TSFDSProgressEvent &AProgress) {
  const int index = fFileEntrys.IndexOf(AFileName);
  if (index < 0)
    return Failed(sfdsNoEntry, AThrowExceptions, QString::fromLatin1(SNoSuchEntry));
  if (ADiskFileName.isEmpty())
    return Failed(sfdsCannotOpenFile, AThrowExceptions, WithName(SCannotOpenFile, ADiskFileName));
  QDir().mkpath(QFileInfo(ADiskFileName).absolutePath());
  // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
  // digest or a cancel costs nothing that was there before.
  QSaveFile target(ADiskFileName);
  if (!target.open(QIODevice::WriteOnly))
    return Failed(sfdsCannotOpenFile, AThrowExceptions, WithName(SCannotOpenFile, ADiskFileName));
  // Set before any content is written, so the extracted data is not open to other users even for a
  // moment.
  target.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const int result = CopyEntry(index, &target, ADiskFileName, AThrowExceptions, AProgress);
  if (result != sfdsOK)
    return result; // the target keeps what it held before
  if (!target.commit())
    return Failed(sfdsWriteFailed, AThrowExceptions, WithName(SCannotOpenFile, ADiskFileName));
  qvplatform::syncFolderOf(ADiskFileName);
  return sfdsOK;
}

int TSFDSFileReader::ExtractToStream(int AIndex, QIODevice *AStream, bool ATest,
                                     bool AThrowExceptions, const TSFDSProgressEvent &AProgress) {
  if (AIndex < 0 || AIndex >= fFileEntrys.Count())
    return Failed(sfdsNoEntry, AThrowExceptions, QString::fromLatin1(SNoSuchEntry));
  if (!AStream && !ATest)
    return Failed(sfdsCannotOpenFile, AThrowExceptions, WithName(SCannotOpenFile, QString()));
  // A test run drops the target but goes through the same copy loop, so the entry is still read in
  // full and its digest checked.
  return CopyEntry(AIndex, ATest ? nullptr : AStream, QString(), AThrowExceptions, AProgress);
}

// Reads, writes and digests block by block. The digest is known only at the end, when the target
// already has the bytes, so on any result but sfdsOK the caller must discard them; ExtractFile
// does so by not committing.
int TSFDSFileReader::CopyEntry(int AIndex, QIODevice *ATarget, const QString &ADiskName,
                               bool AThrowExceptions, const TSFDSProgressEvent &AProgress) {
  int64_t size = 0;
  std::unique_ptr<QIODevice> source;
  try {
    source = OpenStream(AIndex, size);
  } catch (const ESFDSException &e) {
    // OpenStream reports by exception only; here that becomes a result code, or is raised again
    // with the same text if the caller asked for exceptions.
    return Failed(sfdsNoEntry, AThrowExceptions, e.Message());
  }
  QCryptographicHash digest(QCryptographicHash::Md5);
  QByteArray buffer(CopyBlockSize, Qt::Uninitialized);
  int64_t done = 0;
  for (;;) {
    const qint64 got = source->read(buffer.data(), CopyBlockSize);
    if (got < 0)
      return Failed(sfdsReadFailed, AThrowExceptions, QString::fromLatin1(SReadError));
    if (ATarget && got > 0 && ATarget->write(buffer.constData(), got) != got)
      return Failed(sfdsWriteFailed, AThrowExceptions, QString::fromLatin1(SWriteError));
    digest.addData(QByteArrayView(buffer.constData(), got));
    done += got;
    bool cancel = false;
    if (AProgress)
      AProgress(got, size, done, cancel);
    if (cancel)
      return Failed(sfdsCancelled, AThrowExceptions, QString::fromLatin1(SAborted));
    if (got < CopyBlockSize)
      break;
  }
  // Each entry is checked against its own digest, also when another entry
  // carries the same name in another case.
  const SFDS_FileEntryRecord &entry = fFileEntrys[AIndex];
  // The size is compared as well as the digest, so an entry whose window gave fewer bytes than the
  // table announces is refused.
  if (done != size || digest.result() != entry.MD5Digest)
    return Failed(sfdsMD5Mismatch, AThrowExceptions,
                  QString::fromLatin1(SEntryMD5).arg(ADiskName, entry.FileName));
  return sfdsOK;
}
