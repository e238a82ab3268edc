// Budgets of import and export, each against its bare floor, timed in
// pairs of wall-clock runs (RunPairs):
//   * importing an ENEX file takes at most 1.5 times a bare libxml2 read
//     of the same file that does the import's file work (each body into a
//     file of its own, each resource decoded from Base64 into a file of its
//     own, the MD5 of each, one sync of them all at the end), for two shapes: many small notes
//     (50,000 and 200,000 of about 1 KB), and fewer notes with large resources (5,000 notes, 2,000
//     pictures of 75 KB, about 200 MB), with the peak resident memory under
//     200 MB: the importer's own part stays bounded whatever the file's
//     size, and the store's grows with the notes it holds (about 0.7 KB a
//     small note, 135 MB at 200,000);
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
// small notes in a fresh process of its own (freshprocess.h), as a person's
// import runs: on the manager's thread, with the save of the note store at
// the end of the run; its figure is that process's peak resident memory,
// the program's own mapped files included, against 200 MB.
#include "benchmarkoptions.h"
#include "exchange/htmltotext.h"
#include "exchange/quivet_export_quivetv1.h"
#include "exchange/quivet_import.h"
#include "exchange/quivet_import_evernote.h"

#include "base/db/quivet_datafilestorage.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/store/quivet_notestore.h"
#include "base/store/tqvlocalattachstore.h"
#include "base/store/tqvlocalnotestore.h"
#include "platform/filesync.h"

#include "freshprocess.h"
#include "pairedratio.h"
#include "stubquivetuser.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <nettle/base64.h>
#include <nettle/md5.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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
// of what size, and how many paragraphs each body has (about 60 bytes
// each).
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

// Writes the ENEX file note by note; its size in bytes.
qint64 WriteEnex(const QString &AFile, const TEnexShape &AShape) {
  QFile out(AFile);
  out.open(QIODevice::WriteOnly);
  out.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<en-export>\n");
  for (int i = 0; i < AShape.Notes; ++i) {
    const bool withPicture = i < AShape.Pictures;
    const QByteArray picture = withPicture ? Picture(i, AShape.PictureSize) : QByteArray();
    const QByteArray hash = QCryptographicHash::hash(picture, QCryptographicHash::Md5).toHex();
    QByteArray note = "<note><title>Note " + QByteArray::number(i) + "</title>" + NoteDates(i) +
                      "<content><![CDATA[<en-note>";
    for (int p = 0; p < AShape.Paragraphs; ++p)
      note += "<div>Paragraph " + QByteArray::number(p) + " of a note that says something.</div>";
    if (withPicture)
      note += "<en-media type=\"image/png\" hash=\"" + hash + "\"/>";
    note += "</en-note>]]></content>";
    if (withPicture)
      note += "<resource><data encoding=\"base64\">" + picture.toBase64() +
              "</data><resource-attributes><file-name>p.png</file-name></resource-attributes>"
              "</resource>";
    out.write(note + "</note>\n");
  }
  out.write("</en-export>\n");
  // The setup's own writes are not the import's: left dirty, they would be
  // written back by the import's first file-system sync and charged to it.
  out.flush();
  ::fsync(out.handle());
  return out.size();
}

TEnexShape ShapeOf(const benchmark::State &AState) {
  return {int(AState.range(0)), int(AState.range(1)), int(AState.range(2)), int(AState.range(3))};
}

// The importer as the import thread runs it, on a fresh store; the wall
// time of DoImportFile alone.
double ImportOnce(const QString &AFile, const QString &AFolder, int &AImported) {
  BenchUser user;
  OpenStore(user, AFolder);
  TQVImportFile_Evernote importer(nullptr, nullptr, &user, AFile,
                                  user.Store->Categories()->DefaultPrivate());
  QElapsedTimer wall;
  wall.start();
  AImported = importer.DoImportFile(nullptr, AFile, nullptr);
  const double seconds = double(wall.nsecsElapsed()) / 1e9;
  CloseStore(user);
  return seconds;
}

bool WriteWhole(const QByteArray &APath, const char *AData, qint64 ASize) {
  const int fd = ::open(APath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  bool ok = true;
  while (ok && ASize > 0) {
    const ssize_t written = ::write(fd, AData, size_t(ASize));
    ok = written > 0;
    AData += ok ? written : 0;
    ASize -= ok ? written : 0;
  }
  return ::close(fd) == 0 && ok;
}

// The floor of the import: a bare libxml2 read of the file that does the
// import's necessary file work and nothing else, in the plainest fast way:
// the file read in large blocks through libxml2's SAX push parser, each
// note's body written to a file of its own and each resource decoded from
// Base64 into a file of its own, the MD5 of each computed, and all the files
// synced at the end (one syncfs, inside the time).  The text of a body or a
// resource is gathered in one buffer reused from note to note; the only
// allocations are the parser's own.  No store, no markup, no dates.
class TBareEnexRead {
public:
  explicit TBareEnexRead(const QByteArray &AFolder) : fFolder(AFolder) {
    fText.reserve(1 << 20);
    fDecoded.reserve(1 << 20);
  }

  // Seconds for the whole read, the syncs included; aborts on any failure,
  // since a floor that skipped its work would make every ratio lie.
  double Run(const QString &AFile) {
    QElapsedTimer wall;
    wall.start();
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
    const int folder = ::open(fFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || ::syncfs(folder) != 0)
      std::abort();
    ::close(folder);
    return double(wall.nsecsElapsed()) / 1e9;
  }

  // A digest of every digest, so that none of them can be left out.
  QByteArray Digests() const { return fAllDigests.result(); }

private:
  enum class TInside { Nothing, Content, Data };

  static TBareEnexRead &Self(void *AContext) { return *static_cast<TBareEnexRead *>(AContext); }

  static void Start(void *AContext, const xmlChar *AName, const xmlChar *, const xmlChar *, int,
                    const xmlChar **, int, int, const xmlChar **) {
    const char *name = reinterpret_cast<const char *>(AName);
    TBareEnexRead &self = Self(AContext);
    self.fInside = std::strcmp(name, "content") == 0 ? TInside::Content
                   : std::strcmp(name, "data") == 0  ? TInside::Data
                                                     : TInside::Nothing;
    self.fText.clear();
  }

  static void Text(void *AContext, const xmlChar *AText, int ALength) {
    TBareEnexRead &self = Self(AContext);
    if (self.fInside != TInside::Nothing)
      self.fText.append(reinterpret_cast<const char *>(AText), size_t(ALength));
  }

  static void End(void *AContext, const xmlChar *, const xmlChar *, const xmlChar *) {
    TBareEnexRead &self = Self(AContext);
    if (self.fInside == TInside::Content)
      self.Store(self.fText.data(), self.fText.size());
    else if (self.fInside == TInside::Data)
      self.Store(self.DecodeText(), self.fDecoded.size());
    self.fInside = TInside::Nothing;
  }

  const char *DecodeText() {
    fDecoded.resize(fText.size() / 4 * 3 + 3);
    size_t size = 0;
    base64_decode_ctx ctx;
    base64_decode_init(&ctx);
    if (!base64_decode_update(&ctx, &size, reinterpret_cast<uint8_t *>(fDecoded.data()),
                              fText.size(), fText.data()) ||
        !base64_decode_final(&ctx))
      std::abort();
    fDecoded.resize(size);
    return fDecoded.data();
  }

  void Store(const char *AData, size_t ASize) {
    md5_ctx md5;
    md5_init(&md5);
    md5_update(&md5, ASize, reinterpret_cast<const uint8_t *>(AData));
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&md5, sizeof digest, digest);
    fAllDigests.addData(QByteArrayView(digest, sizeof digest));
    char name[4096];
    std::snprintf(name, sizeof name, "%s%d", fFolder.constData(), fFiles++);
    if (!WriteWhole(name, AData, qint64(ASize)))
      std::abort();
  }

  const QByteArray fFolder;
  TInside fInside = TInside::Nothing;
  std::string fText;
  std::string fDecoded;
  int fFiles = 0;
  QCryptographicHash fAllDigests{QCryptographicHash::Md5};
};

double BareReadOnce(const QString &AFile, const QString &AFolder) {
  QDir().mkpath(AFolder);
  TBareEnexRead read(QFile::encodeName(AFolder) + '/');
  return read.Run(AFile);
}

// Pairs of runs of a measured side and its floor, in one process.  The two
// sides of a pair run back to back, in turns first, so that load from
// other programs of the machine falls on both alike; the ratio of each
// pair is the figure, printed as min/median/max with the verdict taken
// from the median ratio.  The benchmark's own time is the measured side's
// median wall time (manual time), so its bytes per second are wall-time
// figures.  QVBENCH_PAIRS sets the number of pairs (at least five).
constexpr double kImportBudgetRatio = 1.5;
constexpr double kExportBudgetRatio = 2.0;
constexpr double kTextBudgetRatio = 1.5;

int PairCount() {
  return std::max(5, qEnvironmentVariableIntValue("QVBENCH_PAIRS"));
}

void RunPairs(benchmark::State &AState, const QByteArray &ALabel, qint64 ABytes,
              double ABudgetRatio, const std::function<double(int APair)> &AMeasured,
              const std::function<double(int APair)> &AFloor) {
  for (auto _ : AState) {
    std::vector<double> measured, floor, ratios;
    for (int pair = 0; pair < PairCount(); ++pair) {
      const bool floorFirst = pair % 2 == 1;
      const double before = floorFirst ? AFloor(pair) : 0;
      measured.push_back(AMeasured(pair));
      floor.push_back(floorFirst ? before : AFloor(pair));
      ratios.push_back(measured.back() / floor.back());
      // Long runs show that they go on.
      std::fprintf(stderr, "%s: pair %d: %.2f s against %.2f s\n", ALabel.constData(), pair,
                   measured.back(), floor.back());
    }
    AState.SetIterationTime(MedianOf(measured));
    const auto [min, max] = std::minmax_element(ratios.begin(), ratios.end());
    const double median = MedianOf(ratios);
    AState.counters["ratio_min"] = *min;
    AState.counters["ratio_median"] = median;
    AState.counters["ratio_max"] = *max;
    AState.counters["floor_MB_per_s"] = double(ABytes) / MedianOf(floor) / 1e6;
    AState.counters["measured_MB_per_s"] = double(ABytes) / MedianOf(measured) / 1e6;
    std::printf("%s: %zu pairs, ratio min %.2f median %.2f max %.2f: %s %.1fx; peak %.0f MB\n",
                ALabel.constData(), ratios.size(), *min, median, *max,
                median <= ABudgetRatio ? "within" : "OVER", ABudgetRatio, PeakRssMB());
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
double ExportOnce(BenchUser &AUser, const std::vector<PRT_Note> &ANotes, const QString &AOut,
                  int64_t &ABytes) {
  QDir().mkpath(AOut);
  QElapsedTimer wall;
  wall.start();
  {
    TQVExportFile_QuivetV1 exporter(nullptr, &AUser);
    qvplatform::TDeferredSync syncAtEnd;
    exporter.BeginRun();
    for (size_t i = 0; i < ANotes.size(); ++i)
      exporter.DoExportNote(ANotes[i], AOut + QString::number(i) + ".quivet");
    exporter.EndRun();
    syncAtEnd.Finish();
  }
  const double seconds = double(wall.nsecsElapsed()) / 1e9;
  ABytes = 0;
  for (const QFileInfo &file : QDir(AOut).entryInfoList(QDir::Files))
    ABytes += file.size();
  return seconds;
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
double ZlibOnce(const std::vector<QByteArray> &AContents, const QString &AOut) {
  QDir().mkpath(AOut);
  QElapsedTimer wall;
  wall.start();
  for (size_t i = 0; i < AContents.size(); ++i) {
    const QString name = AOut + QString::number(i) + ".gz";
    gzFile file = gzopen(QFile::encodeName(name).constData(), "wb");
    gzwrite(file, AContents[i].constData(), unsigned(AContents[i].size()));
    gzclose(file);
  }
  return double(wall.nsecsElapsed()) / 1e9;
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

constexpr double kImportPeakBudgetMB = 200;

void BM_ImportManagerPeak(benchmark::State &AState) {
  QTemporaryDir dir;
  const int notes = int(AState.range(0));
  WriteEnex(dir.path() + "/bench.enex", {notes, 0, 0, 16});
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
// body.  Many small notes (about 1 KB each) in two counts, since a
// transaction's cost shows differently in a short import and a long one,
// then fewer notes with large resources (about 200 MB in all).
BENCHMARK(BM_EnexImportAgainstBareRead)
    ->Args({50000, 0, 0, 16})
    ->Args({200000, 0, 0, 16})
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
  QCoreApplication app(argc, argv);
  if (!InitializeBenchmarks(&argc, argv))
    return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
