/*
 * Checks TNoteHotKeyMgr from the key texts in the settings to the commands it posts. The
 * HotKeyFixture tests give it a FakeGrabber in place of the system: UpdateHotKeys registers the
 * user's keys there, press() hands an entry's atom back to the manager, and commands() reads what
 * reached the DesktopApp. The HotKeyX11 tests use real grabs and key presses instead and are
 * skipped unless their environment variable is set.
 */
#include "desktop/notehotkeymgr.h"

#include "desktopfixture.h"
#include "signedinsession.h"
#include "stubquivetuser.h"
#include "testenv.h"

#include "base/settings/tusersettings.h"
#include "platform/quivetappcmd.h"

#include "xkeys.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Records registrations; combinations in `taken` belong to another program.
struct FakeGrabber : THotKeyGrabber {
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> held;
  std::vector<std::pair<uint32_t, uint32_t>> taken;
  // Refuses only what is in `taken`. A combination already held under another id is accepted, so
  // keeping its own entries apart is left to the manager.
  bool Register(uint32_t AId, uint32_t AMod, uint32_t AVK) override {
    for (const auto &t : taken)
      if (t == std::make_pair(AMod, AVK))
        return false;
    held[AId] = {AMod, AVK};
    return true;
  }
  void Unregister(uint32_t AId) override { held.erase(AId); }
};

struct HotKeyUser : StubQuivetUser {
  HotKeyUser() : StubQuivetUser(nullptr) {}
  TUserSettings settings;
  bool locked = false;
  PUserSettings GetUserSetting() override { return &settings; }
  TLocalLockStatus GetLocalLockStatus() override {
    return locked ? TLocalLockStatus::locked : lockNone;
  }
  QString GetLocalPasswordChecksum() override { return QStringLiteral("set"); }
};

struct HotKeyFixture : ::testing::Test {
  qvtest::DesktopApp app;
  qvtest::SignedInSession session{&app};
  HotKeyUser user;
  // The manager owns the grabber; this pointer only looks into it and is valid as long as mgr
  // lives. It must stay declared before mgr, whose initializer uses it.
  FakeGrabber *grabber = new FakeGrabber;
  TNoteHotKeyMgr mgr{&app, std::unique_ptr<THotKeyGrabber>(grabber)};

  void SetUp() override {
    app.BaseAppData().UserSession = &session;
    session.User = &user;
  }
  // The session is declared after app and so destroyed before it; app must not keep the pointer.
  void TearDown() override { app.BaseAppData().UserSession = nullptr; }

  // Presses the entry's key as the system would report it.
  void press(const char *name) {
    const int index = mgr.IndexOfByName(QLatin1String(name));
    ASSERT_GE(index, 0) << name;
    mgr.HotKeyPressed(mgr.Item(index).Atom);
  }
  std::vector<int32_t> commands() const {
    std::vector<int32_t> out;
    for (const auto &p : app.posted())
      if (p.msg == qvplatform::QuivetAppCmd)
        out.push_back(p.wParam);
    return out;
  }
};

// Modifiers add up as bits: Alt 1, Ctrl 2, Shift 4, Win 8, so ctrl+shift gives 2 + 4 = 6 and all
// four give 15. Case and order do not matter. A text without a usable key, such as Ctrl+Space,
// keeps its modifiers and yields key 0.
TEST(HotKeyText, Parses) {
  const struct {
    const char *text;
    uint32_t mods, key;
  } cases[] = {
      {"ctrl+shift+f11", 6, 122},
      {"Win+N", 8, 78},
      {"Alt+Num+", 1, 107},
      {"F5", 0, 116},
      {"", 0, 0},
      {"Ctrl+", 2, 0},
      {"Ctrl+Space", 2, 0},
      {"Shift+Ctrl+Alt+Win+/", 15, 191},
      {"ALT+pageup", 1, 33},
      {"Win+\\", 8, 220},
  };
  for (const auto &c : cases) {
    // Preset to a value that no case expects, so an output left unwritten fails the test, also for
    // the empty text.
    uint32_t mods = 99, key = 99;
    ParseHotKeyText(QString::fromLatin1(c.text), mods, key);
    EXPECT_EQ(mods, c.mods) << c.text;
    EXPECT_EQ(key, c.key) << c.text;
  }
}

TEST_F(HotKeyFixture, TheFourKeysPostTheirCommands) {
  user.settings.HotKeyShowQuivet = QStringLiteral("ctrl + shift + f11");
  mgr.UpdateHotKeys(&user);
  ASSERT_EQ(mgr.Count(), 4);
  EXPECT_EQ(grabber->held.size(), 4u);
  for (const char *name :
       {"Quivet.Switch", "Quivet.CaptureScreen", "Quivet.NewNote", "Quivet.Search"})
    press(name);
  EXPECT_EQ(commands(), (std::vector<int32_t>{qvplatform::QuivetAppCmd_SwitchFunctionForm,
                                              qvplatform::QuivetAppCmd_CaptureScreen,
                                              qvplatform::QuivetAppCmd_HotKeyNewNote,
                                              qvplatform::QuivetAppCmd_HotKeySearch}));
  mgr.UpdateHotKeys(nullptr);
  EXPECT_EQ(mgr.Count(), 4);
}

TEST_F(HotKeyFixture, ASettingWithoutAKeyRegistersNothing) {
  user.settings.HotKeyShowQuivet = QStringLiteral("Ctrl+");
  user.settings.HotKeyNewNote = QStringLiteral("Ctrl+Space");
  user.settings.HotKeySearch = QString();
  mgr.UpdateHotKeys(&user);
  EXPECT_EQ(mgr.Count(), 1); // the capture key only
  EXPECT_EQ(grabber->held.size(), 1u);

  // An entry whose key is removed lets go of it and stays listed.
  user.settings.HotKeyCaptureScreen = QStringLiteral("Win+");
  mgr.UpdateHotKeys(&user);
  EXPECT_EQ(mgr.Count(), 1);
  EXPECT_TRUE(grabber->held.empty());
  EXPECT_FALSE(mgr.Item(0).IsActive);
  user.settings.HotKeyCaptureScreen = QStringLiteral("Win+C");
  mgr.UpdateHotKeys(&user);
  EXPECT_TRUE(mgr.Item(0).IsRegistered);
}

TEST_F(HotKeyFixture, TwoEntriesNeverShareACombination) {
  mgr.UpdateHotKeys(&user);
  ASSERT_EQ(mgr.Count(), 4);
  // On the first add and on a re-registration alike.
  EXPECT_FALSE(mgr.AddOrUpdateHotKey(QStringLiteral("Other"), {}, QStringLiteral("Win+N")));
  // Win+N already belongs to Quivet.NewNote. FakeGrabber would accept it again, so both refusals
  // come from the manager: AddOrUpdateHotKey returns false where AddHotKey throws.
  EXPECT_THROW(mgr.AddHotKey(QStringLiteral("Other"), {}, QStringLiteral("Win+N")),
               std::runtime_error);
  // Search now asks for the combination of Switch. The count stays at four, so the clash costs no
  // entry its registration, and the press posts a single command, that of Switch.
  user.settings.HotKeySearch = user.settings.HotKeyShowQuivet;
  mgr.UpdateHotKeys(&user);
  EXPECT_EQ(grabber->held.size(), 4u);
  press("Quivet.Switch");
  EXPECT_EQ(commands(), std::vector<int32_t>{qvplatform::QuivetAppCmd_SwitchFunctionForm});
}

TEST_F(HotKeyFixture, ATakenCombinationIsNotKeptAndTriedAgain) {
  // Modifier 8 is Win, so this is the key of Quivet.NewNote. An entry refused on its first add is
  // not listed at all, unlike one whose key is removed later, and the next update adds it once the
  // key is free.
  grabber->taken = {{8, 'N'}};
  mgr.UpdateHotKeys(&user);
  EXPECT_EQ(mgr.Count(), 3);
  EXPECT_LT(mgr.IndexOfByName(QStringLiteral("Quivet.NewNote")), 0);
  grabber->taken.clear();
  mgr.UpdateHotKeys(&user);
  EXPECT_EQ(mgr.Count(), 4);
}

TEST_F(HotKeyFixture, DisabledOrLockedKeysRevealNothing) {
  mgr.UpdateHotKeys(&user);
  mgr.SetEnabled(false);
  press("Quivet.Switch");
  EXPECT_TRUE(commands().empty());
  mgr.SetEnabled(true);
  // While locked, both keys pressed here post ShowOrLogin in place of their own commands.
  user.locked = true;
  press("Quivet.Switch");
  press("Quivet.NewNote");
  EXPECT_EQ(commands(), (std::vector<int32_t>{qvplatform::QuivetAppCmd_ShowOrLogin,
                                              qvplatform::QuivetAppCmd_ShowOrLogin}));
}

TEST_F(HotKeyFixture, NamesCountTheirFirst32Characters) {
  const QString longName(40, u'n');
  ASSERT_TRUE(mgr.AddHotKey(longName, {}, QStringLiteral("F5")));
  // 40 characters are cut to 32. The name looked up has 37 and differs only in case and after the
  // 32nd character, so it finds the same entry.
  EXPECT_EQ(mgr.Item(0).Name.size(), 32);
  EXPECT_EQ(mgr.IndexOfByName(QString(32, u'N') + QStringLiteral("other")), 0);
}

// The X11 grabs, pressed through the XTest extension on the virtual display
// that the desktop_hotkeys test starts.  Key symbols: Num_Lock 0xff7f,
// Control_L 0xffe3, Shift_L 0xffe1, F9 0xffc6, F11 0xffc8.
struct HotKeyX11 : ::testing::Test {
  void SetUp() override {
    if (!qEnvironmentVariableIsSet("QVTEST_X11_HOTKEYS"))
      GTEST_SKIP() << "runs on the virtual display of the desktop_hotkeys test";
    ASSERT_TRUE(keys.connected());
  }
  qvtest::XKeys keys;
};

TEST_F(HotKeyX11, APressedKeyPostsItsCommandWithNumLockOn) {
  qvtest::DesktopApp app;
  HotKeyUser user;
  TNoteHotKeyMgr mgr(&app);
  mgr.UpdateHotKeys(&user);
  ASSERT_GE(mgr.IndexOfByName(QStringLiteral("Quivet.Switch")), 0);
  // Num Lock counts as a modifier in X11 and a grab matches the exact modifier state, so a grab of
  // plain Ctrl+Shift+F11 alone would miss the press that follows. The last line of the test
  // presses Num Lock again to switch it back for later tests.
  keys.press({0xff7f});
  keys.press({0xffe3, 0xffe1, 0xffc8});
  ASSERT_TRUE(qvtest::waitUntil([&] { return !app.posted().empty(); }));
  EXPECT_EQ(app.posted().front().wParam, qvplatform::QuivetAppCmd_SwitchFunctionForm);
  keys.press({0xff7f});
}

// X refuses a passive grab that another client already holds. The F10 grab after it shows that
// such a refusal does not spoil the connection for further keys.
TEST_F(HotKeyX11, AKeyHeldByAnotherClientIsNotRegistered) {
  keys.grabWithCtrl(0xffc6);
  TX11HotKeys grabs;
  ASSERT_TRUE(grabs.HasDisplay());
  EXPECT_FALSE(grabs.Register(1, 2, 120)); // Ctrl+F9
  EXPECT_TRUE(grabs.Register(2, 2, 121));  // Ctrl+F10
  EXPECT_FALSE(grabs.Register(3, 2, 0));   // no key: never AnyKey
}

} // namespace

namespace {

// The settings' check: a combination another program holds is refused, one
// of the manager's own keys or a free one is accepted, and the probe lets
// the free key go again.
TEST_F(HotKeyFixture, CanRegisterTellsAKeyAnotherProgramHolds) {
  grabber->taken.push_back({2, 'Q'});
  ASSERT_TRUE(mgr.AddHotKey(QStringLiteral("Own"), nullptr, QStringLiteral("Ctrl+Alt+W")));
  // Counts the registration of Own, whose combination passes the check below although it is
  // already held.
  const size_t held = grabber->held.size();
  EXPECT_FALSE(mgr.CanRegister(QStringLiteral("Ctrl+Q")));
  EXPECT_TRUE(mgr.CanRegister(QStringLiteral("Ctrl+Alt+W")));
  EXPECT_TRUE(mgr.CanRegister(QStringLiteral("Ctrl+F9")));
  EXPECT_FALSE(mgr.CanRegister(QStringLiteral("Ctrl+"))) << "no key";
  EXPECT_EQ(grabber->held.size(), held) << "the probe holds nothing";
}

} // namespace
