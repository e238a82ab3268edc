// The add-in's call into the client: the `Import` method of the client's
// automation class "tovik.QVApplication".
//
// The class is reached over the client's message socket (a call frame,
// platform/ipcmessages.h).  When no client runs and the class is registered
// (Software\Classes\tovik.QVApplication\CLSID → the class's LocalServer32
// command), the client is started as the platform starts a local server and
// the call waits for its window; with no registration the call fails with
// "class not registered".  The result is the client's: S_OK only when the
// client has taken the file for import.
#pragma once

#include "oladdin/qvaddincom.h"

QVHRESULT QVOutlookServicesImport(const QString &AXmlFileName, int32_t ASourceType);

// The text of a result for the log ("com exception:<text>").
QString QVErrorText(QVHRESULT AResult);
