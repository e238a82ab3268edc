// The notepad's sign-in window owner; see tqvnotepadui.h.
#include "notepad/tqvnotepadui.h"

#include "notepad/tqvnotepadapp.h"
#include "notepad/tqvnotepadloginwindow.h"

#include "base/settings/tqvbasenet.h"

// Makes the sign-in window on demand and wires its answer to the application and its close request
// to the event loop.
TQVNotepadUI::TQVNotepadUI(TQVNotepadApp &AApp) : fApp(AApp) {}

// The login window is destroyed before fLib, which it refers to, because it is declared later.
TQVNotepadUI::~TQVNotepadUI() = default;

bool TQVNotepadUI::ShowUILoginWindow() {
  if (!fLib.EnsureCefInitialized(TQVNotepadBrowserLib::ChromeLibUrl(fApp.ProgramFolder())))
    return false;
  if (!fLoginWindow) {
    fLoginWindow = std::make_unique<TQVNotepadLoginWindow>(
        fLib, TServiceEndpoints::FromRegistry().PassportSite);
    fLoginWindow->OnLoginResult = [this](const QString &AText) {
      fApp.NotifyQuivetLoginUser(AText);
    };
    fLoginWindow->NotifyClose = [this] { NotifyCloseUILoginWindow(); };
  }
  fLoginWindow->ShowAndRaise();
  return true;
}

void TQVNotepadUI::CloseUILoginWindow() {
  if (fLoginWindow)
    fLoginWindow->close();
}

void TQVNotepadUI::NotifyCloseUILoginWindow() {
  QMetaObject::invokeMethod(this, &TQVNotepadUI::CloseUILoginWindow, Qt::QueuedConnection);
}
