// The callbacks a view has filled into its models, cleared together.
//
// A view (a window, a panel) fills the UIDo callbacks of the models it shows
// and must clear them before it dies, or a model would call into a freed
// view.  The view binds each callback through one TQVCallbackBindings member;
// when that member is destroyed (or ClearAll runs) every callback it bound
// is emptied again.  The models must outlive the bindings: they are owned by
// the account, the view only by the window.  UI thread only.
#pragma once

#include <functional>
#include <utility>
#include <vector>

class TQVCallbackBindings {
public:
  TQVCallbackBindings() = default;
  ~TQVCallbackBindings() { ClearAll(); }
  TQVCallbackBindings(const TQVCallbackBindings &) = delete;
  TQVCallbackBindings &operator=(const TQVCallbackBindings &) = delete;

  // Stores AHandler in ACallback and remembers to clear it.
  template <class TCallback, class THandler> void Bind(TCallback &ACallback, THandler &&AHandler) {
    ACallback = std::forward<THandler>(AHandler);
    fClearers.push_back([&ACallback] { ACallback = nullptr; });
  }

  // Empties every callback bound so far.
  void ClearAll() {
    for (const auto &clear : fClearers)
      clear();
    fClearers.clear();
  }

private:
  std::vector<std::function<void()>> fClearers;
};
