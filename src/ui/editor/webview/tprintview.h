// The system web browser control that prints a note: a hidden view of the
// shared profile (SystemBrowserProfile) that lays out one HTML document as
// the engine shows web pages, pictures and styles included, and hands it to
// a printer, to the print preview or to a PDF file.
//
// Loading: the view's scripts are off, so the note's own scripts never run.
// The document is written into a blank page by a script of the application
// world (which runs with the page's scripts off) rather than given as a
// data: address, which the engine refuses over 2 MB; a note's pictures come
// inlined (see TQVUIEditor::PrintNoteHtml), so a document with a few photos
// is well over that.  The view is ready once every picture of the document
// is decoded; a picture that fails counts as done.
//
//   empty --Load--> loading --(every picture done)--> ready --Load--> loading
//
// A Load while loading replaces the document; only the last one's AReady
// runs.  The view lives from one print to the next (ShowPrintPreview keeps
// one); destroying it drops a pending AReady.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QPrinter;
class QTimer;
class QWebEngineView;
class QWidget;

class TPrintView : public QObject {
  Q_OBJECT
public:
  explicit TPrintView(QWidget *AOwner = nullptr);
  ~TPrintView() override;

  // Lays out AHtml (UTF-8); AReady(true) once its pictures are in,
  // AReady(false) when the page could not be made.
  void Load(const QByteArray &AHtml, std::function<void(bool)> AReady);
  // Writes the loaded document to AFileName; ADone(written) follows.
  void PrintToPdf(const QString &AFileName, std::function<void(bool)> ADone);
  // Prints the loaded document on APrinter; returns when it is printed.
  bool Print(QPrinter *APrinter);
  // The print preview with its printer choice (modal).
  void ShowPreview();

private:
  void WriteDocument(const QByteArray &AHtml);
  void CheckPicturesDone();

  std::unique_ptr<QWebEngineView> fView;
  QTimer *fPictureCheck;
  std::function<void(bool)> fReady;
  int fPictureChecks = 0;
  quint64 fLoadSerial = 0;
};

// Prints AHtml through one hidden control kept from one print to the next:
// the preview opens once the document is laid out.
void ShowPrintPreview(const QByteArray &AHtml, QWidget *AOwner);
