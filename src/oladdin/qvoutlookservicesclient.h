// The add-in's call into the client: the `Import` method of the client's
// automation class "tovik.QVApplication".
//
// The class is reached over the client's message socket (a call frame,
// platform/ipcmessages.h).  When no client runs and the class is registered
// (Software\Classes\tovik.QVApplication\CLSID → the class's LocalServer32
// command), the client is started hidden with that command as the platform
// starts a local server (platform/clientstart.h) and the call waits for its
// window, then goes to it; with no registration the call fails with "class
// not registered", and with a command that is not an absolute path of an
// executable, or a client whose window never comes, with E_FAIL.  The result is the client's: S_OK
// only when the client has taken the file for import.
#pragma once

#include "oladdin/qvaddincom.h"

QVHRESULT QVOutlookServicesImport(const QString &AXmlFileName, int32_t ASourceType);

// The text of a result for the log ("com exception:<text>").
QString QVErrorText(QVHRESULT AResult);
