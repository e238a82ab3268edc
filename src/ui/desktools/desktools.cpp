// The desktop tools' entry points for the UI manager (see desktools.h).
#include "ui/desktools/desktools.h"

#include "ui/desktools/floatbar_main.h"
#include "ui/desktools/tformcapturescr.h"
#include "ui/desktools/tfrmfloatingtoolbar.h"

// Wraps the capture window and the floating toolbar in free functions, so callers handle only
// TfrmAppBaseForm pointers and strings. The toolbar functions cast the form back to its real class
// and reach its controller through Ctrl().
QString RunCaptureScreen(TQVBaseApp *App, TQVBaseQuivetUser *AUser,
                         std::function<QString(const QByteArray &AJpgGraphic)> AOnCaptureGraphic) {
  auto *capture = new TFormCaptureScr(nullptr, App, AUser);
  const QPointer<TFormCaptureScr> alive(capture);
  capture->OnCaptureGraphic = std::move(AOnCaptureGraphic);
  QString file;
  // The form may be destroyed during its own modal loop, so alive is tested after the loop returns
  // and before the form is touched again. The delete below does nothing when the pointer has
  // become null.
  if (capture->ShowModalForm(nullptr) == TFormCaptureScr::ResultOk && alive)
    file = capture->CaptureScreenTempFile();
  delete alive.data();
  return file;
}

TfrmAppBaseForm *NewFloatingToolbar(TQVBaseApp *App, const QString &AThemesPath,
                                    const QString &AJuiFile) {
  return new TfrmFloatingToolbar(nullptr, App, nullptr, AThemesPath, AJuiFile);
}

void LoadToolbarLayout(TfrmAppBaseForm *AToolbar) {
  if (auto *bar = dynamic_cast<TfrmFloatingToolbar *>(AToolbar))
    bar->Ctrl()->LoadLayoutSet();
}

void SaveToolbarLayout(TfrmAppBaseForm *AToolbar) {
  if (auto *bar = dynamic_cast<TfrmFloatingToolbar *>(AToolbar))
    bar->Ctrl()->SaveLayoutSet();
}

TQVUIBaseAppFloatBar *ToolbarFloatBar(TfrmAppBaseForm *AToolbar) {
  // The cast gives null for a null form or one of another class, and the caller then gets null.
  auto *bar = dynamic_cast<TfrmFloatingToolbar *>(AToolbar);
  return bar ? bar->Ctrl()->Data().BarCtrl.get() : nullptr;
}
