// The splash list and pictures (see tqvnetwork.h).
#include "session/tqvnetwork.h"

#include "base/bases/tqvbaseapp.h"
#include "base/files/quivet_pathname.h"
#include "base/settings/quivet_folders.h"
#include "platform/filewriters.h"
#include "platform/knownfolders.h"
#include "session/tinitext.h"
#include "sync/httptext.h"
#include "sync/thttpsession.h"

#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

namespace {

// Numbers of the list are written as the integers they are.
QString ValueText(const QJsonValue &AValue) {
  // A number with a fraction has no integer form and toInteger gives 0 for it. A value that is
  // neither number nor text becomes empty.
  if (AValue.isDouble())
    return QString::number(AValue.toInteger());
  return AValue.toString();
}

} // namespace

QString SplashFileName(const QString &AHref) {
  QString name = AHref.section(QLatin1Char('\\'), -1);
  name = name.section(QLatin1Char('/'), -1);
  name = name.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('#'), 0, 0);
  return name.isEmpty() ? QString() : SafePathName(name);
}

TDownloadSplashThread::TDownloadSplashThread(TQVBaseApp *App) : TQVBaseThread(App) {}

// Stops and joins here because Execute uses fStop and this class's methods, which are gone once
// the base destructor runs.
TDownloadSplashThread::~TDownloadSplashThread() {
  NotifyTerminate();
  WaitFor();
}

void TDownloadSplashThread::NotifyTerminate() {
  // The HTTP sessions hold a pointer to fStop, so setting it reaches a request that is already
  // running.
  fStop.store(true);
  TQVBaseThread::NotifyTerminate();
}

QString TDownloadSplashThread::SplashFolder() const {
  const QString root = App() && App()->Path() ? App()->Path()->V90AppDataRootPath() : QString();
  return root.isEmpty() ? QString() : IncludeTrailingSlash(root) + QStringLiteral("AppData/");
}

void TDownloadSplashThread::Execute() {
  const QString folder = SplashFolder();
  if (folder.isEmpty() || !App()->Net())
    return;
  qvplatform::KnownFolders::makeFolders(folder);
  const QJsonValue list = ParseJsonReply(FetchList());
  if (!list.isArray())
    return;
  const QJsonArray entries = list.toArray();
  TIniText ini;
  const QString iniFile = folder + QStringLiteral("splash.ini");
  // The old file is loaded first so that its other sections survive the rewrite. If it cannot be
  // read, the run ends before Save and the file stays as it is.
  if (!ini.Load(iniFile))
    return;
  // Count covers the new list only. When a list shrinks from 5 entries to 3, Count becomes 3 while
  // Splash3 and Splash4 remain in the file.
  ini.SetValue(QStringLiteral("Splash"), QStringLiteral("Count"), QString::number(entries.size()));
  for (int i = 0; i < entries.size() && !QVIsTerminated(); ++i)
    WriteEntry(ini, i, entries.at(i).toObject());
  ini.Save(iniFile);
}

QByteArray TDownloadSplashThread::FetchList() {
  const TQVBaseNet &net = *App()->Net();
  if (!net.DefApiProto().startsWith(QLatin1String("https://")))
    return {}; // the pictures' addresses come from this answer
  THttpSession session(App());
  session.SetUserAgent(App()->NoteUserAgent());
  session.SetStopFlag(&fStop);
  session.SetMaxReplySize(MaxListBytes);
  try {
    return session
        .Get(net.DefApiProto() + net.quivet_main_site() + QStringLiteral("/resource/download/pc"))
        .toUtf8();
  } catch (...) {
    // Execute has no handler of its own, so no exception may leave this method. Empty bytes are
    // not a JSON array, and Execute stops there without touching the files.
    return {};
  }
}

// Sections count from 0, so the first entry is "Splash0". A list element that is not an object
// arrives as an empty one, and its dates and param are written as empty text.
void TDownloadSplashThread::WriteEntry(TIniText &AIni, int AIndex, const QJsonObject &AEntry) {
  const QString section = QStringLiteral("Splash") + QString::number(AIndex);
  AIni.SetValue(section, QStringLiteral("startDate"),
                ValueText(AEntry.value(QStringLiteral("startDate"))));
  AIni.SetValue(section, QStringLiteral("expireDate"),
                ValueText(AEntry.value(QStringLiteral("expireDate"))));
  AIni.SetValue(section, QStringLiteral("param"), ValueText(AEntry.value(QStringLiteral("param"))));
  const QJsonObject link = AEntry.value(QStringLiteral("link")).toObject();
  const QString href = link.value(QStringLiteral("href")).toString();
  if (href.isEmpty())
    return;
  AIni.SetValue(section, QStringLiteral("ImageUrl"), href);
  AIni.SetValue(section, QStringLiteral("title"), link.value(QStringLiteral("title")).toString());
  const QString name = SplashFileName(href);
  if (name.isEmpty())
    return;
  const QString pictures = SplashFolder() + QStringLiteral("splash/");
  qvplatform::KnownFolders::makeFolders(pictures);
  AIni.SetValue(section, QStringLiteral("file"), name);
  // The name alone decides: a picture that changes on the service under the same file name is not
  // fetched again.
  if (!QFileInfo::exists(pictures + name))
    FetchPicture(href, pictures + name);
}

void TDownloadSplashThread::FetchPicture(const QString &AHref, const QString &ATarget) {
  if (QUrl(AHref).scheme() != QLatin1String("https"))
    return; // no other scheme the HTTP client knows (file, ftp ...)
  THttpSession session(App());
  session.SetUserAgent(App()->NoteUserAgent());
  session.SetStopFlag(&fStop);
  session.Http().SetConnectTimeout(PictureTimeoutMs);
  session.Http().SetReadTimeout(PictureTimeoutMs);
  QByteArray bytes;
  const TQVHttpResult result =
      session.Http().Get(AHref, {}, [&bytes](int32_t, const char *AData, size_t ALength) {
        // Checked before the append, so the buffer never grows past the limit. A picture of
        // exactly 4194304 bytes is still accepted.
        if (bytes.size() + qint64(ALength) > MaxPictureBytes)
          return false;
        bytes.append(AData, qsizetype(ALength));
        return true;
      });
  if (!result.Completed || result.Status < 200 || result.Status > 299)
    return;
  // Drops an answer that came with a good status but is no picture, such as an HTML page. The
  // decoded image is only a test; the bytes are written as received.
  if (QImage::fromData(bytes).isNull())
    return;
  qvplatform::WriteFileAtomically(ATarget, bytes);
}
