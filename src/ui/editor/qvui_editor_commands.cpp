// The note editor controller: the context menu, the source address of
// pasted web content, printing, screen capture, the plain-text copy and the
// note information window (see qvui_editor.h).
//
// Printing hands a self-contained page to the window's print control (the
// system web browser control, OnPrintDocument): the note's pictures are
// inlined as data: addresses from the attachment store, so the control
// needs neither the editor's private scheme nor the network, and the page
// prints as it was shown, styles included.
#include "ui/editor/qvui_editor.h"

#include "base/bases/qvbase_formmessages.h"
#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "base/bases/tqvbaseuser.h"
#include "base/model/qvbase_nodelist.h"
#include "base/model/tqvbaselocalattachstore.h"
#include "base/model/tqvbaselocalnotestore.h"
#include "base/settings/tusersettings.h"

#include "base/bases/qvbase_requirecallback.h"
#include "platform/quivetappcmd.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QWidget>

namespace {

const QString kTxtSuffix = QStringLiteral("(txt纯文本)");

} // namespace

QString TQVUIEditor::DateInsertText(const QDateTime &ATime) {
  return ATime.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

QList<TEditorMenuItem> TQVUIEditor::EditorMenuItems() {
  TQVEditorCore *core = fEditCore.get();
  auto thenFocus = [this](std::function<void()> AAction) {
    return [this, AAction] {
      AAction();
      SetFocusContent();
    };
  };
  QList<TEditorMenuItem> items{
      {QStringLiteral("复制"), {}, [core] { core->DoCopy(); }},
      {QStringLiteral("剪切"), {}, [core] { core->DoCut(); }},
      {QStringLiteral("粘贴"), {}, [core] { core->DoPaste(false); }},
      {QStringLiteral("纯文本粘贴"), QStringLiteral("Ctrl+T"), [core] { core->DoTextPaste(); }},
      {QStringLiteral("搜索"), QStringLiteral("Ctrl+F"),
       [this] {
         if (fUIBaseEditorData.OnCallFind)
           fUIBaseEditorData.OnCallFind(nullptr);
       }},
      {QStringLiteral("删除"), {}, thenFocus([core] { core->DeleteSelected(); })},
      {QStringLiteral("全选"), {}, thenFocus([core] { core->SelectAll(); })},
      {QStringLiteral("-"), {}, {}},
      {QStringLiteral("清除格式"), {}, thenFocus([core] { core->ClearFormat(); })},
      {QStringLiteral("插入时间"), QStringLiteral("Ctrl+D"),
       thenFocus([core] { core->InsertHtml(DateInsertText(QDateTime::currentDateTime())); })},
      {QStringLiteral("-"), {}, {}},
  };
  TEditorMenuItem fullScreen{QStringLiteral("全屏"), {}, [this] {
                               if (fUIBaseEditorData.UIDoFullScreenSwitch)
                                 fUIBaseEditorData.UIDoFullScreenSwitch(nullptr);
                             }};
  if (fUIBaseEditorData.UIDoGetIsFullScreen) {
    fullScreen.Hint = QStringLiteral("F11");
    if (fUIBaseEditorData.UIDoGetIsFullScreen())
      fullScreen.Caption = QStringLiteral("取消全屏");
  }
  items << fullScreen;
  items << TEditorMenuItem{QStringLiteral("字数:") + fEditorWordCount, {}, {}};
  fEditorWordCount.clear();
  return items;
}

void TQVUIEditor::DoEditorPopupMenu(const QString &WordCount) {
  fEditorWordCount = WordCount;
  if (App() && App()->UI())
    App()->UI()->CloseVGPopMenu();
  const QList<TEditorMenuItem> items = EditorMenuItems();
  if (UIDoShowPopupMenu)
    UIDoShowPopupMenu(items);
}

void TQVUIEditor::DoPasteHtmlSourceUrl() {
  PRT_Note note = Note();
  if (!note || !note->RemoteInfo.SourceUrl.isEmpty() || !fEditCore->ClipboardData)
    return;
  const QMimeData *data = fEditCore->ClipboardData();
  if (!data || !data->hasHtml())
    return;
  // The clipboard's HTML header, where the copying program wrote one.
  const QString html = QString::fromUtf8(data->data(QStringLiteral("text/html")));
  for (const QString &line : html.split(QLatin1Char('\n'))) {
    if (line.startsWith(QLatin1String("sourceurl:"), Qt::CaseInsensitive)) {
      note->RemoteInfo.SourceUrl = line.mid(10).trimmed();
      MarkNoteChanged(note);
      return;
    }
  }
}

QString TQVUIEditor::PrintNoteHtml() {
  PRT_Note note = Note();
  if (!note || !Notes())
    return {};
  QString stored;
  Notes()->CopyNoteContent(note, stored);
  QString text;
  if (!note->RemoteInfo.IsEncrypted) {
    text = stored;
  } else if (note->PasswordSession) {
    bool ok = false;
    const QString plain =
        Notes()->DecryptNoteContent(note, stored, note->PasswordSession->OriginPassword, ok);
    if (ok)
      text = plain;
  }
  return QStringLiteral("<!doctype html><html><head><style></style></head><body>") +
         InlinePictures(note, text) + QStringLiteral("</body></html>");
}

// Each picture of the note (by the address the markup names it with)
// becomes a data: address of its stored bytes; other addresses stay.  The
// note's attachments are read from the store now, as its body is: the
// editor's own list holds what the store held when the note was shown and
// misses a row stored since.
QString TQVUIEditor::InlinePictures(PRT_Note ANote, const QString &AHtml) {
  static const QRegularExpression source(
      QStringLiteral("(<img\\b[^>]*?\\bsrc\\s*=\\s*)([\"'])(.*?)\\2"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  struct TStored {
    TAttachNodeList List;
    ~TStored() { ClearAttachNodeList(List, true); }
  } stored;
  if (AttachStore())
    AttachStore()->LoadNoteValidAttachs(ANote, &stored.List);
  QString result;
  qsizetype last = 0;
  QRegularExpressionMatchIterator it = source.globalMatch(AHtml);
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    const QString url = match.captured(3).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    PRT_Attach attach = FindAttachByUrl(stored.List, url);
    const std::unique_ptr<QIODevice> bytes = AttachStream(attach);
    if (!bytes)
      continue;
    const QByteArray data = bytes->readAll();
    const QString type =
        QMimeDatabase().mimeTypeForFileNameAndData(attach->RemoteInfo.AttachName, data).name();
    result += AHtml.mid(last, match.capturedStart(3) - last) + QStringLiteral("data:") + type +
              QStringLiteral(";base64,") + QString::fromLatin1(data.toBase64());
    last = match.capturedEnd(3);
  }
  return result + AHtml.mid(last);
}

void TQVUIEditor::PrintNoteEvent(QObject *) {
  if (!Note() || !RequireCallback(OnPrintDocument, "OnPrintDocument"))
    return;
  // The print reads the stored body: what was typed since is stored first,
  // so the page printed is the one the person sees.  The save waits for the
  // page, and the editor may be gone when it returns.
  std::shared_ptr<bool> alive = fAlive;
  SaveCurrentNote(false);
  if (!*alive || !Note())
    return;
  fPrintPreview.reset();
  fPrintPreview = OnPrintDocument(PrintNoteHtml().toUtf8());
}

// Only a note that may be written takes the picture; without one (nothing
// shown, or a locked note) the command window makes the picture a new
// note, as it does for the desk toolbar, instead of the picture being lost.
void TQVUIEditor::CaptureScreenEvent(QObject *) {
  QTimer::singleShot(200, &fContext, [this] {
    if (!App() || !App()->UI())
      return;
    App()->UI()->CloseVGPopMenu();
    if (Note() && !IsLocked(Note()))
      DoCaptureScreen();
    else
      App()->PostMessage(qvplatform::QuivetAppCmd, qvplatform::QuivetAppCmd_CaptureScreen,
                         qvplatform::CaptureFromNoEditor);
  });
}

void TQVUIEditor::DoCaptureScreen() {
  if (!App() || !App()->UI())
    return;
  const QString file = App()->UI()->DoCaptureScreenFile();
  if (file.isEmpty())
    return;
  InsertImageFile(Note(), file, QFileInfo(file).fileName());
  QFile::remove(file);
}

void TQVUIEditor::ConvertTxtFormatEvent(QObject *) {
  PRT_Note note = Note();
  if (!note || IsLocked(note) || !Notes() || !App() || !App()->UI())
    return;
  const PUserSettings settings = User() ? User()->UserSetting() : nullptr;
  bool ask = settings ? settings->DialogConfirm.DoOnTxtConvert : true;
  if (!App()->UI()->TryAskUserConfirm(QStringLiteral("ConfirmNoteConvertTxt"), ask))
    return;
  if (settings)
    settings->DialogConfirm.DoOnTxtConvert = ask;
  PRT_Note copy = Notes()->NewNote(note->NoteCategory);
  if (!copy)
    return;
  copy->RemoteInfo.IsStarred = note->RemoteInfo.IsStarred;
  copy->RemoteInfo.CreatedTime = note->RemoteInfo.CreatedTime;
  copy->RemoteInfo.UpdatedTime = note->RemoteInfo.UpdatedTime;
  SetNoteTitle(copy, note->RemoteInfo.NoteTitle + kTxtSuffix);
  copy->RemoteInfo.SourceUrl = note->RemoteInfo.SourceUrl;
  copy->RemoteInfo.Tags = note->RemoteInfo.Tags;
  copy->RemoteInfo.QuivetRemoteCategory = note->RemoteInfo.QuivetRemoteCategory;
  MarkNoteContentChanged(copy);
  // The old note's password stays with it; the copy is a plain note.
  ForgetPasswordSession(note);
  fUIBaseEditorData.EditorSession.EditorNote = copy;
  RememberShown(copy);
  fEditCore->ConvertNoteToTxtFormat();
  // The converted text is an edit of the copy: the next save writes it.
  Flags().IsContentChange = true;
  if (fUIBaseEditorData.UIDoRefreshNoteTitle)
    fUIBaseEditorData.UIDoRefreshNoteTitle(copy);
  if (fUIBaseEditorData.UIDoUpdateAttachs)
    fUIBaseEditorData.UIDoUpdateAttachs(copy);
  ShowNewNoteInMainWindow();
}

void TQVUIEditor::ViewNoteAddonInfoEvent(QObject *Sender) {
  PRT_Note note = Note();
  if (!note || !OwnerForm() || !App() || !App()->UI())
    return;
  if (fNoteInfoForm)
    fNoteInfoForm = nullptr;
  QPoint at;
  if (auto *button = qobject_cast<QWidget *>(Sender))
    at = button->mapToGlobal(QPoint(0, button->height())) + QPoint(-3, 4);
  fNoteInfoForm = App()->UI()->ShowNoteInfoForm(note, at.x(), at.y());
}
