// The notepad's browser binding; see tqvnotepadbrowser.h.
#include "notepad/tqvnotepadbrowser.h"

#include "ui/editor/chrome/ceflibrary.h"

#include <QDir>
#include <QFileInfo>

// Locates the browser module, starts the engine with the notepad's settings and makes browsers on
// it. The path from ChromeLibUrl goes into EnsureCefInitialized, which has to succeed before
// CreateCefBrowser returns anything but nil. Engine start and browsers use the same fApp.
const QString TQVNotepadBrowserLib::kUserAgent = QStringLiteral(
    "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1; Trident/4.0; InfoPath.2; .NET4.0C; "
    ".NET4.0E; MS-RTC LM 8; .NET CLR 2.0.50727)");

TQVNotepadBrowserLib::TQVNotepadBrowserLib() : fApp(std::make_unique<TCefBaseApp>(QString())) {}

TQVNotepadBrowserLib::~TQVNotepadBrowserLib() = default;

QString TQVNotepadBrowserLib::ChromeLibUrl(const QString &AProgramFolder) {
  const QDir folder(AProgramFolder);
  // The first hit wins. With the program in /opt/q/bin the second place is
  // /opt/q/add-ons/chromium; the canonical path returned has ".." and symbolic links resolved.
  for (const char *place :
       {"add-ons/chromium/libqvbrowser.so", "../add-ons/chromium/libqvbrowser.so"}) {
    const QFileInfo file(folder.filePath(QString::fromLatin1(place)));
    if (file.isFile())
      return file.canonicalFilePath();
  }
  return {};
}

bool TQVNotepadBrowserLib::EnsureCefInitialized(const QString &ALibUrl) {
  if (fIsInitialized)
    return true;
  if (ALibUrl.isEmpty())
    return false;
  // The library object is shared by the process, and its settings have to be in place before the
  // load below reads them.
  TCefLibrary &lib = CefLibrary();
  lib.LibraryFile = ALibUrl;
  lib.CefUserAgent = kUserAgent;
  lib.CefCache.clear(); // nothing of the sign-in is kept on disk
  lib.CefLogSeverity = 99;
  // A failure leaves the flag false, so the next call sets everything again and may pass another
  // path.
  fIsInitialized = EnsureCefLibraryLoaded(fApp.get());
  return fIsInitialized;
}

CefRef<ICefBrowser> TQVNotepadBrowserLib::CreateCefBrowser(const CefRef<ICefClient> &AClient,
                                                           TCefWindowHandle AHost,
                                                           const QRect &ARect,
                                                           const QString &AUrl) {
  if (!fIsInitialized)
    return nullptr;
  TCefWindowInfo info;
  info.WndParent = AHost;
  info.x = ARect.x();
  info.y = ARect.y();
  info.Width = ARect.width();
  info.Height = ARect.height();
  TCefBrowserSettings settings;
  CefRef<ICefBrowser> browser = CefCreateBrowserNow(fApp.get(), info, AClient, AUrl, settings);
  if (browser) {
    browser->SetSize(PET_VIEW, ARect.width(), ARect.height());
    browser->SetFocus(true);
  }
  return browser;
}
