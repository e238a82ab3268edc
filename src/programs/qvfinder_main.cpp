// The search indexer: finds the data root and its log, reports any crash to
// that log, then runs the indexer until the client is gone or stops talking.
#include "base/settings/quivet_folders.h"
#include "base/settings/zrlogutils.h"
#include "finder/tqvfinder.h"
#include "platform/crashhandler.h"

#include <QCoreApplication>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  TQVBaseAppPath path([] { return QCoreApplication::applicationVersion(); });
  const QString dataRoot = path.EnsureV90AppDataRootPath();
  DefaultLogFile().SetFileName(path.AppV9LogFilename());
  InstallLogCrashSink();
  qvplatform::CrashHandler::install();
  TQVFinder finder(dataRoot, TQVFinderOptions::FromEnvironment());
  // Not starting (another indexer runs, no client) is an ordinary end.
  if (!finder.InitFinderWindow())
    return 0;
  return finder.RunFinderMessageLoop();
}
