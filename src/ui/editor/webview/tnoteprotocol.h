// The note protocol of the system web browser control.
//
// On this platform the "system web browser control" is a plain Qt WebEngine
// view: no page bridge, no private scheme of its own.  Its views share one
// engine profile, SystemBrowserProfile().  RegisterNoteProtocol installs on
// that profile what the protocol handler did for the process: a request to
// the note service's attachment files host carries the signed-in account's
// token in an "auth:" header.  Nothing here serves bytes: every request,
// "tovik" ones included, is then loaded (or refused) by the engine itself.
//
// How the handler's pieces map:
//   registration by the main block          RegisterNoteProtocol: installed
//                                            on the profile when it is made
//   name spaces "tovik" and the files host   the profile's request
//                                            interceptor sees every request;
//                                            only the files host is touched
//   hook on the request headers              the interceptor's header call,
//                                            per profile, not process-wide
//   the token, read at each request          TNoteProtocol::AuthFor, on the
//                                            UI thread (where the engine
//                                            calls interceptors), so the
//                                            session and account are read
//                                            where they are changed
// The files host is matched by scheme, host and port of the configured
// service address, never by a text prefix, so an address such as
// "http://<files host>.other.example/" gets no token.
#pragma once

#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

class QWebEngineProfile;
class TQVBaseApp;

class TNoteProtocol : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT
public:
  explicit TNoteProtocol(TQVBaseApp *App, QObject *AParent = nullptr);

  void interceptRequest(QWebEngineUrlRequestInfo &info) override;
  // The "auth:" value a request to AUrl gets: the current account's token
  // when AUrl is on the files host, else empty.
  QString AuthFor(const QUrl &AUrl) const;

private:
  TQVBaseApp *fApp;
};

// The profile every system web browser control view uses; made on first
// use, after the application object exists, and kept until it ends.
QWebEngineProfile *SystemBrowserProfile();

// Registers the note protocol for App (a second call replaces the first):
// installed on SystemBrowserProfile() now when it exists, else when it is
// made, so registering does not start the engine.  False without an
// application object.
bool RegisterNoteProtocol(TQVBaseApp *App);
