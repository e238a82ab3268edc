// The theme data module: colour texts, pictures and schemes laid over the
// built-in style, the shipped themes, and open windows repainted on a switch.
#include "uifixture.h"

#include "ui/controls/tvgobjects.h"

#include <gtest/gtest.h>

using namespace uitest;

namespace {

// Each test gets a temporary themes folder with a live theme module, writes pictures or a
// Schemas.ini into it and calls SetTheme. The module lays these over the built-in style objects,
// which the tests then read back by name from the shared registry. Colours stay in the registry
// from one switch to the next until another scheme sets them, and a faulty scheme makes SetTheme
// return false after part of it has been applied. Files must therefore be written before the
// switch, and reference values taken before it too.
QRgb BrushColor(const char *AName) {
  return TvgStyleRegistry::Instance().Brush(QLatin1String(AName)).MainColor().rgba();
}

TEST(SchemaColorTest, EveryWayOfWritingAColourGivesTheSameValue) {
  // Blanks and a leading # are dropped, FF is put in front of fewer than eight digits, and # is
  // added again. Six digits so become opaque, eight keep their own alpha, and five end up as
  // seven, which the reader below takes as 0FF12345.
  const struct {
    const char *Text;
    const char *Normalised;
  } cases[] = {{"A4C2D8", "#FFA4C2D8"},    {"FFA4C2D8", "#FFA4C2D8"},
               {"#FFA4C2D8", "#FFA4C2D8"}, {" FF A4 C2 D8 ", "#FFA4C2D8"},
               {"#A4C2D8", "#FFA4C2D8"},   {"72FCFCFC", "#72FCFCFC"},
               {"12345", "#FF12345"},      {"", "#FF"}};
  for (const auto &c : cases)
    EXPECT_EQ(NormaliseSchemaColor(QLatin1String(c.Text)), QLatin1String(c.Normalised)) << c.Text;
  EXPECT_EQ(SchemaColorValue(QStringLiteral("#FFA4C2D8")).rgba(), 0xFFA4C2D8u);
  EXPECT_EQ(SchemaColorValue(QStringLiteral("#FF12345")).rgba(), 0x0FF12345u)
      << "seven digits read with a leading zero";
  EXPECT_EQ(SchemaColorValue(QStringLiteral("#FFZZ")).rgba(), 0u) << "not hexadecimal";
}

TEST(ThemeTest, TheBuiltInStyleHasItsBrushesAndWindowPictures) {
  ThemeFolder themes;
  EXPECT_EQ(BrushColor("brWindowBorder"), 0xFF005195u);
  const TvgBrush background =
      TvgStyleRegistry::Instance().Brush(QStringLiteral("brWindowBackground"));
  // The count is asserted first, because the next line would read past the end of a shorter list.
  ASSERT_EQ(background.Points.size(), 3);
  EXPECT_DOUBLE_EQ(background.Points[1].Offset, 0.1018);
  for (const char *name : {"bmpWindow_Close", "bmpWindow_Close_Hover", "bmpWindow_Max_active",
                           "bmpWindow_Restore_hover", "bmpWindow_Min", "bmpWindow_Menu_active"})
    EXPECT_FALSE(TvgStyleRegistry::Instance().Bitmap(QLatin1String(name)).isNull()) << name;
  ASSERT_NE(DataModuleNote, nullptr);
  // Destroying the module has to take its style objects out of the shared registry as well. A name
  // that is not found gives a brush of style None.
  themes.Module.reset();
  EXPECT_EQ(DataModuleNote, nullptr) << "the process-wide reference is cleared";
  EXPECT_TRUE(TvgStyleRegistry::Instance().Brush(QStringLiteral("brWindowBorder")).Style ==
              TvgBrushStyle::None)
      << "its objects left the registry";
}

TEST(ThemeTest, PicturesReplaceStyleBitmapsByNameAndFolder) {
  ThemeFolder themes;
  // Window_Min stands for bmpWindow_Min, as the prefix is added to the file's name. In a theme
  // folder the full name works too, but not in the default one.
  WritePicture(themes.Path + "default/images/Window_Min.png", Qt::red);
  WritePicture(themes.Path + "default/images/bmpWindow_Menu.png", Qt::red);
  WritePicture(themes.Path + "Pink/images/Window_Close.jpg", Qt::green);
  WritePicture(themes.Path + "Pink/images/bmpWindow_Max.png", Qt::blue);
  // Two files that must be passed over: one whose content is no picture and one with nothing
  // before its extension.
  WriteText(themes.Path + "Pink/images/Window_Restore.png", "not a picture");
  WriteText(themes.Path + "Pink/images/.png", "no name");
  // Kept from before the switch. An equal cacheKey later means that the very same pixmap is still
  // there, not just one that looks alike.
  const QPixmap restore = TvgStyleRegistry::Instance().Bitmap(QStringLiteral("bmpWindow_Restore"));

  themes.Module->SetTheme(QStringLiteral("Pink"));

  auto bitmap = [](const char *AName) {
    return TvgStyleRegistry::Instance().Bitmap(QLatin1String(AName));
  };
  EXPECT_EQ(CentreColor(bitmap("bmpWindow_Min")), QColor(Qt::red)) << "default folder, no prefix";
  EXPECT_NE(CentreColor(bitmap("bmpWindow_Menu")), QColor(Qt::red))
      << "the default folder has no full-name fallback";
  // JPEG is lossy, so only the green channel is compared and not the whole colour.
  EXPECT_EQ(CentreColor(bitmap("bmpWindow_Close")).green(), 255) << "any extension";
  EXPECT_EQ(CentreColor(bitmap("bmpWindow_Max")), QColor(Qt::blue)) << "theme folder, full name";
  EXPECT_EQ(bitmap("bmpWindow_Restore").cacheKey(), restore.cacheKey())
      << "a file that fails to load is skipped";
}

TEST(ThemeTest, ASchemeRecoloursBrushesAndStopsAtAMissingGradientPoint) {
  ThemeFolder themes;
  // The order of the sections matters. The toolbar brush is given a colour for a point it does not
  // have, which ends the run, so brFormBorder stands after it to show that nothing more was
  // applied. The dotted section follows the plain one, so it would overwrite the border with red
  // if it were not skipped.
  WriteText(themes.Path + "Teal/Schemas.ini", "[brWindowBorder]\n"
                                              "Color=A4C2D8\n"
                                              "[brWindowBorder.Fill]\n"
                                              "Color=FF0000\n"
                                              "[brNavigationBackground]\n"
                                              "Color1=#112233\n"
                                              "Color2=44 55 66\n"
                                              "[brNoSuchBrush]\n"
                                              "Color=FFFFFF\n"
                                              "[brMainToolbarBackground]\n"
                                              "Color1=010101\n"
                                              "Color2=020202\n"
                                              "Color3=030303\n"
                                              "[brFormBorder]\n"
                                              "Color=00FF00\n");

  // False reports the faulty section, yet the changes made before it remain, as the checks below
  // show.
  EXPECT_FALSE(themes.Module->SetTheme(QStringLiteral("Teal")));

  const TvgBrush border = TvgStyleRegistry::Instance().Brush(QStringLiteral("brWindowBorder"));
  EXPECT_EQ(border.Style, TvgBrushStyle::Solid);
  EXPECT_EQ(border.Color.rgba(), 0xFFA4C2D8u) << "a dotted section naming a brush is skipped";
  const TvgBrush navigation =
      TvgStyleRegistry::Instance().Brush(QStringLiteral("brNavigationBackground"));
  EXPECT_EQ(navigation.Style, TvgBrushStyle::Gradient);
  EXPECT_EQ(navigation.Points[0].Color.rgba(), 0xFF112233u);
  EXPECT_EQ(navigation.Points[1].Color.rgba(), 0xFF445566u);
  EXPECT_EQ(BrushColor("brFormBorder"), 0xFF005195u)
      << "sections after the faulty one stay unapplied";
}

TEST(ThemeTest, ASchemeRecoloursAColourAnimationByItsPath) {
  ThemeFolder themes;
  // Only the owner is registered; the animation is its child and is reached as owner name, dot,
  // child name. The owner has to live until the theme has been set.
  TvgStyleObject owner(TvgKind::Layout, QStringLiteral("qvtestowner"));
  auto *animation = new TvgStyleObject(TvgKind::ColorAnimation, QStringLiteral("focus"), &owner);
  TvgStyleRegistry::Instance().Register(&owner);
  WriteText(themes.Path + "Green/Schemas.ini",
            "[qvtestowner.focus]\nStartValue=#101010\nStopValue=20202020\n");

  themes.Module->SetTheme(QStringLiteral("Green"));

  // The first value has six digits and becomes opaque, while the second has eight and so keeps its
  // own alpha of 20.
  EXPECT_EQ(animation->StartValue.value<QColor>().rgba(), 0xFF101010u);
  EXPECT_EQ(animation->StopValue.value<QColor>().rgba(), 0x20202020u);
}

TEST(ThemeTest, AThemeWithoutASchemeKeepsThePreviousColours) {
  ThemeFolder themes;
  WriteText(themes.Path + "Hand/Schemas.ini", "[brWindowBorder]\nColor=123456\n");
  themes.Module->SetTheme(QStringLiteral("Hand"));
  // Blue has a folder but no Schemas.ini, and NoSuchTheme further down has no folder at all.
  // Neither may reset the border to the built-in colour.
  QDir().mkpath(themes.Path + "Blue/images");
  themes.Module->SetTheme(QStringLiteral("Blue"));
  EXPECT_EQ(BrushColor("brWindowBorder"), 0xFF123456u);
  themes.Module->SetTheme(QStringLiteral("NoSuchTheme"));
  EXPECT_EQ(BrushColor("brWindowBorder"), 0xFF123456u);
}

TEST(ThemeTest, TheSevenShippedThemesApplyWhole) {
  ThemeFolder themes;
  themes.Module->SetThemesPath(QStringLiteral(QVTEST_THEMES));
  // Each border is compared with that of the theme before it. The start value 0 is fully
  // transparent, so the first theme's opaque border differs from it.
  QRgb previous = 0;
  for (const char *name : {"Blue", "Gray", "black", "Green", "Teal", "Hand", "Pink"}) {
    EXPECT_TRUE(themes.Module->SetTheme(QLatin1String(name))) << name;
    EXPECT_NE(BrushColor("brWindowBorder"), previous) << name << " has its own border colour";
    previous = BrushColor("brWindowBorder");
  }
  EXPECT_TRUE(QFileInfo::exists(QStringLiteral(QVTEST_THEMES "/default/images/logo.png")));
}

// A rectangle that counts its paints.
class PaintCounter : public TvgRectangle {
public:
  int Paints = 0;

protected:
  // The base still paints after the count, because the test also reads the colour that was drawn.
  void paintEvent(QPaintEvent *AEvent) override {
    ++Paints;
    TvgRectangle::paintEvent(AEvent);
  }
};

TEST(ThemeTest, SwitchingRepaintsEveryOpenWindowInItsNewColours) {
  ThemeFolder themes;
  WriteText(themes.Path + "Pink/Schemas.ini", "[foregroundColor]\nColor=FF00FF\n");
  QWidget window;
  window.resize(60, 40);
  auto *child = new PaintCounter;
  child->setParent(&window);
  // The rectangle keeps the brush's name and not a colour, so a new theme reaches it without the
  // test touching it again.
  child->FillResource = QStringLiteral("foregroundColor");
  child->setGeometry(0, 0, 60, 40);
  window.show();
  // The first paint has to be over before the count is taken, or it could pass for the repaint
  // caused by the switch.
  ASSERT_TRUE(qvtest::waitUntil([&] { return child->Paints > 0; }));
  EXPECT_EQ(ColorAt(window, {30, 20}).rgba(), 0xFFFCFCFCu);
  const int before = child->Paints;

  themes.Module->SetTheme(QStringLiteral("Pink"));

  // Repaints come through the event loop, so the switch itself does not raise the count; the loop
  // must run first.
  EXPECT_TRUE(qvtest::waitUntil([&] { return child->Paints > before; }))
      << "the open window was asked to repaint";
  EXPECT_EQ(ColorAt(window, {30, 20}).rgba(), 0xFFFF00FFu);
}

} // namespace
