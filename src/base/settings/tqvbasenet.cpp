/*
 * Holds the service addresses, tells whether an address belongs to the service, and switches the
 * autostart entry. The constructor reads the endpoints from the registry and hands them to
 * SetEndpoints, which also derives the list of service origins. IsServiceHost brings an address
 * into the same form as that list and compares the two.
 */
#include "base/settings/tqvbasenet.h"

#include "base/settings/tsystemsettings.h"
#include "platform/autorun.h"
#include "platform/registry.h"

#include <QCoreApplication>
#include <QUrl>

namespace {

const QString kServiceKey = QStringLiteral("Software\\Quivet\\Service\\");
// Starts with a dot because it is appended directly to "note" and "www".
const QString kDomain = QStringLiteral(".quivet.example");
const QString kAutoRunName = QStringLiteral("Quivet");
const QString kTraySwitch = QStringLiteral("/tray");

// A missing, empty or blank value counts as not set and yields the default.
QString setting(const qvplatform::Registry &registry, const QString &name, const QString &def) {
  const QString value = registry.read(kServiceKey, name).value_or(QString()).trimmed();
  return value.isEmpty() ? def : value;
}

// The first address is the one under test, the second a service origin. An invalid or hostless
// address matches nothing, and one carrying a user name or password is refused even when its host
// is right.
bool sameOrigin(const QUrl &a, const QUrl &b) {
  return a.isValid() && b.isValid() && !a.host().isEmpty() &&
         a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(-1) == b.port(-1) &&
         a.userInfo().isEmpty();
}

// Only the scheme and the authority decide whether an address is a service
// host; the path and query are not parsed (a query carries raw '"' in the
// If-Match tag, which a strict parse refuses).
QString originOf(const QString &text) {
  const qsizetype start = text.indexOf(QStringLiteral("://"));
  if (start < 0)
    return text;
  // Steps over "://", whose own slashes would otherwise end the loop at once.
  qsizetype end = start + 3;
  while (end < text.size() && text[end] != u'/' && text[end] != u'?' && text[end] != u'#')
    ++end;
  return text.left(end);
}

QUrl normalised(const QString &text) {
  QUrl url(originOf(text), QUrl::StrictMode);
  // Writes out the implied port, so an https address with ":443" and one without compare as equal.
  // Other schemes keep -1.
  if (url.port(-1) == -1) {
    if (url.scheme() == u"https")
      url.setPort(443);
    else if (url.scheme() == u"http")
      url.setPort(80);
  }
  return url;
}

} // namespace

TServiceEndpoints TServiceEndpoints::Defaults() {
  const QString main = TQVBaseNet::note_site() + kDomain;
  // The values are matched to the struct's fields by position. All are strings, so a swapped pair
  // would still compile.
  return {QStringLiteral("https://"),
          QStringLiteral("passport.") + main,
          main,
          QStringLiteral("sync.") + main,
          QStringLiteral("files.") + main,
          QStringLiteral("www") + kDomain,
          QString()};
}

TServiceEndpoints TServiceEndpoints::FromRegistry() {
  // Each setting replaces just its own field: another MainSite does not change the sync or files
  // host, whose defaults are already built here.
  const TServiceEndpoints d = Defaults();
  const qvplatform::Registry registry;
  return {setting(registry, QStringLiteral("ApiProto"), d.ApiProto),
          setting(registry, QStringLiteral("PassportSite"), d.PassportSite),
          setting(registry, QStringLiteral("MainSite"), d.MainSite),
          setting(registry, QStringLiteral("SyncSite"), d.SyncSite),
          setting(registry, QStringLiteral("FilesSite"), d.FilesSite),
          setting(registry, QStringLiteral("HomeSite"), d.HomeSite),
          setting(registry, QStringLiteral("CAFile"), d.CAFile)};
}

TQVBaseNet::TQVBaseNet(TQVBaseApp *App) : fApp(App) {
  SetEndpoints(TServiceEndpoints::FromRegistry());
}

void TQVBaseNet::SetEndpoints(const TServiceEndpoints &AValue) {
  fEndpoints = AValue;
  // The origins have to follow the endpoints, or IsServiceHost would go on accepting the former
  // hosts. The home site is left out, so it is no service host.
  fServiceOrigins.clear();
  for (const QString &site :
       {quivet_passport_site(), quivet_main_site(), quivet_sync_site(), quivet_files_site()})
    fServiceOrigins.push_back(normalised(DefApiProto() + site));
}

bool TQVBaseNet::IsServiceHost(const QString &Url) const {
  const QUrl target = normalised(Url);
  for (const QUrl &origin : fServiceOrigins) {
    if (sameOrigin(target, origin))
      return true;
  }
  return false;
}

void SetAutoRun(TSystemSettings &Settings, bool AValue) {
  try {
    qvplatform::AutoRun entry(kAutoRunName);
    if (!AValue) {
      if (entry.clear())
        Settings.IsAutoRun = false;
      return;
    }
    const QString program = QCoreApplication::applicationFilePath();
    // Every string contains the empty string, so without this exit an unknown program path would
    // pass the test below as already entered.
    if (program.isEmpty())
      return;
    const QString current = entry.command().value_or(QStringList()).join(u' ');
    // An entry that names the program is left untouched, whatever its other arguments. Only when
    // it does not is a new one written, and IsAutoRun stays as it was if that fails.
    if (current.toLower().contains(program.toLower()) || entry.set(program, {kTraySwitch}))
      Settings.IsAutoRun = true;
  } catch (...) {
    // An autostart entry that cannot be changed leaves IsAutoRun as it was.
  }
}
