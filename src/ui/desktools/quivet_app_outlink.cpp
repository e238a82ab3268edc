// The toolbar lists' download (see quivet_app_outlink.h).
#include "ui/desktools/quivet_app_outlink.h"

#include "base/bases/tqvbaseapp.h"
#include "base/settings/quivet_folders.h"
#include "base/settings/tqvbasenet.h"
#include "platform/filewriters.h"
#include "platform/knownfolders.h"
#include "sync/tqvhttp.h"
#include "ui/desktools/floatbar_main.h"

// Fetches two fixed lists one after the other on a worker thread and stores each as a file in one
// folder. Execute finds and creates the folder, then hands each address and target path to
// Download, which gathers the body in memory, checks it and only then writes the file. The result
// of the first download is not looked at, so the second is still tried after a failure. The atomic
// fStop is the state shared between whoever ends the thread and the transfer running in it.
TDownloadApplicationsThread::TDownloadApplicationsThread(TQVBaseApp *App) : TQVBaseThread(App) {}

TDownloadApplicationsThread::~TDownloadApplicationsThread() {
  // Stop and join while fStop still exists: the running transfer holds a pointer to it, and the
  // base destructor runs only after this class's members are gone.
  NotifyTerminate();
  WaitFor();
}

void TDownloadApplicationsThread::NotifyTerminate() {
  fStop.store(true);
  TQVBaseThread::NotifyTerminate();
}

QString TDownloadApplicationsThread::ListFolder(TQVBaseApp *App) {
  const QString version = App && App->Path() ? App->Path()->GetQVV90AppVerDataPath() : QString();
  if (version.isEmpty())
    return {};
  // Both "/a" and "/a/" give "/a/Defaults/".
  return version + (version.endsWith(u'/') ? QString() : QStringLiteral("/")) +
         QStringLiteral("Defaults/");
}

QString TDownloadApplicationsThread::ListUrl(TQVBaseApp *App, const QString &APath) {
  const QString site = App && App->Net() ? App->Net()->quivet_main_site() : QString();
  return site.isEmpty() ? QString() : QStringLiteral("https://") + site + APath;
}

void TDownloadApplicationsThread::Execute() {
  const QString folder = ListFolder(App());
  if (folder.isEmpty() || !qvplatform::KnownFolders::makeFolders(folder))
    return;
  const struct {
    const char *Path;
    const char *File;
  } lists[] = {{"/res/BC0DA6E3-1828-4D48-9F0A-A9841B113F95", "applications.xml"},
               {"/res/5ee2976b-5cb1-46b0-8752-9df60d367ef6", "mobiles.xml"}};
  for (const auto &list : lists) {
    if (QVIsTerminated())
      return;
    Download(ListUrl(App(), QLatin1String(list.Path)), folder + QLatin1String(list.File));
  }
}

bool TDownloadApplicationsThread::Download(const QString &AUrl, const QString &ATarget) {
  if (AUrl.isEmpty() || ATarget.isEmpty())
    return false;
  std::unique_ptr<TQVHTTP> http = CreateHttpClient(App(), true);
  http->SetUserAgent(App()->NoteUserAgent());
  http->SetHandleRedirects(true);
  http->SetAccept(QStringLiteral("*/*"));
  http->SetAcceptEncoding(QStringLiteral("deflate, gzip"));
  http->SetConnectTimeout(TimeoutMs);
  http->SetReadTimeout(TimeoutMs);
  http->SetStopFlag(&fStop);
  QByteArray bytes;
  const TQVHttpResult result =
      http->Get(AUrl, {}, [&bytes](int32_t, const char *AData, size_t ALength) {
        // Tested before appending, so the buffer stays within the cap: a body of exactly 262144
        // bytes passes, one byte more ends the transfer and the list is dropped.
        if (bytes.size() + qint64(ALength) > MaxListBytes)
          return false;
        bytes.append(AData, qsizetype(ALength));
        return true;
      });
  if (!result.Completed || result.Aborted || result.Status != 200)
    return false;
  bool isList = false;
  ReadApplicationList(bytes, &isList);
  // Only the isList flag decides here; the entries that were read are not used.
  return isList && qvplatform::WriteFileAtomically(ATarget, bytes);
}
