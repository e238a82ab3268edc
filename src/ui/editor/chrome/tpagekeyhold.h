// Keys typed into a window whose page cannot take them yet.  A window that
// opens with an editor page gives that page the keyboard at once, but the
// page exists only some time later: the keys typed meanwhile would reach a
// window with nothing to take them and be lost.  While a hold lasts, the
// key presses and releases the window gets with the keyboard on the page's
// place (or on nothing) are kept, and Release sends them again, in the
// order they were typed, to whatever then has the window's keyboard.
#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QKeyEvent;
class QWidget;
class QWindow;

class TPageKeyHold : public QObject {
public:
  // AHost is the page's place in its window.
  explicit TPageKeyHold(QWidget *AHost);
  ~TPageKeyHold() override;

  bool HoldsKeys() const { return !fHeld.empty(); }
  // Ends the hold: the kept keys go to their window's keyboard as typed.
  void Release();

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  struct THeldKey {
    QPointer<QWindow> Window;
    std::unique_ptr<QKeyEvent> Key;
  };
  bool AimedAtPage(QWindow *AWindow) const;

  QPointer<QWidget> fHost;
  std::vector<THeldKey> fHeld;
};
