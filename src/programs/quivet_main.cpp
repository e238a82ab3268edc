// The client: reports any crash to its log, then runs the application
// object: Initialize decides whether this process runs (then the note
// protocol is registered and Run follows), Finalize follows in every case.
#include "app/tqvapp.h"
#include "base/settings/zrlogutils.h"
#include "platform/crashhandler.h"
#include "ui/editor/chrome/ceflibrary.h"
#include "ui/editor/webview/tnoteprotocol.h"

#include <QApplication>

int main(int argc, char **argv) {
  // The browser engine is loaded later, into a process prepared for it.
  CefPrepareProcessForEngine();
  QApplication qtApp(argc, argv);
  QApplication::setApplicationVersion(QStringLiteral(QUIVET_VERSION));
  InstallLogCrashSink();
  qvplatform::CrashHandler::install();
  QStringList arguments = QApplication::arguments();
  arguments.removeFirst();
  TQVApp app(arguments);
  if (app.Initialize()) {
    // Before any web view exists: the system browser control's requests to
    // the attachment files host carry the account's token.
    RegisterNoteProtocol(&app);
    app.Run();
  }
  app.Finalize();
  return app.ExitCode();
}
