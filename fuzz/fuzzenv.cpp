// The shared environment of the fuzz targets (fuzzenv.h).
#include "fuzzenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace qvfuzz {

namespace {

std::unique_ptr<QTemporaryDir> sFolder;
// Never destroyed: libFuzzer ends the process with exit(), after which Qt's
// own globals may be gone.
QCoreApplication *sApp = nullptr;

// Points HOME, the XDG folders and TMPDIR at a fresh folder and makes the
// application object.
void InitEnvironment(int *argc, char ***argv) {
  sFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qvfuzz-XXXXXX"));
  if (!sFolder->isValid())
    Finding("cannot make the private folder");
  const QByteArray root = QFile::encodeName(sFolder->path());
  for (const char *name :
       {"HOME", "TMPDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
    ::setenv(name, root.constData(), 1);
  sApp = new QCoreApplication(*argc, *argv);
}

} // namespace

QString PrivateFolder() {
  return sFolder->path() + u'/';
}

void Finding(const char *AWhat) {
  std::fprintf(stderr, "qvfuzz finding: %s\n", AWhat);
  std::abort();
}

} // namespace qvfuzz

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  qvfuzz::InitEnvironment(argc, argv);
  return 0;
}
