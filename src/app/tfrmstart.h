// The start window: what a person sees of the client while no account is
// signed in and the sign-in dialog cannot be opened.  It shows the program's
// name and version; closing it ends the program (OnClosed), since no tray
// icon is left to reach the client by.
#pragma once

#include <QWidget>

#include <functional>

class TfrmStart : public QWidget {
public:
  explicit TfrmStart(const QString &AProductVersion);

  std::function<void()> OnClosed;

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void closeEvent(QCloseEvent *AEvent) override;

private:
  QString fVersionText;
};
