// The own-file importer; see quivet_import_quivetv1.h.
#include "exchange/quivet_import_quivetv1.h"

#include "exchange/sfds.h"

#include "base/bases/tqvbaseuser.h"
#include "base/db/quivet_datafilestorage.h"
#include "base/files/quivet_pathname.h"
#include "base/model/qvbase_datetime.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalattachstore.h"
#include "base/model/tqvbaselocalcategorystore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "platform/profilefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace {

const char *const QuivetV1LogSource = "quivet.import.quivetv1";

// The work files of one import; removed whatever happens.
struct TImportWorkFiles {
  QString Ini;
  QString Body;
  ~TImportWorkFiles() {
    QFile::remove(Ini);
    QFile::remove(Body);
  }
};

// The dates and source address the file carries; a file without them (or
// with a date that is no number) leaves the new note's own.
void ReadNoteOrigin(const qvplatform::ProfileFile &AIni, TNoteQVRemoteInfo &AInfo) {
  const QString section = QStringLiteral("note");
  bool ok = false;
  const qint64 created = AIni.value(section, QStringLiteral("created")).toLongLong(&ok);
  if (ok)
    AInfo.CreatedTime = AInfo.UpdatedTime = UnixMsToDateTime(created);
  const qint64 updated = AIni.value(section, QStringLiteral("updated")).toLongLong(&ok);
  if (ok)
    AInfo.UpdatedTime = std::max(UnixMsToDateTime(updated), AInfo.CreatedTime);
  const QString source = AIni.value(section, QStringLiteral("source"));
  if (!source.isEmpty())
    AInfo.SourceUrl = source;
}

bool IsSoundDataFile(const QString &AFileName) {
  TQVDataReaderStream reader(AFileName);
  QByteArray content;
  return reader.ReadAll(content);
}

// The size of the content of an attachment's data file (0 when it is not
// one), the size the store keeps.
int32_t ContentSize(const QString &AFileName) {
  TQVDataReaderStream reader(AFileName);
  if (!reader.EnsureInitialized())
    return 0;
  return int32_t(std::min<int64_t>(reader.ActualSize(), INT32_MAX));
}

// The ids the file's body may link attachment AIndex by: the one the
// exporter wrote for that ("gi"), and the service's ("rid"), which is the
// same for attachments made by this program (files written before "gi"
// carry only it).
QStringList OldAttachIds(const qvplatform::ProfileFile &AIni, int32_t AIndex) {
  const QString section = QStringLiteral("attach%1").arg(AIndex);
  QStringList ids;
  for (const char *key : {"gi", "rid"}) {
    const QString id = AIni.value(section, QLatin1String(key)).trimmed();
    if (!id.isEmpty() && !ids.contains(id))
      ids << id;
  }
  return ids;
}

// Moves the checked body file over the note's data file in one step.
bool MoveIntoPlace(const QString &AFrom, const QString &ATo) {
  QDir().mkpath(QFileInfo(ATo).absolutePath());
  return std::rename(QFile::encodeName(AFrom).constData(), QFile::encodeName(ATo).constData()) == 0;
}

} // namespace

// One attachment of the description; its file, when the container holds it
// whole, gives the size the store keeps.  A file that is lost is said.
PRT_Attach TQVImportFile_QuivetV1::ReadAttach(TSFDSFileReader &AReader,
                                              const qvplatform::ProfileFile &AIni, PRT_Note ANote,
                                              int32_t AIndex) {
  TQVBaseLocalObjectsStore &AStore = *Store();
  const QString section = QStringLiteral("attach%1").arg(AIndex);
  PRT_Attach attach = AStore.Attachs()->NewAttach(ANote, chgNew, 0);
  if (!attach)
    return nullptr;
  attach->RemoteInfo.AttachName = SafePathName(AIni.value(section, QStringLiteral("name")));
  attach->RemoteInfo.AttachType = AIni.value(section, QStringLiteral("embed")) == QLatin1String("1")
                                      ? attEmbedded
                                      : attAttachment;
  attach->RemoteInfo.RemoteSize = AIni.value(section, QStringLiteral("size")).toInt();
  const QString entry = AIni.value(section, QStringLiteral("file"));
  const QString target = AStore.Attachs()->GetAttachLocalUrl(attach);
  // A damaged or missing entry loses only this file.
  const bool extracted = !entry.isEmpty() && !target.isEmpty() &&
                         AReader.ExtractFile(entry, target, false) == sfds::sfdsOK;
  attach->LocalInfo.LocalSize = extracted ? ContentSize(target) : 0;
  if (!extracted)
    ReportError(QuivetV1LogSource, QStringLiteral("the attachment %1 is missing from %2")
                                       .arg(attach->RemoteInfo.AttachName, fFileName));
  MarkAttachChanged(attach);
  return attach;
}

int32_t TQVImportFile_QuivetV1::DoImportFile(TQVBaseThread *, const QString &AFileName,
                                             PRT_Category ACategory) {
  if (ACategory)
    fCategory = ACategory;
  if (!Store() || !Store()->Notes() || !Store()->Attachs() || !QFileInfo(AFileName).isFile())
    return 0;
  try {
    ImportContainer(AFileName);
  } catch (const ESFDSException &e) {
    ReportError(QuivetV1LogSource, e.Message());
  }
  return 0;
}

void TQVImportFile_QuivetV1::ImportContainer(const QString &AFileName) {
  TQVBaseLocalObjectsStore &store = *Store();
  TSFDSFileReader reader(AFileName);
  const QString folder = store.DataPath() + QStringLiteral("import/");
  QDir().mkpath(folder);
  TImportWorkFiles work{folder + QStringLiteral("import.ini"), folder + QStringLiteral("note.db")};
  reader.ExtractFile(QStringLiteral("note.ini"), work.Ini, true);
  qvplatform::ProfileFile ini;
  if (!ini.load(work.Ini))
    throw ESFDSException(ini.errorString());
  const bool hasBody = reader.FileEntrys().FileExists(QStringLiteral("note"));
  if (hasBody) {
    reader.ExtractFile(QStringLiteral("note"), work.Body, true);
    if (!IsSoundDataFile(work.Body))
      throw ESFDSException(QStringLiteral("The note in this file is damaged: ") + AFileName);
  }
  const QString note_ = QStringLiteral("note");
  const int32_t attachCount = ini.value(note_, QStringLiteral("attachs")).toInt();
  if (attachCount < 0 || attachCount > MaxImportAttachs)
    throw ESFDSException(QStringLiteral("Too many attachments in ") + AFileName);

  PRT_Note note = nullptr;
  {
    // The note is listed once made: it gets its body before anybody can
    // lock it or a sync run read it.
    auto records = LockRecords();
    note = store.Notes()->NewNote(fCategory);
    if (!note)
      throw ESFDSException(QStringLiteral("No new note can be made now"));
    note->RemoteInfo.NoteTitle = ini.value(note_, QStringLiteral("name"));
    note->RemoteInfo.Tags = ini.value(note_, QStringLiteral("tags"));
    note->RemoteInfo.IsEncrypted = ini.value(note_, QStringLiteral("encrypt")) == QLatin1String("1");
    note->RemoteInfo.PasswordHint = ini.value(note_, QStringLiteral("pwdhint"));
    if (hasBody && !MoveIntoPlace(work.Body, store.Notes()->GetNoteLocalUrl(note)))
      ReportError(QuivetV1LogSource, QStringLiteral("cannot store the note of ") + AFileName);
  }

  TAttachNodeList list;
  list.Note = note;
  QHash<QString, QString> newIds; // the file's attachment ids -> the copies'
  for (int32_t n = 1; n <= attachCount; ++n) {
    if (PRT_Attach attach = ReadAttach(reader, ini, note, n)) {
      AddAttachNode(list, attach);
      for (const QString &id : OldAttachIds(ini, n))
        newIds.insert(id, attach->Global_ID);
    }
  }
  if (hasBody)
    LinkBodyToCopies(note, newIds);
  MarkNoteChanged(note);
  if (store.Categories()) {
    store.Categories()->SetNoteCategory(note, fCategory);
    // Its tags are filed as a tag given here is, so the tag tree counts
    // and lists the note; the tree is refreshed when the import is done.
    store.Categories()->SetNoteTags(note, false);
  }
  // Last, as filing the note marks it updated now.
  ReadNoteOrigin(ini, note->RemoteInfo);
  store.Notes()->SaveChange(nullptr, note, true);
  store.Attachs()->SaveChanges(nullptr, &list);
  ClearAttachNodeList(list, true);
  ShowStoredNote();
}

// The copies of the attachments have ids of their own, so the pictures of
// the body, which link the originals' ids, are linked to the copies: the
// editor finds a picture among the note's own attachments by the id of its
// link, and would show none of them.  An encrypted body cannot be read here
// and stays as it is, also when the note was locked while its attachments
// were copied.  A sync run loads and unloads the same body: under the record
// lock.
void TQVImportFile_QuivetV1::LinkBodyToCopies(PRT_Note ANote,
                                              const QHash<QString, QString> &ANewIds) {
  TQVBaseLocalNoteStore &notes = *Store()->Notes();
  auto records = LockRecords();
  if (ANewIds.isEmpty() || ANote->RemoteInfo.IsEncrypted || !notes.LoadNoteContent(ANote) ||
      !ANote->RemoteInfo.ContentAccess)
    return;
  QString &body = ANote->RemoteInfo.ContentAccess->NoteContent;
  const QString before = body;
  for (auto it = ANewIds.cbegin(); it != ANewIds.cend(); ++it)
    body.replace(it.key(), it.value(), Qt::CaseInsensitive);
  if (body != before && !notes.SaveNoteContent(ANote, false, 0))
    ReportError(QuivetV1LogSource,
                QStringLiteral("cannot link the pictures of the note of ") + fFileName);
  notes.UnLoadNoteContent(ANote);
}
