// The client: reports any crash to its log, then runs the application
// object: Initialize decides whether this process runs (then the note
// protocol is registered and Run follows), Finalize follows in every case.
#include "app/tqvapp.h"
#include "base/settings/zrlogutils.h"
#include "platform/crashhandler.h"
#include "platform/programinfo.h"
#include "ui/editor/chrome/ceflibrary.h"
#include "ui/editor/webview/tnoteprotocol.h"

#include <QApplication>

namespace {

constexpr qvplatform::ProgramInfo kProgram{
    "quivet", "usage: quivet [tray] [sendto FILE...] [SWITCH]\n"
              "Starts the note client, or hands the request to the copy already running.\n"
              "  tray      start in the notification area, without the main window\n"
              "  sendto    hand the files to the client as new notes\n"
              "Switches: win7quivet_newnote, win7quivet_sync, importtxt, update, uninstall,\n"
              "  silent, restart, forget, feedback, regserver, installstat, uninstallstat\n"};

} // namespace

int main(int argc, char **argv) {
  if (const std::optional<int> answered = qvplatform::AnswerInfoOption(kProgram, argc, argv))
    return *answered;
  // The browser engine is loaded later, into a process prepared for it.
  CefPrepareProcessForEngine();
  QApplication qtApp(argc, argv);
  QApplication::setApplicationVersion(QString::fromLatin1(qvplatform::kProductVersion));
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
