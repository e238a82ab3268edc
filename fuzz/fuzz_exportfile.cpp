// The own export file: any bytes are a container the reader trusts or a
// refusal (ESFDSException); every entry of a trusted one is checked.
#include "fuzzenv.h"

#include "exchange/sfds.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString path = qvfuzz::PrivateFolder() + QStringLiteral("input.sfds");
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(qvfuzz::Bytes(data, size)) != qint64(size))
    qvfuzz::Finding("cannot write the input file");
  file.close();
  try {
    TSFDSFileReader reader(path);
    for (int i = 0; i < reader.FileCount(); ++i)
      reader.ExtractToStream(i, nullptr, true, false);
  } catch (const ESFDSException &) {
    // A refused container: what the reader must do with bad bytes.
  }
  return 0;
}
