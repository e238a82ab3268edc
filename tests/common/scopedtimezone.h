// Runs a test in a given time zone and puts the old one back.
#pragma once

#include "base/model/zoneoffsettable.h"

#include <QByteArray>

#include <cstdlib>
#include <ctime>

class ScopedTimeZone {
public:
  explicit ScopedTimeZone(const char *AZone)
      : fOld(qgetenv("TZ")), fHadOld(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", AZone);
    tzset();
    TZoneOffsetTable::LocalZoneChanged();
  }
  ~ScopedTimeZone() {
    if (fHadOld)
      qputenv("TZ", fOld);
    else
      qunsetenv("TZ");
    tzset();
    TZoneOffsetTable::LocalZoneChanged();
  }
  ScopedTimeZone(const ScopedTimeZone &) = delete;
  ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

private:
  QByteArray fOld;
  bool fHadOld;
};
