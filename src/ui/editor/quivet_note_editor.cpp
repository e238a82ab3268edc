// The editor core (see quivet_note_editor.h).
#include "ui/editor/quivet_note_editor.h"

#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseappuimgr.h"
#include "platform/loopexit.h"
#include "platform/uidispatcher.h"
#include "ui/editor/chrome/tchromeapp.h"

#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <exception>

namespace {

// Drives one editor page by sending it script and passes the view's events out to handlers that
// the owner may leave unset. Commands such as SetNoteContent and InsertHtml go through RunScript,
// which does nothing until InitializeHtmlEditor has made a view. Saving takes a round trip: the
// page is asked by script, its HTML comes back through the view's save event into ContentSaved,
// and the asking call waits on the IsSaving flag that both sides share. The paste methods read the
// clipboard through ClipboardData and choose whether the view, a handler or inserted HTML takes
// the contents.
const QString kScriptUrl = QStringLiteral("about:blank");

// Drops exceptions derived from std::exception, and the caller gets no sign that the step failed.
// Anything else thrown still passes through.
template <class F> void Swallow(F &&AFunc) {
  try {
    AFunc();
  } catch (const std::exception &) {
  }
}

const QMimeData *SystemClipboard() {
  // QGuiApplication::clipboard() needs a GUI application object, so a process with only a core
  // application, or none, gets null.
  if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    return nullptr;
  QClipboard *clipboard = QGuiApplication::clipboard();
  return clipboard ? clipboard->mimeData() : nullptr;
}

// The existing local files of a drop, each path at most 260 characters.
QStringList DroppedFiles(const QMimeData &AData) {
  QStringList files;
  for (const QUrl &url : AData.urls()) {
    const QString path = url.toLocalFile();
    if (!path.isEmpty() && path.size() <= 260 && QFileInfo(path).isFile())
      files << path;
  }
  return files;
}

} // namespace

// ADone runs several times per wait, so it must be cheap and free of side effects. The time is
// checked only between slices of about 10 ms, so a slow event handler adds to ATimeout. With a
// zero timeout no events are served and ADone is simply evaluated.
bool EditorWaitFor(const std::function<bool()> &ADone, std::chrono::milliseconds ATimeout) {
  QElapsedTimer clock;
  clock.start();
  auto *ui = qvplatform::UiDispatcher::current();
  while (!ADone() && clock.elapsed() < ATimeout.count()) {
    qvplatform::serveUiEvents(std::chrono::milliseconds(10));
    if (ADone())
      break;
    if (ui)
      ui->waitPumping(ADone, std::chrono::milliseconds(10));
    else
      QThread::msleep(10);
  }
  // Asked once more, so a condition that came true just as the time ran out still counts.
  return ADone();
}

TQVEditorCore::TQVEditorCore(TQVBaseApp *App) : ClipboardData(SystemClipboard), fApp(App) {}

// The token falls first: a SyncSaveNoteContent still waiting on the stack holds its own reference
// to it and learns that the members are gone.
TQVEditorCore::~TQVEditorCore() {
  *fAlive = false;
  // The view goes while the members are still whole, because the callbacks set in WireView hold a
  // bare pointer to this core.
  Swallow([this] { fEditorCoreData.Chromium.reset(); });
}

// May be called again: the view is made, wired and given its page only when there is none, while
// Initialize runs each time. The library name is passed only by the call that makes the view;
// later calls pass an empty string.
bool TQVEditorCore::InitializeHtmlEditor(TQVBaseApp *App, const QString &AEditorUrl,
                                         const QString &AuthToken, TfrmAppBaseForm *AOwnerForm,
                                         TCefWindowHandle AParentHandle) {
  const bool first = !Chromium();
  if (first) {
    if (!TChromeApp::Instance())
      return false;
    fEditorCoreData.Chromium = std::make_unique<TChrome_EditorView>(App, AOwnerForm);
    WireView();
    Chromium()->SetParent(AParentHandle);
    Chromium()->SetParent(fEditorCoreData.RootParentWindow);
    Chromium()->SetEditorFileUrl(AEditorUrl);
  }
  const QString lib =
      first && TChromeApp::Instance() ? TChromeApp::Instance()->ChromeCoreLib() : QString();
  if (Chromium()->Initialize(App, AuthToken, lib))
    return true;
  if (first && !Chromium()->Browser()) {
    // No engine: no view, so every page operation stays harmless.
    fEditorCoreData.Chromium.reset();
  }
  return false;
}

// The callbacks look up their handler when the event comes, not here, so the owner can set or
// change handlers after the view exists. Where an answer is wanted, an unset handler gives null,
// false or an empty string.
void TQVEditorCore::WireView() {
  TChrome_EditorView *view = Chromium();
  view->OnMouseActivate = [this] {
    if (OnMouseActivate)
      OnMouseActivate();
  };
  view->OnContentEditChange = [this] {
    if (OnContentEditChange)
      OnContentEditChange();
  };
  view->OnNoteContentLoaded = [this] {
    if (OnContentLoaded)
      OnContentLoaded();
  };
  view->OnPageLoaded = [this] {
    if (OnPageLoaded)
      OnPageLoaded();
  };
  view->OnDoContentSave = [this](const QString &html) { ContentSaved(html); };
  view->OnAfterContentSaved = [this] { fEditorCoreData.IsSaving = false; };
  view->OnDragDropFiles = [this](const QStringList &files) {
    if (OnDoDragDropFiles)
      OnDoDragDropFiles(files);
  };
  view->OnGetStream = [this](const QString &url) {
    return OnGetStream ? OnGetStream(url) : nullptr;
  };
  view->OnGetNoteTemplateStream = [this](const QString &url) {
    return OnGetNoteTemplateStream ? OnGetNoteTemplateStream(url) : nullptr;
  };
  view->OnIsOwnResource = [this](const QString &url) {
    return OnIsOwnResource && OnIsOwnResource(url);
  };
  view->OnNotifyClosePopupMenu = [this] {
    if (OnNotifyClosePopupMenu)
      OnNotifyClosePopupMenu();
  };
  view->OnNotifyPasteImagePathReplace = [this] {
    if (OnNotifyPasteImagePathReplace)
      OnNotifyPasteImagePathReplace();
  };
  view->OnNotifyMouseUp = [this] {
    if (OnNotifyMouseUp)
      OnNotifyMouseUp();
  };
  view->OnGetLocalFileDialog = [this](const QString &filter) {
    return OnGetLocalFileDialog ? OnGetLocalFileDialog(filter) : QString();
  };
  view->OnNotifyPopupMenu = [this](const QString &text) {
    if (fEditorCoreData.UIDoPopupMenu)
      fEditorCoreData.UIDoPopupMenu(text);
  };
  view->OnDoAddLocalFile = [this](const QString &url, bool skip) {
    return fEditorCoreData.OnDoAddLocalFile ? fEditorCoreData.OnDoAddLocalFile(url, skip)
                                            : QString();
  };
  // Nonzero means that a key started the paste, and DoPaste then leaves HTML and plain text alone.
  view->OnDoCallPaste = [this](int byKey) { return DoPaste(byKey != 0); };
  view->OnDoSync = [this](bool byKey) { DoCallSync(byKey); };
  view->OnDoHandleKeyDown = [this](int key) {
    return OnHandleKeyDownEvent && OnHandleKeyDownEvent(key);
  };
  view->OnDoCallFind = [this](int) {
    if (Chromium() && OnCallFind)
      OnCallFind();
    return false;
  };
  view->OnDoCallFoldLeft = [this](int) {
    if (Chromium() && OnCallMainFoldLeft)
      OnCallMainFoldLeft();
    return false;
  };
  view->OnGetDefaultFont = [this] {
    return fEditorCoreData.OnGetDefaultFont ? fEditorCoreData.OnGetDefaultFont() : QString();
  };
  view->OnGetDefaultFontSize = [this] {
    return fEditorCoreData.OnGetDefaultFontSize ? fEditorCoreData.OnGetDefaultFontSize()
                                                : QString();
  };
}

// The answer is false with or without a handler, so it doesn't tell whether a sync was started.
bool TQVEditorCore::DoCallSync(bool IsCallByKey) {
  (void)IsCallByKey;
  if (Chromium() && DoEditorCoreCallSync)
    DoEditorCoreCallSync();
  return false;
}

// Nothing comes back from here, so an answer from the page has to arrive as an event, as it does
// for "saveNote();". PageLostNote evaluates in the frame's context instead, because it needs its
// answer at once.
void TQVEditorCore::RunScript(const QString &ACode) {
  if (Chromium())
    Chromium()->ExecuteScript(ACode, kScriptUrl);
}

// The handler gets the HTML before the flag falls, so an answered wait in SyncSaveNoteContent ends
// only after the body has been handed over.
void TQVEditorCore::ContentSaved(const QString &AHtml) {
  if (OnDoContentSave)
    OnDoContentSave(AHtml, false);
  fEditorCoreData.IsSaving = false;
  // Lets a wait that sleeps in the dispatcher test the flag now, not at the end of its slice.
  if (auto *ui = qvplatform::UiDispatcher::current())
    ui->wake();
}

// Moves the save to the UI thread and blocks the caller until it ends. Without a dispatcher it
// runs on the calling thread. ANote has no influence: the page saves the body it holds.
void TQVEditorCore::SaveNoteContent(PRT_Note ANote) {
  (void)ANote;
  auto *ui = qvplatform::UiDispatcher::current();
  if (!ui || ui->isUiThread())
    SyncSaveNoteContent();
  else
    ui->invokeAndWait([this] { SyncSaveNoteContent(); });
}

void TQVEditorCore::SyncSaveNoteContent() {
  if (!Chromium())
    return;
  // A copy on the stack keeps the token readable even if an event served below destroys the core
  // and its fAlive.
  std::shared_ptr<bool> alive = fAlive;
  // Raised before the script runs, since an answer may come during that call. Raised afterwards,
  // it would hide the answer and cost the full 5000 ms.
  fEditorCoreData.IsSaving = true;
  RunScript(QStringLiteral("saveNote();"));
  EditorWaitFor([&] { return !*alive || !fEditorCoreData.IsSaving; }, EditorSaveWait);
  // After a time-out the flag is still up. A later answer still reaches OnDoContentSave through
  // ContentSaved.
  if (*alive)
    fEditorCoreData.IsSaving = false;
}

// A missing view, browser, frame or context means that the page can't be asked, so the result is
// false. Once there is a context, a failed Eval, a null value and a false value all count as lost.
bool TQVEditorCore::PageLostNote() {
  TChrome_EditorView *view = Chromium();
  CefRef<ICefFrame> frame = view && view->Browser() ? view->Browser()->GetMainFrame() : nullptr;
  CefRef<ICefv8Context> context = frame ? frame->GetV8Context() : nullptr;
  if (!context)
    return false;
  CefRef<ICefv8Value> held;
  CefRef<ICefV8Exception> exception;
  // The typeof test lets a page without noteHeld answer false instead of throwing.
  return !context->Eval(QStringLiteral("typeof noteHeld === 'function' && noteHeld()"), held,
                        exception) ||
         !held || !held->GetBoolValue();
}

// Without a view AReloaded is dropped uncalled. A second reload before the first has loaded
// replaces the handler, so only the newer callback runs.
void TQVEditorCore::ReloadPage(std::function<void()> AReloaded) {
  TChrome_EditorView *view = Chromium();
  if (!view)
    return;
  // One run, from the main frame's load end; the handler stays in place.
  auto pending = std::make_shared<std::function<void()>>(std::move(AReloaded));
  view->OnLoadEnd = [pending](int, const CefRef<ICefFrame> &AFrame) {
    // Subframes end their loads separately, and the callback must not run for them; a null frame
    // is taken as the main one.
    if ((AFrame && !AFrame->IsMain()) || !*pending)
      return;
    // Emptied before the call, so a load that ends inside the callback can't run it twice. The
    // local copy also survives a nested ReloadPage, which replaces this handler.
    std::function<void()> reloaded = std::exchange(*pending, nullptr);
    reloaded();
  };
  fBodyGiven = false;
  view->SetEditorFileUrl(view->EditorFileUrl());
}

void TQVEditorCore::SetNoteContent(const QString &AValue) {
  if (!Chromium())
    return;
  RunScript(QStringLiteral("reset();"));
  fBodyGiven = true;
  Chromium()->SetLoading(true);
  // The body travels inside a single-quoted script string, so a quote or line break in it would
  // end or break the string unless escaped.
  RunScript(QStringLiteral("setNoteContent('") + EditorScriptText(AValue) + QStringLiteral("');"));
}

void TQVEditorCore::InsertHtml(const QString &html) {
  if (html.isEmpty() || !Chromium())
    return;
  // The line breaks leave the string: the page gets the lines joined.
  QString text = html;
  // Nothing is put in their place: "a", a line break and "b" arrive as "ab".
  text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
  Swallow([&] {
    RunScript(QStringLiteral("insertHtml('") + EditorScriptText(text) + QStringLiteral("');"));
  });
}

QString TQVEditorCore::PlainTextToHtml(const QString &AText) {
  QString html;
  // The two-character line end stands first in the pattern, so it counts as one break; after the
  // single ones it would add an empty line.
  for (const QString &line : AText.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
    if (line.trimmed().isEmpty()) {
      html += QStringLiteral("<p>&nbsp;</p>");
      continue;
    }
    QString escaped = line;
    // The ampersand has to go first, or the ampersands of the entities added by the later steps
    // would be escaped too.
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"))
        .replace(QLatin1Char(' '), QLatin1String("&nbsp;"))
        .replace(QLatin1Char('\t'), QLatin1String("&nbsp;&nbsp;"));
    html += QStringLiteral("<p>") + escaped + QStringLiteral("</p>");
  }
  return html;
}

void TQVEditorCore::PasteAsText() {
  const QMimeData *data = ClipboardData ? ClipboardData() : nullptr;
  if (!data)
    return;
  if (data->hasHtml() && fEditorCoreData.OnPasteHtml)
    fEditorCoreData.OnPasteHtml();
  InsertHtml(PlainTextToHtml(data->text()));
}

void TQVEditorCore::DoTextPaste() {
  if (Chromium())
    PasteAsText();
}

// HTML is tested first, then text, then URLs and pictures. For HTML and text a key press gets
// false with nothing pasted here, while other callers get the result of the view's paste.
bool TQVEditorCore::DoPaste(bool IsCallByKey) {
  if (!Chromium())
    return false;
  const QMimeData *data = ClipboardData ? ClipboardData() : nullptr;
  if (!data)
    return false;
  if (data->hasHtml()) {
    if (fEditorCoreData.OnPasteHtml)
      fEditorCoreData.OnPasteHtml();
    return !IsCallByKey && Chromium()->DoInternalPaste();
  }
  // Qt's hasText is also true for a list of URLs, so without the second test copied files would be
  // pasted as text.
  if (data->hasText() && !data->hasUrls())
    return !IsCallByKey && Chromium()->DoInternalPaste();
  bool result = false;
  if (data->hasUrls()) {
    const QStringList files = DroppedFiles(*data);
    if (OnDoDragDropFiles)
      Swallow([&] { OnDoDragDropFiles(files); });
    // Handled even when no file passed the filter; the handler then gets an empty list.
    result = true;
  }
  // Not an alternative to the URLs: a clipboard with both gives its files and its picture.
  if (data->hasImage()) {
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.width() > 0 && image.height() > 0 && fApp && fApp->UI()) {
      QByteArray jpg;
      QBuffer buffer(&jpg);
      buffer.open(QIODevice::WriteOnly);
      image.save(&buffer, "JPG");
      const QString file = fApp->UI()->DoSaveTempGraphicFile(jpg);
      if (!file.isEmpty() && QFileInfo(file).isFile() && OnDoInsertImageFile)
        OnDoInsertImageFile(nullptr, file, QFileInfo(file).fileName(), attAttachment, false);
    }
    result = true;
  }
  return result;
}

QString TQVEditorCore::ClipboardPictureName(const QDateTime &ATime) {
  // The stamp as the client has always written it (hours twice, no month).
  return QStringLiteral("剪贴板") + ATime.toString(QStringLiteral("yyyyhhddhhmmsszzz")) +
         QStringLiteral(".jpg");
}

void TQVEditorCore::InsertImage(const QImage &AGraphic, const QString &AFileName) {
  if (OnDoInsertImage)
    OnDoInsertImage(nullptr, AGraphic, AFileName);
}

void TQVEditorCore::InsertImageFile(const QString &AFileName, const QString &AttachName,
                                    TAttachmentType AttachType, bool AIsSkipInsertImageHtml) {
  if (OnDoInsertImageFile)
    OnDoInsertImageFile(nullptr, AFileName, AttachName, AttachType, AIsSkipInsertImageHtml);
}

// Hands over the decoded picture itself, whereas DoPaste goes through a temporary JPG file.
void TQVEditorCore::InsertImageFromClipboard() {
  const QMimeData *data = ClipboardData ? ClipboardData() : nullptr;
  if (!data || !data->hasImage())
    return;
  const QImage image = qvariant_cast<QImage>(data->imageData());
  if (image.width() > 0 && image.height() > 0)
    InsertImage(image, ClipboardPictureName(QDateTime::currentDateTime()));
}

void TQVEditorCore::SelectAll() {
  Swallow([this] { RunScript(QStringLiteral("selectAllNoteContent();")); });
}

void TQVEditorCore::ClearFormat() {
  Swallow([this] { RunScript(QStringLiteral("removeFormat();")); });
}

bool TQVEditorCore::ConvertNoteToTxtFormat() {
  if (!Chromium())
    return false;
  RunScript(QStringLiteral("convertTxtFormat();"));
  // Means that the request was sent, not that the page has converted the note.
  return true;
}

void TQVEditorCore::DeleteSelected() {
  if (Chromium())
    Swallow([this] { Chromium()->DeleteSelected(); });
}

void TQVEditorCore::DoCut() {
  if (Chromium())
    Chromium()->DoCut();
}

void TQVEditorCore::DoCopy() {
  if (Chromium())
    Chromium()->DoCopy();
}

void TQVEditorCore::FindText(const QString &AFindText, bool IsNext) {
  if (Chromium())
    Swallow([&] { Chromium()->FindText(AFindText, IsNext); });
}

void TQVEditorCore::CloseFindForm() {
  if (Chromium())
    Swallow([this] { Chromium()->CloseFindForm(); });
}

void TQVEditorCore::SetFocus() {
  if (Chromium())
    Chromium()->SetFocus();
}

void TQVEditorCore::SetSize(int AWidth, int AHeight) {
  Width = AWidth;
  Height = AHeight;
  if (Chromium())
    Chromium()->SetSize(AWidth, AHeight);
}
