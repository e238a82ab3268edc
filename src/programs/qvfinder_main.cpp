// The search indexer: finds the data root and its log, then runs the indexer
// until the client is gone or stops talking.
#include "base/settings/quivet_folders.h"
#include "base/settings/zrlogutils.h"
#include "finder/tqvfinder.h"

#include <QCoreApplication>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  TQVBaseAppPath path([] { return QCoreApplication::applicationVersion(); });
  const QString dataRoot = path.EnsureV90AppDataRootPath();
  DefaultLogFile().SetFileName(path.AppV9LogFilename());
  TQVFinder finder(dataRoot, TQVFinderOptions::FromEnvironment());
  if (finder.InitFinderWindow())
    finder.RunFinderMessageLoop();
  return 0;
}
