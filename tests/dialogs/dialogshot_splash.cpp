// The picture of the splash window in the default theme over a downloaded
// picture (see dialogshot.cpp).
#include "dialogshot.h"

#include "dialogs_fixture.h"

#include "base/settings/quivet_folders.h"
#include "ui/dialogs/tappsplashjuictrl.h"
#include "ui/formbase/tfrmqvbase.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>

namespace {

using DialogShotSplash = DialogsTest;

// Lays out a splash folder as if a picture had been downloaded, one plain image and an ini naming
// it, then lets the controller build its window from them and photographs it.
TEST_F(DialogShotSplash, Splash) {
  const QString appData = fApp.Path()->V90AppDataRootPath() + QStringLiteral("AppData");
  ASSERT_TRUE(QDir().mkpath(appData + QStringLiteral("/splash")));
  QImage picture(480, 300, QImage::Format_RGB32);
  picture.fill(QColor(0x3C, 0x8D, 0xDE));
  ASSERT_TRUE(picture.save(appData + QStringLiteral("/splash/p.png"), "PNG"));
  const qint64 now = TAppSplashJuiCtrl::LocalNowMs();
  QFile ini(appData + QStringLiteral("/splash.ini"));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  // The picture is valid from one minute before now to one hour after, in milliseconds, so a slow
  // run still falls inside.
  ini.write(
      QStringLiteral("[Splash]\nCount=1\n[Splash0]\nstartDate=%1\nexpireDate=%2\nfile=p.png\n")
          .arg(now - 60000)
          .arg(now + 3600000)
          .toUtf8());
  // Closing flushes the text to disk before MakeForm and Initialize run.
  ini.close();
  QString error;
  QPointer<TfrmBaseVG> form =
      TAppSplashJuiCtrl::MakeForm(&fApp, JuiFile(QStringLiteral("AppSplash")), &error);
  ASSERT_FALSE(form.isNull()) << error.toStdString();
  ASSERT_TRUE(dynamic_cast<TAppSplashJuiCtrl *>(form->FormCtrl())->Initialize());
  ShootDialog(form, QStringLiteral("splash"));
  // MakeForm's window is not in fForms, so TearDown would not delete it.
  delete form.data();
}

} // namespace
