// The importer of one mail handed over by the mail client's add-in
// (qvoutlookservices.h): a note titled by the mail's subject ("未命名笔记"
// when it has none), the mail's HTML body as its content (kept as markup),
// and each attachment within the account's size limit as an attachment of
// the note.  An attachment over the limit or unreadable is left out with a
// message; the note is still made.
#pragma once

#include "exchange/quivet_import_base.h"
#include "exchange/quivet_mailexchangefile.h"

class TQVImportFile_Mail : public TQVBaseImportFile {
public:
  using TQVBaseImportFile::TQVBaseImportFile;
  // The attachments are files of AFolder.  False when no note was made.
  bool ImportMail(const TMailExchangeData &AMail, const QString &AFolder);

private:
  // A new note holding the mail's body, made and stored under the record
  // lock (LockRecords), so that a sync run never meets it without its body;
  // nullptr, said, when it cannot be.
  PRT_Note MakeNote(TQVBaseLocalObjectsStore &AStore, const TMailExchangeData &AMail);
};
