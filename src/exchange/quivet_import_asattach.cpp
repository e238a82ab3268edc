// The any-file importer; see quivet_import_asattach.h.
#include "exchange/quivet_import_asattach.h"

#include "base/bases/tqvbaseuser.h"
#include "base/db/sqlite3wrap.h"
#include "base/files/quivet_pathname.h"
#include "base/model/qvbase_datetime.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalattachstore.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace {

// Turns one file of any kind into a note that carries it. The file is opened first, so an
// unreadable one ends the import before a note exists. The note and its placeholder body are then
// stored under the record lock, and the lock is given back before the file is copied and the
// window refreshed. The result is 1 only when the copy worked.
const char *const LogSource = "quivet.import.AsAttach";

} // namespace

int32_t TQVImportFile_AsAttach::DoImportFile(TQVBaseThread *, const QString &AFileName,
                                             PRT_Category ACategory) {
  if (ACategory)
    fCategory = ACategory;
  TQVBaseLocalObjectsStore *store = Store();
  QFile file(AFileName); // an unreadable file makes no note
  if (!store || !store->Notes() || !store->Attachs() || !file.open(QIODevice::ReadOnly))
    return 0;
  TAttachNodeList list;
  int32_t result = 0;
  try {
    const QString name = SafePathName(QFileInfo(AFileName).fileName());
    PRT_Note note = nullptr;
    {
      // This block ends the lock before AttachFile, so a long copy does not hold up other users of
      // the records.
      auto records = LockRecords();
      note = store->Notes()->NewNote(fCategory);
      if (!note)
        return 0;
      note->RemoteInfo.NoteTitle =
          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('_') +
          name;
      if (!StoreNoteBody(note, QStringLiteral("<p></p>"), LogSource))
        return 0;
    }
    list.Note = note;
    if (AttachFile(list, note, AFileName, LogSource))
      result = 1;
    ShowStoredNote();
  } catch (const std::exception &e) {
    ReportError(LogSource, QString::fromStdString(e.what()));
  }
  // Reached after an exception as well; the early returns above skip it while the list is still
  // empty.
  ClearAttachNodeList(list, true);
  return result;
}
