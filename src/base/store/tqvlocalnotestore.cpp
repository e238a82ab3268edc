// The note store of one account; design in tqvlocalnotestore.h.
#include "base/store/tqvlocalnotestore.h"

#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbasesearchnoteengine.h"
#include "base/bases/tqvbaseuser.h"
#include "base/db/sqlite3utils.h"
#include "base/db/sqlite3wrap.h"
#include "base/files/quivet_utils.h"
#include "base/model/global_id.h"
#include "base/model/hugepages.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalattachstore.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "base/model/zoneoffsettable.h"
#include "base/settings/quivet_folders.h"
#include "base/settings/tqvbasenet.h"
#include "base/store/quivet_storedb.h"
#include "base/store/tloadtextblocks.h"
#include "base/store/tqvlocalattachstore.h"
#include "base/store/tqvlocalcategorystore.h"
#include "base/store/tqvnotecontentfiles.h"
#include "base/store/tqvnoteencryption.h"
#include "platform/tickclock.h"

#include <QFileInfo>
#include <QIODevice>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The columns of Notes that the store reads and writes, in the order of the
// select; a row is read by these indices and written by ":<name>".
enum TNoteColumn {
  ncId,
  ncSyncOperation,
  ncRemoteID,
  ncRemoteVersion,
  ncCategoryID,
  ncName,
  ncCreatedTime,
  ncUpdatedTime,
  ncTags,
  ncSourceUrl,
  ncPassword,
  ncPasswordHint,
  ncIsStarred,
  ncIsEncrypted,
  ncIsDeleted,
  ncIsContentChanged,
  ncContentSummary,
  ncContentSize,
  ncContentTypes,
  ncContentChecksum,
  ncLastRemoteContentChecksum,
  ncHasLocalUrl,
  ncGi,
  ncIsTemplate,
  ncGenerator,
  ncCount
};
const char *const NoteColumnNames[ncCount] = {"id",
                                              "SyncOperation",
                                              "RemoteID",
                                              "RemoteVersion",
                                              "CategoryID",
                                              "Name",
                                              "CreatedTime",
                                              "UpdatedTime",
                                              "Tags",
                                              "SourceUrl",
                                              "Password",
                                              "PasswordHint",
                                              "IsStarred",
                                              "IsEncrypted",
                                              "IsDeleted",
                                              "IsContentChanged",
                                              "ContentSummary",
                                              "ContentSize",
                                              "ContentTypes",
                                              "ContentChecksum",
                                              "LastRemoteContentChecksum",
                                              "HasLocalUrl",
                                              "gi",
                                              "IsTemplate",
                                              "generator"};

// AEach(name, column) for every column, joined by ",".
template <class TEach> QString JoinNoteColumns(TEach AEach, int AFirst = ncId) {
  QStringList parts;
  for (int i = AFirst; i < ncCount; ++i)
    parts << AEach(QLatin1String(NoteColumnNames[i]), i);
  return parts.join(QLatin1Char(','));
}

// A row is written with parameters numbered by column (?1 is id), bound by
// position: in a save of many rows, looking 25 names up per row cost more
// than the binds themselves.
QString NoteParameter(int AColumn) {
  return QStringLiteral("?%1").arg(AColumn + 1);
}

const QString SelectNoteSQL = QStringLiteral(" select ") +
                              JoinNoteColumns([](QLatin1String c, int) -> QString { return c; }) +
                              QStringLiteral(" from Notes");
const QString InsertNoteSQL =
    QStringLiteral(" insert into Notes (") +
    JoinNoteColumns([](QLatin1String c, int) -> QString { return c; }) +
    QStringLiteral(") values (") +
    JoinNoteColumns([](QLatin1String, int i) { return NoteParameter(i); }) + QStringLiteral(")");
const QString UpdateNoteSQL =
    QStringLiteral(" update Notes set ") +
    JoinNoteColumns(
        [](QLatin1String c, int i) -> QString { return c + QLatin1Char('=') + NoteParameter(i); },
        ncSyncOperation) +
    QStringLiteral(" where (id=") + NoteParameter(ncId) + QStringLiteral(")");

constexpr int MaxTagLength = 20;
constexpr int32_t DeleteHintMs = 2000;

// Ids come from the service: encoded, so that none can end the path or start
// a query of the address it is put in.
QString UrlPathPart(const QString &AText) {
  return QString::fromLatin1(QUrl::toPercentEncoding(AText));
}

// The last text of one column of a load, with the bytes it was decoded from.
class TColumnText {
public:
  bool Holds(const char *AText, int ASize) const {
    return fBytes.size() == static_cast<size_t>(ASize) &&
           std::memcmp(fBytes.data(), AText, ASize) == 0;
  }
  const QString &Keep(const char *AText, int ASize, TLoadTextBlocks &ABlocks) {
    fBytes.assign(AText, static_cast<size_t>(ASize));
    fText = ABlocks.Decode(AText, ASize);
    return fText;
  }
  const QString &Text() const { return fText; }

private:
  std::string fBytes; // reused from row to row: no allocation once it is large enough
  QString fText;
};

} // namespace

// Text that repeats from one row to the next (a version, a source address,
// a generator) or within a row (a content checksum that is also the last
// remote one) is decoded once and shared by the notes, as an assigned QString
// would be: on a fresh heap every string a note keeps is a new allocation and
// new pages, which is most of what a first load costs.  The bytes decide, so
// a shared text is the text the column would have given.  Texts that differ
// from row to row are decoded onto shared blocks (tloadtextblocks.h).
class TNoteRowTexts {
public:
  // ARows: the rows the load expects to read.
  explicit TNoteRowTexts(size_t ARows)
      : fBlocks(static_cast<qsizetype>(ARows) * ExpectedUnitsPerRow) {}

  QString Read(sqlite3_stmt *AStat, int AColumn, int ASameAs = -1) {
    // The text first: asking for it may convert the value, which changes its size.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(AStat, AColumn));
    const int size = sqlite3_column_bytes(AStat, AColumn);
    if (!text || size == 0)
      return QString();
    if (ASameAs >= 0 && fColumns[ASameAs].Holds(text, size))
      return fColumns[ASameAs].Text();
    TColumnText &column = fColumns[AColumn];
    return column.Holds(text, size) ? column.Text() : column.Keep(text, size, fBlocks);
  }

private:
  // About what a note's title and service id take, the texts that differ
  // from row to row.
  static constexpr qsizetype ExpectedUnitsPerRow = 48;

  TLoadTextBlocks fBlocks;
  std::array<TColumnText, ncCount> fColumns;
};

// What every row of a load uses, found once for the whole load.
struct TNoteRowLoad {
  TNoteRowTexts Texts;
  const TZoneOffsetTable &LocalZone;
  TQVBaseLocalCategoryStore *Categories;
  TQVLocalCategoryStore *Filing; // Categories when it is the concrete store
};

namespace {

// The category store's lock when it is the concrete store.
std::optional<std::unique_lock<std::recursive_mutex>>
LockCategories(TQVLocalCategoryStore *AStore) {
  if (!AStore)
    return std::nullopt;
  return AStore->Lock();
}

// A piece of a tag text as a tag: trimmed, cut, and trimmed again, the cut
// never parting a surrogate pair.  So a tag is split once more as itself,
// on the next sync round or on another client, and its name never changes.
QString TagOfPiece(const QString &APiece) {
  QString tag = APiece.trimmed();
  if (tag.size() > MaxTagLength) {
    const bool partsAPair =
        tag.at(MaxTagLength - 1).isHighSurrogate() && tag.at(MaxTagLength).isLowSurrogate();
    tag.truncate(partsAPair ? MaxTagLength - 1 : MaxTagLength);
  }
  return tag.trimmed();
}

} // namespace

QStringList SplitNoteTagText(const QString &ATags) {
  QString clean;
  clean.reserve(ATags.size());
  for (const QChar c : ATags) {
    if (c.unicode() >= 0x20)
      clean.append(c);
  }
  QStringList tags;
  QString piece;
  const auto flush = [&] {
    const QString tag = TagOfPiece(piece);
    if (!tag.isEmpty())
      tags << tag;
    piece.clear();
  };
  for (const QChar c : std::as_const(clean)) {
    if (c == QLatin1Char(',') || c == QChar(0xFF0C))
      flush();
    else
      piece.append(c);
  }
  flush();
  return tags;
}

TQVLocalNoteStore::TQVLocalNoteStore(TQVBaseApp *App, TQVBaseLocalObjectsStore *ALocalObjectsStore)
    : TQVBaseLocalNoteStore(App, ALocalObjectsStore) {
  fEncryption = std::make_unique<TQVNoteEncryption>(*this, [this]() -> QString {
    return Store() && Store()->User() ? Store()->User()->QuivetUserIDStr() : QString();
  });
}

TQVLocalNoteStore::~TQVLocalNoteStore() {
  try {
    UnloadAll();
  } catch (...) {
    // Nothing may leave a destructor.
  }
}

void TQVLocalNoteStore::Log(const QString &AMsg) {
  if (fApp)
    fApp->QVLog(QStringLiteral("quivet.notestore"), AMsg, true, 0);
}

TQVBaseLocalCategoryStore *TQVLocalNoteStore::Categories() {
  return Store() ? Store()->GetCategories() : nullptr;
}

TQVBaseSearchNoteEngine *TQVLocalNoteStore::SearchEngine() {
  TQVBaseQuivetUser *user = Store() ? Store()->User() : nullptr;
  return user ? user->NoteSearchEngine() : nullptr;
}

TQVLocalCategoryStore *TQVLocalNoteStore::CategoryStore() {
  return dynamic_cast<TQVLocalCategoryStore *>(Categories());
}

QString TQVLocalNoteStore::DataPath() {
  return Store() ? Store()->DataPath() : QString();
}

bool TQVLocalNoteStore::CanHandOutIDs() {
  return Store() && Store()->IsObjInitialized() && fLocalMaxID.load() >= 0;
}

// ---------------------------------------------------------------------------
// The list

int32_t TQVLocalNoteStore::GetNoteCount() {
  std::lock_guard<std::mutex> lock(fNoteIDListLock);
  return static_cast<int32_t>(fNoteIDList.size());
}

PRT_Note TQVLocalNoteStore::GetNote(int32_t Index) {
  std::lock_guard<std::mutex> lock(fNoteIDListLock);
  if (Index < 0 || Index >= static_cast<int32_t>(fNoteIDList.size()))
    return nullptr;
  return fNoteIDList[static_cast<size_t>(Index)];
}

PRT_Note TQVLocalNoteStore::FindNoteByLocalID(int32_t ALocalID) {
  std::lock_guard<std::mutex> lock(fNoteIDListLock);
  return fNoteByID.Find(ALocalID);
}

void TQVLocalNoteStore::AppendNote(PRT_Note ANote) {
  std::lock_guard<std::mutex> lock(fNoteIDListLock);
  fNoteIDList.push_back(ANote);
  fNoteByID.Add(ANote->BaseObj.ObjMemID, ANote);
}

void TQVLocalNoteStore::AddNote(PRT_Note ANote) {
  if (ANote)
    AppendNote(ANote);
}

void TQVLocalNoteStore::UnloadAll() {
  std::lock_guard<std::mutex> lock(fNoteIDListLock);
  for (auto it = fNoteIDList.rbegin(); it != fNoteIDList.rend(); ++it) {
    try {
      ClearNote(*it);
    } catch (...) {
      // The record is freed below either way.
    }
  }
  fNoteIDList.clear();
  fNoteByID.Clear();
  fRecords.Clear();
}

// ---------------------------------------------------------------------------
// Templates

void TQVLocalNoteStore::SetNoteTemplateLinkMaker(TNoteTemplateLinkMaker AMaker) {
  fNoteTemplateList.SetLinkMaker(std::move(AMaker));
}

void TQVLocalNoteStore::ReadNoteTemplates() {
  const QString root = fApp && fApp->Path() ? fApp->Path()->V90AppDataRootPath() : QString();
  QStringList problems;
  fNoteTemplateList.EnsureRead(root, problems);
  for (const QString &problem : std::as_const(problems))
    Log(problem);
}

int32_t TQVLocalNoteStore::GetNoteTemplateCount() {
  ReadNoteTemplates();
  return fNoteTemplateList.Count();
}

TBaseNoteTemplateLink *TQVLocalNoteStore::GetNoteTemplate(int32_t Index) {
  return fNoteTemplateList.Get(Index);
}

TBaseNoteTemplateLink *TQVLocalNoteStore::GetNoteTemplateByGenerator(const QString &AGenerator) {
  ReadNoteTemplates();
  return fNoteTemplateList.FindByGenerator(AGenerator);
}

// ---------------------------------------------------------------------------
// Creating

PRT_Note TQVLocalNoteStore::NewNote(TDataChangeMode ADataMode, int32_t ALocalID) {
  if (ALocalID == 0 && !CanHandOutIDs())
    return nullptr;
  PRT_Note note = fRecords.New();
  note->BaseObj.ObjType = objNote;
  note->BaseObj.DataChangeMode = ADataMode;
  if (ALocalID != 0) {
    note->BaseObj.ObjMemID = ALocalID;
    note->BaseObj.ObjStoreID = ALocalID;
    RaiseLocalMaxID(ALocalID);
    return note;
  }
  note->BaseObj.ObjMemID = NextLocalID();
  if (ADataMode == chgNew) {
    note->LocalInfo.SyncOp = soLocalCreate;
    note->RemoteInfo.CreatedTime = NowDateTime();
    note->RemoteInfo.UpdatedTime = note->RemoteInfo.CreatedTime;
    note->Global_ID = NewNoteGlobalID();
    RemoveLeftoverBodies(note);
  }
  return note;
}

// The id is fresh (invariant 1): files under it belong to no stored note.
void TQVLocalNoteStore::RemoveLeftoverBodies(PRT_Note ANote) {
  if (!MayHaveLeftoverBody(ANote->BaseObj.ObjMemID))
    return;
  const bool normalGone = RemoveNoteBodyFile(BodyPath(ANote));
  if (!(RemoveNoteBodyFile(PendingBodyPath(ANote)) && normalGone))
    Log(QStringLiteral("a leftover body of new note %1 cannot be deleted")
            .arg(ANote->BaseObj.ObjMemID));
}

// Invariant 6.  Looking for leftovers once per load instead of once per new
// note: a bulk import made thousands of notes, and two removals of files
// that were not there cost it more than writing the note's row.
bool TQVLocalNoteStore::MayHaveLeftoverBody(int32_t AID) {
  std::lock_guard<std::mutex> lock(fLeftoverLock);
  if (fLeftoverScanLoad != fLoadCount) {
    const std::optional<int32_t> largest =
        LargestObjectFileID(DataPath() + QStringLiteral("Notes"), AID);
    fNoBodyAbove = largest ? std::max(*largest, AID - 1) : INT32_MAX;
    fLeftoverScanLoad = fLoadCount;
  }
  return AID <= fNoBodyAbove;
}

PRT_Note TQVLocalNoteStore::NewNote(PRT_Category ACategory) {
  PRT_Note note = NewNote(chgNew, 0);
  if (!note)
    return nullptr;
  if (ACategory && ACategory->BaseObj.ObjMemID > 0)
    note->LocalInfo.CategoryID = ACategory->BaseObj.ObjMemID;
  note->RemoteInfo.CreatedTime = NowDateTime();
  note->RemoteInfo.UpdatedTime = note->RemoteInfo.CreatedTime;
  note->RemoteInfo.Access =
      ACategory && ACategory->RemoteInfo.Access == calPublic ? notePublic : notePrivate;
  AddNote(note);
  if (TQVBaseLocalCategoryStore *categories = Categories())
    categories->SetNoteCategory(note);
  return note;
}

// ---------------------------------------------------------------------------
// Loading

void TQVLocalNoteStore::LoadAll(TSQLite3Database *ADB) {
  if (!ADB)
    return;
  fNamedFiles = {};
  bool notesRead = false;
  try {
    notesRead = ReadNoteRows(*ADB);
  } catch (const std::exception &) {
    Log(QStringLiteral("loading the notes stopped early"));
  }
  TLeftoverRows leftovers;
  try {
    leftovers = ReadAttachmentMarks(*ADB, notesRead);
  } catch (const std::exception &) {
    Log(QStringLiteral("loading the attachment marks stopped early"));
  }
  try {
    RemoveLeftoverRows(*ADB, leftovers);
  } catch (const std::exception &) {
    Log(QStringLiteral("removing the rows left without their note failed"));
  }
  try {
    RepairUnfinishedLocks(*ADB);
  } catch (const std::exception &) {
    Log(QStringLiteral("checking the locked notes stopped early"));
  }
}

// A row that says "locked" over a plain body is a lock or an unlock cut
// short: the note is not locked, its text stays as it is, its size and
// checksum become the plain body's, and the change goes up.  Plain is what
// the body file's header records (every write sets it from the row), never
// a guess from the text: a plain body may itself be upper-case hex of the
// cipher's form (a checksum kept as a note).  A lock cut short after its cipher body was written
// left the plain body's size and checksum in the row: they become the cipher's, which the upload
// and the conflict decision compare.
void TQVLocalNoteStore::RepairUnfinishedLocks(TSQLite3Database &ADB) {
  std::vector<PRT_Note> repaired;
  for (PRT_Note note : LockedNotes()) {
    const TNoteBodyRead body = ReadNoteBody(DataPath(), note->BaseObj.ObjMemID);
    if (!body.Exists || !body.Ok)
      continue;
    if (body.Encrypted) {
      if (MendLockedBodyMarks(note, body.Text))
        repaired.push_back(note);
      continue;
    }
    Log(QStringLiteral("note %1 was left half locked; it is kept unlocked")
            .arg(note->BaseObj.ObjMemID));
    note->RemoteInfo.IsEncrypted = false;
    note->RemoteInfo.Password.clear();
    note->RemoteInfo.PasswordHint.clear();
    note->LocalInfo.ContentChecksum = NoteTextChecksum(body.Text);
    note->LocalInfo.ContentSize = static_cast<int32_t>(body.Text.size());
    MarkNoteContentChanged(note);
    MarkNoteSyncUpdate(note, false);
    MarkNoteChanged(note);
    repaired.push_back(note);
  }
  if (!repaired.empty())
    SaveNotes(&ADB, repaired);
}

// One pass under the list lock: a large account has few locked notes, and
// asking for each note apart took the lock twice per note.
std::vector<PRT_Note> TQVLocalNoteStore::LockedNotes() {
  std::lock_guard<std::mutex> lock(fNoteIDListLock);
  std::vector<PRT_Note> locked;
  for (PRT_Note note : fNoteIDList) {
    if (note->RemoteInfo.IsEncrypted)
      locked.push_back(note);
  }
  return locked;
}

bool TQVLocalNoteStore::MendLockedBodyMarks(PRT_Note ANote, const QString &ACipher) {
  if (ACipher.trimmed().isEmpty())
    return false; // a locked note stored without its body: nothing to mark
  TNoteLocalInfo &local = ANote->LocalInfo;
  const QString checksum = NoteTextChecksum(ACipher);
  const auto size = static_cast<int32_t>(ACipher.size());
  if (local.ContentChecksum.compare(checksum, Qt::CaseInsensitive) == 0 &&
      local.ContentSize == size)
    return false;
  Log(QStringLiteral("note %1 was locked without its size and checksum; they are mended")
          .arg(ANote->BaseObj.ObjMemID));
  local.ContentChecksum = checksum;
  local.ContentSize = size;
  MarkNoteChanged(ANote);
  return true;
}

// Invariant 1 takes the id floor from the table itself, before any row is
// read: a scan that stops early (a damaged page, an I/O error) leaves rows
// unread, and no new id may fall on one of them.
bool TQVLocalNoteStore::ReadNoteRows(TSQLite3Database &ADB) {
  auto stat = ADB.Prepare(SelectNoteSQL);
  if (!stat->Handle())
    return false;
  fLocalMaxID.store(-1);
  {
    // Ids handed out before may come again: the leftovers are looked for anew.
    std::lock_guard<std::mutex> lock(fLeftoverLock);
    ++fLoadCount;
  }
  const std::optional<int32_t> largest = ReadLargestNoteID(ADB);
  if (!largest) {
    Log(QStringLiteral("the largest note id cannot be read (SQLite code %1); no new note is made")
            .arg(ADB.LastError()));
    return false;
  }
  fLocalMaxID.store(0);
  RaiseLocalMaxID(
      std::max({*largest, ReadIdHighWater(ADB, IdKindNotes), ReadLargestChildNoteID(ADB)}));
  const size_t rows = ReserveNotes(ADB, *largest);
  TNoteRowLoad load{TNoteRowTexts(rows), TZoneOffsetTable::Local(), Categories(), CategoryStore()};
  int rc = SQLITE_OK;
  while ((rc = StepRetryLocked(*stat)) == SQLITE_ROW)
    ReadNoteRow(*stat, load);
  if (rc != SQLITE_DONE) {
    Log(QStringLiteral("loading the notes stopped early (SQLite code %1); notes not read are not "
                       "listed")
            .arg(rc));
    return false;
  }
  NameLoadedNotes();
  return true;
}

// Through the index of Attachments.NoteID, and the local address map, which
// holds a row per imported text file.  A local address of a note without a
// row is left alone: it names no note, and no new note gets its id.
int32_t TQVLocalNoteStore::ReadLargestChildNoteID(TSQLite3Database &ADB) {
  int32_t largest = 0;
  for (const char *sql : {" select coalesce(max(NoteID),0) from Attachments",
                          " select coalesce(max(objlocalid),0) from localurl"}) {
    auto stat = ADB.Prepare(QString::fromLatin1(sql));
    if (StepRetryLocked(*stat) == SQLITE_ROW)
      largest = std::max(largest, stat->ColumnInt(0));
  }
  return largest;
}

void TQVLocalNoteStore::NameLoadedNotes() {
  if (DataPath().isEmpty())
    return;
  TNamedObjects &named = fNamedFiles.Notes;
  {
    std::lock_guard<std::mutex> lock(fNoteIDListLock);
    named.IDs.reserve(fNoteIDList.size());
    for (PRT_Note note : fNoteIDList)
      named.IDs.push_back(note->BaseObj.ObjMemID);
  }
  named.Seal();
  const std::optional<int32_t> largest =
      LargestObjectFileID(DataPath() + QStringLiteral("Notes"), fLocalMaxID.load() + 1);
  if (largest) {
    RaiseLocalMaxID(*largest);
    // Invariant 6 holds at once: no file lies above the counter.
    std::lock_guard<std::mutex> lock(fLeftoverLock);
    fNoBodyAbove = fLocalMaxID.load();
    fLeftoverScanLoad = fLoadCount;
  }
  named.Through = fLocalMaxID.load();
}

// The attachment ids above every stored one (AMaxID) that files carry: an
// attachment file and its thumbnail share the id.  Answers the counter.
int32_t TQVLocalNoteStore::NameLoadedAttachs(TNamedObjects &ANamed, int32_t AMaxID) {
  if (DataPath().isEmpty())
    return AMaxID;
  ANamed.Seal();
  for (const char *folder : {"Files", "Thumbs"}) {
    const std::optional<int32_t> largest =
        LargestObjectFileID(DataPath() + QLatin1String(folder), AMaxID + 1);
    if (largest)
      AMaxID = std::max(AMaxID, *largest);
  }
  ANamed.Through = AMaxID;
  return AMaxID;
}

// Moved, not copied: a large account names tens of thousands of ids, and a
// copy took fresh pages within the load.
TObjectFileSweep TQVLocalNoteStore::TakeNamedObjectFiles() {
  return std::exchange(fNamedFiles, TObjectFileSweep{});
}

std::optional<int32_t> TQVLocalNoteStore::ReadLargestNoteID(TSQLite3Database &ADB) {
  auto stat = ADB.Prepare(QStringLiteral(" select max(id) from Notes"));
  if (StepRetryLocked(*stat) != SQLITE_ROW)
    return std::nullopt;
  return stat->ColumnInt(0);
}

size_t TQVLocalNoteStore::ReserveNotes(TSQLite3Database &ADB, int32_t ALargestID) {
  auto count = ADB.Prepare(QStringLiteral(" select count(*) from Notes"));
  if (StepRetryLocked(*count) != SQLITE_ROW)
    return 0;
  const auto rows = static_cast<size_t>(std::max<int64_t>(0, count->ColumnInt64(0)));
  fRecords.Reserve(rows);
  // Every note is filed into its category's list at least.
  TRT_NoteNode::Reserve(rows);
  std::lock_guard<std::mutex> lock(fNoteIDListLock);
  fNoteIDList.reserve(fNoteIDList.size() + rows);
  // Written all through by the load, as the index is.
  TakePagesNow(reinterpret_cast<std::byte *>(fNoteIDList.data() + fNoteIDList.size()),
               rows * sizeof(PRT_Note));
  fNoteByID.Reserve(ALargestID, rows);
  return rows;
}

void TQVLocalNoteStore::ReadNoteRow(TSQLite3Statement &AStat, TNoteRowLoad &ALoad) {
  const int32_t id = AStat.ColumnInt(ncId);
  if (id <= 0)
    return;
  PRT_Note note = NewNote(chgNone, id);
  sqlite3_stmt *row = AStat.Handle();
  TNoteRowTexts &texts = ALoad.Texts;
  TNoteQVRemoteInfo &remote = note->RemoteInfo;
  TNoteLocalInfo &local = note->LocalInfo;
  local.SyncOp = static_cast<TLocalSyncOperation>(AStat.ColumnInt(ncSyncOperation));
  remote.QuivetRemoteID = texts.Read(row, ncRemoteID);
  remote.QuivetRemoteVersion = texts.Read(row, ncRemoteVersion);
  local.CategoryID = AStat.ColumnInt(ncCategoryID);
  remote.NoteTitle = texts.Read(row, ncName);
  remote.CreatedTime = UnixMsToDateTime(AStat.ColumnInt64(ncCreatedTime), ALoad.LocalZone);
  remote.UpdatedTime = UnixMsToDateTime(AStat.ColumnInt64(ncUpdatedTime), ALoad.LocalZone);
  remote.Tags = texts.Read(row, ncTags);
  remote.SourceUrl = texts.Read(row, ncSourceUrl);
  remote.Password = texts.Read(row, ncPassword);
  remote.PasswordHint = texts.Read(row, ncPasswordHint);
  remote.IsStarred = AStat.ColumnInt(ncIsStarred) == 1;
  remote.IsEncrypted = AStat.ColumnInt(ncIsEncrypted) == 1;
  remote.IsDeleted = AStat.ColumnInt(ncIsDeleted) == 1;
  local.IsNoteChangeFlag = static_cast<uint16_t>(AStat.ColumnInt(ncIsContentChanged));
  local.ContentSize = AStat.ColumnInt(ncContentSize);
  local.ContentTypes = static_cast<uint32_t>(AStat.ColumnInt(ncContentTypes));
  local.ContentChecksum = texts.Read(row, ncContentChecksum);
  local.LastRemoteContentChecksum = texts.Read(row, ncLastRemoteContentChecksum, ncContentChecksum);
  // A note made here keeps its global id as its service id.
  note->Global_ID = texts.Read(row, ncGi, ncRemoteID);
  remote.IsTemplate = AStat.ColumnInt(ncIsTemplate) != 0;
  remote.Generator = texts.Read(row, ncGenerator);
  if (ALoad.Categories && !remote.Tags.isEmpty())
    ALoad.Categories->SetNoteTags(note, false);
  AppendNote(note);
  if (ALoad.Filing)
    ALoad.Filing->FileLoadedNote(note);
  else if (ALoad.Categories)
    ALoad.Categories->SetNoteCategory(note);
}

TQVLocalNoteStore::TLeftoverRows TQVLocalNoteStore::ReadAttachmentMarks(TSQLite3Database &ADB,
                                                                        bool ANotesRead) {
  TLeftoverRows leftovers;
  auto stat =
      ADB.Prepare(QStringLiteral(" select id,NoteID,Name,Type from Attachments order by NoteID"));
  if (!stat->Handle())
    return leftovers;
  TQVBaseLocalAttachStore *attachs = Store() ? Store()->GetAttachs() : nullptr;
  TQVBaseLocalCategoryStore *categories = Categories();
  int32_t attachMaxID = ReadIdHighWater(ADB, IdKindAttachments);
  auto lock = LockCategories(CategoryStore());
  int32_t runNoteID = 0;
  PRT_Note runNote = nullptr;
  bool runHadPicture = false;
  TNamedObjects named;
  int rc = SQLITE_OK;
  while ((rc = StepRetryLocked(*stat)) == SQLITE_ROW) {
    attachMaxID = std::max(attachMaxID, stat->ColumnInt(0));
    named.IDs.push_back(stat->ColumnInt(0));
    const int32_t noteID = stat->ColumnInt(1);
    const bool firstOfRun = runNote == nullptr || noteID != runNoteID;
    if (noteID != runNoteID || !runNote) {
      runNoteID = noteID;
      runNote = FindNoteByLocalID(noteID);
      runHadPicture = runNote && NoteHasPicture(runNote);
    }
    if (!runNote && ANotesRead) {
      leftovers.AttachIDs.push_back(stat->ColumnInt(0));
      leftovers.LargestNoteID = std::max(leftovers.LargestNoteID, noteID);
    }
    if (!runNote || !categories || runNote->RemoteInfo.IsDeleted ||
        runNote->LocalInfo.SyncOp == soLocalDelete)
      continue;
    if (stat->ColumnInt(3) == attAttachment && !runNote->LocalInfo.IsHasEmbedAttach) {
      runNote->LocalInfo.IsHasEmbedAttach = true;
      AddNoteToCategory(categories->Category_HasAttach(), runNote);
    }
    if (!NoteHasPicture(runNote)) {
      if (AttachNameLooksLikePicture(stat->ColumnText(2))) {
        MarkNoteHasPicture(runNote);
        MarkNoteChanged(runNote);
        AddNoteToCategory(categories->Category_HasPic(), runNote);
      }
    } else if (runHadPicture && firstOfRun) {
      AddNoteToCategory(categories->Category_HasPic(), runNote);
    }
  }
  if (!attachs)
    return leftovers;
  if (rc == SQLITE_DONE) {
    attachMaxID = NameLoadedAttachs(named, attachMaxID);
    fNamedFiles.Attachs = std::move(named);
  }
  attachs->SetLocalMaxID(attachMaxID);
  return leftovers;
}

// Invariant 11.
void TQVLocalNoteStore::RemoveLeftoverRows(TSQLite3Database &ADB, const TLeftoverRows &ARows) {
  if (ARows.AttachIDs.empty())
    return;
  if (!ADB.BeginTransaction())
    return;
  const int32_t largestAttach = *std::max_element(ARows.AttachIDs.begin(), ARows.AttachIDs.end());
  bool ok = RaiseIdHighWater(ADB, IdKindNotes, ARows.LargestNoteID) &&
            RaiseIdHighWater(ADB, IdKindAttachments, largestAttach);
  auto remove = ADB.Prepare(QStringLiteral(" delete from Attachments where id=:id"));
  for (size_t i = 0; ok && i < ARows.AttachIDs.size(); ++i) {
    ok = BindInt64ByName(*remove, ":id", ARows.AttachIDs[i]) &&
         StepRetryLocked(*remove) == SQLITE_DONE;
    remove->Reset();
  }
  if (!ok || !ADB.Commit()) {
    if (ADB.TransactionOpen())
      ADB.Rollback();
    Log(QStringLiteral("%1 attachment rows without their note cannot be removed (SQLite code %2)")
            .arg(ARows.AttachIDs.size())
            .arg(ADB.LastError()));
    return;
  }
  Log(QStringLiteral("%1 attachment rows left without their note by an interrupted write were "
                     "removed")
          .arg(ARows.AttachIDs.size()));
}

// ---------------------------------------------------------------------------
// Saving

void TQVLocalNoteStore::HoldRow(PRT_Note ANote) {
  std::lock_guard<std::mutex> lock(fHeldRowsLock);
  fHeldRows.insert(ANote);
}

void TQVLocalNoteStore::ReleaseRow(PRT_Note ANote) {
  std::lock_guard<std::mutex> lock(fHeldRowsLock);
  fHeldRows.erase(ANote);
}

bool TQVLocalNoteStore::RowHeld(PRT_Note ANote) {
  std::lock_guard<std::mutex> lock(fHeldRowsLock);
  return fHeldRows.count(ANote) > 0;
}

void TQVLocalNoteStore::HoldBodies(const std::vector<int32_t> &ALocalIDs) {
  std::lock_guard<std::mutex> lock(fHeldBodiesLock);
  fHeldBodies.insert(ALocalIDs.begin(), ALocalIDs.end());
}

void TQVLocalNoteStore::ReleaseBodies(const std::vector<int32_t> &ALocalIDs) {
  {
    std::lock_guard<std::mutex> lock(fHeldBodiesLock);
    for (const int32_t id : ALocalIDs)
      fHeldBodies.erase(id);
  }
  fBodiesReleased.notify_all();
}

// Invariant 9.
void TQVLocalNoteStore::WaitForBody(int32_t ALocalID) {
  std::unique_lock<std::mutex> lock(fHeldBodiesLock);
  fBodiesReleased.wait(lock, [&] { return fHeldBodies.count(ALocalID) == 0; });
}

void TQVLocalNoteStore::SaveChange(TSQLite3Database *ADB, PRT_Note ANote, bool AUnLoadContent) {
  if (!ANote || ANote->BaseObj.DataChangeMode == chgNone || RowHeld(ANote))
    return;
  auto records = LockRecords();
  // Invariant 5: the body goes first, the row after it.
  if (ANote->BaseObj.DataChangeMode != chgDelete && ANote->RemoteInfo.ContentAccess)
    SaveNoteContent(ANote, AUnLoadContent, 0);
  std::unique_ptr<TSQLite3Database> own;
  if (TSQLite3Database *db = Connection(ADB, own, TOwnConnection::Transaction))
    SaveChangeOn(*db, ANote);
  if (own)
    Store()->EndTransactionDB(std::move(own));
}

TSQLite3Database *TQVLocalNoteStore::Connection(TSQLite3Database *ADB,
                                                std::unique_ptr<TSQLite3Database> &AOwn,
                                                TOwnConnection AKind) {
  if (ADB || !Store())
    return ADB;
  AOwn = AKind == TOwnConnection::Transaction ? Store()->BeginTransactionDB()
                                              : Store()->OpenObjectsDB();
  return AOwn.get();
}

void TQVLocalNoteStore::SaveChangeOn(TSQLite3Database &ADB, PRT_Note ANote) {
  TBaseObject &base = ANote->BaseObj;
  switch (base.DataChangeMode) {
  case chgDelete:
    if (base.ObjMemID <= 0)
      return;
    if (!(DeleteNoteContent(ANote) && RemoveNoteRow(ADB, ANote))) {
      Log(QStringLiteral("note %1 cannot be removed yet (SQLite code %2)")
              .arg(base.ObjMemID)
              .arg(ADB.LastError()));
      return;
    }
    if (TQVBaseLocalAttachStore *attachs = Store() ? Store()->GetAttachs() : nullptr) {
      attachs->RemoveNoteAttachs(ADB, base.ObjMemID);
      attachs->RemoveOpenedNoteCopies(base.ObjMemID);
    }
    if (TQVBaseSearchNoteEngine *search = SearchEngine())
      search->NotifyNoteRemoved(base.ObjMemID);
    return;
  case chgNew:
  case chgUpdate:
    break;
  default:
    return;
  }
  if (base.ObjStoreID == 0) {
    if (base.ObjMemID <= 0)
      return;
    if (!ANote->NoteCategory && !ANote->RemoteInfo.QuivetRemoteCategory.isEmpty()) {
      auto lock = LockCategories(CategoryStore());
      TQVBaseLocalCategoryStore *categories = Categories();
      if (PRT_Category home = categories ? categories->FindCategoryByRemoteID(
                                               ANote->RemoteInfo.QuivetRemoteCategory)
                                         : nullptr) {
        ANote->NoteCategory = home;
        AddNoteNode(home->Notes, ANote);
      }
    }
    if (WriteNoteRow(ADB, ANote, true)) {
      base.ObjStoreID = base.ObjMemID;
      base.DataChangeMode = chgNone;
    }
    return;
  }
  if (base.DataChangeMode != chgUpdate)
    return;
  if (!ANote->NoteCategory && Categories())
    Categories()->SetNoteCategory(ANote);
  if (WriteNoteRow(ADB, ANote, false))
    base.DataChangeMode = chgNone;
}

bool TQVLocalNoteStore::RemoveNoteRow(TSQLite3Database &ADB, PRT_Note ANote) {
  const int32_t id = ANote->BaseObj.ObjMemID;
  // The mark goes first: a row is never gone while its id could come back.
  if (!RaiseIdHighWater(ADB, IdKindNotes, id))
    return false;
  auto stat = ADB.Prepare(QStringLiteral(" delete from Notes where id=:id"));
  if (!BindInt64ByName(*stat, ":id", id) || StepRetryLocked(*stat) != SQLITE_DONE)
    return false;
  // The id is never handed out again, so a pending body left here would
  // only keep old text; the row is gone either way.
  if (!RemoveNoteBodyFile(PendingBodyPath(ANote)))
    Log(QStringLiteral("the pending body of removed note %1 cannot be deleted").arg(id));
  ANote->LocalInfo.SyncOp = soInvalidData;
  ANote->BaseObj.DataChangeMode = chgInvalidData;
  return true;
}

// The statement is kept on the connection: a save of many rows in one
// transaction parses it once.
bool TQVLocalNoteStore::WriteNoteRow(TSQLite3Database &ADB, PRT_Note ANote, bool AInsert) {
  TSQLite3CachedStatement stat = ADB.PrepareCached(AInsert ? InsertNoteSQL : UpdateNoteSQL);
  const TNoteQVRemoteInfo &remote = ANote->RemoteInfo;
  const TNoteLocalInfo &local = ANote->LocalInfo;
  const int32_t categoryID = local.CategoryID > 0 ? local.CategoryID
                             : ANote->NoteCategory && ANote->NoteCategory->BaseObj.ObjMemID > 0
                                 ? ANote->NoteCategory->BaseObj.ObjMemID
                                 : 0;
  TSQLite3Statement &s = *stat;
  const auto text = [&s](TNoteColumn AColumn, const QString &AValue) {
    return s.BindText(AColumn + 1, AValue);
  };
  // Booleans go in as 0 or 1.
  const auto number = [&s](TNoteColumn AColumn, int64_t AValue) {
    return s.BindInt64(AColumn + 1, AValue);
  };
  const bool bound =
      number(ncId, ANote->BaseObj.ObjMemID) && number(ncSyncOperation, local.SyncOp) &&
      text(ncRemoteID, remote.QuivetRemoteID) &&
      text(ncRemoteVersion, remote.QuivetRemoteVersion) && number(ncCategoryID, categoryID) &&
      text(ncName, remote.NoteTitle) &&
      number(ncCreatedTime, DateTimeToUnixMs(remote.CreatedTime)) &&
      number(ncUpdatedTime, DateTimeToUnixMs(remote.UpdatedTime)) && text(ncTags, remote.Tags) &&
      text(ncSourceUrl, remote.SourceUrl) && text(ncPassword, remote.Password) &&
      text(ncPasswordHint, remote.PasswordHint) && number(ncIsStarred, remote.IsStarred) &&
      number(ncIsEncrypted, remote.IsEncrypted) && number(ncIsDeleted, remote.IsDeleted) &&
      number(ncIsContentChanged, local.IsNoteChangeFlag) &&
      number(ncContentSize, local.ContentSize) && number(ncContentTypes, local.ContentTypes) &&
      text(ncContentChecksum, local.ContentChecksum) &&
      text(ncLastRemoteContentChecksum, local.LastRemoteContentChecksum) &&
      number(ncHasLocalUrl, 0) && text(ncGi, ANote->Global_ID) &&
      number(ncIsTemplate, remote.IsTemplate) && text(ncGenerator, remote.Generator);
  return bound && StepRetryLocked(s) == SQLITE_DONE;
}

void TQVLocalNoteStore::SaveChanges(TSQLite3Database *ADB) {
  std::vector<PRT_Note> changed;
  {
    std::lock_guard<std::mutex> lock(fNoteIDListLock);
    for (auto it = fNoteIDList.rbegin(); it != fNoteIDList.rend(); ++it) {
      if ((*it)->BaseObj.DataChangeMode != chgNone)
        changed.push_back(*it);
    }
  }
  SaveNotes(ADB, changed);
}

void TQVLocalNoteStore::SaveChanges(TSQLite3Database *ADB, PNoteNodeList ANoteNodeList) {
  if (!ANoteNodeList) {
    SaveChanges(ADB);
    return;
  }
  std::vector<PRT_Note> changed;
  for (ANoteNodeList->CurrentNode = ANoteNodeList->FirstNote; ANoteNodeList->CurrentNode;
       ANoteNodeList->CurrentNode = ANoteNodeList->CurrentNode->NextSibling) {
    PRT_Note note = ANoteNodeList->CurrentNode->Note;
    if (note && note->BaseObj.DataChangeMode != chgNone)
      changed.push_back(note);
  }
  SaveNotes(ADB, changed);
}

void TQVLocalNoteStore::SaveNotes(TSQLite3Database *ADB, const std::vector<PRT_Note> &ANotes) {
  // The record lock before the transaction, in every save: the other order
  // would let a save and a sync thread wait on each other.
  auto records = LockRecords();
  std::unique_ptr<TSQLite3Database> own;
  ADB = Connection(ADB, own, TOwnConnection::Transaction);
  for (PRT_Note note : ANotes) {
    try {
      SaveChange(ADB, note, true);
    } catch (const std::exception &e) {
      // One note that cannot be saved does not stop the others.
      Log(QStringLiteral("saving note %1 failed: %2")
              .arg(note->BaseObj.ObjMemID)
              .arg(QString::fromLocal8Bit(e.what())));
    }
  }
  if (own)
    Store()->EndTransactionDB(std::move(own));
}

// ---------------------------------------------------------------------------
// Trash and removal

void TQVLocalNoteStore::DeleteNote(PRT_Note ANote) {
  if (!ANote)
    return;
  if (fApp)
    fApp->QVLog(QStringLiteral("quivet.notestore"),
                QStringLiteral("TQVLocalNoteStore.DeleteNote:") + ANote->Global_ID, false, 0);
  if (ANote->RemoteInfo.IsEncrypted && ANote->RemoteInfo.Password.isEmpty()) {
    if (fApp && fApp->UI())
      fApp->UI()->ShowAppMsgHint(QStringLiteral("请先解密加密的笔记再删除!"), DeleteHintMs,
                                 nullptr);
    return;
  }
  if (ANote->RemoteInfo.IsDeleted) {
    ANote->LocalInfo.SyncOp = soLocalDelete;
  } else {
    ANote->RemoteInfo.IsDeleted = true;
    MarkNoteTrashChanged(ANote);
    MarkNoteSyncUpdate(ANote, false);
  }
  if (TQVBaseLocalCategoryStore *categories = Categories())
    categories->SetNoteCategory(ANote);
  MarkNoteChanged(ANote);
}

void TQVLocalNoteStore::DeleteNotes(PNoteNodeList ANoteNodeList) {
  if (!ANoteNodeList)
    return;
  for (PRT_NoteNode node = ANoteNodeList->FirstNote; node; node = node->NextSibling) {
    PRT_Note note = node->Note;
    if (note && !(note->RemoteInfo.IsEncrypted && note->RemoteInfo.IsDeleted))
      DeleteNote(note);
  }
}

void TQVLocalNoteStore::RefileInAttachmentFilters(TQVBaseLocalCategoryStore &ACategories,
                                                  PRT_Note ANote) {
  const auto refile = [ANote](PRT_Category AFilter) {
    if (AFilter && !FindNoteNode(AFilter->Notes, ANote))
      AddNoteToCategory(AFilter, ANote);
  };
  if (ANote->LocalInfo.IsHasEmbedAttach)
    refile(ACategories.Category_HasAttach());
  if (NoteHasPicture(ANote))
    refile(ACategories.Category_HasPic());
}

void TQVLocalNoteStore::RestoreDeletedNotes(PNoteNodeList ANoteNodeList) {
  if (!ANoteNodeList)
    return;
  TQVBaseLocalCategoryStore *categories = Categories();
  for (PRT_NoteNode node = ANoteNodeList->FirstNote; node; node = node->NextSibling) {
    PRT_Note note = node->Note;
    if (!note)
      continue;
    const bool wasDeleted = note->RemoteInfo.IsDeleted;
    if (wasDeleted) {
      note->RemoteInfo.IsDeleted = false;
      MarkNoteTrashChanged(note);
      MarkNoteSyncUpdate(note, false);
      MarkNoteChanged(note);
    }
    if (!categories)
      continue;
    categories->SetNoteCategory(note);
    // The trash took the note out of its tags' branches and out of the
    // attachment and picture filters; nothing else files it back there
    // before the account is loaded again.
    if (wasDeleted) {
      categories->SetNoteTags(note, true);
      RefileInAttachmentFilters(*categories, note);
    }
  }
}

// ---------------------------------------------------------------------------
// Copy

PRT_Note TQVLocalNoteStore::CopyNoteAsNew(PRT_Note AOldNote) {
  if (!AOldNote)
    return nullptr;
  PRT_Note copy = NewNote(AOldNote->NoteCategory);
  if (!copy)
    return nullptr;
  const TNoteQVRemoteInfo &old = AOldNote->RemoteInfo;
  copy->RemoteInfo.NoteTitle = old.NoteTitle + QStringLiteral("[副本]");
  copy->RemoteInfo.Tags = old.Tags;
  copy->RemoteInfo.IsEncrypted = old.IsEncrypted;
  copy->RemoteInfo.PasswordHint = old.PasswordHint;
  copy->RemoteInfo.SourceUrl = old.SourceUrl;
  copy->RemoteInfo.Password = old.Password;
  const bool wasLoaded = old.ContentAccess != nullptr;
  QString body;
  CopyNoteContent(AOldNote, body);
  if (!CopyAttachments(AOldNote, copy, body))
    Log(QStringLiteral("not every attachment of note %1 was copied to note %2")
            .arg(AOldNote->BaseObj.ObjMemID)
            .arg(copy->BaseObj.ObjMemID));
  if (wasLoaded || !body.isEmpty()) {
    EnsureNoteContentAccess(copy->RemoteInfo, copy);
    copy->RemoteInfo.ContentAccess->NoteContent = body;
    // On failure the body stays loaded and the note changed: the next save
    // of the note writes it.
    if (!SaveNoteContent(copy, false, 0))
      MarkNoteChanged(copy);
  }
  return copy;
}

// An attachment whose content cannot be copied gets no row: a row without a
// body would never be filled.  False when one was left out.
bool TQVLocalNoteStore::CopyAttachments(PRT_Note AOldNote, PRT_Note ANewNote, QString &ANewBody) {
  TQVBaseLocalAttachStore *base = Store() ? Store()->GetAttachs() : nullptr;
  if (!base)
    return true;
  auto *attachs = dynamic_cast<TQVLocalAttachStore *>(base);
  auto db = attachs ? Store()->OpenObjectsDB() : nullptr;
  if (!db)
    return false;
  // Read whole and the statement ended before the first insert: an insert
  // on a connection whose read is still open fails at once when another
  // connection (the sync writing the original's rows back) committed since
  // the read began, however long it would wait for the lock.
  std::vector<TRT_Attach> rows;
  int rc = SQLITE_OK;
  {
    auto stat = db->Prepare(attachs->SelectAttachSQL() + QStringLiteral(" where (NoteID=:NoteID)"));
    if (!BindInt64ByName(*stat, ":NoteID", AOldNote->BaseObj.ObjMemID))
      return false;
    while ((rc = StepRetryLocked(*stat)) == SQLITE_ROW) {
      TRT_Attach old{};
      attachs->AttachStatToAttach(&old, *stat);
      if (old.LocalInfo.SyncOp != soLocalDelete && old.LocalInfo.SyncOp != soInvalidData)
        rows.push_back(std::move(old));
    }
  }
  bool all = true;
  for (TRT_Attach &old : rows)
    all = CopyAttachment(*attachs, *db, old, ANewNote, ANewBody) && all;
  return rc == SQLITE_DONE && all;
}

bool TQVLocalNoteStore::CopyAttachment(TQVLocalAttachStore &AAttachs, TSQLite3Database &ADB,
                                       TRT_Attach &AOld, PRT_Note ANewNote, QString &ANewBody) {
  QByteArray data;
  QString error;
  if (!AAttachs.ReadAttachData(AOld.BaseObj.ObjMemID, data, &error)) {
    Log(error);
    return false;
  }
  PRT_Attach attach = AAttachs.NewAttach(ANewNote, chgNew, 0);
  if (!attach)
    return false;
  bool stored = AAttachs.WriteAttachData(attach->BaseObj.ObjMemID, data, &error);
  if (stored) {
    attach->Note = ANewNote;
    attach->LocalInfo.NoteID = ANewNote->BaseObj.ObjMemID;
    attach->LocalInfo.IsDataReady = 1;
    attach->RemoteInfo.AttachName = AOld.RemoteInfo.AttachName;
    attach->RemoteInfo.AttachType = attAttachment;
    // The panel shows, and the upload announces, the size of the bytes copied.
    attach->LocalInfo.LocalSize = attach->RemoteInfo.RemoteSize = static_cast<int32_t>(data.size());
    AAttachs.SaveChange(&ADB, attach);
    stored = attach->BaseObj.ObjStoreID != 0;
  } else {
    Log(error);
  }
  if (stored) {
    const QString oldKey =
        AOld.Global_ID.isEmpty() ? AOld.RemoteInfo.QuivetRemoteID : AOld.Global_ID;
    if (!oldKey.isEmpty())
      ANewBody.replace(oldKey, attach->Global_ID, Qt::CaseInsensitive);
    MarkNoteSyncUpdate(ANewNote, false);
    MarkNoteChanged(ANewNote);
  }
  AAttachs.FreeAttach(nullptr, attach);
  return stored;
}

// ---------------------------------------------------------------------------
// Tags, stars, addresses

void TQVLocalNoteStore::SplitNoteTags(const QString &ATags, QStringList &ATagList) {
  ATagList << SplitNoteTagText(ATags);
}

bool TQVLocalNoteStore::DeleteNoteTag(PRT_Note ANote, const QString &ATag) {
  if (!ANote)
    return false;
  QStringList tags = SplitNoteTagText(ANote->RemoteInfo.Tags);
  const qsizetype index = tags.indexOf(ATag.trimmed());
  if (ATag.trimmed().isEmpty() || index < 0)
    return false;
  tags.removeAt(index);
  ANote->RemoteInfo.Tags = tags.join(QLatin1Char(','));
  MarkNoteTagsChanged(ANote);
  MarkNoteChanged(ANote);
  MarkNoteSyncUpdate(ANote, false);
  return true;
}

void TQVLocalNoteStore::SetNoteIsStared(PRT_Note ANote, bool AIsStared) {
  if (!ANote || ANote->RemoteInfo.IsStarred == AIsStared)
    return;
  TQVBaseLocalCategoryStore *categories = Categories();
  {
    auto lock = LockCategories(CategoryStore());
    if (ANote->RemoteInfo.IsStarred && categories)
      RemoveNoteFromCategory(categories->Category_Stared(), ANote);
    ANote->RemoteInfo.IsStarred = AIsStared;
    if (AIsStared && categories)
      AddNoteToCategory(categories->Category_Stared(), ANote);
  }
  MarkNoteStarChanged(ANote);
  MarkNoteSyncUpdate(ANote, false);
  MarkNoteChanged(ANote);
}

QString TQVLocalNoteStore::GetNotePublicUrl(PRT_Note ANote) {
  if (!ANote || ANote->RemoteInfo.QuivetRemoteID.isEmpty() || !fApp || !fApp->Net() || !Store() ||
      !Store()->User())
    return {};
  return fApp->Net()->DefApiProto() + fApp->Net()->quivet_main_site() + QStringLiteral("/U/") +
         UrlPathPart(Store()->User()->QuivetUserIDStr()) + QStringLiteral("/N/") +
         UrlPathPart(ANote->RemoteInfo.QuivetRemoteID) + QStringLiteral("?r=") +
         QString::number(qvplatform::TickClock().now());
}

// ---------------------------------------------------------------------------
// Bodies

QString TQVLocalNoteStore::GetNoteLocalUrl(PRT_Note ANote) {
  return ANote ? NoteBodyFile(DataPath(), ANote->BaseObj.ObjMemID) : QString();
}

QString TQVLocalNoteStore::GetNoteLocalUpdateUrl(PRT_Note ANote) {
  return ANote ? NotePendingBodyFile(DataPath(), ANote->BaseObj.ObjMemID) : QString();
}

// The store's own reads, writes and removals need no folder made first.
QString TQVLocalNoteStore::BodyPath(PRT_Note ANote) {
  return ANote ? NoteBodyFile(DataPath(), ANote->BaseObj.ObjMemID, TBodyFolder::AsItIs) : QString();
}

QString TQVLocalNoteStore::PendingBodyPath(PRT_Note ANote) {
  return ANote ? NotePendingBodyFile(DataPath(), ANote->BaseObj.ObjMemID, TBodyFolder::AsItIs)
               : QString();
}

void TQVLocalNoteStore::SetContentError(int32_t ANoteID, const QString &AError) {
  std::lock_guard<std::mutex> lock(fContentErrorLock);
  if (AError.isEmpty())
    fContentErrors.remove(ANoteID);
  else
    fContentErrors.insert(ANoteID, AError);
}

QString TQVLocalNoteStore::ContentError(int32_t ANoteID) {
  std::lock_guard<std::mutex> lock(fContentErrorLock);
  return fContentErrors.value(ANoteID);
}

bool TQVLocalNoteStore::LoadNoteContent(PRT_Note ANote) {
  if (!ANote)
    return false;
  const int32_t id = ANote->BaseObj.ObjMemID;
  WaitForBody(id);
  const TNoteBodyRead body = ReadNoteBody(DataPath(), id);
  if (!body.Exists) {
    const bool expected = ANote->LocalInfo.ContentSize > 0 && ANote->BaseObj.ObjStoreID != 0;
    const QString error =
        expected
            ? QStringLiteral("the body file of note %1 is missing: %2").arg(id).arg(body.FileName)
            : QString();
    if (expected)
      Log(error);
    SetContentError(id, error);
    return true;
  }
  if (!body.Ok) {
    const QString error = QStringLiteral("the body file of note %1 cannot be read (%2): %3")
                              .arg(id)
                              .arg(body.Error, body.FileName);
    Log(error);
    SetContentError(id, error);
    return false;
  }
  SetContentError(id, {});
  EnsureNoteContentAccess(ANote->RemoteInfo, ANote);
  ANote->RemoteInfo.ContentAccess->NoteContent = body.Text;
  return true;
}

bool TQVLocalNoteStore::SaveNoteContentToFile(PRT_Note ANote, const QString &AFileName,
                                              int32_t AContentSize) {
  if (!ANote || AFileName.isEmpty())
    return false;
  WaitForBody(ANote->BaseObj.ObjMemID);
  const QString content =
      ANote->RemoteInfo.ContentAccess ? ANote->RemoteInfo.ContentAccess->NoteContent : QString();
  const QString text = content.isEmpty() ? QStringLiteral(" ") : content;
  QString error;
  if (!WriteNoteBodyFile(AFileName, text, ANote->RemoteInfo.IsEncrypted, &error)) {
    Log(QStringLiteral("the body of note %1 cannot be written (%2): %3")
            .arg(ANote->BaseObj.ObjMemID)
            .arg(error, AFileName));
    return false;
  }
  ANote->LocalInfo.ContentSize =
      AContentSize != 0 ? AContentSize : static_cast<int32_t>(text.size());
  ANote->LocalInfo.ContentChecksum = NoteTextChecksum(content);
  MarkNoteChanged(ANote);
  if (TQVBaseSearchNoteEngine *search = SearchEngine())
    search->NotifyUpdateSearchFlush(ANote->BaseObj.ObjMemID, AFileName);
  return true;
}

bool TQVLocalNoteStore::SaveNoteContent(PRT_Note ANote, bool AUnload, int32_t AContentSize) {
  if (!ANote || !ANote->RemoteInfo.ContentAccess)
    return false;
  // The newest acknowledged body is on disk at every instant: the normal body
  // is replaced first, and only then is the pending body, which would shadow
  // it, removed.  When it cannot be removed the body goes there as well.
  bool written = SaveNoteContentToFile(ANote, BodyPath(ANote), AContentSize);
  if (written && !RemoveNoteBodyFile(PendingBodyPath(ANote)))
    written = SaveNoteContentToFile(ANote, PendingBodyPath(ANote), AContentSize);
  if (AUnload)
    UnLoadNoteContent(ANote);
  return written;
}

bool TQVLocalNoteStore::SaveNoteUpdateContent(PRT_Note ANote, bool AUnload, int32_t AContentSize) {
  if (!ANote || !ANote->RemoteInfo.ContentAccess)
    return false;
  const bool written = SaveNoteContentToFile(ANote, PendingBodyPath(ANote), AContentSize);
  if (AUnload)
    UnLoadNoteContent(ANote);
  return written;
}

void TQVLocalNoteStore::UnLoadNoteContent(PRT_Note ANote) {
  if (!ANote || !ANote->RemoteInfo.ContentAccess)
    return;
  ClearNoteContentAccess(*ANote->RemoteInfo.ContentAccess);
  delete ANote->RemoteInfo.ContentAccess;
  ANote->RemoteInfo.ContentAccess = nullptr;
}

// The UI thread opens a note while a sync thread may load and unload the
// same body for its upload: the record lock keeps the body from being
// freed under the copy.
bool TQVLocalNoteStore::CopyNoteContent(PRT_Note ANote, QString &AContent) {
  AContent.clear();
  if (!ANote)
    return false;
  auto records = LockRecords();
  const bool loaded = ANote->RemoteInfo.ContentAccess != nullptr;
  if (!loaded && !LoadNoteContent(ANote))
    return false;
  if (ANote->RemoteInfo.ContentAccess)
    AContent = ANote->RemoteInfo.ContentAccess->NoteContent;
  if (!loaded)
    UnLoadNoteContent(ANote);
  return true;
}

bool TQVLocalNoteStore::ReadStoredNoteBody(PRT_Note ANote, QString &AText, bool &AEncrypted) {
  AText.clear();
  AEncrypted = false;
  if (!ANote)
    return false;
  const int32_t id = ANote->BaseObj.ObjMemID;
  WaitForBody(id);
  const TNoteBodyRead body = ReadNoteBody(DataPath(), id);
  if (!body.Ok) {
    Log(QStringLiteral("the body file of note %1 cannot be read (%2): %3")
            .arg(id)
            .arg(body.Error, body.FileName));
    return false;
  }
  AText = body.Text;
  AEncrypted = body.Encrypted;
  return true;
}

bool TQVLocalNoteStore::DeleteNoteContent(PRT_Note ANote) {
  UnLoadNoteContent(ANote);
  return RemoveNoteBodyFile(BodyPath(ANote));
}

// ---------------------------------------------------------------------------
// Local URL map

PRT_Note TQVLocalNoteStore::GetLocalUrlNote(TSQLite3Database *ADB, const QString &ALocalFileUrl) {
  if (ALocalFileUrl.isEmpty() || !QFileInfo::exists(ALocalFileUrl))
    return nullptr;
  std::unique_ptr<TSQLite3Database> own;
  ADB = Connection(ADB, own, TOwnConnection::Plain);
  if (!ADB)
    return nullptr;
  auto stat = ADB->Prepare(
      QStringLiteral(" select url,objid,objlocalid from localurl where (localmd5=:localmd5)"));
  if (!BindTextByName(*stat, ":localmd5", StringMD5Hex(ALocalFileUrl.toLower())))
    return nullptr;
  while (StepRetryLocked(*stat) == SQLITE_ROW) {
    if (stat->ColumnText(0).compare(ALocalFileUrl, Qt::CaseInsensitive) != 0)
      continue;
    if (PRT_Note note = FindNoteByLocalID(stat->ColumnInt(2)))
      return note;
  }
  return nullptr;
}

void TQVLocalNoteStore::AddLocalUrlNote(TSQLite3Database *ADB, const QString &ALocalFileUrl,
                                        PRT_Note ANote) {
  if (!ANote || ALocalFileUrl.isEmpty() || !QFileInfo::exists(ALocalFileUrl))
    return;
  std::unique_ptr<TSQLite3Database> own;
  ADB = Connection(ADB, own, TOwnConnection::Plain);
  if (!ADB)
    return;
  const QString key = StringMD5Hex(ALocalFileUrl.toLower());
  auto stat = ADB->Prepare(
      QStringLiteral(" select id,url,objid,objlocalid from localurl where (localmd5=:localmd5)"));
  if (!BindTextByName(*stat, ":localmd5", key))
    return;
  std::unique_ptr<TSQLite3Statement> write;
  while (!write && StepRetryLocked(*stat) == SQLITE_ROW) {
    PRT_Note mapped = FindNoteByLocalID(stat->ColumnInt(3));
    if (stat->ColumnText(1).compare(ALocalFileUrl, Qt::CaseInsensitive) != 0 || !mapped)
      continue;
    if (mapped == ANote)
      return;
    const int64_t rowID = stat->ColumnInt64(0);
    write = ADB->Prepare(
        QStringLiteral(" update localurl set objid=:objid,objlocalid=:objlocalid where id=:id"));
    if (!BindInt64ByName(*write, ":id", rowID))
      return;
  }
  stat.reset();
  if (!write) {
    write = ADB->Prepare(
        QStringLiteral(" insert into localurl (localmd5,url,objtype,objid,objlocalid) values "
                       "(:localmd5,:url,:objtype,:objid,:objlocalid)"));
    if (!BindTextByName(*write, ":localmd5", key) ||
        !BindTextByName(*write, ":url", ALocalFileUrl.toLower()) ||
        !BindInt64ByName(*write, ":objtype", 1))
      return;
  }
  if (!BindTextByName(*write, ":objid", ANote->Global_ID) ||
      !BindInt64ByName(*write, ":objlocalid", ANote->BaseObj.ObjMemID) ||
      StepRetryLocked(*write) != SQLITE_DONE)
    Log(QStringLiteral("the local address of note %1 cannot be stored (SQLite code %2)")
            .arg(ANote->BaseObj.ObjMemID)
            .arg(ADB->LastError()));
}

// ---------------------------------------------------------------------------
// Encryption

QString TQVLocalNoteStore::EncodePassword(const QString &APassword) {
  return fEncryption->EncodePassword(APassword);
}

QString TQVLocalNoteStore::EncryptNoteContent(PRT_Note ANote, const QString &AContent,
                                              const QString &AOriginPassword, bool &ASuccess) {
  return fEncryption->EncryptNoteContent(ANote, AContent, AOriginPassword, ASuccess);
}

QString TQVLocalNoteStore::DecryptNoteContent(PRT_Note ANote, const QString &AContent,
                                              const QString &AOriginPassword, bool &ASuccess) {
  return fEncryption->DecryptNoteContent(ANote, AContent, AOriginPassword, ASuccess);
}

// A lock or unlock loads, rewrites and unloads the body, which a sync
// thread's upload loads and unloads too: both under the record lock.  A
// save, a lock and an unlock on the UI thread serve the calls a sync thread
// waits for while they wait for the lock: that thread may hold it across a
// save whose search index flush runs on the UI thread.
std::unique_lock<std::recursive_mutex> TQVLocalNoteStore::LockRecords() {
  return Store() ? Store()->LockRecordsServingUi() : std::unique_lock<std::recursive_mutex>();
}

bool TQVLocalNoteStore::EncryptNote(PRT_Note ANote, const QString &AOriginPassword,
                                    const QString &APasswordHint) {
  auto records = LockRecords();
  const bool encrypted = fEncryption->EncryptNote(ANote, AOriginPassword, APasswordHint);
  RefileEncrypted(ANote);
  return encrypted;
}

bool TQVLocalNoteStore::DecryptNote(PRT_Note ANote, const QString &AOriginPassword) {
  auto records = LockRecords();
  const bool decrypted = fEncryption->DecryptNote(ANote, AOriginPassword);
  RefileEncrypted(ANote);
  return decrypted;
}

// The encrypted filter follows a note locked or unlocked while it is listed.
void TQVLocalNoteStore::RefileEncrypted(PRT_Note ANote) {
  if (TQVLocalCategoryStore *categories = ANote ? CategoryStore() : nullptr)
    categories->RefileEncryptedNote(ANote);
}
