// The own controls: hot-key texts and the hot-key box's rules, keyword
// marking, window buttons, picture button and tree item states, and every
// control painting in both looks without fault.
#include "uifixture.h"

#include "ui/controls/vg_controls_n.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace uitest;

namespace {

TEST(HotKeyTextTest, ModifiersComeFirstInTheirOrderAndNamedKeysAreUsable) {
  const struct {
    uint32_t Key, Modifiers;
    const char *Text;
    bool Usable;
  } cases[] = {{0x74, 6, "Ctrl + Shift + F5", true},
               {0x41, 9, "Alt + Win + A", true},
               {0x11, 2, "Ctrl + ", false},
               {0x31, 0, "1", true},
               {0xBB, 15, "Ctrl + Shift + Alt + Win + =", true},
               {0x2C, 0, "PrintScreen", true},
               {0x0D, 2, "Ctrl + ", false}};
  for (const auto &c : cases) {
    const THotKeyText text = HotKeyToText(c.Key, c.Modifiers);
    EXPECT_EQ(text.Text, QLatin1String(c.Text)) << c.Text;
    EXPECT_EQ(text.Usable, c.Usable) << c.Text;
  }
  EXPECT_EQ(VirtualKeyOfQtKey(Qt::Key_F5, false), 0x74u);
  EXPECT_EQ(VirtualKeyOfQtKey(Qt::Key_5, true), 0x65u);
  EXPECT_EQ(VirtualKeyOfQtKey(Qt::Key_Minus, true), 0x6Du);
  EXPECT_EQ(HotKeyModifiersOf(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_F5), 6u);
  EXPECT_EQ(HotKeyModifiersOf(Qt::NoModifier, Qt::Key_Alt), 1u);
}

TEST(HotKeyBoxTest, AUsableKeyIsStoredUnlessTheOwnerRefusesIt) {
  TvgHotKeyEditBox box;
  bool allow = true;
  int asked = 0;
  box.OnHotKeyChanged = [&](QObject *, uint32_t, uint32_t, bool &Allow) {
    ++asked;
    Allow = allow;
  };
  box.HotKeyDown(0x74, 6);
  EXPECT_EQ(box.Text(), QStringLiteral("Ctrl + Shift + F5"));
  EXPECT_EQ(box.FunKey(), 6u);
  EXPECT_EQ(box.NormalKey(), 0x74u);

  allow = false;
  box.HotKeyDown(0x41, 9);
  EXPECT_EQ(box.Text(), QStringLiteral("Alt + Win + A")) << "the refused text stays shown";
  EXPECT_EQ(box.FunKey(), 6u);
  EXPECT_EQ(box.NormalKey(), 0x74u);

  const int before = asked;
  box.HotKeyDown(0x11, 2);
  EXPECT_EQ(box.Text(), QStringLiteral("Ctrl + "));
  EXPECT_FALSE(box.CapKey());
  EXPECT_EQ(asked, before) << "an unusable key is not offered";
  box.HotKeyDown(0x09, 0);
  EXPECT_EQ(box.Text(), QStringLiteral("Ctrl + ")) << "Tab leaves the text";

  allow = true;
  box.ClearHotKey();
  EXPECT_EQ(box.Text(), QString());
  EXPECT_EQ(box.FunKey(), 0u);
}

TEST(HotKeyBoxTest, PrintScreenIsCaughtOnKeyUpAndAFailingOwnerDoesNotVeto) {
  TvgHotKeyEditBox box;
  box.OnHotKeyChanged = [](QObject *, uint32_t, uint32_t, bool &) {
    throw std::runtime_error("owner failed");
  };
  box.HotKeyDown(0x41, 2);
  EXPECT_EQ(box.NormalKey(), 0x41u) << "stored despite the exception";
  box.HotKeyUp(0x2C, 2);
  EXPECT_EQ(box.Text(), QStringLiteral("Ctrl + PrintScreen"));
  EXPECT_EQ(box.NormalKey(), 0x2Cu);
  box.HotKeyUp(0x42, 2);
  EXPECT_EQ(box.NormalKey(), 0x2Cu) << "a usable key down is not repeated on key up";

  box.SetNormalKey(0x99); // no name: the text empties
  EXPECT_EQ(box.Text(), QString());

  QKeyEvent press(QEvent::KeyPress, Qt::Key_F11, Qt::ControlModifier | Qt::ShiftModifier);
  QApplication::sendEvent(&box, &press);
  EXPECT_EQ(box.Text(), QStringLiteral("Ctrl + Shift + F11"));
}

TEST(HighlightTest, KeywordsAreMarkedWhereverTheyOccurUpTo255Times) {
  EXPECT_EQ(FindKeywordRanges(QStringLiteral("abcab"), QStringLiteral("ab")),
            (QList<QPair<int, int>>{{0, 2}, {3, 2}}));
  EXPECT_TRUE(FindKeywordRanges(QStringLiteral("abcab"), QString()).isEmpty());
  EXPECT_TRUE(FindKeywordRanges(QStringLiteral("ABC"), QStringLiteral("ab")).isEmpty());
  EXPECT_EQ(FindKeywordRanges(QString(300, u'x'), QStringLiteral("x")).size(), 255);

  TvgHighlightText text;
  text.resize(120, 20);
  text.OnGetText = [](QObject *) { return QStringLiteral("记事 note 记事"); };
  text.SetKeywords(QStringLiteral("记事"));
  QPixmap pixmap(text.size());
  pixmap.fill(Qt::white);
  text.render(&pixmap);
  EXPECT_EQ(text.Text(), QStringLiteral("记事 note 记事"));
  const QImage image = pixmap.toImage();
  const QFontMetrics metrics(text.font());
  const auto marked = [&](int AFrom, int ATo) {
    int count = 0;
    for (int x = AFrom; x < ATo; ++x)
      for (int y = 0; y < image.height(); ++y)
        count += image.pixelColor(x, y).rgb() == QColor(0xFF, 0xFF, 0x96).rgb();
    return count;
  };
  const int first = metrics.horizontalAdvance(QStringLiteral("记事"));
  const int note = metrics.horizontalAdvance(QStringLiteral("记事 note "));
  EXPECT_GT(marked(0, first), 0) << "the first keyword";
  EXPECT_EQ(marked(first + 1, note - 1), 0) << "nothing between";
  EXPECT_GT(marked(note, note + first), 0) << "the second keyword";
}

void Click(QWidget *AWidget, QEvent::Type AType) {
  QMouseEvent event(AType, QPointF(5, 5), AWidget->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(AWidget, &event);
}

TEST(WindowButtonTest, ButtonsMaximiseRestoreAndDragTheirWindow) {
  QWidget window;
  window.resize(200, 100);
  auto *max = new TvgMaxButton(&window);
  auto *drag = new TvgDragWinButton(&window);
  drag->move(30, 0);
  int clicks = 0;
  max->OnClick = [&] { ++clicks; };
  window.show();
  Click(max, QEvent::MouseButtonPress);
  Click(max, QEvent::MouseButtonRelease);
  EXPECT_TRUE(window.isMaximized());
  EXPECT_EQ(clicks, 1);

  const QPoint at = window.pos();
  Click(drag, QEvent::MouseButtonPress);
  QMouseEvent move(QEvent::MouseMove, QPointF(25, 25), drag->mapToGlobal(QPointF(25, 25)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(drag, &move);
  Click(drag, QEvent::MouseButtonRelease);
  EXPECT_EQ(window.pos(), at) << "a maximised window is not dragged";
  Click(drag, QEvent::MouseButtonDblClick);
  EXPECT_FALSE(window.isMaximized()) << "a double click restores it";

  drag->DisableDoubleClick = true;
  Click(drag, QEvent::MouseButtonDblClick);
  EXPECT_FALSE(window.isMaximized());
}

TEST(ImageButtonTest, ShowsThePictureOfItsState) {
  TvgImageButton button;
  EXPECT_EQ(button.size(), QSize(75, 28));
  const auto picture = [](QColor AColor) {
    QPixmap pixmap(4, 4);
    pixmap.fill(AColor);
    return pixmap;
  };
  button.BitmapNormal = picture(Qt::white);
  button.BitmapHover = picture(Qt::yellow);
  button.BitmapDown = picture(Qt::black);
  int clicks = 0;
  button.OnClick = [&] { ++clicks; };
  EXPECT_EQ(CentreColor(button.CurrentBitmap()), QColor(Qt::white));
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(&button, &enter);
  EXPECT_EQ(CentreColor(button.CurrentBitmap()), QColor(Qt::yellow));
  Click(&button, QEvent::MouseButtonPress);
  EXPECT_EQ(CentreColor(button.CurrentBitmap()), QColor(Qt::black));
  Click(&button, QEvent::MouseButtonRelease);
  EXPECT_EQ(clicks, 1);
}

TEST(TreeItemTest, SelectionSwitchesIconAndTextColour) {
  ThemeFolder themes;
  TvgImageTreeViewItem item;
  EXPECT_EQ(item.StaticText(), QStringLiteral("(0)"));
  item.Bitmap = QStringLiteral("bmpWindow_Min");
  item.BitmapHot = QStringLiteral("bmpWindow_Min_Active");
  item.SetText(QStringLiteral("我的笔记"));
  item.SetStaticText(QStringLiteral("(12)"));
  item.UpdateIcon();
  EXPECT_EQ(item.Image()->BitmapResource, QStringLiteral("bmpWindow_Min"));
  EXPECT_EQ(item.TextControl()->EffectiveColor().rgba(), 0xFF333333u);
  item.SetIsSelected(true);
  EXPECT_EQ(item.Image()->BitmapResource, QStringLiteral("bmpWindow_Min_Active"));
  EXPECT_EQ(item.TextControl()->EffectiveColor(), QColor(Qt::white));
  item.SwitchSelectedFontColor = false;
  item.SetIsSelected(false);
  EXPECT_EQ(item.TextControl()->EffectiveColor(), QColor(Qt::white)) << "colour left as it was";
  EXPECT_EQ(FindVgObject(&item, QStringLiteral("STATICTEXT")), item.StaticTextControl());
}

TEST(ControlsPaintTest, EveryControlPaintsInEveryStateAndLook) {
  ThemeFolder themes;
  WriteText(themes.Path + "Blue/Schemas.ini", "[brWindowBackground]\nColor=FFFFFF\n");
  WriteText(themes.Path + "black/Schemas.ini",
            "[brTextBoxBorderActive]\nColor=000000\n[brWindowBackground]\nColor=000000\n");
  QWidget window;
  window.resize(300, 200);
  auto *hotKey = new TvgHotKeyEditBox(&window);
  hotKey->HotKeyDown(0x46, 2);
  auto *tree = new TvgImageTreeViewItem(&window);
  tree->SetIsSelected(true);
  auto *text = new TvgHighlightText(&window);
  text->SetText(QStringLiteral("abcab"));
  text->SetKeywords(QStringLiteral("ab"));
  new TvgImageButton(&window);
  new TvgMiniButton(&window);
  auto *state = new TvgBitmapStateButton(&window);
  state->Bitmap = QStringLiteral("bmpWindow_Close");
  state->IsPressed = true;
  auto *rect = new TvgRectangle(&window);
  rect->FillResource = QStringLiteral("brWindowBackground");
  rect->StrokeResource = QStringLiteral("brNoSuchBrush");
  rect->SetAlign(TvgAlign::Client);
  window.show();
  std::vector<QImage> looks;
  for (const char *theme : {"Blue", "black"}) {
    themes.Module->SetTheme(QLatin1String(theme));
    hotKey->setFocus();
    const QImage picture = window.grab().toImage();
    ASSERT_FALSE(picture.isNull()) << theme;
    looks.push_back(picture);
  }
  EXPECT_NE(looks[0], looks[1]) << "the look's colours reach the painting";
}

} // namespace
