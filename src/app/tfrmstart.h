// The start window: what a person sees of the client while no account is
// signed in and the sign-in dialog cannot be opened, and, once an account
// is signed in, while the client has no main window: then its status line
// names the account and its sync state.  It is a captioned
// window of the UI kit showing the program's leaf, name and version in the
// current theme; closing it ends the program (OnClosed), since no tray icon
// is left to reach the client by.
//
// Until the UI manager makes the theme data module, the start window makes
// it (owned by the application object of Qt) and lays the default theme
// over it, so that it never draws without its style.
#pragma once

#include "ui/formbase/tfrmqvbase.h"

#include <functional>

class TfrmStart : public TfrmBase {
public:
  TfrmStart(TQVBaseApp *App, const QString &AProductVersion);

  std::function<void()> OnClosed;
  // The line under the version; empty hides it.
  void SetStatusText(const QString &AText);

protected:
  void closeEvent(QCloseEvent *AEvent) override;

private:
  QWidget *fPanel; // the painted panel, a child of the client layout
};
