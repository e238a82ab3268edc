// The log line of an empty callback; see qvbase_requirecallback.h.
#include "base/bases/qvbase_requirecallback.h"

#include "base/settings/zrlogutils.h"

#include <QString>

void ReportMissingCallback(const char *AName) {
  WriteLog(QStringLiteral("quivet.assembly"),
           QStringLiteral("fault: the callback %1 is empty where it is used")
               .arg(QString::fromLatin1(AName)));
}
