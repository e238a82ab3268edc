// Times on the wire of the note service.
//
// Written in UTC as "yyyy-mm-ddThh:nn:ssZ", without a fraction (the
// milliseconds are cut, not rounded).  Read as an XML Schema date-time:
// optional fraction, then "Z", a numeric zone "+hh:mm"/"-hh:mm", or no
// zone (taken as UTC).  The local time a TDateTime holds is turned into UTC
// and back with the machine's zone at that time, daylight saving included.
#pragma once

#include "base/model/qvbase_classtype.h"

#include <QString>

// AText := the wire form of the local time ATime; AText stays as it was
// when ATime is no date (not finite, or outside the years 1 to 9999).
void SyncDateTimeToText(QString &AText, TDateTime ATime);

// The local time of a wire text; 0 when the text is not a date-time.
TDateTime SyncTextToDateTime(const QString &AText);
