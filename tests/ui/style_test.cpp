// The style controllers: one registered style per name, parts that depend
// on the pictures present, and drawing by trigger state.
#include "uifixture.h"

#include "ui/theme/qvuivgstyle.h"

#include <QListWidget>
#include <QPainter>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace uitest;

namespace {

// Style controllers are made on first request, kept for the whole process and entered in a shared
// registry under their resource name. The tests request them with a themes folder of their own,
// put pictures there when a style should find some, and then look at the style objects or at
// pixels drawn by PaintStyle. Since a controller is built once, pictures and the current theme
// must be in place before its first request, or the controllers be freed in between.
class StyleCtrlTest : public ::testing::Test {
protected:
  // Freed before and after each test, so that none meets a controller built for another test's
  // folder.
  StyleCtrlTest() { FreeStyleCtrls(); }
  ~StyleCtrlTest() override { FreeStyleCtrls(); }
  // The trailing slash is needed because file names are simply appended to this path.
  QString fThemes = qvtest::makeTempDir(QStringLiteral("styles")) + u'/';
};

TEST_F(StyleCtrlTest, EachStyleIsBuiltOnceAndRegisteredUnderItsName) {
  TvgTextBoxStyleCtrl *first = GetTextBoxStyleCtrl(nullptr, fThemes);
  EXPECT_EQ(GetTextBoxStyleCtrl(nullptr, fThemes), first);
  // The name is looked up in capitals here and in small letters below, so the registry takes no
  // notice of case.
  EXPECT_EQ(TvgStyleRegistry::Instance().Find(QStringLiteral("QVCUSTTEXTBOX")), first->Root());
  EXPECT_EQ(first->FocusAni()->StopValue.value<QColor>().rgba(), 0xFF96CB68u);
  const struct {
    TvgBaseStyleCtrl *Ctrl;
    const char *Name;
  } styles[] = {{GetButtonStyleCtrl(nullptr, fThemes), "qvcustbutton"},
                {GetCheckBoxStyleCtrl(nullptr, fThemes), "qvcustcheck"},
                {GetComboBoxStyleCtrl(nullptr, fThemes), "qvcustcombo"},
                {GetMenuStyleCtrl(nullptr, fThemes), "qvcustmenu"},
                {GetListBoxStyleCtrl(nullptr, fThemes), "qvcustlistbox"},
                {GetListBoxItemStyleCtrl(nullptr, fThemes), "qvcustlistitem"}};
  for (const auto &style : styles) {
    EXPECT_EQ(style.Ctrl->ResourceName(), QLatin1String(style.Name));
    EXPECT_EQ(TvgStyleRegistry::Instance().Find(QLatin1String(style.Name)), style.Ctrl->Root());
  }
  // Freeing the controllers must also take their names out of the registry, otherwise a lookup
  // would reach a deleted object.
  FreeStyleCtrls();
  EXPECT_FALSE(TvgStyleRegistry::Instance().IsRegistered(QStringLiteral("qvcustbutton")));
}

TEST_F(StyleCtrlTest, ANameAlreadyRegisteredKeepsPrecedence) {
  TvgStyleObject resource(TvgKind::Layout, QStringLiteral("qvcustmenu"));
  // This object is registered before the controller is built, so the controller finds its name
  // taken and must leave the entry alone.
  TvgStyleRegistry::Instance().Register(&resource);
  GetMenuStyleCtrl(nullptr, fThemes);
  EXPECT_EQ(TvgStyleRegistry::Instance().Find(QStringLiteral("qvcustmenu")), &resource);
}

TEST_F(StyleCtrlTest, TheCheckBoxPictureComesOnlyWithItsFile) {
  TvgCheckBoxStyleCtrl *bare = GetCheckBoxStyleCtrl(nullptr, fThemes);
  EXPECT_EQ(bare->CheckImage(), nullptr);
  // Without a picture the text takes the whole box, and so no gap is left for it.
  EXPECT_EQ(bare->CheckBoxText()->Align, TvgAlign::Client);
  // Without this the next request would return the controller built before the files existed,
  // still without a picture.
  FreeStyleCtrls();

  WritePicture(fThemes + "default/images/checkbox.png", Qt::white, {17, 18});
  WritePicture(fThemes + "default/images/checkbox_active.png", Qt::blue, {17, 18});
  TvgCheckBoxStyleCtrl *pictured = GetCheckBoxStyleCtrl(nullptr, fThemes);
  ASSERT_NE(pictured->CheckImage(), nullptr);
  QPixmap checked(40, 21);
  checked.fill(Qt::black);
  QPainter painter(&checked);
  // The fourth flag is the checked state. The two files differ in colour, so a blue pixel proves
  // that the active one was drawn and not the white one.
  PaintStyle(painter, checked.rect(), *pictured->Root(), {false, false, false, true},
             QStringLiteral("x"));
  painter.end();
  EXPECT_EQ(checked.toImage().pixelColor(8, 12), QColor(Qt::blue)) << "the checked picture";
}

TEST_F(StyleCtrlTest, TheComboArrowComesFromTheCurrentThemeOrTheDefaults) {
  WritePicture(fThemes + "default/images/dropdown_arrow.png", Qt::gray);
  WritePicture(fThemes + "Pink/images/dropdown_arrow.png", Qt::magenta);
  const struct {
    const char *Theme;
    // Pink has its own arrow, an empty theme name has no folder, and Gray has none with this file;
    // the last two fall back to default.
    const char *Folder;
  } cases[] = {{"Pink", "Pink"}, {"", "default"}, {"Gray", "default"}};
  for (const auto &c : cases)
    EXPECT_EQ(
        GetThemeImageFile(fThemes, QLatin1String(c.Theme), QStringLiteral("dropdown_arrow.png")),
        fThemes + QLatin1String(c.Folder) + "/images/dropdown_arrow.png")
        << c.Theme;

  TaskApp app;
  ThemeOnlyUIMgr ui(&app);
  // The theme is set and the manager made known before the combo style is requested, because the
  // arrow is chosen while the style is built.
  ui.SetUITheme(QStringLiteral("Pink"));
  app.BaseAppData().UIMgr = &ui;
  TvgComboBoxStyleCtrl *combo = GetComboBoxStyleCtrl(&app, fThemes);
  ASSERT_NE(combo->Layout_DropDownButton(), nullptr);
  EXPECT_DOUBLE_EQ(combo->Content()->Padding.right(), 18);
  const QPixmap arrow = combo->Layout_DropDownButton()->Children().front()->Bitmap;
  // The two arrow files have different colours, so the centre pixel tells which folder the picture
  // came from.
  EXPECT_EQ(CentreColor(arrow), QColor(Qt::magenta));
}

TEST_F(StyleCtrlTest, TriggersChangeHowAButtonIsDrawn) {
  // The first flag is the pointer over the control and the second is pressed. Each condition in
  // the text must hold, so pressing makes the second call fail; an unknown condition or an empty
  // text matches nothing.
  EXPECT_TRUE(TriggerMatches(QStringLiteral("IsMouseOver=true;IsPressed=false"), {true}));
  EXPECT_FALSE(TriggerMatches(QStringLiteral("IsMouseOver=true;IsPressed=false"), {true, true}));
  EXPECT_FALSE(TriggerMatches(QStringLiteral("IsHidden=true"), {}));
  EXPECT_FALSE(TriggerMatches(QString(), {}));

  const TvgStyleObject &button = *GetButtonStyleCtrl(nullptr, fThemes)->Root();
  const auto draw = [&](TvgTriggerState AState) {
    QPixmap pixmap(80, 22);
    // A transparent start lets each image hold nothing but what the style drew for that state.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    PaintStyle(painter, pixmap.rect(), button, AState, QStringLiteral("确定"));
    return pixmap.toImage();
  };
  const QImage normal = draw({});
  const QImage hover = draw({true});
  const QImage pressed = draw({true, true});
  // x 40 in the top row is the middle of the upper edge, so it shows the stroke and stays clear of
  // the corners.
  EXPECT_EQ(hover.pixelColor(40, 0).rgb(), QColor(0x92, 0xC2, 0xDF).rgb()) << "hover stroke";
  EXPECT_NE(normal.pixelColor(40, 0).rgb(), hover.pixelColor(40, 0).rgb());
  EXPECT_LT(pressed.pixelColor(4, 3).lightness(), normal.pixelColor(4, 3).lightness())
      << "pressed gradient starts darker";
}

TEST_F(StyleCtrlTest, ScrollBoxesGetTheFlatThumb) {
  QListWidget list;
  TvgScrollBoxCtrl().DoOnScrollboxApplyResource(&list);
  EXPECT_TRUE(list.verticalScrollBar()->styleSheet().contains(QStringLiteral("136,136,136,128")));
  // A null box must be accepted. There is no result to check: the call only has to return.
  TvgScrollBoxCtrl().DoOnScrollboxApplyResource(nullptr);
}

} // namespace
