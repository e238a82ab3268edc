// Any other file becomes the attachment of a new note titled with the day
// and the file name ("20121212_report.pdf") and an empty body.  The import
// manager has checked the file against the account's size limit; the copy
// stops at that limit as well, in case the file grew since.
#pragma once

#include "exchange/quivet_import_base.h"

class TQVImportFile_AsAttach : public TQVBaseImportFile {
public:
  using TQVBaseImportFile::TQVBaseImportFile;
  int32_t DoImportFile(TQVBaseThread *AThread, const QString &AFileName,
                       PRT_Category ACategory) override;
};
