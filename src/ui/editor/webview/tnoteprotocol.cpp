#include "ui/editor/webview/tnoteprotocol.h"

#include "base/bases/tqvbaseapp.h"
#include "base/bases/tqvbaseuser.h"
#include "base/bases/tqvbaseusersession.h"
#include "base/settings/tqvbasenet.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>

namespace {

int PortOf(const QUrl &url) {
  const QString scheme = url.scheme().toLower();
  return url.port(scheme == QLatin1String("https")  ? 443
                  : scheme == QLatin1String("http") ? 80
                                                    : -1);
}

bool SameOrigin(const QUrl &a, const QUrl &b) {
  return a.isValid() && b.isValid() && !a.host().isEmpty() &&
         a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && PortOf(a) == PortOf(b);
}

// A token goes into a header line as it is; one that could end the line is
// not sent at all.
bool IsHeaderSafe(const QString &value) {
  for (QChar c : value)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f)
      return false;
  return true;
}

} // namespace

TNoteProtocol::TNoteProtocol(TQVBaseApp *App, QObject *AParent)
    : QWebEngineUrlRequestInterceptor(AParent), fApp(App) {}

QString TNoteProtocol::AuthFor(const QUrl &AUrl) const {
  if (!fApp || !fApp->Net() || !fApp->UserSession())
    return {};
  TQVBaseNet *net = fApp->Net();
  const QUrl files(net->DefApiProto() + net->quivet_files_site());
  if (!SameOrigin(AUrl, files))
    return {};
  TQVBaseQuivetUser *user = fApp->UserSession()->CurrentUser();
  if (!user || !IsHeaderSafe(user->AuthToken()))
    return {};
  return user->AuthToken();
}

void TNoteProtocol::interceptRequest(QWebEngineUrlRequestInfo &info) {
  try {
    const QString token = AuthFor(info.requestUrl());
    if (!token.isEmpty())
      info.setHttpHeader(QByteArrayLiteral("auth"), token.toUtf8());
  } catch (...) {
    // The request goes on without the token.
  }
}

namespace {

QPointer<QWebEngineProfile> gProfile;
QPointer<TNoteProtocol> gInstalled;
bool gRegistered = false;
TQVBaseApp *gProtocolApp = nullptr;

void InstallNoteProtocol(QWebEngineProfile *AProfile) {
  auto *protocol = new TNoteProtocol(gProtocolApp, AProfile);
  AProfile->setUrlRequestInterceptor(protocol);
  delete gInstalled.data();
  gInstalled = protocol;
}

} // namespace

QWebEngineProfile *SystemBrowserProfile() {
  if (!gProfile && QCoreApplication::instance()) {
    gProfile = new QWebEngineProfile(QCoreApplication::instance()); // off the record
    if (gRegistered)
      InstallNoteProtocol(gProfile);
  }
  return gProfile;
}

bool RegisterNoteProtocol(TQVBaseApp *App) {
  if (!QCoreApplication::instance())
    return false;
  gRegistered = true;
  gProtocolApp = App;
  // The engine starts with the profile: a profile made later gets the
  // protocol then, so the client does not start the engine at start-up.
  if (gProfile)
    InstallNoteProtocol(gProfile);
  return true;
}
