// Budgets of import and export, each against its bare floor, timed in
// pairs of runs (RunPairs), by the clock and by the CPU each side spends:
//   * importing an ENEX file takes at most 1.5 times a bare libxml2 read of
//     the same file that does the import's durable work as the client does
//     it (TBareEnexRead: each body and resource digested, deflated into a
//     container file of its own, the files synced once a transaction and
//     named, the rows committed), for two shapes: many small notes (50,000
//     and 200,000 of about 1 KB, each with a tag or two and the attributes
//     of a clipped page, every tenth with a small picture), and fewer notes
//     with large resources (5,000 notes, 2,000 pictures of 75 KB, about
//     200 MB), with the peak resident memory under 200 MB: the importer's
//     own part stays bounded whatever the file's size, and the store's
//     grows with the notes it holds;
//   * exporting 10,000 notes to own files takes at most twice writing each
//     note's content (its body as stored and its description) through zlib
//     alone, one file per note;
//   * the text of a body of a shape that once cost the square of its
//     length takes at most 1.5 times the text of a body of as many bytes
//     and the same tags side by side: nested formatting elements, each with
//     an attribute of its own (30,000 and 300,000 of them), rt nested in rt
//     (20,000 and 200,000 deep), optgroup and li nested in turn (20,000 and
//     200,000 deep), and <span><div></span> (5,000 and 50,000 times):
//     linear in the body's length however it nests.
// The importer and exporter run as the threads run them, on a real store in
// the private temp folder; counters report the ratios, bytes per second of
// wall time and the peak resident memory of the process (getrusage), which
// includes the store.  Sizes are arguments so a quick run can use smaller
// ones.
//
// BM_ImportManagerPeak/N: the client's import manager imports the file of N
// small notes (the shape above) in a fresh process of its own (freshprocess.h), as a person's
// import runs: on the manager's thread, with the save of the note store at
// the end of the run; its figure is that process's peak resident memory,
// the program's own mapped files included, against 200 MB.
#include "benchmarkoptions.h"
#include "exchange/htmltotext.h"
#include "exchange/quivet_export_quivetv1.h"
#include "exchange/quivet_import.h"
#include "exchange/quivet_import_evernote.h"

#include "base/db/quivet_datafilestorage.h"
#include "base/db/sqlite3wrap.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/settings/quivet_folders.h"
#include "base/store/quivet_notestore.h"
#include "base/store/tqvlocalattachstore.h"
#include "base/store/tqvlocalnotestore.h"
#include "platform/filesync.h"

#include "barecontainerfile.h"
#include "freshprocess.h"
#include "pairedratio.h"
#include "stubquivetuser.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <libxml/parser.h>
#include <nettle/base64.h>
#include <nettle/md5.h>
#include <sqlite3.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

class BenchUser : public StubQuivetUser {
public:
  BenchUser() : StubQuivetUser(nullptr) {}
  TQVBaseLocalObjectsStore *GetLocalStore() override { return Store.get(); }
  std::unique_ptr<TQVLocalObjectsStore> Store;
};

void OpenStore(BenchUser &AUser, const QString &AFolder) {
  auto store = std::make_unique<TQVLocalObjectsStore>(nullptr, &AUser);
  store->SetDataPath(AFolder + QLatin1Char('/'));
  store->SetAttachStoreFactory([](TQVBaseApp *AApp, TQVBaseLocalObjectsStore *AStore) {
    return std::make_unique<TQVLocalAttachStore>(AApp, AStore);
  });
  store->Initialize();
  AUser.Store = std::move(store);
}

void CloseStore(BenchUser &AUser) {
  static_cast<TQVLocalAttachStore *>(AUser.Store->Attachs())->Finalize();
  AUser.Store.reset();
}

double PeakRssMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

QByteArray Picture(int ASeed, int ASize) {
  QByteArray data(ASize, Qt::Uninitialized);
  uint32_t state = uint32_t(ASeed) * 2654435761u + 1;
  for (char &c : data) {
    state = state * 1103515245u + 12345u;
    c = char(state >> 24);
  }
  return data;
}

// A shape of ENEX file: how many notes, how many of them carry a picture
// of what size (spread evenly over the file), and how many paragraphs each
// body has (about 60 bytes each).
struct TEnexShape {
  int Notes;
  int Pictures;
  int PictureSize;
  int Paragraphs;
};

// A note's created and updated times as the file writes them: spread over
// fifteen years and different for nearly every note, as a person's notes
// are, so no cache of the last date read makes the dates free.
QByteArray EnexTime(qint64 ASecondsSinceEpoch) {
  return QDateTime::fromSecsSinceEpoch(ASecondsSinceEpoch, Qt::UTC)
      .toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"))
      .toLatin1();
}

QByteArray NoteDates(int ANote) {
  constexpr qint64 Start = 1199145600; // 2008-01-01
  constexpr qint64 Span = 15LL * 365 * 86400;
  const qint64 created = Start + qint64(uint32_t(ANote) * 2654435761u) % Span;
  const qint64 updated = created + qint64(uint32_t(ANote) * 40503u) % (3LL * 365 * 86400);
  return "<created>" + EnexTime(created) + "</created><updated>" + EnexTime(updated) + "</updated>";
}

// What a real export gives every note besides its body: one tag or two out
// of a few dozen, and the attributes of a clipped page (its address of its
// own, an author, where it came from, a place).
QByteArray NoteTagsAndAttributes(int ANote) {
  QByteArray tags = "<tag>topic " + QByteArray::number(ANote % 37) + "</tag>";
  if (ANote % 3 == 0)
    tags += "<tag>project " + QByteArray::number(ANote % 11) + "</tag>";
  return tags +
         "<note-attributes><latitude>48.85</latitude><longitude>2.35</longitude>"
         "<author>Author " +
         QByteArray::number(ANote % 23) +
         "</author><source>web.clip</source><source-url>https://www.example.com/articles/" +
         QByteArray::number(ANote) +
         "/a-page-that-was-clipped.html</source-url>"
         "<source-application>webclipper</source-application></note-attributes>";
}

bool CarriesPicture(const TEnexShape &AShape, int ANote) {
  return qint64(ANote) * AShape.Pictures / AShape.Notes !=
         qint64(ANote + 1) * AShape.Pictures / AShape.Notes;
}

// Writes the ENEX file note by note; its size in bytes.
qint64 WriteEnex(const QString &AFile, const TEnexShape &AShape) {
  QFile out(AFile);
  out.open(QIODevice::WriteOnly);
  out.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<en-export>\n");
  for (int i = 0; i < AShape.Notes; ++i) {
    const bool withPicture = CarriesPicture(AShape, i);
    const QByteArray picture = withPicture ? Picture(i, AShape.PictureSize) : QByteArray();
    const QByteArray hash = QCryptographicHash::hash(picture, QCryptographicHash::Md5).toHex();
    QByteArray note = "<note><title>Note " + QByteArray::number(i) + "</title>" + NoteDates(i) +
                      NoteTagsAndAttributes(i) + "<content><![CDATA[<en-note>";
    for (int p = 0; p < AShape.Paragraphs; ++p)
      note += "<div>Paragraph " + QByteArray::number(p) + " of a note that says something.</div>";
    if (withPicture)
      note += "<en-media type=\"image/png\" hash=\"" + hash + "\"/>";
    note += "</en-note>]]></content>";
    if (withPicture)
      note += "<resource><data encoding=\"base64\">" + picture.toBase64() +
              "</data><mime>image/png</mime><resource-attributes><file-name>p.png</file-name>"
              "</resource-attributes></resource>";
    out.write(note + "</note>\n");
  }
  out.write("</en-export>\n");
  // The setup's own writes are not the import's: left dirty, they would be
  // written back by the import's first file-system sync and charged to it.
  out.flush();
  ::fsync(out.handle());
  return out.size();
}

// The benchmark's many small notes: every tenth with a picture of 3 KB.
TEnexShape SmallNotes(int ANotes) {
  return {ANotes, ANotes / 10, 3 * 1024, 16};
}

TEnexShape ShapeOf(const benchmark::State &AState) {
  return {int(AState.range(0)), int(AState.range(1)), int(AState.range(2)), int(AState.range(3))};
}

// The importer as the import thread runs it, on a fresh store; the cost of
// DoImportFile alone.
TCost ImportOnce(const QString &AFile, const QString &AFolder, int &AImported) {
  BenchUser user;
  OpenStore(user, AFolder);
  TQVImportFile_Evernote importer(nullptr, nullptr, &user, AFile,
                                  user.Store->Categories()->DefaultPrivate());
  const TCost cost = CostOf([&] { AImported = importer.DoImportFile(nullptr, AFile, nullptr); });
  CloseStore(user);
  return cost;
}

// The floor of the import: a bare read of the file that does the import's
// durable work and nothing else, in the plainest fast way, on one thread:
//   * the file read in large blocks through libxml2's SAX push parser, each
//     note's texts gathered in buffers reused from note to note;
//   * each body stored as the client stores it: its UTF-16LE text digested
//     with MD5 and deflated at zlib's default level into a container of the
//     client's format (its 128-byte header first), in a file without a name
//     (O_TMPFILE) in the note's bucket folder; each resource decoded from
//     Base64, digested, and stored as the client stores packed data (a zlib
//     stream of stored blocks) in the same way;
//   * per transaction of kTransactionNotes notes, as the client commits
//     them: one syncfs, each file linked under its name, each folder synced,
//     then the rows of the notes and resources (the client's tables, plain
//     SQLite in WAL with a sync at each commit) in one transaction.
// No store records, no markup, no checks beyond aborting on a failure.
class TBareEnexRead {
public:
  // AFolder holds the account's database, made beforehand (BareAccount).
  explicit TBareEnexRead(const QByteArray &AFolder) : fFolder(AFolder) {
    fText.reserve(1 << 20);
    fDecoded.reserve(1 << 20);
    fImage.reserve(1 << 20);
  }

  ~TBareEnexRead() {
    for (auto &[bucket, fd] : fBuckets)
      ::close(fd);
    libdeflate_free_compressor(fBodyCompressor);
    libdeflate_free_compressor(fStoreCompressor);
  }

  // Aborts on any failure, since a floor that skipped its work would make
  // every ratio lie.
  void Run(const QString &AFile) {
    fBodyCompressor = libdeflate_alloc_compressor(6);
    fStoreCompressor = libdeflate_alloc_compressor(0);
    if (sqlite3_open_v2((fFolder + "objects.db").constData(), &fDb, SQLITE_OPEN_READWRITE,
                        nullptr) != SQLITE_OK ||
        !Exec("PRAGMA synchronous=FULL") || !fBodyCompressor || !fStoreCompressor)
      std::abort();
    fInsertNote = Prepare("insert into Notes (id, SyncOperation, RemoteID, RemoteVersion, "
                          "CategoryID, Name, CreatedTime, UpdatedTime, Tags, SourceUrl, Password, "
                          "PasswordHint, IsStarred, IsEncrypted, IsDeleted, IsContentChanged, "
                          "ContentSize, ContentTypes, ContentChecksum, LastRemoteContentChecksum, "
                          "HasLocalUrl, gi, IsTemplate, generator) values (?1, 1, '', '', 1, ?2, "
                          "?3, ?4, ?5, ?6, '', '', 0, 0, 0, 1, ?7, 0, ?8, '', 0, ?9, 0, '')");
    fInsertAttach = Prepare("insert into Attachments (id, SyncOperation, RemoteID, "
                            "RemoteVersion, NoteID, Name, Type, Size, Url, Checksum, LocalSource, "
                            "IsDeleted, IsDataReady, IsDataChanged, CreatedTime, UpdatedTime, gi) "
                            "values (?1, 1, '', '', ?2, ?3, 1, ?4, '', ?5, '', 0, 1, 1, 0, 0, ?6)");
    Parse(AFile);
    Commit();
    sqlite3_finalize(fInsertNote);
    sqlite3_finalize(fInsertAttach);
    if (sqlite3_close(fDb) != SQLITE_OK)
      std::abort();
  }

  // A digest of every digest, so that none of them can be left out.
  QByteArray Digests() const { return fAllDigests.result(); }

private:
  enum class TField { Nothing, Title, Created, Updated, Tag, SourceUrl, Content, Data, FileName };
  struct TRow {
    int Id;
    int NoteId;
    QByteArray Name;
    QByteArray Tags;
    QByteArray SourceUrl;
    qint64 Created;
    qint64 Updated;
    qint64 Size;
    QByteArray Checksum;
  };

  static TBareEnexRead &Self(void *AContext) { return *static_cast<TBareEnexRead *>(AContext); }

  bool Exec(const char *ASql) { return sqlite3_exec(fDb, ASql, nullptr, nullptr, nullptr) == 0; }

  sqlite3_stmt *Prepare(const char *ASql) {
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(fDb, ASql, -1, &statement, nullptr) != SQLITE_OK)
      std::abort();
    return statement;
  }

  void Parse(const QString &AFile) {
    const int in = ::open(QFile::encodeName(AFile).constData(), O_RDONLY | O_CLOEXEC);
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = Start;
    sax.endElementNs = End;
    sax.characters = Text;
    sax.cdataBlock = Text;
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, this, nullptr, 0, nullptr);
    if (in < 0 || !ctxt)
      std::abort();
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_HUGE);
    std::vector<char> block(4 << 20);
    for (;;) {
      const ssize_t got = ::read(in, block.data(), block.size());
      if (got < 0 || xmlParseChunk(ctxt, block.data(), int(got), got == 0) != 0)
        std::abort();
      if (got == 0)
        break;
    }
    xmlFreeParserCtxt(ctxt);
    ::close(in);
  }

  static TField FieldOf(const char *AName) {
    static const std::pair<const char *, TField> fields[] = {
        {"title", TField::Title}, {"created", TField::Created},      {"updated", TField::Updated},
        {"tag", TField::Tag},     {"source-url", TField::SourceUrl}, {"content", TField::Content},
        {"data", TField::Data},   {"file-name", TField::FileName}};
    for (const auto &[name, field] : fields)
      if (std::strcmp(AName, name) == 0)
        return field;
    return TField::Nothing;
  }

  static void Start(void *AContext, const xmlChar *AName, const xmlChar *, const xmlChar *, int,
                    const xmlChar **, int, int, const xmlChar **) {
    TBareEnexRead &self = Self(AContext);
    const char *name = reinterpret_cast<const char *>(AName);
    if (std::strcmp(name, "note") == 0)
      self.fNote = TRow{++self.fLastId, 0, {}, {}, {}, 0, 0, 0, {}};
    self.fInside = FieldOf(name);
    self.fText.clear();
  }

  static void Text(void *AContext, const xmlChar *AText, int ALength) {
    TBareEnexRead &self = Self(AContext);
    if (self.fInside != TField::Nothing)
      self.fText.append(reinterpret_cast<const char *>(AText), size_t(ALength));
  }

  static void End(void *AContext, const xmlChar *AName, const xmlChar *, const xmlChar *) {
    TBareEnexRead &self = Self(AContext);
    self.EndField();
    self.fInside = TField::Nothing;
    if (std::strcmp(reinterpret_cast<const char *>(AName), "note") == 0)
      self.EndNote();
  }

  void EndField() {
    const QByteArray text(fText.data(), qsizetype(fText.size()));
    switch (fInside) {
    case TField::Title:
      fNote.Name = text;
      break;
    case TField::Created:
      fNote.Created = UnixMs(text);
      break;
    case TField::Updated:
      fNote.Updated = UnixMs(text);
      break;
    case TField::Tag:
      fNote.Tags += (fNote.Tags.isEmpty() ? "" : ",") + text;
      break;
    case TField::SourceUrl:
      fNote.SourceUrl = text;
      break;
    case TField::Content:
      StoreBody();
      break;
    case TField::Data:
      StoreResource();
      break;
    case TField::FileName:
      if (!fAttachs.empty())
        fAttachs.back().Name = text;
      break;
    case TField::Nothing:
      break;
    }
  }

  // "20121212T083000Z" in milliseconds since 1970.
  static qint64 UnixMs(const QByteArray &AText) {
    tm t{};
    if (std::sscanf(AText.constData(), "%4d%2d%2dT%2d%2d%2d", &t.tm_year, &t.tm_mon, &t.tm_mday,
                    &t.tm_hour, &t.tm_min, &t.tm_sec) != 6)
      std::abort();
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    return qint64(timegm(&t)) * 1000;
  }

  void StoreBody() {
    const QString body = QString::fromUtf8(fText.data(), qsizetype(fText.size()));
    const auto *data = reinterpret_cast<const char *>(body.utf16());
    const size_t size = size_t(body.size()) * 2;
    fNote.Checksum = Digest(data, size);
    fNote.Size = body.size();
    StoreFile("Notes/", fNote.Id, QV_DATATYPE_NOTE, fBodyCompressor, data, size);
  }

  void StoreResource() {
    fDecoded.resize(fText.size() / 4 * 3 + 3);
    size_t size = 0;
    base64_decode_ctx ctx;
    base64_decode_init(&ctx);
    if (!base64_decode_update(&ctx, &size, reinterpret_cast<uint8_t *>(fDecoded.data()),
                              fText.size(), fText.data()) ||
        !base64_decode_final(&ctx))
      std::abort();
    const int id = ++fLastId;
    fAttachs.push_back(
        {id, fNote.Id, {}, {}, {}, 0, 0, qint64(size), Digest(fDecoded.data(), size)});
    StoreFile("Files/", id, QV_DATATYPE_ATTACHMENT, fStoreCompressor, fDecoded.data(), size);
  }

  void EndNote() {
    fNotes.push_back(std::move(fNote));
    if (fNotes.size() >= kTransactionNotes)
      Commit();
  }

  QByteArray Digest(const char *AData, size_t ASize) {
    md5_ctx md5;
    md5_init(&md5);
    md5_update(&md5, ASize, reinterpret_cast<const uint8_t *>(AData));
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&md5, sizeof digest, digest);
    fAllDigests.addData(QByteArrayView(digest, sizeof digest));
    return QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex();
  }

  // The container's header, then its body as one zlib stream, in one write
  // to a file that gets its name at the commit.
  void StoreFile(const char *AKind, int AId, uint16_t AType, libdeflate_compressor *ACompressor,
                 const char *AData, size_t ASize) {
    const size_t size = barecontainer::Image(ACompressor, AType, AData, ASize, fImage);
    fUnnamed.push_back(barecontainer::WriteUnnamed(Bucket(AKind, AId), fImage, size,
                                                   QByteArray::number(AId) + ".db"));
  }

  // The descriptor of the bucket folder of AId (made on the way).
  int Bucket(const char *AKind, int AId) {
    const QByteArray bucket = AKind + TQVBaseAppPath::ObjectShardFolder(AId).toLatin1();
    if (const auto found = fBuckets.find(bucket); found != fBuckets.end())
      return found->second;
    QDir().mkpath(QFile::decodeName(fFolder + bucket));
    const int fd = ::open((fFolder + bucket).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
      std::abort();
    return fBuckets[bucket] = fd;
  }

  // The files first, durably, then the rows that name them.
  void Commit() {
    barecontainer::Publish(fUnnamed);
    fUnnamed.clear();
    if (!Exec("begin"))
      std::abort();
    for (const TRow &note : fNotes)
      InsertNote(note);
    for (const TRow &attach : fAttachs)
      InsertAttach(attach);
    if (!Exec("commit"))
      std::abort();
    fNotes.clear();
    fAttachs.clear();
  }

  static void BindText(sqlite3_stmt *AStatement, int AColumn, const QByteArray &AText) {
    if (sqlite3_bind_text(AStatement, AColumn, AText.constData(), int(AText.size()),
                          SQLITE_STATIC) != SQLITE_OK)
      std::abort();
  }

  static void BindNumber(sqlite3_stmt *AStatement, int AColumn, qint64 AValue) {
    if (sqlite3_bind_int64(AStatement, AColumn, AValue) != SQLITE_OK)
      std::abort();
  }

  static void Step(sqlite3_stmt *AStatement) {
    if (sqlite3_step(AStatement) != SQLITE_DONE || sqlite3_reset(AStatement) != SQLITE_OK)
      std::abort();
  }

  // A global id of the length the client's have.
  static QByteArray GlobalId(const char *AKind, int AId) {
    char id[64];
    std::snprintf(id, sizeof id, "%s%08X0000400080000000%012X", AKind, unsigned(AId),
                  unsigned(AId));
    return id;
  }

  void InsertNote(const TRow &ANote) {
    BindNumber(fInsertNote, 1, ANote.Id);
    BindText(fInsertNote, 2, ANote.Name);
    BindNumber(fInsertNote, 3, ANote.Created);
    BindNumber(fInsertNote, 4, ANote.Updated);
    BindText(fInsertNote, 5, ANote.Tags);
    BindText(fInsertNote, 6, ANote.SourceUrl);
    BindNumber(fInsertNote, 7, ANote.Size);
    BindText(fInsertNote, 8, ANote.Checksum);
    const QByteArray gi = GlobalId("Z1NG", ANote.Id);
    BindText(fInsertNote, 9, gi);
    Step(fInsertNote);
  }

  void InsertAttach(const TRow &AAttach) {
    BindNumber(fInsertAttach, 1, AAttach.Id);
    BindNumber(fInsertAttach, 2, AAttach.NoteId);
    BindText(fInsertAttach, 3, AAttach.Name);
    BindNumber(fInsertAttach, 4, AAttach.Size);
    BindText(fInsertAttach, 5, AAttach.Checksum);
    const QByteArray gi = GlobalId("Z1AG", AAttach.Id);
    BindText(fInsertAttach, 6, gi);
    Step(fInsertAttach);
  }

  // As the client's import closes a transaction.
  static constexpr size_t kTransactionNotes = 4000;

  const QByteArray fFolder;
  sqlite3 *fDb = nullptr;
  sqlite3_stmt *fInsertNote = nullptr;
  sqlite3_stmt *fInsertAttach = nullptr;
  libdeflate_compressor *fBodyCompressor = nullptr;
  libdeflate_compressor *fStoreCompressor = nullptr;
  TField fInside = TField::Nothing;
  std::string fText;
  std::string fDecoded;
  std::vector<char> fImage;
  TRow fNote{};
  std::vector<TRow> fNotes;
  std::vector<TRow> fAttachs;
  std::vector<barecontainer::TUnnamedFile> fUnnamed;
  std::map<QByteArray, int> fBuckets;
  int fLastId = 0;
  QCryptographicHash fAllDigests{QCryptographicHash::Md5};
};

// A fresh folder for the floor's account: its database with the client's
// tables, made before the floor is timed as the client's store is.
QByteArray BareAccount(const QString &AFolder) {
  QDir().mkpath(AFolder);
  TSQLite3Database db;
  if (!db.Open(AFolder + QStringLiteral("/objects.db"),
               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) ||
      !db.SwitchToWAL() || !TQVLocalObjectsStore::CreateObjectsSchema(db))
    std::abort();
  db.Close();
  return QFile::encodeName(AFolder) + '/';
}

TCost BareReadOnce(const QString &AFile, const QString &AFolder) {
  TBareEnexRead read(BareAccount(AFolder));
  return CostOf([&] { read.Run(AFile); });
}

// Pairs of runs of a measured side and its floor, in one process
// (TPairedRatio): the two sides of a pair run back to back, in turns first,
// so that load from other programs of the machine falls on both alike.  Each
// side's time and CPU are kept, and the verdict holds only when the median
// ratio of both is within the budget.  The benchmark's own time is the
// measured side's median wall time (manual time), so its bytes per second
// are wall-time figures.  QVBENCH_PAIRS sets the number of pairs (at least
// five).
constexpr double kImportBudgetRatio = 1.5;
constexpr double kExportBudgetRatio = 2.0;
constexpr double kTextBudgetRatio = 1.5;

int PairCount() {
  return std::max(5, qEnvironmentVariableIntValue("QVBENCH_PAIRS"));
}

void RunPairs(benchmark::State &AState, const QByteArray &ALabel, qint64 ABytes,
              double ABudgetRatio, const std::function<TCost(int APair)> &AMeasured,
              const std::function<TCost(int APair)> &AFloor) {
  for (auto _ : AState) {
    TPairedRatio pairs;
    for (int pair = 0; pair < PairCount(); ++pair) {
      TCost measured;
      TCost floor;
      pairs.TimeCostPair([&] { return measured = AMeasured(pair); },
                         [&] { return floor = AFloor(pair); });
      // Long runs show that they go on.
      std::fprintf(stderr, "%s: pair %d: %.2f s (CPU %.2f s) against %.2f s (CPU %.2f s)\n",
                   ALabel.constData(), pair, measured.Seconds, measured.CpuSeconds, floor.Seconds,
                   floor.CpuSeconds);
    }
    AState.SetIterationTime(pairs.MedianProductSeconds());
    AState.counters["ratio_median"] = pairs.Median();
    AState.counters["cpu_ratio_median"] = pairs.CpuMedian();
    AState.counters["floor_MB_per_s"] = double(ABytes) / pairs.MedianFloorSeconds() / 1e6;
    AState.counters["measured_MB_per_s"] = double(ABytes) / pairs.MedianProductSeconds() / 1e6;
    pairs.Print(ALabel.toStdString(), ABudgetRatio);
    std::printf("%s: peak %.0f MB\n", ALabel.constData(), PeakRssMB());
    // Seen before the outputs are removed, which can take minutes.
    std::fflush(stdout);
  }
  AState.SetBytesProcessed(int64_t(AState.iterations()) * ABytes);
  AState.SetLabel(ALabel.toStdString());
}

void BM_EnexImportAgainstBareRead(benchmark::State &AState) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/bench.enex";
  const TEnexShape shape = ShapeOf(AState);
  const qint64 size = WriteEnex(file, shape);
  int imported = 0;
  const QByteArray label = "import of " + QByteArray::number(shape.Notes) + " notes, " +
                           QByteArray::number(shape.Pictures) + " pictures";
  // The outputs stay until the end: removing hundreds of thousands of
  // files can take longer than making them, and between pairs it would
  // still be going on in the disk's queue when the next side runs.
  RunPairs(
      AState, label, size, kImportBudgetRatio,
      [&](int APair) {
        return ImportOnce(file, dir.path() + "/acct" + QString::number(APair), imported);
      },
      [&](int APair) { return BareReadOnce(file, dir.path() + "/bare" + QString::number(APair)); });
  AState.counters["peak_rss_MB"] = PeakRssMB();
  // A fast import that lost notes is no result.
  AState.counters["imported"] = imported;
}

QString NoteHtml(int AIndex) {
  QString html = QStringLiteral("<p>Note %1</p>").arg(AIndex);
  for (int p = 0; p < 40; ++p)
    html += QStringLiteral("<div>Paragraph %1 of a note that says something useful.</div>").arg(p);
  return html;
}

// Notes made by NoteHtml in a store, made in batches so that the setup does
// not pay a sync per body.
std::vector<PRT_Note> MakeNotes(BenchUser &AUser, int ACount) {
  TQVLocalNoteStore &notes = *AUser.Store->NoteStore();
  std::vector<PRT_Note> made;
  std::unique_ptr<TQVDataFileBatch> batch;
  for (int i = 0; i < ACount; ++i) {
    if (i % 100 == 0) {
      if (batch)
        batch->Commit();
      batch = std::make_unique<TQVDataFileBatch>();
    }
    PRT_Note note = notes.NewNote(AUser.Store->Categories()->DefaultPrivate());
    note->RemoteInfo.NoteTitle = QStringLiteral("Note %1").arg(i);
    EnsureNoteContentAccess(note->RemoteInfo, note);
    note->RemoteInfo.ContentAccess->NoteContent = NoteHtml(i);
    MarkNoteContentChanged(note);
    notes.SaveNoteContent(note, true, int32_t(NoteHtml(i).size()));
    made.push_back(note);
  }
  if (batch)
    batch->Commit();
  notes.SaveChanges(nullptr);
  return made;
}

// As the export thread runs a task: one run, one durable sync when it ends
// (which also waits for other programs' dirty data on the same file
// system, and is charged to the export all the same).
TCost ExportOnce(BenchUser &AUser, const std::vector<PRT_Note> &ANotes, const QString &AOut,
                 int64_t &ABytes) {
  QDir().mkpath(AOut);
  const TCost cost = CostOf([&] {
    TQVExportFile_QuivetV1 exporter(nullptr, &AUser);
    qvplatform::TDeferredSync syncAtEnd;
    exporter.BeginRun();
    for (size_t i = 0; i < ANotes.size(); ++i)
      exporter.DoExportNote(ANotes[i], AOut + QString::number(i) + ".quivet");
    exporter.EndRun();
    syncAtEnd.Finish();
  });
  ABytes = 0;
  for (const QFileInfo &file : QDir(AOut).entryInfoList(QDir::Files))
    ABytes += file.size();
  return cost;
}

// The bytes the exporter's entries carry for a note made by NoteHtml: its
// body as the store holds it (UTF-16LE, which the store deflates) and a
// note.ini of the same lines.
QByteArray ExportedContent(int AIndex) {
  const QString html = NoteHtml(AIndex);
  QByteArray content(reinterpret_cast<const char *>(html.utf16()), html.size() * 2);
  content += QStringLiteral("[note]\r\nid=%1\r\nname=Note %1\r\nrid=\r\nrver=\r\ntags=\r\n"
                            "category=Private\r\n")
                 .arg(AIndex)
                 .toUtf8();
  return content;
}

// The floor of the export: each note's content through zlib alone, one
// file per note.
TCost ZlibOnce(const std::vector<QByteArray> &AContents, const QString &AOut) {
  QDir().mkpath(AOut);
  return CostOf([&] {
    for (size_t i = 0; i < AContents.size(); ++i) {
      const QString name = AOut + QString::number(i) + ".gz";
      gzFile file = gzopen(QFile::encodeName(name).constData(), "wb");
      gzwrite(file, AContents[i].constData(), unsigned(AContents[i].size()));
      gzclose(file);
    }
  });
}

void BM_ExportOwnFileAgainstZlib(benchmark::State &AState) {
  QTemporaryDir dir;
  BenchUser user;
  OpenStore(user, dir.path() + "/acct");
  const std::vector<PRT_Note> notes = MakeNotes(user, int(AState.range(0)));
  std::vector<QByteArray> contents;
  for (int i = 0; i < AState.range(0); ++i)
    contents.push_back(ExportedContent(i));
  int64_t bytes = 0;
  // Run once first, so the exported size is known before the figures.
  ExportOnce(user, notes, dir.path() + "/probe/", bytes);
  // As for the import, the outputs stay until the end.
  RunPairs(
      AState, "export of " + QByteArray::number(notes.size()) + " notes", bytes, kExportBudgetRatio,
      [&](int APair) {
        int64_t written = 0;
        return ExportOnce(user, notes, dir.path() + "/out" + QString::number(APair) + "/", written);
      },
      [&](int APair) {
        return ZlibOnce(contents, dir.path() + "/gz" + QString::number(APair) + "/");
      });
  CloseStore(user);
}

// A shape of body: Open ACount times, then Close as often; its floor is
// Flat ACount times, as many bytes and the same tags side by side.  A "%1"
// in Open or Flat is the element's number.
struct TTextShape {
  const char *Name;
  const char *Open;
  const char *Close;
  const char *Flat;
};

const TTextShape TextShapes[] = {
    {"nested formatting elements", "<i class=\"c%1\">x", "</i>", "<i class=\"c%1\">x</i>"},
    {"rt nested in rt", "<rt>", "</rt>", "<rt></rt>"},
    {"optgroup and li nested in turn", "<optgroup><li>", "</li></optgroup>",
     "<optgroup><li></li></optgroup>"},
    {"<span><div></span> repeated", "<span><div></span>", "", "<span></span><hr/>"},
};

QString Repeated(const char *AUnit, int ACount) {
  const QString unit = QString::fromLatin1(AUnit);
  if (!unit.contains(QLatin1String("%1")))
    return unit.repeated(ACount);
  QString body;
  for (int i = 0; i < ACount; ++i)
    body += unit.arg(i);
  return body;
}

TCost TextCost(const QString &AHtml) {
  return CostOf([&] { benchmark::DoNotOptimize(HtmlToText(AHtml)); });
}

// Arguments: the shape's index in TextShapes, its count.  Its pairs are
// timed by the clock and in CPU (pairedratio.h), the verdict taken from
// both medians; the process's peak resident memory is printed after them.
void BM_TextOfShapeAgainstFlat(benchmark::State &AState) {
  const TTextShape &shape = TextShapes[AState.range(0)];
  const int count = int(AState.range(1));
  const QString body = Repeated(shape.Open, count) + Repeated(shape.Close, count);
  const QString flat = Repeated(shape.Flat, count);
  const std::string label = "text of " + std::to_string(count) + " " + shape.Name;
  for (auto _ : AState) {
    TPairedRatio pairs;
    for (int pair = 0; pair < PairCount(); ++pair)
      pairs.TimeCostPair([&] { return TextCost(body); }, [&] { return TextCost(flat); });
    AState.SetIterationTime(pairs.MedianProductSeconds());
    pairs.Print(label, kTextBudgetRatio);
    std::printf("%-28s peak %.0f MB\n", "", PeakRssMB());
    std::fflush(stdout);
  }
  AState.SetBytesProcessed(int64_t(AState.iterations()) * body.toUtf8().size());
}

// The child's side of BM_ImportManagerPeak: imports AFolder's file through
// the client's import manager into a fresh account there; prints the
// process's peak resident memory in MB and the notes the account holds.
int RunFreshImport(const char *AFolder) {
  const QString folder = QString::fromLocal8Bit(AFolder);
  BenchUser user;
  OpenStore(user, folder + "/acct");
  {
    TNoteImportManager manager(nullptr, &user);
    manager.ImportFiles({folder + "/bench.enex"}, nullptr, 0);
    while (manager.Busy())
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const int notes = user.Store->Notes()->NoteCount();
  std::printf("%.1f %d\n", PeakRssMB(), notes);
  std::fflush(stdout);
  // The account is not closed: closing is not importing.
  _exit(0);
}

// `--enex DIR NOTES`: writes DIR/bench.enex of NOTES small notes (the
// shape above), the file `--fresh import DIR` reads, so the import manager
// can be profiled as a process at any size.
int WriteEnexForProfile(const char *AFolder, const char *ANotes) {
  const int notes = std::atoi(ANotes);
  const QString folder = QString::fromLocal8Bit(AFolder);
  const QString file = folder + QStringLiteral("/bench.enex");
  const QFileInfo where(folder);
  if (notes <= 0 || !where.isDir() || !where.isWritable() ||
      WriteEnex(file, SmallNotes(notes)) <= 0) {
    std::fprintf(stderr, "cannot write %d notes to %s\n", notes, qPrintable(file));
    return 2;
  }
  return 0;
}

constexpr double kImportPeakBudgetMB = 200;

void BM_ImportManagerPeak(benchmark::State &AState) {
  QTemporaryDir dir;
  const int notes = int(AState.range(0));
  WriteEnex(dir.path() + "/bench.enex", SmallNotes(notes));
  for (auto _ : AState) {
    const QByteArray line =
        RunFreshProcess("bench_exchange", "import", QFile::encodeName(dir.path()));
    double peak = 0;
    int imported = 0;
    if (std::sscanf(line.constData(), "%lf %d", &peak, &imported) != 2 || imported < notes)
      std::abort();
    AState.counters["peak_rss_MB"] = peak;
    std::printf("import manager, %d notes, as a process: peak %.1f MB: %s %.0f MB\n", notes, peak,
                peak <= kImportPeakBudgetMB ? "within" : "OVER", kImportPeakBudgetMB);
    std::fflush(stdout);
  }
}

} // namespace

// Arguments of the import: notes, pictures, picture size, paragraphs per
// body.  Many small notes (about 1 KB each, every tenth with a picture of
// 3 KB) in two counts, since a
// transaction's cost shows differently in a short import and a long one,
// then fewer notes with large resources (about 200 MB in all).
BENCHMARK(BM_EnexImportAgainstBareRead)
    ->Args({50000, 5000, 3 * 1024, 16})
    ->Args({200000, 20000, 3 * 1024, 16})
    ->Args({5000, 2000, 75 * 1024, 20})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportManagerPeak)->Arg(200000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportOwnFileAgainstZlib)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_TextOfShapeAgainstFlat)
    ->Args({0, 30000})
    ->Args({0, 300000})
    ->Args({1, 20000})
    ->Args({1, 200000})
    ->Args({2, 10000})
    ->Args({2, 100000})
    ->Args({3, 5000})
    ->Args({3, 50000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  if (argc == 4 && std::strcmp(argv[1], "--fresh") == 0 && std::strcmp(argv[2], "import") == 0)
    return RunFreshImport(argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "--enex") == 0)
    return WriteEnexForProfile(argv[2], argv[3]);
  QCoreApplication app(argc, argv);
  if (!InitializeBenchmarks(&argc, argv))
    return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
