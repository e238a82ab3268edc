// A registered maker of an account's manager.
//
// Managers whose concrete class lives in a higher subsystem (export and
// import) are made through one of these: the program that links the
// concrete class registers its maker once at start-up, and the account
// object asks for a manager on first use.  Registering and making may happen
// on different threads.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

class TQVBaseApp;
class TQVBaseQuivetUser;

template <class TManager> class TQVManagerFactory {
public:
  using TMaker =
      std::function<std::unique_ptr<TManager>(TQVBaseApp *App, TQVBaseQuivetUser *AUser)>;

  // Replaces the maker (empty: none).
  void Register(TMaker AMaker) {
    std::lock_guard<std::mutex> lock(fLock);
    fMaker = std::move(AMaker);
  }

  // A new manager from the registered maker; nullptr when none is registered.
  std::unique_ptr<TManager> Make(TQVBaseApp *App, TQVBaseQuivetUser *AUser) const {
    TMaker maker;
    {
      std::lock_guard<std::mutex> lock(fLock);
      maker = fMaker;
    }
    return maker ? maker(App, AUser) : nullptr;
  }

private:
  mutable std::mutex fLock;
  TMaker fMaker;
};
