/*
 * Serves an attachment address from a stream that the editor view supplies. ProcessRequest checks
 * the address, the name and the page, then opens FDataStream; GetResponseHeaders reports its size
 * and ReadResponse copies it out in pieces. The main frame's address, noted in the constructor,
 * both shows that the page is an editor and finds its view.
 */
#include "ui/editor/chrome/tqv_tovikscheme.h"

#include "base/files/quivet_pathname.h"
#include "ui/editor/chrome/tchrome.h"
#include "ui/editor/chrome/tchromeapp.h"

#include <QUrl>

namespace {

const QString kPrefix = QStringLiteral("tovik://attachment/");

// The main frame shows an editor page: its last part is "editorc.html."
// followed by a non-zero number.
bool IsEditorPageAddress(const QString &url) {
  QString last = url;
  // Backslashes count as separators too, so a Windows path ending in "\editorc.html.12" gives the
  // same last part.
  last.replace('\\', '/');
  last = last.mid(last.lastIndexOf('/') + 1);
  static const QString kPage = QStringLiteral("editorc.html.");
  if (!last.startsWith(kPage))
    return false;
  bool ok = false;
  // The whole rest must be a number: "editorc.html.12" passes, "editorc.html.0" and
  // "editorc.html.12x" do not.
  return last.mid(kPage.size()).toInt(&ok, 10) != 0 && ok;
}

} // namespace

TQV_TovikScheme::TQV_TovikScheme(bool SyncMainThread, const QString &scheme,
                                 const CefRef<ICefBrowser> &browser,
                                 const CefRef<ICefRequest> &request, TCefBaseApp *App)
    : TCefSchemeHandlerOwn(SyncMainThread, scheme, browser, request, App) {
  // Read once, when the handler is made. Without a browser or main frame it stays empty, and
  // ProcessRequest then refuses the request.
  if (browser)
    if (auto frame = browser->GetMainFrame())
      fChromeurl = frame->GetUrl();
}

bool TQV_TovikScheme::ProcessRequest(const CefRef<ICefRequest> &request,
                                     const CefRef<ICefSchemeHandlerCallback> &callback) {
  const QString url = request ? request->GetUrl() : QString();
  if (url.isEmpty() || !url.startsWith(kPrefix))
    return false;
  // Decoding comes before the check, so "%2E%2E%2Fa" is judged as "../a". The view is still asked
  // with the undecoded address.
  const QString name = QUrl::fromPercentEncoding(url.mid(kPrefix.size()).toUtf8());
  if (!IsSafePathName(name))
    return false;
  if (!IsEditorPageAddress(fChromeurl))
    return false;
  TChromeApp *host = TChromeApp::Instance();
  TChrome_Editor *view = host ? host->GetChromeEditor(fChromeurl) : nullptr;
  if (!view)
    return false;
  try {
    FDataStream = view->DoGetStream(url);
  } catch (...) {
    FDataStream.reset();
  }
  // A stream that arrives open is used as it is; a closed one is opened for reading.
  if (!FDataStream || (!FDataStream->isOpen() && !FDataStream->open(QIODevice::ReadOnly)))
    return false;
  // Set before the callback announces the headers, since GetResponseHeaders reads these fields.
  FStatus = 200;
  FStatusText = QStringLiteral("OK");
  FMimeType = QStringLiteral("application/octet-stream");
  callback->HeadersAvailable();
  callback->BytesAvailable();
  return true;
}

void TQV_TovikScheme::GetResponseHeaders(const CefRef<ICefResponse> &response,
                                         int64_t &responseLength, QString &) {
  response->SetStatus(FStatus);
  response->SetStatusText(FStatusText);
  response->SetMimeType(FMimeType);
  responseLength = FDataStream ? FDataStream->size() : 0;
}

bool TQV_TovikScheme::ReadResponse(void *dataOut, int bytesToRead, int &bytesRead,
                                   const CefRef<ICefSchemeHandlerCallback> &) {
  bytesRead = 0;
  if (!FDataStream || Cancelled())
    return !Cancelled();
  const qint64 n = FDataStream->read(static_cast<char *>(dataOut), bytesToRead);
  // Asked only while bytes are still due: a failing or short stream fails the
  // request instead of stalling it.
  if (n <= 0)
    return false;
  // The cast loses nothing, as read returns at most bytesToRead, itself an int.
  bytesRead = int(n);
  return true;
}
