// Small pieces every remote operation of the agent shares: the version tag
// of If-Match, the JSON POST that turns a failure into an empty reply, and
// the copy of the last answer into the caller's response record.
#pragma once

#include "base/bases/tqvbasequivetsyncagent.h"

#include <QJsonObject>
#include <QString>

class THttpSession;

// "version:<v>" in double quotes, as the If-Match header carries it.
QString VersionTag(const QString &AVersion);
// "?If-Match=" and the tag, fully percent-encoded.  The quotes, which the
// older encoding leaves alone, would make the address invalid to the check
// that lets the token go to the service host.
QString VersionQuery(const QString &AVersion);
bool IsSuccessStatus(int32_t ACode);
// A DELETE succeeded: 200 to 298, or 404 (already gone).
bool IsDeleteDone(int32_t ACode);
void CopyResponse(const THttpSession &ASession, PHttpResponse AHttpResponse);
// POSTs a JSON object; the reply object, or an empty one for a failure
// (the status stays readable on the session).
QJsonObject PostObject(THttpSession &ASession, const QString &AUrl, const QJsonObject &ABody);
