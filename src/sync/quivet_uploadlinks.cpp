// Links of a note body to its own attachments, rewritten before upload.
//
// The editor links a picture that has no service copy yet as
// "tovik://attachment/<name>" (the name percent-encoded).  Such an address
// means nothing to the service or to another client, so before a note goes
// up every such link whose attachment has been uploaded is replaced by the
// attachment's service url.  The editor serves that url from the local file
// as well (it finds the attachment by its url), so the local body keeps
// showing the picture.
//
// Ideas a reader needs:
//   1. The rewrite is done under the record lock on the body as it is at
//      that moment, and the upload reads the body afterwards: an edit saved
//      before it is rewritten with it, an edit saved after it goes up by
//      itself.  The rewrite just before an upload does not move the note's
//      change generation (the upload carries it), so only an edit made while
//      the upload is out keeps the note pending (quivet_remotenotes.cpp).
//      A rewrite after an attachment went up does move it: an upload of the
//      note already out does not carry it.
//   2. The rewritten body goes to the note's pending body file at once, so
//      it survives an unload of the body before the row is saved.
//   3. Locked notes are left alone: their body is cipher text.
#include "base/files/quivet_utils.h"
#include "base/model/qvbase_datetime.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/replacetoviklinks.h"
#include "base/model/tqvbaselocalattachstore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/model/tqvbaselocalobjectsstore.h"
#include "sync/quivet_attachmentplanning.h"
#include "sync/quivet_syncagent.h"

namespace {

const QString kAttachmentLink = QStringLiteral("tovik://attachment/");

bool NamesAttach(const TRT_Attach &AAttach, const QString &AName) {
  const QString &name = AAttach.RemoteInfo.AttachName;
  return name == AName ||
         name == QString::fromUtf8(QByteArray::fromPercentEncoding(AName.toUtf8()));
}

// The body of a note, loaded for AUse when it is not; under the record lock.
template <class F> bool WithBody(TQVBaseLocalNoteStore &ANotes, PRT_Note ANote, F AUse) {
  const bool loaded = ANote->RemoteInfo.ContentAccess != nullptr;
  if (!loaded && !ANotes.LoadNoteContent(ANote))
    return false;
  const bool result = ANote->RemoteInfo.ContentAccess && AUse(*ANote->RemoteInfo.ContentAccess);
  if (!loaded)
    ANotes.UnLoadNoteContent(ANote);
  return result;
}

} // namespace

void TQuivetSyncAgent::DoUploadNote_LocalUrlReplace(PAttachNodeList AttachNodeList, QString &Aurl) {
  if (!AttachNodeList || !Aurl.startsWith(kAttachmentLink, Qt::CaseInsensitive))
    return;
  const QString name = Aurl.mid(kAttachmentLink.size());
  if (name.isEmpty())
    return;
  for (AttachNodeList->CurrentNode = AttachNodeList->FirstAttach; AttachNodeList->CurrentNode;
       AttachNodeList->CurrentNode = AttachNodeList->CurrentNode->NextSibling) {
    PRT_Attach attach = AttachNodeList->CurrentNode->Attach;
    if (!attach || !NamesAttach(*attach, name))
      continue;
    if (!attach->RemoteInfo.Url.isEmpty())
      Aurl = attach->RemoteInfo.Url;
    return;
  }
}

bool TQuivetSyncAgent::ReplaceNoteLocalLinks(PRT_Note ANote, bool AsEdit) {
  TQVBaseLocalObjectsStore *store = LocalStore();
  TQVBaseLocalNoteStore *notes = store ? store->Notes() : nullptr;
  TQVBaseLocalAttachStore *attachs = store ? store->Attachs() : nullptr;
  if (!ANote || !notes || !attachs)
    return false;
  // Most bodies link nothing locally: they cost no query of the rows.
  {
    std::lock_guard<std::recursive_mutex> lock(StoreLock());
    if (ANote->RemoteInfo.IsEncrypted ||
        !WithBody(*notes, ANote, [](const TNoteContentAccess &ABody) {
          return ABody.NoteContent.contains(kAttachmentLink, Qt::CaseInsensitive);
        }))
      return false;
  }
  std::vector<TRT_Attach> rows = LoadAttachRows(
      *attachs, QStringLiteral("NoteID=%1 and Url<>''").arg(ANote->BaseObj.ObjMemID));
  if (rows.empty())
    return false;
  TAttachNodeList list;
  for (TRT_Attach &row : rows)
    AddAttachNode(list, &row);
  std::lock_guard<std::recursive_mutex> lock(StoreLock());
  const bool changed =
      !ANote->RemoteInfo.IsEncrypted && WithBody(*notes, ANote, [&](TNoteContentAccess &ABody) {
        QString body;
        ReplaceTovikLinks(&list, ABody.NoteContent, body, DoUploadNote_LocalUrlReplace);
        if (!ChangeNoteContent(ABody, body))
          return false;
        ANote->LocalInfo.ContentChecksum = StringMD5Hex(body);
        MarkNoteContentChanged(ANote);
        notes->SaveNoteUpdateContent(ANote, false, 0);
        // Just before an upload the rewrite is pending without moving the
        // note's change generation: the upload carries it.
        if (AsEdit) {
          MarkNoteSyncUpdate(ANote, false);
        } else {
          if (ANote->LocalInfo.SyncOp == soLocalNone)
            SetNoteSyncOp(ANote->LocalInfo, soLocalUpdate);
          ANote->RemoteInfo.UpdatedTime = NowDateTime();
        }
        MarkNoteChanged(ANote);
        return true;
      });
  ClearAttachNodeList(list, false);
  return changed;
}
