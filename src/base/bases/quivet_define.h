// The minimal application object shared by every program of the suite.
//
// The note client and the notepad both derive their application object from
// TBaseApp.  It knows only the product version and the three lifecycle
// steps; everything a program adds (accounts, windows, timers) lives in the
// subclass.  Lifecycle: construct, Initialize (stop when it answers false),
// Run, Finalize, destroy.  The steps are explicit calls because a constructor
// cannot reach a subclass's overrides.
#pragma once

#include <QString>

class TBaseApp {
public:
  TBaseApp() = default;
  virtual ~TBaseApp() = default;
  TBaseApp(const TBaseApp &) = delete;
  TBaseApp &operator=(const TBaseApp &) = delete;

  // The running program's version as four decimal numbers joined by ".",
  // taken from the version the program declares at start-up; empty while it
  // declares none (then it is looked for again at the next call).
  virtual QString GetProductVersion();
  QString ProductVersion() { return GetProductVersion(); }

  virtual bool Initialize() { return true; }
  virtual void Finalize() {}
  virtual void Run() {}

private:
  QString fProductVersion;
};

// "a.b.c.d" from a declared version text; empty when it holds no number.
QString FormatProductVersion(const QString &ADeclaredVersion);
