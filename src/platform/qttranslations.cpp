// The toolkit's translations; see qttranslations.h.
#include "platform/qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace qvplatform {

namespace {

// The windows' language, named as the toolkit's catalogs name it ("qt"
// gathers the catalogs of the toolkit's modules: qtbase, ...).
constexpr const char *kCatalog = "qt_zh_CN";

} // namespace

bool InstallToolkitTranslations(QCoreApplication &AApp) {
  constexpr const char *kMarker = "qvToolkitTranslator";
  if (auto *installed = AApp.findChild<QTranslator *>(QLatin1String(kMarker)))
    return !installed->isEmpty();
  auto *translator = new QTranslator(&AApp);
  translator->setObjectName(QLatin1String(kMarker));
  const bool loaded =
      translator->load(QLatin1String(kCatalog), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  if (loaded)
    AApp.installTranslator(translator);
  return loaded;
}

} // namespace qvplatform
