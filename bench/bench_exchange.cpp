// Budgets of import and export, each against its bare floor:
//   * importing an ENEX file of 5,000 notes with 2,000 pictures (about
//     200 MB) runs at no less than half the speed of a bare libxml2 stream
//     read of the same file plus writing its text to disk, with the peak
//     resident memory under 200 MB whatever the file's size;
//   * exporting 10,000 notes to own files runs at no less than half the
//     speed of writing each note's content (its body as stored and its
//     description) through zlib alone, one file per note.
// The importer and exporter run as the threads run them, on a real store in
// the private temp folder; counters report bytes per second and the peak
// resident memory of the process (getrusage), which includes the store.
// Sizes are arguments so a quick run can use smaller ones.
#include "exchange/quivet_export_quivetv1.h"
#include "exchange/quivet_import_evernote.h"

#include "base/db/quivet_datafilestorage.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/store/quivet_notestore.h"
#include "base/store/tqvlocalattachstore.h"
#include "base/store/tqvlocalnotestore.h"
#include "platform/filesync.h"

#include "stubquivetuser.h"

#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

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

// CPU time of every thread of the process: the importer reads ahead on a
// thread of its own, which the benchmark's CPU column (this thread's) misses.
double ProcessCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval &AValue) { return AValue.tv_sec * 1000.0 + AValue.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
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

// Writes the ENEX file note by note; its size in bytes.
qint64 WriteEnex(const QString &AFile, int ANotes, int APictures, int APictureSize) {
  QFile out(AFile);
  out.open(QIODevice::WriteOnly);
  out.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<en-export>\n");
  for (int i = 0; i < ANotes; ++i) {
    const bool withPicture = i < APictures;
    const QByteArray picture = withPicture ? Picture(i, APictureSize) : QByteArray();
    const QByteArray hash = QCryptographicHash::hash(picture, QCryptographicHash::Md5).toHex();
    QByteArray note = "<note><title>Note " + QByteArray::number(i) +
                      "</title><created>20121212T083000Z</created><content><![CDATA[<en-note>";
    for (int p = 0; p < 20; ++p)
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

void BM_EnexImport(benchmark::State &AState) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/bench.enex";
  const qint64 size = WriteEnex(file, int(AState.range(0)), int(AState.range(1)), 75 * 1024);
  int round = 0;
  int imported = 0;
  double cpuMs = 0;
  for (auto _ : AState) {
    AState.PauseTiming();
    BenchUser user;
    OpenStore(user, dir.path() + "/acct" + QString::number(round++));
    TQVImportFile_Evernote importer(nullptr, nullptr, &user, file,
                                    user.Store->Categories()->DefaultPrivate());
    AState.ResumeTiming();
    const double cpuBefore = ProcessCpuMs();
    imported = importer.DoImportFile(nullptr, file, nullptr);
    cpuMs += ProcessCpuMs() - cpuBefore;
    AState.PauseTiming();
    CloseStore(user);
    AState.ResumeTiming();
  }
  AState.SetBytesProcessed(int64_t(AState.iterations()) * size);
  AState.counters["peak_rss_MB"] = PeakRssMB();
  AState.counters["process_cpu_ms"] = cpuMs / double(AState.iterations());
  // A fast import that lost notes is no result.
  AState.counters["imported"] = imported;
}

void BM_EnexBareLibxml2(benchmark::State &AState) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/bench.enex";
  const qint64 size = WriteEnex(file, int(AState.range(0)), int(AState.range(1)), 75 * 1024);
  for (auto _ : AState) {
    QFile out(dir.path() + "/out.bin");
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    xmlTextReaderPtr reader = xmlReaderForFile(QFile::encodeName(file).constData(), nullptr,
                                               XML_PARSE_NONET | XML_PARSE_HUGE);
    while (xmlTextReaderRead(reader) == 1) {
      const int type = xmlTextReaderNodeType(reader);
      if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA) {
        const xmlChar *value = xmlTextReaderConstValue(reader);
        out.write(reinterpret_cast<const char *>(value),
                  qstrlen(reinterpret_cast<const char *>(value)));
      }
    }
    xmlFreeTextReader(reader);
  }
  AState.SetBytesProcessed(int64_t(AState.iterations()) * size);
}

QString NoteHtml(int AIndex) {
  QString html = QStringLiteral("<p>Note %1</p>").arg(AIndex);
  for (int p = 0; p < 40; ++p)
    html += QStringLiteral("<div>Paragraph %1 of a note that says something useful.</div>").arg(p);
  return html;
}

void BM_ExportOwnFile(benchmark::State &AState) {
  QTemporaryDir dir;
  BenchUser user;
  OpenStore(user, dir.path() + "/acct");
  TQVLocalNoteStore &notes = *user.Store->NoteStore();
  std::vector<PRT_Note> made;
  // Made in batches, so the setup does not pay a sync per body.
  std::unique_ptr<TQVDataFileBatch> batch;
  for (int i = 0; i < AState.range(0); ++i) {
    if (i % 100 == 0) {
      if (batch)
        batch->Commit();
      batch = std::make_unique<TQVDataFileBatch>();
    }
    PRT_Note note = notes.NewNote(user.Store->Categories()->DefaultPrivate());
    note->RemoteInfo.NoteTitle = QStringLiteral("Note %1").arg(i);
    EnsureNoteContentAccess(note->RemoteInfo, note);
    note->RemoteInfo.ContentAccess->NoteContent = NoteHtml(i);
    MarkNoteContentChanged(note);
    notes.SaveNoteContent(note, true, int32_t(NoteHtml(i).size()));
    made.push_back(note);
  }
  batch->Commit();
  notes.SaveChanges(nullptr);
  int round = 0;
  int64_t bytes = 0;
  for (auto _ : AState) {
    const QString out = dir.path() + "/out" + QString::number(round++) + "/";
    QDir().mkpath(out);
    TQVExportFile_QuivetV1 exporter(nullptr, &user);
    // As the export thread runs a task: one run, one sync when it ends.
    qvplatform::TDeferredSync syncAtEnd;
    exporter.BeginRun();
    for (size_t i = 0; i < made.size(); ++i) {
      const QString name = out + QString::number(i) + ".quivet";
      exporter.DoExportNote(made[i], name);
      bytes += QFileInfo(name).size();
    }
    exporter.EndRun();
    // The one durable sync, shown apart: it also waits for other programs'
    // dirty data on the same file system, which zlib alone never pays.
    QElapsedTimer sync;
    sync.start();
    syncAtEnd.Finish();
    AState.counters["sync_ms"] = double(sync.elapsed());
  }
  AState.SetBytesProcessed(bytes);
  CloseStore(user);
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

void BM_ExportZlibAlone(benchmark::State &AState) {
  QTemporaryDir dir;
  std::vector<QByteArray> contents;
  for (int i = 0; i < AState.range(0); ++i)
    contents.push_back(ExportedContent(i));
  int round = 0;
  int64_t bytes = 0;
  for (auto _ : AState) {
    const QString out = dir.path() + "/out" + QString::number(round++) + "/";
    QDir().mkpath(out);
    for (size_t i = 0; i < contents.size(); ++i) {
      const QString name = out + QString::number(i) + ".gz";
      gzFile file = gzopen(QFile::encodeName(name).constData(), "wb");
      gzwrite(file, contents[i].constData(), unsigned(contents[i].size()));
      gzclose(file);
      bytes += QFileInfo(name).size();
    }
  }
  AState.SetBytesProcessed(bytes);
}

} // namespace

BENCHMARK(BM_EnexImport)->Args({5000, 2000})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnexBareLibxml2)->Args({5000, 2000})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportOwnFile)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportZlibAlone)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
