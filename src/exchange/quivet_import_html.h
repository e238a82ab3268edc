// The importer reached for HTML files: it imports nothing, so an HTML file
// becomes neither a note nor an attachment.
#pragma once

#include "exchange/quivet_import_base.h"

class TQVImportFile_Html : public TQVBaseImportFile {
public:
  using TQVBaseImportFile::TQVBaseImportFile;
};
