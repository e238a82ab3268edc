// TMainForm: the notepad's only window.  A menu, a plain-text editor and a
// status bar; one text file at a time, opened and saved in its own encoding
// (tqvtextfile.h), found and replaced, printed, and handed to the client
// ("云端(&Y)", tqvnotepadapp.h).
//
// The document: unnamed ("未命名") or named after its file; modified or not
// (the editor's flag); handed over or not (fIsCurrentVersionImportQuivet,
// cleared by every save, open and new document); read-only only when opened
// so from the open dialog, until the next document.
//
// Invariants:
//   1. Text is never dropped unsaved: a command that would replace it asks
//      first (ConfirmSaveChanges), and "Yes" goes on only when the text was
//      really written; a failed or cancelled save keeps text and window.
//   2. A save never loses a character: a character the file's encoding cannot
//      hold stops the save, which goes on in UTF-8 only with the user's
//      consent.  Nothing is written until the whole text is encoded.
//   3. A file that could not be read changes nothing: the document keeps its
//      text and its name.
//   4. The hand-off marks the document only when the path handed over is
//      still the document's file.
//   5. A read-only document is changed by no command: the editor refuses
//      typing, and the commands that edit through a cursor of their own
//      (delete, date and time, replace) check the flag.
//
// Every question and message goes through one virtual function, so tests
// answer them without a modal dialog.
#pragma once

#include "notepad/tqvfinddialog.h"
#include "notepad/tqvtextfile.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <optional>

class QAction;
class QLabel;
class QPlainTextEdit;
class TQVNotepadApp;

class TMainForm : public QMainWindow {
public:
  enum class TAnswer { Yes, No, Cancel };

  // The file chosen in the open dialog, and its box "以只读方式打开".
  struct TOpenChoice {
    QString FileName;
    bool ReadOnly = false;
  };

  explicit TMainForm(TQVNotepadApp *AApp);
  ~TMainForm() override;

  QPlainTextEdit *Editor() const { return fEditor; }
  QString FileName() const { return FFileName; }
  TTextEncoding Encoding() const { return fDocument.Encoding; }
  bool IsCurrentVersionImportQuivet() const { return fIsCurrentVersionImportQuivet; }
  QAction *SaveToCloudAction() const { return fSaveToCloud; }
  QString EditorText() const;

  bool OpenDocument(const QString &AName);
  void FileNew();
  void FileOpen();
  // True when the text is on disk afterwards (saved, or nothing to save).
  bool FileSave();
  bool FileSaveAs();
  // True when the command that asked may go on.
  bool ConfirmSaveChanges();
  void SaveDocumentToQuivet();

  bool FindInEditor(const QString &AText, const TFindOptions &AOptions, bool AFromStart);
  // One replacement (AAll false) or all of them; the number made.
  int RunReplace(const QString &AFind, const QString &AReplace, TFindOptions AOptions, bool AAll);

  // The proposal of Save As for a document name: its file name without ".txt".
  static QString ProposedSaveName(const QString &ADocumentName);

protected:
  virtual TAnswer AskSaveChanges();
  virtual TAnswer AskOverwrite(const QString &AName);
  virtual bool AskSaveInUtf8(const QString &AReason);
  // The chosen file, or nothing when cancelled; AImport is the box "同时保存到云端".
  virtual std::optional<QString> AskSaveFileName(const QString &AProposal, bool *AImport);
  virtual std::optional<TOpenChoice> AskOpenFileName();
  virtual void ShowMessage(const QString &AText);
  virtual void ShowError(const QString &AText);

  void closeEvent(QCloseEvent *AEvent) override;
  void dragEnterEvent(QDragEnterEvent *AEvent) override;
  void dropEvent(QDropEvent *AEvent) override;

private:
  void CreateMenus();
  void CreateEditorMenu(const QList<QAction *> &AItems);
  QAction *AddAction(QMenu *AMenu, const QString &ACaption, const QKeySequence &AKey,
                     void (TMainForm::*AHandler)());
  void LoadSettings();
  void PlaceOnScreen(std::optional<QPoint> AStored);
  void SaveGeometry();
  void LoadFontFromRegistry();
  void SaveFontToRegistry();
  void ApplyWordWrap(bool AValue);
  bool SaveTo(const QString &AName);
  void AssignDocumentName(const QString &AName);
  void SetDocument(TTextDocument ADocument);
  void ShowCaretPosition();
  void ShowModified();
  void EditFindText();
  void EditReplaceText();
  void EditFindTextNext();
  void ShowFindDialog(TQVFindDialog::TKind AKind);
  void Search();
  void EditInsertDateTime();
  void EditDelete();
  void SelectFont();
  void FormatAutoWrap();
  void ViewStatusBar();
  void FilePrint();
  void FileExit();
  void ShowNotes();
  void FileSaveCommand();
  void FileSaveAsCommand();

  TQVNotepadApp *fApp;
  QPlainTextEdit *fEditor;
  QLabel *fPositionPanel;
  QLabel *fModifiedPanel;
  QAction *fSaveToCloud = nullptr;
  QAction *fWordWrap = nullptr;
  QAction *fStatusBarVisible = nullptr;
  QString FFileName;
  TTextDocument fDocument; // the encoding and line break of the open file
  bool fIsCurrentVersionImportQuivet = false;
  bool fIsSaveCheckedImportToQuivet = true;
  bool FFindFirst = true;
  QPointer<TQVFindDialog> FFindDialog;
};
