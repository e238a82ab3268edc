// The application's service-address object, and the thread that fetches the
// start-up splash pictures.
//
// TQVNetwork adds nothing to TQVBaseNet.
//
// TDownloadSplashThread, once a day (the application starts it):
//   1. GETs the splash list from the main site's /resource/download/pc
//      (no token is sent: it is not the account's business);
//   2. when the answer is a JSON array, writes D/splash.ini (D = the data
//      root + "AppData/"): [Splash] Count, and per entry i [Splash<i>]
//      startDate, expireDate, param, and with a link ImageUrl, title, file;
//   3. fetches each picture whose file D/splash/<file> is missing.
// Every failure is swallowed: the previous files stay, and sections of a
// longer earlier list stay too.
//
// Ideas a reader needs:
//   1. The file name comes from the service: the part of the address after
//      the last '\' and '/', without a query or fragment, made one safe
//      path component (SafePathName), so it can never leave D/splash/.
//   2. A picture is kept only when it arrived whole, is at most
//      MaxPictureBytes and decodes as an image with Qt's decoder; it is
//      written by a rename, so a failed download leaves no file and the
//      next run fetches it again.
//   3. Values written to the ini lose their line breaks (TIniText), so a
//      title cannot add an ini line.
//   4. Only https: no list is asked for over another scheme, and a picture
//      address of another scheme (file, ftp ...) is not fetched.
#pragma once

#include "base/model/tqvbasethread.h"
#include "base/settings/tqvbasenet.h"

#include <QByteArray>
#include <QString>

#include <atomic>

class TQVNetwork : public TQVBaseNet {
public:
  using TQVBaseNet::TQVBaseNet;
};

// The picture's file name in an href; empty when none is left.
QString SplashFileName(const QString &AHref);

class TDownloadSplashThread : public TQVBaseThread {
public:
  static constexpr qint64 MaxPictureBytes = 4 * 1024 * 1024;
  static constexpr qint64 MaxListBytes = 1024 * 1024;
  static constexpr int32_t PictureTimeoutMs = 30000;

  explicit TDownloadSplashThread(TQVBaseApp *App);
  ~TDownloadSplashThread() override;

  void NotifyTerminate() override;
  // D: the folder of splash.ini, with its trailing '/'.
  QString SplashFolder() const;

protected:
  void Execute() override;

private:
  QByteArray FetchList();
  void WriteEntry(class TIniText &AIni, int AIndex, const class QJsonObject &AEntry);
  void FetchPicture(const QString &AHref, const QString &ATarget);

  std::atomic<bool> fStop{false};
};
