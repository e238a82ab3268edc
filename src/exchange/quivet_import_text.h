// The text importer: a text file becomes a note, one paragraph per line,
// tied to the file's path so that importing the same file again (the
// notepad saving it) replaces that note's body.  A tied note that is gone
// (encrypted, deleted, invalid, waiting for removal) is not reused; a new
// note is made and tied instead.
//
// The text is decoded as the notepad reads its files: by its byte-order mark
// (UTF-8, UTF-16, UTF-32), else as UTF-8 when it is valid UTF-8, else in the
// first legacy encoding of LegacyTextEncodings (base/files/qvtextcharset.h)
// that decodes every byte, else byte for byte as ISO-8859-1.  Lines are kept as markup, not
// escaped: a line's tags take effect in the note, which shows them and never runs them.  A file
// over the account's attachment limit is refused.
#pragma once

#include "exchange/quivet_import_base.h"

class TQVImportFile_Text : public TQVBaseImportFile {
public:
  using TQVBaseImportFile::TQVBaseImportFile;
  int32_t DoImportFile(TQVBaseThread *AThread, const QString &AFileName,
                       PRT_Category ACategory) override;

private:
  PRT_Note TiedNote(const QString &AFileName);
};

// The note body of a text: each line as "<p>line</p>", joined by CR LF.
QString TextToNoteHtml(const QString &AText);
// Bytes decoded as the head comment says.
QString DecodeText(const QByteArray &ABytes);
