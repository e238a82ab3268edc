// Keys typed into a window whose page cannot take them yet.  A window that
// opens with an editor page gives that page the keyboard at once, but the
// page exists only some time later; and a page that is given a body starts
// anew with it, so what reaches it before it has taken the body is gone.
// The keys typed meanwhile would be lost.  While a hold lasts, the key
// presses and releases the window gets with the keyboard on the page's
// place (or on nothing) are kept, and Release sends them again, in the
// order they were typed, to whatever then has the window's keyboard.  The
// window's own command keys (a function key, Escape, a key with Ctrl, Alt
// or Meta) are never held: the window acts on them whatever the page does.
// A hold with a bound ends by itself once the bound has passed, so that a
// page that never says it is ready keeps no key.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <vector>

class QKeyEvent;
class QWidget;
class QWindow;

class TPageKeyHold : public QObject {
public:
  // AHost is the page's place in its window; ABoundMs, when not 0, the
  // longest the keys are held.
  explicit TPageKeyHold(QWidget *AHost, int ABoundMs = 0);
  ~TPageKeyHold() override;

  bool HoldsKeys() const { return !fHeld.empty(); }
  bool Holding() const { return fHolding; }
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
  static bool IsCommandKey(const QKeyEvent *AKey);
  void BoundPassed();

  QPointer<QWidget> fHost;
  std::vector<THeldKey> fHeld;
  QTimer fBound;
  bool fHolding = true;
};
