// quivetpad: the plain-text notepad.  The first argument is a file to open.
// The browser engine of the sign-in window may be loaded later: the process
// is prepared for it before the application object exists.
#include "notepad/qvnotepadform.h"
#include "notepad/tqvnotepadapp.h"
#include "platform/programinfo.h"
#include "platform/qttranslations.h"
#include "ui/editor/chrome/ceflibrary.h"

#include <QApplication>
#include <QFileInfo>

namespace {

constexpr qvplatform::ProgramInfo kProgram{
    "quivetpad", "usage: quivetpad [FILE]\n"
                 "Opens the plain-text notepad, with FILE when it names a file.\n"};

} // namespace

int main(int argc, char **argv) {
  if (const std::optional<int> answered = qvplatform::AnswerInfoOption(kProgram, argc, argv))
    return *answered;
  CefPrepareProcessForEngine();
  QApplication application(argc, argv);
  qvplatform::InstallToolkitTranslations(application);
  TQVNotepadApp app;
  if (!app.Initialize())
    return 1;
  // The window is shown before the file is read, so that the editor has
  // its width when it lays the text out: laying a long line out at the
  // hidden editor's width first and again when shown doubled the wait.
  app.MainForm()->show();
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() > 1 && QFileInfo(arguments.at(1)).isFile())
    app.MainForm()->OpenDocument(arguments.at(1));
  return app.Run();
}
