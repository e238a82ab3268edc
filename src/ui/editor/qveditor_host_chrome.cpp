// The note editor's view (see qveditor_host_chrome.h).
#include "ui/editor/qveditor_host_chrome.h"

#include "ui/editor/quivet_template.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <exception>

namespace {

// Turns editor commands into frame calls and script for the page, and brings the note-loaded event
// back to the owner. After a note has loaded, ContentLoaded tells the owner, fetches the default
// font and loads the template script; the font reaches the page later, when QuivetChromeSyncFont
// arrives in HandleHostMessage. Text placed in a script is escaped to suit its quotes, by
// EditorScriptText for single ones and by Quoted for double ones.
const QString kHostScriptUrl = QStringLiteral("about:blank");
// The page reads the path through its string syntax: one backslash.
const QString kTemplateScript = QStringLiteral("third-party\\\\c_quivettemplate.js");

// A JSON string literal: what the page reads between double quotes.
QString Quoted(const QString &AText) {
  // The text is wrapped in an array because a JSON document holds an array or an object, and the
  // brackets are then cut off. For the text a the JSON has 5 bytes, and mid(1, 3) leaves the
  // letter with its two quotes.
  const QByteArray json = QJsonDocument(QJsonArray{AText}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// "([" + the quoted items + "])".
QString ScriptList(const QStringList &AItems) {
  QStringList quoted;
  for (const QString &item : AItems)
    quoted << Quoted(item);
  return QStringLiteral("([") + quoted.join(QLatin1Char(',')) + QStringLiteral("])");
}

template <class F> bool SucceedsSwallowing(F &&AFunc) {
  try {
    AFunc();
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

} // namespace

// Works in one pass, so the backslashes it adds aren't escaped again. Double quotes pass
// unchanged, so the result fits only single-quoted strings: it's becomes it\'s.
QString EditorScriptText(const QString &AText) {
  QString out;
  out.reserve(AText.size() + 16);
  for (const QChar c : AText) {
    switch (c.unicode()) {
    case '\\':
      out += QLatin1String("\\\\");
      break;
    case '\'':
      out += QLatin1String("\\'");
      break;
    case '\r':
      out += QLatin1String("\\r");
      break;
    case '\n':
      out += QLatin1String("\\n");
      break;
    default:
      out += c;
    }
  }
  return out;
}

TChrome_EditorView::TChrome_EditorView(TQVBaseApp *App, TfrmAppBaseForm *AOwnerForm)
    : TChrome_Editor(App, AOwnerForm) {
  // This class takes the base event for itself. The owner listens to OnNoteContentLoaded;
  // replacing OnContentLoaded would cut off the font and template steps.
  OnContentLoaded = [this] { ContentLoaded(); };
}

// Null without a browser, and GetFrame may find no such frame, so callers test the result.
CefRef<ICefFrame> TChrome_EditorView::EditFrame() const {
  return Browser() ? Browser()->GetFrame(EditorFrameName()) : CefRef<ICefFrame>();
}

void TChrome_EditorView::FocusPage() {
  if (!Browser())
    return;
  TChrome_Editor::FocusPage();
  if (UrlLoaded()) // a page still loading has no editor to put the caret in
    ExecuteScript(QStringLiteral("focusEditor();"), kHostScriptUrl);
}

// Works in the edit frame alone, while DoCut and DoCopy fall back to the main frame. The change is
// announced only when the paste didn't throw.
bool TChrome_EditorView::DoInternalPaste() {
  if (!Browser())
    return false;
  CefRef<ICefFrame> frame = EditFrame();
  if (!frame)
    return false;
  if (!SucceedsSwallowing([&] { frame->Paste(); }))
    return false;
  NotifyEditContentChange();
  return true;
}

void TChrome_EditorView::DeleteSelected() {
  if (CefRef<ICefFrame> frame = EditFrame())
    SucceedsSwallowing([&] { frame->Del(); });
}

void TChrome_EditorView::DoCut() {
  if (!Browser())
    return;
  CefRef<ICefFrame> frame = EditFrame() ? EditFrame() : Browser()->GetMainFrame();
  if (frame)
    SucceedsSwallowing([&] { frame->Cut(); });
  NotifyEditContentChange();
}

void TChrome_EditorView::DoCopy() {
  if (!Browser())
    return;
  CefRef<ICefFrame> frame = EditFrame() ? EditFrame() : Browser()->GetMainFrame();
  if (frame)
    SucceedsSwallowing([&] { frame->Copy(); });
}

void TChrome_EditorView::FindText(const QString &AFindText, bool IsNext) {
  if (Browser())
    Browser()->Find(1, AFindText, true, false, IsNext);
}

void TChrome_EditorView::CloseFindForm() {
  if (Browser())
    Browser()->StopFinding(true);
}

void TChrome_EditorView::ContentLoaded() {
  if (OnNoteContentLoaded)
    OnNoteContentLoaded();
  // Tested after the owner's handler, which may do anything, including closing the browser.
  if (!Browser())
    return;
  // A name once found is reused for later notes until RefreshEditorFont; an empty answer is asked
  // for again with the next note.
  if (fDefaultFontName.isEmpty() && OnGetDefaultFont)
    fDefaultFontName = OnGetDefaultFont();
  if (fDefaultFontSize.isEmpty() && OnGetDefaultFontSize)
    fDefaultFontSize = OnGetDefaultFontSize();
  // The host posts QuivetChromeSyncFont after this returns.
  InitNoteTemplateLib();
}

void TChrome_EditorView::HandleHostMessage(uint32_t Msg, bool AFlag) {
  if (Msg == QuivetChromeSyncFont) {
    SyncNotifyEditorFont();
    return;
  }
  TChrome_Editor::HandleHostMessage(Msg, AFlag);
}

// An empty name or size sends nothing, so the page keeps what it has. A size of "14" goes out as
// setFontSize('14px').
void TChrome_EditorView::SyncNotifyEditorFont() {
  if (!fDefaultFontName.isEmpty())
    ExecuteScript(QStringLiteral("setFont('%1')").arg(EditorScriptText(fDefaultFontName)),
                  kHostScriptUrl);
  if (!fDefaultFontSize.isEmpty())
    ExecuteScript(QStringLiteral("setFontSize('%1px')").arg(EditorScriptText(fDefaultFontSize)),
                  kHostScriptUrl);
}

void TChrome_EditorView::RefreshEditorFont() {
  // Nothing asked yet: no page has shown a note, and the first one reads
  // the font when it does.
  const bool shown = !fDefaultFontName.isEmpty() || !fDefaultFontSize.isEmpty();
  // Cleared before the browser test, so that without a browser the next loaded note asks for the
  // font anew.
  fDefaultFontName.clear();
  fDefaultFontSize.clear();
  if (!shown || !Browser())
    return;
  if (OnGetDefaultFont)
    fDefaultFontName = OnGetDefaultFont();
  if (OnGetDefaultFontSize)
    fDefaultFontSize = OnGetDefaultFontSize();
  SyncNotifyEditorFont();
}

void TChrome_EditorView::InitNoteTemplateLib() {
  if (fIsInited_NoteTemplateLib || !Browser())
    return;
  ExecuteScript(QStringLiteral("loadTemplateScriptFile('") + kTemplateScript +
                    QStringLiteral("');"),
                kHostScriptUrl);
  // Keeps later note loads from sending the script again. It records that the call was made, not
  // that the script has loaded.
  fIsInited_NoteTemplateLib = true;
}

// A template of another type or without a record still reaches the page, with empty lists and an
// empty name. With the script /t/a.js, no styles, the name n and editor id 7, the arguments are
// (["/t/a.js"]),([]),"new","n","7".
void TChrome_EditorView::NewNoteTemplate(TBaseNoteTemplate *ATemplate) {
  if (!Browser() || !ATemplate)
    return;
  QStringList js;
  QStringList css;
  const auto *tpl = dynamic_cast<TNoteTemplate *>(ATemplate);
  if (tpl && tpl->TemplateInfo()) {
    js = tpl->ExistingFiles(tpl->TemplateInfo()->new_note.files.jsfiles);
    css = tpl->ExistingFiles(tpl->TemplateInfo()->new_note.files.cssfiles);
  }
  const QString name = tpl && tpl->TemplateInfo() ? tpl->TemplateInfo()->name : QString();
  ExecuteScript(QStringLiteral("init_note_template_withjscss(") + ScriptList(js) +
                    QLatin1Char(',') + ScriptList(css) + QLatin1Char(',') +
                    Quoted(QStringLiteral("new")) + QLatin1Char(',') + Quoted(name) +
                    QLatin1Char(',') + Quoted(QString::number(EditorId())) + QStringLiteral(");"),
                kHostScriptUrl);
}
