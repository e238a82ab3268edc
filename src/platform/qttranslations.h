// The toolkit's own dialogs in the language of the program's windows.
//
// The system's pickers and message boxes come in the system's language on
// the desktop the program was first written for; here the toolkit draws
// them itself and takes their texts (Open, Save As, Yes/No/Cancel, the
// file types) from its translation catalogs, which must be loaded for the
// language the windows speak: Simplified Chinese.  The catalogs come with
// the toolkit's translations package; without them the dialogs stay in
// English and nothing else changes.
#pragma once

class QCoreApplication;

namespace qvplatform {

// Loads the toolkit's catalogs for the windows' language into AApp, once
// per application object; false when none could be loaded.
bool InstallToolkitTranslations(QCoreApplication &AApp);

} // namespace qvplatform
