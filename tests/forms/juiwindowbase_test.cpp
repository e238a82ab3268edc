// A dialog file in the UI kit's window bases, and the kit's own controls in
// the control registry.
#include "ui/formbase/tfrmbasevg2.h"
#include "ui/forms/juicontrolregistry.h"
#include "ui/forms/qvuijsonform.h"

#include "formsfixture.h"
#include "ui/controls/tvgmenus.h"
#include "ui/controls/vg_controls_n.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>

using namespace qvtest;

namespace {

TEST(JuiWindowBase, ADialogFileDrivesAWindowBase) {
  FormsTestApp app;
  const QString file = app.Themes() + QStringLiteral("default/zh_cn/Base.jui");
  WriteFile(file, R"({"caption": "基窗口", "width": 320, "height": 200, "window": "center",
                      "btnOk": {"type": "button", "text": "OK"}})");
  QPointer<TfrmBaseVG2> form = new TfrmBaseVG2(nullptr, &app, nullptr);
  auto *ctrl = new TConfirmDialogJuiCtrl(form, &app, true);
  form->SetFormCtrl(ctrl);
  ASSERT_TRUE(ctrl->LoadFromJUI(form->vgHudWindow1(), app.Themes(), file))
      << ctrl->LoadError().toStdString();
  EXPECT_EQ(form->windowTitle(), QStringLiteral("基窗口"));
  EXPECT_EQ(form->size(), QSize(320, 200));
  ASSERT_NE(ctrl->FindVgObject(QStringLiteral("btnOk")), nullptr);

  for (int run = 0; run < 2; ++run) {
    QTimer::singleShot(0, form, [ctrl] { ctrl->DoButtonClickEvent(QStringLiteral("btnOk")); });
    EXPECT_EQ(form->ShowModalForm(nullptr), mrOk) << "run " << run;
    EXPECT_FALSE(form->isVisible());
  }
  form->ShowForm(nullptr);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE((form->geometry().center() - screen.center()).manhattanLength(), 2)
      << "\"window\": \"center\"";
  delete form.data();
}

TEST(JuiWindowBase, TheKitsOwnControlsAreMadeByTheirClassNames) {
  RegisterVgControlsN();
  QWidget parent;
  TJuiControlRegistry &registry = TJuiControlRegistry::Instance();
  EXPECT_TRUE(
      dynamic_cast<TvgImageButton *>(registry.Create(QStringLiteral("tvgimagebutton"), &parent)));
  EXPECT_TRUE(dynamic_cast<TvgHotKeyEditBox *>(
      registry.Create(QStringLiteral("TvgHotKeyEditBox"), &parent)));
  EXPECT_TRUE(
      dynamic_cast<TvgMenuPopup *>(registry.Create(QStringLiteral("TvgMenuPopup"), &parent)));
  EXPECT_TRUE(
      dynamic_cast<TvgMaxButton *>(registry.Create(QStringLiteral("TvgMaxButton"), &parent)));
  EXPECT_TRUE(registry.Create(QStringLiteral("TvgQVJuiText"), &parent)) << "the loader's stay";
}

} // namespace
