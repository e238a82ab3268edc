// The thread that fetches the floating toolbar's two lists, featured
// applications and mobile clients, into "Defaults/" of the version data
// path ("applications.xml", "mobiles.xml").
//
// Ideas a reader needs:
//   1. The lists come over https only, with certificate checks on (the
//      client's HTTP layer never turns them off); the host is the main site.
//   2. A list replaces the old file only when it arrived whole with status
//      200, within MaxListBytes, and parses as a list (ReadApplicationList);
//      the file is written by one atomic rename, so a failed or cut download
//      keeps the previous file and a crash leaves no half file.
//   3. The toolbar owns the thread and joins it when it goes; the stop flag
//      ends a hung transfer within a second.
#pragma once

#include "base/model/tqvbasethread.h"

#include <QString>

#include <atomic>

class TDownloadApplicationsThread : public TQVBaseThread {
public:
  static constexpr qint64 MaxListBytes = 256 * 1024;
  static constexpr int32_t TimeoutMs = 30000;

  explicit TDownloadApplicationsThread(TQVBaseApp *App);
  ~TDownloadApplicationsThread() override;

  void NotifyTerminate() override;
  // The folder of the two lists, with its trailing '/'; empty without a
  // version data path.
  static QString ListFolder(TQVBaseApp *App);
  // The address of a list's path on the main site, always https.
  static QString ListUrl(TQVBaseApp *App, const QString &APath);

protected:
  void Execute() override;

private:
  bool Download(const QString &AUrl, const QString &ATarget);

  std::atomic<bool> fStop{false};
};
