// TDateTime and the stored time form.
//
// In memory a time is a TDateTime: days since 1899-12-30 in local time, the
// fraction being the time of day.  Databases store milliseconds since
// 1970-01-01 00:00 UTC.  The two are turned into each other with the
// machine's time zone; a local time that falls in a daylight-saving gap or
// overlap takes the offset Qt chooses for it.
#pragma once

#include "base/model/qvbase_classtype.h"

#include <cstdint>

int64_t DateTimeToUnixMs(TDateTime AValue);
TDateTime UnixMsToDateTime(int64_t AValue);
// The current local time.
TDateTime NowDateTime();
