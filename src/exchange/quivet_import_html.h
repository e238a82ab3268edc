// The HTML importer: an HTML file becomes a new note whose body is the
// file's markup as it stands (the editor shows it and never runs it),
// titled with the file's name.  The markup's encoding is the one its
// byte-order mark or its meta charset names, else the text importer's
// judgement (DecodeText).  A file over the account's attachment limit is
// refused with the limit's message.
#pragma once

#include "exchange/quivet_import_base.h"

class TQVImportFile_Html : public TQVBaseImportFile {
public:
  using TQVBaseImportFile::TQVBaseImportFile;
  int32_t DoImportFile(TQVBaseThread *AThread, const QString &AFileName,
                       PRT_Category ACategory) override;
};
