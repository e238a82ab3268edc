// The addresses of the note service, and starting the client with the
// desktop session.
//
// TQVBaseNet builds every service address: callers join DefApiProto, one of
// the hosts below and their own path ("/" between host and path).  The
// scheme and hosts are settings, read from the registry key
// "Software\Quivet\Service\" when the object is made (values ApiProto,
// PassportSite, MainSite, SyncSite, FilesSite, HomeSite); a value that is not
// set keeps its default:
//
//   ApiProto      https://
//   MainSite      note.quivet.example          (note_site + service domain)
//   PassportSite  passport.note.quivet.example
//   SyncSite      sync.note.quivet.example
//   FilesSite     files.note.quivet.example
//   HomeSite      www.quivet.example
//   CAFile        (empty)
//
// CAFile names a file of extra certificate authorities that the HTTP
// session trusts besides the system's own, so that a service with a
// certificate of its own (the local note service) is reached with the
// checks on.
// Plain http is used only when the ApiProto setting names it (the local note
// service).  The sign-in token may be sent only to the service hosts
// (passport, main, sync and files, under the configured scheme):
// IsServiceHost is the check every sender of the token makes.
//
// SetAutoRun writes or removes the desktop autostart entry "Quivet" that
// starts the running program with /tray.
#pragma once

#include <QString>
#include <QUrl>

#include <vector>

class TQVBaseApp;
struct TSystemSettings;

struct TServiceEndpoints {
  QString ApiProto;
  QString PassportSite;
  QString MainSite;
  QString SyncSite;
  QString FilesSite;
  QString HomeSite;
  QString CAFile; // extra trusted authorities (PEM); empty: the system's only

  // The built-in values.
  static TServiceEndpoints Defaults();
  // The built-in values, each replaced by its registry setting when set.
  static TServiceEndpoints FromRegistry();
};

class TQVBaseNet {
public:
  // Reads the endpoint settings.
  explicit TQVBaseNet(TQVBaseApp *App);
  virtual ~TQVBaseNet() = default;
  TQVBaseNet(const TQVBaseNet &) = delete;
  TQVBaseNet &operator=(const TQVBaseNet &) = delete;

  TQVBaseApp *App() const { return fApp; }
  const TServiceEndpoints &Endpoints() const { return fEndpoints; }
  void SetEndpoints(const TServiceEndpoints &AValue);

  QString DefApiProto() const { return fEndpoints.ApiProto; }
  static QString note_site() { return QStringLiteral("note"); }
  QString quivet_passport_site() const { return fEndpoints.PassportSite; }
  QString quivet_main_site() const { return fEndpoints.MainSite; }
  QString quivet_sync_site() const { return fEndpoints.SyncSite; }
  QString quivet_files_site() const { return fEndpoints.FilesSite; }
  QString quivet_home_site() const { return fEndpoints.HomeSite; }
  QString quivet_homepage_url() const { return DefApiProto() + quivet_home_site(); }
  QString quivet_register_url() const {
    return DefApiProto() + quivet_main_site() +
           QStringLiteral("/client/clientpage.aspx?r=register");
  }

  // True when Url uses the configured scheme and names the passport, main,
  // sync or files host (and port); only such addresses may carry the token.
  bool IsServiceHost(const QString &Url) const;

private:
  TQVBaseApp *fApp;
  TServiceEndpoints fEndpoints;
  // The service hosts as IsServiceHost compares them, made with fEndpoints:
  // the check runs on every request of the HTTP session.
  std::vector<QUrl> fServiceOrigins;
};

// On: makes the autostart entry start the running program with /tray,
// unless the entry already names the program (compared without regard to
// case); off: removes the entry.  IsAutoRun takes AValue only when that
// succeeded; nothing is raised.
void SetAutoRun(TSystemSettings &Settings, bool AValue);
