// The private scheme "tovik": attachments of the note shown in an editor.
//
// "tovik://attachment/<name>" is served only to a browser whose main frame
// shows a note editor page ("editorc.html.<id>"; sticky-note pages do not
// qualify) of a live editor view, from the stream the view's owner gives for
// that address: 200 "OK", "application/octet-stream", the stream's size.
// The name must be one safe file name after percent-decoding (no "..", no
// separator), so no page can name a file outside the note's attachments.
// Anything else fails the request.  The steps run on the UI thread (the
// factory is registered with SyncMainThread).
#pragma once

#include "ui/editor/chrome/cefscheme.h"

#include <QIODevice>

#include <memory>

class TQV_TovikScheme : public TCefSchemeHandlerOwn {
public:
  TQV_TovikScheme(bool SyncMainThread, const QString &scheme, const CefRef<ICefBrowser> &browser,
                  const CefRef<ICefRequest> &request, TCefBaseApp *App);
  static QString Protocol() { return QStringLiteral("tovik"); }

protected:
  bool ProcessRequest(const CefRef<ICefRequest> &request,
                      const CefRef<ICefSchemeHandlerCallback> &callback) override;
  void GetResponseHeaders(const CefRef<ICefResponse> &response, int64_t &responseLength,
                          QString &redirectUrl) override;
  bool ReadResponse(void *dataOut, int bytesToRead, int &bytesRead,
                    const CefRef<ICefSchemeHandlerCallback> &callback) override;

private:
  std::unique_ptr<QIODevice> FDataStream;
  int FStatus = 404;
  QString FStatusText;
  QString FMimeType;
  QString fChromeurl;
};
