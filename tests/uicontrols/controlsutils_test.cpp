// The menu builder, the sync animation and the opening of outside links:
// a menu becomes rows of the client's pop-up with the right sizes and
// handlers; the animation steps through its strip and dies with its
// control; a link is opened only when it is a web address or a file of the
// account.
#include "uifixture.h"

#include "ui/controls/quivet_utils_controls.h"
#include "ui/controls/qvopenlink.h"
#include "ui/controls/tsyncanimation.h"
#include "ui/controls/tvgmenus.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QUrl>
#include <QVariantAnimation>

#include <gtest/gtest.h>

using namespace uitest;

namespace {

// Only direct child widgets count, in the order they were made, so rows[i] is the i-th row built;
// children that are not widgets are dropped.
QList<QWidget *> Rows(TvgMenuPopup *APopup) {
  QList<QWidget *> rows;
  for (QObject *child : APopup->children())
    if (auto *widget = qobject_cast<QWidget *>(child))
      rows << widget;
  return rows;
}

// Checks the popup's layout in numbers, then that each row keeps its shortcut text, its tag, its
// menu item and its click handler.
TEST(MenuBuilderTest, RowsAndSeparatorsGiveThePopupItsSize) {
  // Stays in scope for the whole test, because CreateVgPopupMenu returns null when there is no
  // theme module.
  ThemeFolder themes;
  QMenu menu;
  int clicked = 0;
  AddMenuItem(&menu, QStringLiteral("New"), QStringLiteral("Ctrl+N"), [&clicked] { ++clicked; });
  AddMenuItem(&menu, QStringLiteral("-"), {}, {});
  QAction *remove = AddMenuItemWithTag(&menu, QStringLiteral("Delete"), {}, 7, {});
  // The test owns the popup. It is declared after the menu and so destroyed before it, while the
  // actions its rows point to still exist.
  std::unique_ptr<TvgMenuPopup> popup(CreateVgPopupMenu(nullptr, &menu, nullptr));
  ASSERT_NE(popup, nullptr);
  // Two rows of 24 and a separator of 3, plus 6 and 10 of fixed space, give 67.
  EXPECT_EQ(popup->size(), QSize(188, 6 + 24 + 3 + 24 + 10));
  const QList<QWidget *> rows = Rows(popup.get());
  ASSERT_EQ(rows.size(), 3);
  // Rows stack without gaps: the first ends at 8 + 24 = 32, the separator takes 32 to 35 with its
  // 1 high line in the middle at 33, and the last row ends at 59, which leaves 8 below it. The
  // line is 188 - 31 - 11 = 146 wide.
  EXPECT_EQ(rows[0]->geometry(), QRect(0, 8, 188, 24)) << "the first row has 8 above it";
  EXPECT_EQ(rows[1]->geometry(), QRect(31, 33, 188 - 31 - 11, 1));
  EXPECT_EQ(rows[2]->geometry(), QRect(0, 35, 188, 24));
  auto *hint = FindVgObject(rows[0], QStringLiteral("righthint"));
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(static_cast<TvgText *>(hint)->Text(), QStringLiteral("Ctrl+N"));
  // An item without a shortcut gets no hint object, not an empty one, so code that looks it up
  // must expect null.
  EXPECT_EQ(FindVgObject(rows[2], QStringLiteral("righthint")), nullptr);
  EXPECT_EQ(rows[2]->property("Tag").toInt(), 7);
  EXPECT_EQ(static_cast<TvgBitmapMenuButton *>(rows[2])->MenuItem, remove);

  static_cast<TvgBitmapMenuButton *>(rows[0])->Click();
  EXPECT_EQ(clicked, 1);
}

// A hidden item makes no row, yet it still counts as the first: the next row starts at 0 instead
// of 8. The height keeps its fixed 6 and 10, so one row gives 40.
TEST(MenuBuilderTest, AHiddenFirstItemLeavesTheNextRowWithoutTopSpace) {
  ThemeFolder themes;
  QMenu menu;
  AddMenuItem(&menu, QStringLiteral("Hidden"), {}, {})->setVisible(false);
  AddMenuItem(&menu, QStringLiteral("Open"), {}, {});
  std::unique_ptr<TvgMenuPopup> popup(CreateVgPopupMenu(nullptr, &menu, nullptr));
  ASSERT_EQ(Rows(popup.get()).size(), 1);
  EXPECT_EQ(Rows(popup.get())[0]->geometry(), QRect(0, 0, 188, 24));
  EXPECT_EQ(popup->height(), 6 + 24 + 10);
}

TEST(MenuBuilderTest, ActionItemsAndSubMenus) {
  ThemeFolder themes;
  QMenu menu;
  QAction sync(QStringLiteral("同步"));
  int synced = 0;
  QObject::connect(&sync, &QAction::triggered, [&synced] { ++synced; });
  AddActionMenuItem(&menu, QStringLiteral("Sync"), {}, &sync);
  QAction *move = AddMenuItem(&menu, QStringLiteral("Move to"), {}, {});
  int target = 0;
  // The parent item was added without a menu; adding a sub item gives it one, which is checked
  // below.
  AddSubMenuItem(move, QStringLiteral("Inbox"), {}, 3, [&target] { target = 3; });
  std::unique_ptr<TvgMenuPopup> popup(CreateVgPopupMenu(nullptr, &menu, nullptr));
  const QList<QWidget *> rows = Rows(popup.get());
  ASSERT_EQ(rows.size(), 2);
  auto *syncRow = static_cast<TvgBitmapMenuButton *>(rows[0]);
  EXPECT_EQ(syncRow->Text, QStringLiteral("同步")) << "the action's caption wins";
  // Clicking the row has to trigger the outside action itself, since the counter hangs on that
  // action's signal and on nothing in the menu.
  syncRow->Click();
  EXPECT_EQ(synced, 1);
  ASSERT_NE(move->menu<QMenu *>(), nullptr);
  // The sub menu's action is triggered directly, so this covers the handler's wiring and not the
  // opening of a sub popup.
  move->menu<QMenu *>()->actions().first()->trigger();
  EXPECT_EQ(target, 3);
}

// No ThemeFolder may be alive here. The other tests keep theirs local, so it is gone by the time
// this one runs.
TEST(MenuBuilderTest, NoPopupWithoutTheThemeModule) {
  QMenu menu;
  AddMenuItem(&menu, QStringLiteral("New"), {}, {});
  EXPECT_EQ(CreateVgPopupMenu(nullptr, &menu, nullptr), nullptr);
}

TEST(MenuBuilderTest, TheItemAnimationPlaysBothWays) {
  QWidget button;
  auto *animation = new QVariantAnimation(&button);
  // The animation is a child of the button and carries this object name; the test never passes it
  // to PlayMenuItemAnimation, which has to find it from the button.
  animation->setObjectName(QStringLiteral("animation"));
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  // A length above zero matters: an animation of no length would end at once and the Running check
  // would fail.
  animation->setDuration(1000);
  PlayMenuItemAnimation(&button, true);
  EXPECT_EQ(animation->direction(), QAbstractAnimation::Backward);
  EXPECT_EQ(animation->state(), QAbstractAnimation::Running);
  PlayMenuItemAnimation(&button, false);
  EXPECT_EQ(animation->direction(), QAbstractAnimation::Forward);
}

// A strip of 16 frames, 36 wide each, frame i filled with grey level 10 * i.
QPixmap Strip() {
  QPixmap strip(16 * 36, 36);
  QPainter painter(&strip);
  // Each grey is different, so one pixel tells which frame is shown: frame 3 covers x from 108 to
  // 143 and has grey 30.
  for (int i = 0; i < 16; ++i)
    painter.fillRect(i * 36, 0, 36, 36, QColor(10 * i, 10 * i, 10 * i));
  return strip;
}

TEST(SyncAnimationTest, StepsOneFramePerTickAndWrapsAfterTheLast) {
  TvgImage icon;
  // The icon is the animation's parent and deletes it, so there is no delete here.
  auto *animation = new TSyncAnimation(&icon);
  animation->PropertyName = QStringLiteral("Bitmap");
  animation->AnimationCount = 16;
  animation->AnimationBitmap = Strip();
  // 17 ticks cover one full round and the wrap: tick 0 shows frame 0, tick 15 the last frame, and
  // tick 16 shows frame 0 again.
  for (int tick = 0; tick < 17; ++tick) {
    animation->ProcessFrame();
    const int frame = tick % 16;
    ASSERT_EQ(animation->Index(), frame);
    // The size comes first as a hard check, because an empty picture has no centre pixel to read.
    ASSERT_EQ(icon.Bitmap.size(), QSize(36, 36));
    EXPECT_EQ(CentreColor(icon.Bitmap), QColor(10 * frame, 10 * frame, 10 * frame));
  }
}

TEST(SyncAnimationTest, ADottedPathLeadsToTheIconAndAGoneIconIsLeftAlone) {
  QObject button;
  auto icon = std::make_unique<TvgImage>();
  // The first part of the path is read from this property as an object, the second part is then a
  // property of that object.
  button.setProperty("Icon", QVariant::fromValue<QObject *>(icon.get()));
  TSyncAnimation animation(&button);
  animation.PropertyName = QStringLiteral("Icon.Bitmap");
  animation.AnimationCount = 16;
  animation.AnimationBitmap = Strip();
  animation.ProcessFrame();
  animation.ProcessFrame();
  EXPECT_EQ(CentreColor(icon->Bitmap), QColor(10, 10, 10));
  // The button and the animation live on after the icon. The next tick must leave the index at 1,
  // where two ticks had brought it, instead of counting on.
  icon.reset();
  animation.ProcessFrame();
  EXPECT_EQ(animation.Index(), 1) << "nothing to animate";

  TSyncAnimation empty(&button);
  empty.PropertyName = QStringLiteral("Bitmap");
  empty.AnimationCount = 0;
  empty.ProcessFrame();
  // With no frames the index keeps its starting value of -1, the same value from which a first
  // tick leads to frame 0.
  EXPECT_EQ(empty.Index(), -1);
}

TEST(SyncAnimationTest, TheTickEndsWithItsControl) {
  auto icon = std::make_unique<TvgImage>();
  QPointer<TSyncAnimation> animation = new TSyncAnimation(icon.get());
  animation->PropertyName = QStringLiteral("Bitmap");
  animation->AnimationCount = 16;
  animation->AnimationBitmap = Strip();
  // The tick is switched on first, so the icon is destroyed while the animation is enabled and not
  // merely idle.
  animation->SetEnabled(true);
  ASSERT_TRUE(animation->Enabled());
  icon.reset();
  EXPECT_TRUE(animation.isNull()) << "the animation and its timer went with the icon";
}

TEST(OpenLinkTest, OnlyWebAddressesAndFilesOfTheAccountAreOpened) {
  const QString root = qvtest::makeTempDir(QStringLiteral("links"));
  const QString account = root + QStringLiteral("/account");
  QDir().mkpath(account + QStringLiteral("/attach"));
  // The space in the name shows that a file target is handed on as a plain path, while a web
  // address gets %20.
  const QString picture = account + QStringLiteral("/attach/a b.png");
  WriteText(picture, "png");
  WriteText(account + QStringLiteral("/attach/run.desktop"), "[Desktop Entry]");
  WriteText(account + QStringLiteral("/attach/tool.sh"), "#!/bin/sh");
  // This one is refused with its execute bit set; run.desktop above has no such bit and is refused
  // all the same.
  QFile::setPermissions(account + QStringLiteral("/attach/tool.sh"),
                        QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  WriteText(root + QStringLiteral("/secret.txt"), "x");
  // The link lies inside the account but its target does not, so comparing the path's beginning
  // alone would let it pass.
  QFile::link(root + QStringLiteral("/secret.txt"), account + QStringLiteral("/attach/link.txt"));

  // Expected is the exact text the opener must receive: trimmed, with the scheme in lower case,
  // and with a file URL turned into a path. In the case with two "..", the path climbs from attach
  // to root and names secret.txt, which does exist, so it is not refused for being absent.
  const struct {
    QString Text;
    QString Expected; // empty: refused
  } cases[] = {
      {QStringLiteral("https://example.org/a?b=c d"),
       QStringLiteral("https://example.org/a?b=c%20d")},
      {QStringLiteral(" HTTP://example.org/ "), QStringLiteral("http://example.org/")},
      {picture, picture},
      {QUrl::fromLocalFile(picture).toString(), picture},
      {QStringLiteral("javascript:alert(1)"), {}},
      {QStringLiteral("ftp://example.org/x"), {}},
      {QStringLiteral("http:///nohost"), {}},
      {QStringLiteral("file:///etc/passwd"), {}},
      {account + QStringLiteral("/attach/../../secret.txt"), {}},
      {account + QStringLiteral("/attach/link.txt"), {}},
      {account + QStringLiteral("/attach"), {}},
      {account + QStringLiteral("/attach/run.desktop"), {}},
      {account + QStringLiteral("/attach/tool.sh"), {}},
      {QStringLiteral("attach/a b.png"), {}},
      {QStringLiteral("-e"), {}},
      {{}, {}},
  };
  for (const auto &c : cases) {
    QStringList opened;
    // The callback stands in for the desktop's opener, so nothing is launched. The list also
    // catches a target opened twice, or opened although the result is false.
    const bool ok = OpenUntrustedLink(c.Text, account,
                                      [&opened](const QString &ATarget) { opened << ATarget; });
    EXPECT_EQ(ok, !c.Expected.isEmpty()) << c.Text.toStdString();
    EXPECT_EQ(opened, c.Expected.isEmpty() ? QStringList() : QStringList{c.Expected})
        << c.Text.toStdString();
  }
}

} // namespace
