// The system web browser control that prints a note: a hidden view that
// lays out one HTML document as the engine shows web pages, pictures and
// styles included, and hands it to a printer, to the print preview or to a
// PDF file.
//
// Loading: a printed note loads nothing from anywhere.  Its pictures come
// inlined as data: addresses (see TQVUIEditor::PrintNoteHtml); the view has
// a profile of its own whose requests of any other scheme are refused (no
// token, no cookie, nothing shared with other views), its page follows no
// navigation after its blank start page (a refresh or a link of the note
// stays where it is), its scripts are off, and the document is cleaned
// before it goes in: scripts, embedded frames and objects, <meta
// http-equiv>, <base>, <link> and every on* handler are taken out.  The
// document is written into the blank page by a script of the application
// world (which runs with the page's scripts off) rather than given as a
// data: address, which the engine refuses over 2 MB; a note with a few
// photos is well over that.  The view is ready once every picture of the
// document is decoded; a picture that fails counts as done.
//
//   empty --Load--> loading --(every picture done)--> ready --Load--> loading
//
// A Load while loading replaces the document; only the last one's AReady
// runs.  AReady and the preview always run from the event loop, never
// inside a call of the engine: the engine cannot print while one of its
// own calls waits on a modal loop.
//
// Lifetime: the owner (the editor controller) keeps the view from one print
// to the next and frees it with itself, before the application ends.  The
// page goes before its profile.  Freed while its preview is open, the view
// closes the preview and ends a print in progress first.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QDialog;
class QEventLoop;
class QPrinter;
class QTimer;
class QWebEngineProfile;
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
  // Runs the pending AReady from the event loop.
  void Finish(bool AOk);

  QPointer<QWidget> fOwner;
  QWebEngineProfile *fProfile;
  std::unique_ptr<QWebEngineView> fView;
  QTimer *fPictureCheck;
  std::function<void(bool)> fReady;
  int fPictureChecks = 0;
  quint64 fLoadSerial = 0;
  QPointer<QDialog> fPreview;
  QEventLoop *fPrinting = nullptr;
};

// Prints AHtml through a new hidden control: the preview opens once the
// document is laid out.  The caller keeps the control until the next print.
std::unique_ptr<QObject> ShowPrintPreview(const QByteArray &AHtml, QWidget *AOwner);
