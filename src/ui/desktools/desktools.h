// What the UI manager needs of the desktop tools, without their window
// classes (the window bases and the dialog loader's window name the same
// modal results, so one file cannot see both).
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class TfrmAppBaseForm;
class TQVBaseApp;
class TQVBaseQuivetUser;
class TQVUIBaseAppFloatBar;

// Runs the capture window modally; what AOnCaptureGraphic returned when the
// user finished, else empty.
QString RunCaptureScreen(TQVBaseApp *App, TQVBaseQuivetUser *AUser,
                         std::function<QString(const QByteArray &AJpgGraphic)> AOnCaptureGraphic);
// A new floating toolbar (hidden) over the theme's "FloatToolBar" file.
TfrmAppBaseForm *NewFloatingToolbar(TQVBaseApp *App, const QString &AThemesPath,
                                    const QString &AJuiFile);
// The toolbar's layout operations and its bar controller; AToolbar must be
// a window NewFloatingToolbar made.
void LoadToolbarLayout(TfrmAppBaseForm *AToolbar);
void SaveToolbarLayout(TfrmAppBaseForm *AToolbar);
TQVUIBaseAppFloatBar *ToolbarFloatBar(TfrmAppBaseForm *AToolbar);
