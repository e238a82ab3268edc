// quivetpad: the plain-text notepad.  The first argument is a file to open.
#include "notepad/qvnotepadform.h"
#include "notepad/tqvnotepadapp.h"

#include <QApplication>
#include <QFileInfo>

int main(int argc, char **argv) {
  QApplication application(argc, argv);
  TQVNotepadApp app;
  if (!app.Initialize())
    return 1;
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() > 1 && QFileInfo(arguments.at(1)).isFile())
    app.MainForm()->OpenDocument(arguments.at(1));
  return app.Run();
}
