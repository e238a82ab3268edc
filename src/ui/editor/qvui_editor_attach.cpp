// The note editor controller: attachments of the shown note (see
// qvui_editor.h).
//
// Files, pictures and clipboard images become attachments of the shown
// note through the attachment store; the page gets image markup or the
// attachment's address, and asks for attachment bytes by those addresses:
//   files host + "/" + Global_ID    (an attachment with a global id)
//   "tovik://attachment/" + name    (a picture without one; the name is
//                                    percent-encoded as UTF-8)
// Every name and address put into markup is HTML-escaped, so a file name
// cannot add attributes or elements to the page.
//
// A path the page hands over (addLocalFile) is outside input: the page reads
// only what the user chose in its picture dialog (each choice once) and the
// account's own temp files (the attachment store's temp folder, symbolic
// links resolved).  Any other path is refused with "", so a note's markup or
// a paste cannot have a file of the person's attached and uploaded.
#include "ui/editor/qvui_editor.h"

#include "base/bases/qvbase_formmessages.h"
#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbaseuser.h"
#include "base/db/writefolder.h"
#include "base/files/quivet_pathname.h"
#include "base/files/quivet_utils.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalattachstore.h"
#include "base/settings/tqvbasenet.h"

#include "platform/pickerfolder.h"
#include "ui/editor/chrome/tchromeapp.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace {

// Adding an attachment runs through one chain: a name not yet taken in the session's list is
// picked, NewNoteAttach makes a bare record, the bytes go into the store through a checked-out
// access, and then the record is saved and joins NoteAttachs(). That list is the state shared by
// the rest: naming, lookup by address, deletion and export all walk it. AttachUrl and
// FindAttachByUrl are a pair, one writing the addresses that the other reads back, so a change to
// either form has to be made in both. Paths named by the page take a longer way, from
// DoGetLocalFileDialog over fChosenFiles and IsPageReadable to DoAddLocalFileAttach. Deleting
// marks a record and saves the mark, and the node stays in the list.
const QString kTovikAttachment = QStringLiteral("tovik://attachment/");
// Ends in a blank because CheckAttachFileSize appends the limit with its unit directly.
const QString kSizeMessage = QStringLiteral("提醒：您能上传的最大附件大小为 ");
// 25 * 1024 * 1024 bytes. The message for this case spells out "25 MB" by hand, so the two have to
// change together.
constexpr int64_t kDefaultMaxFileSize = 26214400;

// Goes by the last suffix alone, in any letter case, without opening the file: "photo.JPG" counts,
// "photo.webp" does not. A file that fails this test is attached without image markup.
bool IsPictureFile(const QString &AFileName) {
  const QString ext = QFileInfo(AFileName).suffix().toLower();
  return ext == QLatin1String("png") || ext == QLatin1String("bmp") ||
         ext == QLatin1String("gif") || ext == QLatin1String("jpg") || ext == QLatin1String("jpeg");
}

QString ImageMarkup(const QString &AName, const QString &ASrc) {
  const QString name = AName.toHtmlEscaped();
  // The two values go in through one arg() call, which replaces both markers in a single pass.
  // Chained calls would search the inserted name again, so a file called "50%2.png" would have its
  // "%2" replaced by the address.
  return QStringLiteral("<img title=\"%1\" alt=\"%1\" src=\"%2\" border=\"0\" />")
      .arg(name, ASrc.toHtmlEscaped());
}

// The wanted name of a file added under AttachName.
QString WantedName(const QString &AFileName, const QString &AttachName) {
  if (!AttachName.isEmpty())
    return AttachName;
  const QString name = QFileInfo(AFileName).fileName();
  if (!name.isEmpty())
    return name;
  const QString ext = QFileInfo(AFileName).suffix();
  // The time goes down to the minute, so two such files can get the same name; the callers pass
  // the result through UniqueAttachName, which tells them apart.
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmm")) +
         (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
}

} // namespace

// AMaxFileSize is read in three ways: 0 means the 25 MB default, 1 to 65564 is a number of
// megabytes, and anything else is a number of bytes. So 100 allows 100 * 1024 * 1024 = 104857600
// bytes, and the value 104857600 allows the same. A file of exactly the limit passes. AErrorMsg is
// written only on refusal, so a caller that tests it must clear it first.
bool CheckAttachFileSize(int64_t ASize, int64_t AMaxFileSize, QString &AErrorMsg) {
  if (AMaxFileSize == 0) {
    if (ASize <= kDefaultMaxFileSize)
      return true;
    AErrorMsg = kSizeMessage + QStringLiteral("25 MB");
    return false;
  }
  if (AMaxFileSize > 0 && AMaxFileSize < 65565) {
    // The product is computed in 64 bits; the largest value of this branch, 65564 MB, would not
    // fit in 32.
    if (ASize <= AMaxFileSize * 1024 * 1024)
      return true;
    AErrorMsg = kSizeMessage + QString::number(AMaxFileSize) + QStringLiteral(" MB");
    return false;
  }
  if (ASize <= AMaxFileSize)
    return true;
  AErrorMsg = kSizeMessage + FormatFileSizeText(AMaxFileSize);
  return false;
}

// The number goes before the last suffix: with "a.png" and "a(1).png" taken, "a.png" becomes
// "a(2).png", and "b.tar.gz" becomes "b.tar(1).gz". Names have to differ within a note because an
// attachment without a Global_ID is found by its name alone, and the first match wins.
QString UniqueAttachName(const TAttachNodeList &AList, const QString &AName) {
  if (!FindAttachNodeByName(AList, AName))
    return AName;
  const int dot = AName.lastIndexOf(QLatin1Char('.'));
  // A dot in first place does not start a suffix: ".profile" is kept whole and becomes
  // ".profile(1)" rather than "(1).profile".
  const QString base = dot > 0 ? AName.left(dot) : AName;
  const QString ext = dot > 0 ? AName.mid(dot) : QString();
  for (int n = 1;; ++n) {
    const QString candidate = base + QStringLiteral("(%1)").arg(n) + ext;
    if (!FindAttachNodeByName(AList, candidate))
      return candidate;
  }
}

QString TQVUIEditor::AttachUrl(PRT_Attach Attach) const {
  if (!Attach)
    return {};
  if (Attach->Global_ID.isEmpty())
    return kTovikAttachment +
           QString::fromLatin1(QUrl::toPercentEncoding(Attach->RemoteInfo.AttachName));
  TQVBaseNet *net = App() ? App()->Net() : nullptr;
  return net ? net->DefApiProto() + net->quivet_files_site() + QLatin1Char('/') + Attach->Global_ID
             : QString();
}

// Makes the record and ties it to the note, but neither saves it nor puts it into NoteAttachs().
// The caller fills in bytes and sizes, then does both, or deletes the record when the copy fails.
// ANote and the attachment store must not be null here; the callers check them first.
PRT_Attach TQVUIEditor::NewNoteAttach(PRT_Note ANote, const QString &AName, TAttachmentType AType) {
  PRT_Attach attach = AttachStore()->NewAttach(ANote, chgNew, 0);
  if (!attach)
    return nullptr;
  attach->Note = ANote;
  attach->LocalInfo.NoteID = ANote->BaseObj.ObjMemID;
  attach->RemoteInfo.AttachName = AName;
  attach->RemoteInfo.AttachType = AType;
  // Once stored, the attachment may file the note under the attachment and
  // picture filters: the tree's counts follow.
  PostMainFormCmd(QuivetMainFormCmd_RefreshUICategory);
  return attach;
}

// Returns the number of bytes copied, or -1 on any failure. An empty file is a success with 0, so
// callers have to test for a negative result and not for zero.
qint64 TQVUIEditor::CopyFileToAttach(PRT_Attach AAttach, const QString &AFileName) {
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly))
    return -1;
  PAttachFileAccess access = AttachStore()->CheckOutAttachFileAccess(AAttach);
  if (!access)
    return -1;
  qint64 written = -1;
  if (QIODevice *writer = AttachStore()->OpenAttachWriter(access)) {
    written = 0;
    // Copies in pieces of 64 KiB: a file of 150000 bytes goes as 65536, 65536 and 18928. An empty
    // read before the end means a read error; it is turned into -1 like a short write, since
    // otherwise the loop would never end.
    while (!file.atEnd() && written >= 0) {
      const QByteArray chunk = file.read(1 << 16);
      written =
          chunk.isEmpty() || writer->write(chunk) != chunk.size() ? -1 : written + chunk.size();
    }
    // The writer is closed before its access is checked in, and both happen after a failed copy
    // too, so that the attachment does not stay checked out.
    AttachStore()->CloseAttachWriter(access);
  }
  AttachStore()->CheckInAttachFileAccess(access);
  return written;
}

// Returns the new attachment or null. AErrorMsg is filled just for a file over the size limit; the
// other failures return null with an empty message, and callers use that to decide whether there
// is something to tell. Pictures go through DoInsertImageFileAttach, which may also put markup
// into the page; other files are attached without touching the page.
PRT_Attach TQVUIEditor::AddFileAsNoteAttach(const QString &AFileName, const QString &AttachName,
                                            QString &AErrorMsg, bool AIsSkipInsertImageHtml) {
  Log(QStringLiteral("AddFileAsNoteAttach: ") + AFileName);
  AErrorMsg.clear();
  if (User())
    User()->CheckCloudSpace();
  PRT_Note note = Note();
  if (!note || !AttachStore() || !QFileInfo(AFileName).isFile())
    return nullptr;
  const int64_t size = GetFileSizeByName(AFileName);
  // Without a user the limit is passed as 0, which CheckAttachFileSize takes as the 25 MB default.
  if (!CheckAttachFileSize(size, User() ? User()->MaxFileSize() : 0, AErrorMsg))
    return nullptr;
  // When no picture attachment comes back, the code below tries the file again as an ordinary
  // attachment.
  if (IsPictureFile(AFileName))
    if (PRT_Attach picture = DoInsertImageFileAttach(note, AFileName, AttachName, attAttachment,
                                                     AIsSkipInsertImageHtml))
      return picture;
  // Tried before a record exists, so that a file that cannot be read leaves no attachment behind.
  QFile probe(AFileName);
  if (!probe.open(QIODevice::ReadOnly)) {
    Log(QStringLiteral("AddFileAsNoteAttach except ") + probe.errorString());
    return nullptr;
  }
  probe.close();
  PRT_Attach attach = NewNoteAttach(
      note, UniqueAttachName(NoteAttachs(), WantedName(AFileName, AttachName)), attAttachment);
  if (!attach)
    return nullptr;
  Log(QStringLiteral("new attach"));
  const qint64 copied = CopyFileToAttach(attach, AFileName);
  if (copied < 0) {
    Log(QStringLiteral("AddFileAsNoteAttach except the file was not copied"));
    // The record is in no list and has not been saved yet, so it can simply be deleted at this
    // point.
    delete attach;
    return nullptr;
  }
  attach->LocalInfo.LocalSource = AFileName;
  attach->LocalInfo.IsDataReady = 1;
  attach->LocalInfo.LocalSize = static_cast<int32_t>(copied);
  attach->RemoteInfo.RemoteSize = static_cast<int32_t>(copied);
  AddAttachNode(NoteAttachs(), attach);
  // The store marks the note as one with attachments when it keeps the
  // attachment, and files it under the attachment filter then.
  AttachStore()->SaveChange(nullptr, attach);
  // Makes the next save write the note's row even if no text was changed.
  Flags().IsAttachChange = true;
  MarkNoteSyncUpdate(note, false);
  MarkNoteChanged(note);
  return attach;
}

// Returns how many files became attachments; a failure does not stop the ones after it. The size
// message is shown only when a single path was passed in, so for several files a refusal shows
// just in the count.
int32_t TQVUIEditor::AddFilesAsNoteAttach(const QStringList &AFiles, bool AIsSkipInsertImageHtml) {
  if (!Note() || AFiles.isEmpty())
    return 0;
  int32_t count = 0;
  for (const QString &file : AFiles) {
    // Folders and paths that no longer exist are passed over and not counted.
    if (!QFileInfo(file).isFile())
      continue;
    QString msg;
    if (AddFileAsNoteAttach(file, QString(), msg, AIsSkipInsertImageHtml))
      ++count;
    // Over the window the file was added in.
    if (AFiles.size() == 1 && !msg.isEmpty() && App() && App()->UI())
      App()->UI()->TellProblem(msg, OwnerForm());
  }
  // The panel is refreshed once after the loop instead of once per file, and not at all when
  // nothing was added.
  if (count > 0 && fUIBaseEditorData.UIDoUpdateAttachs)
    fUIBaseEditorData.UIDoUpdateAttachs(Note());
  return count;
}

bool TQVUIEditor::InsertImage(PRT_Note, const QImage &graphic, const QString &fileName) {
  fEditCore->InsertImage(graphic, fileName);
  return true;
}

bool TQVUIEditor::InsertImageFile(PRT_Note ANote, const QString &fileName,
                                  const QString &attachname) {
  // Another note is loaded only when the editor shows none. With a different note on show the call
  // fails, so a picture never makes this editor leave a note that may hold edits.
  if (ANote && ANote != Note()) {
    if (Note())
      return false;
    SetNote(ANote);
  }
  // Read back rather than taken from ANote: a page that has not loaded yet can leave the note
  // waiting, and then there is nothing to insert into.
  PRT_Note note = Note();
  if (!note)
    return false;
  {
    // The change is made in two short locked blocks with the page call between them. One block
    // around everything would hold the record lock while the core works, and the sync threads
    // would wait for it.
    auto records = LockRecords();
    // A note without a title takes the picture's name as its title; an existing title is kept.
    if (note->RemoteInfo.NoteTitle.isEmpty())
      SetNoteTitle(note, attachname);
    MarkNoteSyncUpdate(note, false);
    MarkNoteChanged(note);
  }
  fEditCore->InsertImageFile(fileName, attachname, attAttachment, false);
  {
    auto records = LockRecords();
    MarkNoteContentChanged(note);
  }
  // The picture is an attachment of the note: the panel lists it now.
  if (fUIBaseEditorData.UIDoUpdateAttachs)
    fUIBaseEditorData.UIDoUpdateAttachs(note);
  return true;
}

// The note is ANote, else the shown one, else one that OnNewNote makes. An unknown type becomes
// attEmbedded, while AddFileAsNoteAttach asks for attAttachment so that an added picture file
// stays an ordinary attachment. The caller shows any message; this method reports by its result
// alone.
PRT_Attach TQVUIEditor::DoInsertImageFileAttach(PRT_Note ANote, const QString &AFileName,
                                                const QString &AttachName,
                                                TAttachmentType AttachType,
                                                bool AIsSkipInsertImageHtml) {
  PRT_Note note = ANote ? ANote : Note();
  if (!note && OnNewNote)
    note = OnNewNote();
  if (!note || !AttachStore())
    return nullptr;
  const TAttachmentType type = AttachType == attUnknown ? attEmbedded : AttachType;
  PRT_Attach attach =
      NewNoteAttach(note, UniqueAttachName(NoteAttachs(), WantedName(AFileName, AttachName)), type);
  if (!attach)
    return nullptr;
  const qint64 copied = CopyFileToAttach(attach, AFileName);
  // The data is marked ready, and the sizes are set, only once the whole file is in the store.
  if (copied >= 0) {
    attach->LocalInfo.IsDataReady = 1;
    attach->LocalInfo.LocalSize = static_cast<int32_t>(copied);
    attach->RemoteInfo.RemoteSize = static_cast<int32_t>(copied);
  }
  AttachStore()->SaveChange(nullptr, attach);
  Flags().IsAttachChange = true;
  // Has to come before the markup goes in: the page asks for the picture by its address, and
  // DoGetAttachStream looks that address up in this list.
  AddAttachNode(NoteAttachs(), attach);
  if (!AIsSkipInsertImageHtml)
    fEditCore->InsertHtml(ImageMarkup(attach->RemoteInfo.AttachName, AttachUrl(attach)) +
                          QStringLiteral("&nbsp;<br>"));
  return attach;
}

// Takes a picture that exists only in memory. It is encoded as JPEG into a buffer first, so that
// its full size is known before the store is written to; JPEG has no transparency, so an alpha
// channel is lost.
PRT_Attach TQVUIEditor::DoInsertImageAttach(PRT_Note ANote, const QImage &AGraphic,
                                            const QString &AName) {
  PRT_Note note = ANote ? ANote : Note();
  if (!note || !AttachStore())
    return nullptr;
  // A second picture of the same name would serve the first one's bytes.
  PRT_Attach attach = NewNoteAttach(note, UniqueAttachName(NoteAttachs(), AName), attAttachment);
  if (!attach)
    return nullptr;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  AGraphic.save(&buffer, "JPG");
  PAttachFileAccess access = AttachStore()->CheckOutAttachFileAccess(attach);
  if (access) {
    if (QIODevice *writer = AttachStore()->OpenAttachWriter(access)) {
      // A short write leaves the attachment not marked as ready, so its size never claims bytes
      // that were not stored.
      if (writer->write(bytes) == bytes.size()) {
        attach->LocalInfo.IsDataReady = 1;
        attach->LocalInfo.LocalSize = static_cast<int32_t>(bytes.size());
        attach->RemoteInfo.RemoteSize = static_cast<int32_t>(bytes.size());
      }
      AttachStore()->CloseAttachWriter(access);
    }
    AttachStore()->CheckInAttachFileAccess(access);
  }
  AttachStore()->SaveChange(nullptr, attach);
  AddAttachNode(NoteAttachs(), attach);
  fEditCore->InsertHtml(ImageMarkup(attach->RemoteInfo.AttachName, AttachUrl(attach)));
  return attach;
}

// The answer to the page has three forms: the attachment's address on success, "" when the path is
// refused or could not be attached, and AUrl unchanged when the path is allowed but is not a
// regular file, such as a chosen file deleted since. AUrl may be a plain path or a "file:"
// address.
QString TQVUIEditor::DoAddLocalFileAttach(const QString &AUrl, bool AIsSkipInsertImageHtml) {
  PRT_Note note = Note();
  if (!note || IsLocked(note))
    return {};
  QString path = AUrl;
  if (AUrl.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
    // A file address: its path, percent-decoded ("file:///home/a.png" is
    // "/home/a.png").
    path = QUrl(AUrl).toLocalFile();
  }
  // Ask once per request, since a yes can use up the user's choice. It comes before the test for a
  // regular file, so a refused path gets the same answer whether or not it exists.
  if (!IsPageReadable(path)) {
    Log(QStringLiteral("addLocalFile refused: ") + path);
    return {};
  }
  const QString name = QFileInfo(path).fileName();
  if (!QFileInfo(path).isFile())
    return AUrl;
  QString msg;
  PRT_Attach attach = AddFileAsNoteAttach(path, name, msg, AIsSkipInsertImageHtml);
  if (!attach) {
    // The page only learns that nothing came: the reason is told here.
    if (!msg.isEmpty() && App() && App()->UI())
      App()->UI()->TellProblem(msg, OwnerForm());
    return {};
  }
  note->LocalInfo.IsHasEmbedAttach = true;
  // Delayed so that a paste with several pictures does not refresh the panel for each of them.
  DelayRefreshAttachs();
  return AttachUrl(attach);
}

// Relative paths are refused, as their meaning would depend on the working directory. A path
// passes when it was chosen in the dialog or when it lies below the temp folder; with no temp
// folder, only the first way is left.
bool TQVUIEditor::IsPageReadable(const QString &APath) {
  if (APath.isEmpty() || !QDir::isAbsolutePath(APath))
    return false;
  // Both sides are cleaned, so "/home/./a.png" matches a chosen "/home/a.png". One entry is
  // removed per match: a file chosen twice may be read twice.
  if (fChosenFiles.removeOne(QDir::cleanPath(APath)))
    return true;
  const QString temp = AttachStore() ? AttachStore()->TempPath() : QString();
  const QString folder = temp.isEmpty() ? QString() : QFileInfo(temp).canonicalFilePath();
  // The canonical path has links and ".." resolved and is empty for a file that does not exist,
  // which is then refused.
  const QString file = QFileInfo(APath).canonicalFilePath();
  // The added slash keeps a sibling with the same beginning out: for the folder "/t/acc",
  // "/t/acc/x.png" passes and "/t/account/x.png" does not.
  return !folder.isEmpty() && !file.isEmpty() && file.startsWith(folder + QLatin1Char('/'));
}

QString TQVUIEditor::DoGetLocalFileDialog(const QString &AFilter) {
  TChromeApp *host = TChromeApp::Instance();
  if (!Note() || IsLocked(Note()) || !host || !host->OpenFileDialog)
    return {};
  // The dialog runs the event loop: this controller may be gone after it.
  std::shared_ptr<bool> alive = fAlive;
  const QString file = host->OpenFileDialog(AFilter);
  // The flag is tested first, before any member is touched. The local copy of the shared pointer
  // keeps the flag itself readable even when the controller is gone.
  if (!*alive || file.isEmpty() || !QDir::isAbsolutePath(file))
    return {};
  // Noted in cleaned form because IsPageReadable cleans the path it compares; the page gets the
  // path as the dialog gave it.
  fChosenFiles << QDir::cleanPath(file);
  return file;
}

void TQVUIEditor::DoPasteImagePathReplace() {
  // Treated like typing: the note counts as edited, so a later save asks the page for its body.
  DoContentEditChange();
}

void TQVUIEditor::DelayRefreshAttachs() {
  // Starting a running timer begins its interval anew, so a quick run of additions leads to a
  // refresh after the last one.
  fDelayRefreshAttachsTimer.start();
}

void TQVUIEditor::DoDragDropFilesAttach(const QStringList &AFiles) {
  if (AddFilesAsNoteAttach(AFiles, false) > 0 && Note())
    Note()->LocalInfo.IsHasEmbedAttach = true;
}

PRT_Attach TQVUIEditor::FindAttachByUrl(const TAttachNodeList &AList, const QString &AUrl) const {
  TQVBaseNet *net = App() ? App()->Net() : nullptr;
  // An empty host has to be ruled out, since every string contains the empty one and "tovik"
  // addresses would end up in this branch.
  if (net && !net->quivet_files_site().isEmpty() && AUrl.contains(net->quivet_files_site())) {
    for (PRT_AttachNode node = AList.FirstAttach; node; node = node->NextSibling) {
      PRT_Attach a = node->Attach;
      // The test for an empty Global_ID is needed for the same reason: without it, the first
      // attachment that has no id yet would match every address of the host.
      if (a &&
          ((!a->Global_ID.isEmpty() && AUrl.contains(a->Global_ID)) || a->RemoteInfo.Url == AUrl))
        return a;
    }
    return nullptr;
  }
  if (!AUrl.startsWith(kTovikAttachment, Qt::CaseInsensitive))
    return nullptr;
  const QString name = QString::fromUtf8(
      QByteArray::fromPercentEncoding(AUrl.mid(kTovikAttachment.size()).toUtf8()));
  for (PRT_AttachNode node = AList.FirstAttach; node; node = node->NextSibling)
    if (node->Attach && node->Attach->RemoteInfo.AttachName == name)
      return node->Attach;
  return nullptr;
}

// Stricter than FindAttachByUrl: the whole path must be "/" plus the Global_ID, not merely contain
// it. A query after the path does not matter, as path() leaves it out. Attachments with neither an
// id nor a recorded Url are passed over.
bool TQVUIEditor::IsOwnResourceUrl(const QString &AUrl) const {
  const QUrl url(AUrl);
  for (PRT_AttachNode node = fUIBaseEditorData.EditorSession.NoteAttachs.FirstAttach; node;
       node = node->NextSibling) {
    PRT_Attach a = node->Attach;
    if (a && ((!a->Global_ID.isEmpty() && url.path() == QLatin1Char('/') + a->Global_ID) ||
              (!a->RemoteInfo.Url.isEmpty() && a->RemoteInfo.Url == AUrl)))
      return true;
  }
  return false;
}

std::unique_ptr<QIODevice> TQVUIEditor::DoGetAttachStream(const QString &AUrl) {
  if (!Note())
    return nullptr;
  return AttachStream(FindAttachByUrl(NoteAttachs(), AUrl));
}

// Reads the whole attachment into memory, so the store's reader and access are released before the
// caller reads a byte, and the stream stays valid on its own afterwards. The caller owns it.
std::unique_ptr<QIODevice> TQVUIEditor::AttachStream(PRT_Attach AAttach) {
  if (!AAttach || !AttachStore())
    return nullptr;
  PAttachFileAccess access = AttachStore()->CheckOutAttachFileAccess(AAttach);
  if (!access)
    return nullptr;
  std::unique_ptr<QBuffer> stream;
  if (QIODevice *reader = AttachStore()->OpenAttachReader(access)) {
    stream = std::make_unique<QBuffer>();
    // The data must be set before the buffer is opened; QBuffer ignores setData while it is open.
    stream->setData(reader->readAll());
    stream->open(QIODevice::ReadOnly);
    AttachStore()->CloseAttachReader(access);
  }
  AttachStore()->CheckInAttachFileAccess(access);
  return stream;
}

// Marks the attachment as deleted instead of removing it, so that the sync can still pass the
// deletion on. Null, an attachment already marked and one that is not in the shown note's list are
// ignored, which makes a second call harmless.
void TQVUIEditor::DeleteAttach(PRT_Attach Attach) {
  if (!Attach || Attach->LocalInfo.SyncOp == soLocalDelete ||
      !FindAttachNode(NoteAttachs(), Attach) || !AttachStore())
    return;
  // The record is the one the note was shown with: a sync may have sent the
  // attachment since, and only its stored row knows the service's id, which
  // the delete must reach the service with.  The row is read without the
  // note, whose filter marks are not this read's to set.
  if (PRT_Attach stored =
          AttachStore()->GetAttachByID(nullptr, nullptr, Attach->BaseObj.ObjMemID)) {
    // Replaces the whole RemoteInfo, so it has to happen before the record is marked and saved
    // below; saving the older values would overwrite what the sync stored.
    Attach->RemoteInfo = stored->RemoteInfo;
    AttachStore()->FreeAttach(nullptr, stored);
  }
  Attach->LocalInfo.SyncOp = soLocalDelete;
  MarkAttachSyncUpdate(Attach);
  MarkAttachChanged(Attach);
  if (PRT_Note note = Note()) {
    MarkNoteAttachChanged(note);
    MarkNoteSyncUpdate(note, false);
    MarkNoteChanged(note);
  }
  // Comes after all the marks, so that the stored row carries the deletion.
  AttachStore()->SaveChange(nullptr, Attach);
  Flags().IsAttachChange = true;
  if (fUIBaseEditorData.UIDoUpdateAttachs)
    fUIBaseEditorData.UIDoUpdateAttachs(Note());
}

void TQVUIEditor::DeleteAttachs(PAttachNodeList Attachs) {
  if (!Attachs)
    return;
  // DeleteAttach leaves the nodes linked, so the inner loop can go on to NextSibling after a hit.
  // An id listed twice does no harm, because the second call finds the attachment already marked.
  for (PRT_AttachNode node = Attachs->FirstAttach; node; node = node->NextSibling) {
    // The list holds copies: the shown note's record of the same id is the
    // one marked.
    for (PRT_AttachNode own = NoteAttachs().FirstAttach; own; own = own->NextSibling)
      if (node->Attach && own->Attach &&
          own->Attach->BaseObj.ObjMemID == node->Attach->BaseObj.ObjMemID)
        DeleteAttach(own->Attach);
  }
  // The caller's list is emptied here and must not be walked afterwards.
  ClearAttachNodeList(*Attachs, true);
}

void TQVUIEditor::AddAttachEvent(QObject *) {
  PRT_Note note = Note();
  if (!note || IsLocked(note))
    return;
  const QStringList files = UIDoChooseAttachFiles
                                ? UIDoChooseAttachFiles()
                                : QFileDialog::getOpenFileNames(nullptr, QStringLiteral("添加附件"),
                                                                qvplatform::PickerStartFolder(),
                                                                QStringLiteral("所有文件 (*)"));
  // A cancelled dialog gives an empty list, for which the count is 0 and the note's mark stays as
  // it was.
  if (AddFilesAsNoteAttach(files, false) > 0)
    note->LocalInfo.IsHasEmbedAttach = true;
}

void TQVUIEditor::SaveSelectedAttachEvent(QObject *) {
  PRT_Attach attach =
      fUIBaseEditorData.UIDoGetSelectAttach ? fUIBaseEditorData.UIDoGetSelectAttach() : nullptr;
  if (!attach || !AttachStore())
    return;
  const QString proposed = SafePathName(attach->RemoteInfo.AttachName);
  const QString file =
      UIDoChooseSaveFile
          ? UIDoChooseSaveFile(proposed)
          : QFileDialog::getSaveFileName(nullptr, QString(), qvplatform::PickerStartFile(proposed));
  // An empty path means that the dialog was cancelled.
  if (!file.isEmpty())
    AttachStore()->SaveAttachToFile(attach, file);
}

QString TQVUIEditor::ChooseFolderDefault() {
  return QFileDialog::getExistingDirectory(
      nullptr, QStringLiteral("请选择保存附件的位置："),
      QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

// With an attachment selected, that one is saved under a name the user picks. Without a selection,
// the note's attachments go into one chosen folder under their own names, except those marked as
// deleted or without a name.
void TQVUIEditor::ExportSaveAttachEvent(QObject *Sender) {
  if (fUIBaseEditorData.UIDoGetSelectAttach && fUIBaseEditorData.UIDoGetSelectAttach()) {
    SaveSelectedAttachEvent(Sender);
    return;
  }
  if (!NoteAttachs().FirstAttach || !AttachStore())
    return;
  const QString folder = UIDoChooseFolder ? UIDoChooseFolder() : ChooseFolderDefault();
  if (folder.isEmpty())
    return;
  // Opened once; a taken name becomes "name (2).ext", ... (writefolder.h).
  TWriteFolder into(folder, 2);
  // A deleted attachment stays in the list, marked, until the note is left.
  for (PRT_AttachNode node = NoteAttachs().FirstAttach; node; node = node->NextSibling)
    if (node->Attach && !IsAttachGone(node->Attach) &&
        !node->Attach->RemoteInfo.AttachName.isEmpty())
      AttachStore()->SaveAttachIntoFolder(node->Attach, into);
}

void TQVUIEditor::OpenSelectedAttachEvent(QObject *) {
  PRT_Attach attach =
      fUIBaseEditorData.UIDoGetSelectAttach ? fUIBaseEditorData.UIDoGetSelectAttach() : nullptr;
  if (attach && AttachStore())
    AttachStore()->ShellOpenAttach(attach);
}
