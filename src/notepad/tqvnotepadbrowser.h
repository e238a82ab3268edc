// The notepad's binding to the browser library: finding the engine module,
// starting it once with the notepad's settings, and making a browser for
// the sign-in window.
//
// The engine is the browser layer's (ui/editor/chrome): a module loaded at
// run time behind ceflibrary.h, whose loader is process-wide.  The notepad
// shares nothing else with the client's browser application (no editor
// registry, no private schemes, no page bridge).
//
// Where the module may come from: only the install prefix of the notepad's
// program, "<program folder>/add-ons/chromium/libqvbrowser.so" and then
// "<program folder>/../add-ons/chromium/libqvbrowser.so".  Documents and
// data folders are never searched: a module found there could have been put
// there by anything that writes the user's files, and it would run in the
// notepad's process.
//
// States of one binding (kept for the life of the notepad's UI object):
//
//   not tried --EnsureCefInitialized: module found, engine started--> available
//       |  \--no module, or the engine refused to start--> not available
//       '--- a later call tries again until it is available
//
// Everything runs on the UI thread; the engine pumps itself there, so the
// library's single-threaded timer pump has no counterpart.
#pragma once

#include "ui/editor/chrome/cefbackend.h"

#include <QRect>
#include <QString>

#include <memory>

class TQVNotepadBrowserLib {
public:
  // The user agent the sign-in service is given.
  static const QString kUserAgent;

  TQVNotepadBrowserLib();
  ~TQVNotepadBrowserLib();

  // The module of the install prefix of a program in AProgramFolder, or
  // empty when there is none.
  static QString ChromeLibUrl(const QString &AProgramFolder);
  // Loads and starts the engine from ALibUrl once; true while available.
  bool EnsureCefInitialized(const QString &ALibUrl);
  bool IsInitialized() const { return fIsInitialized; }

  // A browser filling ARect of AHost and showing AUrl; nil when the engine
  // is not available or made no browser.
  CefRef<ICefBrowser> CreateCefBrowser(const CefRef<ICefClient> &AClient, TCefWindowHandle AHost,
                                       const QRect &ARect, const QString &AUrl);

private:
  std::unique_ptr<TCefBaseApp> fApp; // no token: the notepad signs nobody in itself
  bool fIsInitialized = false;
};
