// The feedback upload manager base; the concrete manager collects the
// user's message with some facts about the machine and uploads them.
#pragma once

class TQVBaseApp;

class TQVBaseAppFeedBackMgr {
public:
  explicit TQVBaseAppFeedBackMgr(TQVBaseApp *App) : fApp(App) {}
  virtual ~TQVBaseAppFeedBackMgr() = default;
  TQVBaseAppFeedBackMgr(const TQVBaseAppFeedBackMgr &) = delete;
  TQVBaseAppFeedBackMgr &operator=(const TQVBaseAppFeedBackMgr &) = delete;

  TQVBaseApp *App() const { return fApp; }

protected:
  TQVBaseApp *fApp;
};
