// The note editor controller: answers to a template's page (see
// quivet_template.h and qvui_editor.h).
//
// Paths from the page are relative to the template folder and stay inside
// it (TemplateResPath).  A note's template data is an embedded attachment
// named <key>.tpld holding the text as UTF-8.
#include "ui/editor/qvui_editor.h"

#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalattachstore.h"
#include "ui/editor/quivet_template.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Answers a template page's requests: it reads files from the template folder, attaches them to
// the note, and keeps text under a key in the note's attachments. Paths pass through
// TemplateResPath and must name an existing file before they are used. DoTemplateSaveDataTo and
// DoTemplateLoadDataFrom meet through the attachment name built from the key, and both check file
// access out of the store and back in. Refusals come back as an empty string or a null stream, so
// a caller cannot tell a missing file from an empty one.
const QString kTemplateScheme = QStringLiteral("qvtemplate://");
const QString kDataSuffix = QStringLiteral(".tpld");

// A file that cannot be opened reads as empty.
QByteArray ReadWholeFile(const QString &APath) {
  QFile file(APath);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives null for a null template and for one of another type, so callers need a single test.
TNoteTemplate *AsTemplate(TBaseNoteTemplate *ATemplate) {
  return dynamic_cast<TNoteTemplate *>(ATemplate);
}

} // namespace

// Answers only while the template is creating a new note. Both template.cfg and the body file must
// exist, though only the body is read here.
QString TQVUIEditor::DoTemplateGetNoteContent() {
  TNoteTemplate *tpl = AsTemplate(NoteTemplate());
  if (!tpl || !tpl->TemplateInfo() || tpl->Mode() != tpModeNew)
    return {};
  const QString config = TemplateResPath(tpl->RootResPath(), QStringLiteral("template.cfg"));
  const QString body =
      TemplateResPath(tpl->RootResPath(), tpl->TemplateInfo()->new_note.new_content_file);
  if (config.isEmpty() || body.isEmpty() || !QFileInfo(config).isFile() ||
      !QFileInfo(body).isFile())
    return {};
  return QString::fromUtf8(ReadWholeFile(body));
}

// The bytes are decoded as UTF-8, so this suits text files; binary data would not survive the
// conversion.
QString TQVUIEditor::DoTemplateLoadResData(const QString &APath) {
  TNoteTemplate *tpl = AsTemplate(NoteTemplate());
  const QString path = tpl ? TemplateResPath(tpl->RootResPath(), APath) : QString();
  return !path.isEmpty() && QFileInfo(path).isFile() ? QString::fromUtf8(ReadWholeFile(path))
                                                     : QString();
}

// The answer is the resolved file path, not an address with the template scheme.
QString TQVUIEditor::DoTemplateGetResUrl(const QString &APath) {
  TNoteTemplate *tpl = AsTemplate(NoteTemplate());
  const QString path = tpl ? TemplateResPath(tpl->RootResPath(), APath) : QString();
  return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

QString TQVUIEditor::DoTemplateAddAttach(const QString &AFile, const QString &AName) {
  TNoteTemplate *tpl = AsTemplate(NoteTemplate());
  if (!tpl || !Note())
    return {};
  // A template attaches files of its own folder only.
  const QString file = TemplateResPath(tpl->RootResPath(), AFile);
  if (file.isEmpty() || !QFileInfo(file).isFile())
    return {};
  QString msg;
  // With no name given, the file's own name is used: img/a.png is attached as a.png.
  PRT_Attach attach =
      AddFileAsNoteAttach(file, AName.isEmpty() ? QFileInfo(file).fileName() : AName, msg, true);
  return attach ? AttachUrl(attach) : QString();
}

QString TQVUIEditor::DoTemplateLoadDataFrom(const QString &AKey) {
  const QString key = AKey.trimmed();
  if (!NoteTemplate() || key.isEmpty() || !Note() || !AttachStore())
    return {};
  PRT_AttachNode node = FindAttachNodeByName(NoteAttachs(), key + kDataSuffix);
  if (!node || !node->Attach)
    return {};
  PAttachFileAccess access = AttachStore()->CheckOutAttachFileAccess(node->Attach);
  if (!access)
    return {};
  QString text;
  if (QIODevice *reader = AttachStore()->OpenAttachReader(access)) {
    text = QString::fromUtf8(reader->readAll());
    AttachStore()->CloseAttachReader(access);
  }
  // Access is checked in even when no reader could be opened, and only after an open reader has
  // been closed.
  AttachStore()->CheckInAttachFileAccess(access);
  return text;
}

void TQVUIEditor::DoTemplateSaveDataTo(const QString &AKey, const QString &AData) {
  const QString key = AKey.trimmed();
  PRT_Note note = Note();
  if (!NoteTemplate() || key.isEmpty() || !note || !AttachStore())
    return;
  // An attachment already stored under this key is reused, so saving again replaces its data
  // instead of adding a second one.
  PRT_Attach attach = nullptr;
  if (PRT_AttachNode node = FindAttachNodeByName(NoteAttachs(), key + kDataSuffix))
    attach = node->Attach;
  if (!attach) {
    attach = NewNoteAttach(note, key + kDataSuffix, attEmbedded);
    if (!attach)
      return;
    // Listing the new attachment lets the next save or load of this key find it.
    AddAttachNode(NoteAttachs(), attach);
  }
  attach->Note = note;
  attach->LocalInfo.NoteID = note->BaseObj.ObjMemID;
  attach->RemoteInfo.AttachType = attEmbedded;
  note->LocalInfo.IsHasEmbedAttach = true;
  PAttachFileAccess access = AttachStore()->CheckOutAttachFileAccess(attach);
  if (!access)
    return;
  if (QIODevice *writer = AttachStore()->OpenAttachWriter(access)) {
    const QByteArray bytes = AData.toUtf8();
    // Size and readiness change only when the full count was written. Sizes are UTF-8 bytes, not
    // characters: two Chinese characters usually count as 6.
    if (writer->write(bytes) == bytes.size()) {
      attach->LocalInfo.IsDataReady = 1;
      attach->LocalInfo.LocalSize = static_cast<int32_t>(bytes.size());
      attach->RemoteInfo.RemoteSize = static_cast<int32_t>(bytes.size());
    }
    // The writer is closed before the attachment is saved and marked for sync.
    AttachStore()->CloseAttachWriter(access);
    AttachStore()->SaveChange(nullptr, attach);
    MarkAttachSyncUpdate(attach);
    MarkNoteSyncUpdate(note, false);
    MarkNoteChanged(note);
  }
  AttachStore()->CheckInAttachFileAccess(access);
}

// The caller owns the returned stream, which is already open for reading.
std::unique_ptr<QIODevice> TQVUIEditor::DoGetNoteTemplateStream(const QString &AUrl) {
  TNoteTemplate *tpl = AsTemplate(NoteTemplate());
  if (!tpl || !tpl->TemplateInfo())
    return nullptr;
  // The closing slash makes the whole name match, so a template named memo does not answer for
  // memo2.
  const QString prefix = kTemplateScheme + tpl->TemplateInfo()->name + QLatin1Char('/');
  if (!AUrl.startsWith(prefix, Qt::CaseInsensitive))
    return nullptr;
  QString rest = AUrl.mid(prefix.size());
  const qsizetype end = rest.indexOf(QRegularExpression(QStringLiteral("[?#]")));
  if (end >= 0)
    rest.truncate(end);
  // Decoding comes first so that TemplateResPath judges the real path, with sequences such as
  // %2E%2E already turned into dots.
  const QString path =
      TemplateResPath(tpl->RootResPath(), QUrl::fromPercentEncoding(rest.toUtf8()));
  if (path.isEmpty() || !QFileInfo(path).isFile())
    return nullptr;
  auto stream = std::make_unique<QBuffer>();
  // QBuffer takes new data only while closed, so this must come before open.
  stream->setData(ReadWholeFile(path));
  stream->open(QIODevice::ReadOnly);
  return stream;
}
