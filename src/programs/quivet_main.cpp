// The client: reports any crash to its log, then runs the application
// object: Initialize decides whether this process runs, Finalize follows in
// every case.
#include "app/tqvapp.h"
#include "base/settings/zrlogutils.h"
#include "platform/crashhandler.h"

#include <QApplication>

int main(int argc, char **argv) {
  QApplication qtApp(argc, argv);
  QApplication::setApplicationVersion(QStringLiteral(QUIVET_VERSION));
  InstallLogCrashSink();
  qvplatform::CrashHandler::install();
  QStringList arguments = QApplication::arguments();
  arguments.removeFirst();
  TQVApp app(arguments);
  if (app.Initialize())
    app.Run();
  app.Finalize();
  return app.ExitCode();
}
