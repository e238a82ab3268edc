// The settings dialog over the shipped "AppSetting" file, on a real system
// database and a real account store.
#include "dialogs_fixture.h"

#include "base/settings/tusersettings.h"
#include "ui/controls/vg_controls_n.h"
#include "ui/dialogs/tappsettingjuictrl.h"
#include "ui/forms/juicontrols.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QRadioButton>

namespace {

// Fills the controls of the settings dialog, saves or cancels, and compares the dialog's state
// with what is read back from the databases. Reading back matters because a setting can be right
// in memory and still not be written. A refused save must leave an error text, an open dialog and
// unchanged stored values. Hooks stand in for the desktop's folder picker, hot key registration
// and default program, so a test decides what the desktop answers. Opening is done through one of
// several Show calls, which choose the page and the offered tabs.
const QString kDiffer = QStringLiteral("新密码不一致，请重新输入。");
const QString kWrong = QStringLiteral("密码不正确，请重新输入。");

class SettingsTest : public DialogsTest {
protected:
  // The user may be null for a signed-out window; the general view is shown at once. Tests that
  // need another view or early hooks call Open themselves.
  TAppSettingJuiCtrl *OpenSettings(TQVBaseQuivetUser *AUser) {
    TAppSettingJuiCtrl *ctrl = Open<TAppSettingJuiCtrl>(QStringLiteral("AppSetting"), AUser);
    ctrl->ShowAppSetting();
    return ctrl;
  }
  // The checksum is set both in memory and in the account's store, so the dialog and the later
  // readback start from the same lock.
  void SetLock(const QString &APassword) {
    fUser->UserSetting()->LocalPasswordCheckSum = LocalLockPasswordChecksum(APassword);
    SaveUserLockToDB(*fUser->UserSetting(), fUser->LocalStore());
  }
  static void Type(QLineEdit *ABox, const QString &AText) {
    // A missing box is reported, but only this helper is left; the test goes on.
    ASSERT_NE(ABox, nullptr);
    ABox->setText(AText);
  }
};

TEST_F(SettingsTest, ARefusedSaveWritesNothingAndCancelKeepsEverySetting) {
  TAppSettingJuiCtrl *ctrl = OpenSettings(fUser.get());
  TAppSettingJuiData &d = ctrl->Data();
  d.CheckBox_AutoRun->setChecked(true);
  Type(d.Edit_ProxyIP, QStringLiteral("proxy.example.org"));
  Type(d.Edit_UserPwdHint, QStringLiteral("my hint"));
  d.CheckBox_UserConfirmDeleteNote->setChecked(false);
  // The two new passwords differ in the last letter, and this is the one fault among the entries.
  // The valid changes above must be held back with it.
  Type(d.Edit_UserNewPwd, QStringLiteral("abc"));
  Type(d.Edit_UserNewRePwd, QStringLiteral("abd"));

  EXPECT_FALSE(ctrl->Save());
  EXPECT_EQ(ctrl->ErrorText(), kDiffer);
  EXPECT_TRUE(FormOf(ctrl)->ModalResult() == mrNone) << "the dialog stays open";
  // Both the settings in memory and the stored ones are checked, since a save that stops halfway
  // could have changed either.
  EXPECT_FALSE(fApp.SystemSettings().IsAutoRun);
  EXPECT_FALSE(StoredAutoRun());
  EXPECT_TRUE(StoredSystem().Proxy.ProxyServer.isEmpty());
  EXPECT_TRUE(fUser->UserSetting()->LockPwdHint.isEmpty());
  EXPECT_TRUE(StoredUser().DialogConfirm.DoOnDeletingNote);
  EXPECT_TRUE(fUser->UserSetting()->LocalPasswordCheckSum.isEmpty());

  // The typed values are still in the boxes, so this shows that cancelling drops them too.
  ctrl->DoButtonClickEvent(QStringLiteral("btnCancel"));
  EXPECT_EQ(FormOf(ctrl)->ModalResult(), mrCancel);
  EXPECT_TRUE(StoredSystem().Proxy.ProxyServer.isEmpty());
  EXPECT_TRUE(StoredUser().LockPwdHint.isEmpty());
}

TEST_F(SettingsTest, ASaveWritesTheSystemAndTheAccountSettings) {
  TAppSettingJuiCtrl *ctrl = OpenSettings(fUser.get());
  TAppSettingJuiData &d = ctrl->Data();
  d.Radio_ProxyCustom->setChecked(true);
  // The third entry of the type box stands for SOCKS5, as the readback below confirms.
  d.Edit_ProxyType->setCurrentIndex(2);
  Type(d.Edit_ProxyIP, QStringLiteral("proxy.example.org"));
  Type(d.Edit_ProxyPort, QStringLiteral("3128"));
  Type(d.Edit_ProxyPwd, QStringLiteral("s3cret"));
  // Unchecking automatic sync is stored in two ways: the flag is cleared and the interval becomes
  // 0. The lock timer has no flag in this check, just 0 minutes.
  d.Check_AutoSync->setChecked(false);
  d.CheckBox_LockTimer->setChecked(false);
  // The fourth entry of the font box has to give "Arial"; reordering that list breaks the check.
  d.Combo_Fonts->setCurrentIndex(3);
  d.Track_FontSize->setValue(20);
  Type(d.Edit_UserNewPwd, QStringLiteral("lock-1"));
  Type(d.Edit_UserNewRePwd, QStringLiteral("lock-1"));

  ctrl->DoButtonClickEvent(QStringLiteral("btnSave"));
  EXPECT_EQ(FormOf(ctrl)->ModalResult(), mrOk) << ctrl->ErrorText().toStdString();
  const TSystemSettings system = StoredSystem();
  EXPECT_EQ(system.Proxy.ProxyKind, proxyCustom);
  EXPECT_EQ(system.Proxy.ProxyType, proxySocks5);
  EXPECT_EQ(system.Proxy.ProxyServer, QStringLiteral("proxy.example.org"));
  EXPECT_EQ(system.Proxy.ProxyPort, QStringLiteral("3128"));
  EXPECT_EQ(system.Proxy.ProxyPassword, QStringLiteral("s3cret"));
  // The proxy password must reach the database but not the log.
  EXPECT_FALSE(fApp.Logged.join(u'\n').contains(QStringLiteral("s3cret")));
  const TUserSettings user = StoredUser();
  EXPECT_FALSE(user.IsSync_AutoSyncAll);
  EXPECT_EQ(user.SyncAutoSyncTime, 0);
  EXPECT_EQ(user.AutoLock, 0);
  EXPECT_EQ(user.EditorFontName, QStringLiteral("Arial"));
  EXPECT_EQ(user.EditorFontSize, 20);
  // The stored value must not be the plain password, and the session must still accept that
  // password against it.
  EXPECT_NE(user.LocalPasswordCheckSum, QStringLiteral("lock-1"));
  EXPECT_TRUE(fSession->CheckUserLocalPassword(fUser.get(), QStringLiteral("lock-1")));

  TAppSettingJuiCtrl *again = OpenSettings(fUser.get());
  EXPECT_FALSE(again->Data().CheckBox_LockTimer->isChecked());
  // The stored interval is 0, but the disabled timer's box shows 1, which is a value the user
  // could save after checking the timer.
  EXPECT_EQ(again->Data().Edit_LockTimer->text(), QStringLiteral("1"));
  EXPECT_FALSE(again->Data().Edit_AutoSyncTime->isEnabled());
  EXPECT_EQ(again->Data().Edit_ProxyPwd->echoMode(), QLineEdit::Password);
  // The lock page is not the one shown, so isVisible would be false either way; isHidden asks
  // about the box itself.
  EXPECT_FALSE(again->Data().Edit_UserOldPwd->isHidden()) << "a lock is set now";
}

// One round of the lock test: the state before, the three entries and the expected outcome. Empty
// strings carry meaning in several fields, so they are not placeholders.
struct LockCase {
  const char *name;
  const char *stored; // "" = no lock password
  const char *old;
  const char *typed;
  const char *repeat;
  const char *error; // "" = saved
  const char *after; // the password that opens the lock afterwards; "" = none
};

// With a lock set, the old password is needed for a change as well as for clearing. Two empty new
// entries mean "clear", while three spaces are refused, so a typing slip cannot set a blank lock.
TEST_F(SettingsTest, TheLockPasswordChangesOrClearsOnlyWithTheOldOne) {
  const LockCase cases[] = {
      {"set without a lock", "", "", "pw-1", "pw-1", "", "pw-1"},
      {"change with the old one", "old-1", "old-1", "pw-2", "pw-2", "", "pw-2"},
      {"clear with the old one", "old-1", "old-1", "", "", "", ""},
      {"change without the old one", "old-1", "", "pw-2", "pw-2", "密码不正确，请重新输入。",
       "old-1"},
      {"change with a wrong old one", "old-1", "old-x", "pw-2", "pw-2", "密码不正确，请重新输入。",
       "old-1"},
      {"blank new password", "old-1", "old-1", "   ", "   ", "新密码不能只由空格组成，请重新输入。",
       "old-1"},
      {"repeat differs", "old-1", "old-1", "pw-2", "pw-3", "新密码不一致，请重新输入。", "old-1"},
  };
  for (const LockCase &c : cases) {
    SCOPED_TRACE(c.name);
    // The lock left by the previous round is dropped before the next starting state is set.
    fUser->UserSetting()->LocalPasswordCheckSum.clear();
    if (*c.stored)
      SetLock(QString::fromUtf8(c.stored));
    TAppSettingJuiCtrl *ctrl = OpenSettings(fUser.get());
    TAppSettingJuiData &d = ctrl->Data();
    Type(d.Edit_UserOldPwd, QString::fromUtf8(c.old));
    Type(d.Edit_UserNewPwd, QString::fromUtf8(c.typed));
    Type(d.Edit_UserNewRePwd, QString::fromUtf8(c.repeat));
    // An expected error text means the save must return false; "" means it must succeed.
    EXPECT_EQ(ctrl->Save(), !*c.error);
    EXPECT_EQ(ctrl->ErrorText(), QString::fromUtf8(c.error));
    const QString stored = StoredUser().LocalPasswordCheckSum;
    // After a refusal the old password must still open the lock, so the check runs for failed
    // rounds too. An empty "after" means that no checksum may be stored.
    if (*c.after)
      EXPECT_TRUE(fSession->CheckUserLocalPassword(fUser.get(), QString::fromUtf8(c.after)));
    else
      EXPECT_TRUE(stored.isEmpty());
  }
}

TEST_F(SettingsTest, AThemeWithoutTheOldPasswordBoxCannotReplaceTheLock) {
  QFile in(JuiFile(QStringLiteral("AppSetting")));
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  QByteArray text = in.readAll();
  // The quotes are part of the search, so only the exact name is changed. The controller then
  // finds no control to bind to its old password box.
  text.replace("\"edtOldPwd\"", "\"edtOldPwdGone\"");
  const QString folder = qvtest::makeTempDir(QStringLiteral("theme"));
  QFile out(folder + QStringLiteral("/AppSetting.jui"));
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(text);
  out.close();
  SetLock(QStringLiteral("old-1"));

  // The steps of opening are written out because the altered file has to be loaded in place of the
  // shipped one. The theme folder passed along is still the regular one.
  auto *form = new TJuiDialogForm(&fApp, fUser.get());
  fForms << form;
  auto *ctrl = new TAppSettingJuiCtrl(form, &fApp, true);
  form->SetFormCtrl(ctrl);
  ASSERT_TRUE(ctrl->LoadFromJUI(form->ClientLayout(), ThemesPath(), out.fileName()));
  ctrl->ShowAppSetting();
  // The test proves something only if the box is really unbound.
  ASSERT_EQ(ctrl->Data().Edit_UserOldPwd, nullptr);
  Type(ctrl->Data().Edit_UserNewPwd, QStringLiteral("mine"));
  Type(ctrl->Data().Edit_UserNewRePwd, QStringLiteral("mine"));
  // A missing box must count as a wrong old password, not as permission to go on without it.
  EXPECT_FALSE(ctrl->Save());
  EXPECT_EQ(ctrl->ErrorText(), kWrong);
  EXPECT_TRUE(fSession->CheckUserLocalPassword(fUser.get(), QStringLiteral("old-1")));
}

// With no type picked, a stored SOCKS4A (which the box does not list) stays;
// no type at all (a fresh installation's) becomes HTTP, so that a custom
// proxy given only its server and port is used.
TEST_F(SettingsTest, AProxyTypeLeftUnpickedKeepsSocks4AndElseIsHttp) {
  const std::pair<TProxyType, TProxyType> cases[] = {{proxySocks4A, proxySocks4A},
                                                     {proxyNone, proxyHttp}};
  for (const auto &[stored, saved] : cases) {
    // Only the settings in memory are changed; the dialog reads them when it opens.
    fApp.SystemSettings().Proxy.ProxyType = stored;
    TAppSettingJuiCtrl *ctrl = OpenSettings(fUser.get());
    // Neither of the two types selects an entry, so the dialog has to tell them apart by the
    // stored value when it saves.
    EXPECT_EQ(ctrl->Data().Edit_ProxyType->currentIndex(), -1);
    ctrl->Data().Radio_ProxyCustom->setChecked(true);
    Type(ctrl->Data().Edit_ProxyIP, QStringLiteral("proxy.example.org"));
    Type(ctrl->Data().Edit_ProxyPort, QStringLiteral("3128"));
    ASSERT_TRUE(ctrl->Save()) << ctrl->ErrorText().toStdString();
    EXPECT_EQ(int(StoredSystem().Proxy.ProxyType), int(saved)) << int(stored);
  }
}

TEST_F(SettingsTest, TheDataFolderMustBeAnAbsoluteWritableFolderOutsideTheCurrentOne) {
  // A folder below the current data folder exists and is writable, so it can be refused only for
  // its position.
  const QString inside = fDataPath + QStringLiteral("/sub");
  ASSERT_TRUE(QDir().mkpath(inside));
  const QString outside = qvtest::makeTempDir(QStringLiteral("newdata"));
  const QString kInvalid = QStringLiteral("数据目录应为一个已存在、可写入的文件夹的完整路径。");
  const QString kInside = QStringLiteral("新的数据目录不能位于当前数据目录之中。");
  // The last path leads through the subfolder back to the current folder. It has to be resolved
  // before the comparison; read as plain text it would seem to lie inside.
  const std::pair<QString, QString> refused[] = {
      {QStringLiteral("relative/folder"), kInvalid},
      {outside + QStringLiteral("/missing"), kInvalid},
      {inside, kInside},
      {fDataPath + QStringLiteral("/sub/.."), QString()}, // the current folder: no change
  };
  for (const auto &[path, error] : refused) {
    SCOPED_TRACE(path.toStdString());
    TAppSettingJuiCtrl *ctrl = OpenSettings(fUser.get());
    Type(ctrl->Data().Edit_DataPath, path);
    EXPECT_EQ(ctrl->Save(), error.isEmpty());
    EXPECT_EQ(ctrl->ErrorText(), error);
    // The current folder is accepted but not recorded as a custom one, so this holds for the
    // successful round as well.
    EXPECT_TRUE(StoredSystem().CustomDataPath.isEmpty());
  }
  TAppSettingJuiCtrl *ctrl = OpenSettings(fUser.get());
  // The hook answers in place of the folder picker and ignores the starting folder it is given.
  ctrl->BrowseForFolder = [outside](const QString &) { return outside; };
  ctrl->DoButtonClickEvent(QStringLiteral("btnDataPath"));
  EXPECT_EQ(ctrl->Data().Edit_DataPath->text(), outside);
  ASSERT_TRUE(ctrl->Save()) << ctrl->ErrorText().toStdString();
  // The stored path is the canonical one, so the expected value is resolved too; the temporary
  // folder may be reached through a link.
  EXPECT_EQ(StoredSystem().CustomDataPath, QFileInfo(outside).canonicalFilePath());
}

TEST_F(SettingsTest, AHotKeyTheDesktopRefusesIsReportedAndNotSaved) {
  // Set before the opening, because the box is filled then.
  fUser->UserSetting()->HotKeyNewNote = QStringLiteral("Ctrl+Alt+N");
  TAppSettingJuiCtrl *ctrl = OpenSettings(fUser.get());
  TvgHotKeyEditBox *box = ctrl->Data().Edit_HotKey_Search;
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(HotKeyStoredText(ctrl->Data().Edit_HotKey_NewNote->Text()),
            QStringLiteral("Ctrl+Alt+N"));
  // The modifiers and the letter are set separately, and together they give the text
  // "Ctrl+Shift+F".
  box->SetFunKey(HotKeyCtrl | HotKeyShift);
  box->SetNormalKey('F');
  // The hook refuses this one key, so the other hot keys of the dialog cannot cause the error.
  ctrl->CanRegisterHotKey = [](const QString &AKey) {
    return AKey != QLatin1String("Ctrl+Shift+F");
  };
  EXPECT_FALSE(ctrl->Save());
  EXPECT_EQ(ctrl->ErrorText(),
            QStringLiteral("热键“Ctrl+Shift+F”无法注册，可能已被其他程序占用。"));
  // A default-built settings object supplies the expected value, so the test does not depend on
  // which key that is.
  EXPECT_EQ(StoredUser().HotKeySearch, TUserSettings{}.HotKeySearch);

  // The hook would accept Ctrl+Alt+N, but the new-note box already holds it, so the dialog itself
  // has to notice the duplicate.
  box->SetFunKey(HotKeyCtrl | HotKeyAlt);
  box->SetNormalKey('N');
  EXPECT_FALSE(ctrl->Save()) << "the same key twice";
  // Without a hook the save must still work, here with the key that was refused before.
  ctrl->CanRegisterHotKey = nullptr;
  box->SetFunKey(HotKeyCtrl | HotKeyShift);
  box->SetNormalKey('F');
  ASSERT_TRUE(ctrl->Save()) << ctrl->ErrorText().toStdString();
  EXPECT_EQ(StoredUser().HotKeySearch, QStringLiteral("Ctrl+Shift+F"));
}

TEST_F(SettingsTest, MinutesOutOfRangeAreRefused) {
  TAppSettingJuiCtrl *ctrl = OpenSettings(fUser.get());
  // A day has 24 * 60 = 1440 minutes, so 1441 is the first value above it. Zero is refused as
  // typed input, although it is what the store holds for a timer that is off.
  for (const char *typed : {"0", "-5", "abc", "1441"}) {
    SCOPED_TRACE(typed);
    Type(ctrl->Data().Edit_AutoSyncTime, QString::fromLatin1(typed));
    EXPECT_FALSE(ctrl->Save());
  }
  // The sync minutes are valid from here on, so the next refusal can come only from the lock
  // minutes.
  Type(ctrl->Data().Edit_AutoSyncTime, QStringLiteral("30"));
  // The timer is switched on so that its minutes are checked and stored.
  ctrl->Data().CheckBox_LockTimer->setChecked(true);
  Type(ctrl->Data().Edit_LockTimer, QStringLiteral("0"));
  EXPECT_FALSE(ctrl->Save());
  Type(ctrl->Data().Edit_LockTimer, QStringLiteral("15"));
  ASSERT_TRUE(ctrl->Save());
  EXPECT_EQ(StoredUser().SyncAutoSyncTime, 30);
  EXPECT_EQ(StoredUser().AutoLock, 15);
}

// The theme's file leaves its first page visible: whichever page a window
// opens on, that page is the only one drawn.
TEST_F(SettingsTest, EachOpeningShowsItsOwnPageAlone) {
  const struct {
    // The view to open is held as a member function pointer, so one loop can run the three
    // openings.
    void (TAppSettingJuiCtrl::*Open)();
    const char *Page;
  } cases[] = {{&TAppSettingJuiCtrl::ShowAppSetting, "layout_normal"},
               {&TAppSettingJuiCtrl::ShowNetSetting, "layout_network"},
               {&TAppSettingJuiCtrl::ShowLockFirst, "layout_lock"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Page);
    // OpenSettings is not used, as it would show the general page before the view under test.
    TAppSettingJuiCtrl *ctrl = Open<TAppSettingJuiCtrl>(QStringLiteral("AppSetting"), fUser.get());
    (ctrl->*c.Open)();
    const TAppSettingJuiData &d = ctrl->Data();
    QStringList shown;
    for (QWidget *page :
         {d.TabLayout_Normal.data(), d.TabLayout_Person.data(), d.TabLayout_HotKey.data(),
          d.TabLayout_Lock.data(), d.TabLayout_Net.data()}) {
      ASSERT_NE(page, nullptr);
      if (page->isVisible())
        shown << page->objectName();
    }
    // Comparing the whole list catches an extra visible page as well as a missing one.
    EXPECT_EQ(shown, QStringList{QString::fromLatin1(c.Page)});
    delete FormOf(ctrl);
  }
}

TEST_F(SettingsTest, TheLockOnlyViewLocksAfterASaveButNotAfterCancel) {
  SetLock(QStringLiteral("old-1"));
  // Cancel comes first and must leave the account unlocked; the save then shows the opposite
  // result from the same start.
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save);
    // Each round starts unlocked, so a lock seen at the end comes from this round.
    fUser->LocalUnlock();
    TAppSettingJuiCtrl *ctrl = Open<TAppSettingJuiCtrl>(QStringLiteral("AppSetting"), fUser.get());
    ctrl->ShowLockFirst();
    EXPECT_TRUE(ctrl->Data().TabLayout_Lock->isVisible());
    EXPECT_FALSE(ctrl->Data().TabButton_Normal->isVisible());
    // Nothing has been typed, so the save succeeds without changing the password and the lock
    // follows from the save alone.
    ctrl->DoButtonClickEvent(save ? QStringLiteral("btnSave") : QStringLiteral("btnCancel"));
    // The state is read after the window is gone, so it also covers locking done during the
    // closing.
    delete FormOf(ctrl);
    EXPECT_EQ(fUser->IsLocalLocked(), save);
  }
}

TEST_F(SettingsTest, SignedOutOnlyTheNetworkPageIsOfferedAndOnlySystemSettingsAreSaved) {
  // A null user is the signed-out state, in which there is no account to write settings to.
  auto *ctrl = Open<TAppSettingJuiCtrl>(QStringLiteral("AppSetting"), nullptr);
  ctrl->ShowNetSetting();
  TAppSettingJuiData &d = ctrl->Data();
  EXPECT_TRUE(d.TabButton_Net->isVisible());
  for (QWidget *tab : {d.TabButton_Normal.data(), d.TabButton_Person.data(),
                       d.TabButton_HotKey.data(), d.TabButton_Lock.data()})
    EXPECT_FALSE(tab->isVisible());
  EXPECT_TRUE(d.TabLayout_Net->isVisible());
  // The proxy fields are shown for the IE kind and hidden for none; the layout must follow the
  // radio buttons at once, without a save.
  d.Radio_ProxyIE->setChecked(true);
  EXPECT_TRUE(d.Layout_Proxy->isVisible());
  d.Radio_ProxyNone->setChecked(true);
  EXPECT_FALSE(d.Layout_Proxy->isVisible());
  // The hint box exists without an account, but its text must be dropped while the save as a whole
  // succeeds.
  Type(d.Edit_UserPwdHint, QStringLiteral("not saved"));
  ASSERT_TRUE(ctrl->Save());
  EXPECT_EQ(StoredSystem().Proxy.ProxyKind, proxyKindNone);
  EXPECT_TRUE(StoredUser().LockPwdHint.isEmpty());
}

TEST_F(SettingsTest, ABadProxyPortIsRefused) {
  TAppSettingJuiCtrl *ctrl = OpenSettings(fUser.get());
  // Ports end at 65535, so 70000 is too large; "80a" must not be read as 80.
  for (const char *port : {"0", "70000", "80a"}) {
    Type(ctrl->Data().Edit_ProxyPort, QString::fromLatin1(port));
    EXPECT_FALSE(ctrl->Save()) << port;
  }
  EXPECT_TRUE(StoredSystem().Proxy.ProxyPort.isEmpty());
}

// The notepad as the default program of text files: the box shows what the
// desktop says, only a save hands a change to the desktop, and a refusal
// keeps the dialog open.
TEST_F(SettingsTest, TheNotepadDefaultFollowsTheDesktopAndChangesOnlyOnSave) {
  bool isDefault = false;
  // The pretended desktop refuses at first; the test switches this on later.
  bool accepts = false;
  QList<bool> asked;
  auto *ctrl = Open<TAppSettingJuiCtrl>(QStringLiteral("AppSetting"), fUser.get());
  // The hooks are set before ShowAppSetting because the box takes its state from the desktop when
  // the view is filled.
  ctrl->IsNotepadTextDefault = [&isDefault] { return isDefault; };
  ctrl->SetNotepadTextDefault = [&](bool AAsDefault) {
    // The request is recorded before the answer, so refused attempts are counted as well.
    asked << AAsDefault;
    if (accepts)
      isDefault = AAsDefault;
    return accepts;
  };
  ctrl->ShowAppSetting();
  QCheckBox *box = ctrl->Data().CheckBox_NotepadDefault;
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->isChecked());
  EXPECT_TRUE(ctrl->Save());
  EXPECT_TRUE(asked.isEmpty()) << "an unchanged box leaves the desktop alone";

  box->setChecked(true);
  // The box now differs from the desktop's state, so the save asks, is refused and has to fail.
  EXPECT_FALSE(ctrl->Save());
  EXPECT_EQ(ctrl->ErrorText(), QStringLiteral("无法设置文本文件的默认程序。"));
  EXPECT_TRUE(FormOf(ctrl)->ModalResult() == mrNone) << "the dialog stays open";
  accepts = true;
  // The same dialog is saved again, which shows that a refusal does not use up the change.
  EXPECT_TRUE(ctrl->Save());
  EXPECT_TRUE(isDefault);
  box->setChecked(false);
  EXPECT_TRUE(ctrl->Save());
  EXPECT_FALSE(isDefault);
  // The three requests are the refused one, its repeat and the switch back; the first save, with
  // the box unchanged, adds none.
  EXPECT_EQ(asked, (QList<bool>{true, true, false}));
}

} // namespace
