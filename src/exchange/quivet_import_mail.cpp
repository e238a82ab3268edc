// The mail importer; see quivet_import_mail.h.

#include "exchange/quivet_import_mail.h"

#include "base/files/quivet_pathname.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalattachstore.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"

namespace {
// Makes a note from one mail in two stages. MakeNote creates the note and stores its body under
// the record lock; ImportMail then adds the attachments, files the note in its category and saves
// its record, after that lock has been released. Failing to make the note or store its body ends
// the import with false, before any attachment is touched.
const char *const MailLogSource = "quivet.import.mail";
} // namespace

PRT_Note TQVImportFile_Mail::MakeNote(TQVBaseLocalObjectsStore &AStore,
                                      const TMailExchangeData &AMail) {
  auto records = LockRecords();
  PRT_Note note = AStore.Notes()->NewNote(fCategory);
  if (!note) {
    ReportError(MailLogSource, QStringLiteral("cannot make a note"));
    return nullptr;
  }
  // Trimming serves only the test: a subject of blanks gets the default title, any other is kept
  // with its spaces.
  note->RemoteInfo.NoteTitle =
      AMail.Title.trimmed().isEmpty() ? QStringLiteral("未命名笔记") : AMail.Title;
  // Must come first, as the next line writes through ContentAccess.
  EnsureNoteContentAccess(note->RemoteInfo, note);
  note->RemoteInfo.ContentAccess->NoteContent = AMail.Content;
  MarkNoteContentChanged(note);
  if (!AStore.Notes()->SaveNoteContent(note, true, int32_t(AMail.Content.size()))) {
    ReportError(MailLogSource, QStringLiteral("cannot store the note of the mail"));
    return nullptr;
  }
  return note;
}

bool TQVImportFile_Mail::ImportMail(const TMailExchangeData &AMail, const QString &AFolder) {
  TQVBaseLocalObjectsStore *store = Store();
  if (!store || !store->Notes() || !store->Attachs()) {
    ReportError(MailLogSource, QStringLiteral("no account store"));
    return false;
  }
  PRT_Note note = MakeNote(*store, AMail);
  if (!note)
    return false;
  TAttachNodeList list;
  list.Note = note;
  // The result is not checked, so one attachment that fails does not stop those after it.
  for (const QString &name : AMail.Attachments)
    AttachFile(list, note, JoinPath(AFolder, name), MailLogSource);
  ClearAttachNodeList(list, true);
  if (store->Categories())
    store->Categories()->SetNoteCategory(note, fCategory);
  // The add-in's folder is removed once this returns: the note's record is
  // written now, beside its body and attachments, not at a later save that
  // a crash would never reach.
  store->Notes()->SaveChange(nullptr, note, true);
  RefreshMainForm();
  return true;
}
