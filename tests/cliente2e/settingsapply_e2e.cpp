// The settings dialog (设置 of the main window's menu) changed and saved as
// a person does, and its effect read where the person meets it:
//  - a new editor font reaches the editor page that shows a note at once;
//  - unticking 显示桌面浮动工具条 takes the desk toolbar off the display,
//    ticking it again brings it back.
#include "editorpagefixture.h"
#include "mainwindowfixture.h"

#include "ui/dialogs/tappsettingjuictrl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <QTest>

namespace {

TJuiDialogForm *ShownSettings() {
  for (QWidget *widget : QApplication::topLevelWidgets())
    if (auto *form = dynamic_cast<TJuiDialogForm *>(widget);
        form && widget->isVisible() && dynamic_cast<TAppSettingJuiCtrl *>(form->FormCtrl()))
      return form;
  return nullptr;
}

TAppSettingJuiCtrl *SettingsOf(TJuiDialogForm *AForm) {
  return dynamic_cast<TAppSettingJuiCtrl *>(AForm->FormCtrl());
}

// Opens 设置 from the main window's menu; the dialog once it shows.
TJuiDialogForm *OpenSettings(const std::function<void()> &AClickMenu) {
  AClickMenu();
  TJuiDialogForm *form = nullptr;
  qvtest::waitUntil([&] { return (form = ShownSettings()) != nullptr; }, kWait);
  return form;
}

template <class T> T *ControlIn(TJuiDialogForm *AForm, const char *AName) {
  return qobject_cast<T *>(SettingsOf(AForm)->FindVgObject(QLatin1String(AName)));
}

// A click on the dialog's control AName (a tab or a button).
void ClickIn(TJuiDialogForm *AForm, const char *AName) {
  QWidget *control = SettingsOf(AForm)->FindVgObject(QLatin1String(AName));
  ASSERT_NE(control, nullptr) << AName;
  PostClick(control);
}

class SettingsFontEndToEnd : public EditorPageEndToEnd {
protected:
  // The scripts the page ran from now on, besides playing its part.
  void RecordScripts() {
    auto played = Page()->OnScript;
    Page()->OnScript = [this, played](TFakeFrame &AFrame, const QString &ACode) {
      fScripts << ACode;
      if (played)
        played(AFrame, ACode);
    };
  }
  QStringList fScripts;
};

TEST_F(SettingsFontEndToEnd, ASavedFontReachesTheShownNoteAtOnce) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  ASSERT_NO_FATAL_FAILURE(RecordScripts());
  ASSERT_NO_FATAL_FAILURE(NewNote(QStringLiteral("<p>typed</p>")));
  ASSERT_TRUE(qvtest::waitUntil(
      [this] { return fScripts.contains(QStringLiteral("setFont('微软雅黑')")); }, kWait))
      << "the page shows the note in the account's font: " << fScripts.join(u'\n').toStdString();

  TJuiDialogForm *settings = OpenSettings([this] { ClickMainMenu({QStringLiteral("设置")}); });
  ASSERT_NE(settings, nullptr) << "设置 opens no settings";
  ASSERT_NO_FATAL_FAILURE(ClickIn(settings, "tabbutton_person"));
  auto *font = ControlIn<QComboBox>(settings, "comboFont");
  auto *size = ControlIn<QSlider>(settings, "trackFontSize");
  ASSERT_TRUE(font && size);
  ASSERT_TRUE(qvtest::waitUntil([font] { return font->isVisible(); }, kWait));
  // The keyboard picks the next font and two steps larger.
  const int larger = size->value() + 2;
  QTest::keyClick(font, Qt::Key_Down);
  QTest::keyClick(size, Qt::Key_Right);
  QTest::keyClick(size, Qt::Key_Right);
  ASSERT_EQ(font->currentText(), QStringLiteral("宋体"));
  ASSERT_EQ(size->value(), larger);
  fScripts.clear();
  ASSERT_NO_FATAL_FAILURE(ClickIn(settings, "btnSave"));

  EXPECT_TRUE(qvtest::waitUntil(
      [this, larger] {
        return fScripts.contains(QStringLiteral("setFont('宋体')")) &&
               fScripts.contains(QStringLiteral("setFontSize('%1px')").arg(larger));
      },
      kWait))
      << "the page was given " << fScripts.join(u'\n').toStdString();
  EXPECT_FALSE(ShownSettings()) << "the saved dialog closes";
}

class SettingsToolbarEndToEnd : public MainWindowEndToEnd {
protected:
  bool ToolbarShown() const { return IsExposed(DeskToolbar()); }
  // Unticks or ticks 显示桌面浮动工具条 (its box on the first page) and saves.
  void SetToolbarTick(bool AShown) {
    TJuiDialogForm *settings = OpenSettings([this] { ClickMainMenu({QStringLiteral("设置")}); });
    ASSERT_NE(settings, nullptr) << "设置 opens no settings";
    auto *tick = ControlIn<QCheckBox>(settings, "chkShowToolBar");
    ASSERT_NE(tick, nullptr);
    ASSERT_TRUE(qvtest::waitUntil([tick] { return tick->isVisible(); }, kWait));
    ASSERT_NE(tick->isChecked(), AShown);
    QTest::keyClick(tick, Qt::Key_Space);
    ASSERT_EQ(tick->isChecked(), AShown);
    ASSERT_NO_FATAL_FAILURE(ClickIn(settings, "btnSave"));
    ASSERT_TRUE(qvtest::waitUntil([] { return !ShownSettings(); }, kWait))
        << "the saved dialog closes";
  }
};

TEST_F(SettingsToolbarEndToEnd, TheDeskToolbarFollowsItsTickOnceSaved) {
  ASSERT_NO_FATAL_FAILURE(OpenMainWindow());
  ASSERT_TRUE(qvtest::waitUntil([this] { return ToolbarShown(); }, kWait))
      << "the desk toolbar shows after the sign-in";
  const QRect where = DeskToolbar()->frameGeometry();
  QImage shown;
  ASSERT_TRUE(qvtest::waitUntil(
      [&] {
        shown = DisplayOf(DeskToolbar(), DeskToolbar()->rect());
        return !shown.isNull() && shown == DisplayOf(DeskToolbar(), DeskToolbar()->rect());
      },
      kWait));
  KeepScreen(QStringLiteral("settings-toolbar-shown"));

  ASSERT_NO_FATAL_FAILURE(SetToolbarTick(false));
  const auto screenThere = [&where] {
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen->grabWindow(0, where.x(), where.y(), where.width(), where.height()).toImage();
  };
  EXPECT_TRUE(qvtest::waitUntil([&] { return !ToolbarShown() && screenThere() != shown; }, kWait))
      << "the desk toolbar is still on the display";
  KeepScreen(QStringLiteral("settings-toolbar-hidden"));

  ASSERT_NO_FATAL_FAILURE(SetToolbarTick(true));
  EXPECT_TRUE(qvtest::waitUntil([&] { return ToolbarShown(); }, kWait))
      << "the desk toolbar comes back";
}

} // namespace
