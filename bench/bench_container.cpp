// Cost of the container file over bare zlib: one write-then-read round trip
// of a 1 MB HTML body, against compress2 + uncompress of the same bytes.  The
// container adds the header, file I/O, fsync of the file and its folder and
// the rename; the budget is 1.3 times the bare figure.  Files go to the
// private temp folder (TMPDIR) so that the disk under test is known.
#include "base/db/quivet_datafilestorage.h"
#include "benchmarkoptions.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

// Varied but realistic markup: repeated structure, changing words.
QByteArray htmlBody(qsizetype size) {
  static const char *const words[] = {"note",   "meeting", "budget", "draft",  "review",
                                      "agenda", "project", "client", "report", "deadline"};
  QByteArray html = "<html><head><meta charset=\"utf-8\"></head><body>\n";
  unsigned state = 12345;
  while (html.size() < size) {
    html += "<div class=\"para\"><p style=\"margin:0\">";
    for (int w = 0; w < 12; ++w) {
      state = state * 1103515245u + 12345u;
      html += words[(state >> 16) % 10];
      html += ' ';
      html += QByteArray::number((state >> 8) % 1000);
      html += ' ';
    }
    html += "</p></div>\n";
  }
  return html.left(size);
}

const QByteArray &body() {
  static const QByteArray bytes = htmlBody(1 << 20);
  return bytes;
}

void BM_ContainerRoundTrip(benchmark::State &state) {
  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/bench-XXXXXX"));
  const QString file = dir.path() + QStringLiteral("/1.db");
  for (auto _ : state) {
    if (!QVWriteDataFile(file, QV_DATATYPE_NOTE, body())) {
      state.SkipWithError("write failed");
      break;
    }
    const TQVDataFileContent read = QVReadDataFile(file);
    if (read.content.size() != body().size()) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(read.content.constData());
  }
  state.SetBytesProcessed(state.iterations() * body().size());
}
BENCHMARK(BM_ContainerRoundTrip)->Unit(benchmark::kMillisecond);

void BM_BareZlibRoundTrip(benchmark::State &state) {
  const QByteArray &in = body();
  QByteArray packed(static_cast<qsizetype>(compressBound(static_cast<uLong>(in.size()))), '\0');
  QByteArray out(in.size(), '\0');
  for (auto _ : state) {
    uLongf packedSize = static_cast<uLongf>(packed.size());
    uLongf outSize = static_cast<uLongf>(out.size());
    if (compress2(reinterpret_cast<Bytef *>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef *>(in.constData()), static_cast<uLong>(in.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK ||
        uncompress(reinterpret_cast<Bytef *>(out.data()), &outSize,
                   reinterpret_cast<const Bytef *>(packed.constData()), packedSize) != Z_OK) {
      state.SkipWithError("zlib failed");
      break;
    }
    benchmark::DoNotOptimize(out.constData());
  }
  state.SetBytesProcessed(state.iterations() * in.size());
}
BENCHMARK(BM_BareZlibRoundTrip)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  if (!InitializeBenchmarks(&argc, argv))
    return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
