#include "base/db/sqlite3codecvfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

constexpr sqlite3_int64 PendingByte = 0x40000000;
constexpr char HeaderText[16] = "SQLite format 3";
constexpr int ProbeSize = 32;
constexpr uint32_t MinPageSize = 512;
constexpr uint32_t MaxPageSize = 65536;
constexpr int CipherBlock = 16;
constexpr int KeyedIocapMask =
    SQLITE_IOCAP_ATOMIC | SQLITE_IOCAP_ATOMIC512 | SQLITE_IOCAP_ATOMIC1K | SQLITE_IOCAP_ATOMIC2K |
    SQLITE_IOCAP_ATOMIC4K | SQLITE_IOCAP_ATOMIC8K | SQLITE_IOCAP_ATOMIC16K |
    SQLITE_IOCAP_ATOMIC32K | SQLITE_IOCAP_ATOMIC64K | SQLITE_IOCAP_SAFE_APPEND |
    SQLITE_IOCAP_SEQUENTIAL | SQLITE_IOCAP_BATCH_ATOMIC;

// Key and page size of one keyed database, shared by its file and journal.
// SQLite reads the change counter on page 1 at the start of every
// transaction, so page 1's decryption is made once with the key.
struct TCodecState {
  explicit TCodecState(const TCodecKey &AKey) : Key(AKey), FirstPage(AKey, 1) {}
  ~TCodecState() { CodecWipeKey(Key); }

  // Decrypts the first Size bytes of page PageNo from Source into Target.
  void Decrypt(uint32_t PageNo, const uint8_t *Source, uint8_t *Target, size_t Size) const {
    if (PageNo == 1)
      FirstPage.Decrypt(Source, Target, Size);
    else
      TCodecPageDecrypter(Key, PageNo).Decrypt(Source, Target, Size);
  }

  TCodecKey Key;
  TCodecPageDecrypter FirstPage;
  uint32_t PageSize = 0; // 0 while unknown
};

enum class TFileKind { Database, Journal };

struct TCodecFileState {
  TFileKind Kind = TFileKind::Database;
  std::shared_ptr<TCodecState> State;
  const char *DatabaseName = nullptr; // registry key of a database file
  std::vector<uint8_t> Buffer;        // scratch for encrypted writes and partial reads
  // The last write on a journal, and the big-endian number it carried when it
  // was 4 bytes long: a page image follows its page number.
  sqlite3_int64 LastWriteOffset = -1;
  int LastWriteAmount = 0;
  uint32_t LastWriteNumber = 0;
};

// What SQLite allocates per file (szOsFile bytes): this header, then the unix
// VFS's own file at RealFileOffset.
struct TCodecFile {
  sqlite3_file Base;
  sqlite3_file *Real;
  TCodecFileState *Codec; // null for a plain file
};

constexpr int RealFileOffset = (sizeof(TCodecFile) + 15) / 16 * 16;

sqlite3_vfs CodecVfs;
sqlite3_io_methods CodecMethods;
sqlite3_io_methods PlainMethods;

thread_local TCodecKey PendingKey{};
thread_local bool PendingKeySet = false;

std::mutex &RegistryMutex() {
  static std::mutex Mutex;
  return Mutex;
}

std::unordered_map<const char *, std::shared_ptr<TCodecState>> &Registry() {
  static std::unordered_map<const char *, std::shared_ptr<TCodecState>> Map;
  return Map;
}

std::shared_ptr<TCodecState> FindDatabaseState(const char *JournalName) {
  const char *Database = sqlite3_filename_database(JournalName);
  std::lock_guard<std::mutex> Lock(RegistryMutex());
  const auto It = Registry().find(Database);
  return It == Registry().end() ? nullptr : It->second;
}

TCodecFile *AsCodecFile(sqlite3_file *File) {
  return reinterpret_cast<TCodecFile *>(File);
}
sqlite3_file *RealOf(sqlite3_file *File) {
  return AsCodecFile(File)->Real;
}
sqlite3_vfs *RealOf(sqlite3_vfs *Vfs) {
  return static_cast<sqlite3_vfs *>(Vfs->pAppData);
}
const sqlite3_io_methods &MethodsOf(sqlite3_file *Real) {
  return *Real->pMethods;
}
const sqlite3_vfs &MethodsOf(sqlite3_vfs *Real) {
  return *Real;
}

// Forward<&sqlite3_io_methods::xSync> (or any other file or VFS method) hands
// the call unchanged to the same method of the unix file or VFS underneath.
template <typename Member> struct Forwarder;
template <typename Methods, typename Handle, typename Result, typename... Args>
struct Forwarder<Result (*Methods::*)(Handle *, Args...)> {
  template <Result (*Methods::*Method)(Handle *, Args...)>
  static Result Call(Handle *Outer, Args... Arguments) {
    Handle *Real = RealOf(Outer);
    return (MethodsOf(Real).*Method)(Real, Arguments...);
  }
};

template <auto Method> constexpr auto Forward = &Forwarder<decltype(Method)>::template Call<Method>;

uint32_t ReadBE32(const uint8_t *P) {
  return (uint32_t(P[0]) << 24) | (uint32_t(P[1]) << 16) | (uint32_t(P[2]) << 8) | P[3];
}

uint32_t LockBytePage(uint32_t PageSize) {
  return uint32_t(PendingByte / PageSize) + 1;
}

bool IsPageSize(uint32_t Size) {
  return Size >= MinPageSize && Size <= MaxPageSize && (Size & (Size - 1)) == 0;
}

// The page size that a plain page-1 image declares, or 0 when it is none.
uint32_t PageSizeOfHeader(const uint8_t *Page) {
  if (std::memcmp(Page, HeaderText, sizeof HeaderText) != 0)
    return 0;
  uint32_t Size = (uint32_t(Page[16]) << 8) | Page[17];
  if (Size == 1)
    Size = MaxPageSize;
  return IsPageSize(Size) ? Size : 0;
}

// A read from the unix file that also tells how many bytes the file held.
int RawRead(sqlite3_file *Real, void *Buf, int Amount, sqlite3_int64 Offset, int &Present) {
  int Rc = Real->pMethods->xRead(Real, Buf, Amount, Offset);
  Present = Rc == SQLITE_OK ? Amount : 0;
  if (Rc != SQLITE_IOERR_SHORT_READ)
    return Rc;
  sqlite3_int64 Size = 0;
  const int SizeRc = Real->pMethods->xFileSize(Real, &Size);
  if (SizeRc != SQLITE_OK)
    return SizeRc;
  Present = int(std::clamp<sqlite3_int64>(Size - Offset, 0, Amount));
  return Rc;
}

bool ScratchFits(TCodecFileState &Codec, size_t Size) {
  try {
    if (Codec.Buffer.size() < Size)
      Codec.Buffer.resize(Size);
    return true;
  } catch (const std::bad_alloc &) {
    return false;
  }
}

// ---- the database file ---------------------------------------------------

void ProbePageSize(TCodecFile *F) {
  TCodecState &State = *F->Codec->State;
  uint8_t Head[ProbeSize];
  int Present = 0;
  if (RawRead(F->Real, Head, ProbeSize, 0, Present) != SQLITE_OK)
    return;
  State.Decrypt(1, Head, Head, ProbeSize);
  State.PageSize = PageSizeOfHeader(Head);
}

// Decrypts the whole cipher blocks among the Present bytes of a page prefix
// read into Source, into the first Length bytes of Target (Source itself or
// another buffer); a torn last block and what the file did not hold read as
// zeros rather than encrypted.
void DecryptPresent(TCodecFile *F, const uint8_t *Source, uint8_t *Target, uint32_t PageNo,
                    int Present, int Length) {
  TCodecState &State = *F->Codec->State;
  const int Whole = Present / CipherBlock * CipherBlock;
  if (Whole > 0)
    State.Decrypt(PageNo, Source, Target, size_t(Whole));
  std::memset(Target + Whole, 0, size_t(Length - Whole));
  if (PageNo == 1 && Whole >= ProbeSize) {
    const uint32_t Declared = PageSizeOfHeader(Target);
    if (Declared)
      State.PageSize = Declared;
  }
}

// A whole page is read into the scratch buffer and decrypted straight into
// SQLite's buffer, which spares the cipher a copy of its own.
int ReadWholePage(TCodecFile *F, uint8_t *Out, uint32_t PageNo, sqlite3_int64 PageStart) {
  const int PageSize = int(F->Codec->State->PageSize);
  if (!ScratchFits(*F->Codec, size_t(PageSize)))
    return SQLITE_IOERR_NOMEM;
  const uint8_t *Cipher = F->Codec->Buffer.data();
  int Present = 0;
  const int Rc = RawRead(F->Real, F->Codec->Buffer.data(), PageSize, PageStart, Present);
  if (Rc != SQLITE_OK && Rc != SQLITE_IOERR_SHORT_READ)
    return Rc;
  DecryptPresent(F, Cipher, Out, PageNo, Present, PageSize);
  return Rc;
}

// A read inside one page: the page is decrypted from its start (CBC) up to the
// cipher block that holds the last byte asked for.
int ReadPagePart(TCodecFile *F, uint8_t *Out, uint32_t PageNo, sqlite3_int64 PageStart, int InPage,
                 int Length) {
  const int Needed = (InPage + Length + CipherBlock - 1) / CipherBlock * CipherBlock;
  if (!ScratchFits(*F->Codec, size_t(Needed)))
    return SQLITE_IOERR_NOMEM;
  uint8_t *Scratch = F->Codec->Buffer.data();
  int Present = 0;
  const int Rc = RawRead(F->Real, Scratch, Needed, PageStart, Present);
  if (Rc != SQLITE_OK && Rc != SQLITE_IOERR_SHORT_READ)
    return Rc;
  DecryptPresent(F, Scratch, Scratch, PageNo, Present, Present);
  std::memcpy(Out, Scratch + InPage, size_t(Length));
  return Present >= InPage + Length ? SQLITE_OK : SQLITE_IOERR_SHORT_READ;
}

// Without a known page size the key is unproven: a non-empty file reads as
// zeros, which SQLite rejects as not a database.
int ReadUnverified(TCodecFile *F, void *Buf, int Amount, sqlite3_int64 Offset) {
  int Present = 0;
  const int Rc = RawRead(F->Real, Buf, Amount, Offset, Present);
  if (Present > 0)
    std::memset(Buf, 0, size_t(Amount));
  return Rc;
}

int DatabaseRead(TCodecFile *F, void *Buf, int Amount, sqlite3_int64 Offset) {
  if (F->Codec->State->PageSize == 0)
    ProbePageSize(F);
  const uint32_t PageSize = F->Codec->State->PageSize;
  if (PageSize == 0)
    return ReadUnverified(F, Buf, Amount, Offset);
  uint8_t *Out = static_cast<uint8_t *>(Buf);
  int Result = SQLITE_OK;
  for (int Done = 0; Done < Amount;) {
    const sqlite3_int64 At = Offset + Done;
    const sqlite3_int64 PageStart = At - At % PageSize;
    const int InPage = int(At - PageStart);
    const int Length = std::min(int(PageSize) - InPage, Amount - Done);
    const uint32_t PageNo = uint32_t(PageStart / PageSize) + 1;
    const int Rc = InPage == 0 && Length == int(PageSize)
                       ? ReadWholePage(F, Out + Done, PageNo, PageStart)
                       : ReadPagePart(F, Out + Done, PageNo, PageStart, InPage, Length);
    if (Rc == SQLITE_IOERR_SHORT_READ)
      Result = Rc;
    else if (Rc != SQLITE_OK)
      return Rc;
    Done += Length;
  }
  return Result;
}

bool FileIsEmpty(TCodecFile *F) {
  sqlite3_int64 Size = 0;
  return F->Real->pMethods->xFileSize(F->Real, &Size) == SQLITE_OK && Size == 0;
}

// Page 1 carrying a header sets the page size; with an unproven key only a new
// (empty) file may be written.
void LearnPageSizeFromWrite(TCodecFile *F, const uint8_t *Data, int Amount, sqlite3_int64 Offset) {
  TCodecState &State = *F->Codec->State;
  if (Offset != 0 || Amount < ProbeSize)
    return;
  const uint32_t Declared = PageSizeOfHeader(Data);
  if (Declared != uint32_t(Amount))
    return;
  if (State.PageSize != 0 || FileIsEmpty(F))
    State.PageSize = Declared;
}

int DatabaseWrite(TCodecFile *F, const void *Buf, int Amount, sqlite3_int64 Offset) {
  TCodecState &State = *F->Codec->State;
  if (State.PageSize == 0)
    ProbePageSize(F);
  const uint8_t *Data = static_cast<const uint8_t *>(Buf);
  LearnPageSizeFromWrite(F, Data, Amount, Offset);
  const uint32_t PageSize = State.PageSize;
  if (PageSize == 0 || Offset % PageSize != 0 || Amount != int(PageSize))
    return SQLITE_IOERR_WRITE;
  if (!ScratchFits(*F->Codec, PageSize))
    return SQLITE_IOERR_NOMEM;
  uint8_t *Cipher = F->Codec->Buffer.data();
  CodecEncryptPage(State.Key, uint32_t(Offset / PageSize) + 1, Data, Cipher, PageSize);
  return F->Real->pMethods->xWrite(F->Real, Cipher, Amount, Offset);
}

// ---- the rollback journal ------------------------------------------------

bool IsPageNumber(uint32_t Number, uint32_t PageSize) {
  return Number != 0 && Number != LockBytePage(PageSize);
}

int JournalRead(TCodecFile *F, void *Buf, int Amount, sqlite3_int64 Offset) {
  const int Rc = F->Real->pMethods->xRead(F->Real, Buf, Amount, Offset);
  // Headers and record fields are read in pieces of at most 8 bytes, page
  // images whole; a torn record (short read) ends playback anyway.
  if (Rc != SQLITE_OK || Amount < int(MinPageSize) || Offset < 4)
    return Rc;
  TCodecState &State = *F->Codec->State;
  if (State.PageSize == 0)
    return SQLITE_IOERR_READ;
  if (Amount != int(State.PageSize))
    return Rc;
  uint8_t NumberBytes[4];
  const int NumberRc = F->Real->pMethods->xRead(F->Real, NumberBytes, 4, Offset - 4);
  if (NumberRc != SQLITE_OK)
    return NumberRc;
  const uint32_t PageNo = ReadBE32(NumberBytes);
  if (IsPageNumber(PageNo, State.PageSize))
    CodecDecryptPage(State.Key, PageNo, static_cast<uint8_t *>(Buf), State.PageSize);
  return Rc;
}

int JournalWrite(TCodecFile *F, const void *Buf, int Amount, sqlite3_int64 Offset) {
  TCodecFileState &Codec = *F->Codec;
  const bool FollowsNumber = Codec.LastWriteAmount == 4 && Codec.LastWriteOffset + 4 == Offset;
  const uint32_t PageNo = Codec.LastWriteNumber;
  Codec.LastWriteOffset = Offset;
  Codec.LastWriteAmount = Amount;
  if (Amount == 4)
    Codec.LastWriteNumber = ReadBE32(static_cast<const uint8_t *>(Buf));
  const uint32_t PageSize = Codec.State->PageSize;
  const bool MayBeImage = FollowsNumber && PageNo != 0 && Amount >= int(MinPageSize);
  if (MayBeImage && PageSize == 0)
    return SQLITE_IOERR_WRITE;
  if (!MayBeImage || Amount != int(PageSize) || !IsPageNumber(PageNo, PageSize))
    return F->Real->pMethods->xWrite(F->Real, Buf, Amount, Offset);
  if (!ScratchFits(Codec, PageSize))
    return SQLITE_IOERR_NOMEM;
  uint8_t *Cipher = Codec.Buffer.data();
  CodecEncryptPage(Codec.State->Key, PageNo, static_cast<const uint8_t *>(Buf), Cipher, PageSize);
  return F->Real->pMethods->xWrite(F->Real, Cipher, Amount, Offset);
}

// ---- file methods --------------------------------------------------------

int CodecClose(sqlite3_file *File) {
  TCodecFile *F = AsCodecFile(File);
  if (F->Codec && F->Codec->DatabaseName) {
    std::lock_guard<std::mutex> Lock(RegistryMutex());
    Registry().erase(F->Codec->DatabaseName);
  }
  delete F->Codec;
  F->Codec = nullptr;
  return F->Real->pMethods->xClose(F->Real);
}

int CodecRead(sqlite3_file *File, void *Buf, int Amount, sqlite3_int64 Offset) {
  TCodecFile *F = AsCodecFile(File);
  return F->Codec->Kind == TFileKind::Database ? DatabaseRead(F, Buf, Amount, Offset)
                                               : JournalRead(F, Buf, Amount, Offset);
}

int CodecWrite(sqlite3_file *File, const void *Buf, int Amount, sqlite3_int64 Offset) {
  TCodecFile *F = AsCodecFile(File);
  return F->Codec->Kind == TFileKind::Database ? DatabaseWrite(F, Buf, Amount, Offset)
                                               : JournalWrite(F, Buf, Amount, Offset);
}

int CodecDeviceCharacteristics(sqlite3_file *File) {
  return Forward<&sqlite3_io_methods::xDeviceCharacteristics>(File) & ~KeyedIocapMask;
}

// ---- opening -------------------------------------------------------------

// The state a new file shares, when it belongs to a keyed database.
std::shared_ptr<TCodecState> KeyedStateFor(const char *Name, int Flags) {
  if (Flags & SQLITE_OPEN_MAIN_DB) {
    if (!PendingKeySet)
      return nullptr;
    return std::make_shared<TCodecState>(PendingKey);
  }
  if (Name && (Flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL)))
    return FindDatabaseState(Name);
  return nullptr;
}

int OpenKeyed(TCodecFile *F, const char *Name, int Flags, std::shared_ptr<TCodecState> State) {
  const bool IsDatabase = (Flags & SQLITE_OPEN_MAIN_DB) != 0;
  auto Codec = std::make_unique<TCodecFileState>();
  Codec->Kind = IsDatabase ? TFileKind::Database : TFileKind::Journal;
  Codec->State = State;
  if (IsDatabase) {
    std::lock_guard<std::mutex> Lock(RegistryMutex());
    Registry()[Name] = State;
    Codec->DatabaseName = Name;
  }
  F->Codec = Codec.release();
  F->Base.pMethods = &CodecMethods;
  if (IsDatabase)
    ProbePageSize(F);
  return SQLITE_OK;
}

int CodecOpen(sqlite3_vfs *Vfs, const char *Name, sqlite3_file *File, int Flags, int *OutFlags) {
  TCodecFile *F = AsCodecFile(File);
  F->Base.pMethods = nullptr;
  F->Real = reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(File) + RealFileOffset);
  F->Real->pMethods = nullptr;
  F->Codec = nullptr;
  try {
    std::shared_ptr<TCodecState> State = KeyedStateFor(Name, Flags);
    if (State && (Flags & SQLITE_OPEN_WAL))
      return SQLITE_CANTOPEN;
    sqlite3_vfs *Real = RealOf(Vfs);
    const int Rc = Real->xOpen(Real, Name, F->Real, Flags, OutFlags);
    if (Rc != SQLITE_OK)
      return Rc;
    if (!State) {
      F->Base.pMethods = &PlainMethods;
      return SQLITE_OK;
    }
    return OpenKeyed(F, Name, Flags, std::move(State));
  } catch (const std::bad_alloc &) {
    if (F->Real->pMethods)
      F->Real->pMethods->xClose(F->Real);
    return SQLITE_NOMEM;
  }
}

void FillFileMethods() {
  PlainMethods = sqlite3_io_methods{3,
                                    Forward<&sqlite3_io_methods::xClose>,
                                    Forward<&sqlite3_io_methods::xRead>,
                                    Forward<&sqlite3_io_methods::xWrite>,
                                    Forward<&sqlite3_io_methods::xTruncate>,
                                    Forward<&sqlite3_io_methods::xSync>,
                                    Forward<&sqlite3_io_methods::xFileSize>,
                                    Forward<&sqlite3_io_methods::xLock>,
                                    Forward<&sqlite3_io_methods::xUnlock>,
                                    Forward<&sqlite3_io_methods::xCheckReservedLock>,
                                    Forward<&sqlite3_io_methods::xFileControl>,
                                    Forward<&sqlite3_io_methods::xSectorSize>,
                                    Forward<&sqlite3_io_methods::xDeviceCharacteristics>,
                                    Forward<&sqlite3_io_methods::xShmMap>,
                                    Forward<&sqlite3_io_methods::xShmLock>,
                                    Forward<&sqlite3_io_methods::xShmBarrier>,
                                    Forward<&sqlite3_io_methods::xShmUnmap>,
                                    Forward<&sqlite3_io_methods::xFetch>,
                                    Forward<&sqlite3_io_methods::xUnfetch>};
  // A keyed file reads and writes through the codec.  Version 1: without
  // shared memory SQLite cannot use WAL, and without xFetch it cannot map
  // pages around the codec.
  CodecMethods = PlainMethods;
  CodecMethods.iVersion = 1;
  CodecMethods.xClose = CodecClose;
  CodecMethods.xRead = CodecRead;
  CodecMethods.xWrite = CodecWrite;
  CodecMethods.xDeviceCharacteristics = CodecDeviceCharacteristics;
  CodecMethods.xShmMap = nullptr;
  CodecMethods.xShmLock = nullptr;
  CodecMethods.xShmBarrier = nullptr;
  CodecMethods.xShmUnmap = nullptr;
  CodecMethods.xFetch = nullptr;
  CodecMethods.xUnfetch = nullptr;
}

int RegisterCodecVfs() {
  // Statement journals spill to unnamed files in arbitrary pieces, which the
  // codec could not recognise; kept in memory they never reach the disk.
  // SQLite refuses this once it has started; it then spills as usual.
  sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, -1);
  int Rc = sqlite3_initialize();
  if (Rc != SQLITE_OK)
    return Rc;
  sqlite3_vfs *Real = sqlite3_vfs_find(nullptr);
  if (!Real || Real->iVersion < 3)
    return SQLITE_ERROR;
  FillFileMethods();
  CodecVfs = sqlite3_vfs{3,
                         RealFileOffset + Real->szOsFile,
                         Real->mxPathname,
                         nullptr,
                         CodecVfsName,
                         Real,
                         CodecOpen,
                         Forward<&sqlite3_vfs::xDelete>,
                         Forward<&sqlite3_vfs::xAccess>,
                         Forward<&sqlite3_vfs::xFullPathname>,
                         Forward<&sqlite3_vfs::xDlOpen>,
                         Forward<&sqlite3_vfs::xDlError>,
                         Forward<&sqlite3_vfs::xDlSym>,
                         Forward<&sqlite3_vfs::xDlClose>,
                         Forward<&sqlite3_vfs::xRandomness>,
                         Forward<&sqlite3_vfs::xSleep>,
                         Forward<&sqlite3_vfs::xCurrentTime>,
                         Forward<&sqlite3_vfs::xGetLastError>,
                         Forward<&sqlite3_vfs::xCurrentTimeInt64>,
                         Forward<&sqlite3_vfs::xSetSystemCall>,
                         Forward<&sqlite3_vfs::xGetSystemCall>,
                         Forward<&sqlite3_vfs::xNextSystemCall>};
  return sqlite3_vfs_register(&CodecVfs, 1);
}

} // namespace

int CodecVfsInitialize() {
  static const int Rc = RegisterCodecVfs();
  return Rc;
}

TCodecOpenKeyScope::TCodecOpenKeyScope(const TCodecKey &Key) {
  PendingKey = Key;
  PendingKeySet = true;
}

TCodecOpenKeyScope::~TCodecOpenKeyScope() {
  CodecWipeKey(PendingKey);
  PendingKeySet = false;
}
