// The client's one browser application and the editor registry.
//
// TChromeApp is made once at start-up and reached through Instance() by
// every view, handler, the page bridge and the private scheme.  It starts the
// browser engine with the first view (Initialize: find the library file,
// declare the private schemes, load, then register the "tovik" scheme with
// its steps on the UI thread and the "v8/quivet" extension), counts the live
// views and keeps the registry by which an editor id names an editor view.
//
// Editor ids: a random non-zero 31-bit number, unique among the live
// editors, so a page cannot guess another editor's id.  An id text is the
// decimal number alone or any text containing "editorc.html." (any case)
// directly followed by the number and nothing else.
//
// Invariants (kept under fChromeCoreLock):
//   1. every live editor view is in fEditors exactly once, no destroyed one
//      is;
//   2. fCacheEditor is null or a registered editor, and fCacheBrowserID is
//      its id or 0.
// No view or engine call is made while the lock is held.  The drag-file list
// and the view count are used on the UI thread only (every engine here calls
// the handlers there).
#pragma once

#include "ui/editor/chrome/cefbase.h"
#include "ui/editor/chrome/cefv8.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <mutex>

class TChrome_Editor;
class TQVBaseApp;

class TChromeApp : public TCefBaseApp {
public:
  TChromeApp(TQVBaseApp *App, const QString &AuthToken);
  ~TChromeApp() override;

  // The process's instance (the one made last and not yet destroyed).
  static TChromeApp *Instance();

  // The library file's fixed name in the program's add-ons folder.
  static QString CoreLibFileName() { return QStringLiteral("libqvbrowser.so"); }

  void Initialize(const QString &AChromeCoreLib);
  bool Initialized() const { return fCefCoreLibInitialized; }
  const QString &ChromeCoreLib() const { return fChromeCoreLib; }

  TChrome_Editor *GetChromeEditor(const QString &ABrowserID);
  // A fresh id for a new editor view.
  int NewEditorId();
  void RegisterEditor(TChrome_Editor *AEditor);
  void UnregisterEditor(TChrome_Editor *AEditor);

  void AddView() { ++fChromeCoreCount; }
  void RemoveView() { --fChromeCoreCount; }
  int ViewCount() const { return fChromeCoreCount; }

  QStringList &DragFiles() { return fDragFiles; }
  void ClearChromeCore();

  TQVBaseApp *App() const { return fApp; }
  void SetApp(TQVBaseApp *AValue) { fApp = AValue; }

  // Desktop services, replaceable so that tests need no desktop.
  std::function<void(const QUrl &)> OpenInSystemBrowser;
  std::function<QString()> ClipboardText;
  std::function<bool()> ClipboardHasFiles;
  // Shows the open dialog with the library's filter text ("desc|pattern|...");
  // the chosen file's path or "".
  std::function<QString(const QString &filter)> OpenFileDialog;

private:
  QString FindCoreLib(const QString &AChromeCoreLib) const;

  QString fChromeCoreLib;
  CefRef<ICefv8Handler> fChromeExtension;
  std::mutex fChromeCoreLock;
  QStringList fDragFiles;
  std::atomic<int> fChromeCoreCount{0};
  QList<TChrome_Editor *> fEditors;
  int fCacheBrowserID = 0;
  TChrome_Editor *fCacheEditor = nullptr;
  bool fCefCoreLibInitialized = false;
  TQVBaseApp *fApp;
};

// Reads an id text: the number, or 0 when it names none.
int ParseEditorId(const QString &ABrowserID);
