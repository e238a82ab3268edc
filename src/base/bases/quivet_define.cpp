/*
 * Turns the program's declared version into four dotted numbers and caches the text once it is
 * non-empty.
 */
#include "base/bases/quivet_define.h"

#include <QCoreApplication>
#include <QStringList>
#include <QVersionNumber>

namespace {
constexpr int VersionParts = 4;
}

QString FormatProductVersion(const QString &ADeclaredVersion) {
  const QVersionNumber v = QVersionNumber::fromString(ADeclaredVersion.trimmed());
  if (v.isNull())
    return {};
  QStringList parts;
  // Absent segments read as 0 and only the low 16 bits count: "2.70000" gives "2.4464.0.0".
  for (int i = 0; i < VersionParts; ++i)
    parts << QString::number(v.segmentAt(i) & 0xFFFF);
  return parts.join(QLatin1Char('.'));
}

QString TBaseApp::GetProductVersion() {
  if (fProductVersion.isEmpty())
    fProductVersion = FormatProductVersion(QCoreApplication::applicationVersion());
  return fProductVersion;
}
