// Scripts that go to a page after the keys given to it before them.  An
// engine takes a page's keys and the client's scripts on separate ways, and
// a loaded machine can run a script asked right behind a key (the save of
// Ctrl+S or of a change of note, a new body) before the key is in the page:
// the save then stores the text without it, and a new body puts it in the
// next note or nowhere.  The client counts the keys it gives the page, the
// page says how many it has taken once each has done what it does, and a
// script asked while some are still on their way waits, with every script
// asked after it, until the page has taken them all; or until the bound has
// passed without the page's word (a key the page never saw), when they run
// with a line in the log and the count starts afresh.
#pragma once

#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>

class TPageKeyFence : public QObject {
public:
  explicit TPageKeyFence(int ABoundMs);

  // A key press the engine gives the page.
  void KeyGiven() { ++fGiven; }
  // The page's word that it has taken ACount more of them.
  void KeysTaken(int ACount);
  // A new document in the page: no key given before is on its way to it.
  void PageStarted();
  // Runs AScript at once, or once the page has taken the keys given so far.
  void Run(std::function<void()> AScript);

private:
  bool KeysOnTheirWay() const { return fTaken < fGiven; }
  void RunWaiting();
  void BoundPassed();

  int fGiven = 0;
  int fTaken = 0;
  std::deque<std::function<void()>> fWaiting;
  QTimer fBound;
};
