// The desktop float bar base, and an entry of its application list.
#pragma once

#include <QString>

class TQVBaseApp;

struct TApplicationEntry {
  QString Name;
  QString Url;
};

// Empties Name and Url.
inline void ClearApplicationEntry(TApplicationEntry &Entry) {
  Entry.Name.clear();
  Entry.Url.clear();
}

class TQVUIBaseAppFloatBar {
public:
  explicit TQVUIBaseAppFloatBar(TQVBaseApp *App) : fApp(App) {}
  virtual ~TQVUIBaseAppFloatBar() = default;
  TQVUIBaseAppFloatBar(const TQVUIBaseAppFloatBar &) = delete;
  TQVUIBaseAppFloatBar &operator=(const TQVUIBaseAppFloatBar &) = delete;

  TQVBaseApp *App() const { return fApp; }

protected:
  TQVBaseApp *fApp;
};
