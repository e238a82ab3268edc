// A browser and its frames over one QWebEngineView (see qtbackend.h).
#pragma once

#include "ui/editor/chrome/cefbackend.h"

#include <QMap>
#include <QPointer>
#include <QStringList>

#include <memory>

class QWebEngineView;
class QWebEngineLoadingInfo;

namespace qvqt {

class TQtBackend;
class TQtBrowser;
class TQtPage;

// The main frame (empty name) or a named inner frame reached by script.
class TQtFrame : public ICefFrame {
public:
  TQtFrame(TQtBrowser *browser, const QString &name) : fBrowser(browser), fName(name) {}
  void Undo() override { Command(QStringLiteral("undo")); }
  void Redo() override { Command(QStringLiteral("redo")); }
  void Cut() override { Command(QStringLiteral("cut")); }
  void Copy() override { Command(QStringLiteral("copy")); }
  void Paste() override { Command(QStringLiteral("paste")); }
  void Del() override { Command(QStringLiteral("delete")); }
  void SelectAll() override { Command(QStringLiteral("selectAll")); }
  QString GetSource() override;
  QString GetText() override;
  void LoadUrl(const QString &url) override;
  void LoadString(const QString &str, const QString &url) override;
  void LoadStream(const CefRef<ICefStreamReader> &stream, const QString &url) override;
  void ExecuteJavaScript(const QString &code, const QString &scriptUrl, int startLine) override;
  bool IsMain() override { return fName.isEmpty(); }
  QString GetName() override { return fName; }
  QString GetUrl() override;
  CefRef<ICefBrowser> GetBrowser() override;
  void VisitDom(const CefRef<ICefDomVisitor> &visitor) override;
  CefRef<ICefv8Context> GetV8Context() override;
  void Detach() { fBrowser = nullptr; }

private:
  void Command(const QString &command);
  // The script run in this frame's window.
  QString InFrame(const QString &code) const;
  // Runs code and waits (serving the UI loop) for its value.
  QVariant RunAndWait(const QString &code);

  TQtBrowser *fBrowser; // cleared when the browser closes
  QString fName;
};

class TQtBrowser : public ICefBrowser {
public:
  TQtBrowser(TQtBackend *backend, int id, const CefRef<ICefClient> &client,
             const TCefWindowInfo &info, const TCefBrowserSettings &settings);
  ~TQtBrowser() override;

  void CloseBrowser() override;
  bool CanGoBack() override;
  void GoBack() override;
  bool CanGoForward() override;
  void GoForward() override;
  void Reload() override;
  void ReloadIgnoreCache() override;
  void StopLoad() override;
  void SetFocus(bool enable) override;
  TCefWindowHandle GetWindowHandle() override;
  int GetIdentifier() override { return fId; }
  bool HasDocument() override;
  CefRef<ICefClient> GetClient() override { return fClient; }
  CefRef<ICefFrame> GetMainFrame() override { return fMain; }
  CefRef<ICefFrame> GetFrame(const QString &name) override;
  void GetFrameNames(QStringList &names) override;
  void Find(int identifier, const QString &searchText, bool forward, bool matchCase,
            bool findNext) override;
  void StopFinding(bool clearSelection) override;
  double GetZoomLevel() override;
  void SetZoomLevel(double zoomLevel) override;
  void ClearHistory() override;
  void ShowDevTools() override;
  void CloseDevTools() override;
  bool GetSize(TCefPaintElementType type, int &width, int &height) override;
  void SetSize(TCefPaintElementType type, int width, int height) override;
  void Invalidate(const QRect *dirtyRect) override;
  QByteArray GetImage(TCefPaintElementType type, int width, int height) override;

  // --- used by the page, view and interceptor ---
  QWebEngineView *View() const { return fView; }
  TQtPage *Page() const;
  TQtBackend *Backend() const { return fBackend; }
  bool Closed() const { return fView.isNull(); }
  // A main-frame load with the routing of the page address.
  void LoadMain(const QString &url);
  // True when the client lets the extensions into a document at url.
  bool ExtensionAllowed(const QString &url);
  // True when the client lets an inner frame navigate to url.
  bool InnerFrameNavigationAllowed(const QString &url, int navType);
  void OnLoadingChanged(const QWebEngineLoadingInfo &info);
  // The bridge call of a page (the prompt's message); the answer text.
  QString BridgeCall(const QString &message);
  // Names of the page's inner frames, read after each load.
  void SetFrameNames(const QStringList &names) { fFrameNames = names; }
  // The main-frame load in progress was started by LoadMain (checked already).
  bool TakeOwnLoad();
  // DOM listeners attached to the page by a visit, by number.
  int AddDomListener(const CefRef<ICefDomEventListener> &listener);
  // A console message of the page; true when it was a DOM event report.
  bool DomEventMessage(const QString &message);

private:
  void ApplySettings(const TCefBrowserSettings &settings);

  TQtBackend *fBackend;
  int fId;
  CefRef<ICefClient> fClient;
  std::shared_ptr<TQtBrowser *> fLink; // cleared when the browser closes
  QPointer<QWebEngineView> fView;
  QPointer<QWebEngineView> fDevTools;
  CefRef<TQtFrame> fMain;
  QStringList fFrameNames;
  QMap<int, CefRef<ICefv8Value>> fFunctions; // function values handed to the page
  int fNextFunction = 1;
  QMap<int, CefRef<ICefDomEventListener>> fDomListeners;
  int fNextListener = 1;
  bool fOwnLoad = false;
};

} // namespace qvqt
