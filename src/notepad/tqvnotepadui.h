// The notepad's windows besides the main window: the sign-in window, made on
// first demand and kept for the process.
//
// ShowUILoginWindow needs the browser engine (tqvnotepadbrowser.h): without
// it no window is shown and the answer is false, so the hand-off keeps its
// delayed file.  A sign-in answer goes to the application
// (NotifyQuivetLoginUser: the client, then the delayed file); the window is
// closed afterwards from the event loop, once the browser's callback that
// delivered the answer has returned.
#pragma once

#include "notepad/tqvnotepadbrowser.h"

#include <QObject>

#include <memory>

class TQVNotepadApp;
class TQVNotepadLoginWindow;

class TQVNotepadUI : public QObject {
public:
  explicit TQVNotepadUI(TQVNotepadApp &AApp);
  ~TQVNotepadUI() override;

  // Shows the sign-in window (or brings the open one to the front); false
  // when the browser engine is not available.
  bool ShowUILoginWindow();
  void CloseUILoginWindow();
  void NotifyCloseUILoginWindow();

  // The sign-in window once made (it is kept, closed or not).
  TQVNotepadLoginWindow *LoginWindow() const { return fLoginWindow.get(); }

private:
  TQVNotepadApp &fApp;
  TQVNotepadBrowserLib fLib;
  std::unique_ptr<TQVNotepadLoginWindow> fLoginWindow;
};
