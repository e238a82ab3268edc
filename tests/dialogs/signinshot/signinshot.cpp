// The sign-in dialog of the default theme on a real display (a virtual X
// server under ctest), as a newcomer first sees it: the name the local run
// offers, an empty password, the account tab open.  The picture is kept as
// a test artefact for a person to look at; the checks here are the ones a
// picture shows without doubt.
#include "ui/dialogs/tuserlogin3rdjuictrl.h"
#include "ui/dialogs/tuserloginjuictrl.h"
#include "ui/dialogs/tuserregisterjuictrl.h"

#include "base/bases/tqvbaseapp.h"
#include "base/settings/quivet_folders.h"
#include "platform/registry.h"
#include "ui/forms/juicontrols.h"
#include "ui/forms/juiwindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>

#include <chrono>

namespace {

class ShotApp : public TQVBaseApp {
public:
  explicit ShotApp(const QString &ARoot) {
    Path()->SetV90AppDataRootPath(ARoot + u'/');
    QDir().mkpath(Path()->GetQVV90AppVerDataPath());
    QFile::link(QStringLiteral(QVTEST_THEMES),
                Path()->GetQVV90AppVerDataPath() + QStringLiteral("Themes"));
  }
  QString GetProductVersion() override { return QStringLiteral("9.0.0.1"); }
  int16_t GetAppUIRunMode() override { return 0; }
  void SetAppUIRunMode(int16_t) override {}
};

TEST(SignInShot, TheDialogAsANewcomerSeesIt) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toUtf8());
  qvplatform::Registry().write(qvplatform::Registry::Scope::User,
                               QStringLiteral("Software\\Quivet\\Service\\"),
                               QStringLiteral("OfferLogin"), QStringLiteral("demo@quivet.local"));
  ShotApp app(root.filePath(QStringLiteral("data")));
  TJuiDialogForm form(&app, nullptr);
  auto *ctrl = new TUserLoginJuiCtrl(&form, &app, true);
  form.SetFormCtrl(ctrl);
  const QString themes = app.Path()->GetQVV90AppVerThemeDataPath();
  ASSERT_TRUE(ctrl->LoadFromJUI(form.ClientLayout(), themes,
                                themes + QStringLiteral("default/zh_cn/UserLogin.jui")))
      << ctrl->LoadError().toStdString();
  form.show();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!form.isVisible() && std::chrono::steady_clock::now() < until)
    QApplication::processEvents();
  ASSERT_TRUE(form.isVisible());
  ctrl->Data().Edit_Password->setText(QStringLiteral("secret"));
  QApplication::processEvents();

  const QImage shot = form.grab().toImage();
  ASSERT_TRUE(QDir().mkpath(QStringLiteral(QVTEST_ARTEFACTS)));
  EXPECT_TRUE(shot.save(QStringLiteral(QVTEST_ARTEFACTS "/signin-dialog.png")));
  EXPECT_EQ(ctrl->Data().Edit_User->text(), QStringLiteral("demo@quivet.local"));
  EXPECT_FALSE(ctrl->Data().Edit_Password->displayText().contains(QLatin1String("secret")))
      << "the password never shows";
  EXPECT_FALSE(ctrl->IsWeixinTab());
  // The sign-in button: the theme's blue across its middle.
  const QWidget *button = ctrl->Data().Button_Login;
  ASSERT_NE(button, nullptr);
  const QPoint middle = button->mapTo(&form, button->rect().center() - QPoint(60, 0));
  const QColor colour = shot.pixelColor(middle * shot.devicePixelRatio());
  EXPECT_GT(colour.blue(), colour.red() + 60) << colour.name().toStdString();
}

// The windows of the other sign-ins and of the registration, as they stand
// before the browser draws the account site's page into them.
TEST(SignInShot, TheSubWindowsAroundTheirPage) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  ShotApp app(root.filePath(QStringLiteral("data")));
  const QString themes = app.Path()->GetQVV90AppVerThemeDataPath();
  for (const char *code : {"UserLogin3rd", "UserRegister"}) {
    SCOPED_TRACE(code);
    TJuiDialogForm form(&app, nullptr);
    TLoginPageJuiCtrl *ctrl =
        QLatin1String(code) == QLatin1String("UserRegister")
            ? static_cast<TLoginPageJuiCtrl *>(new TUserRegisterJuiCtrl(&form, &app, true))
            : new TUserLogin3rdJuiCtrl(&form, &app, loginQQ, true);
    form.SetFormCtrl(ctrl);
    ASSERT_TRUE(ctrl->LoadFromJUI(form.ClientLayout(), themes,
                                  themes + QStringLiteral("default/zh_cn/") + code +
                                      QStringLiteral(".jui")))
        << ctrl->LoadError().toStdString();
    form.show();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!form.isVisible() && std::chrono::steady_clock::now() < until)
      QApplication::processEvents();
    ASSERT_TRUE(form.isVisible());
    QApplication::processEvents();
    const QImage shot = form.grab().toImage();
    EXPECT_TRUE(shot.save(QStringLiteral(QVTEST_ARTEFACTS "/") + code + QStringLiteral(".png")));
    // The page's place stops above the close button, which stays visible.
    const QWidget *page = ctrl->Browser();
    const QWidget *close = ctrl->FindVgObject(QStringLiteral("btnClose"));
    ASSERT_NE(page, nullptr);
    ASSERT_NE(close, nullptr);
    EXPECT_LE(page->mapTo(&form, QPoint(0, page->height())).y(),
              close->mapTo(&form, QPoint(0, 0)).y());
    const QColor colour = shot.pixelColor(
        close->mapTo(&form, close->rect().center() - QPoint(30, 0)) * shot.devicePixelRatio());
    EXPECT_GT(colour.blue(), colour.red() + 60) << colour.name().toStdString();
  }
}

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
