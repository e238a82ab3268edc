// The note editor's view: the host's editor view (chrome/tchrome.h) with
// the commands the editor core runs on the page and the events it needs
// from it.
//
// The host part keeps the registration under the editor id, the page
// address and the page notifications.  This part adds, on the UI thread:
//   - clipboard and find commands on the editing frame "ueditor_0" (the
//     main frame where the page has none);
//   - after every notifyNoteContentLoaded: the owner's OnNoteContentLoaded,
//     the editor font asked of the owner once (again after
//     RefreshEditorFont), the template script asked for once per view, and
//     the font scripts run from the posted message QuivetChromeSyncFont;
//   - NewNoteTemplate, which hands a template's scripts and styles to the
//     page.
// Every text placed into a script goes through EditorScriptText (a string
// between apostrophes) or JSON quoting (between double quotes), so no font
// name, path or template name can end the string it stands in.
#pragma once

#include "ui/editor/chrome/tchrome.h"

#include <functional>

class TBaseNoteTemplate;

// The text escaped for a script string between apostrophes: backslash,
// apostrophe, CR and LF escaped, every other character kept.
QString EditorScriptText(const QString &AText);

// The frame the editor page edits in.
inline QString EditorFrameName() {
  return QStringLiteral("ueditor_0");
}

class TChrome_EditorView : public TChrome_Editor {
public:
  TChrome_EditorView(TQVBaseApp *App, TfrmAppBaseForm *AOwnerForm);

  void HandleHostMessage(uint32_t Msg, bool AFlag) override;

  // Clipboard and find commands; nothing without a browser.
  bool DoInternalPaste();
  void DeleteSelected();
  void DoCut();
  void DoCopy();
  void FindText(const QString &AFindText, bool IsNext);
  void CloseFindForm();

  void SyncNotifyEditorFont();
  // The owner's font changed: a page that shows a note takes it now, and
  // the next note's page reads it afresh.
  void RefreshEditorFont();
  void InitNoteTemplateLib();
  void NewNoteTemplate(TBaseNoteTemplate *ATemplate);

  const QString &DefaultFontName() const { return fDefaultFontName; }
  const QString &DefaultFontSize() const { return fDefaultFontSize; }
  bool IsInitedNoteTemplateLib() const { return fIsInited_NoteTemplateLib; }

  // Raised after the page reported its content shown (the host's
  // OnContentLoaded is this view's own).
  std::function<void()> OnNoteContentLoaded;
  std::function<QString()> OnGetDefaultFont;
  std::function<QString()> OnGetDefaultFontSize;

protected:
  void FocusPage() override;

private:
  void ContentLoaded();
  // The editing frame, or null.
  CefRef<ICefFrame> EditFrame() const;

  QString fDefaultFontName;
  QString fDefaultFontSize;
  bool fIsInited_NoteTemplateLib = false;
};
