// The page bridge: the JavaScript extension "v8/quivet".
//
// The extension gives an editor page the object quivet.app; quivet.app.obj()
// returns a fresh object of fifteen host functions, all answered by the one
// native handler TQuivetChromeExtension, and the getter quivet.app.app_param,
// which no one answers.  The page passes its editor id first in every call;
// the handler finds the editor view by it (TChromeApp::GetChromeEditor) and
// raises the view's operation on the UI thread.  Wrong argument counts, an
// id that is not a string or names no view: the call does nothing and
// returns nothing (addLocalFile and getLocalFileDialog still return "").
// getLocalFileDialog looks at no argument in the original; here a page that
// names its view has the dialog shown by the view's owner (which then knows
// the file was the user's choice), any other call gets the host's dialog.
// Only editor pages get the extension (the client handlers' permission
// check), so no other page can reach these functions.
#pragma once

#include "ui/editor/chrome/cefv8.h"

class TChromeApp;

class TQuivetChromeExtension : public ICefv8Handler {
public:
  explicit TQuivetChromeExtension(TChromeApp *App) : fApp(App) {}
  static QString ExtensionName() { return QStringLiteral("v8/quivet"); }
  static QString ExtensionCode();
  // The picture filter of the open dialog.
  static QString PictureFilter();

  bool Execute(const QString &name, const CefRef<ICefv8Value> &object,
               const TCefv8ValueArray &arguments, CefRef<ICefv8Value> &retval,
               QString &exception) override;

private:
  CefRef<ICefv8Value> MakeAppObject();
  bool Notify(const QString &name, const TCefv8ValueArray &arguments);

  TChromeApp *fApp;
};
