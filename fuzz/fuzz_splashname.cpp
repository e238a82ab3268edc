// The file name of a splash picture, taken from the address the service's
// splash list gives (SplashFileName).  Checks: the name is one path
// component that stays inside the splash folder, or empty.
#include "fuzzenv.h"

#include "session/tqvnetwork.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString name = SplashFileName(QString::fromUtf8(qvfuzz::Bytes(data, size)));
  if (name.contains(u'/') || name.contains(u'\\') || name.contains(QChar(0)) ||
      name == QLatin1String(".") || name == QLatin1String(".."))
    qvfuzz::Finding("a picture's name leaves the splash folder");
  return 0;
}
