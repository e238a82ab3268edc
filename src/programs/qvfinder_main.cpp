// The search indexer: finds the data root and its log, reports any crash to
// that log, then runs the indexer until the client is gone or stops talking.
#include "base/settings/quivet_folders.h"
#include "base/settings/zrlogutils.h"
#include "finder/tqvfinder.h"
#include "platform/crashhandler.h"
#include "platform/programinfo.h"

#include <QCoreApplication>

#include <sqlite3.h>

namespace {

constexpr qvplatform::ProgramInfo kProgram{
    "QVFinder", "usage: QVFinder\n"
                "The search indexer of the note client; the client starts it and it ends\n"
                "when the client is gone.  QVFINDER_IDLE_TIMEOUT_MS shortens its idle end.\n"};

} // namespace

int main(int argc, char **argv) {
  if (const std::optional<int> answered = qvplatform::AnswerInfoOption(kProgram, argc, argv))
    return *answered;
  // A search confirms its rows on several connections at once; SQLite's
  // count of the memory it holds would put every allocation of all of them
  // behind one lock.  Before any use of SQLite, which fixes the setting.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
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
