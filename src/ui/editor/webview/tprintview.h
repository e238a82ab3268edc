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
// runs.  AReady always runs from the event loop, never inside a call of
// the engine.
//
// The preview: the engine lays the document out for the preview's printer
// (its PDF, TPrintPages), and the preview opens once those pages are held;
// each paint the preview asks for is drawn from them at once.  A printer
// set to another layout in the preview has the document laid out again and
// the preview redrawn when those pages come.  Nothing here waits in a loop
// of its own: the view, the preview and the engine's answers meet only in
// calls from the event loop.
//
// Lifetime: the owner (the editor controller) keeps the view from one print
// to the next and frees it with itself, before the application ends.  The
// page goes before its profile, and not while the engine still prints it
// (TPrintEngine keeps both until its answer, which goes nowhere then).  The
// preview is a window of the window it was asked from and ends with it or
// with the view, whichever ends first.
#pragma once

#include "ui/editor/webview/tprintpages.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QPrintPreviewDialog;
class QPrinter;
class QTimer;
class QWidget;
class TPrintEngine;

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
  // Opens the print preview of the loaded document, with its printer
  // choice, once its pages are laid out for the preview's printer.
  void ShowPreview();

private:
  void WriteDocument(const QByteArray &AHtml);
  void CheckPicturesDone();
  // Runs the pending AReady from the event loop.
  void Finish(bool AOk);
  // Asks the engine for the pages of ALayout; one layout at a time, the
  // last one asked for next.
  void LayOut(const QPageLayout &ALayout);
  void TakePages(quint64 ASerial, const QPageLayout &ALayout, const QByteArray &APdf);
  void PaintPreview(QPrinter *APrinter);

  QPointer<QWidget> fOwner;
  const bool fOwned;     // made for a window, which may have closed since
  TPrintEngine *fEngine; // released, not deleted: see TPrintEngine
  QTimer *fPictureCheck;
  std::function<void(bool)> fReady;
  int fPictureChecks = 0;
  quint64 fLoadSerial = 0;
  TPrintPages fPages;
  bool fLayingOut = false;
  QPageLayout fWantedLayout; // laid out next when it is not the pages' layout
  // Owns its printer, so that nothing it holds goes before it.
  QPointer<QPrintPreviewDialog> fPreview;
};

// Prints AHtml through a new hidden control: the preview opens once the
// document is laid out.  The caller keeps the control until the next print.
std::unique_ptr<QObject> ShowPrintPreview(const QByteArray &AHtml, QWidget *AOwner);
