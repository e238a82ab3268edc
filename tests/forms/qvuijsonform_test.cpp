// The .jui loader: good and bad files, keys, lookups, and the controllers'
// buttons and modal results.
#include "ui/forms/qvuijsonform.h"

#include "formsfixture.h"
#include "ui/forms/juialign.h"
#include "ui/forms/juicontrols.h"
#include "ui/forms/juijson.h"
#include "ui/forms/juiwindow.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTimer>

using namespace qvtest;

namespace {

// Counts the after-load hook.
class CountingCtrl : public TConfirmDialogJuiCtrl {
public:
  using TConfirmDialogJuiCtrl::TConfirmDialogJuiCtrl;
  void AfterLoadJui() override { ++AfterLoads; }
  bool DoButtonClickEvent(const QString &AButtonName) override {
    Clicked << AButtonName;
    return TConfirmDialogJuiCtrl::DoButtonClickEvent(AButtonName);
  }
  int AfterLoads = 0;
  QStringList Clicked;
};

class JuiLoaderTest : public ::testing::Test {
protected:
  JuiLoaderTest() {
    fForm = new TJuiDialogForm(&fApp, nullptr);
    fCtrl = new CountingCtrl(fForm, &fApp, true);
    fForm->SetFormCtrl(fCtrl);
  }
  ~JuiLoaderTest() override { delete fForm; }

  bool Load(const QByteArray &AText) {
    const QString file = fApp.Themes() + QStringLiteral("default/zh_cn/Test.jui");
    WriteFile(file, AText);
    return fCtrl->LoadFromJUI(fForm->ClientLayout(), fApp.Themes(), file);
  }
  template <class T> T *Find(const char *AName) {
    return qobject_cast<T *>(fCtrl->FindVgObject(QString::fromLatin1(AName)));
  }

  FormsTestApp fApp;
  TJuiDialogForm *fForm;
  CountingCtrl *fCtrl;
};

TEST_F(JuiLoaderTest, BadFilesGiveAnErrorAndNoHookUnlessTheyParsed) {
  struct Case {
    const char *name;
    QByteArray text; // empty name of file: no file at all
    bool exists;
    int hooks;
    const char *error;
  };
  const Case cases[] = {
      {"missing", {}, false, 0, "no such file"},
      {"empty", "  \n", true, 0, "empty"},
      {"syntax", "{\"a\": {\"type\": \"text\",}", true, 0, "line 1"},
      {"array", "[1,2]", true, 1, "does not hold a JSON object"},
  };
  for (const Case &c : cases) {
    fCtrl->AfterLoads = 0;
    const QString file =
        fApp.Themes() + QStringLiteral("default/zh_cn/%1.jui").arg(QLatin1String(c.name));
    if (c.exists)
      WriteFile(file, c.text);
    EXPECT_FALSE(fCtrl->LoadFromJUI(fForm->ClientLayout(), fApp.Themes(), file)) << c.name;
    EXPECT_EQ(fCtrl->AfterLoads, c.hooks) << c.name;
    EXPECT_TRUE(fCtrl->LoadError().contains(QLatin1String(c.error)))
        << c.name << ": " << fCtrl->LoadError().toStdString();
  }
  EXPECT_TRUE(fForm->ClientLayout()->findChildren<QWidget *>().isEmpty());
}

TEST_F(JuiLoaderTest, ABadControlNameStopsTheVisitButKeepsWhatWasMade) {
  // Visited in this order: txtA, 1bad, after.
  ASSERT_GT(JuiMemberHash(QStringLiteral("txtA")), JuiMemberHash(QStringLiteral("1bad")));
  ASSERT_GT(JuiMemberHash(QStringLiteral("1bad")), JuiMemberHash(QStringLiteral("after")));
  EXPECT_TRUE(Load("{\"after\": {\"type\": \"rect\"}, \"1bad\": {\"type\": \"text\"},"
                   " \"txtA\": {\"type\": \"text\"}}"));
  EXPECT_EQ(fCtrl->AfterLoads, 1);
  EXPECT_TRUE(Find<TvgQVJuiText>("txtA"));
  EXPECT_FALSE(fCtrl->FindVgObject(QStringLiteral("1bad")));
  EXPECT_FALSE(fCtrl->FindVgObject(QStringLiteral("after")));
  EXPECT_TRUE(Load("{\"twin\": {\"type\": \"text\"}, \"box\": {\"type\": \"layout\","
                   " \"TWIN\": {\"type\": \"rect\"}}}"))
      << "a name repeated under another parent is fine";
}

TEST_F(JuiLoaderTest, TypeWordsAndTheirClasses) {
  ASSERT_TRUE(Load(R"({
    "t1": {"type": " TEXT "}, "t2": {"Type": "text"}, "t3": {"type": "nothing"},
    "r": {"type": "rect"}, "i": {"type": "image"}, "e": {"type": "edit"},
    "n": {"type": "numedit"}, "c": {"type": "checkbox"}, "cb": {"type": "combobox"},
    "l": {"type": "layout"}, "a": {"type": "aniindicator"}, "tb": {"type": "trackbar"},
    "m": {"type": "memo", "inner": {"type": "text"}}, "w": {"type": "browser", "url": "about:blank"},
    "b1": {"type": "button", "image": "ok.png"}, "b2": {"type": "button", "color": "FF112233"},
    "b3": {"type": "button", "text": "OK"}
  })"));
  EXPECT_TRUE(Find<TvgQVJuiText>("t1")) << "type words in any case";
  EXPECT_FALSE(fCtrl->FindVgObject(QStringLiteral("t2"))) << "the member must be spelled type";
  EXPECT_FALSE(fCtrl->FindVgObject(QStringLiteral("t3")));
  EXPECT_TRUE(Find<TvgQVJuiRect>("r"));
  EXPECT_TRUE(Find<TvgQVJuiImage>("i"));
  EXPECT_TRUE(Find<TvgQVJuiTextBox>("e"));
  EXPECT_TRUE(Find<TvgQVJuiNumTextBox>("n"));
  EXPECT_TRUE(Find<TvgQVJuiCheckBox>("c"));
  EXPECT_TRUE(Find<TvgQVJuiComboTextBox>("cb"));
  EXPECT_TRUE(Find<TvgQVJuiLayout>("l"));
  EXPECT_TRUE(Find<TvgQVJuiAniIndicator>("a"));
  EXPECT_TRUE(Find<TvgQVJuiTrackBar>("tb"));
  EXPECT_TRUE(Find<TvgQVJuiMemo>("m"));
  EXPECT_FALSE(fCtrl->FindVgObject(QStringLiteral("inner"))) << "a memo ignores nested objects";
  ASSERT_TRUE(Find<TvgQVJuiBrowser>("w"));
  EXPECT_EQ(Find<TvgQVJuiBrowser>("w")->Url(), QStringLiteral("about:blank"));
  EXPECT_TRUE(Find<TJuiBitmapStateButton>("b1"));
  ASSERT_TRUE(Find<TvgQVJuiRect>("b2"));
  EXPECT_EQ(Find<TvgQVJuiRect>("b2")->FillColor(), QColor(0x11, 0x22, 0x33));
  ASSERT_TRUE(Find<TvgQVJuiButton>("b3"));
  ASSERT_TRUE(Find<TvgQVJuiButton>("b3")->ButtonText());
  EXPECT_EQ(Find<TvgQVJuiButton>("b3")->ButtonText()->Text(), QStringLiteral("OK"));
}

TEST_F(JuiLoaderTest, CommonKeys) {
  ASSERT_TRUE(Load(R"({
    "width": 400, "height": 300, "caption": "标题", "code": "X1", "height2": 120,
    "w": {"type": "rect", "width": 50, "align": "client"},
    "v1": {"type": "rect", "visible": "False"}, "v2": {"type": "rect", "visible": 0},
    "v3": {"type": "rect", "visible": false}, "v4": {"type": "rect", "visible": "no"},
    "m4": {"type": "rect", "margin": "[1,2,3,4]"}, "m3": {"type": "rect", "margin": "1,2,3"},
    "p": {"type": "layout", "left": 10, "top": "20px", "width": "x", "opacity": "0.5",
          "enabled": "false", "hittest": "true"},
    "big": {"type": "rect", "width": "99999999999", "left": -99999999999}
  })"));
  EXPECT_EQ(fForm->size(), QSize(400, 300));
  EXPECT_EQ(fForm->windowTitle(), QStringLiteral("标题"));
  EXPECT_EQ(fForm->FormCode(), QStringLiteral("X1"));
  EXPECT_EQ(fForm->Height2(), 120);
  EXPECT_EQ(fForm->FormJuiCode(), QStringLiteral("Test.jui"));
  QWidget *w = fCtrl->FindVgObject(QStringLiteral("w"));
  EXPECT_EQ(JuiAlignOf(w), TJuiAlign::Client) << "align is visited after width";
  EXPECT_EQ(w->geometry(), fForm->ClientLayout()->rect());
  for (const char *name : {"v1", "v2", "v3"})
    EXPECT_TRUE(fCtrl->FindVgObject(QLatin1String(name))->isHidden()) << name;
  EXPECT_FALSE(fCtrl->FindVgObject(QStringLiteral("v4"))->isHidden());
  EXPECT_EQ(JuiMarginsOf(fCtrl->FindVgObject(QStringLiteral("m4"))), QMargins(1, 2, 3, 4));
  EXPECT_EQ(JuiMarginsOf(fCtrl->FindVgObject(QStringLiteral("m3"))), QMargins());
  QWidget *p = fCtrl->FindVgObject(QStringLiteral("p"));
  EXPECT_EQ(p->pos(), QPoint(10, 20)) << "leading digits read as the integer";
  EXPECT_EQ(p->width(), 0) << "no digits read as 0";
  EXPECT_FALSE(p->isEnabled());
  EXPECT_FALSE(p->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(p->graphicsEffect());
  QWidget *big = fCtrl->FindVgObject(QStringLiteral("big"));
  EXPECT_EQ(big->width(), 16384) << "absurd sizes are cut";
  EXPECT_EQ(big->x(), -16384);
}

TEST_F(JuiLoaderTest, AlignmentHandsOutTheRestInItsOrder) {
  ASSERT_TRUE(Load(R"({"width": 300, "height": 200,
    "box": {"type": "layout", "align": "client", "padding": "5,5,5,5",
      "top1": {"type": "rect", "align": "top", "height": 30},
      "left1": {"type": "rect", "align": "left", "width": 40, "margin": "0,0,10,0"},
      "rest": {"type": "rect", "align": "client"}}})"));
  fForm->show(); // a hidden window is laid out when it is shown
  EXPECT_EQ(fCtrl->FindVgObject(QStringLiteral("top1"))->geometry(), QRect(5, 5, 290, 30));
  EXPECT_EQ(fCtrl->FindVgObject(QStringLiteral("left1"))->geometry(), QRect(5, 35, 40, 160));
  EXPECT_EQ(fCtrl->FindVgObject(QStringLiteral("rest"))->geometry(), QRect(55, 35, 240, 160));
  fForm->resize(400, 200);
  EXPECT_EQ(fCtrl->FindVgObject(QStringLiteral("rest"))->width(), 340) << "follows the window";
}

TEST_F(JuiLoaderTest, TextKeys) {
  ASSERT_TRUE(Load(R"({
    "a": {"type": "text", "text": "你好", "font-style": "Bold Underline", "color": "FF102030",
          "size": 18, "text-halign": "far", "text-valign": "near"},
    "b": {"type": "text", "font-style": "bold", "text-align": "center", "hover": "FFFF0000"}
  })"));
  auto *a = Find<TvgQVJuiText>("a");
  auto *b = Find<TvgQVJuiText>("b");
  EXPECT_EQ(a->Text(), QStringLiteral("你好"));
  EXPECT_TRUE(a->font().underline());
  EXPECT_FALSE(a->font().bold()) << "underline wins";
  EXPECT_EQ(a->font().pixelSize(), 18);
  EXPECT_EQ(a->FillColor(), QColor(0x10, 0x20, 0x30));
  EXPECT_EQ(a->TextAlignment(), Qt::AlignRight | Qt::AlignTop);
  EXPECT_TRUE(b->font().bold());
  EXPECT_EQ(b->TextAlignment(), Qt::AlignCenter);
  EXPECT_EQ(b->HoverColor(), QColor(0xFF, 0, 0));
  EXPECT_TRUE(b->testAttribute(Qt::WA_TransparentForMouseEvents)) << "texts take no hits";
}

TEST_F(JuiLoaderTest, PicturesComeFromTheThemeThenDefault) {
  QImage red(4, 4, QImage::Format_ARGB32);
  red.fill(Qt::red);
  const QString images = fApp.Themes() + QStringLiteral("default/images/");
  QDir().mkpath(images);
  for (const char *name : {"ok.png", "ok_hover.png", "ok_active.png", "a_hover.b_hover.png"})
    ASSERT_TRUE(red.save(images + QLatin1String(name)));
  ASSERT_TRUE(Load(R"({"ok": {"type": "button", "image": "ok.png"},
                       "ab": {"type": "button", "image": "a.b.png", "hover": "ok.png"},
                       "img": {"type": "image", "src": "../default/images/ok.png"}})"));
  auto *ok = Find<TJuiBitmapStateButton>("ok");
  EXPECT_FALSE(ok->Picture().isNull());
  EXPECT_FALSE(ok->HoverPicture().isNull());
  EXPECT_FALSE(ok->PressedPicture().isNull());
  auto *ab = Find<TJuiBitmapStateButton>("ab");
  EXPECT_TRUE(ab->Picture().isNull()) << "a.b.png does not exist";
  EXPECT_FALSE(ab->HoverPicture().isNull());
  EXPECT_TRUE(Find<TvgQVJuiImage>("img")->Picture().isNull()) << "no way out of the images folder";

  EXPECT_EQ(JuiThemePicture(fApp.Themes(), QStringLiteral("Pink"), QStringLiteral("ok.png")),
            images + QStringLiteral("ok.png"));
  const QString pink = fApp.Themes() + QStringLiteral("Pink/images/ok.png");
  ASSERT_TRUE(red.save((QDir().mkpath(QFileInfo(pink).path()), pink)));
  EXPECT_EQ(JuiThemePicture(fApp.Themes(), QStringLiteral("Pink"), QStringLiteral("ok.png")), pink);
  EXPECT_TRUE(
      JuiThemePicture(fApp.Themes(), QStringLiteral("Pink"), QStringLiteral("none.png")).isEmpty());
}

TEST_F(JuiLoaderTest, ParentFindsTheWindowsOwnPartsButNeverTheFilesControls) {
  auto *own = new QWidget(fForm->ClientLayout());
  own->setObjectName(QStringLiteral("OwnPanel"));
  ASSERT_TRUE(Load(R"({"made": {"type": "layout"},
                       "z1": {"type": "rect", "parent": "made"},
                       "z2": {"type": "rect", "parent": "ownpanel"},
                       "outer": {"type": "layout", "inner": {"type": "text"}}})"));
  EXPECT_EQ(fCtrl->FindVgObject(QStringLiteral("z1"))->parentWidget(), fForm->ClientLayout());
  EXPECT_EQ(fCtrl->FindVgObject(QStringLiteral("z2"))->parentWidget(), own);
  EXPECT_EQ(fCtrl->FindVgObject(QStringLiteral("inner"))->parentWidget(),
            fCtrl->FindVgObject(QStringLiteral("outer")));
  EXPECT_EQ(fCtrl->FindVgObject(QStringLiteral("OWNPANEL")), own) << "found by name in the window";
}

TEST_F(JuiLoaderTest, InputHintOnlyInATextBoxAndHiddenWhileTyping) {
  ASSERT_TRUE(Load(R"({"edt": {"type": "edit", "hint": {"type": "inputhint", "text": "账号"}},
                       "lay": {"type": "layout", "nohint": {"type": "inputhint"}}})"));
  auto *edt = Find<TvgQVJuiTextBox>("edt");
  ASSERT_TRUE(edt->InputHint());
  EXPECT_EQ(edt->InputHint()->Text(), QStringLiteral("账号"));
  EXPECT_FALSE(fCtrl->FindVgObject(QStringLiteral("nohint")));
  fForm->show();
  EXPECT_TRUE(edt->InputHint()->isVisible());
  edt->setText(QStringLiteral("x"));
  EXPECT_FALSE(edt->InputHint()->isVisible());
  fForm->hide();
}

TEST_F(JuiLoaderTest, ATextBoxKeepsItsOwnColours) {
  ASSERT_TRUE(Load(R"({"edt": {"type": "edit", "text": "abc"}})"));
  auto *edt = Find<TvgQVJuiTextBox>("edt");
  EXPECT_EQ(edt->text(), QStringLiteral("abc"));
  edt->setStyleSheet(QStringLiteral("QLineEdit { background: black; }"));
  for (const char *colour : {"#FFFFFF", "#D3DDE6", "#535353", "#B5D5FF"})
    EXPECT_TRUE(edt->styleSheet().contains(QLatin1String(colour))) << colour;
}

TEST_F(JuiLoaderTest, ButtonsReachTheController) {
  ASSERT_TRUE(Load(R"({"btnOk": {"type": "button", "color": "FF3C8DDE"},
                       "btnCancel": {"type": "button", "text": "取消"},
                       "chkKeepSilent": {"type": "checkbox"}})"));
  auto *ok = Find<TvgQVJuiRect>("btnOk");
  QKeyEvent enter(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(ok, &enter);
  EXPECT_EQ(fCtrl->Clicked, QStringList{QStringLiteral("btnOk")})
      << "Enter on a colour button clicks";
  EXPECT_EQ(fForm->ModalResult(), mrOk);
  Find<TvgQVJuiButton>("btnCancel")->click();
  EXPECT_EQ(fForm->ModalResult(), mrCancel);
  EXPECT_FALSE(fCtrl->IsKeepSilent());
  Find<TvgQVJuiCheckBox>("chkKeepSilent")->setChecked(true);
  EXPECT_TRUE(fCtrl->IsKeepSilent());
}

TEST_F(JuiLoaderTest, KeepSilentNeedsACheckBoxOfThatName) {
  ASSERT_TRUE(Load(R"({"chkKeepSilent": {"type": "rect"}})"));
  EXPECT_FALSE(fCtrl->IsKeepSilent());
}

TEST_F(JuiLoaderTest, ModalRunsEndWithTheirButton) {
  ASSERT_TRUE(Load(R"({"btnOk": {"type": "button", "text": "OK"},
                       "btnClose": {"type": "button", "text": "x"}})"));
  const std::pair<const char *, int> runs[] = {
      {"btnOk", mrOk}, {"btnCancel", mrCancel}, {"btnClose", mrClosed}};
  for (const auto &[button, result] : runs) {
    QTimer::singleShot(
        0, fForm, [this, button = button] { fCtrl->DoButtonClickEvent(QLatin1String(button)); });
    EXPECT_EQ(fForm->ShowModalForm(nullptr), result) << button;
    EXPECT_FALSE(fForm->isVisible());
  }
}

TEST_F(JuiLoaderTest, ABrowserViewFollowsItsPanel) {
  TvgQVJuiBrowser::BrowserFactory() = [](TvgQVJuiBrowser *) { return new QWidget; };
  const bool loaded = Load(R"({"webpage": {"type": "browser", "align": "client"}})");
  TvgQVJuiBrowser::BrowserFactory() = nullptr;
  ASSERT_TRUE(loaded);
  auto *browser = Find<TvgQVJuiBrowser>("webpage");
  ASSERT_TRUE(browser->Chromium());
  fForm->resize(320, 240);
  fForm->show();
  EXPECT_EQ(browser->Chromium()->size(), QSize(320, 240));
  fForm->resize(500, 400);
  EXPECT_EQ(browser->Chromium()->size(), QSize(500, 400));
}

// The busy indicator's timer runs only while the indicator can be seen
// turning: a hidden one wakes nobody.
TEST(JuiControls, BusyIndicatorTurnsOnlyWhileShownAndEnabled) {
  TvgQVJuiAniIndicator indicator;
  const auto timers = [&indicator] {
    return QAbstractEventDispatcher::instance()->registeredTimers(&indicator).size();
  };
  EXPECT_EQ(timers(), 0) << "not shown yet";
  indicator.show();
  EXPECT_EQ(timers(), 1);
  indicator.setEnabled(false);
  EXPECT_EQ(timers(), 0);
  indicator.setEnabled(true);
  EXPECT_EQ(timers(), 1);
  indicator.hide();
  EXPECT_EQ(timers(), 0);
}

TEST(JuiLookup, TheThemesFileWinsThenDefault) {
  FormsTestApp app;
  TQVBaseAppPath *path = app.Path();
  const QString themes = app.Themes();
  const QString fallback = themes + QStringLiteral("default/zh_cn/AppAbout.jui");
  EXPECT_EQ(path->GetJuiUrl(QStringLiteral("Pink"), QStringLiteral("AppAbout")), fallback)
      << "named even when missing";
  WriteFile(fallback, "{}");
  WriteFile(themes + QStringLiteral("Pink/zh_cn/AppAbout.jui"), "{}");
  EXPECT_EQ(path->GetJuiUrl(QStringLiteral("Pink"), QStringLiteral("AppAbout")),
            themes + QStringLiteral("Pink/zh_cn/AppAbout.jui"));
  EXPECT_EQ(path->GetJuiUrl(QStringLiteral("Blue"), QStringLiteral("AppAbout")), fallback);
  EXPECT_EQ(path->GetJuiUrl(QString(), QStringLiteral("AppAbout")), fallback);
}

} // namespace
